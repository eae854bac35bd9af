// Pan and swipe recognizers, layout by constraints and interactive controller transitions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewControllerTransitioning.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// A few turns of the main loop (the virtual clock does not move).
void turns(int n = 3) {
    // The predicate counts its own calls and turns true on call n + 1: with n = 3 it is false
    // three times and stops the loop on the fourth.
    int count = 0;
    RunLoop::main().runUntil([&] { return ++count > n; }, 2.0);
}

// Runs the loop while moving the virtual clock on by `seconds`, in small steps.
void advance(double seconds) {
    // Time moves in whole steps, so 0.12 would advance the clock by 0.15. Each step gives the loop
    // a turn, so work that falls due along the way can run in order instead of all at the end.
    for (double t = 0; t < seconds; t += 0.05) {
        Clock::advance(0.05);
        turns(1);
    }
    // Lets work queued by the last step run before the caller checks anything.
    turns();
}

class Interaction : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock::useVirtual();
        window = std::make_shared<Window>();
        panel = std::make_shared<View>(Rect(0, 100, 320, 300));
        window->addSubview(panel);
        window->makeKeyAndVisible();
    }
    // A drag from `from` to `to` in `steps` moves, `dt` seconds apart.
    void drag(Point from, Point to, int steps, double dt, bool lift = true) {
        // The clock moves before each move but not before the lift, so the stroke lasts steps * dt
        // and ends at the time and place of the last move. With `lift` false the finger stays down
        // and the caller must send Ended.
        window->sendTouch(TouchPhase::Began, from);
        for (int i = 1; i <= steps; ++i) {
            Clock::advance(dt);
            // The points are evenly spaced and the last one is `to`: from y 200 to 260 in 6 steps
            // gives 210, 220 and so on up to 260.
            window->sendTouch(TouchPhase::Moved, {from.x + (to.x - from.x) * i / steps,
                                                  from.y + (to.y - from.y) * i / steps});
        }
        if (lift) window->sendTouch(TouchPhase::Ended, to);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<View> panel;
};

TEST_F(Interaction, PanBeginsAfterTenPointsAndReportsTranslationAndVelocity) {
    std::vector<GestureState> states;
    Point velocity, translation;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        // The cast holds because this action is only ever given to a pan recognizer.
        auto& p = static_cast<PanGestureRecognizer&>(r);
        states.push_back(p.state());
        velocity = p.velocityInView(nullptr);
        translation = p.translationInView(nullptr);
    });
    panel->addGestureRecognizer(pan);
    window->sendTouch(TouchPhase::Began, {100, 200});
    Clock::advance(0.01);
    window->sendTouch(TouchPhase::Moved, {100, 205});  // under the hysteresis
    EXPECT_TRUE(states.empty());
    Clock::advance(0.01);
    // Now 15 points from touch-down, past the 10 needed, so this move gives Began and the next one
    // Changed.
    window->sendTouch(TouchPhase::Moved, {100, 215});
    Clock::advance(0.1);
    window->sendTouch(TouchPhase::Moved, {100, 245});
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed}));
    // Counted from where the finger went down, not from where Began fired: 245 - 200 = 45.
    EXPECT_EQ(translation, (Point{0, 45}));
    EXPECT_NEAR(velocity.y, 300, 1e-6);  // 30 points in 0.1 s
    window->sendTouch(TouchPhase::Ended, {100, 245});
    EXPECT_EQ(states.back(), GestureState::Ended);
    // The lift adds no time and no distance after the last move, so the speed is kept.
    EXPECT_NEAR(velocity.y, 300, 1e-6);  // lifted while moving

    // Held still before lifting: no speed left; upwards: negative.
    states.clear();
    Clock::advance(1);
    // Five moves of 10 points up, 0.02 s apart. The finger is left down so that it can rest before
    // lifting.
    drag({100, 300}, {100, 250}, 5, 0.02, false);
    EXPECT_LT(pan->velocityInView(nullptr).y, 0);
    // Longer than the 0.1 s of stillness after which the speed counts as zero.
    Clock::advance(0.2);
    window->sendTouch(TouchPhase::Ended, {100, 250});
    // `velocity` was stored by the action for Ended, so this is what a listener would read at the
    // lift.
    EXPECT_EQ(velocity, (Point{0, 0}));
}

TEST_F(Interaction, DisablingABegunPanCancelsItForTheRestOfTheTouch) {
    std::vector<GestureState> states;
    std::shared_ptr<PanGestureRecognizer> pan;
    pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        states.push_back(r.state());
        // Disabling runs the action again, nested in this call, with Cancelled; that inner call
        // enables the recognizer once more. The rest of the drag must still go unseen, or Changed
        // and Ended would follow in `states`.
        if (r.state() == GestureState::Began) r.setEnabled(false);
        if (r.state() == GestureState::Cancelled) r.setEnabled(true);
    });
    panel->addGestureRecognizer(pan);
    drag({100, 200}, {100, 260}, 6, 0.02);
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Cancelled}));
    EXPECT_TRUE(pan->isEnabled());
    // The next drag is recognized again.
    states.clear();
    Clock::advance(1);
    drag({100, 200}, {100, 260}, 6, 0.02);
    ASSERT_FALSE(states.empty());
    // The action cancels this drag as well, so only its first state shows that recognition came
    // back.
    EXPECT_EQ(states.front(), GestureState::Began);
}

TEST_F(Interaction, SwipeRecognizesAQuickStrokeInItsDirectionOnly) {
    struct Case {
        Point to;
        int steps;
        double dt;
        bool recognized;
    };
    // Strokes start at {100, 200}. The first goes 80 right and 10 down in 0.08 s, meeting all
    // three limits. The third falls 90 for 80 along, more than half. The fourth has covered only
    // 40 points at 0.4 s and reaches 60 at 0.6 s, past the 0.5 s allowed. The last travels 30 of
    // the 50 points needed.
    const Case cases[] = {
        {{180, 210}, 4, 0.02, true},   // right, quick
        {{20, 200}, 4, 0.02, false},   // left
        {{180, 290}, 4, 0.02, false},  // too steep
        {{180, 200}, 4, 0.2, false},   // too slow
        {{130, 200}, 4, 0.02, false},  // too short
    };
    for (const Case& c : cases) {
        int swipes = 0;
        auto swipe =
            std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; });
        panel->addGestureRecognizer(swipe);
        Clock::advance(1);
        drag({100, 200}, c.to, c.steps, c.dt);
        EXPECT_EQ(swipes, c.recognized ? 1 : 0) << c.to.x << "," << c.to.y;
        // Removed so that the next case's stroke reaches only its own recognizer.
        panel->removeGestureRecognizer(swipe);
    }
}

TEST_F(Interaction, ConstraintsPlaceViewsAgainstTheHolderAndTheTopGuide) {
    auto controller = std::make_shared<ViewController>();
    window->setRootViewController(controller);
    auto root = controller->view();
    auto content = std::make_shared<View>(Rect(0, 0, 10, 10));
    // Hands placement to the constraints; the 10 by 10 starting frame does not survive the layout.
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(content);
    using A = LayoutConstraint::Attribute;
    auto top = LayoutConstraint::constraintWithItem(content, A::Top, controller->topLayoutGuide(),
                                                    A::Bottom, 1, 0);
    // The negative constant lifts the content's bottom edge 50 points above the root's.
    auto bottom = LayoutConstraint::constraintWithItem(content, A::Bottom, root, A::Bottom, 1, -50);
    root->addConstraints(
        {top, bottom,
         LayoutConstraint::constraintWithItem(content, A::Leading, root, A::Leading, 1, 0),
         LayoutConstraint::constraintWithItem(content, A::Trailing, root, A::Trailing, 1, 0)});
    // A view of its own size, centred, below the content.
    class Fixed : public View {
      public:
        // No constraint gives the badge a width or height, so its size comes from here.
        Size intrinsicContentSize() const override { return {100, 40}; }
    };
    auto badge = std::make_shared<Fixed>();
    badge->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(badge);
    root->addConstraints(
        {LayoutConstraint::constraintWithItem(badge, A::CenterX, root, A::CenterX, 1, 0),
         LayoutConstraint::constraintWithItem(badge, A::Top, content, A::Bottom, 1, 5)});
    root->layoutIfNeeded();
    // The root is 568 high: the bottom edge is at 568 - 50 = 518, and 518 - 20 leaves 498.
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 498));  // below the status bar
    // Centred at (320 - 100) / 2 = 110, and 5 points below the content's bottom at 518.
    EXPECT_EQ(badge->frame(), Rect(110, 523, 100, 40));

    // A changed constant marks the holder; inside an animation the frames move there.
    bottom->setConstant(0);
    // The layout has to run inside the block: that is where the frames change, and so what gets
    // animated.
    View::animate(0.5, [&] { root->layoutIfNeeded(); });
    // frame() gives the final value at once, 568 - 20 = 548; the presentation frame gives what is
    // on screen meanwhile.
    EXPECT_EQ(content->frame(), Rect(0, 20, 320, 548));
    Clock::advance(0.25);
    // Halfway through the 0.5 s the height is midway between 498 and 548.
    EXPECT_NEAR(content->presentationFrame().size.height, 523, 1e-6);
}

// Slides the presented view in from the bottom over the transition's duration.
class SlideUp : public ViewControllerAnimatedTransitioning,
                public ViewControllerTransitioningDelegate,
                public std::enable_shared_from_this<SlideUp> {
  public:
    // Matches the duration given to View::animate below; the two must be changed together.
    double transitionDuration(ViewControllerContextTransitioning*) override { return 1; }
    void animateTransition(
        const std::shared_ptr<ViewControllerContextTransitioning>& context) override {
        using Key = ViewControllerContextTransitioning::Key;
        auto container = context->containerView();
        container->addSubview(context->viewForKey(Key::From));
        auto moving = context->viewForKey(Key::To);
        // Added after the From view, so it lies in front of it.
        container->addSubview(moving);
        const Rect end = container->bounds();
        // When presenting, the view starts one container height down, just out of sight below the
        // bottom edge.
        moving->setFrame(presenting ? Rect(0, end.size.height, end.size.width, end.size.height)
                                    : end);
        ++runs;
        // The first block captures locals by reference, so it must run before animate returns. The
        // second runs later and holds its own copy of the context, which it tells whether the
        // transition completed or was cancelled.
        View::animate(
            1,
            [&] {
                moving->setFrame(
                    presenting ? end : Rect(0, end.size.height, end.size.width, end.size.height));
            },
            [context](bool) { context->completeTransition(!context->transitionWasCancelled()); });
    }
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        const std::shared_ptr<ViewController>&,
        const std::shared_ptr<ViewController>&,
        const std::shared_ptr<ViewController>&) override {
        presenting = true;
        // Needs the object to be owned by a shared_ptr already, as the test creates it.
        return shared_from_this();
    }
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<ViewController>&) override {
        presenting = false;
        return shared_from_this();
    }
    std::shared_ptr<ViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<ViewControllerAnimatedTransitioning>&) override {
        // Asked for presentations only; this class offers no interaction controller for dismissal.
        return interaction;
    }
    std::shared_ptr<PercentDrivenInteractiveTransition> interaction;
    // Set by whichever delegate method was asked last, and read by animateTransition to pick the
    // direction.
    bool presenting = false;
    int runs = 0;
};

TEST_F(Interaction, PercentDrivenPresentationFollowsTheFractionThenFinishesOrCancels) {
    // Both endings start from fresh controllers, so nothing carries over from the finished
    // presentation to the cancelled one.
    for (bool finish : {true, false}) {
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        auto sheet = std::make_shared<ViewController>();
        auto slide = std::make_shared<SlideUp>();
        slide->interaction = std::make_shared<PercentDrivenInteractiveTransition>();
        sheet->setTransitioningDelegate(slide);
        root->presentViewController(sheet, true);
        // Gives the loop a chance to start the transition before the run count is checked.
        turns();
        ASSERT_EQ(slide->runs, 1);
        // Time passing does not move it; the fraction does.
        Clock::advance(5);
        turns();
        // Still at the start position, one full height of 568 down.
        EXPECT_EQ(sheet->view()->presentationFrame().origin.y, 568);
        slide->interaction->updateInteractiveTransition(0.25);
        // A quarter of the way in: 568 * 0.75 = 426.
        EXPECT_NEAR(sheet->view()->presentationFrame().origin.y, 426, 1e-6);
        EXPECT_EQ(root->presentedViewController(), sheet);
        if (finish)
            slide->interaction->finishInteractiveTransition();
        else
            slide->interaction->cancelInteractiveTransition();
        // A tenth of a second on: 0.35 of the way in, or 0.15 on the way back.
        Clock::advance(0.1);
        // 568 * 0.65 = 369.2 when finishing and 568 * 0.85 = 482.8 when cancelling.
        EXPECT_NEAR(sheet->view()->presentationFrame().origin.y, finish ? 369.2 : 482.8, 1e-6);
        // Enough for either ending, with 0.65 or 0.15 of the one-second run left. The helper also
        // turns the loop, which a bare clock step would not.
        advance(1);
        if (finish) {
            EXPECT_EQ(root->presentedViewController(), sheet);
            EXPECT_EQ(sheet->view()->superview(), window);
            EXPECT_EQ(sheet->view()->presentationFrame().origin.y, 0);
            // Dismissal runs the animator alone.
            root->dismissViewController(true);
            turns();
            EXPECT_FALSE(slide->presenting);
            // Longer than the one-second animation, so its completion has run too.
            advance(1.2);
            EXPECT_EQ(root->presentedViewController(), nullptr);
            EXPECT_EQ(sheet->view()->superview(), nullptr);
        } else {
            EXPECT_EQ(root->presentedViewController(), nullptr);
            EXPECT_EQ(sheet->view()->superview(), nullptr);
            // Cancelling must leave the presenting view in the window, as if nothing had been
            // presented.
            EXPECT_EQ(root->view()->superview(), window);
        }
    }
}

TEST_F(Interaction, SnapshotViewKeepsTheLookOfItsMoment) {
    auto source = std::make_shared<View>(Rect(10, 20, 40, 30));
    source->setBackgroundColor(render::Color::fromRGB255(255, 0, 0));
    panel->addSubview(source);
    auto copy = source->snapshotViewAfterScreenUpdates(true);
    // Recoloured after the copy was taken; a copy that still drew from its source would now come
    // out blue.
    source->setBackgroundColor(render::Color::fromRGB255(0, 0, 255));
    EXPECT_EQ(copy->frame(), source->frame());
    auto picture = snapshot(*copy);
    // The point lies inside the 40 by 30 copy, away from its edges. The loose limits below allow
    // for small colour rounding.
    const auto pixel = picture.pixelAt(10, 10);
    EXPECT_GT(pixel.red, 0.9);
    EXPECT_LT(pixel.blue, 0.1);
}

TEST_F(Interaction, InterfaceTurnsAreToldBeforeAndAfter) {
    class Turning : public ViewController {
      public:
        // Receives the new orientation, while the call after the turn receives the old one.
        void willRotateToInterfaceOrientation(int64_t to, double) override {
            calls.push_back("will " + std::to_string(to));
        }
        void didRotateFromInterfaceOrientation(int64_t from) override {
            calls.push_back("did " + std::to_string(from));
        }
        std::vector<std::string> calls;
    };
    auto root = std::make_shared<Turning>();
    window->setRootViewController(root);
    device::turnDevice(3);
    // Turning to the orientation already in force must tell the controller nothing, so the three
    // turns produce two pairs of calls.
    device::turnDevice(3);
    device::turnDevice(1);
    EXPECT_EQ(root->calls, (std::vector<std::string>{"will 3", "did 1", "will 1", "did 3"}));
}

}  // namespace
}  // namespace platform::ui
