#include "platform/web/ScriptValues.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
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

JSStringRef makeJSString(std::string_view text) {
    std::vector<JSChar> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t len = 0;
        uint32_t min = 0;
        if (b < 0x80) {
            cp = b, len = 1;
        } else if (b >= 0xC2 && b < 0xE0) {
            cp = b & 0x1F, len = 2, min = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            cp = b & 0x0F, len = 3, min = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            cp = b & 0x07, len = 4, min = 0x10000;
        }
        bool ok = len > 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(JSChar(0xD800 + (cp >> 10)));
            out.push_back(JSChar(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(JSChar(cp));
        }
        i += len;
    }
    return engine().JSStringCreateWithCharacters(out.data(), out.size());
}

JSValueRef makeString(JSContextRef ctx, const std::string& text) {
    JSStringRef s = makeJSString(text);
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
