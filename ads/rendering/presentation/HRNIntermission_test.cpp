// A slot's intermission with the screens the SDK stacks for it: the slot hears will-present,
// will-dismiss and did-dismiss once each, however many screens come and go, and the return to
// the foreground closes them one after another. System controllers an ad opens take part
// through their overlay proxy, and the return to the foreground leaves them alone.

#include "ads/rendering/presentation/HRNIntermission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNOverlayProxy.h"
#include "ads/rendering/presentation/HRNTransparentOverlayPresenter.h"
#include "ads/rendering/presentation/HRNViewController.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

bool spinIntermission(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, 5);
}

struct SlotEvents : HRNSlotAdEventDelegate {
    std::vector<std::string> events;
    void slotWillPresentScreen(HRNSlot&) override { events.push_back("willPresent"); }
    void slotWillDismissScreen(HRNSlot&) override { events.push_back("willDismiss"); }
    void slotDidDismissScreen(HRNSlot&) override { events.push_back("didDismiss"); }
};

class IntermissionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 480));
        slot->setAdEventDelegate(events);
    }

    // A full-screen controller of the slot, shown over `from` (its appearance finished).
    std::shared_ptr<HRNViewController> show(
        const std::shared_ptr<platform::ui::ViewController>& from) {
        auto controller = std::make_shared<HRNViewController>();
        controller->setSlot(slot);
        bool appeared = false;
        controller->presentFromViewController(from, [&] { appeared = true; });
        EXPECT_TRUE(spinIntermission([&] { return appeared; }));
        return controller;
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<HRNSlot> slot;
    std::shared_ptr<SlotEvents> events = std::make_shared<SlotEvents>();
};

TEST_F(IntermissionTest, TwoScreensOfOneSlotMakeOneIntermission) {
    auto& application = platform::ui::Application::shared();
    application.setStatusBarHidden(true);  // the game hid it before the ad
    auto first = show(root);
    EXPECT_EQ(events->events, std::vector<std::string>{"willPresent"});
    auto second = show(first);
    EXPECT_EQ(first->intermission(), second->intermission());
    EXPECT_EQ(slot->intermission(), first->intermission());
    EXPECT_EQ(slot->intermission()->activeParticipantCount(), 2u);
    EXPECT_TRUE(application.isIdleTimerDisabled());
    // The controllers hold themselves while shown.
    std::weak_ptr<HRNViewController> weakFirst = first;
    first.reset();

    bool gone = false;
    second->relinquishScreenWithCompletion([&] { gone = true; });
    ASSERT_TRUE(spinIntermission([&] { return gone; }));
    EXPECT_EQ(events->events, std::vector<std::string>{"willPresent"});  // one still shows

    gone = false;
    ASSERT_TRUE(weakFirst.lock());
    weakFirst.lock()->relinquishScreenWithCompletion([&] { gone = true; });
    ASSERT_TRUE(spinIntermission([&] { return gone; }));
    EXPECT_EQ(events->events,
              (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(application.isIdleTimerDisabled());
    EXPECT_TRUE(application.isStatusBarHidden());  // put back as the game had it
    application.setStatusBarHidden(false);
    second.reset();
    EXPECT_FALSE(slot->intermission());  // it lived as long as its participants held it
    EXPECT_FALSE(weakFirst.lock());
}

TEST_F(IntermissionTest, TheReturnToTheForegroundClosesTheScreensOneAfterAnother) {
    auto first = show(root);
    auto second = show(first);
    platform::NotificationCenter::defaultCenter().post(
        platform::ui::kApplicationWillEnterForegroundNotification);
    ASSERT_TRUE(spinIntermission([&] { return events->events.size() == 3; }));
    EXPECT_EQ(events->events,
              (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(IntermissionTest, AScreenThatGoesAwayWithoutLeavingStillEndsTheIntermission) {
    auto intermission = HRNIntermission::create(slot);
    slot->setIntermission(intermission);
    {
        auto participant = std::make_shared<HRNViewController>();
        intermission->addParticipant(participant);
        EXPECT_EQ(events->events, std::vector<std::string>{"willPresent"});
    }
    intermission->participantDidRelinquishScreen(nullptr);  // finds the gone one
    EXPECT_EQ(events->events,
              (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(HRNIntermission::create(nullptr));
}

// Every queued turn runs, and the clock moves past every delayed block.
void settleTurns() {
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
}

TEST_F(IntermissionTest, ASystemSheetTakesPartThroughItsProxyAndIsNotClosedByTheForeground) {
    auto sheet = std::make_shared<platform::ui::ViewController>();
    auto proxy = HRNOverlayProxy::create(sheet);
    ASSERT_TRUE(proxy);
    EXPECT_FALSE(HRNOverlayProxy::create(sheet));  // one proxy a controller
    EXPECT_EQ(HRNOverlayProxy::overlayProxyForViewController(*sheet), proxy);
    EXPECT_FALSE(HRNOverlayProxy::create(nullptr));
    proxy->setSlot(slot);
    auto opener = std::make_shared<HRNOpener>();
    proxy->setOpener(opener);

    bool shown = false;
    proxy->presentFromViewController(root, [&] { shown = true; });
    ASSERT_TRUE(spinIntermission([&] { return shown; }));
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_EQ(slot->intermission(), proxy->intermission());
    EXPECT_EQ(events->events, std::vector<std::string>{"willPresent"});
    EXPECT_TRUE(platform::ui::Application::shared().isIdleTimerDisabled());

    // Shown once: a second presentation neither presents nor runs its completion.
    bool again = false;
    proxy->presentFromViewController(root, [&] { again = true; });
    platform::NotificationCenter::defaultCenter().post(
        platform::ui::kApplicationWillEnterForegroundNotification);
    settleTurns();
    EXPECT_FALSE(again);
    EXPECT_EQ(root->presentedViewController(), sheet);  // the user may be half way through
    EXPECT_EQ(events->events, std::vector<std::string>{"willPresent"});

    // The caller's completion runs once the sheet is gone, before the slot hears did-dismiss.
    std::vector<std::string> atCompletion;
    proxy->relinquishScreenWithCompletion([&] { atCompletion = events->events; });
    ASSERT_TRUE(spinIntermission([&] { return events->events.size() == 3; }));
    EXPECT_EQ(atCompletion, (std::vector<std::string>{"willPresent", "willDismiss"}));
    EXPECT_EQ(events->events,
              (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(proxy->intermission());
    EXPECT_FALSE(slot->intermission());
    EXPECT_FALSE(platform::ui::Application::shared().isIdleTimerDisabled());

    // The sheet owns its proxy, which kept the opener; neither outlives the sheet.
    std::weak_ptr<HRNOverlayProxy> weakProxy = proxy;
    std::weak_ptr<HRNOpener> weakOpener = opener;
    proxy.reset();
    opener.reset();
    EXPECT_TRUE(weakOpener.lock());
    sheet.reset();
    EXPECT_FALSE(weakProxy.lock());
    EXPECT_FALSE(weakOpener.lock());
}

TEST_F(IntermissionTest, ASheetOverTheAdLeavesTheIntermissionToTheAd) {
    auto ad = show(root);
    auto sheet = std::make_shared<platform::ui::ViewController>();
    auto proxy = HRNOverlayProxy::create(sheet);
    proxy->setSlot(slot);
    bool shown = false;
    proxy->presentFromViewController(ad, [&] { shown = true; });
    ASSERT_TRUE(spinIntermission([&] { return shown; }));
    EXPECT_EQ(proxy->intermission(), ad->intermission());
    EXPECT_EQ(slot->intermission()->activeParticipantCount(), 2u);

    bool gone = false;
    proxy->relinquishScreenWithCompletion([&] { gone = true; });
    ASSERT_TRUE(spinIntermission([&] { return gone; }));
    EXPECT_EQ(ad->presentedViewController(), nullptr);
    EXPECT_EQ(events->events, std::vector<std::string>{"willPresent"});  // the ad still shows

    gone = false;
    ad->relinquishScreenWithCompletion([&] { gone = true; });
    ASSERT_TRUE(spinIntermission([&] { return gone; }));
    EXPECT_EQ(events->events,
              (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));

    // A proxy whose sheet is not on screen still leaves at once, and its completion runs.
    auto unshown = std::make_shared<platform::ui::ViewController>();
    bool ran = false;
    HRNOverlayProxy::create(unshown)->relinquishScreenWithCompletion([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// A screen that cannot be presented where it is asked for (that controller already presents
// another, is in a transition, or is off screen) is refused before it joins anything: the
// caller hears false, the completion never runs, and the slot's screen ends as usual.
TEST_F(IntermissionTest, AScreenThatCannotBePresentedJoinsNothing) {
    auto& application = platform::ui::Application::shared();
    application.setStatusBarHidden(false);
    auto first = show(root);
    ASSERT_EQ(events->events, std::vector<std::string>{"willPresent"});
    ASSERT_TRUE(application.isStatusBarHidden());

    auto offScreen = std::make_shared<platform::ui::ViewController>();
    auto transitioning = std::make_shared<platform::ui::ViewController>();
    auto fresh = std::make_shared<platform::ui::Window>();
    fresh->setRootViewController(transitioning);
    fresh->makeKeyAndVisible();
    transitioning->presentViewController(std::make_shared<platform::ui::ViewController>(), true);
    ASSERT_FALSE(transitioning->canPresentViewController());
    int completions = 0;
    for (const auto& from : {root, offScreen, transitioning}) {
        auto second = std::make_shared<HRNViewController>();
        second->setSlot(slot);
        EXPECT_FALSE(second->presentFromViewController(from, [&] { ++completions; }));
        EXPECT_FALSE(second->intermission());
        EXPECT_FALSE(second->isSelfHeld());
        auto sheet = std::make_shared<platform::ui::ViewController>();
        auto proxy = HRNOverlayProxy::create(sheet);
        proxy->setSlot(slot);
        EXPECT_FALSE(proxy->presentFromViewController(from, [&] { ++completions; }));
        EXPECT_FALSE(proxy->intermission());
        EXPECT_FALSE(sheet->presentingViewController());
    }
    EXPECT_EQ(slot->intermission()->activeParticipantCount(), 1u);
    EXPECT_EQ(root->presentedViewController(), first);

    bool gone = false;
    first->relinquishScreenWithCompletion([&] { gone = true; });
    ASSERT_TRUE(spinIntermission([&] { return gone; }));
    settleTurns();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(events->events,
              (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(application.isStatusBarHidden());
    EXPECT_FALSE(slot->intermission());
}

// Only a full-screen presentation hides the status bar; a screen presented in another style
// leaves it as the game has it.
TEST_F(IntermissionTest, OnlyAFullScreenPresentationHidesTheStatusBar) {
    auto& application = platform::ui::Application::shared();
    constexpr int64_t kFormSheet = 2;
    for (const int64_t style :
         {platform::ui::ViewController::kModalPresentationFullScreen, kFormSheet}) {
        SCOPED_TRACE(style);
        application.setStatusBarHidden(false);
        auto controller = std::make_shared<HRNViewController>();
        controller->setSlot(slot);
        controller->setModalPresentationStyle(style);
        bool appeared = false;
        ASSERT_TRUE(controller->presentFromViewController(root, [&] { appeared = true; }));
        ASSERT_TRUE(spinIntermission([&] { return appeared; }));
        const bool fullScreen = style == platform::ui::ViewController::kModalPresentationFullScreen;
        EXPECT_EQ(application.isStatusBarHidden(), fullScreen);
        bool gone = false;
        controller->relinquishScreenWithCompletion([&] { gone = true; });
        ASSERT_TRUE(spinIntermission([&] { return gone; }));
        EXPECT_FALSE(slot->intermission());
    }
    application.setStatusBarHidden(false);
}

// A controller without a slot stands alone, in no intermission: its dismissal still finishes
// with the completion the opener gave it, once.
TEST_F(IntermissionTest, AScreenWithoutAnIntermissionStillRunsItsDismissalCompletionOnce) {
    auto controller = std::make_shared<HRNViewController>();
    bool appeared = false;
    controller->presentFromViewController(root, [&] { appeared = true; });
    ASSERT_TRUE(spinIntermission([&] { return appeared; }));
    EXPECT_FALSE(controller->intermission());
    int completions = 0;
    controller->setDismissalCompletion([&] { ++completions; });
    bool gone = false;
    controller->relinquishScreenWithCompletion([&] { gone = true; });
    ASSERT_TRUE(spinIntermission([&] { return gone; }));
    controller->finishDismissal();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(events->events.empty());
}

// Screens an ad opens come from its presenter's presentation controller: the ad itself when it
// was presented modally, the top of the game's window when it lies in that window.
TEST_F(IntermissionTest, ScreensTheAdOpensComeFromItsPresentersPresentationController) {
    auto modal = show(root);
    auto browser = std::make_shared<platform::ui::ViewController>();
    bool opened = false;
    modal->presentViewController(browser, false, [&] { opened = true; });
    ASSERT_TRUE(spinIntermission([&] { return opened; }));
    EXPECT_EQ(modal->presentedViewController(), browser);
    bool closed = false;
    modal->dismissViewController(false, [&] { closed = true; });
    ASSERT_TRUE(spinIntermission([&] { return closed; }));
    EXPECT_FALSE(modal->presentedViewController());
    bool gone = false;
    modal->relinquishScreenWithCompletion([&] { gone = true; });
    ASSERT_TRUE(spinIntermission([&] { return gone; }));

    // In the window: the sheet comes over the game's top controller, and leaves from there.
    auto overlay = std::make_shared<HRNViewController>();
    overlay->setSlot(slot);
    overlay->setPresenter(std::make_shared<HRNTransparentOverlayPresenter>());
    bool appeared = false;
    overlay->presentFromViewController(root, [&] { appeared = true; });
    ASSERT_TRUE(spinIntermission([&] { return appeared; }));
    EXPECT_FALSE(root->presentedViewController());
    auto sheet = std::make_shared<platform::ui::ViewController>();
    opened = false;
    overlay->presentViewController(sheet, false, [&] { opened = true; });
    ASSERT_TRUE(spinIntermission([&] { return opened; }));
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_FALSE(overlay->presentedViewController());
    closed = false;
    overlay->dismissViewController(false, [&] { closed = true; });
    ASSERT_TRUE(spinIntermission([&] { return closed; }));
    EXPECT_FALSE(root->presentedViewController());
    gone = false;
    overlay->relinquishScreenWithCompletion([&] { gone = true; });
    ASSERT_TRUE(spinIntermission([&] { return gone; }));
}

}  // namespace
