/*
 * Checks how script arguments turn into C++ parameters and how C++ results turn back into script
 * values, by running small scripts against real engine callbacks. Each test gets a fresh context
 * in which the sample bodies are installed as global functions through `bridged`. A script calls
 * one, and the test compares the answer, rendered as text by `eval`. Bodies with nothing useful to
 * return leave a trace in the shared `seen` string instead, so it has to be cleared before a call
 * whose trace is checked.
 */
#include "platform/web/Bridge.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace platform::web {
namespace {

// What the bodies below were handed, as one line.
std::string seen;

// The quotes keep an empty text ('') apart from an absent one (none), and a text that reads "none"
// apart from both.
std::string showText(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "none";
}

// The call sits second on purpose: it takes no argument, so `number` still reads argument 1 and
// `raw` argument 5.
void takesAll(const std::string& text,
              const BridgeCall& call,
              double number,
              bool flag,
              NodeHandle handle,
              const std::optional<std::string>& optional,
              JSValueRef raw) {
    // "raw" only tells that a value was passed: a script's null is a value too and shows as "raw",
    // while a missing argument is a null pointer. `std::to_string` prints six decimals, hence
    // 2.500000 in the expected lines.
    seen = "'" + text + "' " + std::to_string(number) + " " + (flag ? "true" : "false") + " " +
           std::to_string(handle.id) + " " + showText(optional) + " " + (raw ? "raw" : "null") +
           " argc=" + std::to_string(call.argc);
}

std::optional<std::string> echoOptional(const std::optional<std::string>& text) {
    return text;
}
double twice(double number) {
    return 2 * number;
}
bool negate(bool flag) {
    return !flag;
}
std::string upper(std::string text) {
    // `toupper` is defined only for values of an unsigned char, hence the inner cast. The two
    // bytes of an é are outside ASCII and are expected back unchanged.
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}
// An answer of named numbers, alone, optional and listed.
struct Extent {
    double left = 0, width = 0;
    // `answer` reads this list as a constant expression, so it has to stay constexpr. Its order is
    // the order in which the properties are set, which the JSON in the tests shows.
    static constexpr auto fields() {
        return std::array{bridge::NumberField<Extent>{"left", &Extent::left},
                          bridge::NumberField<Extent>{"width", &Extent::width}};
    }
};
Extent extentOf(double left, double width) {
    return {left, width};
}
std::optional<Extent> extentIfWide(double width) {
    if (width <= 0) return std::nullopt;
    return Extent{0, width};
}
// Entry i is {i, 10 * i}, so that a swapped field or a changed order would show.
std::vector<Extent> extents(double count) {
    std::vector<Extent> out;
    for (int i = 0; i < int(count); ++i)
        out.push_back({double(i), double(10 * i)});
    return out;
}
// Needs a page: called from a function that carries none, it is not run.
double pageCount(WebView::Page&) {
    // Would betray a run: the test expects `seen` to stay empty.
    seen = "ran";
    return 1;
}

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The engine has to be started before the first `engine()` call, and the group has to
        // exist before the context made in it.
        startEngine();
        group = engine().JSContextGroupCreate();
        ctx = engine().JSGlobalContextCreateInGroup(group, nullptr);
        install("takesAll", bridged<&takesAll>);
        install("echoOptional", bridged<&echoOptional>);
        install("twice", bridged<&twice>);
        install("negate", bridged<&negate>);
        install("upper", bridged<&upper>);
        install("pageCount", bridged<&pageCount>);
        install("extentOf", bridged<&extentOf>);
        install("extentIfWide", bridged<&extentIfWide>);
        install("extents", bridged<&extents>);
        seen.clear();
    }
    void TearDown() override {
        // Gives back the reference `JSClassCreate` returned for each class, then the context, then
        // its group: the reverse of the order they were made in.
        for (JSClassRef made : classes)
            engine().JSClassRelease(made);
        engine().JSGlobalContextRelease(ctx);
        engine().JSContextGroupRelease(group);
    }
    // Makes a callable object from a class whose one filled entry is the callback. Its private
    // data, the last argument of `JSObjectMake`, is null, so the function carries no page; bodies
    // that take none run all the same.
    void install(const char* name, JSObjectCallAsFunctionCallback call) {
        JSClassDefinition def{};
        def.callAsFunction = call;
        classes.push_back(engine().JSClassCreate(&def));
        setProperty(ctx, engine().JSContextGetGlobalObject(ctx), name,
                    engine().JSObjectMake(ctx, classes.back(), nullptr));
    }
    // The script's value as JSON, "undefined" for undefined.
    std::string eval(const std::string& script) {
        // The script lands in an argument position, so it must be one expression; several
        // statements need a function called on the spot. The test for undefined comes first
        // because `JSON.stringify` gives no text for it.
        JSStringRef source = makeJSString(
            "(function (v) { return v === undefined ? 'undefined' : "
            "JSON.stringify(v); })(" +
            script + ")");
        JSValueRef exception = nullptr;
        JSValueRef value = engine().JSEvaluateScript(ctx, source, nullptr, nullptr, 1, &exception);
        engine().JSStringRelease(source);
        // A throw becomes part of the compared text, so a failed expectation shows the script's
        // error.
        return exception ? "threw " + toString(ctx, exception) : toString(ctx, value);
    }

    JSContextGroupRef group = nullptr;
    JSGlobalContextRef ctx = nullptr;
    std::vector<JSClassRef> classes;
};

// Each parameter reads the argument at its place among those that take one (the call itself
// takes none); a missing argument reads as 0, false, "", none or null.
TEST_F(BridgeTest, ParametersReadTheArgumentsInOrderByType) {
    struct Case {
        const char* script;
        const char* seen;
    };
    // In the third row 7.9 is cut to handle 7. In the fourth '7e1' reads as 70, the empty text as
    // false and -1 as handle 0. In the fifth 4294967296 is one more than a 32-bit id can hold, so
    // it gives 0 rather than wrapping, and the non-empty text 'no' is true.
    const Case cases[] = {
        {"takesAll('a', 2.5, 1, 7, 'x', {})", "'a' 2.500000 true 7 'x' raw argc=6"},
        {"takesAll()", "'' 0.000000 false 0 none null argc=0"},
        {"takesAll('a', '3', 0, 7.9, null)", "'a' 3.000000 false 7 none null argc=5"},
        {"takesAll(5, '7e1', '', -1, undefined, null)", "'5' 70.000000 false 0 none raw argc=6"},
        {"takesAll('', 0, 'no', 4294967296, 12)", "'' 0.000000 true 0 '12' null argc=5"},
    };
    for (const Case& c : cases) {
        // Without this, a body that failed to run could pass on the trace of the row before.
        seen.clear();
        EXPECT_EQ(eval(c.script), "undefined") << c.script;
        EXPECT_EQ(seen, c.seen) << c.script;
    }
}

// A body's result becomes the script's value by its type; none is undefined.
TEST_F(BridgeTest, ResultsBecomeTheScriptsValues) {
    EXPECT_EQ(eval("twice(21)"), "42");
    EXPECT_EQ(eval("negate(0)"), "true");
    EXPECT_EQ(eval("upper('ab\\u00e9')"), "\"ABé\"");
    EXPECT_EQ(eval("echoOptional('x')"), "\"x\"");
    EXPECT_EQ(eval("echoOptional(null)"), "undefined");
    EXPECT_EQ(eval("echoOptional()"), "undefined");
}

// Named numbers become an object's fields in their listed order, each answer an object of its
// own; a number that is not finite reads as 0.
TEST_F(BridgeTest, NamedNumbersBecomeAnObjectsFields) {
    EXPECT_EQ(eval("extentOf(3.5, -2)"), "{\"left\":3.5,\"width\":-2}");
    // JSON writes a number that is not finite as null, so the zeros here can only come from the
    // conversion in `answer`.
    EXPECT_EQ(eval("extentOf(1 / 0, NaN)"), "{\"left\":0,\"width\":0}");
    EXPECT_EQ(eval("extentOf(1, 2) !== extentOf(1, 2)"), "true");
    // The field names are cached between calls but the object is not: changing one answer must not
    // show in the next.
    EXPECT_EQ(
        eval("(function () { var a = extentOf(1, 2); a.left = 9; return extentOf(1, 2); })()"),
        "{\"left\":1,\"width\":2}");
    EXPECT_EQ(eval("extentIfWide(4)"), "{\"left\":0,\"width\":4}");
    EXPECT_EQ(eval("extentIfWide(0)"), "undefined");
    // An empty list is an empty array, unlike an empty optional, which is undefined.
    EXPECT_EQ(eval("extents(0)"), "[]");
    EXPECT_EQ(eval("extents(3)"),
              "[{\"left\":0,\"width\":0},{\"left\":1,\"width\":10},{\"left\":2,\"width\":20}]");
}

// Numbers, null and undefined read straight from the values agree with the engine's own
// answers for every kind of value a script can pass.
TEST_F(BridgeTest, ValuesReadAsTheEngineReadsThem) {
    // Chosen around the edges of number forms: both zeros, the 32-bit integer limits and one step
    // beyond each, infinities, NaN, tiny values, and doubles built from raw bits. Then come the
    // values that need converting, such as texts, arrays and an object with `valueOf`.
    const char* scripts[] = {"0",
                             "-0",
                             "1",
                             "-1",
                             "0.1 + 0.2",
                             "2147483647",
                             "-2147483648",
                             "2147483647 + 1",
                             "-2147483648 - 1",
                             "2 ** 53 + 2",
                             "1e308 * 10",
                             "-1 / 0",
                             "0 / 0",
                             "5e-324",
                             "-1e-300",
                             "Math.PI * 1e6",
                             "new Float64Array(new Uint32Array([1, 0x7ff00000]).buffer)[0]",
                             "new Float64Array(new Uint32Array([0, 0xfffe0000]).buffer)[0]",
                             "'12'",
                             "'x'",
                             "''",
                             "true",
                             "false",
                             "null",
                             "undefined",
                             "({})",
                             "[]",
                             "[7]",
                             "Symbol.iterator === 0",
                             "({ valueOf: function () { return 3; } })",
                             "10n === 10n",
                             "document = 1",
                             "void 0"};
    for (const char* script : scripts) {
        JSStringRef source = makeJSString(script);
        JSValueRef exception = nullptr;
        JSValueRef value = engine().JSEvaluateScript(ctx, source, nullptr, nullptr, 1, &exception);
        engine().JSStringRelease(source);
        // An assertion rather than an expectation, since the lines below use `value`.
        ASSERT_TRUE(value && !exception) << script;
        const double expected = engine().JSValueToNumber(ctx, value, nullptr);
        const double read = toNumber(ctx, value);
        // NaN differs from itself, so an equality check would fail even when both readings agree.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(read)) << script;
        } else {
            EXPECT_EQ(read, expected) << script;
            // 0 and -0 compare equal; only the sign bit tells whether "-0" kept its sign.
            EXPECT_EQ(std::signbit(read), std::signbit(expected)) << script;
        }
        EXPECT_EQ(isNullOrUndefined(ctx, value),
                  engine().JSValueIsNull(ctx, value) || engine().JSValueIsUndefined(ctx, value))
            << script;
    }
}

// A function carrying no page (made ahead of its page) answers undefined for a body that needs
// one, without running it.
TEST_F(BridgeTest, ABodyThatNeedsItsPageIsNotRunWithoutOne) {
    EXPECT_EQ(eval("pageCount()"), "undefined");
    EXPECT_EQ(seen, "");
}

}  // namespace
}  // namespace platform::web
