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

#include "ads/formats/native/HRNNativeAdImage.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/mediation/HRNMediatedNativeAd.h"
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

// An adapter's app install ad, with what the SDK tells it.
struct AdapterAppInstallAd : HRNMediatedNativeAppInstallAd,
                             HRNMediatedNativeAdDelegate,
                             std::enable_shared_from_this<AdapterAppInstallAd> {
    std::shared_ptr<HRNMediatedNativeAdDelegate> mediatedNativeAdDelegate() override {
        return shared_from_this();
    }
    std::optional<platform::Dictionary> extraAssets() override {
        return platform::Dictionary{{"network", "test"}};
    }
    std::optional<std::string> headline() override { return "Adapter headline"; }
    std::vector<std::shared_ptr<HRNNativeAdImage>> images() override { return pictures; }
    std::optional<std::string> body() override { return std::nullopt; }
    std::shared_ptr<HRNNativeAdImage> icon() override { return iconImage; }
    std::optional<std::string> callToAction() override { return "Get"; }
    std::optional<double> starRating() override { return 3.0; }
    std::optional<std::string> store() override { return std::nullopt; }
    std::optional<std::string> price() override { return std::nullopt; }

    void mediatedNativeAdDidRecordImpression(::HRNMediatedNativeAd&) override {
        log.push_back("impression");
    }
    void mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(
        ::HRNMediatedNativeAd&,
        const std::optional<std::string>& name,
        const std::shared_ptr<platform::ui::View>&,
        const std::shared_ptr<platform::ui::ViewController>&) override {
        log.push_back("click " + name.value_or("-"));
    }
    void mediatedNativeAdDidRenderInViewViewController(
        ::HRNMediatedNativeAd&,
        const std::shared_ptr<platform::ui::View>&,
        const std::shared_ptr<platform::ui::ViewController>&) override {
        log.push_back("render");
    }
    void mediatedNativeAdDidUntrackView(::HRNMediatedNativeAd&,
                                        const std::shared_ptr<platform::ui::View>&) override {
        log.push_back("untrack");
    }

    std::vector<std::shared_ptr<HRNNativeAdImage>> pictures;
    std::shared_ptr<HRNNativeAdImage> iconImage;
    std::vector<std::string> log;
};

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
