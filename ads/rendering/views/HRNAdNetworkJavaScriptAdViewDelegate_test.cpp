// Banners whose answer is an ad network's script tag, against the ad server peer: a tag that
// draws its ad is shown once the ad view has content, a tag that passes back fails the load as
// no ad without loading the passback page, and a tag that never draws fails after about twenty
// seconds of looking, with its own code.

#include "ads/rendering/views/HRNAdNetworkJavaScriptAdViewDelegate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/formats/HRNBannerView.h"
#include "ads/formats/HRNExtras.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLRequest.h"
#include "platform/render/Bitmap.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

bool spinAdNetworkJavaScriptAdViewDelegate(const std::function<bool()>& done, double cap = 30) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Moves the virtual clock by `seconds` and runs what came due, without letting an idle loop
// jump on to later timers (the banner's next load).
void passTime(double seconds) {
    platform::Clock::advance(seconds);
    for (int turn = 0; turn < 20; ++turn)
        platform::RunLoop::main().runOnce(0.01);
}

struct ScriptBannerRecorder : HRNBannerViewDelegate {
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override {
        events.push_back("receive");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        events.push_back("fail");
        failures.push_back(error);
    }
    std::vector<std::string> events;
    std::vector<platform::Error> failures;
};

class ScriptTagBannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (banner) banner->slot()->cancelPendingAndFutureActions();
    }

    // A standard banner of the unit in the window, loading; waits for its first answer.
    void load(const std::string& unit,
              std::shared_ptr<HRNRequest> request = HRNRequest::request()) {
        if (!banner) {
            banner = HRNBannerView::createWithAdSize(kHRNAdSizeBanner);
            banner->setRootViewController(root);
            banner->setDelegate(recorder);
            root->view()->addSubview(banner);
        }
        banner->setAdUnitID(unit);
        const size_t before = recorder->events.size();
        loadStarted = platform::Clock::now();
        banner->loadRequest(request);
        ASSERT_TRUE(spinAdNetworkJavaScriptAdViewDelegate(
            [&] { return recorder->events.size() > before; }));
    }

    std::shared_ptr<HRNAdNetworkJavaScriptAdViewDelegate> scriptDelegate() const {
        return std::dynamic_pointer_cast<HRNAdNetworkJavaScriptAdViewDelegate>(
            banner->slot()->adViewDelegate());
    }

    hrntest::HTTPSAdServer https;
    peers::AdServer& server = https.server;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<ScriptBannerRecorder> recorder = std::make_shared<ScriptBannerRecorder>();
    std::shared_ptr<HRNBannerView> banner;
    double loadStarted = 0;
};

TEST_F(ScriptTagBannerTest, ATagThatDrawsItsAdIsShownOnceTheViewHasContent) {
    load("qen-script-banner");
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << recorder->failures[0].localizedDescription();
    auto delegate = scriptDelegate();
    ASSERT_TRUE(delegate);
    EXPECT_EQ(banner->adView()->delegate().get(), delegate.get());
    EXPECT_EQ(delegate->passbackURL()->absoluteString(), server.URLString("/hads/passback"));
    EXPECT_TRUE(delegate->renderingCheckHasStarted());
    EXPECT_FALSE(delegate->isRenderingTimerRunning());
    // The tag draws 0.4 s after the page loaded: the looks before that found nothing.
    EXPECT_LE(delegate->checkRenderingCount(), 4u);
    EXPECT_EQ(banner->slot()->state(), 6);
    EXPECT_FALSE(banner->adView()->isHidden());
    EXPECT_EQ(banner->adView()->stringByEvaluatingJavaScriptFromString("networkTag.state"),
              "drawn");
    EXPECT_EQ(server.requestCount("/hads/creatives/network-tag.js"), 1u);

    // The banner shows the network's green ad.
    auto shot = platform::ui::snapshot(*banner);
    const auto pixel =
        shot.pixelAt(static_cast<int>(shot.scale() * 200), static_cast<int>(shot.scale() * 40));
    const auto green = platform::render::Color::fromRGB255(0x2e, 0x7d, 0x32);
    EXPECT_NEAR(pixel.red, green.red, 0.02);
    EXPECT_NEAR(pixel.green, green.green, 0.02);
    EXPECT_NEAR(pixel.blue, green.blue, 0.02);

    // The next answer of another kind loads as any banner does.
    load("qen-banner");
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "receive"}));
    EXPECT_FALSE(scriptDelegate());
    EXPECT_EQ(banner->adView()->stringByEvaluatingJavaScriptFromString("document.title"),
              "Heron test banner");
}

TEST_F(ScriptTagBannerTest, APassbackFailsAsNoAdAndNoCheckTimesOutAfterIt) {
    load("qen-script-banner-passback");
    ASSERT_EQ(recorder->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->failures[0].domain, kHRNErrorDomain);
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorNoFill);
    EXPECT_EQ(recorder->failures[0].localizedDescription(), "Passback URL received.");
    auto delegate = scriptDelegate();
    ASSERT_TRUE(delegate);
    EXPECT_TRUE(delegate->wasPassbackReceived());
    EXPECT_TRUE(delegate->renderingCheckHasStarted());  // the tag gave up after the load
    EXPECT_FALSE(delegate->isRenderingTimerRunning());
    EXPECT_EQ(banner->slot()->state(), 7);
    EXPECT_TRUE(banner->slot()->reloadTimer());  // the next load is scheduled
    // The passback address is never loaded in the ad view.
    EXPECT_EQ(server.requestCount("/hads/passback"), 0u);

    // The looks stopped: no "Ad check timed out." follows.
    passTime(25);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"fail"});
}

TEST_F(ScriptTagBannerTest, ATagThatNeverDrawsFailsOnceAfterTheLastLookWithItsOwnCode) {
    load("qen-script-banner-blank");
    ASSERT_EQ(recorder->events, std::vector<std::string>{"fail"});
    // The check's own failure, not rewritten as a network error.
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorNoFill);
    EXPECT_EQ(recorder->failures[0].localizedDescription(), "Ad check timed out.");
    auto delegate = scriptDelegate();
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->checkRenderingCount(), 101u);
    EXPECT_FALSE(delegate->isRenderingTimerRunning());
    EXPECT_EQ(banner->adView()->stringByEvaluatingJavaScriptFromString("networkTag.state"),
              "nothing");
    // 101 looks, a fifth of a second apart, after the page loaded.
    EXPECT_NEAR(platform::Clock::now() - loadStarted, 20.2, 0.5);
    EXPECT_EQ(banner->slot()->state(), 7);

    passTime(10);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"fail"});
}

TEST_F(ScriptTagBannerTest, AScriptAnswerWithoutHTMLFailsAtOnceAndSchedulesTheNextLoad) {
    auto request = HRNRequest::request();
    request->registerAdNetworkExtras(std::make_shared<HRNExtras>(platform::Dictionary{
        {"_ad", platform::Dictionary{{"ad_is_javascript", 1},
                                     {"ad_url", server.URLString("/hads/ad?slotname=x")}}}}));
    load("qen-banner", request);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorNetworkError);
    EXPECT_EQ(recorder->failures[0].localizedDescription(), "Empty ad HTML.");
    EXPECT_TRUE(banner->slot()->reloadTimer());
    EXPECT_EQ(server.requestCount("/hads/ad"), 0u);
}

TEST(HRNAdNetworkJavaScriptAdViewDelegate, RecognisesPassbackNavigations) {
    auto request = [](const std::string& text) {
        return platform::net::URLRequest(*platform::net::URL::parse(text));
    };
    auto withURL = HRNAdNetworkJavaScriptAdViewDelegate::create(
        {}, platform::net::URL::parse("https://Ads.Example.test/pb/"));
    auto without = HRNAdNetworkJavaScriptAdViewDelegate::create({});
    const struct {
        const char* url;
        bool withPassbackURL;
        bool withoutPassbackURL;
    } cases[] = {
        {"PASSBACK:none", true, true},
        {"passback://x/y", true, true},
        {"https://ads.example.TEST/pb", true, false},
        {"https://ads.example.test/pb/?from=tag", true, false},
        {"http://ADS.example.test/pb", true, false},
        {"https://ads.example.test/pb/more", false, false},
        {"https://ads.example.test/other", false, false},
        {"https://other.example.test/pb", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(withURL->isPassbackRequest(request(c.url)), c.withPassbackURL);
        EXPECT_EQ(without->isPassbackRequest(request(c.url)), c.withoutPassbackURL);
    }
}

}  // namespace
