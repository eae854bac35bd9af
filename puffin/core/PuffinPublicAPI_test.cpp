// The application's calls: each one's guards (no session yet, an advertiser-only account, a
// missing location) with the console warnings an integrator sees, the settings, the SDK's own
// links among the URLs the application is opened with, and the two-step show of the AIR and
// Cocos2d-x wrappers, the last two end to end against the API peer.

#include <gtest/gtest.h>

#include <functional>

#include "peers/puffin-api/PuffinAdCatalog.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "puffin/core/PFAdFixture_test.h"
#include "puffin/core/PFAppCall.h"
#include "puffin/core/PFIdentity.h"
#include "puffin/core/PFInPlay.h"
#include "puffin/core/PFVideoPrefetcher.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFConfig.h"

namespace {

using platform::Value;

const std::optional<std::string> kNoLocation;

// A console line as the log keeps it (one line break at the end is the line's own).
std::string logged(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
std::string notStarted(const std::string& method) {
    return logged(
        "\n \n Puffin Integration Warning: startWithAppId:appSignature:delegate must be "
        "called before " +
        method + " \n \n \n");
}
std::string advertiserOnly(const std::string& method) {
    return logged(
        "\n \n Puffin Integration Warning: your account has been set to advertiser "
        "only. " +
        method +
        " has been disabled. Please contact support if you expect this call to "
        "function. \n \n \n");
}
std::string noLocation(const std::string& method) {
    return logged("\n \n Puffin Integration Warning: A valid location parameter is required for " +
                  method + ": \n \n");
}

void spin(double seconds) {
    platform::RunLoop::main().runUntil([] { return false; }, seconds);
}

struct GuardedCall {
    const char* method;
    std::function<void()> call;
};

// Every call the session guard stops, as the application makes it.
std::vector<GuardedCall> sessionGuardedCalls() {
    const std::string loc = "menu";
    return {
        {"+[Puffin hasInterstitial:]", [=] { EXPECT_FALSE(Puffin::hasInterstitial(loc)); }},
        {"+[Puffin cacheInterstitial:]", [=] { Puffin::cacheInterstitial(loc); }},
        {"+[Puffin showInterstitial:]", [=] { Puffin::showInterstitial(loc); }},
        {"+[Puffin showInterstitial:location:]",
         [=] { Puffin::showInterstitialLocation(nullptr, loc); }},
        {"+[Puffin hasMoreApps:]", [=] { EXPECT_FALSE(Puffin::hasMoreApps(loc)); }},
        {"+[Puffin cacheMoreApps:]", [=] { Puffin::cacheMoreApps(loc); }},
        {"+[Puffin showMoreApps:]", [=] { Puffin::showMoreApps(loc); }},
        {"+[Puffin showMoreApps:location:]", [=] { Puffin::showMoreAppsLocation(nullptr, loc); }},
        {"+[Puffin hasRewardedVideo:]", [=] { EXPECT_FALSE(Puffin::hasRewardedVideo(loc)); }},
        {"+[Puffin cacheRewardedVideo:]", [=] { Puffin::cacheRewardedVideo(loc); }},
        {"+[Puffin showRewardedVideo:]", [=] { Puffin::showRewardedVideo(loc); }},
        {"+[Puffin showRewardedVideo:location:]",
         [=] { Puffin::showRewardedVideoLocation(nullptr, loc); }},
        {"+[Puffin cacheInPlay:]", [=] { Puffin::cacheInPlay(loc); }},
        {"+[Puffin hasInPlay:]", [=] { EXPECT_FALSE(Puffin::hasInPlay(loc)); }},
        {"+[Puffin didPassAgeGate:]", [] { Puffin::didPassAgeGate(true); }},
        {"+[Puffin isAnyViewVisible]", [] { EXPECT_FALSE(Puffin::isAnyViewVisible()); }},
    };
}

// Every call the advertiser-only account refuses.
std::vector<GuardedCall> publisherGuardedCalls() {
    const std::string loc = "menu";
    return {
        {"+[Puffin cacheInterstitial:]", [=] { Puffin::cacheInterstitial(loc); }},
        {"+[Puffin showInterstitial:]", [=] { Puffin::showInterstitial(loc); }},
        {"+[Puffin showInterstitial:location:]",
         [=] { Puffin::showInterstitialLocation(nullptr, loc); }},
        {"+[Puffin cacheMoreApps:]", [=] { Puffin::cacheMoreApps(loc); }},
        {"+[Puffin showMoreApps:]", [=] { Puffin::showMoreApps(loc); }},
        {"+[Puffin showMoreApps:location:]", [=] { Puffin::showMoreAppsLocation(nullptr, loc); }},
        {"+[Puffin cacheRewardedVideo:]", [=] { Puffin::cacheRewardedVideo(loc); }},
        {"+[Puffin showRewardedVideo:]", [=] { Puffin::showRewardedVideo(loc); }},
        {"+[Puffin showRewardedVideo:location:]",
         [=] { Puffin::showRewardedVideoLocation(nullptr, loc); }},
        {"+[Puffin cacheInPlay:]", [=] { Puffin::cacheInPlay(loc); }},
        {"+[Puffin getInPlay:]", [=] { EXPECT_FALSE(Puffin::getInPlay(loc)); }},
        {"+[Puffin airShowInterstitial:show:]",
         [=] { Puffin::airShowInterstitialShow(loc, true); }},
        {"+[Puffin airShowRewardedVideo:show:]",
         [=] { Puffin::airShowRewardedVideoShow(loc, true); }},
        {"+[Puffin airShowMoreApps:show:]", [=] { Puffin::airShowMoreAppsShow(loc, true); }},
        {"+[Puffin setShouldPrefetchVideoContent:]",
         [] { Puffin::setShouldPrefetchVideoContent(true); }},
    };
}

TEST(PuffinPublicAPI, BeforeTheSessionEveryGuardedCallOnlyWarns) {
    auto delegate = std::make_shared<pftest::RecordingDelegate>();
    Puffin::setDelegate(delegate);
    for (const auto& c : sessionGuardedCalls()) {
        SCOPED_TRACE(c.method);
        platform::LogCapture capture;
        c.call();
        EXPECT_EQ(capture.lines(), std::vector<std::string>{notStarted(c.method)});
    }
    // No session needed: the in-play hand-out (only the account is checked), the settings.
    platform::LogCapture capture;
    EXPECT_FALSE(Puffin::getInPlay("menu"));
    Puffin::setShouldPrefetchVideoContent(true);  // stored; no run starts without a session
    Puffin::setAutoCacheAds(false);
    EXPECT_FALSE(Puffin::getAutoCacheAds());
    Puffin::closeImpression();  // nothing on screen: nothing happens
    Puffin::dismissPuffinView();
    EXPECT_TRUE(capture.lines().empty());
    // None of the refused calls reached the application or the error path.
    spin(0.3);
    // Only the in-play hand-out went on: its empty queue asked for a refill, which the
    // facade's own check turned down.
    EXPECT_EQ(delegate->calls(), std::vector<std::string>{"didFailToLoadInPlay menu 7"});
}

TEST(PuffinPublicAPI, AnAdvertiserOnlyAccountRefusesThePublisherCallsWithItsWarning) {
    Puffin::setSessionStarted(true);
    PFConfig::setObjectForKey(Value(true), PFConfig::namespacedKey("publisherDisable"));
    auto delegate = std::make_shared<pftest::RecordingDelegate>();
    Puffin::setDelegate(delegate);
    for (const auto& c : publisherGuardedCalls()) {
        SCOPED_TRACE(c.method);
        platform::LogCapture capture;
        c.call();
        EXPECT_EQ(capture.lines(), std::vector<std::string>{advertiserOnly(c.method)});
    }
    // The questions still answer, without a warning.
    platform::LogCapture capture;
    EXPECT_FALSE(Puffin::hasInterstitial("menu"));
    EXPECT_FALSE(Puffin::hasMoreApps("menu"));
    EXPECT_FALSE(Puffin::isAnyViewVisible());
    EXPECT_TRUE(capture.lines().empty());
    // A nil location meets the account check first: one warning, the account's.
    Puffin::cacheInterstitial(kNoLocation);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{advertiserOnly("+[Puffin cacheInterstitial:]")});
    spin(0.3);
    EXPECT_EQ(delegate->calls(), std::vector<std::string>{});
}

TEST(PuffinPublicAPI, AMissingLocationWarnsAndReachesTheDelegateAsError11) {
    Puffin::setSessionStarted(true);
    auto delegate = std::make_shared<pftest::RecordingDelegate>();
    Puffin::setDelegate(delegate);
    struct Case {
        const char* method;
        std::function<void()> call;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"+[Puffin cacheInterstitial:]", [] { Puffin::cacheInterstitial(kNoLocation); },
         "didFailToLoadInterstitial  11"},
        {"+[Puffin showInterstitial:]", [] { Puffin::showInterstitial(kNoLocation); },
         "didFailToLoadInterstitial  11"},
        {"+[Puffin showInterstitial:location:]",
         [] { Puffin::showInterstitialLocation(nullptr, kNoLocation); },
         "didFailToLoadInterstitial  11"},
        {"+[Puffin cacheMoreApps:]", [] { Puffin::cacheMoreApps(kNoLocation); },
         "didFailToLoadMoreApps  11"},
        {"+[Puffin showMoreApps:]", [] { Puffin::showMoreApps(kNoLocation); },
         "didFailToLoadMoreApps  11"},
        {"+[Puffin showMoreApps:location:]",
         [] { Puffin::showMoreAppsLocation(nullptr, kNoLocation); }, "didFailToLoadMoreApps  11"},
        {"+[Puffin cacheRewardedVideo:]", [] { Puffin::cacheRewardedVideo(kNoLocation); },
         "didFailToLoadRewardedVideo  11"},
        {"+[Puffin showRewardedVideo:]", [] { Puffin::showRewardedVideo(kNoLocation); },
         "didFailToLoadRewardedVideo  11"},
        {"+[Puffin showRewardedVideo:location:]",
         [] { Puffin::showRewardedVideoLocation(nullptr, kNoLocation); },
         "didFailToLoadRewardedVideo  11"},
        {"+[Puffin cacheInPlay:]", [] { Puffin::cacheInPlay(kNoLocation); },
         "didFailToLoadInPlay  11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const size_t before = delegate->calls().size();
        const size_t failures = delegate->count(c.failure);
        platform::LogCapture capture;
        c.call();
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return delegate->calls().size() > before; }, 5));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{noLocation(c.method)});
        EXPECT_EQ(delegate->count(c.failure), failures + 1);
        EXPECT_EQ(delegate->calls().size(), before + 1);
    }
    EXPECT_FALSE(delegate->offMainThread());
}

TEST(PuffinPublicAPI, SettingsReachTheSingletonWithoutASession) {
    auto puffin = Puffin::sharedPuffin();
    struct Flag {
        const char* name;
        std::function<void(bool)> set;
        std::function<bool()> get;
        std::function<bool()> instance;
        bool byDefault;
    };
    const std::vector<Flag> flags = {
        {"autoCacheAds", Puffin::setAutoCacheAds, Puffin::getAutoCacheAds,
         [&] { return puffin->autoCacheAds(); }, true},
        {"shouldRequestInterstitialsInFirstSession",
         Puffin::setShouldRequestInterstitialsInFirstSession,
         Puffin::getShouldRequestInterstitialsInFirstSession,
         [&] { return puffin->shouldRequestInterstitialsInFirstSession(); }, true},
        {"shouldPauseClickForConfirmation", Puffin::setShouldPauseClickForConfirmation,
         Puffin::getShouldPauseClickForConfirmation,
         [&] { return puffin->shouldPauseClickForConfirmation(); }, false},
        {"shouldDisplayLoadingViewForMoreApps", Puffin::setShouldDisplayLoadingViewForMoreApps,
         Puffin::getShouldDisplayLoadingViewForMoreApps,
         [&] { return puffin->shouldDisplayLoadingViewForMoreApps(); }, false},
        {"shouldPrefetchVideoContent", Puffin::setShouldPrefetchVideoContent,
         [&] { return puffin->shouldPrefetchVideoContent(); },
         [&] { return puffin->shouldPrefetchVideoContent(); }, true},
    };
    platform::LogCapture capture;
    for (const auto& flag : flags) {
        SCOPED_TRACE(flag.name);
        EXPECT_EQ(flag.get(), flag.byDefault);
        for (bool value : {!flag.byDefault, flag.byDefault}) {
            flag.set(value);
            EXPECT_EQ(flag.get(), value);
            EXPECT_EQ(flag.instance(), value);
        }
    }
    Puffin::setStatusBarBehavior(18);
    EXPECT_EQ(puffin->statusBarBehavior(), 18u);
    EXPECT_EQ(Puffin::getSDKVersion(), "4.2.0");
    EXPECT_EQ(Puffin::getDeviceIdentifier(), PFIdentity::hexIdentifier());
    EXPECT_FALSE(Puffin::getDeviceIdentifier().empty());
    EXPECT_TRUE(capture.lines().empty());
}

// ---- the SDK's links

TEST(PFAppCall, TheQueryIsUnescapedAndAPartWithoutAValueIsLeftOut) {
    using Dict = PFAppCall::QueryDict;
    struct Case {
        std::optional<std::string> query;
        Dict expected;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"location=Main%20Menu", {{"location", "Main Menu"}}},
        {"a=1&b=2&a=3", {{"a", "3"}, {"b", "2"}}},                        // a later key wins
        {"flag&a=1&=x", {{"a", "1"}, {"", "x"}}},                         // no "=": left out
        {"a=b=c&k%3D=%E5%95%86%E5%BA%97", {{"a", "b"}, {"k=", "商店"}}},  // the second piece only
        {"bad=%zz&ok=1+2", {{"ok", "1+2"}}},  // an escape that fails drops its part; "+" stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.value_or("(none)"));
        EXPECT_EQ(PFAppCall::parseQueryString(c.query), c.expected);
    }
    EXPECT_EQ(PFAppCall::parsePath("/ui//moreapps/"), (std::vector<std::string>{"ui", "moreapps"}));
}

TEST(PFAppCall, OnlyTheSDKsPathsAreHandled) {
    const char* others[] = {
        "qengame://puffin/ui/other",
        "qengame://puffin/ui",
        "qengame://other/ui/interstitial",
        "qengame:/puffin/ui/interstitial",  // one slash: not "//puffin"
        "qengame://x/puffin/ui/interstitial",
        "qengame:",
        "not a url",
        "//puffin/ui/interstitial",  // no scheme
        "",
    };
    platform::LogCapture capture;
    for (const char* url : others) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Puffin::handleOpenURLSourceApplication(url, "com.example.other"));
    }
    EXPECT_TRUE(capture.lines().empty());
    // The interstitial link of any scheme and case is the SDK's even before a session starts;
    // the show it asks for then meets the session guard.
    EXPECT_TRUE(Puffin::handleOpenURLSourceApplicationAnnotation(
        "qengame://PUFFIN/UI/Interstitial/more?location=x", std::nullopt, Value(1)));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{notStarted("+[Puffin showInterstitial:]")});
}

class PuffinLinksTest : public pftest::AdFixture {
  protected:
    void SetUp() override {
        pftest::AdFixture::SetUp();
        start();
        ASSERT_TRUE(waitFor([&] { return delegate->has("didInitialize YES"); }));
        // Interstitials without web views: a still picture, ready as soon as it is loaded.
        PFConfig::setObjectForKey(Value(platform::Dictionary{{"enabled", false}}),
                                  PFConfig::namespacedKey("webview"));
    }
    void closeAndWait() {
        Puffin::closeImpression();
        ASSERT_TRUE(waitFor([] { return !Puffin::isViewVisible(); }));
        ASSERT_TRUE(waitFor([] { return !Puffin::sharedPuffin()->visibleImpression(); }));
    }
};

TEST_F(PuffinLinksTest, BothLinksShowTheirAd) {
    // The interstitial of the query's location, its escape undone.
    EXPECT_TRUE(Puffin::handleOpenURLSourceApplication(
        "qengame://puffin/ui/interstitial?location=Main%20Menu", "com.example.other"));
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayInterstitial Main Menu"); }));
    EXPECT_TRUE(Puffin::isAnyViewVisible());
    closeAndWait();

    // The more-apps page, whatever the case of the path and whatever follows it.
    EXPECT_TRUE(Puffin::handleOpenURLSourceApplicationAnnotation(
        "qengame://PUFFIN/UI/MOREAPPS/featured?location=ignored", std::nullopt, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayMoreApps Default"); }));
    auto get = server.requests("/more/get");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_TRUE(get[0].signatureValid);
    EXPECT_EQ(get[0].json()->find("location")->asString(), "Default");
    closeAndWait();

    // No location in the query: the interstitial of "Default".
    EXPECT_TRUE(
        Puffin::handleOpenURLSourceApplication("other-app://puffin/ui/interstitial", std::nullopt));
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayInterstitial Default"); }));
    closeAndWait();
    EXPECT_FALSE(delegate->offMainThread());
}

// Under the AIR wrapper the delegate's answer to "should display" is the wrapper's own: the ad
// is parked, and the wrapper's second call shows it or lets it go.
TEST_F(PuffinLinksTest, TheWrappersSecondStepShowsOrDropsTheParkedAd) {
    Puffin::setFramework(2);  // "AIR"
    auto puffin = Puffin::sharedPuffin();
    Puffin::cacheInterstitial("a");
    Puffin::cacheInterstitial("b");
    ASSERT_TRUE(waitFor([&] {
        return delegate->has("didCacheInterstitial a") && delegate->has("didCacheInterstitial b");
    }));
    delegate->answer = false;

    // Declined by the wrapper: taken out, not shown.
    Puffin::showInterstitial("a");
    ASSERT_TRUE(
        waitFor([&] { return puffin->airParked(PFImpression::Interstitial, "a") != nullptr; }));
    EXPECT_TRUE(delegate->has("shouldDisplayInterstitial a"));
    Puffin::airShowInterstitialShow("a", false);
    EXPECT_FALSE(puffin->airParked(PFImpression::Interstitial, "a"));
    spin(0.5);
    EXPECT_FALSE(delegate->has("didDisplayInterstitial a"));
    EXPECT_FALSE(Puffin::isViewVisible());

    // Accepted: shown from the cache, which it leaves.
    Puffin::showInterstitial("b");
    ASSERT_TRUE(
        waitFor([&] { return puffin->airParked(PFImpression::Interstitial, "b") != nullptr; }));
    EXPECT_FALSE(delegate->has("didDisplayInterstitial b"));
    Puffin::airShowInterstitialShow("b", true);
    EXPECT_FALSE(puffin->airParked(PFImpression::Interstitial, "b"));
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayInterstitial b"); }));
    EXPECT_FALSE(Puffin::hasInterstitial("b"));
    EXPECT_TRUE(Puffin::isViewVisible());
    closeAndWait();
    // A second answer finds nothing parked and shows nothing.
    Puffin::airShowInterstitialShow("b", true);
    spin(0.3);
    EXPECT_EQ(delegate->count("didDisplayInterstitial b"), 1u);
    // Shown at once when the delegate lets it: nothing is left parked for a later answer.
    delegate->answer = std::nullopt;
    Puffin::showInterstitial("a");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayInterstitial a"); }));
    EXPECT_FALSE(puffin->airParked(PFImpression::Interstitial, "a"));
    closeAndWait();
    delegate->answer = false;

    // A rewarded video the same way.
    Puffin::cacheRewardedVideo("shop");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCacheRewardedVideo shop"); }));
    // A video ad shows once its clip is in the video cache (else it fails without parking).
    ASSERT_TRUE(waitFor([&] {
        return platform::files::exists(PFVideoPrefetcher::cacheFolder() /
                                       peers::PuffinAdCatalog::kClip);
    }));
    Puffin::showRewardedVideo("shop");
    ASSERT_TRUE(
        waitFor([&] { return puffin->airParked(PFImpression::RewardedVideo, "shop") != nullptr; }));
    EXPECT_TRUE(delegate->has("shouldDisplayRewardedVideo shop"));
    EXPECT_FALSE(delegate->has("didDisplayRewardedVideo shop"));
    Puffin::airShowRewardedVideoShow("shop", true);
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayRewardedVideo shop"); }));
    EXPECT_FALSE(puffin->airParked(PFImpression::RewardedVideo, "shop"));
    closeAndWait();
    EXPECT_FALSE(delegate->offMainThread());
}

}  // namespace
