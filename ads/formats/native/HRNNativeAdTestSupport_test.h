#pragma once
// What the native ad tests share: the ad server peer with its native answers and pictures, the
// answers read with the server's address filled in. The run loop moves the virtual clock to the
// next timer whenever nothing else is going on, so time-outs come without real waiting.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "ads/foundation/HRNApplication.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace hrntest {

inline bool spin(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Whether the SDK's log (written on its own queue) comes to show the text.
inline bool logged(const platform::LogCapture& log, const std::string& text) {
    return spin([&] { return log.contains(text); }, 2);
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const char* kNativeFolder = "/hads/creatives/native/";

class NativeAdServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
    }

    std::string url(const std::string& file) const {
        return server.URLString(std::string(kNativeFolder) + file);
    }
    // A native answer of the peer's site, as the server would send it.
    std::string answerText(const std::string& file) const {
        std::string text = readFile(adServerFolder() / "site/hads/creatives/native" / file);
        const std::string server = this->server.baseURL();
        for (size_t at = text.find("{server}"); at != std::string::npos;
             at = text.find("{server}", at + server.size()))
            text.replace(at, 8, server);
        return text;
    }
    platform::Dictionary answer(const std::string& file) const {
        return *platform::json::parse(answerText(file))->dictionary();
    }
    // The first ad object of an answer, as the support page hands it back for `kind`.
    platform::Dictionary adObject(const std::string& file) const {
        auto ads = answer(file)["ads"];
        platform::Dictionary ad = *(*ads.array())[0].dictionary();
        ad["type"] = "native";
        return ad;
    }
    std::string picture(const std::string& file) const {
        return readFile(adServerFolder() / "site/hads/creatives/native" / file);
    }

    HTTPSAdServer https{std::nullopt};
    peers::AdServer& server = https.server;
};

}  // namespace hrntest
