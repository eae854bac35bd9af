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

TEST_F(AnimationsTest, DelaysDirectionsFillsAndPausing) {
    struct Case {
        const char* animation;
        double at;
        const char* width;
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
    };
    for (const Case& c : cases) {
        useSheet(std::string("@keyframes grow { from { width: 100px } to { width: 200px } }"
                             "#a { width: 0px; animation: ") +
                 c.animation + " }");
        computer.animations().setTime(0);
        computer.updateStyle();
        frame(0);
        frame(c.at);
        EXPECT_EQ(value("width"), c.width) << c.animation << " at " << c.at;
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

// As many keyframes as a sheet holds rules (kMaxStyleSheetRules).
TEST_F(AnimationsTest, ThousandsOfKeyframesAreFoundByTheirOffsets) {
    std::string css = "@keyframes many {";
    for (int i = 0; i <= 8000; ++i)
        css += std::to_string(i / 80.0) + "% { left: " + std::to_string(i) + "px }";
    css += "} #a { position: absolute; animation: many 10s linear infinite }";
    useSheet(css);
    frame(0);
    frame(0);
    frame(2.5);
    EXPECT_EQ(value("left"), "2000px");
    frame(1e6 + 7.5);
    EXPECT_EQ(value("left"), "6000px");
}

}  // namespace
}  // namespace platform::web::style::animations_test
