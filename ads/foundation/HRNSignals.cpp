/*
 * Gathers facts about the device, screen, app, session clock and last touch, and packs them into a
 * binary record sent as an "ms=" parameter. HRNSignalsInitialize starts the clock and keeps the
 * SDK version and call site. HRNSignalsBuildRecord then runs the collectors and writes their
 * results as tagged fields into a growing buffer, and HRNSignalsAppendClickParameter encodes the
 * record as web-safe Base64. The clock and module state are process-wide and take no lock here, so
 * calls that touch them must not overlap. A record built before initialization carries an empty
 * SDK version.
 */
#include "ads/foundation/HRNSignals.h"

#include <regex.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNCallStack.h"
#include "ads/foundation/HRN_GTMStringEncoding.h"
#include "platform/device/DeviceFacts.h"
#include "platform/device/SystemVersion.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/runtime/Runtime.h"
#include "platform/security/Digest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// The record's fields.
enum RecordField : uint32_t {
    // These numbers go into the record's tags, so changing one changes what a reader of the record
    // sees. Numbers up to 15 fit a one-byte tag (15 * 8 + 7 = 127); from 16 on a tag takes two
    // bytes.
    kFieldSDKVersion = 1,
    kFieldSessionStart = 2,
    kFieldSecondsSinceStart = 3,
    kFieldSecondsSinceLastEvent = 4,
    // Sent with 1440 added, not as the plain offset.
    kFieldMinutesFromUTC = 5,
    kFieldScreenWidth = 6,
    kFieldScreenHeight = 7,
    kFieldBatteryLevel = 8,
    // 2 while charging, 1 otherwise.
    kFieldBatteryState = 9,
    kFieldReachabilityFlags = 10,
    kFieldDeviceIdentifier = 11,
    kFieldDeviceIdentifierType = 12,
    kFieldDeviceOptedOut = 13,
    kFieldOSVersion = 14,
    kFieldOutermostMethod = 15,
    kFieldAppShortVersion = 16,
    kFieldTouchX = 17,
    kFieldTouchY = 18,
    kFieldTouchDuration = 19,
};

// The code sent as "ms" when no record could be encoded.
constexpr int kEncodingFailedCode = 5;

// Times are whole seconds since the epoch; -1 marks a time that is not set, which elapsedSince
// reports as an elapsed time of -1.
struct SessionClock {
    int64_t sessionStart = -1;
    int64_t lastEvent = -1;
    bool lastEventSet = false;
};

SessionClock& sessionClock() {
    static SessionClock clock;
    return clock;
}

// The version and call site are set once, by HRNSignalsInitialize. The touch is replaced by each
// HRNSignalsRecordTouch and not cleared by a record, so later records repeat it.
struct ModuleState {
    bool initialized = false;
    std::string sdkVersion;
    // The outermost method name of the first collection's stack: the records' call site.
    std::optional<std::string> callSite;
    // The last touch recorded on an ad: x, y, duration in milliseconds (-1 when not known).
    std::optional<std::array<int32_t, 3>> lastTouch;
};

ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

int64_t nowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Gives -1 when then is unset or lies after now, as can happen when the wall clock is set back.
// For now = 1060, then = 1000 gives 60 and then = 1100 gives -1.
int64_t elapsedSince(int64_t then, int64_t now) {
    return then >= 1 && then <= now ? now - then : -1;
}

// Converting a double outside the int32 range is undefined in C++, so the limits are tested before
// the cast, and NaN becomes 0. 3e9 gives 2147483647; 750.9 loses its fraction and gives 750.
int32_t saturatingInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A random version-4 UUID text, uppercase.
std::string newUUIDString() {
    platform::Data bytes = platform::security::randomBytes(16);
    bytes.data()[6] = static_cast<uint8_t>((bytes.data()[6] & 0x0f) | 0x40);
    bytes.data()[8] = static_cast<uint8_t>((bytes.data()[8] & 0x3f) | 0x80);
    // 36 characters and the closing NUL.
    char text[37];
    const uint8_t* b = bytes.data();
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// The 16 bytes of a UUID text ("8-4-4-4-12" hex digits), std::nullopt when it is none.
std::optional<platform::Data> uuidBytes(const std::string& text) {
    // The exact length keeps text[i + 1] below in bounds: the digit groups have even lengths, so a
    // pair does not straddle an expected hyphen, and the last pair sits at 34 and 35.
    if (text.size() != 36) return std::nullopt;
    platform::Data bytes;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = hex(text[i]), low = hex(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "4F" gives 4 * 16 + 15 = 79.
        const uint8_t byte = static_cast<uint8_t>(high * 16 + low);
        bytes.append(&byte, 1);
        i += 2;
    }
    return bytes;
}

}  // namespace

// ---- buffer and writer ----

HRNSignalsBuffer* HRNSignalsBufferCreate(uint64_t initialSize) {
    auto* buffer = new HRNSignalsBuffer;
    // malloc(0) may return null, which would look like running out of memory, so at least one byte
    // is requested. The capacity still records the size asked for, so a buffer created with 0
    // grows at its first write.
    buffer->data = static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(initialSize, 1)));
    if (!buffer->data) std::abort();
    buffer->capacity = initialSize;
    buffer->position = buffer->data;
    return buffer;
}

// Releases both the bytes and the struct, so the caller must not use the buffer or a pointer into
// it afterwards. Null is accepted.
void HRNSignalsBufferFree(HRNSignalsBuffer* buffer) {
    if (!buffer) return;
    std::free(buffer->data);
    delete buffer;
}

uint64_t HRNSignalsBufferLength(const HRNSignalsBuffer* buffer) {
    return static_cast<uint64_t>(buffer->position - buffer->data);
}

// Makes room for n more bytes. Doubling keeps the number of reallocations low, and used + n covers
// a request larger than that: with capacity 256, 250 used and n = 10, the new capacity is max(512,
// 260) = 512.
void HRNSignalsBufferReserve(HRNSignalsBuffer* buffer, uint64_t n) {
    const uint64_t used = HRNSignalsBufferLength(buffer);
    if (buffer->capacity - used >= n) return;
    const uint64_t capacity = std::max(2 * buffer->capacity, used + n);
    auto* data = static_cast<uint8_t*>(std::realloc(buffer->data, capacity));
    if (!data) std::abort();  // out of memory: nothing sensible left to do
    buffer->data = data;
    buffer->capacity = capacity;
    // realloc may move the block, so the position is rebuilt from the byte count taken before it;
    // the old pointer would be dangling.
    buffer->position = data + used;
}

// The tag is field * 8 + wireType, written as a varint; a 32-bit value needs at most five bytes of
// seven bits. Field 16 with wire type 0 gives 128, written as 0x80 0x01.
void HRNSignalsWriteTag(uint32_t field, uint32_t wireType, HRNSignalsBuffer* buffer) {
    HRNSignalsBufferReserve(buffer, 5);
    uint32_t value = field * 8 + wireType;
    while (value >= 0x80) {
        *buffer->position++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *buffer->position++ = static_cast<uint8_t>(value);
}

// Writes seven bits at a time, lowest first, with the high bit set on each byte but the last: 300
// becomes 0xAC 0x02. A 64-bit value needs at most ten bytes, which are reserved up front so that
// the loop need not check for room.
void HRNSignalsWriteVarint(uint64_t value, HRNSignalsBuffer* buffer) {
    HRNSignalsBufferReserve(buffer, 10);
    while (value >= 0x80) {
        *buffer->position++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *buffer->position++ = static_cast<uint8_t>(value);
}

void HRNSignalsWriteBytes(const void* bytes, uint64_t length, HRNSignalsBuffer* buffer) {
    HRNSignalsBufferReserve(buffer, length);
    // memcpy must not be given a null pointer even for zero bytes, so an empty write skips it.
    if (length) std::memcpy(buffer->position, bytes, length);
    buffer->position += length;
}

void HRNSignalsPutVarintField(uint32_t field, uint64_t value, HRNSignalsBuffer* buffer) {
    HRNSignalsWriteTag(field, kHRNSignalsWireTypeVarint, buffer);
    HRNSignalsWriteVarint(value, buffer);
}

// Writes tag, byte length, then the bytes without the closing NUL. An empty text still yields a
// field, with length 0; text must not be null because strlen reads it.
void HRNSignalsPutCStringField(uint32_t field, const char* text, HRNSignalsBuffer* buffer) {
    const uint64_t length = std::strlen(text);
    HRNSignalsWriteTag(field, kHRNSignalsWireTypeLengthDelimited, buffer);
    HRNSignalsWriteVarint(length, buffer);
    HRNSignalsWriteBytes(text, length, buffer);
}

// The two unnamed int parameters have no effect on what is written.
void HRNSignalsWriteVarintField(uint32_t field,
                                int,
                                uint64_t value,
                                int,
                                HRNSignalsBuffer* buffer) {
    HRNSignalsPutVarintField(field, value, buffer);
}

// An absent text writes no field at all, unlike an empty one, which writes a field of length 0.
// The unnamed int parameters are ignored.
void HRNSignalsWriteStringField(uint32_t field,
                                int,
                                const std::optional<std::string>& text,
                                int,
                                HRNSignalsBuffer* buffer) {
    if (!text) return;
    // A text with a NUL inside ends there, as a C string does.
    HRNSignalsPutCStringField(field, text->c_str(), buffer);
}

// The text must come from malloc or a relative of it, since it is released with std::free. Null
// does nothing.
void HRNSignalsZeroAndFree(char* text) {
    if (!text) return;
    std::memset(text, 0, std::strlen(text));
    std::free(text);
}

// The encoder is set up once, on first use, and is never destroyed, so it stays usable while the
// process exits. Without padding, 16 bytes give 22 characters rather than 24.
std::string HRNSignalsWebSafeBase64(const void* bytes, size_t length) {
    static const auto& encoding = *new std::shared_ptr<HRN_GTMStringEncoding>([] {
        auto e = HRN_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding();
        e->setDoPad(false);
        return e;
    }());
    return encoding->encode(platform::Data(bytes, length));
}

// ---- collectors ----

bool HRNSignalsReachability(uint32_t* flags) {
    // The result says only whether there was a place to write to, not whether the lookup
    // succeeded.
    if (flags) HRNGestureUtil::reachability(flags);
    return flags != nullptr;
}

// A failed lookup leaves *flags as the caller set it, so the caller must give it a starting value.
// The pointer must not be null here; HRNSignalsReachability checks it.
void HRNGestureUtil::reachability(uint32_t* flags) {
    if (std::optional<uint32_t> read = platform::net::reachabilityFlags("0.0.0.0")) *flags = *read;
}

HRNSignalsBatteryReading HRNSignalsBatteryInfo() {
    // This platform's battery is always monitored: there is nothing to switch on and off.
    const float level = platform::device::batteryLevel();
    const bool charging = platform::device::batteryCharging();
    // The cast drops the fraction of a percent: a level of 0.756 gives 75.
    return {static_cast<int32_t>(level * 100), charging ? 2 : 1};
}

// Multiplies the screen's bounds by its scale, so a width of 375 at scale 2 gives 750. The sign is
// dropped and the result held to the int32 range.
HRNSignalsPixelSize HRNSignalsScreenPixelSize() {
    const platform::ui::Screen& screen = platform::ui::Screen::main();
    const auto bounds = screen.bounds();
    return {saturatingInt32(std::fabs(bounds.size.width * screen.scale())),
            saturatingInt32(std::fabs(bounds.size.height * screen.scale()))};
}

// Adding a day's 1440 minutes keeps offsets west of UTC positive: 3600 seconds gives 1500, and
// -18000 gives 1140.
int64_t HRNSignalsMinutesFromUTCForOffset(int64_t secondsFromGMT) {
    return secondsFromGMT / 60 + 1440;
}

// tm_gmtoff is the offset in force at this moment, so daylight saving time is included.
int64_t HRNSignalsMinutesFromUTC() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return HRNSignalsMinutesFromUTCForOffset(local.tm_gmtoff);
}

// Finds the first shown view of the named class in the key window, then returns the overlap
// between it and the first view visited later that covers part of it. An empty rectangle means the
// view was found and nothing visited later overlaps it; std::nullopt means there is no such class,
// no key window or no such view shown.
std::optional<platform::render::Rect> HRNSignalsVisibleViewRect(const std::string& className) {
    if (!platform::runtime::classNamed(className)) return std::nullopt;
    std::shared_ptr<platform::ui::Window> window = platform::ui::Application::shared().keyWindow();
    if (!window) return std::nullopt;

    std::optional<platform::render::Rect> target;
    // An explicit stack walks the tree depth first, each parent before its subviews, so the
    // target's ancestors are visited before it is found and are not counted as overlapping it.
    std::vector<std::shared_ptr<platform::ui::View>> stack{window};
    while (!stack.empty()) {
        std::shared_ptr<platform::ui::View> view = stack.back();
        stack.pop_back();
        // Skipping a hidden view also skips its whole subtree, since its subviews are not pushed.
        if (view->isHidden()) continue;
        const platform::render::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
        if (view->className() == className) {
            // Only the first match becomes the target; later views of the same class are passed
            // over and do not count as overlapping it.
            if (!target) target = inWindow;
            continue;  // never descended into
        }
        if (target) {
            const platform::render::Rect overlap = inWindow.intersection(*target);
            if (!overlap.isEmpty()) return overlap;
        }
        const auto& subviews = view->subviews();
        // Pushed in reverse so that the first subview is popped first and siblings are visited in
        // their own order. Changing this changes which views count as coming after the target.
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
            stack.push_back(*it);
    }
    if (target) return platform::render::Rect();
    return std::nullopt;
}

// The form of the identifier depends on its type: type 4 is a UUID text, packed to 16 bytes and
// encoded as 22 characters, while type 1 is sent as an encoded MD5 digest. If the text is absent
// or, for type 4, not a well-formed UUID, the identifier stays empty while type and optedOut are
// still filled in.
HRNSignalsDeviceIdentity HRNSignalsDeviceIdentifier() {
    HRNGestureIdUtil& util = HRNGestureIdUtil::sharedInstance();
    HRNSignalsDeviceIdentity identity;
    identity.optedOut = util.deviceOptedOut();
    identity.type = util.deviceIdentifierType();
    const std::optional<std::string> identifier = util.deviceIdentifier();
    if (identity.type == 0) {
        identity.identifier = identifier;
    } else if (identity.type == 4) {
        if (identifier)
            if (std::optional<platform::Data> bytes = uuidBytes(*identifier))
                identity.identifier = HRNSignalsWebSafeBase64(bytes->data(), bytes->size());
    } else {
        uint8_t encoded[16];
        if (identifier && HRNSignalsEncodeString(identifier, encoded))
            identity.identifier = HRNSignalsWebSafeBase64(encoded, sizeof encoded);
    }
    return identity;
}

// Writes the 16-byte MD5 digest of the text to out. Without a text or a destination it returns
// false and writes nothing; an empty text is still hashed.
bool HRNSignalsEncodeString(const std::optional<std::string>& text, uint8_t out[16]) {
    if (!text || !out) return false;
    const platform::Data digest = platform::security::md5(*text);
    std::memcpy(out, digest.data(), 16);
    return true;
}

namespace {

// The symbol of each return address, innermost first. Each address is looked up and demangled
// once; the table is bounded by the code's return sites.
std::vector<std::string> symbolsOfReturnAddresses(const std::vector<void*>& stack) {
    static auto* known = new HRNCallStackTable<void*, std::string>(8192);
    std::vector<std::string> symbols;
    symbols.reserve(stack.size());
    for (void* address : stack) {
        symbols.push_back(known->get(address, [address] {
            std::optional<HRNAddressInfo> info = HRNAddressInfoForAddress(address);
            // A name for unresolved addresses keeps one entry per frame. It has no "[", so
            // HRNSignalsMethodNameFromSymbol does not match it and the search moves on to the next
            // frame.
            return info && info->symbolName ? *info->symbolName : std::string("<unknown>");
        }));
    }
    return symbols;
}

}  // namespace

std::vector<std::string> HRNSignalsCallStackSymbols() {
    return symbolsOfReturnAddresses(HRNCallStackReturnAddresses(128));
}

// Takes the method part out of a symbol of the form "-[Class method]": "-[Banner load:]" gives
// "load:". Symbols of another form, such as "main", give std::nullopt. The pattern is compiled
// once, even when several threads arrive together.
std::optional<std::string> HRNSignalsMethodNameFromSymbol(std::string_view symbol) {
    static regex_t pattern;
    static bool compiled = false;
    static std::once_flag once;
    std::call_once(
        once, [] { compiled = regcomp(&pattern, "[-+]\\[[^ ]+[ ]+(.*)\\]", REG_EXTENDED) == 0; });
    if (!compiled) return std::nullopt;
    // regexec needs a NUL-terminated text, which a string_view does not promise; the offsets it
    // returns are then used on this same copy.
    const std::string text(symbol);
    regmatch_t matches[2];
    if (regexec(&pattern, text.c_str(), 2, matches, 0) != 0 || matches[1].rm_so < 0)
        return std::nullopt;
    return text.substr(static_cast<size_t>(matches[1].rm_so),
                       static_cast<size_t>(matches[1].rm_eo - matches[1].rm_so));
}

// The symbols run innermost first, so searching from the back finds the outermost match: {"-[A
// load]", "-[B start]", "main"} gives "start". An empty list, or one with no match, gives
// "INVALID".
std::string HRNSignalsMethodNameFromSymbols(const std::vector<std::string>& symbols) {
    for (auto it = symbols.rbegin(); it != symbols.rend(); ++it)
        if (std::optional<std::string> name = HRNSignalsMethodNameFromSymbol(*it)) return *name;
    return "INVALID";
}

// Names the outermost method on the caller's stack, so the answer depends on where this is called
// from.
std::string HRNSignalsOutermostMethodName() {
    // The same stack names the same method, and a request's stack repeats from request to
    // request: the name is worked out once per distinct stack, not matched symbol by symbol
    // each time. The stack just read is the current one: it is not walked a second time.
    static auto* known = new HRNCallStackTable<std::vector<void*>, std::string,
                                               std::map<std::vector<void*>, std::string>>(1024);
    const std::vector<void*> stack = HRNCallStackReturnAddresses(128);
    return known->get(stack, [&stack] {
        return HRNSignalsMethodNameFromSymbols(symbolsOfReturnAddresses(stack));
    });
}

// Returns the value as stored, whatever its type; the caller must check that it is a text. A null
// dictionary counts as one without the entry.
std::optional<platform::Value> HRNSignalsBundleShortVersion(const platform::Dictionary* info) {
    if (!info) return std::nullopt;
    auto it = info->find("CFBundleShortVersionString");
    if (it == info->end()) return std::nullopt;
    return it->second;
}

// ---- session clock and start-up ----

int64_t HRNSignalsStartSessionClock() {
    SessionClock& clock = sessionClock();
    const int64_t now = nowSeconds();
    clock.lastEvent = now;
    clock.lastEventSet = true;
    // Only the first call sets the session's start. A later call moves the last event alone, so
    // the time since the start keeps growing.
    if (clock.sessionStart == -1) clock.sessionStart = now;
    return now;
}

void HRNSignalsMarkEventTime() {
    SessionClock& clock = sessionClock();
    clock.lastEvent = nowSeconds();
    clock.lastEventSet = true;
}

// Afterwards the time since the last event reads -1 until an event is marked or the clock is
// started again; the session's start is kept.
void HRNSignalsClearEventTime() {
    SessionClock& clock = sessionClock();
    clock.lastEvent = -1;
    clock.lastEventSet = false;
}

// All results come from one reading of the clock, so they agree with each other. With a start of
// 1000, a last event at 1040 and now 1060, it gives 60 and 20. Each pointer may be null when its
// value is not wanted.
int64_t HRNSignalsElapsedTimes(int64_t* start, int64_t* sinceStart, int64_t* sinceLast) {
    const SessionClock& clock = sessionClock();
    const int64_t now = nowSeconds();
    if (start) *start = clock.sessionStart;
    if (sinceStart) *sinceStart = elapsedSince(clock.sessionStart, now);
    if (sinceLast) *sinceLast = elapsedSince(clock.lastEvent, now);
    return now;
}

void HRNSignalsInitialize(const std::string& sdkVersion) {
    ModuleState& state = moduleState();
    // Later calls change nothing, so the first call's version and call site stay for the life of
    // the process.
    if (state.initialized) return;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    HRNSignalsStartSessionClock();
    state.initialized = true;
    state.sdkVersion = sdkVersion;
    // Read from the stack of this first call, so it names the method that led to initialization;
    // records reuse it.
    state.callSite = HRNSignalsOutermostMethodName();
}

bool HRNSignalsIsInitialized() {
    return moduleState().initialized;
}

// Writes the fields in ascending number order. The device identifier, app version and touch are
// left out when there is none; the other fields are written each time, with -1 for times that are
// not known.
platform::Data HRNSignalsBuildRecord() {
    HRNSignalsBuffer* buffer = HRNSignalsBufferCreate(256);
    HRNSignalsPutCStringField(kFieldSDKVersion, moduleState().sdkVersion.c_str(), buffer);

    int64_t start = -1, sinceStart = -1, sinceLast = -1;
    HRNSignalsElapsedTimes(&start, &sinceStart, &sinceLast);
    // An unknown time of -1 becomes the largest uint64 value, which takes the full ten varint
    // bytes; a reader gets -1 back by treating it as signed 64-bit.
    HRNSignalsPutVarintField(kFieldSessionStart, static_cast<uint64_t>(start), buffer);
    HRNSignalsPutVarintField(kFieldSecondsSinceStart, static_cast<uint64_t>(sinceStart), buffer);
    HRNSignalsPutVarintField(kFieldSecondsSinceLastEvent, static_cast<uint64_t>(sinceLast), buffer);
    HRNSignalsPutVarintField(kFieldMinutesFromUTC,
                             static_cast<uint64_t>(HRNSignalsMinutesFromUTC()), buffer);

    const HRNSignalsPixelSize pixels = HRNSignalsScreenPixelSize();
    HRNSignalsPutVarintField(kFieldScreenWidth, static_cast<uint64_t>(pixels.width), buffer);
    HRNSignalsPutVarintField(kFieldScreenHeight, static_cast<uint64_t>(pixels.height), buffer);

    const HRNSignalsBatteryReading battery = HRNSignalsBatteryInfo();
    HRNSignalsPutVarintField(kFieldBatteryLevel,
                             static_cast<uint64_t>(static_cast<int64_t>(battery.levelPercent)),
                             buffer);
    HRNSignalsPutVarintField(kFieldBatteryState, static_cast<uint64_t>(battery.state), buffer);

    // Starts at 0, which is what the record carries when the reachability lookup fails.
    uint32_t flags = 0;
    if (HRNSignalsReachability(&flags))
        HRNSignalsPutVarintField(kFieldReachabilityFlags, flags, buffer);

    const HRNSignalsDeviceIdentity identity = HRNSignalsDeviceIdentifier();
    HRNSignalsWriteStringField(kFieldDeviceIdentifier, 0, identity.identifier, 0, buffer);
    HRNSignalsPutVarintField(kFieldDeviceIdentifierType, static_cast<uint64_t>(identity.type),
                             buffer);
    HRNSignalsPutVarintField(kFieldDeviceOptedOut, identity.optedOut ? 1 : 0, buffer);

    HRNSignalsPutCStringField(kFieldOSVersion,
                              HRNGestureIdUtil::sharedInstance().osVersion().c_str(), buffer);
    // The call site as the module's first collection found it: walking the stack again for each
    // record cost about 0.05 ms of every ad request (some 25 frames through the unwinder).
    const std::optional<std::string>& callSite = moduleState().callSite;
    HRNSignalsPutCStringField(kFieldOutermostMethod,
                              (callSite ? *callSite : HRNSignalsOutermostMethodName()).c_str(),
                              buffer);
    const platform::Dictionary& info = HRNApplication::infoDictionary();
    // A version that is missing or not a text leaves the field out instead of sending an empty
    // one.
    if (std::optional<platform::Value> shortVersion = HRNSignalsBundleShortVersion(&info);
        shortVersion && shortVersion->string())
        HRNSignalsPutCStringField(kFieldAppShortVersion, shortVersion->string()->c_str(), buffer);

    if (const auto& touch = moduleState().lastTouch) {
        // Signed values travel as their 64-bit two's complement, as varints do.
        HRNSignalsPutVarintField(kFieldTouchX, static_cast<uint64_t>(int64_t{(*touch)[0]}), buffer);
        HRNSignalsPutVarintField(kFieldTouchY, static_cast<uint64_t>(int64_t{(*touch)[1]}), buffer);
        HRNSignalsPutVarintField(kFieldTouchDuration, static_cast<uint64_t>(int64_t{(*touch)[2]}),
                                 buffer);
    }

    // The record is built from the buffer's bytes, so this must come before the buffer is freed.
    platform::Data record(buffer->data, HRNSignalsBufferLength(buffer));
    HRNSignalsBufferFree(buffer);
    return record;
}

// Replaces the previous touch, so only the latest one reaches the records.
void HRNSignalsRecordTouch(int32_t x, int32_t y, int32_t durationMilliseconds) {
    moduleState().lastTouch = std::array<int32_t, 3>{x, y, durationMilliseconds};
}

// Replaces the contents of target with the parameter. The ad identifier is only tested for being
// empty; in that case, or with a null target, it returns false and leaves target untouched.
bool HRNSignalsClickEntry(const std::string& adIdentifier, std::string* target) {
    if (!target || adIdentifier.empty()) return false;
    target->clear();
    return HRNSignalsAppendClickParameter(target);
}

// Adds to the end of target without a separator, so the caller must already have put any "?" or
// "&" there. Each call builds a new record, so times and touch are those of the moment.
bool HRNSignalsAppendClickParameter(std::string* target) {
    if (!target) return false;
    const platform::Data record = HRNSignalsBuildRecord();
    if (record.empty()) {
        *target += "ms=" + std::to_string(kEncodingFailedCode);
    } else {
        *target += "ms=" + HRNSignalsWebSafeBase64(record.data(), record.size());
    }
    return true;
}

// ---- HRNGestureIdUtil ----

HRNGestureIdUtil& HRNGestureIdUtil::sharedInstance() {
    // Made on first use and never destroyed, so references to it stay valide until the process
    // ends.
    static HRNGestureIdUtil* shared = new HRNGestureIdUtil;
    return *shared;
}

std::string HRNGestureIdUtil::osVersion() const {
    return platform::device::systemVersion();
}

// Splits the version at its dots; parts that are missing or do not begin with a number count as 0.
// "9.3.1" gives 9, 3, 1 and "10" gives 10, 0, 0. Parts after the third are ignored, and null
// pointers are skipped.
void HRNGestureIdUtil::getOSMajorMinorBugFix(int32_t* major, int32_t* minor, int32_t* bugFix) {
    const std::string version = platform::device::systemVersion();
    int32_t parts[3] = {0, 0, 0};
    size_t begin = 0;
    // begin may equal the size when the text ends in a dot; substr then gives an empty part, which
    // atoi reads as 0.
    for (int i = 0; i < 3 && begin <= version.size(); ++i) {
        const size_t dot = version.find('.', begin);
        const std::string part =
            version.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
        parts[i] = static_cast<int32_t>(std::atoi(part.c_str()));
        if (dot == std::string::npos) break;
        begin = dot + 1;
    }
    if (major) *major = parts[0];
    if (minor) *minor = parts[1];
    if (bugFix) *bugFix = parts[2];
}

// Compares part by part, the first difference deciding: 6.1.0 is at least 6.0.5, 5.9.9 is not at
// least 6.0.0, and equal versions count as at least.
bool HRNGestureIdUtil::isOSAtLeastMajorMinorBug(int32_t major, int32_t minor, int32_t bug) {
    int32_t have[3];
    getOSMajorMinorBugFix(&have[0], &have[1], &have[2]);
    const int32_t want[3] = {major, minor, bug};
    return !std::lexicographical_compare(have, have + 3, want, want + 3);
}

namespace {

// A store under its own name, apart from the standard defaults that hold the settings.
platform::UserDefaults& privateDefaults() {
    static platform::UserDefaults* defaults =
        new platform::UserDefaults("com.heron.ads.gesture-id");
    return *defaults;
}

}  // namespace

// From version 6.0.0 on this is the platform's advertising identifier. Below that, a random UUID
// is made once and stored, so later calls return the same text; without the store each call would
// give a new identifier.
std::optional<std::string> HRNGestureIdUtil::deviceIdentifier() const {
    if (isOSAtLeastMajorMinorBug(6, 0, 0)) return platform::device::advertisingIdentifier();
    platform::UserDefaults& defaults = privateDefaults();
    if (std::optional<std::string> stored = defaults.string("madAppId")) return stored;
    std::string made = newUUIDString();
    defaults.set("madAppId", platform::Value(made));
    return made;
}

// Must switch at the same version as deviceIdentifier, because HRNSignalsDeviceIdentifier picks
// the encoding by this type: 4 for the advertising identifier, 1 for the stored UUID.
int32_t HRNGestureIdUtil::deviceIdentifierType() const {
    return isOSAtLeastMajorMinorBug(6, 0, 0) ? 4 : 1;
}

// Below version 6.0.0 the tracking setting is not consulted and the answer is false.
bool HRNGestureIdUtil::deviceOptedOut() const {
    return isOSAtLeastMajorMinorBug(6, 0, 0) && !platform::device::advertisingTrackingEnabled();
}
