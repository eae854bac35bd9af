/*
 * Turns a value into text for logs and messages. describe() offers arrays and dictionaries to the
 * installed describer first; other values, and collections it declines, go to usualDescription(),
 * which rewrites the tree with describableValue() and serializes it as JSON. The describer is
 * shared by the whole process behind one mutex.
 */
#include "platform/foundation/Description.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "platform/foundation/PropertyList.h"

namespace platform {

namespace {

std::mutex& describerMutex() {
    static std::mutex m;
    return m;
}

// Hold describerMutex() for as long as the returned reference is in use.
std::shared_ptr<const CollectionDescriber>& installedDescriber() {
    static std::shared_ptr<const CollectionDescriber> describer;
    return describer;
}

// The value with what JSON cannot carry turned into text.
Value describableValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Data:
            return Value("<" + std::to_string(value.data()->size()) + " bytes>");
        case Value::Type::Date:
            return Value(std::to_string(value.asDate()->secondsSince1970));
        case Value::Type::Real:
            return std::isfinite(value.asReal()) ? value : Value(std::to_string(value.asReal()));
        case Value::Type::Array: {
            Array items;
            for (const Value& item : *value.array())
                items.push_back(describableValue(item));
            return items;
        }
        case Value::Type::Dictionary: {
            Dictionary entries;
            // Recursion reaches nested collections too; the result is a new tree, so the caller's
            // value stays untouched.
            for (const auto& [key, item] : *value.dictionary())
                entries[key] = describableValue(item);
            return entries;
        }
        default:
            return value;
    }
}

}  // namespace

std::string usualDescription(const Value& value) {
    return json::serialize(describableValue(value)).value_or("");
}

std::string describe(const Value& value) {
    if (value.isArray() || value.isDictionary()) {
        std::shared_ptr<const CollectionDescriber> describer;
        {
            // Copy the pointer under the lock and call after releasing it: the describer may then
            // call describe() itself, and stays alive if another thread replaces it meanwhile.
            std::lock_guard lock(describerMutex());
            describer = installedDescriber();
        }
        if (describer)
            if (auto text = (*describer)(value)) return *text;
    }
    return usualDescription(value);
}

void setCollectionDescriber(CollectionDescriber describer) {
    // An empty function is stored as a null pointer, which describe() tests; calling an empty
    // std::function would throw.
    auto installed =
        describer ? std::make_shared<const CollectionDescriber>(std::move(describer)) : nullptr;
    std::lock_guard lock(describerMutex());
    installedDescriber() = std::move(installed);
}

}  // namespace platform
