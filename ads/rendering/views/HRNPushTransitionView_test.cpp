/*
 * These tests drive the looping view on a virtual clock, so seconds of display time pass without
 * waiting. Each test sets a list, moves the clock to just before or just after a step is due and
 * checks which view is current. The second test also changes the duration and the list midway, to
 * show that steps queued earlier have no effect.
 */
#include "ads/rendering/views/HRNPushTransitionView.h"

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

namespace {

using platform::ui::Rect;
using platform::ui::View;

class PushTransitionViewTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::Clock::useVirtual(); }
    // Moves the clock `seconds` on and runs what came due.
    static void pass(double seconds) {
        platform::Clock::advance(seconds);
        // Runs until nothing is left that is due, as a step that runs also queues the next one.
        while (platform::RunLoop::main().runOnce(0)) {
        }
    }
    std::vector<std::shared_ptr<View>> views(int count) {
        std::vector<std::shared_ptr<View>> made;
        for (int i = 0; i < count; ++i)
            made.push_back(std::make_shared<View>(Rect(0, 0, 10, 10)));
        return made;
    }
    std::shared_ptr<HRNPushTransitionView> view = HRNPushTransitionView::create(Rect(0, 0, 40, 20));
};

TEST_F(PushTransitionViewTest, EachViewStaysItsTimeThenTheNextPushesItOut) {
    auto three = views(3);
    view->setViews(three);
    EXPECT_EQ(view->currentView(), three[0]);
    EXPECT_EQ(three[0]->superview(), view->clippingView());
    // The centre of the 40 by 20 frame given to the fixture's view.
    EXPECT_EQ(three[0]->center(), (platform::ui::Point{20, 10}));
    pass(4.9);
    EXPECT_EQ(view->currentView(), three[0]);
    pass(0.2);  // 1 s of push and 4 s of presentation
    EXPECT_EQ(view->currentView(), three[1]);
    EXPECT_EQ(three[0]->superview(), nullptr);
    EXPECT_TRUE(view->clippingView()->animationForKey<platform::ui::Transition>("PushNewView"));
    pass(5);
    EXPECT_EQ(view->currentView(), three[2]);
    pass(5);
    EXPECT_EQ(view->currentView(), three[0]);  // round again
    EXPECT_EQ(view->currentViewIndex(), 0u);
}

TEST_F(PushTransitionViewTest, AChangeRestartsTheTimingAndOneViewNeverMoves) {
    auto two = views(2);
    view->setViews(two);
    pass(3);
    view->setPresentationDuration(2);  // the pending step is dropped; 3 s from now
    // The clock is now at 5.9 s, past the 5 s at which the first step was due, so an unchanged
    // view proves that step was dropped.
    pass(2.9);
    EXPECT_EQ(view->currentView(), two[0]);
    pass(0.2);
    EXPECT_EQ(view->currentView(), two[1]);
    // A new list shows its first view; the next step moves to its second.
    auto next = views(2);
    view->setViews(next);
    EXPECT_EQ(view->currentView(), next[0]);
    // The shorter presentation time outlives the change of list: 1 + 2 = 3 s.
    pass(3.1);
    EXPECT_EQ(view->currentView(), next[1]);

    auto one = views(1);
    view->setViews(one);
    // Long enough for six steps of 3 s, had a single view been animated.
    pass(20);
    EXPECT_EQ(view->currentView(), one[0]);
    view->setViews({});
    EXPECT_EQ(view->currentView(), nullptr);
    EXPECT_TRUE(view->clippingView()->subviews().empty());
}

}  // namespace
