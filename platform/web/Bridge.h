#pragma once
// The native bridge a page's prelude calls (`__native`, which the prelude keeps to itself): its
// functions by family, each family a table of names and bodies in a file of its own
// (DomBindings.cpp, CssomBindings.cpp, GeometryBindings.cpp, NetBindings.cpp,
// MediaBindings.cpp, CanvasBindings.cpp, AnimationBindings.cpp, FrameBindings.cpp). Internal to
// platform/web.
//
// A body is a plain function: its parameters are read from the call's arguments in order
// (`double`, `bool`, `std::string`, `std::optional<std::string>` (none for null or
// undefined), `NodeHandle`, or a raw `JSValueRef`; a missing argument reads as 0, false, "",
// none or null), a first `Page&` parameter is the function's page, and a
// `const BridgeCall&` parameter, anywhere, is the call itself (its context, its exception) and
// takes no argument. Its result becomes the script's value: nothing is undefined, a number,
// a bool, a text, an optional text (undefined without one), a value made by the body, or an
// object of named numbers (a struct of doubles listing its fields, below), alone, optional
// (undefined without one) or in a list.
//
// Calls come on the thread that owns the page's context: the main thread, or the context
// maker's while it runs the prelude of a context made ahead, before any page owns it. A body
// that needs its page is not called without one: a function whose page has gone, or one made
// ahead and not yet handed to its page, answers undefined.

#include <JavaScriptCore/JavaScript.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/web/Engine.h"
#include "platform/web/ExecutionLimit.h"
#include "platform/web/Page.h"
#include "platform/web/ScriptValues.h"

namespace platform::web {

using Page = WebView::Page;

// One call of a bridge function, as the engine made it.
struct BridgeCall {
    JSContextRef ctx;
    size_t argc;
    const JSValueRef* argv;
    JSValueRef* exception;

    JSValueRef at(size_t i) const { return i < argc ? argv[i] : nullptr; }
    // Argument `i` as a number (0 when missing) or a text ("" when missing).
    double number(size_t i) const { return i < argc ? toNumber(ctx, argv[i]) : 0; }
    std::string text(size_t i) const { return i < argc ? toString(ctx, argv[i]) : std::string(); }
    // Whether argument `i` is there and neither null nor undefined.
    bool has(size_t i) const { return i < argc && !isNullOrUndefined(ctx, argv[i]); }
    JSValueRef undefined() const { return engine().JSValueMakeUndefined(ctx); }
};

// A node, style sheet or rule the prelude names by its positive id; 0 for anything else.
struct NodeHandle {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// How work that grows with the page is bounded: a long call (parsing, matching, style, layout,
// a nested script) does none once the script's turn is over, so that a loop of them ends as a
// plain loop does. The others (the document's changes, kept in step with the script's copy)
// always do theirs.
enum class BridgeWork { Short, Long };

// A bridge function: its name under `__native` and the engine's callback.
struct BridgeFunction {
    const char* name;
    JSObjectCallAsFunctionCallback call;
};

// The families' tables.
std::span<const BridgeFunction> domBindings();
std::span<const BridgeFunction> cssomBindings();
std::span<const BridgeFunction> geometryBindings();
std::span<const BridgeFunction> netBindings();
std::span<const BridgeFunction> mediaBindings();
std::span<const BridgeFunction> canvasBindings();
std::span<const BridgeFunction> animationBindings();
std::span<const BridgeFunction> frameBindings();

namespace bridge {

// Reading one argument as a body's parameter type.
template <class T>
struct Reader;
template <>
struct Reader<double> {
    static constexpr bool kTakesArgument = true;
    static double read(const BridgeCall& call, size_t i) { return call.number(i); }
};
template <>
struct Reader<bool> {
    static constexpr bool kTakesArgument = true;
    static bool read(const BridgeCall& call, size_t i) {
        return i < call.argc && engine().JSValueToBoolean(call.ctx, call.argv[i]);
    }
};
template <>
struct Reader<std::string> {
    static constexpr bool kTakesArgument = true;
    static std::string read(const BridgeCall& call, size_t i) { return call.text(i); }
};
// A text, or none for null or undefined.
template <>
struct Reader<std::optional<std::string>> {
    static constexpr bool kTakesArgument = true;
    static std::optional<std::string> read(const BridgeCall& call, size_t i) {
        if (!call.has(i)) return std::nullopt;
        return call.text(i);
    }
};
template <>
struct Reader<NodeHandle> {
    static constexpr bool kTakesArgument = true;
    static NodeHandle read(const BridgeCall& call, size_t i) {
        const double v = call.number(i);
        return {v > 0 && v <= double(UINT32_MAX) ? static_cast<uint32_t>(v) : 0};
    }
};
template <>
struct Reader<JSValueRef> {
    static constexpr bool kTakesArgument = true;
    static JSValueRef read(const BridgeCall& call, size_t i) { return call.at(i); }
};
template <>
struct Reader<BridgeCall> {
    static constexpr bool kTakesArgument = false;
    static const BridgeCall& read(const BridgeCall& call, size_t) { return call; }
};

// The argument each parameter reads: the parameters that take one, counted in order.
template <class... Params>
constexpr std::array<size_t, sizeof...(Params)> argumentIndexes() {
    std::array<size_t, sizeof...(Params)> indexes{};
    size_t next = 0, k = 0;
    ((indexes[k++] = Reader<std::decay_t<Params>>::kTakesArgument ? next++ : 0), ...);
    return indexes;
}

// Calls `function` with the leading parameters given and the others read from the call.
template <class... Params, size_t... I, class Function, class... Leading>
decltype(auto) invokeReading(std::index_sequence<I...>,
                             Function function,
                             const BridgeCall& call,
                             Leading&... leading) {
    [[maybe_unused]] static constexpr auto kIndexes = argumentIndexes<Params...>();
    return function(leading..., Reader<std::decay_t<Params>>::read(call, kIndexes[I])...);
}
template <class... Params, class Function, class... Leading>
decltype(auto) invoke(Function function, const BridgeCall& call, Leading&... leading) {
    return invokeReading<Params...>(std::index_sequence_for<Params...>{}, function, call,
                                    leading...);
}

// A body's result as the script's value.
inline JSValueRef answer(const BridgeCall&, JSValueRef value) {
    return value;
}
inline JSValueRef answer(const BridgeCall& call, double value) {
    return engine().JSValueMakeNumber(call.ctx, value);
}
inline JSValueRef answer(const BridgeCall& call, bool value) {
    return engine().JSValueMakeBoolean(call.ctx, value);
}
inline JSValueRef answer(const BridgeCall& call, const std::string& value) {
    return makeString(call.ctx, value);
}
inline JSValueRef answer(const BridgeCall& call, const std::optional<std::string>& value) {
    return optionalString(call.ctx, value);
}
// Undefined for none.
inline JSValueRef answer(const BridgeCall& call, const std::optional<double>& value) {
    return value ? answer(call, *value) : call.undefined();
}
inline JSValueRef answer(const BridgeCall& call, const std::optional<bool>& value) {
    return value ? answer(call, *value) : call.undefined();
}
// A C string would be answered as a bool.
JSValueRef answer(const BridgeCall& call, const char* value) = delete;

// An answer of named numbers: a struct of doubles whose static `fields()` lists each one as
// {name, &Struct::member}; the script reads them by name. A number that is not finite is 0.
template <class Struct>
struct NumberField {
    const char* name;
    double Struct::*member;
};
template <class T>
concept NumberObject = requires {
    T::fields();
};

// The fields' names as the engine's strings, made once for each shape and kept.
template <NumberObject T>
const auto& fieldNames() {
    static const auto names = [] {
        constexpr auto fields = T::fields();
        std::array<JSStringRef, fields.size()> made{};
        for (size_t i = 0; i < fields.size(); ++i)
            made[i] = engine().JSStringCreateWithUTF8CString(fields[i].name);
        return made;
    }();
    return names;
}

template <NumberObject T>
JSValueRef answer(const BridgeCall& call, const T& value) {
    constexpr auto fields = T::fields();
    const auto& names = fieldNames<T>();
    JSObjectRef object = engine().JSObjectMake(call.ctx, nullptr, nullptr);
    if (!object) return call.undefined();
    for (size_t i = 0; i < fields.size(); ++i) {
        const double v = value.*fields[i].member;
        engine().JSObjectSetProperty(call.ctx, object, names[i],
                                     engine().JSValueMakeNumber(call.ctx, std::isfinite(v) ? v : 0),
                                     kJSPropertyAttributeNone, nullptr);
    }
    return object;
}
template <NumberObject T>
JSValueRef answer(const BridgeCall& call, const std::optional<T>& value) {
    return value ? answer(call, *value) : call.undefined();
}
template <NumberObject T>
JSValueRef answer(const BridgeCall& call, const std::vector<T>& values) {
    // Kept from the collector until the array holds them.
    KeptValues items(call.ctx);
    for (const T& value : values)
        items.add(answer(call, value));
    JSObjectRef list = items.array();
    return list ? JSValueRef(list) : call.undefined();
}

template <auto body, class Signature = decltype(body)>
struct Body;
// A body of the page's.
template <auto body, class Result, class... Params>
struct Body<body, Result (*)(Page&, Params...)> {
    static JSValueRef call(Page* page, const BridgeCall& call) {
        if (!page) return call.undefined();
        if constexpr (std::is_void_v<Result>) {
            invoke<Params...>(body, call, *page);
            return call.undefined();
        } else {
            return answer(call, invoke<Params...>(body, call, *page));
        }
    }
};
// A body that needs no page (the prelude calls these while a context is made ahead).
template <auto body, class Result, class... Params>
struct Body<body, Result (*)(Params...)> {
    static JSValueRef call(Page*, const BridgeCall& call) {
        if constexpr (std::is_void_v<Result>) {
            invoke<Params...>(body, call);
            return call.undefined();
        } else {
            return answer(call, invoke<Params...>(body, call));
        }
    }
};

}  // namespace bridge

// The engine's callback for `body`: finds the page, reads the arguments, and keeps the script
// turn's limit (ExecutionLimit.h): a call that ran past the end of the turn has the script
// stopped at its next check.
template <auto body, BridgeWork work = BridgeWork::Short>
JSValueRef bridged(JSContextRef ctx,
                   JSObjectRef fn,
                   JSObjectRef,
                   size_t argc,
                   const JSValueRef argv[],
                   JSValueRef* exception) {
    Page* page = Page::from(fn);
    if (!page && Page::pageIdOf(fn) != 0) return engine().JSValueMakeUndefined(ctx);
    if (work == BridgeWork::Long && refuseExpiredCall(ctx, exception))
        return engine().JSValueMakeUndefined(ctx);
    JSValueRef result = bridge::Body<body>::call(page, BridgeCall{ctx, argc, argv, exception});
    stopExpiredTurn();
    return result;
}

}  // namespace platform::web
