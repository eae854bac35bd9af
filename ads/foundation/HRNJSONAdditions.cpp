/*
 * Wraps the platform's JSON parser and serializer with the SDK's error, a sanitizing copy and an
 * escape step for script text. hrn_JSONStringForScript chains two of the others: it serializes
 * compactly, then escapes the result. hrn_JSONSafeDictionary is a separate step that a caller runs
 * beforehand when values may be unwritable, since the writers refuse such a dictionary rather than
 * repair it.
 */
#include "ads/foundation/HRNJSONAdditions.h"

#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/foundation/HRNStringAdditions.h"
#include "platform/foundation/PropertyList.h"

namespace {

// Tests the value by actually serializing it inside a one-entry dictionary, so an array is judged
// with everything in it.
bool isValidJSONValue(const platform::Value& value) {
    platform::Dictionary probe;
    probe.emplace("key", value);
    return platform::json::serialize(platform::Value(std::move(probe))).has_value();
}

bool isNumberKind(platform::Value::Type t) {
    using Type = platform::Value::Type;
    return t == Type::Integer || t == Type::Real || t == Type::Bool;
}

}  // namespace

std::optional<platform::Value> hrn_decodedJSONObjectError(std::string_view text,
                                                          platform::Error* error) {
    return platform::json::parse(text, error);
}

std::optional<std::string> hrn_JSONStringPretty(const platform::Dictionary& dictionary,
                                                bool pretty,
                                                platform::Error* error) {
    auto text = platform::json::serialize(platform::Value(dictionary), pretty);
    if (!text) {
        platform::setError(error, hrn_errorWithCode(HRNInternalErrorCodeInternalError,
                                                    std::string("Invalid JSON object.")));
    }
    return text;
}

platform::Dictionary hrn_JSONSafeDictionary(const platform::Dictionary& dictionary) {
    if (dictionary.empty()) return dictionary;
    platform::Dictionary copy = dictionary;
    for (auto& [key, value] : copy) {
        if (const platform::Dictionary* nested = value.dictionary()) {
            // The recursive result is a separate dictionary, so assigning it over the value that
            // `nested` points into is sound; an unchanged one is not written back.
            platform::Dictionary safe = hrn_JSONSafeDictionary(*nested);
            if (safe != *nested) value = platform::Value(std::move(safe));
        } else if (!isValidJSONValue(value)) {
            // An array is replaced whole, not element by element: [1, bytes 42] becomes a single
            // string that lists both.
            value = platform::Value(hrn_description(value));
        }
    }
    return copy;
}

const platform::Value* hrn_objectForKeyIfIsKindOfClass(const platform::Dictionary& dictionary,
                                                       std::string_view key,
                                                       platform::Value::Type kind) {
    auto it = dictionary.find(key);
    if (it == dictionary.end()) return nullptr;
    const platform::Value& value = it->second;
    // Asking for Bool therefore also finds the integer 3; a caller that needs a true boolean must
    // check the type of the result.
    bool matches = isNumberKind(kind) ? isNumberKind(value.type()) : value.type() == kind;
    return matches ? &value : nullptr;
}

std::string hrn_JSONTextForScript(std::string_view json) {
    // Both begin with the byte E2, which most texts lack.
    if (json.find('\xE2') == std::string_view::npos) return std::string(json);
    std::string escaped;
    escaped.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        // A sequence cut off at the end of the text fails the bounds check and is copied byte by
        // byte. For the bytes a E2 80 A8 b, the match at i = 1 writes six characters, i moves to
        // 3, and the loop's own step lands on b.
        if (i + 2 < json.size() && json[i] == '\xE2' && json[i + 1] == '\x80' &&
            (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            escaped += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            escaped += json[i];
        }
    }
    return escaped;
}

std::optional<std::string> hrn_JSONStringForScript(const platform::Dictionary& dictionary) {
    // The error is filled but dropped, as callers learn only that there is no text.
    platform::Error error;
    auto json = hrn_JSONStringPretty(dictionary, false, &error);
    if (!json) return std::nullopt;
    return hrn_JSONTextForScript(*json);
}
