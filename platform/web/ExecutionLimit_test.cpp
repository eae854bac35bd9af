#include "platform/web/ExecutionLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

}  // namespace
}  // namespace platform::web
