#pragma once
// The text a value shows in a log line or a message. The usual text is the value's compact
// JSON, with what JSON cannot carry written as text: data as "<n bytes>", a date as its seconds
// since 1970, a real that is not finite as its digits. A library may install, once for the
// whole process, a describer of its own for arrays and dictionaries (an SDK that wants readable
// JSON in its logs); every later describe() of a collection then goes through it. Any thread;
// installing is meant for start-up, before lines are written.

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

// The installed describer's text for an array or a dictionary, else the usual text.
std::string describe(const Value& value);
// The usual text, whatever is installed (for a describer that falls back on it).
std::string usualDescription(const Value& value);

// Answers the text of an array or dictionary, or std::nullopt for the usual one. An empty
// function puts the usual text back.
using CollectionDescriber = std::function<std::optional<std::string>(const Value&)>;
void setCollectionDescriber(CollectionDescriber describer);

}  // namespace platform
