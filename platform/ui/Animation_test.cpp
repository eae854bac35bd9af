/*
 * Checks animations from the bare timing arithmetic up to the pixels drawn and the callbacks
 * delivered. Most tests put a view on the virtual clock, add a record or run an animation block,
 * step time with Clock::advance, and compare the presentation values with the model values.
 * Advancing the clock is enough to change what is presented, but completions and delegate calls
 * also need the main run loop to turn, so tests that expect them pump it. The clock and the main
 * loop are shared by the tests, which is why times are taken relative to Clock::now() and not from
 * zero.
 */
#include "platform/ui/Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/ui/View.h"

namespace platform::ui {
namespace {

// The virtual clock counts on from the machine's uptime, so a time difference carries the
// rounding of numbers that large (about 1e-11 s a day into uptime): presentations are compared
// to a millionth.
constexpr double kNear = 1e-6;

constexpr double kForever = std::numeric_limits<double>::infinity();

// The block sets the model to its final state at once, and the presentation travels there from the
// old state. Half way through the 0.3 s, x has gone from 0 to 50 and alpha from 1 to 0.6.
TEST(BlockAnimation, ModelAtOnceDrawnOverTimeCompletionAfterTheDuration) {
    Clock::useVirtual();
    auto root = std::make_shared<View>(Rect(0, 0, 200, 100));
    root->setBackgroundColor(Color::white());
    auto v = std::make_shared<View>(Rect(0, 0, 20, 20));
    v->setBackgroundColor({1, 0, 0, 1});
    root->addSubview(v);

    bool done = false;
    View::animate(
        0.3,
        [&] {
            v->setFrame(Rect(100, 0, 20, 20));
            v->setAlpha(0.2);
        },
        [&](bool finished) {
            EXPECT_TRUE(finished);
            done = true;
        });
    EXPECT_EQ(v->frame(), Rect(100, 0, 20, 20));
    EXPECT_DOUBLE_EQ(v->alpha(), 0.2);
    EXPECT_EQ(v->presentationFrame(), Rect(0, 0, 20, 20));

    Clock::advance(0.15);
    EXPECT_NEAR(v->presentationFrame().minX(), 50, kNear);
    EXPECT_NEAR(v->presentationAlpha(), 0.6, kNear);
    // What is drawn is where the presentation is.
    render::Bitmap mid = snapshot(*root);
    // The pixel coordinates fit two pixels to a point: (120, 20) is the point (60, 10), the middle
    // of a view now spanning x 50 to 70, and (10, 20) is the point (5, 10), which it has left. At
    // alpha 0.6 the red is mixed with white, so the check asks for "not white" instead of red.
    EXPECT_FALSE(render::testing::colorNear(mid.pixelAt(120, 20), Color::white()));
    EXPECT_TRUE(render::testing::colorNear(mid.pixelAt(10, 20), Color::white()));

    Clock::advance(0.1);
    // At 0.25 s of 0.3 the loop gets a turn in which the completion could run too early; the next
    // step reaches the full duration.
    RunLoop::main().runOnce(0);
    EXPECT_FALSE(done);
    Clock::advance(0.05);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 2.0));
    EXPECT_EQ(v->presentationFrame(), v->frame());
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 0.2);

    // A change outside an animation is drawn at once.
    v->setFrame(Rect(0, 50, 20, 20));
    EXPECT_EQ(v->presentationFrame(), Rect(0, 50, 20, 20));
}

TEST(BlockAnimation, ZeroDurationStillCompletesOnALaterTurn) {
    Clock::useVirtual();
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    bool done = false;
    View::animate(
        0, [&] { v->setAlpha(0.5); }, [&](bool) { done = true; });
    // Even with nothing to wait for, the completion must not run inside animate, although the new
    // alpha is already presented.
    EXPECT_FALSE(done);
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 0.5);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 2.0));
}

// Builds an opacity animation that goes from 1 to `to` and back and holds its end. A whole number
// of cycles ends at 1 again; a count ending in one half stops at `to`.
BasicAnimation blink(double to, double duration, double repeat) {
    auto a = BasicAnimation::withKeyPath("opacity");
    a.fromValue = 1.0;
    a.toValue = to;
    a.duration = duration;
    a.autoreverses = true;
    a.repeatCount = repeat;
    a.fillMode = FillMode::Forwards;
    a.removedOnCompletion = false;
    return a;
}

// Calls valueAt directly, with no view or clock: beginTime stays 0, so the case's time is the time
// into the animation.
TEST(OpacityAnimation, ValueOverTime) {
    BasicAnimation once = BasicAnimation::withKeyPath("opacity");
    once.fromValue = 0.2;
    once.toValue = 1.0;
    once.duration = 1.0;
    BasicAnimation half = blink(0, 1, 1.5);
    BasicAnimation oneWayKept = once;
    oneWayKept.fillMode = FillMode::Forwards;
    oneWayKept.removedOnCompletion = false;
    BasicAnimation noFrom = once;
    noFrom.fromValue.reset();

    struct Case {
        const char* name;
        const BasicAnimation& animation;
        double t;
        std::optional<double> expected;
    };
    // In the blink cases a pass lasts 1 s and a cycle 2 s, going from 1 to 0 and back. At 2.25 the
    // second cycle is a quarter of the way down, which gives 0.75. At 9 the time is pinned to the
    // active end of 3, the bottom of the second cycle, so 0 is held.
    const Case cases[] = {
        {"fade-in start", once, 0, 0.2},
        {"fade-in middle", once, 0.5, 0.6},
        {"fade-in after the end", once, 1.0, std::nullopt},
        {"kept after the end", oneWayKept, 5, 1.0},
        {"from the model", noFrom, 0.5, 0.75},  // model 0.5
        {"blink down", half, 0.5, 0.5},
        {"blink back", half, 1.5, 0.5},
        {"second cycle", half, 2.25, 0.75},
        {"part of a cycle, end kept", half, 9, 0.0},
    };
    for (const auto& c : cases) {
        // The 0.5 is the model value, used by the case without a fromValue: half way from 0.5 to 1
        // is 0.75.
        auto v = c.animation.valueAt(c.t, 0.5);
        // This has to be an ASSERT, because the comparison below dereferences the expected value.
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.name;
        if (v) {
            EXPECT_NEAR(*v, *c.expected, kNear) << c.name;
        }
    }
    // 1.5 cycles of two 1 s passes.
    EXPECT_DOUBLE_EQ(half.activeDuration(), 3);
    EXPECT_TRUE(std::isinf(blink(0.2, 0.3, kForever).activeDuration()));
}

TEST(OpacityAnimation, BlinkRecordIsInspectableDrivesWhatIsDrawnAndIsRemovable) {
    Clock::useVirtual();
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    v->addAnimation(blink(0.4, 0.2, 6), "opacity");

    auto record = v->animationForKey("opacity");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->keyPath, "opacity");
    // The stored value compares with a plain number through AnimationValue's conversion to double.
    EXPECT_EQ(record->fromValue, 1.0);
    EXPECT_EQ(record->toValue, 0.4);
    EXPECT_DOUBLE_EQ(record->duration, 0.2);
    EXPECT_TRUE(record->autoreverses);
    EXPECT_DOUBLE_EQ(record->repeatCount, 6);
    EXPECT_EQ(record->beginTime, Clock::now());
    EXPECT_EQ(v->animationKeys(), std::vector<std::string>{"opacity"});

    // Half of the 0.2 s pass from 1 to 0.4 gives 0.7, and the next 0.1 s reaches the turning point
    // at 0.4.
    Clock::advance(0.1);
    EXPECT_NEAR(v->presentationAlpha(), 0.7, kNear);
    EXPECT_DOUBLE_EQ(v->alpha(), 1);  // the model is untouched
    Clock::advance(0.1);
    EXPECT_NEAR(v->presentationAlpha(), 0.4, kNear);
    Clock::advance(3);  // six cycles of 0.4 s are over: held at the end value, still listed
    EXPECT_NEAR(v->presentationAlpha(), 1.0, kNear);
    EXPECT_TRUE(v->animationForKey("opacity"));

    // The model gets a value different from the held 1.0, so the last check can tell that removal
    // brought the model back.
    v->setAlpha(0.3);
    v->removeAllAnimations();
    EXPECT_TRUE(v->animationKeys().empty());
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 0.3);
}

TEST(OpacityAnimation, FinishedRecordsAreDroppedUnlessKept) {
    Clock::useVirtual();
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto fade = BasicAnimation::withKeyPath("opacity");
    fade.fromValue = 0.2;
    fade.toValue = 1.0;
    fade.duration = 1.0;
    v->addAnimation(fade, "opacity");
    v->addAnimation(blink(0.2, 0.3, kForever), "mark");
    // Left at the default duration of 0.25 s and without values, this record is there to expire.
    // The list that follows also fixes the order of the keys as the order of adding.
    v->addAnimation(BasicAnimation::withKeyPath("position"), "moving");
    EXPECT_EQ(v->animationKeys(), (std::vector<std::string>{"opacity", "mark", "moving"}));
    // Far past the ends of the 1 s and 0.25 s records, while the endless one has no end to pass.
    Clock::advance(1000);
    EXPECT_EQ(v->animationKeys(), std::vector<std::string>{"mark"});
    EXPECT_FALSE(v->animationForKey("opacity"));

    // Adding under a key in use replaces the animation and starts it again.
    v->addAnimation(blink(0.6, 0.3, kForever), "mark");
    EXPECT_EQ(v->animationForKey("mark")->toValue, 0.6);
    EXPECT_EQ(v->animationForKey("mark")->beginTime, Clock::now());
    v->removeAnimationForKey("mark");
    EXPECT_TRUE(v->animationKeys().empty());
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

using render::testing::colorNear;

const Color kAnimationRed{1, 0, 0, 1};
const Color kAnimationBlue{0, 0, 1, 1};
const Color kAnimationGreen{0, 1, 0, 1};

// Records the stops it hears.
class StopRecorder : public AnimationDelegate {
  public:
    void animationDidStart(Animation&) override { ++starts; }
    void animationDidStopFinished(Animation&, bool finished) override { stops.push_back(finished); }
    int starts = 0;
    std::vector<bool> stops;
};

// Setting m34 makes the transform non-affine, so a turned view is drawn with one side larger than
// the other.
Transform3D perspective() {
    Transform3D t;
    t.m34 = -1.0 / 1500;
    return t;
}

TEST(PropertyAnimation, PresentationValuesAtFixedTimes) {
    Clock::useVirtual();
    auto v = std::make_shared<View>(Rect(0, 0, 320, 568));
    const double d = 0.2555;

    // A bounce: keyframes of the scale with their key times.
    auto bounce = KeyframeAnimation::withKeyPath("transform.scale");
    // The float literals are off from their decimal values by some 1e-8, so the scale checks below
    // allow 1e-6.
    bounce.values = {0.6f, 1.1f, 0.9f, 1.0};
    bounce.keyTimes = {0, 0.6f, 0.8f, 1.0};
    bounce.duration = d;
    bounce.fillMode = FillMode::Forwards;
    v->addAnimation(bounce, "transform.scale");
    // A drop from above the screen to the centre.
    auto drop = BasicAnimation::withKeyPath("position");
    // The start is one view height above the centre: y = 284 - 568 = -284.
    drop.fromValue = Point{160, 284 - 568};
    drop.toValue = Point{160, 284};
    drop.duration = d;
    v->addAnimation(drop, "position");
    // An eased fade.
    auto fade = BasicAnimation::withKeyPath("opacity");
    fade.fromValue = 0.0;
    fade.toValue = 1.0;
    fade.duration = 1;
    fade.timingFunction = TimingFunction::named(TimingFunction::Name::EaseIn);
    v->addAnimation(fade, "opacity");

    EXPECT_NEAR(v->presentationTransform().m11, 0.6, 1e-6);
    // At progress 0 the fromValue is returned as stored, so exact comparison works here.
    EXPECT_EQ(v->presentationCenter(), (Point{160, -284}));
    EXPECT_EQ(v->presentationAlpha(), 0);
    // Progress 0.3 is half of the first segment, which ends at 0.6, so the scale is midway between
    // 0.6 and 1.1. The drop has no key times and is simply 30% done, at y = -113.6.
    Clock::advance(0.3 * d);  // half way to the second key
    EXPECT_NEAR(v->presentationTransform().m11, 0.85, 1e-6);
    EXPECT_NEAR(v->presentationTransform().m22, 0.85, 1e-6);
    EXPECT_NEAR(v->presentationCenter().y, 284 - 568 * 0.7, 1e-6);
    // Progress is now 0.7, the middle of the segment from 0.6 to 0.8.
    Clock::advance(0.4 * d);  // half way from 1.1 to 0.9
    EXPECT_NEAR(v->presentationTransform().m11, 1.0, 1e-6);
    Clock::advance(0.3 * d);
    EXPECT_EQ(v->presentationCenter(), (Point{160, 284})) << "removed: the model again";
    EXPECT_EQ(v->presentationTransform(), Transform3D()) << "a kept scale of 1";
    // The steps so far add up to d, so this brings the clock to 0.5 s, the middle of the fade.
    Clock::advance(0.5 - d);
    EXPECT_NEAR(v->presentationAlpha(), 0.3154, 0.002) << "eased in: slow at first";
    Clock::advance(0.5);
    EXPECT_EQ(v->presentationAlpha(), 1);
    EXPECT_EQ(v->alpha(), 1);

    // A turn in from the left with perspective, and the way back to the model.
    auto turn = BasicAnimation::withKeyPath("transform");
    turn.fromValue = render::transform3DTranslate(
        render::transform3DRotate(perspective(), -M_PI / 3, 0, 1, 0), -500, 0, 0);
    // The end value differs from the identity model, so the last check of this turn can tell a
    // removed animation from one held at its end.
    turn.toValue = perspective();
    turn.duration = d;
    v->addAnimation(turn, "transform");
    EXPECT_EQ(v->presentationTransform(), turn.fromValue->transform());
    Clock::advance(d / 2);
    Transform3D mid = v->presentationTransform();
    EXPECT_FALSE(mid.isAffine());
    EXPECT_LT(mid.m41, 0) << "still left of its place";
    Clock::advance(d / 2);
    EXPECT_EQ(v->presentationTransform(), Transform3D()) << "removed on completion";

    // Before a later begin time, backwards fill shows the start.
    auto late = BasicAnimation::withKeyPath("position.x");
    late.fromValue = 0.0;
    late.toValue = 100.0;
    late.beginTime = Clock::now() + 1;
    late.duration = 1;
    late.fillMode = FillMode::Backwards;
    // The record's key is free text and differs from the key path, which is what selects the
    // property.
    v->addAnimation(late, "late");
    // The model's centre is at x = 160, so 0 can come only from the backwards fill.
    EXPECT_EQ(v->presentationCenter().x, 0);
    // One second of waiting and half of the 1 s pass.
    Clock::advance(1.5);
    EXPECT_NEAR(v->presentationCenter().x, 50, 1e-6);
}

TEST(PropertyAnimation, DrawingShowsTheStateMidAnimation) {
    Clock::useVirtual();
    auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
    root->setBackgroundColor(Color::white());
    auto card = std::make_shared<View>(Rect(100, 100, 100, 100));
    card->setBackgroundColor(kAnimationRed);
    root->addSubview(card);
    // Takes a fresh snapshot on each call and converts points to pixels, so the checks hold at any
    // bitmap scale.
    auto at = [&](double x, double y) {
        render::Bitmap b = snapshot(*root);
        return b.pixelAt(int(x * b.scale()), int(y * b.scale()));
    };

    auto shrink = BasicAnimation::withKeyPath("transform.scale");
    shrink.fromValue = 1.0;
    shrink.toValue = 0.0;
    shrink.duration = 1;
    card->addAnimation(shrink, "shrink");
    Clock::advance(0.5);  // half size about the centre: 125..175
    EXPECT_TRUE(colorNear(at(110, 150), Color::white()));
    EXPECT_TRUE(colorNear(at(130, 150), kAnimationRed));
    card->removeAnimationForKey("shrink");

    // Turned about the y axis with perspective: the near side (right) is taller than the far.
    card->setTransform(render::transform3DRotate(perspective(), -M_PI / 3, 0, 1, 0));
    render::Bitmap turned = snapshot(*root);
    // Counts the red pixels in one column, which measures how tall the card is drawn at that x.
    auto redRows = [&](double x) {
        int n = 0;
        for (int y = 0; y < turned.pixelHeight(); ++y) {
            if (colorNear(turned.pixelAt(int(x * turned.scale()), y), kAnimationRed, 0.2)) ++n;
        }
        return n;
    };
    // A turn of 60 degrees halves the width, to roughly 125..175 about the centre at 150, so x =
    // 110 lies outside it.
    EXPECT_EQ(redRows(110), 0) << "the turned card is narrower";
    EXPECT_GT(redRows(170), redRows(130));
    EXPECT_GT(redRows(130), 0);

    // A block animation of the transform moves what is drawn, not the model.
    card->setTransform(Transform3D());
    View::animate(1, [&] { card->setTransform(Transform3D::makeTranslation(100, 0, 0)); });
    Clock::advance(0.5);
    EXPECT_NEAR(card->presentationTransform().m41, 50, 1e-6);
    EXPECT_EQ(card->transform().m41, 100);
    // Shifted by 50, the card covers x 150 to 250, so 240 is on it and 120 is background.
    EXPECT_TRUE(colorNear(at(240, 150), kAnimationRed));
    EXPECT_TRUE(colorNear(at(120, 150), Color::white()));
}

TEST(Transition, FramesMoveOrBlendTheOldLookIntoTheNew) {
    Clock::useVirtual();
    struct Case {
        const char* type;
        const char* subtype;
        // Colours at x = 25 and x = 75 of a 100-point view, half way.
        Color left, right;
    };
    // Two colours in the old look show whether it moved. Half way in from the left, red covers
    // 0..50 in both move-in and push. At x = 75 a still old look shows its own green, while one
    // pushed by 50 shows what was at 25, blue.
    const Case cases[] = {
        // The old look: blue on the left half, green on the right; the new one red.
        {kTransitionMoveIn, kTransitionFromLeft, kAnimationRed, kAnimationGreen},
        {kTransitionPush, kTransitionFromLeft, kAnimationRed, kAnimationBlue},
        {kTransitionMoveIn, kTransitionFromRight, kAnimationBlue, kAnimationRed},
        {kTransitionReveal, kTransitionFromLeft, kAnimationRed, kAnimationBlue},
        {kTransitionFade, "", Color{0.5, 0, 0.5, 1}, Color{0.5, 0.5, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.subtype);
        auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
        root->setBackgroundColor(Color::white());
        auto panel = std::make_shared<View>(Rect(0, 0, 100, 100));
        panel->setBackgroundColor(kAnimationGreen);
        auto half = std::make_shared<View>(Rect(0, 0, 50, 100));
        half->setBackgroundColor(kAnimationBlue);
        panel->addSubview(half);
        root->addSubview(panel);

        Transition t;
        t.type = c.type;
        t.subtype = c.subtype;
        t.duration = 1;
        // The transition must be added before the panel changes: the look at this moment is the
        // old one, and the edits below make the new one.
        panel->addAnimation(t, "transition");
        half->removeFromSuperview();
        panel->setBackgroundColor(kAnimationRed);
        EXPECT_TRUE(panel->isInTransition());
        Clock::advance(0.5);
        render::Bitmap b = snapshot(*root);
        EXPECT_TRUE(colorNear(b.pixelAt(int(25 * b.scale()), 50 * int(b.scale())), c.left, 0.03));
        EXPECT_TRUE(colorNear(b.pixelAt(int(75 * b.scale()), 50 * int(b.scale())), c.right, 0.03));
        Clock::advance(0.5);
        EXPECT_FALSE(panel->isInTransition());
        render::Bitmap after = snapshot(*root);
        EXPECT_TRUE(colorNear(after.pixelAt(int(25 * after.scale()), 50), kAnimationRed));
    }
}

// The cases share one view and one template. Each adds the animation with a new recorder, acts on
// it, and then expects exactly one stop carrying the right flag.
TEST(AnimationDelegate, StopIsToldOnceWithWhetherItFinished) {
    Clock::useVirtual();
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto fade = BasicAnimation::withKeyPath("opacity");
    // No toValue is given, so the fade would run to the model's alpha.
    fade.fromValue = 0.0;
    fade.duration = 1;

    struct Case {
        const char* name;
        std::function<void(View&, BasicAnimation&)> act;
        std::vector<bool> stops;
    };
    const Case cases[] = {
        {"runs to its end", [](View&, BasicAnimation&) { Clock::advance(1); }, {true}},
        {"kept by fill, then removed",
         [](View& view, BasicAnimation&) {
             Clock::advance(2);
             // The condition never holds, so this just turns the loop for 0.05 s. The stop for the
             // natural end is delivered here, before the removal, which must not add a second one.
             RunLoop::main().runUntil([] { return false; }, 0.05);
             view.removeAllAnimations();
         },
         {true}},
        {"removed half way",
         [](View& view, BasicAnimation&) {
             Clock::advance(0.5);
             view.removeAnimationForKey("fade");
         },
         {false}},
        {"replaced under its key",
         [](View& view, BasicAnimation& a) {
             // The replacement gets no delegate, so the recorder hears about the replaced record
             // alone. The running record is a copy and keeps its own delegate.
             a.delegate = nullptr;
             view.addAnimation(a, "fade");
         },
         {false}},
        {"removed after its end, before the timer ran",
         [](View& view, BasicAnimation&) {
             // The clock has passed the end but the loop has not turned. The flag follows the
             // clock, so this still counts as finished.
             Clock::advance(1);
             view.removeAnimationForKey("fade");
         },
         {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<StopRecorder>();
        BasicAnimation a = fade;
        a.delegate = recorder;
        // The setup depends on the case's name: a name containing "fill" makes the record stay
        // after its end. Renaming a case can change what it tests.
        if (std::string(c.name).find("fill") != std::string::npos) {
            a.fillMode = FillMode::Forwards;
            a.removedOnCompletion = false;
        }
        v->addAnimation(a, "fade");
        EXPECT_TRUE(recorder->stops.empty()) << "never inside the call";
        c.act(*v, a);
        // Wait for the first stop, then go well past the 1 s duration and turn the loop again, so
        // that a second stop would show up in the comparison.
        RunLoop::main().runUntil([&] { return !recorder->stops.empty(); }, 2);
        Clock::advance(5);
        RunLoop::main().runUntil([] { return false; }, 0.05);
        EXPECT_EQ(recorder->stops, c.stops);
        EXPECT_EQ(recorder->starts, 1);
        // Leaves the shared view empty for the next case.
        v->removeAllAnimations();
    }

    // Forever blinking stops only by removal, unfinished.
    auto recorder = std::make_shared<StopRecorder>();
    BasicAnimation forever = blink(0.2, 0.3, kForever);
    forever.delegate = recorder;
    v->addAnimation(forever, "blink");
    // A cycle takes 0.6 s, so many have gone by, and none of their ends may count as a stop.
    Clock::advance(100);
    RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_TRUE(recorder->stops.empty());
    v->removeAllAnimations();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !recorder->stops.empty(); }, 2));
    EXPECT_EQ(recorder->stops, std::vector<bool>{false});
}

// Removal half way must complete the block once, with false, and put the view at its model
// position.
TEST(BlockAnimation, RemovingAllAnimationsCompletesUnfinished) {
    Clock::useVirtual();
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<bool> done;
    View::animate(
        1,
        [&] {
            v->setCenter({100, 100});
        },
        [&](bool finished) { done.push_back(finished); });
    Clock::advance(0.5);
    // A 10 by 10 view at the origin has its centre at 5, and half way from 5 to 100 is 52.5.
    EXPECT_NEAR(v->presentationCenter().x, 52.5, kNear);
    v->removeAllAnimations();
    EXPECT_EQ(v->presentationCenter(), (Point{100, 100})) << "at the model at once";
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !done.empty(); }, 2));
    // Passes the time at which the animation would have ended, to show that no second completion
    // follows.
    Clock::advance(1);
    RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(done, std::vector<bool>{false});
}

}  // namespace
}  // namespace platform::ui
