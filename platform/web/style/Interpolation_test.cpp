/*
 * Drives the timing functions, the interpolation and its two predicates from CSS text, so that
 * parser, computed values and serialiser all take part in each expectation. One helper turns
 * declarations into a computed style on top of the initial one, and another builds two such
 * styles, interpolates a single property between them and serialises the result. The table tests
 * feed rows of inputs and expected text or numbers through these helpers. No state passes from one
 * row to the next, since each builds its own styles.
 */
#include "platform/web/style/Interpolation.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/web/style/DeclarationBlock.h"
#include "platform/web/style/Parser.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style::interpolation_test {
namespace {

// The computed style of an element whose only declarations are `css`, on the initial style.
ComputedStyle styleOf(const std::string& css) {
    // Text that does not parse leaves no entry behind, so the result is then simply the initial
    // style and a mistyped case shows up as an unexpected value.
    DeclarationBlock block;
    block.setCssText(css);
    ComputedStyle style = ComputedStyle::initial();
    ComputeContext context;
    // Both the parent and the starting style are the initial style, so an inherited or
    // font-relative value has a fixed base, such as the 16px that makes line-height 2 come out as
    // 32px.
    context.parent = &ComputedStyle::initial();
    context.viewportWidth = 800, context.viewportHeight = 600;
    for (const auto& entry : block.entries()) {
        // Entries are applied in block order. A case can therefore set another property before the
        // one under test, as the drop-shadow row with "color: blue" does.
        if (!entry.isCustom()) applyValue(style, entry.id, *entry.value, context);
    }
    return style;
}

// The end values are pasted after "property: ", so one may carry further declarations after a
// semicolon. The answer is the serialised computed value, not the text that was passed in.
std::string between(const std::string& property,
                    const std::string& from,
                    const std::string& to,
                    double progress) {
    // The property must be a name that propertyIDFromName knows, because the optional is
    // dereferenced without a check.
    const PropertyID id = *propertyIDFromName(property);
    const ComputedStyle a = styleOf(property + ": " + from), b = styleOf(property + ": " + to);
    // Starting from a copy of the first style gives interpolate a complete style to write into;
    // the one property under test is read back from it.
    ComputedStyle out = a;
    interpolate(id, a, b, progress, out);
    return serializeComputed(out, id);
}

// Every function goes through the parser first, so the rows cover the keyword forms as well as the
// arithmetic behind them.
TEST(TimingFunctionTest, KeywordsBeziersAndStepsAtTheirPoints) {
    struct Case {
        const char* function;
        double input;
        bool before;
        double expected;
    };
    // With steps(4), 0.3 lies in the second of four intervals: floor(1.2) is 1, and 1/4 gives
    // 0.25. jump-both has five jumps, so 0 gives 1/5 and 0.99 gives 4/5, while jump-none with two
    // steps has one jump and switches straight from 0 to 1 at 0.5. The overshooting curve is
    // symmetric, so input 0.5 falls at its parameter 0.5, where y is 0.375 * 1.5 + 0.375 * 1.5 +
    // 0.125 = 1.25.
    const Case cases[] = {
        {"linear", 0.3, false, 0.3},
        {"ease", 0.5, false, 0.8024033877},
        {"ease-in", 0.5, false, 0.3153568},
        {"ease-out", 0.5, false, 0.6846432},
        {"ease-in-out", 0.5, false, 0.5},
        {"ease-in-out", 0, false, 0},
        {"ease-in-out", 1, false, 1},
        {"cubic-bezier(0, 0, 1, 1)", 0.42, false, 0.42},
        // Overshooting: y beyond [0, 1] in the middle.
        {"cubic-bezier(0.3, 1.5, 0.7, 1.5)", 0.5, false, 1.25},
        {"steps(4)", 0.3, false, 0.25},
        {"steps(4)", 1, false, 1},
        {"steps(4, jump-start)", 0, false, 0.25},
        {"steps(4, jump-start)", 0, true, 0},  // the before flag at a step
        {"steps(4, start)", 0.3, false, 0.5},
        {"step-start", 0.1, false, 1},
        {"step-end", 0.9, false, 0},
        {"steps(2, jump-none)", 0.49, false, 0},
        {"steps(2, jump-none)", 0.5, false, 1},
        {"steps(4, jump-both)", 0, false, 0.2},
        {"steps(4, jump-both)", 0.99, false, 0.8},
        {"steps(1000000000)", 0.5, false, 0.5},
    };
    for (const Case& c : cases) {
        DeclarationBlock block;
        block.setCssText(std::string("transition-timing-function: ") + c.function);
        // A rejected function would leave the block empty, and entries()[0] below would then read
        // past its end; ASSERT stops the test before that.
        ASSERT_EQ(block.length(), 1u) << c.function;
        ComputedStyle style = ComputedStyle::initial();
        applyValue(style, PropertyID::TransitionTimingFunction, *block.entries()[0].value, {});
        // The initial value (ease) is kept as none.
        const StyleValuePtr& kept = style.transitionTimingFunction;
        // fromValue takes one item, so a list hands over its first. A null pointer goes through as
        // it is and comes back as ease, which is what the "ease" row relies on. The pointer
        // borrows from the style, which has to outlive its use.
        const StyleValue* item = !kept                                  ? nullptr
                                 : kept->type == StyleValue::Type::List ? kept->items[0].get()
                                                                        : kept.get();
        const TimingFunction f = TimingFunction::fromValue(item);
        // The tolerance leaves room for the bezier expectations, which are rounded decimals.
        EXPECT_NEAR(f.evaluate(c.input, c.before), c.expected, 1e-5)
            << c.function << " at " << c.input;
    }
}

TEST(InterpolationTest, ValuesBetweenTwoComputedValues) {
    struct Case {
        const char* property;
        const char* from;
        const char* to;
        // May lie outside 0 to 1, as it does under an overshooting easing.
        double progress;
        const char* expected;
    };
    // Some results rest on rounding or on a filled-in end. z-index 1 to 4 gives 2.5 and rounds to
    // 3; red to blue gives 127.5 a channel and rounds to 128. A shorter filter list is padded with
    // functions that do nothing, so none to opacity(0.5) runs from 1 and gives 0.75. scale(2) to
    // rotate(90deg) halves to a scale of 1.5 and a turn of 45 degrees, and 1.5 * cos(45deg) is
    // 1.06066. Discrete pairs are probed at 0.4 and 0.6, on either side of the switch.
    const Case cases[] = {
        {"opacity", "0", "1", 0.25, "0.25"},
        {"opacity", "0", "1", 1.4, "1"},  // an overshoot stays in range
        {"width", "10px", "30px", 0.5, "20px"},
        {"width", "0%", "100%", 0.5, "50%"},
        {"width", "10px", "50%", 0.5, "calc(25% + 5px)"},
        {"width", "0px", "10px", -0.5, "0px"},  // never negative
        {"margin-left", "0px", "-20px", 0.5, "-10px"},
        {"left", "calc(10% + 10px)", "30px", 0.5, "calc(5% + 20px)"},
        // A sum's length may pass below zero on the way; only the whole is kept from it.
        {"width", "calc(20% + 10px)", "calc(80% - 20px)", 0.65, "calc(59% - 9.5px)"},
        {"background-size", "100px 60px", "150px 90px", 0.5, "125px 75px"},
        {"background-size", "50% 100%", "20% 60%", 0.5, "35% 80%"},
        {"background-size", "auto", "100px 50px", 0.4, "auto"},  // discrete
        {"background-size", "cover", "contain", 0.6, "contain"},
        {"filter", "grayscale(0)", "grayscale(1)", 0.25, "grayscale(0.25)"},
        {"filter", "brightness(1) contrast(1)", "brightness(0.4) contrast(1.5)", 0.5,
         "brightness(0.7) contrast(1.25)"},
        {"filter", "none", "sepia(1) opacity(0.5)", 0.5, "sepia(0.5) opacity(0.75)"},
        {"filter", "blur(4px) hue-rotate(90deg)", "blur(2px)", 0.5, "blur(3px) hue-rotate(45deg)"},
        {"filter", "blur(4px)", "invert(1)", 0.4, "blur(4px)"},  // unlike: discrete
        // drop-shadow(): offsets, blur and colour; from none, a transparent shadow of no size.
        {"filter", "none", "drop-shadow(10px 20px 4px red)", 0.5,
         "drop-shadow(rgba(255, 0, 0, 0.5) 5px 10px 2px)"},
        {"filter", "drop-shadow(0 0 0 red)", "drop-shadow(10px -10px 8px blue)", 0.25,
         "drop-shadow(rgb(191, 0, 64) 2.5px -2.5px 2px)"},
        {"filter", "blur(2px) drop-shadow(4px 4px 0 black)",
         "blur(4px) drop-shadow(8px 0 2px black)", 0.5,
         "blur(3px) drop-shadow(rgb(0, 0, 0) 6px 2px 1px)"},
        {"filter", "drop-shadow(2px 2px 2px red) blur(2px)", "drop-shadow(4px 4px 2px red)", 0.5,
         "drop-shadow(rgb(255, 0, 0) 3px 3px 2px) blur(1px)"},
        // A missing colour is the element's colour at that end (set here before the filter).
        {"filter", "drop-shadow(4px 4px 0 red)",
         "none; color: blue; filter: drop-shadow(8px 8px 0)", 0.5,
         "drop-shadow(rgb(128, 0, 128) 6px 6px 0px)"},
        // Past the end (an overshooting easing) the blur stays at zero.
        {"filter", "drop-shadow(0 0 4px red)", "drop-shadow(0 0 0 red)", 1.5,
         "drop-shadow(rgb(255, 0, 0) 0px 0px 0px)"},
        {"filter", "drop-shadow(2px 2px red)", "blur(2px)", 0.4,
         "drop-shadow(rgb(255, 0, 0) 2px 2px 0px)"},  // unlike: discrete
        {"clip-path", "inset(0 0 0 0)", "inset(10px 50% 20px 10px)", 0.5,
         "inset(5px 25% 10px 5px)"},
        {"clip-path", "circle(10px at 50% 50%)", "circle(110px at 50% 50%)", 0.25,
         "circle(35px at 50% 50%)"},
        {"clip-path", "polygon(0 0, 100% 0, 100% 100%)", "polygon(50% 0, 100% 50%, 0 100%)", 0.5,
         "polygon(25% 0px, 100% 25%, 50% 100%)"},
        {"clip-path", "circle(10px)", "inset(10px)", 0.4, "circle(10px)"},  // unlike: discrete
        {"clip-path", "none", "circle(10px)", 0.6, "circle(10px)"},
        {"width", "auto", "100px", 0.4, "auto"},  // discrete
        {"width", "auto", "100px", 0.6, "100px"},
        {"font-size", "10px", "20px", 0.3, "13px"},
        {"color", "red", "blue", 0.5, "rgb(128, 0, 128)"},
        {"background-color", "transparent", "red", 0.5, "rgba(255, 0, 0, 0.5)"},
        {"border-top-color", "currentcolor", "red", 0, "rgb(0, 0, 0)"},
        {"z-index", "1", "4", 0.5, "3"},
        {"z-index", "auto", "4", 0.4, "auto"},
        {"line-height", "normal", "2", 0.6, "32px"},
        {"visibility", "hidden", "visible", 0.1, "visible"},
        {"visibility", "visible", "hidden", 0.9, "visible"},
        {"visibility", "visible", "hidden", 1, "hidden"},
        {"visibility", "hidden", "collapse", 0.4, "hidden"},
        {"transform", "translateX(0px)", "translateX(100px)", 0.5, "matrix(1, 0, 0, 1, 50, 0)"},
        // Like functions turn: a half turn's middle is a quarter turn, not a collapse.
        {"transform", "rotate(0deg)", "rotate(180deg)", 0.5, "matrix(0, 1, -1, 0, 0, 0)"},
        {"transform", "rotate(0deg)", "rotate(360deg)", 0.25, "matrix(0, 1, -1, 0, 0, 0)"},
        {"transform", "none", "scale(2)", 0.5, "matrix(1.5, 0, 0, 1.5, 0, 0)"},
        {"transform", "scale(2)", "none", 0.5, "matrix(1.5, 0, 0, 1.5, 0, 0)"},
        {"transform", "translate(10px, 20px) scale(2)", "translate(30px, 40px) scale(4)", 0.5,
         "matrix(3, 0, 0, 3, 20, 30)"},
        // Unlike lists through their matrices.
        {"transform", "scale(2)", "rotate(90deg)", 0.5,
         "matrix(1.06066, 1.06066, -1.06066, 1.06066, 0, 0)"},
        {"transform", "translateX(10px)", "scale(3)", 0.5, "matrix(2, 0, 0, 2, 5, 0)"},
        // A percentage of the box cannot go through a matrix: discrete.
        {"transform", "translateX(50%)", "rotate(90deg)", 0.4, "matrix(1, 0, 0, 1, 0, 0)"},
        {"box-shadow", "none", "10px 10px 0px red", 0.5, "rgba(255, 0, 0, 0.5) 5px 5px 0px 0px"},
        {"box-shadow", "inset 2px 2px red", "4px 4px red", 0.4,
         "rgb(255, 0, 0) 2px 2px 0px 0px inset"},
        {"translate", "none", "100px 50px", 0.5, "50px 25px"},
        {"rotate", "0deg", "90deg", 0.5, "45deg"},
        {"scale", "1", "3", 0.5, "2"},
        {"transform-origin", "0px 0px", "100px 50%", 0.5, "50px calc(25% + 0px)"},
        {"border-top-left-radius", "0px", "20px", 0.5, "10px"},
        {"display", "block", "flex", 0.4, "block"},
        {"display", "block", "flex", 0.5, "flex"},
    };
    for (const Case& c : cases) {
        // The comparison is on exact text, so a change to how computed values are serialised shows
        // up here too.
        EXPECT_EQ(between(c.property, c.from, c.to, c.progress), c.expected)
            << c.property << ": " << c.from << " to " << c.to << " at " << c.progress;
    }
}

TEST(InterpolationTest, WhatTransitionsAndWhatIsDiscrete) {
    struct Case {
        const char* property;
        const char* from;
        const char* to;
        bool interpolates;
    };
    // A keyword such as auto or min-content has no number to move from. hidden to collapse stays
    // discrete because neither end is visible, and a percentage translation cannot be reduced to a
    // matrix without its box, whereas rotate and skewX can.
    const Case cases[] = {
        {"opacity", "0", "1", true},
        {"width", "10px", "50%", true},
        {"width", "auto", "10px", false},
        {"height", "10px", "min-content", false},
        {"visibility", "hidden", "visible", true},
        {"visibility", "hidden", "collapse", false},
        {"display", "none", "block", false},
        {"box-shadow", "inset 1px 1px red", "1px 1px red", false},
        {"transform", "translateX(50%)", "rotate(1deg)", false},
        {"transform", "rotate(1deg)", "skewX(10deg)", true},
    };
    for (const Case& c : cases) {
        const PropertyID id = *propertyIDFromName(c.property);
        const ComputedStyle a = styleOf(std::string(c.property) + ": " + c.from);
        const ComputedStyle b = styleOf(std::string(c.property) + ": " + c.to);
        EXPECT_EQ(canInterpolate(id, a, b), c.interpolates) << c.property << " " << c.from;
        // Confirms that the two ends really differ, so a "false" above cannot come from two equal
        // values.
        EXPECT_FALSE(sameComputedValue(id, a, b)) << c.property;
    }
}

// Each restyle computes its own transforms and shadows: equal ones are the same value (a transition
// running towards one keeps running when the element is restyled), different ones are not.
TEST(InterpolationTest, ListsComputedTwiceAreTheSameValue) {
    const char* cases[][2] = {
        {"transform", "translateX(200px) rotate(10deg)"},
        {"box-shadow", "0 0 4px 2px rgba(255, 0, 0, 0.5)"},
    };
    for (const auto& [property, value] : cases) {
        const PropertyID id = *propertyIDFromName(property);
        // The same text is parsed and computed twice on purpose: the two styles hold separately
        // built lists, which have to be compared by content.
        const ComputedStyle a = styleOf(std::string(property) + ": " + value);
        const ComputedStyle b = styleOf(std::string(property) + ": " + value);
        EXPECT_TRUE(sameComputedValue(id, a, b)) << property;
        EXPECT_FALSE(sameComputedValue(id, a, ComputedStyle::initial())) << property;
    }
    // Same function, different argument: comparing only the number or kind of the functions would
    // wrongly call these equal.
    EXPECT_FALSE(sameComputedValue(PropertyID::Transform, styleOf("transform: translateX(1px)"),
                                   styleOf("transform: translateX(2px)")));
}

}  // namespace
}  // namespace platform::web::style::interpolation_test
