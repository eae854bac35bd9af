#include "platform/web/ExecutionLimit.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/web/Engine.h"

namespace platform::web {
namespace {

std::string evaluate(JSGlobalContextRef ctx, const char* script, bool* threw) {
    JSStringRef source = engine().JSStringCreateWithUTF8CString(script);
    JSValueRef exception = nullptr;
    JSValueRef result = engine().JSEvaluateScript(ctx, source, nullptr, nullptr, 1, &exception);
    engine().JSStringRelease(source);
    *threw = exception != nullptr;
    JSStringRef text = engine().JSValueToStringCopy(ctx, exception ? exception : result, nullptr);
    std::string out(engine().JSStringGetMaximumUTF8CStringSize(text), '\0');
    out.resize(engine().JSStringGetUTF8CString(text, out.data(), out.size()) - 1);
    engine().JSStringRelease(text);
    return out;
}

TEST(ExecutionLimitTest, EndlessLoopIsTerminatedAndTheContextStaysUsable) {
    JSContextGroupRef group = engine().JSContextGroupCreate();
    setExecutionTimeLimit(group, 0.2);
    JSGlobalContextRef ctx = engine().JSGlobalContextCreateInGroup(group, nullptr);

    auto start = std::chrono::steady_clock::now();
    bool threw = false;
    std::string message = evaluate(ctx, "while (true) {}", &threw);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(threw);
    EXPECT_NE(message.find("JavaScript execution terminated."), std::string::npos) << message;
    EXPECT_LT(elapsed, 10);

    // Later runs get a fresh allowance.
    EXPECT_EQ(evaluate(ctx, "6 * 7", &threw), "42");
    EXPECT_FALSE(threw);

    engine().JSGlobalContextRelease(ctx);
    engine().JSContextGroupRelease(group);
}

// A context with a native `work()` that takes a second of the clock, as a bridge call that
// lays out a large page would, and counts its calls.
class ScriptTurnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock::useVirtual();
        group = engine().JSContextGroupCreate();
        setExecutionTimeLimit(group, kLimit);
        ctx = engine().JSGlobalContextCreateInGroup(group, nullptr);
        JSClassDefinition def{};
        def.callAsFunction = &work;
        JSClassRef workClass = engine().JSClassCreate(&def);
        JSStringRef name = engine().JSStringCreateWithUTF8CString("work");
        engine().JSObjectSetProperty(ctx, engine().JSContextGetGlobalObject(ctx), name,
                                     engine().JSObjectMake(ctx, workClass, nullptr),
                                     kJSPropertyAttributeNone, nullptr);
        engine().JSStringRelease(name);
        engine().JSClassRelease(workClass);
        calls = refused = 0;
    }
    void TearDown() override {
        engine().JSGlobalContextRelease(ctx);
        engine().JSContextGroupRelease(group);
    }
    std::string run(const char* script, bool* threw) {
        ScriptTurn turn(group, kLimit);
        return evaluate(ctx, script, threw);
    }

    static JSValueRef work(JSContextRef ctx,
                           JSObjectRef,
                           JSObjectRef,
                           size_t,
                           const JSValueRef[],
                           JSValueRef* exception) {
        if (refuseExpiredCall(ctx, exception)) {
            ++refused;
            return engine().JSValueMakeUndefined(ctx);
        }
        ++calls;
        Clock::advance(1);
        stopExpiredTurn();
        return engine().JSValueMakeUndefined(ctx);
    }

    static constexpr double kLimit = 5;
    static inline int calls = 0;
    static inline int refused = 0;
    JSContextGroupRef group = nullptr;
    JSGlobalContextRef ctx = nullptr;
};

// The turn's wall time is the clock's, native calls' included: the call after it is refused,
// whether or not the script catches what it throws, and the next turn has its time again.
TEST_F(ScriptTurnTest, ALoopOfLongNativeCallsEndsWithTheTurnsTime) {
    for (const char* script :
         {"while (true) work();", "for (;;) { try { work(); } catch (e) {} }"}) {
        SCOPED_TRACE(script);
        calls = refused = 0;
        bool threw = false;
        const std::string message = run(script, &threw);
        EXPECT_TRUE(threw);
        EXPECT_NE(message.find("JavaScript execution terminated."), std::string::npos) << message;
        EXPECT_EQ(calls, int(std::ceil(kLimit * kTurnWallFactor)));
        EXPECT_GE(refused, 1);
        EXPECT_FALSE(ScriptTurn::expired());

        EXPECT_EQ(run("work(); 6 * 7", &threw), "42");
        EXPECT_FALSE(threw);
    }
}

// A plain loop that never lets the clock move still ends after the limit's CPU time.
TEST_F(ScriptTurnTest, ATurnOnAClockThatStandsStillEndsAfterItsCPUTime) {
    ScriptTurn turn(group, 0.2);
    bool threw = false;
    EXPECT_NE(evaluate(ctx, "while (true) {}", &threw).find("JavaScript execution terminated."),
              std::string::npos);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(ScriptTurn::expired());
}

// Native work that asks (a long layout, a selector query) finds the turn over once the thread
// has spent the limit's CPU time, before any script has run again for the engine to check; so
// does the turn begun at once after it, which goes by the reading of the CPU time taken then.
TEST_F(ScriptTurnTest, NativeWorkFindsTheTurnOverByItsCPUTime) {
    constexpr double kShort = 0.02;
    timespec t{};
    auto cpu = [&t] {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ScriptTurn turn(group, kShort);
        const double began = cpu();
        volatile uint64_t spin = 0;
        while (cpu() - began < kShort / 2)
            spin = spin + 1;
        EXPECT_FALSE(ScriptTurn::expired());
        while (cpu() - began < kShort * 1.2)
            spin = spin + 1;
        EXPECT_TRUE(ScriptTurn::expired());
    }
}

TEST_F(ScriptTurnTest, NestedTurnsArePartOfTheOutermost) {
    const double wall = kLimit * kTurnWallFactor;
    ScriptTurn outer(group, kLimit);
    EXPECT_TRUE(outer.outermost());
    Clock::advance(wall - 2);
    {
        ScriptTurn inner(group, kLimit);
        EXPECT_FALSE(inner.outermost());
        Clock::advance(1);
        EXPECT_DOUBLE_EQ(ScriptTurn::elapsed(), wall - 1);
        EXPECT_FALSE(ScriptTurn::expired());
        Clock::advance(1);
        EXPECT_TRUE(ScriptTurn::expired());
    }
    EXPECT_TRUE(ScriptTurn::expired());
}

// A page's timers may fire while its turns have taken no more than a quarter of the clock's
// time since it began, with a burst to spare; past that they wait until they may.
TEST(ScriptBudgetTest, AllowsAShareOfTheClockWithABurst) {
    Clock::useVirtual();
    // An ordinary page: 20 ms of script every 100 ms for a minute never waits.
    ScriptBudget ordinary;
    for (int i = 0; i < 600; ++i) {
        ordinary.charge(0.02);
        Clock::advance(0.1);
        ASSERT_LE(ordinary.availableAt(), Clock::now()) << "after " << i << " turns";
    }

    // A turn of the burst leaves the timers free; a longer one's overspend is waited off.
    ScriptBudget budget;
    budget.charge(ScriptBudget::kBurst);
    EXPECT_LE(budget.availableAt(), Clock::now());
    budget.charge(2);
    EXPECT_DOUBLE_EQ(budget.availableAt() - Clock::now(), 2 / ScriptBudget::kShare);
    Clock::advance(2 / ScriptBudget::kShare);
    EXPECT_LE(budget.availableAt(), Clock::now());

    // A page that would run all the time gets its share over a long run.
    ScriptBudget greedy;
    double ran = 0;
    const double began = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        if (greedy.availableAt() <= Clock::now()) {
            greedy.charge(0.5);
            ran += 0.5;
        }
        Clock::advance(0.5);
    }
    const double elapsed = Clock::now() - began;
    EXPECT_LE(ran, ScriptBudget::kBurst + ScriptBudget::kShare * elapsed + 0.5);
    EXPECT_GE(ran, ScriptBudget::kShare * elapsed - 0.5);
}

}  // namespace
}  // namespace platform::web
