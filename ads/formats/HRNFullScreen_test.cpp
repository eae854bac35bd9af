// The game's full-screen ads against the ad server peer: the interstitial loads, is shown once
// over a window's controller and is closed with its delegate calls in order; a refused
// presentation is told as a failure alone; the rewarded video plays the SDK's own rewarded
// creative and rewards once.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ads/formats/HRNExtras.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/HRNRewardBasedVideoAd.h"
#include "ads/formats/HRNRewardBasedVideoAdRecorder_test.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/mediation/HRNAdReward.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/pipeline/core/HRNSDKCoreWebView.h"
#include "ads/pipeline/messages/HRNOpenerHMSGHandlers.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/presentation/HRNInterstitialCache.h"
#include "ads/rendering/presentation/HRNModalOverlayPresenter.h"
#include "ads/rendering/presentation/HRNTransparentOverlayPresenter.h"
#include "ads/rendering/views/HRNAdAppAdViewDelegate.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNVideoPlayer.h"
#include "platform/device/DeviceFacts.h"
#include "platform/device/SystemVersion.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Window.h"

namespace {

bool spinFullScreen(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Records every callback by name, in order.
struct InterstitialRecorder : HRNInterstitialDelegate, HRNInterstitialRewardBasedVideoAdDelegate {
    std::vector<std::string> events;
    std::vector<platform::Error> failures;
    std::vector<std::shared_ptr<const HRNAdReward>> rewards;
    // Whether the slot was already invalidated when the dismissal was told.
    std::optional<int64_t> slotStateAtDidDismiss;

    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("receive");
    }
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error& error) override {
        events.push_back("fail");
        failures.push_back(error);
    }
    void interstitialWillPresentScreen(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("willPresent");
    }
    void interstitialDidFailToPresentScreen(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("failToPresent");
    }
    void interstitialWillDismissScreen(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("willDismiss");
    }
    void interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>& ad) override {
        events.push_back("didDismiss");
        slotStateAtDidDismiss = ad->slot()->state();
    }
    void interstitialDidStartPlayingRewardBasedVideoAd(
        const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("start");
    }
    void interstitialDidRewardUserWithReward(
        const std::shared_ptr<HRNInterstitial>&,
        const std::shared_ptr<const HRNAdReward>& reward) override {
        events.push_back("reward");
        rewards.push_back(reward);
    }
};

using hrntest::VideoRecorder;

bool contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

class FullScreenTest : public ::testing::Test {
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

    std::shared_ptr<HRNInterstitial> loadInterstitial(
        const std::shared_ptr<InterstitialRecorder>& recorder) {
        auto interstitial = HRNInterstitial::create("qen-main-interstitial");
        interstitial->setDelegate(recorder);
        interstitial->loadRequest(HRNRequest::request());
        EXPECT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
        EXPECT_EQ(recorder->events, std::vector<std::string>{"receive"});
        return interstitial;
    }

    std::shared_ptr<HRNInterstitialViewController> shownController() {
        return std::dynamic_pointer_cast<HRNInterstitialViewController>(
            root->presentedViewController());
    }

    // Sends a page message from the ad's page, as a navigation of the page.
    static void pageMessage(const std::shared_ptr<HRNAdView>& adView, const std::string& url) {
        adView->stringByEvaluatingJavaScriptFromString("window.location.href = '" + url + "';");
    }

    hrntest::HTTPSAdServer https;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
};

TEST_F(FullScreenTest, AnInterstitialIsShownOnceOverTheGameAndClosedWithEveryCallbackInOrder) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial(recorder);
    ASSERT_TRUE(interstitial->isReady());
    EXPECT_EQ(https.server.requests("/hads/ad").size(), 1u);
    auto adView = interstitial->slot()->adView();
    // The page keeps the SDK's events it hears.
    adView->stringByEvaluatingJavaScriptFromString(
        "window.seen = []; var before = window.HSDK_ReceiveMessage;"
        "window.HSDK_ReceiveMessage = function (n, p) { seen.push(n); if (before) before(n, p); "
        "};");
    std::vector<std::string> notifications;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto willToken = center.addObserver(
        kAdModalViewControllerWillPresentFullScreen, nullptr,
        [&](const platform::Notification& n) { notifications.push_back(n.name); });
    auto didToken = center.addObserver(
        kAdModalViewControllerDidDismissFullScreen, nullptr,
        [&](const platform::Notification& n) { notifications.push_back(n.name); });
    auto& application = platform::ui::Application::shared();
    ASSERT_FALSE(application.isIdleTimerDisabled());

    interstitial->presentFromRootViewController(root);
    EXPECT_TRUE(interstitial->hasBeenUsed());
    auto controller = shownController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->adView(), adView);
    EXPECT_TRUE(application.isIdleTimerDisabled());
    EXPECT_TRUE(application.isStatusBarHidden());
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "willPresent"); }));
    ASSERT_TRUE(spinFullScreen([&] {
        return adView->stringByEvaluatingJavaScriptFromString("seen.indexOf('onshow') >= 0") ==
               "true";
    }));
    // The ad view fills the screen with the close button above it.
    EXPECT_EQ(adView->superview(), controller->view());
    EXPECT_EQ(controller->closeButton()->superview(), controller->view());
    EXPECT_EQ(controller->view()->subviews().back(), controller->closeButton());
    // An MRAID ad's close box is at its top-right corner unless the ad asks for another place.
    EXPECT_TRUE(interstitial->slot()->isMRAIDEnabled());
    EXPECT_EQ(controller->closeButton()->frame(), platform::ui::Rect(270, 0, 50, 50));
    // An ad that turns to landscape on the portrait screen is turned in the controller's view,
    // which takes the landscape bounds: the ad fills it and its close box keeps its corner.
    controller->setAdOrientations(24);
    EXPECT_EQ(controller->forcedAdOrientation(), 3);
    EXPECT_EQ(controller->view()->bounds().size, (platform::ui::Size{568, 320}));
    EXPECT_EQ(adView->frame(), platform::ui::Rect(0, 0, 568, 320));
    EXPECT_EQ(controller->closeButton()->frame(), platform::ui::Rect(518, 0, 50, 50));
    controller->setAdOrientations(30);
    EXPECT_EQ(adView->frame(), platform::ui::Rect(0, 0, 320, 568));
    EXPECT_EQ(controller->closeButton()->frame(), platform::ui::Rect(270, 0, 50, 50));
    EXPECT_TRUE(controller->view()->isUserInteractionEnabled());
    // The impression was counted.
    EXPECT_TRUE(spinFullScreen([&] { return !https.server.requests("/hads/track").empty(); }));

    // A second presentation is refused, with the used message.
    {
        platform::LogCapture capture;
        interstitial->presentFromRootViewController(root);
        EXPECT_TRUE(
            spinFullScreen([&] { return capture.contains("interstitial object has been used"); }));
    }

    controller->closeButton()->sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"receive", "willPresent", "willDismiss", "didDismiss"}));
    EXPECT_EQ(recorder->slotStateAtDidDismiss, 8);  // invalidated before did-dismiss
    EXPECT_TRUE(spinFullScreen([&] {
        return adView->stringByEvaluatingJavaScriptFromString("seen.indexOf('onhide') >= 0") ==
               "true";
    }));
    EXPECT_EQ(notifications,
              (std::vector<std::string>{kAdModalViewControllerWillPresentFullScreen,
                                        kAdModalViewControllerDidDismissFullScreen}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(application.isIdleTimerDisabled());
    EXPECT_FALSE(application.isStatusBarHidden());
    EXPECT_FALSE(interstitial->isReady());
    EXPECT_FALSE(controller->adView());  // the page went with the dismissal
    EXPECT_FALSE(controller->isSelfHeld());
    center.removeObserver(willToken);
    center.removeObserver(didToken);

    // A used interstitial fails its loads with its own code.
    interstitial->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "fail"); }));
    EXPECT_EQ(recorder->failures.back().code, kHRNErrorInterstitialAlreadyUsed);
}

// The modal presenter, counting the times it is asked to apply the ad's orientations.
struct FullScreenCountingPresenter : HRNModalOverlayPresenter {
    void setNeedsUpdateOrientation() override {
        ++asked;
        HRNModalOverlayPresenter::setNeedsUpdateOrientation();
    }
    int asked = 0;
};

// The ad's orientations are applied as the controller appears and, on systems before 8.0, once
// more when it has appeared.
TEST_F(FullScreenTest, BeforeEightTheAdsOrientationsAreAppliedAgainOnceTheAdHasAppeared) {
    struct Case {
        const char* system;
        int asked;
    };
    for (const Case& c : {Case{"7.1.2", 2}, Case{"8.4", 1}}) {
        SCOPED_TRACE(c.system);
        platform::device::setSystemVersion(c.system);
        HRNDevice::sharedInstance()->updateOperatingSystemVersionProperties();
        auto recorder = std::make_shared<InterstitialRecorder>();
        auto interstitial = loadInterstitial(recorder);
        auto controller = interstitial->viewController();
        auto presenter = std::make_shared<FullScreenCountingPresenter>();
        controller->setPresenter(presenter);
        controller->setAdOrientations(6);
        interstitial->presentFromRootViewController(root);
        ASSERT_TRUE(spinFullScreen([&] {
            return root->presentedViewController() == controller &&
                   !controller->isBeingPresented() &&
                   controller->view()->isUserInteractionEnabled();
        }));
        EXPECT_EQ(presenter->asked, c.asked);
        controller->relinquishScreenWithCompletion(nullptr);
        ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
    }
    platform::device::setSystemVersion(std::nullopt);
    HRNDevice::sharedInstance()->updateOperatingSystemVersionProperties();
}

// A delegate that throws while the interstitial is being presented: the exception is logged
// with the stack where it was caught, the show goes on to its end (the interstitial counts as
// used and lets its controller go), and the screen that could not come up is not left over the
// game.
TEST_F(FullScreenTest, AnExceptionWhilePresentingIsLoggedAndTheInterstitialIsUsed) {
    struct ThrowingRecorder : InterstitialRecorder {
        void interstitialWillPresentScreen(const std::shared_ptr<HRNInterstitial>& ad) override {
            InterstitialRecorder::interstitialWillPresentScreen(ad);
            throw std::runtime_error("the game could not pause");
        }
    };
    platform::LogCapture log;
    auto recorder = std::make_shared<ThrowingRecorder>();
    auto interstitial = loadInterstitial(recorder);
    std::weak_ptr<HRNInterstitialViewController> controller = interstitial->viewController();
    interstitial->presentFromRootViewController(root);
    EXPECT_TRUE(interstitial->hasBeenUsed());
    EXPECT_FALSE(interstitial->viewController());
    EXPECT_TRUE(spinFullScreen([&] {
        return log.contains(
            "<Heron> Presenting the interstitial threw exception: the game could not pause with "
            "trace: (\n");
    }));
    spinFullScreen([] { return false; }, 1);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "willPresent"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(controller.lock() && controller.lock()->isSelfHeld());
    // A second show is refused as for any used interstitial.
    interstitial->presentFromRootViewController(root);
    EXPECT_TRUE(spinFullScreen([&] { return log.contains("interstitial object has been used"); }));
}

// Where a view is drawn in its window's coordinates, to the point (quarter turns leave noise far
// below one).
platform::ui::Rect onScreen(const std::shared_ptr<platform::ui::View>& view) {
    const auto r = view->convertRectToView(view->bounds(), nullptr);
    return platform::ui::Rect(std::round(r.origin.x), std::round(r.origin.y),
                              std::round(r.size.width), std::round(r.size.height));
}

// An ad that wants the other axis than the screen is held in is turned to fill the screen, for
// every orientation the screen may be held in (the window laid out as the screen is held), and
// its close box stays on the screen where a finger can close it.
TEST_F(FullScreenTest, AnAdTurnedAgainstTheScreenFillsItAndItsCloseBoxIsTappable) {
    struct Case {
        uint64_t mask;           // what the ad asks for
        int64_t forced;          // the orientation forced on the ad
        platform::ui::Rect box;  // the close box on the screen
    };
    const platform::ui::Rect portrait(0, 0, 320, 568);
    const platform::ui::Rect landscape(0, 0, 568, 320);
    // Per status bar orientation: the screen, then the ad's wishes ending with a turned one.
    const std::vector<std::tuple<int64_t, platform::ui::Rect, std::vector<Case>>> screens{
        {1,
         portrait,
         {{30, 0, {270, 0, 50, 50}}, {6, 0, {270, 0, 50, 50}}, {24, 3, {270, 518, 50, 50}}}},
        {2,
         portrait,
         {{30, 0, {270, 0, 50, 50}}, {6, 0, {270, 0, 50, 50}}, {24, 3, {270, 518, 50, 50}}}},
        {3,
         landscape,
         {{30, 0, {518, 0, 50, 50}}, {24, 0, {518, 0, 50, 50}}, {6, 1, {0, 0, 50, 50}}}},
        {4,
         landscape,
         {{30, 0, {518, 0, 50, 50}}, {24, 0, {518, 0, 50, 50}}, {6, 1, {518, 270, 50, 50}}}},
    };
    // An ad that says nothing of its orientations at first: a portrait-only one would turn the
    // interface to portrait as it is presented.
    auto catalogue = hrntest::defaultCatalogue();
    auto& headers = catalogue.units.at("qen-main-interstitial").headers;
    std::erase_if(headers, [](const auto& header) { return header.first == "x-hsdk-orientation"; });
    https.server.serveCatalogue(catalogue);
    for (const auto& [orientation, screen, cases] : screens) {
        SCOPED_TRACE("status bar orientation " + std::to_string(orientation));
        auto held = std::make_shared<platform::ui::Window>(screen);
        auto heldRoot = std::make_shared<platform::ui::ViewController>();
        held->setRootViewController(heldRoot);
        held->makeKeyAndVisible();
        platform::device::turnDevice(orientation);
        ASSERT_EQ(platform::device::statusBarOrientation(), orientation);
        auto recorder = std::make_shared<InterstitialRecorder>();
        auto interstitial = loadInterstitial(recorder);
        interstitial->presentFromRootViewController(heldRoot);
        auto controller = std::dynamic_pointer_cast<HRNInterstitialViewController>(
            heldRoot->presentedViewController());
        ASSERT_TRUE(controller);
        ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
        const auto sm = uint64_t{1} << orientation;
        for (const auto& c : cases) {
            SCOPED_TRACE("ad orientations " + std::to_string(c.mask));
            controller->setAdOrientations(c.mask);
            EXPECT_EQ(controller->forcedAdOrientation(), c.forced);
            EXPECT_EQ(controller->supportedInterfaceOrientations(), c.mask == 30 ? 30 : sm);
            EXPECT_EQ(onScreen(controller->view()), screen);
            EXPECT_EQ(onScreen(controller->adView()), screen);
            EXPECT_EQ(onScreen(controller->closeButton()), c.box);
            const platform::ui::Point middle = c.box.center();
            EXPECT_EQ(held->hitTest(middle), controller->closeButton());
        }
        // A finger on the box of the turned ad closes it.
        held->tap(cases.back().box.center());
        ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
        EXPECT_FALSE(heldRoot->presentedViewController());
    }
}

// The turn is drawn over the duration the ad asked for.
TEST_F(FullScreenTest, TheAdsTurnIsDrawnOverItsAnimationDuration) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial(recorder);
    interstitial->presentFromRootViewController(root);
    auto controller = shownController();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
    auto view = controller->view();
    controller->setOrientationUpdateAnimationDuration(0.4);
    controller->setAdOrientations(24);
    const auto turned = view->transform();
    EXPECT_FALSE(turned.isIdentity());
    EXPECT_TRUE(view->presentationTransform().isIdentity());  // not drawn turned at once
    platform::Clock::advance(0.2);
    const auto halfway = view->presentationTransform();
    EXPECT_FALSE(halfway.isIdentity());
    EXPECT_NE(halfway, turned);
    platform::Clock::advance(0.3);
    spinFullScreen([] { return false; }, 0.05);
    EXPECT_EQ(view->presentationTransform(), turned);
}

// Where the application's own orientations rule, the interface itself turns into the ad's: at
// once when the device is held in one of them, else over three turns of the main queue through a
// hidden controller of the same orientations. The window turns with the interface; the ad fills
// it with its close box in the corner, where a finger closes it.
TEST_F(FullScreenTest, InTheApplicationsOrientationsTheInterfaceTurnsIntoTheAds) {
    platform::UserDefaults::standard().set(
        HRNSettingKey("view_controller_only_supports_application_orientation"), "1");
    struct Case {
        int64_t held;        // how the device is held
        uint64_t mask;       // what the ad then asks for
        int64_t turned;      // the interface's orientation after
        bool throughHidden;  // whether a hidden controller turned it
        platform::ui::Rect screen;
        platform::ui::Rect box;  // the close box on the screen
    };
    const platform::ui::Rect portrait(0, 0, 320, 568);
    const platform::ui::Rect landscape(0, 0, 568, 320);
    const std::vector<Case> cases{
        {3, 24, 3, false, landscape, {518, 0, 50, 50}},  // held as the ad wants: turned at once
        {4, 30, 1, false, portrait, {270, 0, 50, 50}},   // the interface is already wanted
        {1, 24, 3, true, landscape, {518, 0, 50, 50}},   // held in none of the ad's
        {3, 16, 4, true, landscape, {518, 0, 50, 50}},
        {2, 8, 3, true, landscape, {518, 0, 50, 50}},  // from upside down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("held " + std::to_string(c.held) + ", ad orientations " +
                     std::to_string(c.mask));
        auto held = std::make_shared<platform::ui::Window>();
        held->setTurnsWithInterface(true);
        auto heldRoot = std::make_shared<platform::ui::ViewController>();
        held->setRootViewController(heldRoot);
        held->makeKeyAndVisible();
        platform::device::turnDevice(1);
        ASSERT_EQ(held->frame(), portrait);
        auto recorder = std::make_shared<InterstitialRecorder>();
        auto interstitial = loadInterstitial(recorder);
        interstitial->presentFromRootViewController(heldRoot);
        auto controller = std::dynamic_pointer_cast<HRNInterstitialViewController>(
            heldRoot->presentedViewController());
        ASSERT_TRUE(controller);
        ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
        // The portrait ad keeps the interface where it is while the device turns.
        EXPECT_EQ(controller->supportedInterfaceOrientations(), 6u);
        platform::device::turnDevice(c.held);
        const int64_t before = c.held == 2 ? 2 : 1;
        EXPECT_EQ(platform::device::statusBarOrientation(), before);

        controller->setAdOrientations(c.mask);
        EXPECT_EQ(controller->supportedInterfaceOrientations(), c.mask);
        EXPECT_EQ(controller->forcedAdOrientation(), 0);
        if (c.throughHidden) {
            // Nothing yet: the hidden controller comes on the next turn, invisible, and goes.
            EXPECT_EQ(platform::device::statusBarOrientation(), before);
            EXPECT_FALSE(controller->presentedViewController());
            ASSERT_TRUE(
                spinFullScreen([&] { return controller->presentedViewController() != nullptr; }));
            auto hidden = controller->presentedViewController();
            EXPECT_EQ(hidden->view()->alpha(), 0);
            EXPECT_EQ(hidden->supportedInterfaceOrientations(), c.mask);
            EXPECT_EQ(platform::device::statusBarOrientation(), c.turned);
            ASSERT_TRUE(spinFullScreen([&] {
                return !controller->presentedViewController() &&
                       controller->adView()->orientation() == c.turned;
            }));
        }
        EXPECT_EQ(platform::device::statusBarOrientation(), c.turned);
        EXPECT_EQ(controller->adView()->orientation(), c.turned);
        // What a person holding the device sees.
        EXPECT_EQ(held->frame(), c.screen);
        held->layoutIfNeeded();
        EXPECT_EQ(onScreen(controller->view()), c.screen);
        EXPECT_EQ(onScreen(controller->adView()), c.screen);
        EXPECT_EQ(onScreen(controller->closeButton()), c.box);
        EXPECT_EQ(held->hitTest(c.box.center()), controller->closeButton());
        held->tap(c.box.center());
        ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
        EXPECT_FALSE(heldRoot->presentedViewController());
        // Uncovered, the game's controller, which takes every orientation, follows the device.
        EXPECT_EQ(platform::device::statusBarOrientation(), c.held);
        platform::device::turnDevice(1);
        EXPECT_EQ(held->frame(), portrait);
    }
}

// The delegate hears that the screen will be taken during the show call, once the impression is
// counted and before anything of the ad is on screen.
TEST_F(FullScreenTest, WillPresentComesAfterTheImpressionAndBeforeTheAdIsOnScreen) {
    struct OrderRecorder : InterstitialRecorder {
        std::function<void()> atWillPresent;
        void interstitialWillPresentScreen(const std::shared_ptr<HRNInterstitial>& ad) override {
            InterstitialRecorder::interstitialWillPresentScreen(ad);
            if (atWillPresent) atWillPresent();
        }
    };
    auto recorder = std::make_shared<OrderRecorder>();
    auto interstitial = loadInterstitial(recorder);
    auto slot = interstitial->slot();
    auto adView = slot->adView();
    auto coming = interstitial->viewController();
    ASSERT_TRUE(coming);
    bool impressionCounted = false;
    bool presented = true;
    bool adOnScreen = true;
    recorder->atWillPresent = [&] {
        impressionCounted = slot->viewHasMadeImpression();
        presented = root->presentedViewController() != nullptr;
        adOnScreen = coming->isViewLoaded() && coming->view()->window();
    };
    EXPECT_FALSE(slot->viewHasMadeImpression());
    interstitial->presentFromRootViewController(root);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "willPresent"}));
    EXPECT_TRUE(impressionCounted);
    EXPECT_FALSE(presented);
    EXPECT_FALSE(adOnScreen);
    auto controller = shownController();
    ASSERT_EQ(controller, coming);
    EXPECT_EQ(adView->window(), window);
    ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
    controller->closeButton()->sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"receive", "willPresent", "willDismiss", "didDismiss"}));
}

// Coming back from an application the ad sent the user to returns to the ad, once; the ad
// pauses its video when it goes, and an application that records keeps its sound playing while
// the ad shows and gets its category back afterwards.
TEST_F(FullScreenTest, TheForegroundAfterAnOpenedApplicationKeepsTheAdOnce) {
    struct PausingPlayer : HRNVideoPlayer {
        PausingPlayer() : HRNVideoPlayer(std::weak_ptr<HRNAdView>()) {}
        int pauses = 0;
        void pause() override { ++pauses; }
    };
    auto& session = platform::media::AudioSession::shared();
    ASSERT_TRUE(session.setCategory(platform::media::kAudioSessionCategoryRecord, nullptr));
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial(recorder);
    interstitial->presentFromRootViewController(root);
    auto controller = shownController();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
    auto player = std::make_shared<PausingPlayer>();
    controller->adView()->setVideoPlayer(player);
    EXPECT_EQ(session.category(), platform::media::kAudioSessionCategoryPlayAndRecord);

    auto opener = controller->adViewDelegate()->opener();
    opener->setDidOpenAnotherApplication(true);  // a click sent the user away
    auto foreground = [] {
        platform::NotificationCenter::defaultCenter().post(
            platform::ui::kApplicationWillEnterForegroundNotification);
        spinFullScreen([] { return false; }, 0.3);
    };
    foreground();
    EXPECT_FALSE(opener->didOpenAnotherApplication());
    EXPECT_EQ(root->presentedViewController(), controller);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "willPresent"}));
    EXPECT_EQ(player->pauses, 0);

    foreground();
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(player->pauses, 1);
    EXPECT_EQ(session.category(), platform::media::kAudioSessionCategoryRecord);
}

// An application that says no to the switch keeps its category.
TEST_F(FullScreenTest, AnApplicationThatRefusesTheAudioSwitchKeepsItsCategory) {
    struct Refusing : InterstitialRecorder {
        std::vector<std::string> asked;
        std::optional<bool> adShouldChangeAudioSessionToCategory(
            const std::shared_ptr<HRNInterstitial>&,
            const std::string& category) override {
            asked.push_back(category);
            return false;
        }
    };
    auto& session = platform::media::AudioSession::shared();
    ASSERT_TRUE(session.setCategory(platform::media::kAudioSessionCategoryRecord, nullptr));
    auto recorder = std::make_shared<Refusing>();
    auto interstitial = loadInterstitial(recorder);
    interstitial->presentFromRootViewController(root);
    auto controller = shownController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(recorder->asked,
              std::vector<std::string>{platform::media::kAudioSessionCategoryPlayAndRecord});
    EXPECT_EQ(session.category(), platform::media::kAudioSessionCategoryRecord);
    EXPECT_FALSE(controller->originalAudioSessionCategory());
}

// Turning the device tells the page the orientation the ad is shown in, as far as the ad lets the
// interface turn; in split screen a
// window that shrinks under the ad's content closes it, one within the threshold resizes it.
TEST_F(FullScreenTest, TheAdHearsTurnsAndClosesWhenASplitScreenCropsIt) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial(recorder);
    interstitial->presentFromRootViewController(root);
    auto controller = shownController();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
    auto adView = controller->adView();
    // A portrait ad holds the interface in portrait: the device turns alone.
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 2u);
    platform::device::turnDevice(4);
    EXPECT_EQ(platform::device::statusBarOrientation(), 1);
    EXPECT_EQ(adView->orientation(), 1);
    platform::device::turnDevice(1);
    // An ad of both axes turns with the device.
    controller->setAdOrientations(30);
    platform::device::turnDevice(4);
    EXPECT_EQ(adView->orientation(), 4);
    platform::device::turnDevice(1);
    EXPECT_EQ(adView->orientation(), 1);
    // A forced orientation is what the page hears, whatever the device says.
    controller->setAdOrientations(24);
    ASSERT_EQ(controller->forcedAdOrientation(), 3);
    EXPECT_EQ(adView->orientation(), 3);
    platform::device::turnDevice(2);
    EXPECT_EQ(adView->orientation(), 3);
    controller->setAdOrientations(30);

    platform::UserDefaults::standard().set(HRNSettingKey("application_supports_split_screen"), "1");
    interstitial->slot()->ad()->setCroppedContentThreshold(40);
    // Content as wide as the portrait screen, whatever the window.
    adView->stringByEvaluatingJavaScriptFromString(
        "var wide = document.createElement('div'); wide.style.width = '320px';"
        "wide.style.height = '10px'; document.body.appendChild(wide);");
    ASSERT_TRUE(spinFullScreen([&] { return adView->contentSize().width >= 320; }));
    const auto content = adView->contentSize();
    // Within the threshold: the ad covers the new window and stays.
    window->setFrame({0, 0, content.width - 30, content.height});
    controller->view()->layoutIfNeeded();
    EXPECT_EQ(onScreen(adView), platform::ui::Rect(0, 0, content.width - 30, content.height));
    spinFullScreen([] { return false; }, 0.2);
    EXPECT_FALSE(contains(recorder->events, "willDismiss"));
    {
        platform::LogCapture capture;
        window->setFrame({0, 0, content.width - 50, content.height});
        // The log writes on its own queue.
        EXPECT_TRUE(spinFullScreen([&] {
            return capture.contains(
                "Window size has changed and is too small for the interstitial. Ad will close.");
        }));
    }
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
}

// An MRAID creative hears the screen anew on every turn of the device while its slot listens,
// and nothing once the slot has let it go.
TEST_F(FullScreenTest, TurningTheDeviceTellsAnMRAIDCreativeItsScreen) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial(recorder);
    auto slot = interstitial->slot();
    ASSERT_TRUE(spinFullScreen([&] { return slot->isMRAIDEnabled(); }));
    auto adView = slot->adView();
    adView->stringByEvaluatingJavaScriptFromString(
        "window.screens = []; var before = window.HSDK_ReceiveMessage;"
        "window.HSDK_ReceiveMessage = function (n, p) {"
        "  if (n == 'onScreenInfoChanged') screens.push(p.width + 'x' + p.height + ' ' +"
        "      p.isOrientationLandscape);"
        "  if (before) before(n, p); };");
    auto screens = [&] {
        return adView->stringByEvaluatingJavaScriptFromString("screens.join(',')");
    };
    // What the page hears while it settles is not counted.
    spinFullScreen([] { return false; }, 0.5);
    adView->stringByEvaluatingJavaScriptFromString("screens = [];");
    platform::device::turnDevice(3);
    ASSERT_TRUE(spinFullScreen([&] { return !screens().empty(); }));
    EXPECT_EQ(screens(), "568x320 1");
    platform::device::turnDevice(1);
    ASSERT_TRUE(spinFullScreen([&] { return screens() == "568x320 1,320x568 0"; }));

    slot->MRAIDAdDidUnload();
    platform::device::turnDevice(3);
    spinFullScreen([] { return false; }, 0.3);
    EXPECT_EQ(screens(), "568x320 1,320x568 0");
}

TEST_F(FullScreenTest, AnInterstitialOnlyMarkedUsedFailsItsLoadsWithTheUsedCode) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = HRNInterstitial::create("qen-main-interstitial");
    interstitial->setDelegate(recorder);
    interstitial->setHasBeenUsed(true);
    interstitial->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->failures.empty(); }));
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorInterstitialAlreadyUsed);
}

TEST_F(FullScreenTest, ARefusedPresentationIsAFailureAloneAndTheAdStaysReady) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial(recorder);
    ASSERT_TRUE(interstitial->isReady());

    // The game's controller already presents another screen: nothing can come over it.
    auto other = std::make_shared<platform::ui::ViewController>();
    bool otherShown = false;
    root->presentViewController(other, false, [&] { otherShown = true; });
    ASSERT_TRUE(spinFullScreen([&] { return otherShown; }));

    interstitial->presentFromRootViewController(root);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "failToPresent"); }));
    spinFullScreen([] { return false; }, 0.2);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "failToPresent"}));
    EXPECT_TRUE(interstitial->isReady());
    EXPECT_FALSE(interstitial->hasBeenUsed());
    EXPECT_FALSE(platform::ui::Application::shared().isIdleTimerDisabled());
    EXPECT_FALSE(platform::ui::Application::shared().isStatusBarHidden());
    EXPECT_FALSE(interstitial->slot()->intermission());

    // Once the way is free the same ad is shown.
    bool otherGone = false;
    root->dismissViewController(false, [&] { otherGone = true; });
    ASSERT_TRUE(spinFullScreen([&] { return otherGone; }));
    interstitial->presentFromRootViewController(root);
    auto controller = shownController();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
    controller->relinquishScreenWithCompletion(nullptr);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "failToPresent", "willPresent",
                                                          "willDismiss", "didDismiss"}));
}

// The game's bundle declares portrait alone, and a landscape-only ad is served.
class OrientationRefusalTest : public FullScreenTest {
  protected:
    void SetUp() override {
        FullScreenTest::SetUp();
        const auto bundle = platform::AppHome::temporary() / "portrait-bundle";
        std::filesystem::create_directories(bundle);
        platform::Dictionary info{{"UISupportedInterfaceOrientations",
                                   platform::Array{"UIInterfaceOrientationPortrait"}}};
        ASSERT_TRUE(platform::plist::writeFile(bundle / "Info.plist", info));
        platform::ui::setBundleDirectory(bundle);
        auto catalogue = hrntest::defaultCatalogue();
        auto unit = catalogue.units.at("qen-main-interstitial");
        unit.headers = {{"x-hsdk-orientation", "landscape"}};
        catalogue.units["qen-landscape"] = unit;
        auto video = catalogue.units.at("qen-voucher-video");
        video.headers = {{"x-hsdk-orientation", "landscape"}};
        catalogue.units["qen-landscape-video"] = video;
        https.server.serveCatalogue(catalogue);
    }
    void TearDown() override { platform::ui::setBundleDirectory({}); }

    static void applicationOrientationOnly(bool on) {
        platform::UserDefaults::standard().set(
            HRNSettingKey("view_controller_only_supports_application_orientation"), on ? "1" : "0");
    }
};

TEST_F(OrientationRefusalTest, AnAdInAnOrientationTheGameRefusesIsNotShown) {
    // Loaded while the controller may turn the ad itself, presented once the application's own
    // orientations rule: the presentation is refused as a failure alone and the ad stays ready.
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = HRNInterstitial::create("qen-landscape");
    interstitial->setDelegate(recorder);
    interstitial->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"});
    EXPECT_EQ(interstitial->slot()->ad()->supportedOrientations(), 24u);

    applicationOrientationOnly(true);
    {
        platform::LogCapture capture;
        interstitial->presentFromRootViewController(root);
        ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "failToPresent"); }));
        EXPECT_TRUE(spinFullScreen([&] {
            return capture.contains(
                "Ad cannot be presented. Application does not support the ad's orientation.");
        }));
    }
    spinFullScreen([] { return false; }, 0.2);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "failToPresent"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(interstitial->isReady());
    EXPECT_FALSE(interstitial->hasBeenUsed());
    EXPECT_TRUE(https.server.requests("/hads/track").empty());  // no impression counted

    // With the rule on from the start, the same ad is refused when it arrives, with code 13.
    auto later = std::make_shared<InterstitialRecorder>();
    auto refused = HRNInterstitial::create("qen-landscape");
    refused->setDelegate(later);
    refused->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return !later->events.empty(); }));
    EXPECT_EQ(later->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(later->failures[0].code, kHRNErrorReceivedInvalidResponse);
}

// The rewarded video's own ad refused by the same rule: the ready ad is used up unseen, and the
// application hears the show end as a close (no open, no reward), so it loads again.
TEST_F(OrientationRefusalTest, ARefusedRewardedVideoEndsAsACloseAndTheNextLoadIsShown) {
    auto video = HRNRewardBasedVideoAd::sharedInstance();
    auto recorder = std::make_shared<VideoRecorder>();
    video->setDelegate(recorder);
    video->loadRequestWithAdUnitID(HRNRequest::request(), "qen-landscape-video");
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"});

    applicationOrientationOnly(true);
    video->presentFromRootViewController(root);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "close"); }));
    spinFullScreen([] { return false; }, 0.2);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "close"}));
    EXPECT_FALSE(video->isReady());
    EXPECT_FALSE(root->presentedViewController());

    // The application loads again on the close; this one is shown and rewards once.
    applicationOrientationOnly(false);
    video->loadRequestWithAdUnitID(HRNRequest::request(), "qen-landscape-video");
    ASSERT_TRUE(spinFullScreen([&] { return recorder->events.size() == 3; }));
    ASSERT_EQ(recorder->events.back(), "receive");
    video->presentFromRootViewController(root);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "reward"); }));
    auto controller = shownController();
    ASSERT_TRUE(controller);
    pageMessage(controller->adView(), "hmsg://ad/close");
    ASSERT_TRUE(spinFullScreen([&] { return recorder->events.back() == "close"; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "close", "receive", "open",
                                                          "start", "reward", "close"}));
    EXPECT_EQ(recorder->rewards.size(), 1u);
}

TEST_F(FullScreenTest, ATransparentInterstitialLiesOverTheGameWhichKeepsItsTouches) {
    auto catalogue = hrntest::defaultCatalogue();
    auto unit = catalogue.units.at("qen-main-interstitial");
    unit.creative = "hads/creatives/transparent.html";
    catalogue.units["qen-transparent"] = unit;
    https.server.serveCatalogue(catalogue);
    auto board = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 568));
    board->setBackgroundColor(platform::render::Color::fromRGB255(30, 53, 87));
    root->view()->addSubview(board);

    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = HRNInterstitial::create("qen-transparent");
    interstitial->setDelegate(recorder);
    interstitial->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"});
    auto controller = interstitial->viewController();
    ASSERT_TRUE(spinFullScreen([&] {
        return std::dynamic_pointer_cast<HRNTransparentOverlayPresenter>(controller->presenter()) !=
               nullptr;
    }));
    auto presenter =
        std::dynamic_pointer_cast<HRNTransparentOverlayPresenter>(controller->presenter());

    interstitial->presentFromRootViewController(root);
    EXPECT_TRUE(interstitial->hasBeenUsed());
    EXPECT_FALSE(root->presentedViewController());  // no modal presentation
    EXPECT_FALSE(platform::ui::Application::shared().isStatusBarHidden());
    // window > pivot > crop > the controller's view (the application frame) > the ad.
    EXPECT_EQ(presenter->pivotView()->superview(), window);
    EXPECT_EQ(presenter->cropView()->superview(), presenter->pivotView());
    EXPECT_EQ(controller->view()->superview(), presenter->cropView());
    EXPECT_EQ(controller->view()->bounds().size, (platform::ui::Size{320, 548}));
    EXPECT_EQ(controller->adView()->superview(), controller->view());
    // It slides in from below over 0.4 s.
    EXPECT_GT(presenter->pivotView()->frame().origin.y, 0);
    ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "willPresent"}));

    // The ad's box takes its touches; the rest of the screen is the game's.
    auto hit = [&](double x, double y) { return window->hitTest({x, y}); };
    spinFullScreen([] { return false; }, 0.3);
    EXPECT_EQ(hit(160, 400), board);
    EXPECT_EQ(hit(5, 300), board);
    auto boxHit = hit(200, 80);
    ASSERT_TRUE(boxHit);
    EXPECT_NE(boxHit, board);
    EXPECT_EQ(hit(10, 30), controller->closeButton());

    // Turning the device turns the ad with the game: the crop view takes the application frame
    // as the new orientation shows it, the ad's view and the ad follow their container, and the
    // page hears the new orientation once the turn has been drawn.
    const auto applicationFrame = presenter->pivotedApplicationFrameForOrientation(3);
    presenter->cropView()->setFrame({0, 0, 200, 300});  // as laid out for another shape
    EXPECT_EQ(controller->view()->bounds().size, (platform::ui::Size{200, 300}));
    EXPECT_EQ(controller->adView()->bounds().size, (platform::ui::Size{200, 300}));
    EXPECT_EQ(controller->adView()->orientation(), 1);
    platform::device::turnDevice(3);
    EXPECT_EQ(controller->adView()->orientation(), 1);  // not before the turn is drawn
    ASSERT_TRUE(spinFullScreen([&] { return controller->adView()->orientation() == 3; }));
    EXPECT_EQ(presenter->cropView()->frame(), applicationFrame);
    EXPECT_EQ(controller->view()->bounds().size, applicationFrame.size);
    EXPECT_EQ(controller->adView()->bounds().size, applicationFrame.size);
    platform::device::turnDevice(1);
    ASSERT_TRUE(spinFullScreen([&] { return controller->adView()->orientation() == 1; }));

    controller->closeButton()->sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"receive", "willPresent", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(presenter->pivotView()->superview());  // faded out and gone
    // Gone, it no longer follows the device.
    presenter->cropView()->setFrame({0, 0, 10, 10});
    platform::device::turnDevice(3);
    platform::device::turnDevice(1);
    spinFullScreen([] { return false; }, 0.3);
    EXPECT_EQ(presenter->cropView()->frame(), (platform::ui::Rect{0, 0, 10, 10}));
    EXPECT_EQ(hit(200, 80), board);
    EXPECT_FALSE(platform::ui::Application::shared().isIdleTimerDisabled());
}

TEST_F(FullScreenTest, OnlyTheSlotsOwnPageStartsItsMRAIDReportingWithMRAIDLoaded) {
    // A page without the MRAID script, and the game's own interstitial with it.
    auto catalogue = hrntest::defaultCatalogue();
    auto unit = catalogue.units.at("qen-main-interstitial");
    unit.creative = "hads/creatives/transparent.html";
    catalogue.units["qen-plain"] = unit;
    https.server.serveCatalogue(catalogue);
    auto plainRecorder = std::make_shared<InterstitialRecorder>();
    auto plain = HRNInterstitial::create("qen-plain");
    plain->setDelegate(plainRecorder);
    plain->loadRequest(HRNRequest::request());
    auto mraidRecorder = std::make_shared<InterstitialRecorder>();
    auto mraid = loadInterstitial(mraidRecorder);
    ASSERT_TRUE(spinFullScreen([&] { return !plainRecorder->events.empty(); }));
    // The MRAID page's script says it is up: its slot reports to its ad from then on.
    ASSERT_TRUE(spinFullScreen([&] { return mraid->slot()->isMRAIDEnabled(); }));
    EXPECT_FALSE(plain->slot()->isMRAIDEnabled());

    // The message from another ad view than the slot's own is ignored.
    auto opener = std::make_shared<HRNOpener>();
    opener->setSlot(plain->slot());
    HRNMRAIDHMSGHandler handler(opener);
    handler.actionBlockDictionary().at("mraidLoaded")(handler, mraid->slot()->adView(), {});
    EXPECT_FALSE(plain->slot()->isMRAIDEnabled());
    handler.actionBlockDictionary().at("mraidLoaded")(handler, plain->slot()->adView(), {});
    EXPECT_TRUE(plain->slot()->isMRAIDEnabled());
}

TEST_F(FullScreenTest, TheAdPagesCloseMessageClosesTheInterstitial) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial(recorder);
    auto adView = interstitial->slot()->adView();
    interstitial->presentFromRootViewController(root);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "willPresent"); }));
    pageMessage(adView, "hmsg://ad/close");
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"receive", "willPresent", "willDismiss", "didDismiss"}));
}

TEST_F(FullScreenTest, RewardMessagesGrantOnceAndOnlyAfterTheVideoStarted) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial(recorder);
    auto adView = interstitial->slot()->adView();
    interstitial->presentFromRootViewController(root);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "willPresent"); }));

    // Messages go one after another; a marker message that nobody grants on closes each step.
    auto send = [&](const std::string& query) {
        pageMessage(adView, "hmsg://ad/reward?" + query);
        spinFullScreen([] { return false; }, 0.3);
    };
    send("action=grant&type=voucher&amount=5");  // before the video started: nothing
    EXPECT_FALSE(contains(recorder->events, "reward"));
    send("action=video_start");
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "start"); }));
    send("action=grant&type=voucher&amount=abc");  // not a number: nothing
    EXPECT_FALSE(contains(recorder->events, "reward"));
    send("action=grant&type=voucher&amount=5");
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "reward"); }));
    send("action=grant&type=voucher&amount=6");  // a second grant: nothing
    ASSERT_EQ(recorder->rewards.size(), 1u);
    EXPECT_EQ(recorder->rewards[0]->type(), "voucher");
    EXPECT_EQ(recorder->rewards[0]->amount(), 5);

    for (const auto& [text, amount] :
         std::vector<std::pair<std::string, std::optional<double>>>{{"10000", 10000.0},
                                                                    {"2.5", 2.5},
                                                                    {"abc", std::nullopt},
                                                                    {"", std::nullopt},
                                                                    {"nan", std::nullopt},
                                                                    {"inf", std::nullopt},
                                                                    {"5x", std::nullopt},
                                                                    {"1e400", std::nullopt}})
        EXPECT_EQ(HRNRewardBasedVideoAdHMSGHandler::rewardAmountFromString(text), amount) << text;
}

TEST_F(FullScreenTest, TheRewardedVideoPlaysTheSDKsOwnCreativeAndRewardsOnce) {
    auto video = HRNRewardBasedVideoAd::sharedInstance();
    auto recorder = std::make_shared<VideoRecorder>();
    video->setDelegate(recorder);

    video->loadRequestWithAdUnitID(HRNRequest::request(), "qen-voucher-video");
    {
        platform::LogCapture capture;
        video->loadRequestWithAdUnitID(HRNRequest::request(), "qen-voucher-video");
        EXPECT_TRUE(spinFullScreen([&] {
            return capture.contains("Ignoring request. Another request is already in progress.");
        }));
    }
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << recorder->failures[0].localizedDescription();
    EXPECT_TRUE(video->isReady());
    // One ad request, by the URL road, with the rewarded video's parameters; the internal
    // interstitial asked the ad server nothing more.
    auto ads = https.server.requests("/hads/ad");
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_NE(ads[0].query->find("slotname=qen-voucher-video"), std::string::npos);
    EXPECT_NE(ads[0].query->find("format=reward_mb"), std::string::npos);
    auto core = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView();
    EXPECT_EQ(core->stringByEvaluatingJavaScriptFromString("HSDK_core.requests[0].rbv"), "1");

    video->presentFromRootViewController(root);
    EXPECT_FALSE(video->isReady());
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "reward"); }));
    auto controller = shownController();
    ASSERT_TRUE(controller);
    auto adView = controller->adView();
    EXPECT_EQ(adView->stringByEvaluatingJavaScriptFromString("rewardState.granted"), "true");
    // The page offers its close; it closes the ad.
    pageMessage(adView, "hmsg://ad/close");
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "close"); }));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"receive", "open", "start", "reward", "close"}));
    ASSERT_EQ(recorder->rewards.size(), 1u);
    EXPECT_EQ(recorder->rewards[0]->type(), "voucher");
    EXPECT_EQ(recorder->rewards[0]->amount(), 10000);
    EXPECT_FALSE(root->presentedViewController());

    // The next load is accepted.
    video->loadRequestWithAdUnitID(HRNRequest::request(), "qen-voucher-video");
    ASSERT_TRUE(spinFullScreen([&] { return recorder->events.size() == 6; }));
    EXPECT_EQ(recorder->events.back(), "receive");
}

TEST_F(FullScreenTest, ARewardedLoadThatGetsNoAnswerTimesOutAndTheNextLoadIsTaken) {
    auto video = HRNRewardBasedVideoAd::sharedInstance();
    auto recorder = std::make_shared<VideoRecorder>();
    video->setDelegate(recorder);
    // The ad answer never comes in time.
    peers::AdServerResponse late;
    late.body = "<html></html>";
    late.delay = 100000;
    https.server.serve("/hads/ad", late);

    video->loadRequestWithAdUnitID(HRNRequest::request(), "qen-voucher-video");
    ASSERT_TRUE(spinFullScreen([&] { return !https.server.requests("/hads/ad").empty(); }));
    EXPECT_TRUE(recorder->events.empty());
    platform::Clock::advance(HRNRewardBasedVideoAd::kLoadTimeout + 1);
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorTimeout);
    EXPECT_FALSE(video->isRequestInProgress());

    // Not refused for the rest of the process: the next load runs to its ad.
    https.server.serveCatalogue(hrntest::defaultCatalogue());
    platform::LogCapture capture;
    video->loadRequestWithAdUnitID(HRNRequest::request(), "qen-voucher-video");
    ASSERT_TRUE(spinFullScreen([&] { return recorder->events.size() == 2; }));
    EXPECT_EQ(recorder->events.back(), "receive");
    EXPECT_FALSE(capture.contains("Ignoring request"));
}

TEST_F(FullScreenTest, EachLinkClickOfAnInterstitialIsOneClickWhetherTheBrowserOpensItOrNot) {
    struct ClickRecorder : InterstitialRecorder, HRNInterstitialAdClickDelegate {
        int clicks = 0;
        void interstitialDidReceiveAdClick(const std::shared_ptr<HRNInterstitial>&) override {
            ++clicks;
        }
    };
    auto recorder = std::make_shared<ClickRecorder>();
    auto interstitial = HRNInterstitial::create("qen-main-interstitial");
    interstitial->setDelegate(recorder);
    interstitial->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
    auto adView = interstitial->slot()->adView();
    interstitial->presentFromRootViewController(root);
    ASSERT_TRUE(
        spinFullScreen([&] { return shownController()->view()->isUserInteractionEnabled(); }));

    auto clickPings = [&] {
        size_t n = 0;
        for (const auto& request : https.server.requests("/hads/track"))
            if (request.query && request.query->find("kind=click") != std::string::npos) ++n;
        return n;
    };
    // Two web links of this MRAID ad, each opened in the in-app browser (the opener counts
    // the click), a page message in between, which is no click, and a link that nothing opens
    // (the page's own ping counts it).
    auto delegate = shownController()->adViewDelegate();
    ASSERT_TRUE(delegate);
    const platform::net::URLRequest link(
        *platform::net::URL::parse(https.server.URLString("/hads/landing?from=interstitial")));
    const platform::net::URLRequest message(*platform::net::URL::parse("hmsg://ad/log?string=x"));
    const platform::net::URLRequest blank(*platform::net::URL::parse("about:blank"));
    auto click = [&](const platform::net::URLRequest& request) {
        delegate->adViewShouldStartLoadWithRequestNavigationType(
            adView, request, platform::web::NavigationType::LinkClicked);
    };
    click(link);
    click(message);
    click(link);
    ASSERT_TRUE(spinFullScreen([&] { return clickPings() >= 2; }));
    spinFullScreen([] { return false; }, 0.3);
    EXPECT_EQ(clickPings(), 2u);
    EXPECT_EQ(recorder->clicks, 2);

    click(blank);
    ASSERT_TRUE(spinFullScreen([&] { return clickPings() >= 3; }));
    spinFullScreen([] { return false; }, 0.3);
    EXPECT_EQ(clickPings(), 3u);
    EXPECT_EQ(recorder->clicks, 3);
}

// ---- The interstitial pool ----

class InterstitialPoolTest : public FullScreenTest {
  protected:
    // The server switches the pool on, and a previous launch left the switch in the settings.
    void switchPoolOn() {
        auto catalogue = hrntest::defaultCatalogue();
        catalogue.constants["hads:interstitial_ad_pool:enabled"] = "1";
        https.server.serveCatalogue(catalogue);
        platform::UserDefaults::standard().set(HRNSettingKey("hads:interstitial_ad_pool:enabled"),
                                               "1");
    }

    size_t adRequests() { return https.server.requests("/hads/ad").size(); }

    std::shared_ptr<HRNInterstitialPool> gamePool() {
        auto key = HRNInterstitialCacheKey(HRNRequest::request(), "qen-main-interstitial");
        return key ? HRNInterstitialCache::sharedInstance()->poolForKey(*key) : nullptr;
    }

    // The pool holds `count` entries that all finished, loaded or failed.
    bool poolSettled(size_t count, bool failed) {
        auto pool = gamePool();
        if (!pool) return false;
        auto entries = pool->entries();
        if (entries.size() != count) return false;
        for (const auto& entry : entries)
            if (failed ? !entry->failed() : !entry->loaded()) return false;
        return true;
    }
};

TEST_F(InterstitialPoolTest, WithThePoolOffEveryInterstitialLoadsItsOwnAd) {
    for (int i = 0; i < 2; ++i) {
        auto recorder = std::make_shared<InterstitialRecorder>();
        auto interstitial = loadInterstitial(recorder);
        EXPECT_TRUE(interstitial->isReady());
    }
    spinFullScreen([] { return false; }, 0.3);
    EXPECT_EQ(adRequests(), 2u);
    EXPECT_FALSE(HRNInterstitialCache::sharedInstanceExists());
}

TEST_F(InterstitialPoolTest, WithThePoolOnTheNextInterstitialIsReadyAtOnceFromThePool) {
    switchPoolOn();
    auto firstRecorder = std::make_shared<InterstitialRecorder>();
    auto first = loadInterstitial(firstRecorder);
    // The first load for the game's request loads by itself and starts a pool two deep.
    ASSERT_TRUE(spinFullScreen([&] { return poolSettled(2, false); }));
    EXPECT_EQ(adRequests(), 3u);

    auto pool = gamePool();
    auto pooledSlot = pool->entries().front()->slot();
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto second = HRNInterstitial::create("qen-main-interstitial");
    second->setDelegate(recorder);
    second->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"receive"});
    EXPECT_EQ(second->slot(), pooledSlot);  // no load of its own
    EXPECT_TRUE(second->isReady());
    // The pool is topped up again behind it.
    ASSERT_TRUE(spinFullScreen([&] { return poolSettled(2, false); }));
    EXPECT_EQ(adRequests(), 4u);

    // The pooled ad shows and closes like any other.
    second->presentFromRootViewController(root);
    auto controller = shownController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->adView(), pooledSlot->adView());
    ASSERT_TRUE(spinFullScreen([&] { return controller->view()->isUserInteractionEnabled(); }));
    controller->closeButton()->sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(spinFullScreen([&] { return contains(recorder->events, "didDismiss"); }));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"receive", "willPresent", "willDismiss", "didDismiss"}));

    // Entries that waited longer than the time limit (1200 s) are thrown away and replaced.
    const auto waiting = gamePool()->entries();
    const size_t before = adRequests();
    platform::Clock::advance(1201);
    ASSERT_TRUE(spinFullScreen([&] {
        auto now = gamePool()->entries();
        return poolSettled(2, false) && now[0] != waiting[0] && now[1] != waiting[1];
    }));
    EXPECT_EQ(adRequests(), before + 2);

    // The request was saved for the next launch, which starts preloading for it.
    auto nextLaunch = std::make_shared<HRNInterstitialCache>();
    nextLaunch->loadInterstitialsForSavedRequests();
    auto key = HRNInterstitialCacheKey(HRNRequest::request(), "qen-main-interstitial");
    ASSERT_TRUE(key);
    EXPECT_EQ(nextLaunch->recentlyAccessedRequestKeys(), std::vector<platform::Value>{*key});
    EXPECT_TRUE(nextLaunch->poolForKey(*key));
}

// A time limit of 0 keeps pooled ads until they are handed out.
TEST_F(InterstitialPoolTest, WithATimeLimitOfZeroPooledAdsWaitUntilHandedOut) {
    auto catalogue = hrntest::defaultCatalogue();
    catalogue.constants["hads:interstitial_ad_pool:enabled"] = "1";
    catalogue.constants["hads:interstitial_ad_pool:time_limit_sec"] = "0";
    https.server.serveCatalogue(catalogue);
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(HRNSettingKey("hads:interstitial_ad_pool:enabled"), "1");
    defaults.set(HRNSettingKey("hads:interstitial_ad_pool:time_limit_sec"), "0");
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto first = loadInterstitial(recorder);
    ASSERT_TRUE(spinFullScreen([&] { return poolSettled(2, false); }));
    const auto waiting = gamePool()->entries();
    const size_t before = adRequests();
    platform::Clock::advance(24 * 3600);
    spinFullScreen([] { return false; }, 1);
    EXPECT_EQ(gamePool()->entries(), waiting);
    EXPECT_EQ(adRequests(), before);
}

TEST_F(InterstitialPoolTest, AFailedPoolEntryIsNeverHandedOutAndAFreshAdLoadsInstead) {
    switchPoolOn();
    // The ad server fails for a while: the first load and both pool entries fail.
    https.server.serve("/hads/ad", peers::AdServerResponse::failure(500));
    auto firstRecorder = std::make_shared<InterstitialRecorder>();
    auto first = HRNInterstitial::create("qen-main-interstitial");
    first->setDelegate(firstRecorder);
    first->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return contains(firstRecorder->events, "fail"); }));
    ASSERT_TRUE(spinFullScreen([&] { return poolSettled(2, true); }));

    // The server is back: the next interstitial gets a fresh ad, not the pool's old failure.
    auto catalogue = hrntest::defaultCatalogue();
    catalogue.constants["hads:interstitial_ad_pool:enabled"] = "1";
    https.server.serveCatalogue(catalogue);
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto second = HRNInterstitial::create("qen-main-interstitial");
    second->setDelegate(recorder);
    second->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinFullScreen([&] { return !recorder->events.empty(); }));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"receive"});
    EXPECT_TRUE(second->isReady());
    // The failed entries left the pool, which loads good ones in their place.
    ASSERT_TRUE(spinFullScreen([&] { return poolSettled(2, false); }));
}

TEST(InterstitialCacheKeyTest, RequestsShareAPoolByAdUnitAndTheSchemasFields) {
    platform::Clock::useVirtual();
    auto plain = HRNRequest::request();
    auto keywords = HRNRequest::request();
    keywords->setKeywords(std::vector<std::string>{"house", "market"});
    auto targeted = HRNRequest::request();
    targeted->setCustomTargeting(platform::Dictionary{{"mode", "crazy"}});
    auto presetAd = HRNRequest::request();
    auto extras = std::make_shared<HRNExtras>();
    extras->setAdditionalParameters(platform::Dictionary{{"_ad", platform::Dictionary{}}});
    presetAd->registerAdNetworkExtras(extras);

    const auto key = HRNInterstitialCacheKey(plain, "unit");
    ASSERT_TRUE(key);
    EXPECT_EQ(HRNInterstitialCacheKey(keywords, "unit"), key);  // keywords are not in the key
    EXPECT_NE(HRNInterstitialCacheKey(targeted, "unit"), key);
    EXPECT_NE(HRNInterstitialCacheKey(plain, "other"), key);
    EXPECT_FALSE(HRNInterstitialCacheKey(plain, std::nullopt));
    EXPECT_FALSE(HRNInterstitialCacheKey(presetAd, "unit"));  // a preset ad is never pooled
}

TEST_F(InterstitialPoolTest, AFourthKeyEvictsThePoolUsedLongestAgo) {
    auto cache = std::make_shared<HRNInterstitialCache>();
    std::vector<platform::Value> keys;
    for (const char* unit : {"a", "b", "c", "a", "d"}) {
        cache->loadRequestAdUnitID(HRNRequest::request(), unit);
        keys.push_back(*HRNInterstitialCacheKey(HRNRequest::request(), unit));
    }
    // "b" was used longest ago once "a" was used again.
    EXPECT_EQ(cache->recentlyAccessedRequestKeys(),
              (std::vector<platform::Value>{keys[2], keys[3], keys[4]}));
    EXPECT_FALSE(cache->poolForKey(keys[1]));
    EXPECT_TRUE(cache->poolForKey(keys[0]));
}

}  // namespace
