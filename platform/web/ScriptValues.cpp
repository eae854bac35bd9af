/*
 * Carries values between C++ and the script engine: numbers, strings, lists and properties one way
 * or the other, and uncaught exceptions to the log. Number and null tests are made on the value's
 * own bits where the engine is found to use the expected encoding, which is checked at the first
 * such test and remembered for the process; otherwise they go through the engine's calls.
 * Conversions drop what a script throws and answer an empty, null or engine-given result, so
 * callers test results rather than exceptions. Strings made on the way are released here, except
 * the one makeJSString hands to its caller.
 */
#include "platform/web/ScriptValues.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/web/Engine.h"

namespace platform::web {

namespace {

// The engine keeps a number in the value itself: a 32-bit integer under the top 15 bits all
// set, any other double with 2^49 added to its bits; every other value (null, undefined, a
// boolean, an object's address) has those bits clear.
constexpr uint64_t kNumberTag = 0xfffe000000000000;
constexpr uint64_t kDoubleOffset = uint64_t(1) << 49;

// bitsOf copies eight bytes out of the handle, so a platform with narrower handles must fail to
// build rather than read past them.
static_assert(sizeof(JSValueRef) == sizeof(uint64_t));

// Reads the handle itself, not what it points to: a number's handle is no address and must not be
// followed.
uint64_t bitsOf(JSValueRef value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The integer test comes first, since an integer's tag bits would pass the second test too.
// Integer -1 is 0xfffe0000ffffffff, whose low 32 bits read as signed give -1; 1.0 is
// 0x3ff0000000000000 stored as 0x3ff2000000000000, and taking the offset off restores it. With all
// the tag bits clear the value is no number.
std::optional<double> numberInBits(uint64_t bits) {
    if ((bits & kNumberTag) == kNumberTag) return double(int32_t(uint32_t(bits)));
    if (bits & kNumberTag) return std::bit_cast<double>(bits - kDoubleOffset);
    return std::nullopt;
}

// Whether the values' bits may be read as above: unknown until the first call, which asks the
// engine to make numbers of every kind (and values that are not numbers) and compares.
enum class Encoding { Unknown, Known, Other };
std::atomic<Encoding> encoding{Encoding::Unknown};
// Meaningful once `encoding` is Known; they are written before it is.
std::atomic<uint64_t> nullBits{0}, undefinedBits{0};

// Compares bits so that 0.0 and -0.0 differ, which == would miss; any NaN matches any other, as
// its payload may change on the way.
bool sameNumber(double a, double b) {
    return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// The samples sit at the edges of the two forms: both zeros, the ends of the 32-bit range and the
// first integer past it, the smallest denormal, the infinities and NaN. One mismatch gives Other,
// and the callers then keep to the engine's own calls.
Encoding checkEncoding(JSContextRef ctx) {
    const double numbers[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              7.0,
                              0.5,
                              2147483647.0,
                              -2147483648.0,
                              2147483648.0,
                              9007199254740992.0,
                              1e300,
                              -1e-300,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double n : numbers) {
        JSValueRef made = engine().JSValueMakeNumber(ctx, n);
        const std::optional<double> read = numberInBits(bitsOf(made));
        if (!made || !read || !sameNumber(*read, n)) return Encoding::Other;
    }
    JSValueRef null = engine().JSValueMakeNull(ctx);
    JSValueRef undefined = engine().JSValueMakeUndefined(ctx);
    const JSValueRef others[] = {null, undefined, engine().JSValueMakeBoolean(ctx, true),
                                 engine().JSValueMakeBoolean(ctx, false),
                                 engine().JSContextGetGlobalObject(ctx)};
    // A non-number that read as a number would make toNumber answer garbage for it, so these must
    // all come back empty.
    for (JSValueRef other : others)
        if (!other || numberInBits(bitsOf(other))) return Encoding::Other;
    if (!engine().JSValueIsNull(ctx, null) || !engine().JSValueIsUndefined(ctx, undefined) ||
        bitsOf(null) == bitsOf(undefined))
        return Encoding::Other;
    nullBits.store(bitsOf(null), std::memory_order_relaxed);
    undefinedBits.store(bitsOf(undefined), std::memory_order_relaxed);
    return Encoding::Known;
}

// Takes no lock: threads that meet Unknown together each run the check. The release store pairs
// with the acquire load, so a thread that sees Known also sees the null and undefined bits stored
// before it.
bool bitsReadable(JSContextRef ctx) {
    Encoding known = encoding.load(std::memory_order_acquire);
    if (known == Encoding::Unknown) {
        known = checkEncoding(ctx);
        encoding.store(known, std::memory_order_release);
    }
    return known == Encoding::Known;
}

}  // namespace

// Strings, booleans and objects fall through to the engine, where converting an object can run the
// page's valueOf.
double toNumber(JSContextRef ctx, JSValueRef value) {
    if (value && bitsReadable(ctx))
        if (const std::optional<double> number = numberInBits(bitsOf(value))) return *number;
    return engine().JSValueToNumber(ctx, value, nullptr);
}

bool isNullOrUndefined(JSContextRef ctx, JSValueRef value) {
    if (value && bitsReadable(ctx)) {
        const uint64_t bits = bitsOf(value);
        return bits == nullBits.load(std::memory_order_relaxed) ||
               bits == undefinedBits.load(std::memory_order_relaxed);
    }
    return engine().JSValueIsNull(ctx, value) || engine().JSValueIsUndefined(ctx, value);
}

// Null and undefined give an empty string, not the words "null" and "undefined"; so does a value
// whose conversion throws.
std::string toString(JSContextRef ctx, JSValueRef value) {
    if (!value || engine().JSValueIsUndefined(ctx, value) || engine().JSValueIsNull(ctx, value))
        return "";
    JSStringRef s = engine().JSValueToStringCopy(ctx, value, nullptr);
    if (!s) return "";
    size_t max = engine().JSStringGetMaximumUTF8CStringSize(s);
    std::string out(max, '\0');
    size_t written = engine().JSStringGetUTF8CString(s, out.data(), max);
    engine().JSStringRelease(s);
    // The count written includes the closing zero byte: "abc" writes 4 and is cut to 3.
    out.resize(written > 0 ? written - 1 : 0);
    return out;
}

// Null, undefined and a failed conversion leave no string, which length and copy treat as empty.
// Otherwise the object owns the engine's string until its destructor.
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
    // The pointer is borrowed from `string_`, so the units are copied out before it can be
    // released.
    const JSChar* units = n ? engine().JSStringGetCharactersPtr(string_) : nullptr;
    if (!units) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(units), n);
}

// The casts between the two character types, above and below, rely on equal widths.
static_assert(sizeof(JSChar) == sizeof(char16_t));

// The caller owns the result and must release it. The length is passed along, so a zero character
// inside the text does not end it.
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

// A missing text becomes undefined, while an empty one stays an empty string.
JSValueRef optionalString(JSContextRef ctx, const std::optional<std::string>& text) {
    return text ? makeString(ctx, *text) : engine().JSValueMakeUndefined(ctx);
}

void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value) {
    if (!object) return;
    JSStringRef s = engine().JSStringCreateWithUTF8CString(name);
    engine().JSObjectSetProperty(ctx, object, s, value, kJSPropertyAttributeNone, nullptr);
    engine().JSStringRelease(s);
}

// Null means no object or a failed read; a property that is merely absent comes back as undefined.
// A getter may run the page's code here.
JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, const char* name) {
    if (!object) return nullptr;
    JSStringRef s = engine().JSStringCreateWithUTF8CString(name);
    JSValueRef value = engine().JSObjectGetProperty(ctx, object, s, nullptr);
    engine().JSStringRelease(s);
    return value;
}

// The type is tested first because JSValueToObject would wrap a primitive, turning 5 into a Number
// object.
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
    const double n = toNumber(ctx, length);
    // The page may set any length, so it is clamped before the cast, which is undefined for a
    // double out of range. With `most` 1000, 1e12 gives 1000, 2.7 gives 2, and -1 or NaN gives 0.
    return n > 0 ? unsigned(std::min(n, double(most))) : 0;
}

JSObjectRef makeArray(JSContextRef ctx, size_t count, const JSValueRef items[]) {
    return engine().JSObjectMakeArray(ctx, count, count ? items : nullptr, nullptr);
}

JSValueRef idList(JSContextRef ctx, const std::vector<uint32_t>& ids) {
    // A plain vector is enough for numbers, which live in the value itself; strings or objects
    // held this way would be out of the collector's sight and need protecting.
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
    // NaN and the infinities become 0: {1.5, NaN} gives [1.5, 0].
    for (double v : values)
        items.push_back(engine().JSValueMakeNumber(ctx, std::isfinite(v) ? v : 0));
    JSObjectRef list = makeArray(ctx, items.size(), items.data());
    return list ? JSValueRef(list) : engine().JSValueMakeUndefined(ctx);
}

// Undoes each add once, so a value added twice is protected and released twice. The context must
// still be alive here.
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
    // A script may throw a primitive, which has no line to report; its text is logged alone.
    if (JSObjectRef object = objectValue(ctx, exception)) {
        JSValueRef line = getProperty(ctx, object, "line");
        if (line && engine().JSValueIsNumber(ctx, line)) {
            text += " (line " + std::to_string(int(toNumber(ctx, line))) + ")";
        }
    }
    platform::log("WebView console error: " + text);
}

}  // namespace platform::web
