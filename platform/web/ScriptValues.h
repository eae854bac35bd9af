#pragma once
// Values between the web view and its script engine: page text as engine strings and back,
// properties, arrays, and the exception line the console shows. Internal to platform/web.
//
// The engine answers null for a value it could not make or read (a script whose turn is over
// gets no more of either): every object it hands back is checked before use.

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::web {

// `value` as a number, as the engine converts it (NaN for what it cannot convert). A number is
// read from the value's own bits where the engine keeps numbers there, as the library in use
// does (checked once against the engine's own answers): no call into the engine, whose every
// call takes its lock; a page's drawing calls pass thousands of numbers a frame.
double toNumber(JSContextRef ctx, JSValueRef value);
// Whether `value` is null or undefined, read the same way.
bool isNullOrUndefined(JSContextRef ctx, JSValueRef value);

// `value` as text: "" for undefined, null or a value the engine could not convert.
std::string toString(JSContextRef ctx, JSValueRef value);

// A value's text as the engine holds it (UTF-16), read without conversion: its length first, so
// that a caller may refuse text it would not keep before copying it. Empty for undefined, null
// or a value the engine could not convert.
class ScriptText {
  public:
    ScriptText(JSContextRef ctx, JSValueRef value);
    ~ScriptText();
    ScriptText(const ScriptText&) = delete;
    ScriptText& operator=(const ScriptText&) = delete;
    size_t length() const;
    std::u16string copy() const;

  private:
    JSStringRef string_ = nullptr;
};

// Page bytes as engine text: UTF-8 decoded with U+FFFD for every byte that does not belong to a
// valid sequence, NUL bytes kept. The caller releases it.
JSStringRef makeJSString(std::string_view text);
JSValueRef makeString(JSContextRef ctx, const std::string& text);
// UTF-16 text as it is (one copy, into the engine).
JSValueRef makeString(JSContextRef ctx, std::u16string_view text);
// A string, or undefined without one.
JSValueRef optionalString(JSContextRef ctx, const std::optional<std::string>& text);

void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value);
JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, const char* name);
// `value` as the object it is; null for anything else (never converted).
JSObjectRef objectValue(JSContextRef ctx, JSValueRef value);
JSValueRef elementAt(JSContextRef ctx, JSObjectRef array, unsigned index);
// The length of an array the prelude answered, bounded by `most`.
unsigned lengthOf(JSContextRef ctx, JSObjectRef array, unsigned most);

// An array made whole from `items` (never filled by index: a page's setters on the array
// prototype would run).
JSObjectRef makeArray(JSContextRef ctx, size_t count, const JSValueRef items[]);
// Lists of numbers (numbers need no keeping from the collector); undefined when the engine made
// no array. A number that is not finite is listed as 0.
JSValueRef idList(JSContextRef ctx, const std::vector<uint32_t>& ids);
JSValueRef numberList(JSContextRef ctx, const std::vector<double>& values);

// Values made for a tree, kept from the collector until the array made of them holds them.
class KeptValues {
  public:
    explicit KeptValues(JSContextRef ctx) : ctx_(ctx) {}
    ~KeptValues();
    KeptValues(const KeptValues&) = delete;
    KeptValues& operator=(const KeptValues&) = delete;
    void add(JSValueRef value);
    JSObjectRef array() const { return makeArray(ctx_, values_.size(), values_.data()); }

  private:
    JSContextRef ctx_;
    std::vector<JSValueRef> values_;
};

// Logs an exception no script caught as a console error line, with its line when it has one.
void logException(JSContextRef ctx, JSValueRef exception);

}  // namespace platform::web
