/*
 * Checks the animations as data: key paths, durations, end points and fill settings are read from
 * what the manager returns or has put on a view, and no animation is played. The fixture's 320 by
 * 480 view has its middle at (160, 240), the point that the slide tests measure from. The tests go
 * from the animations as built, through adding them with a block and a stop delegate, to layer
 * transitions, and end with the framework marked as absent.
 */
#include "puffin/views/PFAnimationManager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/Runtime.h"
#include "puffin/core/PFPlatformFrameworks.h"

namespace {

using platform::ui::Animation;
using platform::ui::BasicAnimation;
using platform::ui::KeyframeAnimation;
using platform::ui::Point;
using platform::ui::Rect;

class PFAnimationManagerTest : public ::testing::Test {
  protected:
    // Runs before each test, since the manager reaches the animation framework by name and returns
    // null when a name is not found.
    void SetUp() override { PFRegisterClasses(); }
    // GoogleTest makes a new fixture object for each test, so animations added in one test are not
    // on the view of the next.
    std::shared_ptr<platform::ui::View> view =
        std::make_shared<platform::ui::View>(Rect{0, 0, 320, 480});
};

TEST_F(PFAnimationManagerTest, EachTypeBuildsItsEntranceAndExit) {
    // The loop holds the exit to the same key path and duration as the entrance. The keyframes
    // flag is for the entrance alone, because type 2 bounces in with keyframes but goes out as a
    // basic animation.
    struct Case {
        int type;
        const char* keyPath;
        bool keyframes;   // in
        double duration;  // in, for d = 0.3
    };
    const double d = 0.3;
    // 0 and 42 lie outside 1..9 and must give what type 2 gives. Type 3 expects 1.5 * 0.3 = 0.45.
    // Type 7 is written as double(0.001f) because EXPECT_DOUBLE_EQ would tell that value from the
    // double 0.001.
    const Case cases[] = {
        {1, "transform", false, d},
        {2, "transform.scale", true, d},
        {0, "transform.scale", true, d},
        {42, "transform.scale", true, d},
        {3, "transform", true, 1.5 * d},
        {4, "position", false, d},
        {5, "position", false, d},
        {6, "opacity", false, d},
        {7, "opacity", false, double(0.001f)},
        {8, "position", false, d},
        {9, "position", false, d},
    };
    for (const Case& c : cases) {
        // Adds the type to each failure message, as all cases fail on the same lines.
        SCOPED_TRACE(c.type);
        auto in = PFAnimationManager::transitionInAnimation(c.type, view.get(), d);
        auto out = PFAnimationManager::transitionOutAnimation(c.type, view.get(), d);
        // An assertion and not an expectation, because the pointers are used next; a failure ends
        // the whole test and not just this case.
        ASSERT_TRUE(in && out);
        auto inProperty = std::dynamic_pointer_cast<platform::ui::PropertyAnimation>(in);
        auto outProperty = std::dynamic_pointer_cast<platform::ui::PropertyAnimation>(out);
        ASSERT_TRUE(inProperty && outProperty);
        // Both directions must share the key path: it is the key on the view, and with another one
        // the exit would run beside the entrance instead of replacing it.
        EXPECT_EQ(inProperty->keyPath, c.keyPath);
        EXPECT_EQ(outProperty->keyPath, c.keyPath);
        EXPECT_EQ(std::dynamic_pointer_cast<KeyframeAnimation>(in) != nullptr, c.keyframes);
        EXPECT_DOUBLE_EQ(in->duration, c.duration);
        EXPECT_DOUBLE_EQ(out->duration, c.duration);
        // Entrances go when done; exits stay at their end until the view goes.
        EXPECT_TRUE(in->removedOnCompletion);
        EXPECT_FALSE(out->removedOnCompletion);
        EXPECT_EQ(in->fillMode, platform::ui::FillMode::Forwards);
        EXPECT_EQ(out->fillMode, platform::ui::FillMode::Forwards);
    }
    // Type 2's exit shrinks to nothing.
    auto shrink = std::dynamic_pointer_cast<BasicAnimation>(
        PFAnimationManager::transitionOutAnimation(2, view.get(), d));
    ASSERT_TRUE(shrink);
    EXPECT_EQ(shrink->fromValue->number(), 1.0);
    EXPECT_EQ(shrink->toValue->number(), 0.0);
}

TEST_F(PFAnimationManagerTest, SlidesStartAWholeSideAwayAndComeToTheCentre) {
    auto top = std::dynamic_pointer_cast<BasicAnimation>(
        PFAnimationManager::transitionInAnimation(4, view.get(), 0.2));
    ASSERT_TRUE(top && top->fromValue && top->toValue);
    // The slide starts one height above the middle, at 240 - 480 = -240. The numbers hold for an
    // interface orientation that leaves the top as the top.
    EXPECT_EQ(top->fromValue->point(), (Point{160, 240 - 480}));
    EXPECT_EQ(top->toValue->point(), (Point{160, 240}));
    auto right = std::dynamic_pointer_cast<BasicAnimation>(
        PFAnimationManager::transitionOutAnimation(9, view.get(), 0.2));
    ASSERT_TRUE(right && right->fromValue && right->toValue);
    EXPECT_EQ(right->fromValue->point(), (Point{160, 240}));
    // For an exit the middle is the start, and the point one width to the right, 160 + 320 = 480,
    // is the end.
    EXPECT_EQ(right->toValue->point(), (Point{160 + 320, 240}));
    // Centred on half the view's size, wherever the view stands.
    auto placed = std::make_shared<platform::ui::View>(Rect{20, 40, 320, 480});
    auto bottom = std::dynamic_pointer_cast<BasicAnimation>(
        PFAnimationManager::transitionInAnimation(5, placed.get(), 0.2));
    ASSERT_TRUE(bottom && bottom->fromValue && bottom->toValue);
    // If the origin (20, 40) were counted in, this would be (180, 760) instead of (160, 720).
    EXPECT_EQ(bottom->fromValue->point(), (Point{160, 240 + 480}));
    EXPECT_EQ(bottom->toValue->point(), (Point{160, 240}));
}

TEST_F(PFAnimationManagerTest, ANilLayerStillGivesTheTurnsFromAZeroTransformInPerspective) {
    auto turn = std::dynamic_pointer_cast<BasicAnimation>(
        PFAnimationManager::transitionInAnimation(1, nullptr, 0.2));
    ASSERT_TRUE(turn && turn->toValue);
    const auto t = turn->toValue->transform();
    // toValue of an entrance is the unturned transform, so it shows what was made for the missing
    // view: m34 is set, while m11 and m44 are 0 where an identity would have 1.
    EXPECT_DOUBLE_EQ(t.m34, -1.0 / 1500);
    EXPECT_EQ(t.m11, 0);
    EXPECT_EQ(t.m44, 0);
    // Type 3 goes through the rotate, scale and translate functions, so this tries all three on
    // the zero transform.
    EXPECT_TRUE(PFAnimationManager::transitionOutAnimation(3, nullptr, 0.2));
    // Without a layer nothing is added and the block is not called.
    bool called = false;
    EXPECT_FALSE(
        PFAnimationManager::transitionInWithAnimationTypeLayerDurationAnimationConfigurationBlock(
            1, nullptr, 0.2, [&](Animation&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(PFAnimationManagerTest, TheBlockConfiguresTheAnimationBeforeItIsAddedAndItsDelegateRuns) {
    bool stopped = false;
    // Made without a callback and called further down, to show that an empty one is skipped.
    auto noCallback = PFAnimationManager::animationDidStopDelegateWithCallback(nullptr);
    ASSERT_TRUE(
        PFAnimationManager::transitionInWithAnimationTypeLayerDurationAnimationConfigurationBlock(
            6, view, 0.2, [&](Animation& animation) {
                // Differs from the 0.2 passed in, so reading 0.5 back from the view shows that the
                // block ran before the animation was added.
                animation.duration = 0.5;
                animation.delegate = PFAnimationManager::animationDidStopDelegateWithCallback(
                    [&](Animation&, bool) { stopped = true; });
            }));
    // The test never names a key; "opacity" is the key path of type 6.
    auto added = view->animationForKey<Animation>("opacity");
    ASSERT_TRUE(added);
    EXPECT_DOUBLE_EQ(added->duration, 0.5);
    ASSERT_TRUE(added->delegate);
    // The delegate is called by hand, since nothing plays the animation. The callback ignores its
    // argument, so a copy will do.
    auto copy = added->copy();
    added->delegate->animationDidStopFinished(*copy, false);
    EXPECT_TRUE(stopped);                               // finished or not
    noCallback->animationDidStopFinished(*copy, true);  // does nothing

    // The exit takes the entrance's place on the same property.
    EXPECT_TRUE(PFAnimationManager::transitionOutWithAnimationTypeLayer(6, view));
    auto exit = view->animationForKey<BasicAnimation>("opacity");
    ASSERT_TRUE(exit);
    // This tells the two apart: the flag is true on a type 6 entrance and false on its exit, so
    // the exit now holds the key.
    EXPECT_FALSE(exit->removedOnCompletion);

    // Each kind goes under its own key path.
    EXPECT_TRUE(PFAnimationManager::transitionInWithAnimationTypeLayer(2, view));
    EXPECT_TRUE(view->animationForKey<Animation>("transform.scale"));
    EXPECT_TRUE(PFAnimationManager::transitionInWithAnimationTypeLayer(4, view));
    EXPECT_TRUE(view->animationForKey<Animation>("position"));
}

TEST_F(PFAnimationManagerTest, LayerTransitionsByType) {
    using namespace platform::ui;
    struct Case {
        int type;
        const char* kind;
        const char* side;
    };
    // Takes the first and last number of the push and reveal runs, and 99 for the fallback. A fade
    // sets no side, hence the empty text for type 6.
    const Case cases[] = {
        {4, kTransitionMoveIn, kTransitionFromTop},
        {5, kTransitionMoveIn, kTransitionFromBottom},
        {6, kTransitionFade, ""},
        {8, kTransitionMoveIn, kTransitionFromLeft},
        {9, kTransitionMoveIn, kTransitionFromRight},
        {10, kTransitionPush, kTransitionFromTop},
        {13, kTransitionPush, kTransitionFromRight},
        {14, kTransitionReveal, kTransitionFromTop},
        {17, kTransitionReveal, kTransitionFromRight},
        {99, kTransitionMoveIn, kTransitionFromLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto t =
            std::dynamic_pointer_cast<Transition>(PFAnimationManager::layerTransition(c.type, 0.3));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->type, c.kind);
        EXPECT_EQ(t->subtype, c.side);
        EXPECT_DOUBLE_EQ(t->duration, 0.3);
    }
    // Kept out of the table because type 7 ignores the 0.3 and sets a duration of its own.
    auto instant =
        std::dynamic_pointer_cast<Transition>(PFAnimationManager::layerTransition(7, 0.3));
    ASSERT_TRUE(instant);
    EXPECT_EQ(instant->type, kTransitionFade);
    EXPECT_EQ(instant->subtype, kTransitionFromBottom);
    EXPECT_DOUBLE_EQ(instant->duration, double(0.001f));
    EXPECT_TRUE(PFAnimationManager::transitionWithAnimationTypeLayer(10, view));
    // A transition has no key path, so it is found under the fixed key.
    EXPECT_TRUE(view->animationForKey<Animation>("transition"));
}

TEST_F(PFAnimationManagerTest, WithoutTheAnimationFrameworkNothingIsMade) {
    // Lookups by name in this framework now fail. Types 2 and 6 are ones that the tests above
    // build with success, so a null result comes from the missing framework and not from the
    // number.
    platform::runtime::markFrameworkAbsent("QuartzCore");
    EXPECT_FALSE(PFAnimationManager::transitionInAnimation(2, view.get(), 0.2));
    EXPECT_FALSE(PFAnimationManager::layerTransition(6, 0.2));
    EXPECT_FALSE(PFAnimationManager::transitionInWithAnimationTypeLayer(2, view));
    // Goes further than the false result above: the view holds no animation under any key.
    EXPECT_TRUE(view->animationKeys().empty());
}

}  // namespace
