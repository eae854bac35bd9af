// Swiping the store sheet into view from a banner: the finger's progress (finite from any
// start), the transition's frames by direction, and a pan driven through the window's
// recognizers on a banner loaded from the ad server peer, which pulls the ad's store sheet over
// the screen and tells the creative how the swipe ended.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNBannerView.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/rendering/opener/HRNSwipeToViewControllerConfigurations.h"
#include "ads/rendering/opener/HRNViewControllerFullScreenSwipeAnimation.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/render/Transform3D.h"
#include "platform/store/SandboxStore.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using platform::ui::Rect;
using platform::ui::View;

bool spinSwipeToStore(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

TEST(SwipeTransition, ProgressFollowsTheFingerAndStaysFiniteFromTheScreensEdges) {
    struct Case {
        int64_t direction;
        double startY, y, progress;
    };
    const Case cases[] = {
        {1, 100, 334, 0.5},  // top to bottom on a 568-point screen
        {1, 100, 568, 1},
        {2, 400, 200, 0.5},  // bottom to top
        {2, 400, 0, 1},
        {0, 400, 300, 0.25},  // no direction runs the bottom-to-top geometry
        // Down from the bottom edge, up from the top edge: no room, no division by nothing.
        {1, 568, 568, 0},
        {1, 568, 300, 0},
        {2, 0, 0, 0},
        {2, 0, 100, 0},
    };
    for (const Case& c : cases) {
        auto animation = HRNViewControllerFullScreenSwipeAnimation::create();
        animation->setDirection(c.direction);
        animation->setStartY(c.startY);
        auto controller =
            HRNPercentDrivenUserInteractionAnimationController::initWithAnimation(animation);
        const double progress = controller->progressForY(c.y, 568);
        EXPECT_TRUE(std::isfinite(progress));
        EXPECT_DOUBLE_EQ(progress, c.progress) << c.direction << " " << c.startY << " " << c.y;
    }
}

// The frames of a presentation in a container of the screen's size, with a banner at the
// bottom that is (or is not) dragged along.
class SwipeFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        container = std::make_shared<View>(Rect(0, 0, 320, 568));
        page = std::make_shared<View>(Rect(0, 0, 320, 568));
        container->addSubview(page);
        banner = std::make_shared<View>(Rect(0, 518, 320, 50));
        page->addSubview(banner);
        presenter = std::make_shared<platform::ui::ViewController>();
        sheet = std::make_shared<platform::ui::ViewController>();
        animation = HRNViewControllerFullScreenSwipeAnimation::create();
        animation->setStartY(530);
        animation->willAnimatePresentation();
    }
    std::shared_ptr<HRNAnimationContext> presentation() {
        platform::ui::ViewControllerContextTransitioning context(
            container, presenter, sheet, page, sheet->view(), animation, true, nullptr);
        return animation->animationContextForTransition(context);
    }
    std::shared_ptr<View> container, page, banner;
    std::shared_ptr<platform::ui::ViewController> presenter, sheet;
    std::shared_ptr<HRNViewControllerFullScreenSwipeAnimation> animation;
};

TEST_F(SwipeFrames, ADraggableBannerIsPushedOffByTheSheetsEdge) {
    animation->setDraggableView(banner);
    animation->setDirection(2);
    auto up = presentation();
    ASSERT_TRUE(up->draggableViewSnapshot);
    EXPECT_EQ(up->draggableViewStartFrame, Rect(0, 518, 320, 50));
    EXPECT_EQ(up->draggableViewEndFrame, Rect(0, -50, 320, 50));
    EXPECT_EQ(up->animatedViewStartFrame, Rect(0, 568, 320, 568));  // top edge on its bottom
    EXPECT_EQ(up->animatedViewEndFrame, Rect(0, 0, 320, 568));
    EXPECT_TRUE(animation->draggableViewShownOnPresentation());

    animation->setDirection(1);
    auto down = presentation();
    EXPECT_EQ(down->draggableViewEndFrame, Rect(0, 568, 320, 50));
    EXPECT_EQ(down->animatedViewStartFrame, Rect(0, 518 - 568, 320, 568));
}

TEST_F(SwipeFrames, WithoutADraggableBannerOrWithAScaledOneTheSheetStartsAtTheFinger) {
    animation->setDirection(2);
    auto plain = presentation();
    EXPECT_FALSE(plain->draggableViewSnapshot);
    EXPECT_EQ(plain->animatedViewStartFrame, Rect(0, 530, 320, 568));
    EXPECT_FALSE(animation->draggableViewShownOnPresentation());

    banner->setTransform(platform::render::Transform3D::makeScale(0.5, 0.5, 1));
    animation->setDraggableView(banner);
    animation->setDirection(1);
    auto scaled = presentation();
    EXPECT_FALSE(scaled->draggableViewSnapshot);
    EXPECT_EQ(scaled->draggableViewEndFrame, Rect());
    EXPECT_EQ(animation->draggableViewEndFrameAfterAnimation(), Rect());
    EXPECT_EQ(scaled->animatedViewStartFrame, Rect(0, 530 - 568, 320, 568));
}

constexpr const char* kSwipeCatalogue = R"({
  "units": {
    "qen-swipe": {
      "answer": "direct",
      "creative": "hads/creatives/banner.html",
      "ad": {"ad_size": "320x50", "swipe_to_viewcontroller": {
        "app_store_product_id": 900000001,
        "swipeable_rectangles": [{"x": 0, "y": 0, "width": 160, "height": 50}],
        "swipe_animation_transition_duration": 0.5,
        "swipe_event_creative_metadata": {"campaign": "swipe"}}}
    }
  }
})";

class SwipeToStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        const auto catalogue = platform::AppHome::temporary() / "swipe-store.json";
        ASSERT_TRUE(platform::files::writeAtomically(catalogue, R"({"products": [
            {"productIdentifier": "900000001", "localizedTitle": "赛车",
             "localizedDescription": "一款赛车游戏", "price": 6}]})"));
        platform::store::SandboxStore::shared().setCataloguePath(catalogue);
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        banner = HRNBannerView::createWithAdSizeOrigin(kHRNAdSizeBanner, {0, 518});
        banner->setAdUnitID(std::string("qen-swipe"));
        banner->setRootViewController(root);
        root->view()->addSubview(banner);
        banner->loadRequest(HRNRequest::request());
        ASSERT_TRUE(spinSwipeToStore([&] { return banner->slot()->state() == 6; }));
        ASSERT_TRUE(banner->slot()->ad()->swipeToViewControllerConfigurations());
        // The creative keeps what the SDK tells it.
        page(
            "window.heard = []; window.HSDK_ReceiveMessage = function (name, info) {"
            " window.heard.push(name + ':' + (info && info.campaign || '')); };");
        // The creative switches swiping on with its own message.
        page(
            "location.href = 'hmsg://ad/enableSwipeToViewController?"
            "swipe_direction=bottom_to_top&ad_draggable=1';");
        ASSERT_TRUE(
            spinSwipeToStore([&] { return banner->slot()->swipeToViewControllerEnabled(); }));
    }
    void TearDown() override { banner->slot()->cancelPendingAndFutureActions(); }

    std::string page(const std::string& script) {
        return banner->adView()->stringByEvaluatingJavaScriptFromString(script);
    }
    std::string heard() { return page("window.heard.join(',')"); }
    // Runs what the main queue holds now (a marker block queued last has run), without letting
    // an idle loop move the virtual clock on.
    void turns() {
        bool done = false;
        platform::Queue::main()->async([&] { done = true; });
        spinSwipeToStore([&] { return done; });
    }
    // A finger from (x, from) to (x, to) in steps 0.02 s apart, the main loop turning between
    // (a pan begins where the finger is once it has moved 10 points).
    void drag(double x, double from, double to, int steps) {
        window->sendTouch(platform::ui::TouchPhase::Began, {x, from});
        for (int i = 1; i <= steps; ++i) {
            platform::Clock::advance(0.02);
            window->sendTouch(platform::ui::TouchPhase::Moved, {x, from + (to - from) * i / steps});
            turns();
        }
        window->sendTouch(platform::ui::TouchPhase::Ended, {x, to});
    }

    hrntest::HTTPSAdServer https{hrntest::catalogueFromText(kSwipeCatalogue)};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<HRNBannerView> banner;
};

TEST_F(SwipeToStoreTest, APanUpFromTheSwipeableAreaPullsTheStoreSheetOverTheScreen) {
    auto slot = banner->slot();
    ASSERT_EQ(banner->gestureRecognizers().back(), slot->swipeGestureRecognizer());
    EXPECT_EQ(slot->animation()->direction(), 2);
    EXPECT_EQ(slot->animation()->draggableView(), banner);

    drag(60, 540, 240, 30);
    auto sheet = slot->swipeableStoreProductViewController();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_EQ(slot->animation()->startY(), 530);  // where the pan began
    // Released moving up: the sheet runs on to cover the screen.
    platform::Clock::advance(0.6);
    ASSERT_TRUE(spinSwipeToStore([&] { return sheet->view()->superview() == window; }));
    EXPECT_EQ(sheet->view()->frame(), Rect(0, 0, 320, 568));
    ASSERT_TRUE(spinSwipeToStore([&] { return sheet->product().has_value(); }));
    EXPECT_EQ(sheet->product()->productIdentifier, "900000001");
    ASSERT_TRUE(spinSwipeToStore([&] {
        return heard().find("onSwipeableViewControllerPresentationFinished:swipe") !=
               std::string::npos;
    })) << heard();
    EXPECT_EQ(slot->strongSlotForSwipeToViewController(), slot);

    // Done closes it, backwards, and the creative hears so.
    sheet->done();
    platform::Clock::advance(0.6);
    ASSERT_TRUE(spinSwipeToStore([&] { return root->presentedViewController() == nullptr; }));
    ASSERT_TRUE(spinSwipeToStore([&] {
        return heard().find("onSwipeToViewControllerDismissed:swipe") != std::string::npos;
    })) << heard();
    EXPECT_FALSE(slot->swipeableStoreProductViewController());
    EXPECT_FALSE(slot->strongSlotForSwipeToViewController());
}

TEST_F(SwipeToStoreTest, APanOutsideTheSwipeableAreaDoesNothingAndTheNextIsRecognized) {
    auto slot = banner->slot();
    drag(240, 540, 340, 20);  // the right half is not swipeable
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(slot->swipeGestureRecognizer()->isEnabled());
    platform::Clock::advance(1);
    // Released moving down: the presentation falls back.
    drag(60, 530, 560, 3);  // down, 10 points a step
    EXPECT_TRUE(slot->swipeableStoreProductViewController());
    platform::Clock::advance(0.6);
    ASSERT_TRUE(spinSwipeToStore([&] { return root->presentedViewController() == nullptr; }));
    ASSERT_TRUE(spinSwipeToStore([&] {
        return heard().find("onSwipeableViewControllerPresentationCanceled:swipe") !=
               std::string::npos;
    })) << heard();
}

// The same banner with the SDK core's swipe sampling every second.
class SwipeSamplingTest : public SwipeToStoreTest {
  protected:
    void SetUp() override {
        HRNSDKCoreController::sharedInstance()->setSwipeToViewSamplingInterval(1);
        SwipeToStoreTest::SetUp();
        // The creative keeps each place it is told.
        page(
            "window.visible = []; var toldBefore = window.HSDK_ReceiveMessage;"
            "window.HSDK_ReceiveMessage = function (name, info) {"
            " if (name === 'onAdVisible') window.visible.push(info); toldBefore(name, info); };");
    }
    int told() { return std::stoi(page("String(window.visible.length)")); }
    // The last place told: the ad's top, whether it scrolls, the device's orientation.
    std::string lastTold() {
        return page(
            "var v = window.visible[window.visible.length - 1]; v.creativeFrame.y + ' ' +"
            " v.creativeFrame.height + ' ' + v.deviceFrame.y + ' ' + v.anySuperViewScrollable +"
            " ' ' + v.deviceOrientation");
    }
    // `seconds` of samples, the main loop turning after each.
    void sampleFor(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            platform::Clock::advance(1);
            turns();
            turns();
        }
    }
};

// The ad's place is sampled for the creative and told once per change: a still banner sends
// nothing more, one moved into a scroll view is told again, and switching swiping off and on
// again tells the same place once more.
TEST_F(SwipeSamplingTest, TheAdsPlaceIsToldOncePerChange) {
    ASSERT_TRUE(banner->slot()->swipeToViewControllerChecker());
    // The banner has been sampled (told before or after the creative started keeping them).
    sampleFor(2);
    const int before = told();
    ASSERT_LE(before, 1);
    page("location.href = 'hmsg://ad/disableSwipeToViewController';");
    ASSERT_TRUE(spinSwipeToStore([&] { return !banner->slot()->swipeToViewControllerEnabled(); }));
    page(
        "location.href = 'hmsg://ad/enableSwipeToViewController?"
        "swipe_direction=bottom_to_top&ad_draggable=1';");
    ASSERT_TRUE(spinSwipeToStore([&] { return told() == before + 1; }));
    EXPECT_EQ(lastTold(), "518 50 20 0 portrait");
    sampleFor(3);
    EXPECT_EQ(told(), before + 1);

    auto list = std::make_shared<platform::ui::ScrollView>(Rect(0, 200, 320, 300));
    root->view()->addSubview(list);
    banner->setFrame(Rect(0, 100, 320, 50));
    list->addSubview(banner);
    ASSERT_TRUE(spinSwipeToStore([&] { return told() == before + 2; }));
    EXPECT_EQ(lastTold(), "300 50 20 1 portrait");
    sampleFor(3);
    EXPECT_EQ(told(), before + 2);
}

TEST_F(SwipeToStoreTest, ANewAdClearsTheSwipeAndItsSheet) {
    auto slot = banner->slot();
    drag(60, 540, 300, 24);
    ASSERT_TRUE(slot->swipeableStoreProductViewController());
    slot->willProcessAd();
    EXPECT_FALSE(slot->swipeableStoreProductViewController());
    EXPECT_FALSE(slot->swipeToViewControllerEnabled());
    EXPECT_FALSE(slot->swipeToViewControllerChecker());
}

}  // namespace
