/*
 * Drives native ad views from loading to click and checks what comes out at the far end. Most
 * cases load an ad from the local ad server through the fixture's load(), put its view in a
 * container inside a window, send taps or touches in window coordinates, and read the result from
 * the support page's JavaScript record or the server's request list. The adapter cases build the
 * ad from a mediated test ad instead and read the log it keeps. The last two tests need neither
 * server nor window and look at the badge's layout and at how a policy is set up. Views are 20
 * points lower in the window than in the container, which the tap points take into account.
 */
#include <algorithm>

#include "ads/formats/native/HRNAdLoader.h"
#include "ads/formats/native/HRNNativeAdTestSupport_test.h"
#include "ads/formats/native/HRNNativeAppInstallAdView.h"
#include "ads/formats/native/HRNNativeContentAdView.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNViewabilityMonitor.h"
#include "ads/foundation/HRNWiggleGestureRecognizer.h"
#include "ads/mediation/HRNMediatedNativeAd.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/messages/HRNAdViewTouchGestureRecognizer.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNOverlayView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

using hrntest::spin;
using platform::Dictionary;
using platform::ui::Rect;
using platform::ui::View;

// The publisher: takes app-install and content ads.
struct NativeAdViewPublisher : HRNNativeContentAdLoaderDelegate,
                               HRNNativeAppInstallAdLoaderDelegate {
    void adLoaderDidReceiveNativeContentAd(HRNAdLoader&,
                                           const std::shared_ptr<HRNNativeContentAd>& ad) override {
        content = ad;
    }
    void adLoaderDidReceiveNativeAppInstallAd(
        HRNAdLoader&,
        const std::shared_ptr<HRNNativeAppInstallAd>& ad) override {
        appInstall = ad;
    }
    void adLoaderDidFailToReceiveAdWithError(HRNAdLoader&, const platform::Error& error) override {
        failure = error.localizedDescription();
    }
    // load() waits until one of these three is filled. A test that loads a second ad resets the
    // first before it, or the wait would end at once on the old ad.
    std::shared_ptr<HRNNativeContentAd> content;
    std::shared_ptr<HRNNativeAppInstallAd> appInstall;
    std::string failure;
};

// What a policy's delegate hears.
struct Tracking : HRNNativeAdViewPolicyDelegate {
    void nativeAdViewPolicyDidBeginTrackingView(HRNNativeAdViewPolicy*,
                                                const std::shared_ptr<View>&) override {
        ++began;
    }
    void nativeAdViewPolicyDidUnloadNativeAdFromView(HRNNativeAdViewPolicy*,
                                                     const std::shared_ptr<HRNNativeAd>& ad,
                                                     const std::shared_ptr<View>&) override {
        unloaded.push_back(ad);
    }
    // Grows with each layout or superview change of the view, so tests compare it with 0 and not
    // with an exact number.
    int began = 0;
    // The ads in the order they left the view, held strongly so they can still be compared
    // afterwards.
    std::vector<std::shared_ptr<HRNNativeAd>> unloaded;
};

std::shared_ptr<platform::ui::Label> assetLabel(const Rect& frame, const std::string& text) {
    auto label = std::make_shared<platform::ui::Label>(frame);
    label->setText(text);
    // With interaction off the policy registers the label without its warning, and the label does
    // not keep taps from the ad view.
    label->setUserInteractionEnabled(false);
    return label;
}

class NativeAdViewTest : public hrntest::NativeAdServerTest {
  protected:
    void SetUp() override {
        // In place before the base SetUp, which already runs the SDK's early activities.
        server.serveCatalogue(hrntest::defaultCatalogue());
        NativeAdServerTest::SetUp();
        platform::ui::Application::shared().setState(platform::ui::ApplicationState::Active);
        window = std::make_shared<platform::ui::Window>(Rect(0, 0, 320, 568));
        window->makeKeyAndVisible();
        // The publisher's screen starts 20 points down: the ad view's rectangle in the window
        // is its frame moved by that.
        container = std::make_shared<View>(Rect(0, 20, 320, 548));
        window->addSubview(container);
    }

    // An ad of the unit, loaded from the peer with its pictures.
    void load(const std::string& unit) {
        // Held by the fixture, so the loader lives on after this method while the answer is on its
        // way. A second load replaces it.
        loader = HRNAdLoader::create(unit, nullptr, {"1", "2"}, {});
        loader->setDelegate(publisher);
        loader->loadRequest(HRNRequest::request());
        // A failed assertion leaves only this method and not the test, so callers check the ad
        // pointer before they use it.
        ASSERT_TRUE(spin([&] {
            return publisher->content || publisher->appInstall || !publisher->failure.empty();
        }));
        ASSERT_EQ(publisher->failure, "");
    }
    // The support page's record, as JSON text.
    std::string page(const HRNNativeAd& ad, const std::string& expression) {
        // The result is JSON text, so a string comes back with its quotes: asset 2001 reads as
        // "2001", quotes included.
        return ad.slot()->adView()->stringByEvaluatingJavaScriptFromString("JSON.stringify(" +
                                                                           expression + ")");
    }
    size_t tracked(const std::string& kind) {
        size_t count = 0;
        for (const auto& request : server.requests("/hads/track"))
            if (request.query && request.query->find("kind=" + kind + "&") != std::string::npos)
                ++count;
        return count;
    }

    std::shared_ptr<NativeAdViewPublisher> publisher = std::make_shared<NativeAdViewPublisher>();
    std::shared_ptr<HRNAdLoader> loader;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<View> container;
};

TEST_F(NativeAdViewTest, ATapClicksTheAssetUnderItThroughTheSupportPage) {
    load("qen-native-app-install");
    auto ad = publisher->appInstall;
    ASSERT_TRUE(ad);
    auto adView = HRNNativeAppInstallAdView::create(Rect(10, 100, 300, 200));
    auto headline = assetLabel(Rect(70, 10, 200, 30), "headline");
    auto icon = std::make_shared<platform::ui::ImageView>(Rect(10, 10, 50, 50));
    icon->setUserInteractionEnabled(false);
    auto body = assetLabel(Rect(10, 100, 280, 40), "body");
    // Registered but hidden: a tap on its place must go to the ad view itself, while its rectangle
    // is still sent with the click.
    body->setHidden(true);
    for (const auto& view : {headline, body})
        adView->addSubview(view);
    adView->addSubview(icon);
    adView->setHeadlineView(headline);
    adView->setIconView(icon);
    adView->setBodyView(body);
    adView->setNativeAppInstallAd(ad);
    container->addSubview(adView);
    EXPECT_EQ(adView->nativeAppInstallAd(), ad);
    EXPECT_EQ(adView->headlineView(), headline);
    // Setting the ad on the view also makes that ad the policy's delegate.
    EXPECT_EQ(adView->nativeAdViewPolicy()->delegate().get(), ad.get());

    // The badge ("Ad" and its picture) sits in the top-right corner, the overlay over all.
    auto badge = adView->nativeAdViewPolicy()->attributionView();
    ASSERT_FALSE(badge->isHidden());
    // The right edge of the badge meets the ad view's own width, 300.
    EXPECT_EQ(badge->frame().origin.x + badge->frame().size.width, 300);
    EXPECT_EQ(badge->frame().origin.y, 0);
    EXPECT_GT(badge->iconView()->frame().size.width, 0);
    // The last subview is the front one, so the overlay was raised after the badge.
    EXPECT_EQ(adView->subviews().back(), ad->overlayView());

    // Taps in window coordinates: the ad view's origin is (10, 120) there.
    const Rect iconInWindow =
        badge->iconView()->convertRectToView(badge->iconView()->bounds(), nullptr);
    const Rect textInWindow =
        badge->textView()->convertRectToView(badge->textView()->bounds(), nullptr);
    // In the ad view the first three points are (90, 20), inside the headline at (70, 10) sized
    // 200 by 30; (30, 30), inside the icon; and (90, 110), inside the hidden body. The badge's
    // points come from its laid out parts, since their place depends on the measured text.
    const struct {
        platform::ui::Point point;
        const char* asset;
    } taps[] = {
        {{100, 140}, "2001"},  // the headline
        {{40, 150}, "2003"},   // the icon
        {{100, 230}, "2099"},  // the hidden body: the ad view itself
        {iconInWindow.center(), "2009"},
        {{textInWindow.origin.x + 1, textInWindow.center().y}, "2010"},
    };
    for (size_t i = 0; i < std::size(taps); ++i) {
        SCOPED_TRACE(taps[i].asset);
        window->tap(taps[i].point);
        // The page keeps one record per tap in order, so tap i is read from clicks[i].
        const std::string click = "HSDK_native.clicks[" + std::to_string(i) + "]";
        // An assertion rather than an expectation: one missing click would shift the index of
        // those after it.
        ASSERT_EQ(page(*ad, click + ".click.asset"), std::string("\"") + taps[i].asset + "\"");
        EXPECT_EQ(page(*ad, click + ".click.template"), "\"2\"");
    }
    // The first click's environment: the tap in the ad view, the ad view in its window (its
    // frame once, not its origin counted twice), and each registered asset in the ad view.
    EXPECT_EQ(page(*ad, "HSDK_native.clicks[0].click_point"), R"({"x":90,"y":20})");
    // The comparison is by text, so the order of the keys counts: height, width, x, y.
    EXPECT_EQ(page(*ad, "HSDK_native.clicks[0].native_view_rectangle"),
              R"({"height":200,"width":300,"x":10,"y":120})");
    EXPECT_EQ(page(*ad, "HSDK_native.clicks[0].view_rectangles['2001']"),
              R"({"height":30,"width":200,"x":70,"y":10})");
    // 2004 is the hidden body, present here although it cannot be clicked.
    EXPECT_EQ(page(*ad, "HSDK_native.clicks[0].view_rectangles['2004']"),
              R"({"height":40,"width":280,"x":10,"y":100})");
    // Just its presence is checked, because its size follows from the badge's content. The badge
    // was showing at the first tap, so its parts must be listed.
    EXPECT_EQ(page(*ad, "typeof HSDK_native.clicks[0].view_rectangles['2009']"), "\"object\"");
    // The page reported the click to the ad server.
    ASSERT_TRUE(spin([&] { return tracked("native-third-party-click") >= 1; }));
}

TEST_F(NativeAdViewTest, TheImpressionCountsOnceTheViewCanBeSeenAndNotBefore) {
    load("qen-native-content");
    auto ad = publisher->content;
    ASSERT_TRUE(ad);
    auto tracking = std::make_shared<Tracking>();
    // Below the bottom of the window.
    auto adView = HRNNativeContentAdView::create(Rect(0, 600, 320, 100));
    adView->setNativeContentAd(ad);
    // The view's top is at 620 in the window, which ends at 568, so nothing of it can be seen.
    container->addSubview(adView);
    // Replaces the ad as delegate, which setNativeContentAd had put there; the ad no longer hears
    // of the tracking from here on.
    adView->nativeAdViewPolicy()->setDelegate(tracking);
    adView->layoutIfNeeded();
    EXPECT_GT(tracking->began, 0);
    // With nothing visible the policy has to wait, so a monitor must exist instead of a recorded
    // impression.
    EXPECT_TRUE(adView->nativeAdViewPolicy()->impressionMonitor());
    // The condition never holds, so this simply lets half a second of the run loop's time pass, in
    // which the monitor may sample the view.
    spin([] { return false; }, 0.5);
    EXPECT_FALSE(ad->hasRecordedImpression());
    EXPECT_EQ(tracked("native-impression"), 0u);

    // Scrolled into sight: the monitor's next sample records it, once.
    adView->setFrame(Rect(0, 400, 320, 100));
    // The view now spans 420 to 520 in the window, fully above the bottom edge.
    ASSERT_TRUE(spin([&] { return ad->hasRecordedImpression(); }));
    // Recording the impression drops the monitor.
    EXPECT_FALSE(adView->nativeAdViewPolicy()->impressionMonitor());
    ASSERT_TRUE(spin([&] { return tracked("native-impression") == 1; }));
    // A further layout runs the policy's check again; the ad's recorded impression must keep it
    // from counting twice.
    adView->setNeedsLayout();
    adView->layoutIfNeeded();
    spin([] { return false; }, 0.3);
    EXPECT_EQ(tracked("native-impression"), 1u);

    // Partly on screen at its first layout: at once.
    publisher->content.reset();
    load("qen-native-content");
    auto second = publisher->content;
    ASSERT_TRUE(second && second != ad);
    // From 520 to 620 in the window, so 48 of its 100 points are in sight. Any visible part is
    // enough.
    auto seen = HRNNativeContentAdView::create(Rect(0, 500, 320, 100));
    seen->setNativeContentAd(second);
    container->addSubview(seen);
    // Checked without running the loop: adding the view must itself record the impression, with no
    // monitor sample in between.
    EXPECT_TRUE(second->hasRecordedImpression());
}

TEST_F(NativeAdViewTest, AssetViewsAdsAndTheBadgeAsTheyAreReplaced) {
    load("qen-native-content");
    auto ad = publisher->content;
    ASSERT_TRUE(ad);
    auto adView = HRNNativeContentAdView::create(Rect(0, 0, 320, 200));
    container->addSubview(adView);
    auto policy = adView->nativeAdViewPolicy();

    // A view that takes touches is registered, with a warning each time it is assigned anew.
    platform::LogCapture log;
    // A plain view takes touches by default, which is what brings up the warning.
    auto button = std::make_shared<View>(Rect(200, 0, 120, 40));
    adView->addSubview(button);
    adView->setCallToActionView(button);
    EXPECT_TRUE(hrntest::logged(log,
                                "Assigned view prevents Heron Mobiles Ads SDK user "
                                "interaction.\nSet view.userInteractionEnabled = NO"));
    // The warning does not stop the registration.
    ASSERT_TRUE(policy->assetViewAssetNames().find(button.get()));
    EXPECT_EQ(*policy->assetViewAssetNames().find(button.get()), "1003");
    // A separate capture, so that the first warning cannot be mistaken for a second one.
    platform::LogCapture again;
    adView->setCallToActionView(button);
    // The log is written on its own queue; the wait gives a late warning the chance to show before
    // its absence is checked.
    spin([] { return false; }, 0.2);
    EXPECT_FALSE(again.contains("Assigned view"));
    // Another view takes the asset's place; the old one leaves the map.
    auto label = assetLabel(Rect(0, 150, 100, 30), "call");
    adView->addSubview(label);
    adView->setCallToActionView(label);
    EXPECT_FALSE(policy->assetViewAssetNames().find(button.get()));
    // One entry remains: the new view under the same asset name.
    EXPECT_EQ(policy->assetViewAssetNames().size(), 1u);

    // An ad without attribution leaves the badge hidden: a tap in the corner clicks the asset
    // beneath, and the badge's rectangles are left out.
    auto tracking = std::make_shared<Tracking>();
    // Cleared before the ad reaches the view, because the badge is updated while the ad is being
    // set.
    ad->setAttribution(nullptr);
    adView->setNativeContentAd(ad);
    // Comes after setNativeContentAd, which makes the ad the delegate and would undo this.
    policy->setDelegate(tracking);
    EXPECT_TRUE(policy->attributionView()->isHidden());
    // Covers the corner where a badge would be. The old button still lies there as a subview, but
    // having left the map it can no longer be the clicked asset.
    auto corner = assetLabel(Rect(280, 0, 40, 20), "logo");
    adView->addSubview(corner);
    adView->setLogoView(corner);
    // The point (300, 10) of the ad view, inside the corner label.
    window->tap({300, 30});
    EXPECT_EQ(page(*ad, "HSDK_native.clicks[0].click.asset"), "\"1006\"");
    // The two registered assets and nothing else, which shows that a hidden badge adds no
    // rectangles.
    EXPECT_EQ(page(*ad, "Object.keys(HSDK_native.clicks[0].view_rectangles).sort()"),
              R"(["1003","1006"])");

    // A second ad: the first hears it left the view before the second becomes the delegate.
    publisher->content.reset();
    load("qen-native-content");
    auto second = publisher->content;
    ASSERT_TRUE(second);
    // The unload goes to whoever is the delegate at that moment, here the tracking object; the
    // second ad takes over as delegate afterwards.
    adView->setNativeContentAd(second);
    ASSERT_EQ(tracking->unloaded.size(), 1u);
    EXPECT_EQ(tracking->unloaded[0], ad);
    EXPECT_EQ(policy->delegate().get(), second.get());
    EXPECT_FALSE(policy->attributionView()->isHidden());  // the second's "Ad"
    EXPECT_EQ(adView->subviews().back(), second->overlayView());
    // The first ad's overlay has been taken off the view and not just covered.
    EXPECT_EQ(ad->overlayView()->superview(), nullptr);
}

TEST_F(NativeAdViewTest, AnAdaptersAdHearsItsViewItsImpressionAndTaps) {
    auto adapterAd = std::make_shared<hrntest::AdapterAppInstallAd>();
    adapterAd->iconImage =
        HRNNativeAdImage::initWithURLScale(*platform::net::URL::parse(url("icon.png")), 2);
    auto wrapper = std::make_shared<HRNMClass::HRNMediatedNativeAd>();
    wrapper->setAd(adapterAd);
    wrapper->setAdNetworkClassName("TestNativeAdapter");
    // The mediated ad is wrapped directly, so nothing is loaded through the ad loader in this
    // test.
    auto ad = std::static_pointer_cast<HRNNativeAppInstallAd>(
        HRNNativeAppInstallAd::adClass().initWithMediatedNativeAdOptions(wrapper, std::nullopt));
    ASSERT_TRUE(ad);

    auto adView = HRNNativeAppInstallAdView::create(Rect(0, 0, 320, 100));
    auto headline = assetLabel(Rect(0, 0, 200, 40), "headline");
    adView->addSubview(headline);
    adView->setHeadlineView(headline);
    adView->setNativeAppInstallAd(ad);
    // No badge and no overlay for a network's ad.
    EXPECT_TRUE(adView->nativeAdViewPolicy()->attributionView()->isHidden());
    // Joining the container makes the view visible, so the impression and the start of tracking
    // both follow from this call.
    container->addSubview(adView);
    // The point (100, 20) of the ad view, inside the headline.
    window->tap({100, 40});
    // The order is part of the check: the policy looks for the impression before it tells its
    // delegate about the view, hence impression before render.
    EXPECT_EQ(adapterAd->log, (std::vector<std::string>{"impression", "render", "click 2001"}));

    // Removing the ad is a change of ad like any other: the old one, still the delegate, hears
    // that it left and passes this on to the adapter.
    adView->setNativeAppInstallAd(nullptr);
    EXPECT_EQ(adapterAd->log.back(), "untrack");
}

// The ad's recognizers recognize together only with each other: a finger that moves the
// game's list (a pan on a view around the ad) is no tap on the ad, unless the setting lets every
// recognizer recognize together.
TEST_F(NativeAdViewTest, ATouchThatScrollsTheGamesListIsNoClickUnlessRecognitionIsIndiscriminate) {
    using platform::ui::GestureRecognizer;
    using platform::ui::GestureState;
    using platform::ui::TouchPhase;
    const std::string key = HRNSettingKey("native-indiscriminate-recognition");
    for (const bool indiscriminate : {false, true}) {
        SCOPED_TRACE(indiscriminate);
        // Written to the user defaults that the setting is read from; the policy reads it each
        // time it is asked, so both rounds take effect without a restart.
        platform::UserDefaults::standard().set(key, indiscriminate ? "YES" : "NO");
        // A new adapter in each round starts with an empty log, so a click from one round cannot
        // show up in the other.
        auto adapterAd = std::make_shared<hrntest::AdapterAppInstallAd>();
        auto wrapper = std::make_shared<HRNMClass::HRNMediatedNativeAd>();
        wrapper->setAd(adapterAd);
        wrapper->setAdNetworkClassName("TestNativeAdapter");
        auto ad = std::static_pointer_cast<HRNNativeAppInstallAd>(
            HRNNativeAppInstallAd::adClass().initWithMediatedNativeAdOptions(wrapper,
                                                                             std::nullopt));
        ASSERT_TRUE(ad);
        auto adView = HRNNativeAppInstallAdView::create(Rect(0, 0, 320, 100));
        auto headline = assetLabel(Rect(0, 0, 200, 40), "headline");
        adView->addSubview(headline);
        adView->setHeadlineView(headline);
        adView->setNativeAppInstallAd(ad);
        container->addSubview(adView);

        // Between the ad's own recognizers the answer is always yes; with the game's, only
        // when indiscriminate.
        auto policy = adView->nativeAdViewPolicy();
        const auto& own = adView->gestureRecognizers();
        // The tap and the touch recognizer; the debug wiggle is off.
        ASSERT_EQ(own.size(), 2u);
        EXPECT_TRUE(policy->gestureRecognizerShouldRecognizeSimultaneously(*own[0], *own[1]));
        int panned = 0;
        auto pan = std::make_shared<platform::ui::PanGestureRecognizer>(
            [&](GestureRecognizer& recognizer) {
                if (recognizer.state() == GestureState::Began) ++panned;
            });
        container->addGestureRecognizer(pan);
        // The pan sits on the container and not on the ad view, so the answer depends on the
        // setting alone.
        EXPECT_EQ(policy->gestureRecognizerShouldRecognizeSimultaneously(*own[0], *pan),
                  indiscriminate);

        // Ten points: the pan begins, the tap has not yet moved too far to be one.
        window->sendTouch(TouchPhase::Began, {100, 40});
        window->sendTouch(TouchPhase::Moved, {110, 40});
        window->sendTouch(TouchPhase::Ended, {110, 40});
        // The pan begins in both rounds, so the setting decides just whether the tap is recognized
        // as well.
        EXPECT_EQ(panned, 1);
        // Searched for rather than compared as a whole, since the log also holds the impression
        // and the render.
        const bool clicked = std::find(adapterAd->log.begin(), adapterAd->log.end(),
                                       "click 2001") != adapterAd->log.end();
        EXPECT_EQ(clicked, indiscriminate) << adapterAd->log.size();
        // The pan's handler refers to this round's counter, and the next round adds a pan of its
        // own to the same container.
        container->removeGestureRecognizer(pan);
        adView->removeFromSuperview();
    }
    // Back to the default for the tests that follow.
    platform::UserDefaults::standard().remove(key);
}

TEST(NativeAdAttributionView, SpacerTextSpacerAndIconsSideBySide) {
    auto badge = HRNNativeAdAttributionView::create();
    auto attribution = std::make_shared<HRNNativeAdAttribution>(
        Dictionary{{"text", "Ad"},
                   {"text_size", 10},
                   {"bg_color", Dictionary{{"r", 255}, {"g", 0}, {"b", 0}}}});
    badge->setAttribution(attribution);
    // No icons: the text alone between its spacers, the icon view 0 by 0.
    const auto size = badge->sizeThatFits({});
    // The badge gets the size it asked for, so the layout has exactly the room it was measured
    // for.
    badge->setFrame(Rect(0, 0, size.width, size.height));
    badge->layoutIfNeeded();
    const Rect text = badge->textView()->frame();
    EXPECT_GT(text.size.width, 0);
    EXPECT_EQ(size.height, text.size.height);
    // Each spacer is 0.37 of the text's height. A text 10 points high would start at x 3.7 and
    // make the badge 7.4 points wider than the text.
    EXPECT_NEAR(text.origin.x, 0.37 * text.size.height, 1e-9);
    EXPECT_NEAR(size.width, text.size.width + 2 * 0.37 * text.size.height, 1e-9);
    // Without icons the icon view takes no room, and the width above has no part for it.
    EXPECT_EQ(badge->iconView()->frame().size, (platform::ui::Size{0, 0}));
    EXPECT_EQ(badge->textView()->text(), "Ad");
    EXPECT_EQ(badge->backgroundColor(), platform::render::Color::fromRGB255(255, 0, 0));
}

TEST(NativeAdViewPolicy, TheDebugWiggleComesFirstWhenTheSettingAsksForIt) {
    auto plain = HRNNativeContentAdView::create(Rect(0, 0, 100, 100));
    // The recognizers are there as soon as the view exists, with no ad set and no window.
    ASSERT_EQ(plain->gestureRecognizers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::ui::TapGestureRecognizer>(
        plain->gestureRecognizers()[0]));
    EXPECT_TRUE(plain->isUserInteractionEnabled());

    // Set before the second view is made, because the policy reads this setting once, while it
    // adds its recognizers.
    platform::UserDefaults::standard().set(
        HRNSettingKey("enable_native_advanced_debug_options_gesture"), true);
    auto debug = HRNNativeContentAdView::create(Rect(0, 0, 100, 100));
    const auto& recognizers = debug->gestureRecognizers();
    ASSERT_EQ(recognizers.size(), 3u);
    auto wiggle = std::dynamic_pointer_cast<HRNWiggleGestureRecognizer>(recognizers[0]);
    ASSERT_TRUE(wiggle);
    EXPECT_EQ(wiggle->gestureAxis(), 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<HRNAdViewTouchGestureRecognizer>(recognizers[2]));
    // The sheet is made when a wiggle ends, so there is none yet.
    EXPECT_FALSE(debug->nativeAdViewPolicy()->debugOptionsMenuSheet());
    // A policy needs its view and its three names.
    EXPECT_FALSE(HRNNativeAdViewPolicy::create(nullptr, "1007", "1008", "1099"));
    // One missing name is enough for a null result, even with a view that exists.
    EXPECT_FALSE(HRNNativeAdViewPolicy::create(debug, std::nullopt, "1008", "1099"));
}

}  // namespace
