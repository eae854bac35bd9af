// The Puffin adapter made by class name, driving the real Puffin SDK against the API peer and
// the asset server, reporting to test connectors.

#include "adapters/HRNMAdapterPuffin.h"

#include <gtest/gtest.h>

#include "adapters/AdapterClasses.h"
#include "adapters/TestConnectors_test.h"
#include "peers/puffin-api/PuffinAdCatalog.h"
#include "platform/device/DeviceFacts.h"
#include "platform/ui/AlertView.h"
#include "puffin/core/PFAdFixture_test.h"
#include "puffin/core/Puffin.h"

namespace {

using adapterstest::TestInterstitialConnector;
using adapterstest::TestRewardedConnector;
using peers::PuffinAPIReply;
using platform::Dictionary;
using platform::Value;

// The app id is padded with a space and a tab before and a space after, so a test using these
// credentials also relies on the adapter's trimming. Without a location the "adLocation" key is
// left out altogether, which leaves the adapter on "Default".
Dictionary credentials(const std::optional<std::string>& location = std::nullopt) {
    Dictionary d{{"appId", std::string(" \t") + pftest::kAppId + " "},
                 {"appSignature", pftest::kAppSignature}};
    if (location) d["adLocation"] = *location;
    return d;
}

class PuffinAdapterTest : public pftest::AdFixture {
  protected:
    // The base fixture is set up first, then the adapter classes are registered, because the
    // helpers below make their adapters by class name.
    void SetUp() override {
        pftest::AdFixture::SetUp();
        adapters::registerClasses();
    }

    // Holds strong references to both ends. The adapter keeps its connector, and the singleton its
    // adapters, by weak pointer, so a test that let go of either would hear no more callbacks.
    struct Rewarded {
        std::shared_ptr<TestRewardedConnector> connector;
        std::shared_ptr<HRNMAdapterPuffin> adapter;
    };
    // A rewarded adapter made as the mediation side makes it, and set up.
    Rewarded rewarded(const Dictionary& creds) {
        Rewarded r{std::make_shared<TestRewardedConnector>(), nullptr};
        // The credentials go in before the adapter sees the connector, so they are there whenever
        // it reads them.
        r.connector->credentialsValue = creds;
        r.adapter = std::dynamic_pointer_cast<HRNMAdapterPuffin>(
            platform::runtime::createInstance("HRNMAdapterPuffin"));
        EXPECT_TRUE(r.adapter);
        r.adapter->initWithRewardBasedVideoAdNetworkConnector(r.connector);
        // The answer may arrive before this call returns: refused credentials, or a Puffin that
        // has already started, are answered at once. Otherwise the test has to wait for "setUp" or
        // "setUpFailed".
        r.adapter->setUp();
        return r;
    }
    struct Interstitial {
        std::shared_ptr<TestInterstitialConnector> connector;
        std::shared_ptr<HRNMAdapterPuffin> adapter;
    };
    // Interstitial adapters have no set-up step, so this stops after the connector is given.
    // Credentials are first judged when the test calls getInterstitial().
    Interstitial interstitial(const Dictionary& creds) {
        Interstitial r{std::make_shared<TestInterstitialConnector>(), nullptr};
        r.connector->credentialsValue = creds;
        r.adapter = std::dynamic_pointer_cast<HRNMAdapterPuffin>(
            platform::runtime::createInstance("HRNMAdapterPuffin"));
        EXPECT_TRUE(r.adapter);
        r.adapter->initWithHRNMAdNetworkConnector(r.connector);
        return r;
    }
    // Reads the location Puffin sent in the show request at that index, counting from 0. With too
    // few requests it returns an empty string, so a comparison fails instead of reading past the
    // end.
    std::string shownLocation(size_t index = 0) {
        auto shows = server.requests("/reward/show");
        return shows.size() > index ? shows[index].json()->find("location")->asString() : "";
    }
};

TEST_F(PuffinAdapterTest, ARewardedVideoIsSetUpLoadedShownAndRewardsOnce) {
    auto r = rewarded(credentials("shop"));
    ASSERT_TRUE(waitFor([&] { return r.connector->has("setUp"); }));
    EXPECT_TRUE(Puffin::isSessionStarted());
    EXPECT_EQ(Puffin::sharedPuffin()->appId(), pftest::kAppId);  // trimmed
    EXPECT_EQ(Puffin::mediationString().empty(), false);
    r.adapter->requestRewardBasedVideoAd();
    ASSERT_TRUE(waitFor([&] { return r.connector->has("received"); }));
    EXPECT_EQ(r.connector->count("received"), 1u);  // set-up's own cache call answered once
    r.adapter->presentRewardBasedVideoAdWithRootViewController(nullptr);
    ASSERT_TRUE(waitFor([&] { return r.connector->has("startPlaying"); }));
    // The peer's ads grant the game's vouchers; the adapter passes the amount on untyped.
    const std::string reward = std::string("reward :") + peers::kPuffinRewardAmount;
    // The reward comes while the ad is still open, before the tap that closes it, so this wait has
    // to cover the playing of the video and gets a longer limit than the others.
    ASSERT_TRUE(waitFor([&] { return r.connector->has(reward); }, 30));
    window->tap({290, 30});  // the page's close button on the end card
    ASSERT_TRUE(waitFor([&] { return r.connector->has("close"); }));
    // Comparing the whole list checks the order and that nothing was reported twice up to the
    // close, which has() alone cannot show.
    EXPECT_EQ(r.connector->calls,
              (std::vector<std::string>{"setUp", "received", "startPlaying", reward, "close"}));
    EXPECT_EQ(shownLocation(), "shop");
    EXPECT_FALSE(r.connector->offMain);
}

TEST_F(PuffinAdapterTest, IncompleteCredentialsAreRefusedAndALaterCompleteSetStartsPuffin) {
    struct Case {
        const char* name;
        Dictionary creds;
    };
    // Missing, empty and blank values must end the same way: " \t " trims down to an empty string
    // and is refused just like an absent key.
    const Case cases[] = {
        {"no signature", Dictionary{{"appId", pftest::kAppId}}},
        {"no app id", Dictionary{{"appSignature", pftest::kAppSignature}}},
        {"empty signature", Dictionary{{"appId", pftest::kAppId}, {"appSignature", ""}}},
        {"blank app id", Dictionary{{"appId", " \t "}, {"appSignature", pftest::kAppSignature}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = rewarded(c.creds);
        // Compared without waiting, since the refusal is reported inside setUp(). The interstitial
        // below gets the same message from getInterstitial(), as "failed" rather than
        // "setUpFailed".
        EXPECT_EQ(r.connector->calls,
                  std::vector<std::string>{"setUpFailed App ID & App Signature cannot be nil."});
        auto i = interstitial(c.creds);
        i.adapter->getInterstitial();
        EXPECT_EQ(i.connector->calls,
                  std::vector<std::string>{"failed App ID & App Signature cannot be nil."});
    }
    // The singleton starts Puffin once per process with the first credentials given. A refused set
    // must therefore not use up that start, or the complete set below could never take effect.
    EXPECT_FALSE(Puffin::isSessionStarted());
    EXPECT_EQ(server.requestCount("/api/config"), 0u);
    auto good = rewarded(credentials());
    ASSERT_TRUE(waitFor([&] { return good.connector->has("setUp"); }));
    EXPECT_TRUE(Puffin::isSessionStarted());
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.signatureValid);
    // Set up after Puffin has started: answered at once.
    auto later = rewarded(credentials());
    EXPECT_EQ(later.connector->calls, std::vector<std::string>{"setUp"});
}

// The singleton remembers the location of the latest configure or request call, here "menu" both
// times. A show for the first adapter that used this value instead of the adapter's own location
// would play the wrong ad, which the check for "shop" would catch.
TEST_F(PuffinAdapterTest, EachAdapterLoadsAndShowsItsOwnLocation) {
    auto shop = rewarded(credentials("shop"));
    auto menu = rewarded(credentials("menu"));  // the latest configured
    ASSERT_TRUE(
        waitFor([&] { return shop.connector->has("setUp") && menu.connector->has("setUp"); }));
    shop.adapter->requestRewardBasedVideoAd();
    menu.adapter->requestRewardBasedVideoAd();
    ASSERT_TRUE(waitFor([&] { return shop.connector->has("received"); }));
    ASSERT_TRUE(waitFor([&] { return menu.connector->has("received"); }));
    // The earlier location's adapter shows its own ad.
    shop.adapter->presentRewardBasedVideoAdWithRootViewController(nullptr);
    ASSERT_TRUE(waitFor([&] { return shop.connector->has("startPlaying"); }));
    // The connector's "startPlaying" and the show request reach the test by separate routes, so
    // the request is waited for before its location is read.
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/reward/show") == 1; }));
    EXPECT_EQ(shownLocation(), "shop");
    EXPECT_FALSE(menu.connector->has("startPlaying"));
}

// A show that fails once the ad was reported loaded ends as the show's close (or dismiss), once:
// the mediation run that loaded it is over and would drop a load failure.
TEST_F(PuffinAdapterTest, ShowTimeFailuresEndTheShowAsACloseOrDismiss) {
    // A declined confirmation before the video.
    Value ad = catalog.webviewRewardedVideo("rv-popup");
    ad["ux"] = Dictionary{{"pre-popup", Dictionary{{"title", "Watch?"},
                                                   {"text", "A video for coins"},
                                                   {"cancel", "No"},
                                                   {"confirm", "Yes"}}}};
    server.serve("/webview/v2/reward/get", PuffinAPIReply::json(ad));
    auto r = rewarded(credentials("popup"));
    r.adapter->requestRewardBasedVideoAd();
    ASSERT_TRUE(waitFor([&] { return r.connector->has("received"); }));
    // Loading must be over once "received" is reported, because a failure after this point has to
    // count as the end of a show and not as a failed load.
    EXPECT_FALSE(r.adapter->loading());
    r.adapter->presentRewardBasedVideoAdWithRootViewController(nullptr);
    ASSERT_TRUE(waitFor([&] { return !platform::ui::AlertView::visibleAlerts().empty(); }));
    // Button 0 is the declining one, so the video never starts: the expected calls go from
    // "received" to "close" with no "startPlaying" between them.
    platform::ui::AlertView::visibleAlerts()[0]->buttonAtIndex(0)->sendActionsForEvents(
        platform::ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(waitFor([&] { return r.connector->has("close"); }))
        << ::testing::PrintToString(r.connector->calls);
    // The condition is never true, so this simply runs the main loop for the full 0.5. A second
    // close, such as one from Puffin's own dismiss after the failure, gets time to arrive before
    // the list is compared.
    platform::RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(r.connector->calls, (std::vector<std::string>{"setUp", "received", "close"}));

    // An interstitial whose view supports none of the current orientation.
    Value portrait = catalog.nativeImageAd("portrait-only");
    // Removing the landscape images leaves an ad that can be shown in portrait only.
    for (const char* kind : {"ad-landscape", "frame-landscape", "close-landscape"})
        portrait["assets"].dictionary()->erase(kind);
    server.serve("/webview/v2/interstitial/get", PuffinAPIReply::json(portrait));
    auto turned = interstitial(credentials("turned"));
    turned.adapter->getInterstitial();
    ASSERT_TRUE(waitFor([&] { return turned.connector->has("received"); }));
    // The device is turned after the load has been answered, so the ad is received normally and
    // the orientation first matters when it is shown.
    platform::device::turnDevice(3);
    turned.adapter->presentInterstitialFromRootViewController(nullptr);
    ASSERT_TRUE(waitFor([&] { return turned.connector->has("didDismiss"); }))
        << ::testing::PrintToString(turned.connector->calls);
    platform::RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(turned.connector->calls, (std::vector<std::string>{"received", "didDismiss"}));
    platform::device::turnDevice(1);

    // A present while another ad view is on screen: Puffin would refuse without a word.
    Puffin::setViewIsVisible(true);
    r.adapter->presentRewardBasedVideoAdWithRootViewController(nullptr);
    // One close comes from the declined confirmation and one from this present, hence 2. Nothing
    // is waited for, because the adapter reports this failure inside the present call.
    EXPECT_EQ(r.connector->count("close"), 2u);
    auto i = interstitial(credentials("level"));
    // This adapter never asked for an ad, so "didDismiss" is the sole call it makes on its
    // connector.
    i.adapter->presentInterstitialFromRootViewController(nullptr);
    EXPECT_EQ(i.connector->calls, std::vector<std::string>{"didDismiss"});
    Puffin::setViewIsVisible(false);
}

TEST_F(PuffinAdapterTest, InterstitialsAreAnsweredOncePerRequestAndByCacheAtOnce) {
    auto first = interstitial(credentials("level"));
    first.adapter->getInterstitial();
    ASSERT_TRUE(waitFor([&] { return first.connector->has("received"); }));
    // The count is taken as a baseline after the first load, so the later comparison proves that
    // the second adapter added no request, however many the first one needed.
    const size_t requests = server.requestCount("/webview/v2/interstitial/get");
    // A second adapter on the cached location: answered at once, without a request.
    auto second = interstitial(credentials("level"));
    second.adapter->getInterstitial();
    EXPECT_EQ(second.connector->calls, std::vector<std::string>{"received"});
    EXPECT_EQ(server.requestCount("/webview/v2/interstitial/get"), requests);
    // A failure on another location reaches only that location's adapter.
    server.serve("/webview/v2/interstitial/get",
                 PuffinAPIReply::json(Dictionary{{"status", 404}}, 404));
    auto other = interstitial(credentials("bonus"));
    other.adapter->getInterstitial();
    ASSERT_TRUE(waitFor([&] { return other.connector->has("failed No ad found."); }));
    // Gives a failure wrongly passed to the "level" adapters time to arrive. Both were already
    // answered and must still hold a single "received".
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(first.connector->calls, std::vector<std::string>{"received"});
    EXPECT_EQ(second.connector->calls, std::vector<std::string>{"received"});
    // Banners are not Puffin's.
    first.adapter->getBannerWithSize(HRNAdSize{});
    // The last call is checked because the list already holds the earlier "received". The refusal
    // is given at once, without a wait.
    EXPECT_EQ(first.connector->calls.back(), "failed Puffin Ads doesn't support banner ads.");
}

TEST_F(PuffinAdapterTest, APuffinThatNeverFinishesStartingFailsTheSetUpAndTheLoad) {
    // The prefetch run that ends Puffin's start never answers in time.
    auto reply = PuffinAPIReply::json(catalog.webviewPrefetch());
    // The delay must outlast the longest wait below: kStartTimeout + 5 is 8 + 5 = 13, well under
    // 60, so the time-out and not a late answer decides the outcome.
    reply.delay = 60;
    server.serve("/webview/v2/prefetch", reply);
    auto r = rewarded(credentials("shop"));
    // The load is requested while the start is still pending, so the set-up and the load each wait
    // on Puffin and each must fail with its own message.
    r.adapter->requestRewardBasedVideoAd();
    ASSERT_TRUE(waitFor(
        [&] {
            return r.connector->has("setUpFailed Puffin failed to setup reward based video ad.");
        },
        HRNMAdapterPuffin::kStartTimeout + 5));
    // The load began waiting right after the set-up, so its time-out is due almost together with
    // the first and a short extra wait is enough.
    ASSERT_TRUE(
        waitFor([&] { return r.connector->has("failed Video prefetching is not finished."); }, 2));
    // The load's time-out must not report the failed set-up a second time.
    EXPECT_EQ(r.connector->count("setUpFailed Puffin failed to setup reward based video ad."), 1u);
}

// The mapping is a static function, so this test needs neither the fixture nor a running Puffin.
TEST(PuffinAdapterErrors, LoadErrorsHaveTheirMessagesInTheAdaptersDomain) {
    // Codes 9, 12 and 22 share one message, so the message cannot always be traced back to a
    // single Puffin code.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "Internal error."},
        {3, "Wrong orientation."},
        {5, "Network failure."},
        {6, "No ad found."},
        {8, "Impression already visible."},
        {10, "User cancellation."},
        {16, "Error downloading asset."},
        {21, "Video prefetching is not finished."},
        {9, "No inventory."},
        {12, "No inventory."},
        {22, "No inventory."},
    };
    for (auto [code, message] : cases) {
        const platform::Error e = HRNMAdapterPuffin::adRequestErrorTypeForPFLoadError(code);
        EXPECT_EQ(e.localizedDescription(), message) << code;
        // Puffin's code is not carried over: load error 6 becomes code 0 with "No ad found.", so
        // callers can tell failures apart by the text alone.
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.domain, HRNMAdapterPuffin::kErrorDomain);
        EXPECT_EQ(e.userInfo.find("NSLocalizedFailureReason")->second.asString(), message);
    }
}

}  // namespace
