/*
 * Exercises impressions through their public interface: where a click goes, whose reward counts,
 * what the play-another flag does to a view and which formats get a view. Clicks are made by
 * calling the click callback directly and read back from a recording delegate. The reward and view
 * tests let the impression make its real view, destroy it after the checks and then run the main
 * loop briefly. The confirmation test installs a counting stub view instead.
 */
#include "puffin/core/PFImpression.h"

#include <gtest/gtest.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/View.h"

namespace {

using platform::Dictionary;
using platform::Value;

// Hears the impression's events; only the click and its choice matter here.
class RecordingDelegate : public PFImpressionProtocol {
  public:
    // One click as the delegate heard it. The field order matters, because the recorder fills the
    // struct by position.
    struct Click {
        std::optional<std::string> url;
        bool deepLink = false;
        std::optional<Value> coordinates;
    };
    std::vector<Click> clicks;

    void impressionReadyToBeDisplayedMoreData(const std::shared_ptr<PFImpression>&,
                                              const Dictionary&) override {}
    void impressionDisplayedMoreData(const std::shared_ptr<PFImpression>&,
                                     const Dictionary&) override {}
    void impressionFailedToInitializeWithError(const std::shared_ptr<PFImpression>&,
                                               uint64_t) override {}
    void impressionCloseTriggered(const std::shared_ptr<PFImpression>&) override {}
    void impressionCloseTriggeredIsDeveloperTriggered(const std::shared_ptr<PFImpression>&,
                                                      bool) override {}
    void impressionClickTriggeredForURLMoreDataDeepLinkActiveWithClickCoordinates(
        const std::shared_ptr<PFImpression>&,
        const std::optional<std::string>& url,
        const Dictionary&,
        bool deepLinkActive,
        const std::optional<Value>& coordinates) override {
        clicks.push_back({url, deepLinkActive, coordinates});
    }
    void playbackCompleted(const std::shared_ptr<PFImpression>&) override {}
};

// A view that only counts what the impression asks of its confirmation setting.
class ConfirmationView : public PFViewProtocol {
  public:
    std::vector<bool> confirmationCalls;
    std::shared_ptr<platform::ui::View> view() override { return nullptr; }
    bool canDisplay() override { return true; }
    Dictionary prepareWithResponse(const Dictionary&) override { return {}; }
    void destroy() override {}
    bool shouldAdjustFrameForStatusBar() override { return false; }
    void audioInterruptShouldResume() override {}
    void audioRoutePhoneCall() override {}
    void audioRouteHeadphones() override {}
    int64_t orientation() const override { return 1; }
    void setOrientation(int64_t) override {}
    uint64_t supportedOrientations() const override { return 30; }
    // Announces the confirmation setter as supported, so an impression that asks first still
    // reaches the recording call below.
    bool answersSetVideoConfirmationEnabled() const override { return true; }
    void setVideoConfirmationEnabled(bool enabled) override {
        confirmationCalls.push_back(enabled);
    }
};

class PFImpressionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes the "advertised" scheme openable for the click cases. The "missing" scheme is not
        // registered here, which is what makes those deep links unopenable.
        platform::ui::registerInstalledApplication("com.example.advertised", {"advertised"});
    }
    // The impression holds its delegate weakly, so the fixture has to own it; otherwise a click
    // would have no receiver.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// The response's openable deep link wins over the view's, either over the link; a deep link the
// device cannot open is passed over; a tap without a URL of its own goes to "link".
TEST_F(PFImpressionTest, AClickGoesToTheFirstDeepLinkTheDeviceCanOpen) {
    // An unset optional means that the key is left out of the response or the click's extra data,
    // not that it is present and empty.
    struct Case {
        const char* name;
        std::optional<std::string> responseDeepLink;
        std::optional<std::string> viewDeepLink;
        std::optional<std::string> tapURL;
        std::string expectedURL;
        bool expectedDeepLink;
    };
    const std::string link = "https://ads.example.com/click/1";
    const Case cases[] = {
        {"link only", std::nullopt, std::nullopt, std::nullopt, link, false},
        {"tap's own URL", std::nullopt, std::nullopt, "https://ads.example.com/cta",
         "https://ads.example.com/cta", false},
        {"response deep link", "advertised://level/3", std::nullopt, std::nullopt,
         "advertised://level/3", true},
        {"response over view", "advertised://a", "advertised://b", "https://ads.example.com/cta",
         "advertised://a", true},
        {"unopenable response, view's", "missing://a", "advertised://b", std::nullopt,
         "advertised://b", true},
        {"neither openable", "missing://a", "missing://b", std::nullopt, link, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary response{{"ad_id", "ad-1"}, {"link", link}};
        if (c.responseDeepLink) response["deep-link"] = *c.responseDeepLink;
        Dictionary moreData;
        if (c.viewDeepLink) moreData["deep-link"] = *c.viewDeepLink;
        auto impression = PFImpression::initWithResponseTypeLocationDelegate(
            response, PFImpression::Interstitial, "main", delegate);
        ASSERT_TRUE(impression);
        // The delegate is shared by all cases, so earlier clicks are dropped to let the size check
        // below count this tap alone.
        delegate->clicks.clear();
        // No view is needed here: the callback works from the response, the tap's URL and the
        // extra data. The coordinates are an arbitrary value that must arrive unchanged.
        impression->createClickCallback()(c.tapURL, moreData, Value(Dictionary{{"x", 3}}));
        ASSERT_EQ(delegate->clicks.size(), 1u);
        EXPECT_EQ(delegate->clicks[0].url, c.expectedURL);
        EXPECT_EQ(delegate->clicks[0].deepLink, c.expectedDeepLink);
        EXPECT_EQ(delegate->clicks[0].coordinates, Value(Dictionary{{"x", 3}}));
    }
}

// The response's reward and currency win over what the web view derives from its template;
// with neither the impression has none.
TEST_F(PFImpressionTest, TheResponsesRewardWinsOverTheViews) {
    // Template parameters as the web view gets them: the placeholder names the value, and the
    // amount is text here, while the response below gives it as a number.
    const Value elements(platform::Array{
        Value(Dictionary{{"type", "param"}, {"param", "{% reward_amount %}"}, {"value", "25"}}),
        Value(Dictionary{{"type", "param"}, {"param", "{% reward_currency %}"}, {"value", "gems"}}),
    });
    struct Case {
        const char* name;
        Dictionary extra;
        std::optional<std::string> amount;
        std::optional<std::string> currency;
    };
    // Both cases carry the template values, so the second shows precedence: 25 gems are available
    // from the view, yet the response's 10 coins are expected, with the number 10 read back as the
    // text "10".
    const Case cases[] = {
        {"view's",
         {{"webview", Dictionary{{"template", "t1"}, {"elements", elements}}}},
         "25",
         "gems"},
        {"response's",
         {{"webview", Dictionary{{"template", "t1"}, {"elements", elements}}},
          {"reward", 10},
          {"currency-name", "coins"}},
         "10",
         "coins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary response{{"ad_id", "ad-2"}};
        for (const auto& [key, value] : c.extra)
            response[key] = value;
        auto impression = PFImpression::initWithResponseTypeLocationDelegate(
            response, PFImpression::RewardedVideo, "main", delegate);
        ASSERT_TRUE(impression);
        // The view has to exist before the reward is read, because in the first case the amount
        // and currency come from it.
        impression->createView();
        ASSERT_TRUE(impression->view());
        EXPECT_EQ(impression->rewardAmount(), c.amount);
        EXPECT_EQ(impression->rewardCurrency(), c.currency);
        impression->view()->destroy();
    }
    // A native interstitial derives nothing: without the response's the impression has none.
    auto native = PFImpression::initWithResponseTypeLocationDelegate(
        Dictionary{{"ad_id", "ad-5"}, {"type", "native"}, {"link", "https://ads.example.com/5"}},
        PFImpression::Interstitial, "main", delegate);
    // The response above includes a link because a native interstitial without one would give a
    // null impression.
    ASSERT_TRUE(native);
    native->createView();
    ASSERT_TRUE(native->view());
    EXPECT_EQ(native->rewardAmount(), std::nullopt);
    EXPECT_EQ(native->rewardCurrency(), std::nullopt);
    native->view()->destroy();
    // The predicate never holds, so the loop runs until the 0.2 second limit. This gives work that
    // the impressions queued on the main queue, such as the start of downloads, a chance to run
    // before the test ends.
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
}

// YES turns the view's confirmation off; NO only stores the flag.
TEST_F(PFImpressionTest, PlayAnotherVideoOnlyTurnsConfirmationOff) {
    auto impression = PFImpression::initWithResponseTypeLocationDelegate(
        Dictionary{{"ad_id", "ad-3"}}, PFImpression::RewardedVideo, "main", delegate);
    ASSERT_TRUE(impression);
    auto view = std::make_shared<ConfirmationView>();
    // The stub goes in before the flag is touched, so that every call the setter makes is seen.
    // createView is not called, as it would bring in a real view.
    impression->setView(view);

    impression->setIsPlayAnotherVideo(false);
    EXPECT_FALSE(impression->isPlayAnotherVideo());
    EXPECT_TRUE(view->confirmationCalls.empty());

    impression->setIsPlayAnotherVideo(true);
    EXPECT_TRUE(impression->isPlayAnotherVideo());
    // The single entry is false: the flag going to true reaches the view as confirmation being
    // disabled.
    EXPECT_EQ(view->confirmationCalls, std::vector<bool>{false});

    impression->setIsPlayAnotherVideo(false);
    EXPECT_FALSE(impression->isPlayAnotherVideo());
    // Still one entry: clearing the flag does not turn the view's confirmation back on.
    EXPECT_EQ(view->confirmationCalls, std::vector<bool>{false});
}

// A native more-apps response gets the native list view; web-view more apps and in-play get none.
TEST_F(PFImpressionTest, TheViewFollowsFormatAndType) {
    struct Case {
        const char* name;
        int32_t type;
        bool native;
        bool hasView;
    };
    const Case cases[] = {
        {"native more apps", PFImpression::MoreApps, true, true},
        {"web more apps", PFImpression::MoreApps, false, false},
        {"web in-play", PFImpression::InPlay, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary response{{"ad_id", "ad-4"}};
        // No link is added, so the non-null check below also covers the exemption of native more
        // apps from needing one.
        if (c.native) response["type"] = "native";
        auto impression =
            PFImpression::initWithResponseTypeLocationDelegate(response, c.type, "main", delegate);
        ASSERT_TRUE(impression);
        impression->createView();
        EXPECT_EQ(impression->view() != nullptr, c.hasView);
        // Only the cases that got a view have something to tear down.
        if (auto view = impression->view()) view->destroy();
    }
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
}

}  // namespace
