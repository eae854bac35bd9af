// The opener's road for the system controllers an ad opens: gated on a real touch of the ad
// when click protection is on, presented through the controller's overlay proxy so the slot's
// intermission covers it, counted as a click, and held back while the ad's own screen is in a
// transition.

#include "ads/rendering/opener/HRNOpener.h"

#include <gtest/gtest.h>

#include <memory>

#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNComposeURLs.h"
#include "ads/rendering/presentation/HRNOverlayProxy.h"
#include "ads/rendering/presentation/HRNViewController.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/Window.h"

namespace {

// The result says whether the condition came true within the cap of 5, so a test that needs the
// event asserts on it.
bool spinOpener(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, 5);
}

// Runs the queued turns and the clock's due blocks for a moment.
void settleOpenerTurns() {
    // The condition never holds, so the loop always runs its full 0.2. Tests call this before
    // checking that something did not happen, since an immediate check would pass while the work
    // was still queued.
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
}

struct ClickCounter : HRNSlotDelegate {
    int clicks = 0;
    void slotDidReceiveAdClick(HRNSlot&) override { ++clicks; }
};

class OpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The virtual clock is chosen before the window, slot and opener are made, so waits for
        // retries follow the clock the tests read with now().
        platform::Clock::useVirtual();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 480));
        // The counter is made by its member initializer, before SetUp runs, so it is never null
        // here. The fixture also keeps its own reference to it for the whole test.
        slot->setSlotDelegate(counter);
        opener = std::make_shared<HRNOpener>();
        opener->setSlot(slot);
        opener->setAdView(slot->adView());
        opener->setViewController(root);
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<HRNSlot> slot;
    std::shared_ptr<ClickCounter> counter = std::make_shared<ClickCounter>();
    std::shared_ptr<HRNOpener> opener;
};

TEST_F(OpenerTest, ASystemControllerOpensThroughItsProxyOnlyAfterATouchWhenProtected) {
    // Only this test installs the protection. The others leave it unset and present without
    // marking the ad as touched.
    opener->setAutoClickProtection(std::make_shared<HRNAutoClickProtection>(true));
    auto sheet = std::make_shared<platform::ui::ViewController>();
    opener->presentComposerController(sheet);
    settleOpenerTurns();
    EXPECT_FALSE(root->presentedViewController());  // the ad was never touched
    // A refused sheet must get no proxy at all, not one that waits: the second call below presents
    // the same sheet object afresh.
    EXPECT_FALSE(HRNOverlayProxy::overlayProxyForViewController(*sheet));
    EXPECT_EQ(counter->clicks, 0);

    slot->adView()->setTouched(true);
    opener->presentComposerController(sheet);
    ASSERT_TRUE(spinOpener([&] { return root->presentedViewController() == sheet; }));
    auto proxy = HRNOverlayProxy::overlayProxyForViewController(*sheet);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->opener(), opener);
    EXPECT_EQ(proxy->slot(), slot);
    // The slot has to hold the very intermission of the proxy, compared by identity, because that
    // object is what covers the slot while the sheet is up.
    EXPECT_EQ(slot->intermission(), proxy->intermission());
    EXPECT_EQ(counter->clicks, 1);

    // A null controller is ignored even though the ad counts as touched, so the total stays at the
    // 1 from the real sheet.
    opener->presentComposerController(nullptr);
    EXPECT_EQ(counter->clicks, 1);
}

TEST_F(OpenerTest, AControllerWaitsWhileTheAdsScreenIsInATransition) {
    auto ad = std::make_shared<HRNViewController>();
    ad->setSlot(slot);
    bool appeared = false;
    ad->presentFromViewController(root, [&] { appeared = true; });
    ASSERT_TRUE(spinOpener([&] { return appeared; }));
    // From here the opener presents from the ad's own screen instead of the root, which makes the
    // state of that screen's view matter.
    opener->setViewController(ad);

    ad->view()->setUserInteractionEnabled(false);  // as while it comes or goes
    auto sheet = std::make_shared<platform::ui::ViewController>();
    opener->presentComposerController(sheet);
    // Retries come and go for a second of the clock, well within their bound.
    const double start = platform::Clock::now();
    // The result is ignored on purpose: this only lets one second of the clock pass, and the
    // expectations after it do the checking.
    spinOpener([&] { return platform::Clock::now() >= start + 1; });
    EXPECT_FALSE(ad->presentedViewController());
    // The click belongs to the presentation, not to the request, so a waiting controller has not
    // counted yet.
    EXPECT_EQ(counter->clicks, 0);

    // Nothing asks for the sheet again. The request made earlier must still be pending and go
    // through once interaction is back.
    ad->view()->setUserInteractionEnabled(true);
    ASSERT_TRUE(spinOpener([&] { return ad->presentedViewController() == sheet; }));
    EXPECT_EQ(counter->clicks, 1);
    // Here the proxy shares the intermission of the ad's screen that presents the sheet.
    EXPECT_EQ(HRNOverlayProxy::overlayProxyForViewController(*sheet)->intermission(),
              ad->intermission());
}

TEST_F(OpenerTest, AComposerWhoseScreenNeverSettlesIsGivenUp) {
    auto ad = std::make_shared<HRNViewController>();
    ad->setSlot(slot);
    bool appeared = false;
    ad->presentFromViewController(root, [&] { appeared = true; });
    ASSERT_TRUE(spinOpener([&] { return appeared; }));
    opener->setViewController(ad);
    ad->view()->setUserInteractionEnabled(false);  // a transition that never ends

    auto composer = HRNMailComposerForURL(*platform::net::URL::parse("mailto:a@qen.test"), opener);
    ASSERT_TRUE(composer->mailComposeDelegate());
    // The weak pointer watches the composer without keeping it alive. Once the test drops its own
    // reference below, it expires only when the pending retries have let go as well.
    std::weak_ptr<platform::ui::MailComposeViewController> weakComposer = composer;
    opener->presentComposerController(composer);
    composer.reset();
    // Retries a quarter of a second apart, up to the bound; then the composer and its delegate
    // proxy are let go instead of being retried for ever.
    const double start = platform::Clock::now();
    ASSERT_TRUE(spinOpener([&] { return !weakComposer.lock(); }));
    // A number of attempts has one fewer gap between them: 5 attempts a quarter of a second apart
    // would need at least 4 * 0.25 = 1 second. Letting go any sooner would mean that attempts were
    // skipped.
    EXPECT_GE(platform::Clock::now() - start, (HRNOpener::kComposerPresentationAttempts - 1) *
                                                  HRNOpener::kComposerPresentationRetryDelay);
    // Making the screen ready again after the composer was given up must bring neither a late
    // presentation nor a late click.
    ad->view()->setUserInteractionEnabled(true);
    settleOpenerTurns();
    EXPECT_FALSE(ad->presentedViewController());
    EXPECT_EQ(counter->clicks, 0);
}

// Taps the button of the alert on screen that has the title.
void tapAlertButton(platform::ui::Window& window, const std::string& title) {
    auto alerts = platform::ui::AlertView::visibleAlerts();
    // A failed assertion leaves only this helper, not the test that called it, so the test goes on
    // to its own expectations.
    ASSERT_EQ(alerts.size(), 1u);
    for (int64_t i = 0; i < alerts[0]->numberOfButtons(); ++i) {
        if (alerts[0]->buttonTitleAtIndex(i) != title) continue;
        auto button = alerts[0]->buttonAtIndex(i);
        // The button's centre is converted to window coordinates and tapped there, so the touch
        // takes the route of a real finger instead of calling the button's action directly.
        window.tap(button->convertPointToView(button->bounds().center(), nullptr));
        return;
    }
    FAIL() << "no button " << title;
}

TEST_F(OpenerTest, ATelLinkAsksFirstAndAConfirmedOneOpensAtOnceAfterwards) {
    // With no stored table the opener falls back on its default, under which "tel" asks first.
    platform::UserDefaults::standard().remove(HRNSettingKey("clickthrough_confirm_schemes"));
    platform::ui::registerInstalledApplication("com.qen.test.dialer", {"tel"});
    // Taking the inbox also empties it, so addresses left by an earlier test cannot pass for ones
    // opened here.
    platform::ui::takeInboxURLs("com.qen.test.dialer");
    const auto tel = platform::net::URL::parse("tel:10086");

    opener->openApp(tel);
    ASSERT_TRUE(spinOpener([] { return platform::ui::AlertView::visibleAlerts().size() == 1; }));
    auto alert = platform::ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "10086");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Call");
    // Cancel opens nothing, counts no click and is not remembered as consent, which is why the
    // next call has to ask again.
    tapAlertButton(*window, "Cancel");
    settleOpenerTurns();
    EXPECT_TRUE(platform::ui::takeInboxURLs("com.qen.test.dialer").empty());
    EXPECT_EQ(counter->clicks, 0);

    opener->openApp(tel);  // asks again
    ASSERT_TRUE(spinOpener([] { return platform::ui::AlertView::visibleAlerts().size() == 1; }));
    tapAlertButton(*window, "Call");
    std::vector<std::string> inbox;
    // Each poll empties the application's inbox, so the addresses are gathered in a local list. It
    // holds 1 after this wait and must reach 2 after the next opening.
    ASSERT_TRUE(spinOpener([&] {
        for (auto& url : platform::ui::takeInboxURLs("com.qen.test.dialer"))
            inbox.push_back(url);
        return !inbox.empty();
    }));
    EXPECT_EQ(counter->clicks, 1);
    EXPECT_TRUE(opener->didOpenAnotherApplication());

    settleOpenerTurns();
    opener->openApp(tel);  // confirmed before: no alert
    ASSERT_TRUE(spinOpener([&] {
        for (auto& url : platform::ui::takeInboxURLs("com.qen.test.dialer"))
            inbox.push_back(url);
        return inbox.size() == 2;
    }));
    EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());

    // A stored table without "tel" opens at once; an empty one asks for nothing.
    for (const auto& table :
         {platform::Dictionary{{"facetime", "FaceTime"}}, platform::Dictionary{}}) {
        // The size printed on failure tells the tables apart: 1 is the table without "tel", 0 the
        // empty one.
        platform::UserDefaults::standard().set(HRNSettingKey("clickthrough_confirm_schemes"),
                                               table);
        opener->openApp(platform::net::URL::parse("tel:10010"));
        ASSERT_TRUE(spinOpener([&] {
            return !platform::ui::takeInboxURLs("com.qen.test.dialer").empty();
        })) << table.size();
        EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty()) << table.size();
    }
    // The defaults are shared by the whole process, so the empty table would otherwise still be in
    // force for later tests.
    platform::UserDefaults::standard().remove(HRNSettingKey("clickthrough_confirm_schemes"));
}

}  // namespace
