// The banner container against the ad server peer: the content fills the view until the first
// ad, then shrinks by the banner's height while the banner slides in, at the bottom or the top;
// a turn of the interface hides the banner at once and loads the landscape smart size; a swipe
// to the right hides it for five seconds.

#include "ads/rendering/presentation/HRNAdViewController.h"

#include <gtest/gtest.h>

#include <functional>

#include "ads/formats/PUBBannerView.h"
#include "ads/formats/PUBRequest.h"
#include "ads/formats/purchase/HRNInAppPurchase.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Window.h"

namespace {

using platform::ui::Rect;

bool spinAdViewController(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

void drainMainQueueAdViewController() {
    bool done = false;
    platform::Queue::main()->async([&] { done = true; });
    ASSERT_TRUE(spinAdViewController([&] { return done; }));
}

class AdViewControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        window = std::make_shared<platform::ui::Window>();
        container = HRNAdViewController::create();
        content = std::make_shared<platform::ui::View>(Rect(0, 0, 320, 568));
        container->setView(content);
        window->setRootViewController(container);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (auto banner = container->bannerView()) banner->slot()->cancelPendingAndFutureActions();
    }

    // Requests counted on the ad answer's path.
    size_t adRequests() {
        size_t n = 0;
        for (const auto& request : https.server.requests())
            if (request.path == "/hads/ad") ++n;
        return n;
    }
    // Sets the unit and waits for the first ad.
    void loadFirstAd() {
        container->setAdViewAdUnitID(std::string("qen-banner"));
        ASSERT_TRUE(container->bannerView());
        ASSERT_TRUE(spinAdViewController([&] { return container->hasReceivedValidAd(); }));
    }
    void layOut() { container->view()->layoutIfNeeded(); }

    hrntest::HTTPSAdServer https;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<HRNAdViewController> container;
    std::shared_ptr<platform::ui::View> content;
};

TEST_F(AdViewControllerTest, AtTheBottomTheFirstAdShrinksTheContentWithAHalfSecondSlide) {
    EXPECT_EQ(container->view(), container->contentView());
    EXPECT_EQ(container->adSize().flags, 18u);
    container->setAdViewAdUnitID(std::string("qen-banner"));
    auto banner = container->bannerView();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->superview(), container->contentView());
    EXPECT_EQ(banner->rootViewController(), container);
    layOut();
    // Before any ad: the content below the status bar to the bottom, the banner below the view.
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 548));
    EXPECT_EQ(banner->frame(), Rect(0, 568, 320, 50));

    ASSERT_TRUE(spinAdViewController([&] { return container->hasReceivedValidAd(); }));
    EXPECT_EQ(container->bottomConstraint()->constant(), -50);
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 498));
    EXPECT_EQ(banner->frame(), Rect(0, 518, 320, 50));
    // Drawn sliding: a quarter of a second in, half way.
    platform::Clock::advance(0.25);
    EXPECT_NEAR(banner->presentationFrame().origin.y, 543, 1e-6);
    platform::Clock::advance(0.25);
    EXPECT_EQ(banner->presentationFrame().origin.y, 518);
    EXPECT_TRUE(banner->adView());
}

TEST_F(AdViewControllerTest, AtTheTopTheBannerSitsBelowTheGuideAndHidesAboveTheStatusBar) {
    container->setAdViewPositionVertical(1);
    container->setAdViewPositionHorizontal(0);
    container->setAdViewAdUnitID(std::string("qen-banner"));
    auto banner = container->bannerView();
    layOut();
    // Hidden: 20 points further up than its height, above the top guide's bottom.
    EXPECT_EQ(container->bannerPositionConstraintVertical()->constant(), -70);
    EXPECT_EQ(banner->frame(), Rect(0, -50, 320, 50));
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 548));
    ASSERT_TRUE(spinAdViewController([&] { return container->hasReceivedValidAd(); }));
    EXPECT_EQ(banner->frame(), Rect(0, 20, 320, 50));
    EXPECT_EQ(content->frame(), Rect(0, 70, 320, 498));

    // Moved to the bottom with an ad: placed at once, shown, without animation.
    container->setAdViewPositionVertical(0);
    layOut();
    EXPECT_EQ(banner->frame(), Rect(0, 518, 320, 50));
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 498));
    EXPECT_EQ(banner->presentationFrame(), banner->frame());
}

TEST_F(AdViewControllerTest, TurningToLandscapeHidesTheBannerAndLoadsTheLandscapeSmartSize) {
    loadFirstAd();
    layOut();
    const size_t before = adRequests();
    platform::device::turnDevice(3);
    // Hidden at once, without a slide.
    layOut();
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 548));
    auto banner = container->bannerView();
    EXPECT_EQ(banner->adSize().flags, 26u);
    EXPECT_EQ(banner->bounds().size.height, 32);
    // A new ad of the new size is asked for; it shows the banner again.
    ASSERT_TRUE(spinAdViewController([&] { return adRequests() > before; }));
    ASSERT_TRUE(spinAdViewController([&] {
        layOut();
        return content->frame().size.height == 548 - 32;
    }));
    EXPECT_EQ(banner->frame().origin.y, 568 - 32);
    platform::device::turnDevice(1);
}

TEST_F(AdViewControllerTest, ASwipeToTheRightHidesTheBannerForFiveSeconds) {
    container->setAllowsHidingAds(true);
    loadFirstAd();
    layOut();
    auto banner = container->bannerView();
    ASSERT_EQ(banner->gestureRecognizers().back(), container->swipeRecognizer());
    // Driven through the window: a quick stroke to the right across the banner.
    auto stroke = [&] {
        window->sendTouch(platform::ui::TouchPhase::Began, {40, 540});
        for (int i = 1; i <= 4; ++i) {
            platform::Clock::advance(0.02);
            window->sendTouch(platform::ui::TouchPhase::Moved, {40.0 + 30 * i, 540});
        }
        window->sendTouch(platform::ui::TouchPhase::Ended, {160, 540});
    };
    stroke();
    EXPECT_TRUE(container->handlingSwipe());
    layOut();
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 548));
    const size_t before = adRequests();
    // A second swipe meanwhile does nothing.
    platform::Clock::advance(1);
    stroke();
    EXPECT_TRUE(container->handlingSwipe());
    platform::Clock::advance(3.5);
    drainMainQueueAdViewController();
    EXPECT_TRUE(container->handlingSwipe());
    platform::Clock::advance(1);
    drainMainQueueAdViewController();
    EXPECT_FALSE(container->handlingSwipe());
    ASSERT_TRUE(spinAdViewController([&] { return adRequests() > before; }));

    auto recognizer = container->swipeRecognizer();
    container->setAllowsHidingAds(false);
    EXPECT_FALSE(container->swipeRecognizer());
    EXPECT_EQ(recognizer->view(), nullptr);
}

TEST_F(AdViewControllerTest, HiddenByTheApplicationTheBannerLeavesAndComesBackWithANewAd) {
    loadFirstAd();
    const size_t before = adRequests();
    container->setAdViewHidden(true);
    layOut();
    EXPECT_TRUE(container->bannerView()->isHidden());
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 548));
    container->setAdViewHidden(false);
    EXPECT_FALSE(container->bannerView()->isHidden());
    ASSERT_TRUE(spinAdViewController([&] { return adRequests() > before; }));
}

// A publisher's request needs the publisher's banner: set after a plain request it replaces the
// banner, which keeps its purchase delegate; another publisher request keeps that banner.
TEST_F(AdViewControllerTest, APublisherRequestReplacesThePlainBannerByThePublishersOwn) {
    struct Purchases : HRNInAppPurchaseDelegate {
        void didReceiveInAppPurchase(const std::shared_ptr<HRNInAppPurchase>&) override {}
    };
    auto purchases = std::make_shared<Purchases>();
    container->setRequest(HRNRequest::request());
    loadFirstAd();
    auto plain = container->bannerView();
    EXPECT_FALSE(std::dynamic_pointer_cast<PUBBannerView>(plain));
    plain->setInAppPurchaseDelegate(purchases);

    container->setRequest(PUBRequest::request());
    auto publisher = std::dynamic_pointer_cast<PUBBannerView>(container->bannerView());
    ASSERT_TRUE(publisher);
    EXPECT_FALSE(plain->superview());
    EXPECT_TRUE(publisher->superview());
    EXPECT_EQ(publisher->inAppPurchaseDelegate(), purchases);
    plain->slot()->cancelPendingAndFutureActions();

    container->setRequest(PUBRequest::request());
    EXPECT_EQ(container->bannerView(), publisher);
}

}  // namespace
