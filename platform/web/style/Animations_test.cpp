#include "platform/web/style/Animations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web::style::animations_test {
namespace {

// A document with one <div id=a> in its body, styled by one sheet; the timeline moved by hand
// as the page's frames move it.
class AnimationsTest : public ::testing::Test {
  protected:
    AnimationsTest() {
        document.setObserver([this](const dom::Mutation& m) { computer.mutated(m); });
        html = add(&document.root(), "html");
        body = add(html, "body");
        div = add(body, "div", "a");
        computer.setViewport({800, 600, 1});
    }

    dom::Node* add(dom::Node* parent, std::string_view tag, std::string_view id = {}) {
        dom::Node* node = document.createNode(nextId++, dom::Node::Type::Element, tag);
        if (!id.empty()) document.setAttribute(node, "id", std::string(id));
        document.insertBefore(parent, node, nullptr);
        return node;
    }

    void useSheet(std::string_view css) {
        sheet = StyleSheet::create(css, "https://ad.test/");
        computer.setAuthorStyleSheets({sheet});
    }

    // One frame at `t` seconds: the timeline moves, what moves restyles, and its events are
    // written down as "type name elapsed".
    void frame(double t) {
        DocumentAnimations& animations = computer.animations();
        animations.setTime(t);
        for (uint32_t id : animations.movingElements())
            computer.markAnimated(*document.node(id));
        computer.updateStyle();
        for (const AnimationEvent& e : animations.takeEvents()) {
            char elapsed[32];
            std::snprintf(elapsed, sizeof elapsed, "%g", e.elapsedTime);
            events.push_back(std::string(e.typeName()) + " " + e.name + " " + elapsed);
        }
    }

    std::string value(std::string_view property, dom::Node* element = nullptr) {
        computer.updateStyle();
        const ComputedStyle* style = computer.computedStyle(element ? *element : *div);
        return style ? serializeComputed(*style, *propertyIDFromName(property)) : "(none)";
    }

    void setClass(const std::string& name) { document.setAttribute(div, "class", name); }

    dom::Document document;
    StyleComputer computer{document};
    std::shared_ptr<StyleSheet> sheet;
    uint32_t nextId = 1;
    dom::Node* html = nullptr;
    dom::Node* body = nullptr;
    dom::Node* div = nullptr;
    std::vector<std::string> events;
};

using Lines = std::vector<std::string>;

TEST_F(AnimationsTest, ATransitionRunsFromTheOldValueAndAReversalRunsShorter) {
    useSheet(
        "#a { width: 100px; opacity: 1; transition: width 1s linear, opacity 2s linear 1s }"
        "#a.wide { width: 200px; opacity: 0 }");
    frame(0);
    setClass("wide");
    // Made between frames, it stands at its start until the next frame starts it.
    EXPECT_EQ(value("width"), "100px");
    frame(10);
    frame(10.5);
    EXPECT_EQ(value("width"), "150px");
    EXPECT_EQ(value("opacity"), "1");  // still in its delay
    // Events due at one time go out in the transitions' order: by property name.
    EXPECT_EQ(events, (Lines{"transitionrun opacity 0", "transitionrun width 0",
                             "transitionstart width 0"}));
    events.clear();

    // Back halfway: the reversal runs from 150px for half the time.
    setClass("");
    EXPECT_EQ(value("width"), "150px");
    frame(10.5);
    frame(10.75);
    EXPECT_EQ(value("width"), "125px");
    frame(11);
    EXPECT_EQ(value("width"), "100px");
    // The opacity transition never started: its end changed back to the value it shows.
    EXPECT_EQ(events, (Lines{"transitioncancel opacity 0", "transitioncancel width 0.5",
                             "transitionrun width 0", "transitionstart width 0",
                             "transitionend width 0.5"}));
    events.clear();
    frame(12);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(computer.animations().movingElements().empty());
    EXPECT_EQ(computer.animations().elementCount(), 0u);
}

TEST_F(AnimationsTest, TransitionsStartOnlyForChangesTheyName) {
    useSheet(
        "#a { width: 100px; height: 10px; color: red; transition: width 1s, color 0s }"
        "#a.b { width: 200px; height: 20px; color: blue; }"
        "#a.c { display: none; width: 300px }");
    frame(0);
    setClass("b");
    value("width");
    frame(1);
    frame(1.5);
    EXPECT_NE(value("width"), "200px");
    EXPECT_EQ(value("height"), "20px");           // not named
    EXPECT_EQ(value("color"), "rgb(0, 0, 255)");  // no duration
    // Going out of the box cancels it; coming back from none starts nothing.
    setClass("c");
    frame(1.6);
    EXPECT_EQ(events.back(), "transitioncancel width 0.6");
    setClass("b");
    frame(1.7);
    EXPECT_EQ(value("width"), "200px");
}

TEST_F(AnimationsTest, WhatAChildInheritsFromAMovingParentMovesWithItAndStartsNothing) {
    dom::Node* child = add(div, "span", "s");
    useSheet(
        "#a { color: rgb(0, 0, 0); transition: color 1s linear } #a.red { color: rgb(200, 0, 0) }"
        "#s { transition: all 1s linear }");
    frame(0);
    setClass("red");
    value("color");
    frame(1);
    frame(1.5);
    EXPECT_EQ(value("color", child), "rgb(100, 0, 0)");
    frame(2);
    frame(3);
    EXPECT_EQ(value("color", child), "rgb(200, 0, 0)");
    EXPECT_EQ(events,
              (Lines{"transitionrun color 0", "transitionstart color 0", "transitionend color 1"}));
}

TEST_F(AnimationsTest, AnAnimationRunsItsKeyframesAndSendsItsEventsInOrder) {
    useSheet(
        "@keyframes fade { from { opacity: 0 } 50% { opacity: 0.8; animation-timing-function: "
        "steps(2) } to { opacity: 1 } }"
        "#a { animation: fade 2s linear 2 }");
    frame(0);  // made: it starts at the next frame
    EXPECT_EQ(value("opacity"), "0");
    frame(0);
    frame(0.5);
    EXPECT_EQ(value("opacity"), "0.4");
    frame(1.2);  // in the second half, eased by steps(2): 0.8 until 1.5 s
    EXPECT_EQ(value("opacity"), "0.8");
    frame(1.6);
    EXPECT_EQ(value("opacity"), "0.9");
    frame(2.5);
    frame(4.5);
    EXPECT_EQ(value("opacity"), "1");  // ended, no fill: the element's own value
    EXPECT_EQ(events,
              (Lines{"animationstart fade 0", "animationiteration fade 2", "animationend fade 4"}));
    EXPECT_TRUE(computer.animations().movingElements().empty());
}

// With timings at the ends of what a sheet can say too: each value is where the timing model
// puts it, and a frame that jumps far sends at most one event of a kind, whatever it skipped.
TEST_F(AnimationsTest, DelaysDirectionsFillsAndPausing) {
    struct Case {
        const char* animation;
        double at;
        const char* width;
        size_t eventsAtMost = 2;
    };
    const Case cases[] = {
        {"grow 1s linear 1s", 0.5, "0px"},              // waiting, no fill
        {"grow 1s linear 1s backwards", 0.5, "100px"},  // waiting, filling backwards
        {"grow 1s linear -0.25s", 0, "125px"},          // a negative delay starts in
        {"grow 1s linear reverse", 0.25, "175px"},
        {"grow 1s linear 3 alternate", 1.25, "175px"},  // the second iteration reversed
        {"grow 1s linear 3 alternate-reverse", 0.25, "175px"},
        {"grow 1s linear forwards", 5, "200px"},
        {"grow 1s linear both", 5, "200px"},
        {"grow 1s linear infinite", 1000.25, "125px"},
        {"grow 0s linear infinite forwards", 1, "200px"},  // no duration: at its end
        {"grow 1000000000s linear", 500000000, "150px"},
        {"grow 1s steps(1000000000) ", 0.5, "150px"},
        {"grow 1s linear paused", 0.5, "100px"},
        {"grow 1s linear -1000000000s infinite", 0.25, "125px"},  // far into its iterations
        {"grow 1s linear -1000000000s", 0.25, "0px"},             // long over
        {"grow 1s linear 1000000000s both", 5, "100px", 0},       // waits, filling
        {"grow 1s linear 1000000000s", 1e9 + 0.5, "150px", 1},
        {"grow 1s linear 1e300s", 1e9, "0px", 0},
        {"grow 0s linear infinite", 1e6, "0px"},
        {"grow 1000000000s linear infinite", 1.5e9, "150px"},
        {"grow 0.001s linear infinite", 1e6 + 0.00025, "125px"},
        {"grow 1s steps(1000000000) infinite", 1e6 + 0.25, "125px"},
        {"grow 1000000000s steps(1000000000) infinite", 2.5e9, "150px"},
    };
    for (const Case& c : cases) {
        useSheet(std::string("@keyframes grow { from { width: 100px } to { width: 200px } }"
                             "#a { width: 0px; animation: ") +
                 c.animation + " }");
        computer.animations().setTime(0);
        computer.updateStyle();
        frame(0);
        events.clear();
        frame(c.at);
        EXPECT_EQ(value("width"), c.width) << c.animation << " at " << c.at;
        EXPECT_LE(events.size(), c.eventsAtMost) << c.animation << " at " << c.at;
        // Each case starts over.
        setClass("x");
        useSheet("#a { width: 0px }");
        frame(c.at);
        setClass("");
    }
}

TEST_F(AnimationsTest, APausedAnimationResumesWhereItStood) {
    useSheet(
        "@keyframes grow { from { width: 0px } to { width: 100px } }"
        "#a { animation: grow 1s linear } #a.p { animation-play-state: paused }");
    frame(0);
    frame(0);
    frame(0.25);
    setClass("p");
    frame(0.25);
    frame(5);
    EXPECT_EQ(value("width"), "25px");
    EXPECT_TRUE(computer.animations().movingElements().empty());
    setClass("");
    frame(6);
    frame(6);
    frame(6.5);
    EXPECT_EQ(value("width"), "75px");
}

TEST_F(AnimationsTest, RemovingANameCancelsAndSeveralRunOnOneElement) {
    useSheet(
        "@keyframes w { to { width: 100px } } @keyframes o { to { opacity: 0 } }"
        "@keyframes w2 { from { width: 0px } to { width: 50px } }"
        "#a { width: 0px; animation: w 1s linear, o 1s linear, w2 2s linear } #a.one { animation: "
        "o 1s "
        "linear }");
    frame(0);
    frame(0);
    frame(0.5);
    // The later animation of width wins.
    EXPECT_EQ(value("width"), "12.5px");
    EXPECT_EQ(value("opacity"), "0.5");
    setClass("one");
    EXPECT_EQ(value("width"), "0px");
    frame(0.75);
    // o keeps running where it was.
    EXPECT_EQ(value("opacity"), "0.25");
    EXPECT_EQ(value("width"), "0px");
    EXPECT_EQ(events, (Lines{"animationstart w 0", "animationstart o 0", "animationstart w2 0",
                             "animationcancel w 0.5", "animationcancel w2 0.5"}));
}

// As many keyframes as a sheet holds rules (kMaxStyleSheetRules), and more: the animation
// runs on what the sheet kept, each found by its offset.
TEST_F(AnimationsTest, ThousandsOfKeyframesAreFoundByTheirOffsets) {
    for (int count : {8000, 10000}) {
        // Keyframe i at i / count of the way, `left` i px.
        std::string css =
            "#a { position: absolute; animation: many 10s linear infinite }"
            "@keyframes many {";
        for (int i = 0; i <= count; ++i)
            css += std::to_string(i * 100.0 / count) + "% { left: " + std::to_string(i) + "px }";
        css += "}";
        useSheet(css);
        frame(0);
        frame(0);
        frame(2.5);
        EXPECT_EQ(value("left"), std::to_string(count / 4) + "px") << count;
        frame(1e6 + 7.5);
        EXPECT_EQ(value("left"), std::to_string(count / 4 * 3) + "px") << count;
        setClass("x");
        useSheet("#a { left: 0px }");
        frame(1e6 + 8);
        setClass("");
    }
}

// A thousand elements moving at once, and a thousand names on one element: past the bound on an
// element the rest do not run.
TEST_F(AnimationsTest, AThousandAnimationsRunAndOneElementKeepsItsBound) {
    for (int i = 0; i < 999; ++i)
        add(body, "div");
    std::string names;
    for (int i = 0; i < 1000; ++i)
        names += (i ? ", o" : "o") + std::to_string(i) + " 1s linear";
    useSheet(
        "@keyframes o0 { to { opacity: 0 } } div { animation: o0 1s linear infinite }"
        "#a { animation: " +
        names + " }");
    frame(0);
    frame(0);
    frame(0.5);
    EXPECT_EQ(computer.animations().elementCount(), 1000u);
    EXPECT_EQ(computer.animations().movingElements().size(), 1000u);
    EXPECT_LE(computer.animations().relevantAnimations(div->id()).size(), kMaxAnimationsPerElement);
    // 999 starts, and only o0 of #a's names has keyframes.
    EXPECT_EQ(events.size(), 1000u);
    EXPECT_EQ(value("opacity", body->lastElementChild()), "0.5");
}

// A transition restarted at every frame replaces the one before: one runs, whatever the count.
TEST_F(AnimationsTest, ATransitionRestartedEveryFrameKeepsOne) {
    useSheet("#a { width: 10px; transition: width 1s linear } #a.w { width: 20px }");
    frame(0);
    for (int i = 1; i <= 2000; ++i) {
        setClass(i % 2 ? "w" : "");
        frame(i / 60.0);
        ASSERT_LE(computer.animations().relevantAnimations(div->id()).size(), 1u) << i;
    }
    EXPECT_EQ(computer.animations().elementCount(), 1u);
    setClass("w");
    frame(1000);
    frame(1000.5);
    frame(1002);
    EXPECT_EQ(value("width"), "20px");
    frame(1003);
    EXPECT_EQ(computer.animations().elementCount(), 0u);
}

// Script animations: where each stands after what the page did, frame by frame.
class ScriptAnimationsTest : public AnimationsTest {
  protected:
    ScriptAnimationsTest() { useSheet("#a { position: absolute; left: 0px }"); }
    uint32_t slide(const EffectTiming& timing, const std::string& easing = "") {
        std::vector<ScriptKeyframe> frames(2);
        frames[0].properties = {{"left", "0px"}};
        frames[1].properties = {{"left", "100px"}};
        auto id = computer.animations().addScriptAnimation(div->id(), frames, timing, easing);
        EXPECT_TRUE(id && *id);
        return id ? *id : 0;
    }
    // "play state, current time (ms or -), pending"
    std::string state(uint32_t id) {
        auto s = computer.animations().scriptAnimationState(id);
        if (!s) return "gone";
        static const char* const kNames[] = {"idle", "running", "paused", "finished"};
        std::string out = kNames[int(s->playState)];
        out += ' ';
        out += s->currentTime ? std::to_string(int(std::lround(*s->currentTime * 1000))) : "-";
        if (s->pending) out += " pending";
        return out;
    }
    bool op(uint32_t id, std::string_view name, double value = 0) {
        const bool ok = computer.animations().scriptAnimationOp(id, name, value);
        computer.markAnimated(*div);
        return ok;
    }
    EffectTiming oneSecond() {
        EffectTiming t;
        t.duration = 1;
        return t;
    }
};

TEST_F(ScriptAnimationsTest, PlayPauseSeekAndReverseMoveTheTimeAsTheTimingModelSays) {
    frame(1);
    const uint32_t id = slide(oneSecond());
    EXPECT_EQ(state(id), "running 0 pending");
    frame(2);  // starts here
    frame(2.25);
    EXPECT_EQ(value("left"), "25px");
    op(id, "pause");
    EXPECT_EQ(state(id), "paused 250 pending");
    frame(2.5);  // the pause takes the frame's time
    EXPECT_EQ(state(id), "paused 500");
    frame(9);
    EXPECT_EQ(value("left"), "50px");
    // Reversed while paused: the rate turns when it starts again.
    op(id, "reverse");
    EXPECT_EQ(computer.animations().scriptAnimationState(id)->playbackRate, 1);
    frame(10);
    EXPECT_EQ(computer.animations().scriptAnimationState(id)->playbackRate, -1);
    frame(10.2);
    EXPECT_EQ(state(id), "running 300");
    const uint32_t finishesBefore = computer.animations().scriptAnimationState(id)->finishes;
    frame(10.6);
    EXPECT_EQ(state(id), "finished 0");
    EXPECT_EQ(computer.animations().scriptAnimationState(id)->finishes, finishesBefore + 1);
    // Nothing moves: no frame is wanted once the change has been taken.
    computer.animations().takeScriptChanges();
    EXPECT_FALSE(computer.animations().wantsFrame());
    // Played again backwards from its end; an infinite one cannot be.
    op(id, "play");
    EXPECT_EQ(state(id), "running 1000 pending");
    EffectTiming forever = oneSecond();
    forever.iterations = std::numeric_limits<double>::infinity();
    const uint32_t endless = slide(forever);
    EXPECT_FALSE(op(endless, "finish"));
    op(endless, "playbackRate", -1);
    EXPECT_FALSE(op(endless, "play"));
    op(endless, "cancel");
    EXPECT_EQ(state(endless), "idle -");
}

TEST_F(ScriptAnimationsTest, IterationsDirectionsAndEasingsShapeTheValue) {
    frame(0);
    EffectTiming t = oneSecond();
    t.iterations = 2.5;
    t.direction = Keyword::AlternateReverse;
    t.iterationStart = 0.25;
    t.delay = 0.5;
    t.fill = Keyword::Both;
    const uint32_t id = slide(t, "steps(4)");
    op(id, "pause");
    // (current time ms, left): the first iteration starts a quarter in and runs reversed.
    const std::pair<double, const char*> cases[] = {
        {0, "50px"},     // before, filling backwards: 0.75 stepped, at its step from below
        {500, "75px"},   // the start: 1 - 0.25
        {1000, "25px"},  // 0.75 in: 1 - 0.75
        {1250, "0px"},   // the second iteration runs forwards from 0
        {2500, "75px"},  // the third, reversed again: 1 - 0.25
        {5000, "25px"},  // after, filling: 2.75 iterations in
    };
    for (const auto& [ms, left] : cases) {
        op(id, "currentTime", ms / 1000);
        EXPECT_EQ(value("left"), left) << ms;
    }
}

TEST_F(ScriptAnimationsTest, FinishedFillingAnimationsThatLaterOnesCoverAreReplaced) {
    frame(0);
    EffectTiming t = oneSecond();
    t.fill = Keyword::Forwards;
    const uint32_t first = slide(t);
    const uint32_t second = slide(t);
    frame(0.1);
    frame(2);
    auto s = computer.animations().scriptAnimationState(first);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->replaced);
    EXPECT_FALSE(computer.animations().scriptAnimationState(second)->replaced);
    EXPECT_EQ(value("left"), "100px");
    // The page's object for the replaced one goes: so does the animation.
    computer.animations().orphanScriptAnimation(first);
    EXPECT_FALSE(computer.animations().scriptAnimationState(first));
    // One still applying stays while orphaned, and goes once it ends.
    const uint32_t third = slide(oneSecond());
    computer.animations().orphanScriptAnimation(third);
    frame(2.1);
    EXPECT_TRUE(computer.animations().scriptAnimationState(third));
    frame(4);
    EXPECT_FALSE(computer.animations().scriptAnimationState(third));
}

TEST_F(ScriptAnimationsTest, PastTheBoundTheStillOnesGoFirstThenNewOnesDoNotRun) {
    frame(0);
    EffectTiming t = oneSecond();
    t.iterations = std::numeric_limits<double>::infinity();
    const uint32_t done = slide(oneSecond());
    op(done, "finish");
    for (size_t i = 1; i < kMaxScriptAnimations; ++i)
        slide(t);
    EXPECT_EQ(computer.animations().scriptAnimationCount(), kMaxScriptAnimations);
    std::vector<ScriptKeyframe> frames(1);
    frames[0].properties = {{"left", "1px"}};
    // The finished one makes room.
    auto made = computer.animations().addScriptAnimation(div->id(), frames, t, "");
    ASSERT_TRUE(made);
    EXPECT_NE(*made, 0u);
    EXPECT_FALSE(computer.animations().scriptAnimationState(done));
    // Then there is none to let go of.
    made = computer.animations().addScriptAnimation(div->id(), frames, t, "");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, 0u);
    EXPECT_EQ(computer.animations().scriptAnimationCount(), kMaxScriptAnimations);
    // The newest that runs is on top: halfway from what those below give (50px) to its 1px.
    frame(1);
    frame(1.5);
    EXPECT_EQ(value("left"), "25.5px");
}

}  // namespace
}  // namespace platform::web::style::animations_test
