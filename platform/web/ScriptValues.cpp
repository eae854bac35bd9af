#include "platform/web/ScriptValues.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/web/Engine.h"

namespace platform::web {

std::string toString(JSContextRef ctx, JSValueRef value) {
    if (!value || engine().JSValueIsUndefined(ctx, value) || engine().JSValueIsNull(ctx, value))
        return "";
    JSStringRef s = engine().JSValueToStringCopy(ctx, value, nullptr);
    if (!s) return "";
    size_t max = engine().JSStringGetMaximumUTF8CStringSize(s);
    std::string out(max, '\0');
    size_t written = engine().JSStringGetUTF8CString(s, out.data(), max);
    engine().JSStringRelease(s);
    out.resize(written > 0 ? written - 1 : 0);
    return out;
}

ScriptText::ScriptText(JSContextRef ctx, JSValueRef value) {
    if (!value || engine().JSValueIsUndefined(ctx, value) || engine().JSValueIsNull(ctx, value))
        return;
    string_ = engine().JSValueToStringCopy(ctx, value, nullptr);
}

ScriptText::~ScriptText() {
    if (string_) engine().JSStringRelease(string_);
}

size_t ScriptText::length() const {
    return string_ ? engine().JSStringGetLength(string_) : 0;
}

std::u16string ScriptText::copy() const {
    const size_t n = length();
    const JSChar* units = n ? engine().JSStringGetCharactersPtr(string_) : nullptr;
    if (!units) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(units), n);
}

static_assert(sizeof(JSChar) == sizeof(char16_t));

JSStringRef makeJSString(std::string_view text) {
    const std::u16string units = utf16FromUTF8(text);
    return engine().JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()),
                                                 units.size());
}

JSValueRef makeString(JSContextRef ctx, const std::string& text) {
    JSStringRef s = makeJSString(text);
    JSValueRef value = engine().JSValueMakeString(ctx, s);
    engine().JSStringRelease(s);
    return value;
}

JSValueRef makeString(JSContextRef ctx, std::u16string_view text) {
    JSStringRef s = engine().JSStringCreateWithCharacters(
        reinterpret_cast<const JSChar*>(text.data()), text.size());
    JSValueRef value = engine().JSValueMakeString(ctx, s);
    engine().JSStringRelease(s);
    return value;
}

JSValueRef optionalString(JSContextRef ctx, const std::optional<std::string>& text) {
    return text ? makeString(ctx, *text) : engine().JSValueMakeUndefined(ctx);
}

void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value) {
    if (!object) return;
    JSStringRef s = engine().JSStringCreateWithUTF8CString(name);
    engine().JSObjectSetProperty(ctx, object, s, value, kJSPropertyAttributeNone, nullptr);
    engine().JSStringRelease(s);
}

JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, const char* name) {
    if (!object) return nullptr;
    JSStringRef s = engine().JSStringCreateWithUTF8CString(name);
    JSValueRef value = engine().JSObjectGetProperty(ctx, object, s, nullptr);
    engine().JSStringRelease(s);
    return value;
}

JSObjectRef objectValue(JSContextRef ctx, JSValueRef value) {
    if (!value || !engine().JSValueIsObject(ctx, value)) return nullptr;
    return engine().JSValueToObject(ctx, value, nullptr);
}

JSValueRef elementAt(JSContextRef ctx, JSObjectRef array, unsigned index) {
    return array ? engine().JSObjectGetPropertyAtIndex(ctx, array, index, nullptr) : nullptr;
}

unsigned lengthOf(JSContextRef ctx, JSObjectRef array, unsigned most) {
    const JSValueRef length = getProperty(ctx, array, "length");
    if (!length || !engine().JSValueIsNumber(ctx, length)) return 0;
    const double n = engine().JSValueToNumber(ctx, length, nullptr);
    return n > 0 ? unsigned(std::min(n, double(most))) : 0;
}

JSObjectRef makeArray(JSContextRef ctx, size_t count, const JSValueRef items[]) {
    return engine().JSObjectMakeArray(ctx, count, count ? items : nullptr, nullptr);
}

JSValueRef idList(JSContextRef ctx, const std::vector<uint32_t>& ids) {
    std::vector<JSValueRef> items;
    items.reserve(ids.size());
    for (uint32_t id : ids)
        items.push_back(engine().JSValueMakeNumber(ctx, id));
    JSObjectRef list = makeArray(ctx, items.size(), items.data());
    return list ? JSValueRef(list) : engine().JSValueMakeUndefined(ctx);
}

JSValueRef numberList(JSContextRef ctx, const std::vector<double>& values) {
    std::vector<JSValueRef> items;
    items.reserve(values.size());
    for (double v : values)
        items.push_back(engine().JSValueMakeNumber(ctx, std::isfinite(v) ? v : 0));
    JSObjectRef list = makeArray(ctx, items.size(), items.data());
    return list ? JSValueRef(list) : engine().JSValueMakeUndefined(ctx);
}

KeptValues::~KeptValues() {
    for (JSValueRef value : values_)
        engine().JSValueUnprotect(ctx_, value);
}

void KeptValues::add(JSValueRef value) {
    engine().JSValueProtect(ctx_, value);
    values_.push_back(value);
}

void logException(JSContextRef ctx, JSValueRef exception) {
    std::string text = toString(ctx, exception);
    if (JSObjectRef object = objectValue(ctx, exception)) {
        JSValueRef line = getProperty(ctx, object, "line");
        if (line && engine().JSValueIsNumber(ctx, line)) {
            text +=
                " (line " + std::to_string(int(engine().JSValueToNumber(ctx, line, nullptr))) + ")";
        }
    }
    platform::log("WebView console error: " + text);
}

}  // namespace platform::web
