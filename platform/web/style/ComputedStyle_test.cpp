/*
 * Checks the text and field values that small style attributes compute to, mostly against answers
 * written out by hand. Most cases take the same path: a style starts as initial, inherits from a
 * finished parent, has its declarations parsed, reduced to one value per longhand and applied in
 * PropertyID order, is fixed up by adjustComputedStyle, and is then written by serializeComputed.
 * The order matters, since a child reads its parent's finished values and the fix-ups read several
 * finished properties together. Later tests leave out the steps they don't need, look at Length
 * fields directly, or pass a hand-filled UsedBox to serializeResolved.
 */
#include "platform/web/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/web/dom/Node.h"
#include "platform/web/style/Parser.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {
namespace {

// A style attribute's declarations as the cascade would apply them: parsed, later ones
// replacing earlier ones, in PropertyID order.
void applyDeclarations(ComputedStyle& style, std::string_view text, const ComputeContext& ctx) {
    // Holds at most one entry per longhand, the latest one seen. A shorthand such as margin adds
    // one entry for each longhand it stands for, so later code deals with longhands alone.
    std::vector<std::pair<PropertyID, StyleValuePtr>> cascaded;
    for (const auto& d : parseDeclarationList(text)) {
        auto id = propertyIDFromName(d.name);
        // A name that isn't a known property is skipped and the declarations around it still
        // apply. A misspelt property in a test's declarations therefore raises no error here; it
        // shows up only if the expected value differs from what the style would have had anyway.
        if (!id) continue;
        // If a value yields no entries, the body doesn't run, so an earlier declaration of the
        // same property keeps its place in the list instead of being cleared.
        for (auto& entry : parseDeclaration(*id, d.value)) {
            // Dropping the earlier entry first keeps the one-per-longhand rule. With "border: 1px
            // solid red; border-left-color: blue", the shorthand puts in a red left colour, then
            // the second declaration removes that entry and adds the blue one. The other three
            // sides stay red, which is why the border shorthand then has no single value to write.
            std::erase_if(cascaded, [&](const auto& e) { return e.first == entry.first; });
            cascaded.push_back(entry);
        }
    }
    // applyValue requires this order, fonts first, then color, then the rest, whatever order the
    // text has. For example "filter: drop-shadow(1px 2px); color: blue" expects a blue shadow:
    // computed filters hold resolved colours, so color has to be applied before filter although it
    // is written after it. Each ID occurs once by now, so no ties are left to settle.
    std::stable_sort(cascaded.begin(), cascaded.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The value is passed by reference, so an entry in the list must hold a non-null pointer.
    for (const auto& [id, value] : cascaded)
        applyValue(style, id, *value, ctx);
}

// A div with `childStyle` inside a div with `parentStyle` (inside body and html, unstyled).
ComputedStyle styleOf(std::string_view parentStyle, std::string_view childStyle) {
    // Assigning from initial() makes a copy, so the shared initial style is left alone and later
    // changes touch this local style. The root has no parent, hence the null pointer and isRoot
    // set to true, which makes its initial inline display a block one.
    ComputedStyle root = ComputedStyle::initial();
    adjustComputedStyle(root, nullptr, true);
    ComputedStyle body = ComputedStyle::initial();
    inheritFrom(body, root);
    // body gets its block display directly and goes without adjustComputedStyle. Its
    // childrenLayoutParentDisplay keeps the default, Inline, which is not a flex or grid
    // container, so the outer div isn't blockified because of body.
    body.display = Keyword::Block;
    ComputedStyle parent = ComputedStyle::initial();
    inheritFrom(parent, body);
    // rootFontSize keeps its default of 16, which matches the unstyled root, so 1.5rem is 24px
    // whatever the parent's font-size is. The 800 by 600 viewport gives the expected 80px for
    // 10svw and 60px for 10dvh. With no element and no resolveURL, attr() reads as "" and url()
    // values stay as written.
    ComputeContext parentContext{.parent = &body, .viewportWidth = 800, .viewportHeight = 600};
    // Plays the part of the browser's default rule for a div, as the initial display is inline. It
    // is set before the declarations so that a display in the text replaces it.
    parent.display = Keyword::Block;
    applyDeclarations(parent, parentStyle, parentContext);
    // The parent has to be finished, values and fix-ups both, before the child is started: the
    // child copies its inherited values below and reads its display while being fixed up. With
    // "bolder" on both divs the weights go from 400 to 700 on the parent and from 700 to 900 on
    // the child.
    adjustComputedStyle(parent, &body, false);
    ComputedStyle child = ComputedStyle::initial();
    inheritFrom(child, parent);
    child.display = Keyword::Block;
    // The context keeps a raw pointer to the local parent, which stays alive until this function
    // returns. The child itself is returned by value and keeps no link to it.
    ComputeContext childContext{.parent = &parent, .viewportWidth = 800, .viewportHeight = 600};
    applyDeclarations(child, childStyle, childContext);
    // Comes last because the fix-ups depend on several properties together. "display: inline;
    // float: left" can become block only once both are known, and "overflow-x: hidden" turns the
    // untouched overflow-y from visible to auto.
    adjustComputedStyle(child, &parent, false);
    return child;
}

// Gives the text for one property of the inner div. The property must be a name that
// propertyIDFromName knows, since its result is dereferenced straight away; unlike the
// declarations, this argument has no path for unknown names.
std::string computed(std::string_view parentStyle,
                     std::string_view childStyle,
                     std::string_view property) {
    return serializeComputed(styleOf(parentStyle, childStyle), *propertyIDFromName(property));
}

// One table row. The rows are filled by position, so the order of these four members is part of
// the tables' format.
struct ComputedCase {
    // Declarations of the outer div, empty for none. They matter through inheritance, as the base
    // for em, percentages, larger and bolder, and as the container that decides whether the inner
    // div is a flex or grid item.
    const char* parent;
    // Declarations of the inner div, the one whose value is checked. An empty text checks what the
    // div has from its initial and inherited values.
    const char* child;
    // May be a longhand or a shorthand. A shorthand whose longhands have no common short form is
    // expected to give an empty string, as "border" does when only border-top was set.
    const char* property;
    // Compared character by character, so number formatting counts as well as the value. Numbers
    // carry six significant digits: 10.123456789px is written 10.1235px, and 1234567.8px is
    // written 1.23457e+06px.
    const char* expected;
};

// What headless Chromium's getComputedStyle answered for the same two divs.
TEST(ComputedStyleTest, MatchesTheReferenceBrowser) {
    // Some of the arithmetic behind the rows: larger multiplies by 1.2 and smaller divides by it,
    // so 16px gives 19.2px or 13.3333px. An angle of 0.1rad is about 5.73 degrees and is cut down
    // to the quarter degree below, 5.5. Border widths drop their fraction but stay at least 1px
    // when there is a style: 2.7px gives 2px, 0.5px gives 1px. A calc() of 10px - 20px is 0px as a
    // width, while margin-top keeps its -10px. A margin of 1e9px stops at kMaxLengthPx, written
    // 3.35544e+07px.
    const ComputedCase cases[] = {
        // Fonts.
        {"", "", "font-family", "\"Times New Roman\""},
        {"", "font-family: Helvetica Neue, Arial", "font-family", "\"Helvetica Neue\", Arial"},
        {"", "font-family: \"Helvetica Neue\", \"Arial\", sans-serif", "font-family",
         "\"Helvetica Neue\", Arial, sans-serif"},
        {"", "font-family: serif, \"sans-serif\", a b  c, \"a\\\"b\"", "font-family",
         "serif, \"sans-serif\", \"a b c\", \"a\\\"b\""},
        {"", "font-family: \"Arial 2\", _x, \"1x\", 'Ar ial'", "font-family",
         "\"Arial 2\", _x, \"1x\", \"Ar ial\""},
        {"", "font-size: larger", "font-size", "19.2px"},
        {"", "font-size: smaller", "font-size", "13.3333px"},
        {"", "font-size: small", "font-size", "13px"},
        {"", "font-size: xx-small", "font-size", "9px"},
        {"", "font-size: xxx-large", "font-size", "48px"},
        {"font-size: 13px", "font-size: larger", "font-size", "15.6px"},
        {"font-size: 9px", "font-size: smaller", "font-size", "7.5px"},
        {"font-size: xx-large", "font-size: larger", "font-size", "38.4px"},
        {"font-size: 10px", "font-size: 2em", "font-size", "20px"},
        {"font-size: 10px", "font-size: 1.5rem", "font-size", "24px"},
        {"font-size: 10px", "font-size: 50%", "font-size", "5px"},
        {"font-size: 10px", "font-size: calc(1em + 2px)", "font-size", "12px"},
        {"", "font-weight: bold", "font-weight", "700"},
        {"", "font-weight: bolder", "font-weight", "700"},
        {"font-weight: 900", "font-weight: lighter", "font-weight", "700"},
        {"font-weight: 300", "font-weight: bolder", "font-weight", "400"},
        {"font-weight: bolder", "font-weight: bolder", "font-weight", "900"},
        {"", "font-stretch: condensed", "font-stretch", "75%"},
        {"", "font-stretch: 50%", "font-stretch", "50%"},
        {"", "", "font-stretch", "100%"},
        // An inline svg's paints: inherited, none, currentColor resolved.
        {"", "", "fill", "rgb(0, 0, 0)"},
        {"", "", "stroke", "none"},
        {"fill: #f00", "", "fill", "rgb(255, 0, 0)"},
        {"fill: red", "fill: none", "fill", "none"},
        {"color: blue", "stroke: currentColor", "stroke", "rgb(0, 0, 255)"},
        {"", "font-variant: small-caps", "font-variant", "small-caps"},
        {"", "font-variant: small-caps", "font-variant-caps", "small-caps"},
        {"", "font-variant: small-caps tabular-nums", "font-variant-numeric", "tabular-nums"},
        {"", "font-variant: tabular-nums no-common-ligatures jis78 small-caps", "font-variant",
         "no-common-ligatures small-caps tabular-nums jis78"},
        {"", "font-variant: none", "font-variant-ligatures", "none"},
        {"", "font-variant: none", "font-variant", "none"},
        {"", "font-variant-numeric: tabular-nums lining-nums slashed-zero", "font-variant-numeric",
         "lining-nums tabular-nums slashed-zero"},
        {"", "font-variant-ligatures: common-ligatures no-contextual discretionary-ligatures",
         "font-variant-ligatures", "common-ligatures discretionary-ligatures no-contextual"},
        {"", "font-variant-east-asian: ruby full-width jis04", "font-variant-east-asian",
         "jis04 full-width ruby"},
        {"font-variant-caps: small-caps", "", "font-variant-caps", "small-caps"},
        {"", "font: italic small-caps bold 12px Arial", "font-variant-caps", "small-caps"},
        {"", "font-variant-caps: all-small-caps", "font", ""},
        {"", "font: 12px a; font-variant-numeric: tabular-nums", "font", ""},
        {"", "font-variant-caps: small-caps", "font", "small-caps 16px \"Times New Roman\""},
        {"", "font-style: oblique", "font-style", "oblique"},
        {"", "font-style: oblique 10deg", "font-style", "oblique 10deg"},
        {"", "font-style: oblique 0.1rad", "font-style", "oblique 5.5deg"},
        {"", "font-style: oblique 0.5turn", "font-style", "oblique 90deg"},
        {"", "font-style: oblique 10deg; font-size: 12px", "font",
         "oblique 10deg 12px \"Times New Roman\""},
        // line-height: numbers are written as the px they come to.
        {"", "line-height: 1.5", "line-height", "24px"},
        {"", "line-height: 150%", "line-height", "24px"},
        {"", "", "line-height", "normal"},
        {"font-size: 10px", "line-height: 2em", "line-height", "20px"},
        {"", "line-height: 1.25; font-size: 13px", "line-height", "16.25px"},
        {"font-size: 10px", "line-height: calc(1em + 2px)", "line-height", "12px"},
        {"line-height: 2; font-size: 10px", "font-size: 20px", "line-height", "40px"},
        {"line-height: 2em; font-size: 10px", "font-size: 20px", "line-height", "20px"},
        {"line-height: 200%; font-size: 10px", "font-size: 20px", "line-height", "20px"},
        {"", "font: 12px Arial", "font", "12px Arial"},
        {"", "font: bold 12px/1.5 \"Times New Roman\", serif", "font",
         "700 12px / 18px \"Times New Roman\", serif"},
        {"", "font: italic small-caps 12px Arial", "font", "italic small-caps 12px Arial"},
        {"", "", "font", "16px \"Times New Roman\""},
        {"", "font-size: 12px; line-height: 2; font-family: a", "font", "12px / 24px a"},
        {"", "font-weight: bold; font-stretch: condensed", "font",
         "700 condensed 16px \"Times New Roman\""},
        // Lengths.
        {"", "width: 10.123456789px", "width", "10.1235px"},
        {"", "width: calc(5px + 10%)", "width", "calc(10% + 5px)"},
        {"", "width: min(10px, 50%)", "width", "min(10px, 50%)"},
        {"", "width: calc(100% - 2*10px)", "width", "calc(100% - 20px)"},
        {"", "width: calc(10px*2)", "width", "20px"},
        {"", "width: max(10px, 20px)", "width", "20px"},
        {"", "width: 1e7px", "width", "1e+07px"},
        {"", "width: 1234567.8px", "width", "1.23457e+06px"},
        {"", "margin-left: 1e9px", "margin-left", "3.35544e+07px"},
        {"", "width: fit-content", "width", "fit-content"},
        {"", "font-size: 1e999px", "font-size", "10000px"},
        {"", "background-size: 50%", "background-size", "50% auto"},
        {"", "transition-duration: calc(1s + 500ms)", "transition-duration", "1.5s"},
        {"", "width: -webkit-fit-content", "width", "fit-content"},
        {"", "", "min-width", "0px"},
        {"display: flex", "", "min-width", "auto"},
        {"display: grid", "", "min-height", "auto"},
        {"display: inline-flex", "min-width: auto", "min-width", "auto"},
        {"", "", "max-width", "none"},
        {"", "margin-left: 10%", "margin-left", "10%"},
        {"", "text-indent: 1em", "text-indent", "16px"},
        {"", "letter-spacing: normal", "letter-spacing", "normal"},
        {"", "letter-spacing: 0", "letter-spacing", "normal"},
        {"", "letter-spacing: 0.1em", "letter-spacing", "1.6px"},
        {"", "letter-spacing: -1px", "letter-spacing", "-1px"},
        {"", "letter-spacing: 1.2345678px", "letter-spacing", "1.23457px"},
        {"", "word-spacing: normal", "word-spacing", "0px"},
        {"", "vertical-align: 10%", "vertical-align", "10%"},
        {"", "vertical-align: 1em", "vertical-align", "16px"},
        {"", "vertical-align: middle", "vertical-align", "middle"},
        {"", "vertical-align: calc(10% + 2em)", "vertical-align", "calc(10% + 32px)"},
        {"", "margin-top: calc(-10px)", "margin-top", "-10px"},
        // calc() below 0 where negative values are invalid: 0.
        {"", "padding-left: calc(5px - 10px)", "padding-left", "0px"},
        {"", "width: calc(10px - 20px)", "width", "0px"},
        {"", "min-height: calc(-1em)", "min-height", "0px"},
        {"", "row-gap: calc(-5px)", "row-gap", "0px"},
        {"", "border-top-left-radius: calc(-5px)", "border-top-left-radius", "0px"},
        {"", "line-height: calc(-5px)", "line-height", "0px"},
        {"", "line-height: calc(-2)", "line-height", "0px"},
        {"", "background-size: calc(-5px)", "background-size", "0px auto"},
        {"", "border-spacing: calc(-5px)", "border-spacing", "0px"},
        {"", "font-size: calc(-1em)", "font-size", "0px"},
        {"", "flex-grow: calc(-1)", "flex-grow", "0"},
        {"", "margin-top: -webkit-calc(5px + 5px)", "margin-top", "10px"},
        // The small, large, dynamic and logical viewport units are the viewport's (800 x 600).
        {"", "margin-top: 10svw", "margin-top", "80px"},
        {"", "margin-top: 10dvh", "margin-top", "60px"},
        {"", "margin-top: 10lvmin", "margin-top", "60px"},
        {"", "margin-top: 10svmax", "margin-top", "80px"},
        {"", "margin-top: 10vi", "margin-top", "80px"},
        {"", "margin-top: 10dvb", "margin-top", "60px"},
        // env(): no safe-area or keyboard insets; other names take their fallback, or are unset.
        {"", "top: calc(8px + env(safe-area-inset-top, 0px))", "top", "8px"},
        {"", "top: env(safe-area-inset-bottom, 5px)", "top", "0px"},
        {"", "top: env(keyboard-inset-height, 5px)", "top", "0px"},
        {"", "top: env(foo, 7px)", "top", "7px"},
        {"", "top: env(foo)", "top", "auto"},
        {"", "margin: env(safe-area-inset-top) 3px", "margin", "0px 3px"},
        {"", "row-gap: 10px", "row-gap", "10px"},
        {"", "", "gap", "normal"},
        {"", "gap: 10px 20px", "gap", "10px 20px"},
        {"", "margin: 1px 2px", "margin", "1px 2px"},
        {"", "margin: 1px 2px 3px 4px", "margin", "1px 2px 3px 4px"},
        {"", "top: 1px; bottom: 1px", "inset", "1px auto"},
        {"", "top: 1px; right: 2px", "inset", "1px 2px auto auto"},
        {"", "top: 1px", "inset", "1px auto auto"},
        // Borders: widths snap, and are 0 without a style.
        {"", "border-top-width: 1.5px", "border-top-width", "0px"},
        {"", "border-top-width: thick", "border-top-width", "0px"},
        {"", "border-top: 0.5px solid", "border-top-width", "1px"},
        {"", "border-top: 1.5px solid", "border-top-width", "1px"},
        {"", "border-top: 2.7px solid", "border-top-width", "2px"},
        {"", "border-top: thick solid", "border-top-width", "5px"},
        {"", "border-top: medium solid", "border-top-width", "3px"},
        {"", "border-top: 1.5px solid", "border-top", "1px solid rgb(0, 0, 0)"},
        {"", "", "border-top", "0px none rgb(0, 0, 0)"},
        {"", "border-top: 2px dashed", "border-top", "2px dashed rgb(0, 0, 0)"},
        {"", "border: 1px solid red", "border", "1px solid rgb(255, 0, 0)"},
        {"", "border-top: 1px solid red", "border", ""},
        {"", "border: 1px solid red; border-left-color: blue", "border", ""},
        {"", "border: 1px solid red", "border-width", "1px"},
        {"", "border: 1px solid red", "border-color", "rgb(255, 0, 0)"},
        {"", "border-color: red blue", "border-color", "rgb(255, 0, 0) rgb(0, 0, 255)"},
        {"", "border-style: solid none", "border-style", "solid none"},
        {"", "color: red", "border-top-color", "rgb(255, 0, 0)"},
        {"", "border-radius: 5px", "border-radius", "5px"},
        {"", "border-radius: 10px / 20px", "border-radius", "10px / 20px"},
        {"", "border-radius: 5px 10px / 2px", "border-radius", "5px 10px / 2px"},
        {"", "border-top-left-radius: 5px 10px", "border-radius", "5px 0px 0px / 10px 0px 0px"},
        {"", "border-radius: 1px 2px 3px 4px", "border-radius", "1px 2px 3px 4px"},
        {"", "border-radius: 1px 2px 1px 2px", "border-radius", "1px 2px"},
        {"", "border-top-left-radius: 10px 20px", "border-top-left-radius", "10px 20px"},
        {"", "", "outline", "rgb(0, 0, 0) none 3px"},
        {"", "outline: 1px solid red", "outline", "rgb(255, 0, 0) solid 1px"},
        {"", "outline: 5px solid", "outline-width", "5px"},
        {"", "", "border-spacing", "0px"},
        {"", "border-spacing: 2px", "border-spacing", "2px"},
        {"", "border-spacing: 1px 2px", "border-spacing", "1px 2px"},
        // Colours.
        {"", "color: currentcolor", "color", "rgb(0, 0, 0)"},
        {"color: red", "color: currentcolor", "color", "rgb(255, 0, 0)"},
        {"", "background-color: #f00", "background-color", "rgb(255, 0, 0)"},
        {"", "color: rgba(255,0,0,0.5)", "color", "rgba(255, 0, 0, 0.5)"},
        {"", "color: rgba(0,0,0,0.123456)", "color", "rgba(0, 0, 0, 0.12)"},
        {"", "", "-webkit-tap-highlight-color", "rgba(0, 0, 0, 0.18)"},
        {"", "-webkit-tap-highlight-color: transparent", "-webkit-tap-highlight-color",
         "rgba(0, 0, 0, 0)"},
        // Display: blockified beside floats, absolute positions and in flex containers.
        {"", "display: -webkit-box", "display", "-webkit-box"},
        {"", "display: -webkit-flex", "display", "flex"},
        {"", "display: -webkit-inline-flex", "display", "inline-flex"},
        {"display: -webkit-flex", "display: inline", "display", "block"},
        {"", "display: inline; float: left", "display", "block"},
        {"", "display: inline-flex; position: absolute", "display", "flex"},
        {"", "display: table-cell; float: left", "display", "block"},
        {"display: flex", "display: inline", "display", "block"},
        {"display: flex", "display: inline-block", "display", "block"},
        {"display: flex", "display: table-caption", "display", "block"},
        {"", "display: contents; float: left", "display", "contents"},
        {"", "display: -webkit-inline-box; float: left", "display", "-webkit-box"},
        {"", "display: list-item; float: left", "display", "list-item"},
        {"", "display: inline-table; float: left", "display", "table"},
        {"", "display: inline; position: relative", "display", "inline"},
        {"", "display: inline; position: fixed", "display", "block"},
        {"", "display: inline; position: sticky", "display", "inline"},
        {"", "display: table-row; position: absolute", "display", "block"},
        {"", "display: flow-root; float: left", "display", "flow-root"},
        {"", "display: none; float: left", "display", "none"},
        {"", "position: -webkit-sticky", "position", "static"},
        // The multi-keyword display syntax, as the single keyword it equals.
        {"", "display: block flex", "display", "flex"},
        {"", "display: inline flow-root", "display", "inline-block"},
        {"", "display: flex inline", "display", "inline-flex"},
        {"", "display: block flow", "display", "block"},
        {"", "display: inline flow", "display", "inline"},
        {"", "display: flow", "display", "block"},
        {"", "display: flow list-item", "display", "list-item"},
        {"", "display: list-item inline flow", "display", "inline list-item"},
        {"", "display: inline list-item; float: left", "display", "list-item"},
        {"", "display: block grid", "display", "grid"},
        {"", "display: inline table", "display", "inline-table"},
        // -webkit-box: clamped vertically it is flow-root; its children keep their display.
        {"", "display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 2", "display",
         "flow-root"},
        {"", "display: -webkit-box; -webkit-line-clamp: 2", "display", "-webkit-box"},
        {"", "display: -webkit-box; -webkit-box-orient: vertical", "display", "-webkit-box"},
        {"", "display: -webkit-inline-box; -webkit-box-orient: vertical; -webkit-line-clamp: 2",
         "display", "inline-block"},
        {"display: -webkit-box", "display: inline", "display", "inline"},
        {"display: -webkit-box", "display: inline; float: left", "display", "block"},
        {"display: -webkit-box", "", "min-width", "0px"},
        {"display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 2",
         "display: inline", "display", "inline"},
        {"", "-webkit-box-orient: vertical", "-webkit-box-orient", "vertical"},
        {"", "-webkit-box-orient: block-axis", "-webkit-box-orient", "vertical"},
        {"", "-webkit-box-orient: inline-axis", "-webkit-box-orient", "horizontal"},
        {"", "", "-webkit-box-orient", "horizontal"},
        {"", "-webkit-line-clamp: 2", "-webkit-line-clamp", "2"},
        {"", "", "-webkit-line-clamp", "none"},
        {"", "-webkit-box-flex: -1.5", "-webkit-box-flex", "-1.5"},
        {"", "", "-webkit-box-flex", "0"},
        {"", "float: inline-start", "float", "inline-start"},
        {"", "float: inline-end", "float", "inline-end"},
        {"", "clear: inline-start", "clear", "inline-start"},
        // Overflow: visible beside a scrolling axis is auto.
        {"", "overflow-x: hidden", "overflow", "hidden auto"},
        {"", "overflow-x: hidden", "overflow-y", "auto"},
        {"", "overflow: hidden visible", "overflow", "hidden auto"},
        {"", "overflow: clip visible", "overflow-x", "clip"},
        {"", "overflow: overlay", "overflow-x", "auto"},
        // Text.
        {"", "", "text-align", "start"},
        {"", "text-align: -webkit-center", "text-align", "-webkit-center"},
        {"", "text-align: -webkit-left", "text-align", "-webkit-left"},
        {"text-align: right", "text-align: match-parent", "text-align", "right"},
        {"", "text-decoration: underline", "text-decoration", "underline"},
        {"", "text-decoration: underline; color: red", "text-decoration", "underline"},
        {"", "text-decoration: underline dotted blue", "text-decoration",
         "underline dotted rgb(0, 0, 255)"},
        {"", "text-decoration: underline blue", "text-decoration", "underline rgb(0, 0, 255)"},
        {"", "text-decoration: underline 2px", "text-decoration", "underline 2px"},
        {"", "text-decoration: underline wavy", "text-decoration", "underline wavy"},
        {"", "text-decoration: initial", "text-decoration", "none"},
        {"", "text-decoration: underline", "text-decoration-color", "rgb(0, 0, 0)"},
        {"text-decoration: underline", "", "text-decoration-line", "none"},
        {"", "white-space: nowrap", "white-space", "nowrap"},
        {"", "word-wrap: break-word", "word-wrap", "break-word"},
        {"", "text-shadow: 1px 1px 2px", "text-shadow", "rgb(0, 0, 0) 1px 1px 2px"},
        {"", "text-shadow: 1px 1px currentcolor; color: red", "text-shadow",
         "rgb(255, 0, 0) 1px 1px 0px"},
        {"", "text-shadow: red 1px 1px, blue 2px 2px 3px", "text-shadow",
         "rgb(255, 0, 0) 1px 1px 0px, rgb(0, 0, 255) 2px 2px 3px"},
        // Boxes and visuals.
        {"", "box-shadow: 1px 2px red inset, 0 0 3px 4px", "box-shadow",
         "rgb(255, 0, 0) 1px 2px 0px 0px inset, rgb(0, 0, 0) 0px 0px 3px 4px"},
        {"", "box-shadow: 1em 1em rgba(0,0,0,.5)", "box-shadow",
         "rgba(0, 0, 0, 0.5) 16px 16px 0px 0px"},
        {"", "box-shadow: inset 0 0 0 1px red, 1px 1px", "box-shadow",
         "rgb(255, 0, 0) 0px 0px 0px 1px inset, rgb(0, 0, 0) 1px 1px 0px 0px"},
        {"", "box-shadow: none", "box-shadow", "none"},
        {"", "opacity: 1.5", "opacity", "1"},
        {"", "opacity: 50%", "opacity", "0.5"},
        {"", "opacity: -1", "opacity", "0"},
        {"", "opacity: 0.333333333", "opacity", "0.333333"},
        {"", "", "z-index", "auto"},
        {"", "z-index: 5", "z-index", "5"},
        {"", "z-index: calc(2.6)", "z-index", "3"},
        {"", "order: -3", "order", "-3"},
        {"", "flex-grow: 1.5", "flex-grow", "1.5"},
        {"", "flex: 1", "flex", "1 1 0%"},
        {"", "flex: auto", "flex", "1 1 auto"},
        {"", "flex: none", "flex", "0 0 auto"},
        {"", "flex: 2 3", "flex", "2 3 0%"},
        {"", "flex: 10px", "flex", "1 1 10px"},
        {"", "", "flex", "0 1 auto"},
        {"", "", "flex-flow", "row nowrap"},
        {"", "flex-flow: column wrap", "flex-flow", "column wrap"},
        {"", "flex-basis: content", "flex-basis", "content"},
        {"", "cursor: pointer", "cursor", "pointer"},
        {"", "cursor: -webkit-grab", "cursor", "grab"},
        {"user-select: none", "", "user-select", "none"},
        {"pointer-events: none", "", "pointer-events", "none"},
        {"", "pointer-events: visiblePainted", "pointer-events", "visiblepainted"},
        {"", "", "list-style", "outside none disc"},
        {"", "list-style: square inside", "list-style", "inside none square"},
        {"", "list-style: url(a.png) inside", "list-style", "inside url(\"a.png\") disc"},
        {"", "content: \"x\"", "content", "\"x\""},
        {"", "", "content", "normal"},
        {"", "content: open-quote \"x\" url(a.png)", "content", "open-quote \"x\" url(\"a.png\")"},
        {"", "content: none", "content", "normal"},
        {"", "content: counter(item) \". \"", "content", "counter(item) \". \""},
        {"", "counter-reset: item", "counter-reset", "item 0"},
        {"", "counter-increment: a 2 b", "counter-increment", "a 2 b 1"},
        {"", "counter-set: x -3", "counter-set", "x -3"},
        {"", "counter-reset: A a", "counter-reset", "A 0 a 0"},
        {"counter-reset: item", "", "counter-reset", "none"},  // not inherited
        {"", "counter-reset: item 2.5", "counter-reset", "none"},
        {"", "counter-increment: none a", "counter-increment", "none"},
        {"", "content: counter(item, upper-roman)", "content", "counter(item, upper-roman)"},
        {"", "content: counter(item, decimal)", "content", "counter(item)"},
        {"", "content: counters(item, '.', decimal)", "content", "counters(item, \".\")"},
        {"", "content: counters(item, \".\", lower-alpha)", "content",
         "counters(item, \".\", lower-alpha)"},
        {"", "content: COUNTER(Item)", "content", "counter(Item)"},
        {"", "content: \"a\" \"b\" open-quote \"c\" \"d\"", "content", "\"ab\" open-quote \"cd\""},
        {"", "content: \"a\" / \"alt\"", "content", "\"a\" / \"alt\""},
        // Backgrounds.
        {"", "background: red", "background",
         "rgb(255, 0, 0) none repeat scroll 0% 0% / auto padding-box border-box"},
        {"",
         "background-image: url(a.png), url(b.png); background-color: red; "
         "background-repeat: no-repeat",
         "background",
         "url(\"a.png\") no-repeat scroll 0% 0% / auto padding-box border-box, rgb(255, 0, 0) "
         "url(\"b.png\") no-repeat scroll 0% 0% / auto padding-box border-box"},
        {"", "background: url(a.png) no-repeat center / cover, linear-gradient(red, blue)",
         "background",
         "url(\"a.png\") no-repeat scroll 50% 50% / cover padding-box border-box, rgba(0, 0, 0, "
         "0) linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255)) repeat scroll 0% 0% / auto "
         "padding-box border-box"},
        {"", "background-image: none, url(a.png)", "background-image", "none, url(\"a.png\")"},
        {"", "", "background-position", "0% 0%"},
        {"", "background-position: center", "background-position", "50% 50%"},
        {"", "background-position: 10px", "background-position", "10px 50%"},
        {"", "background-position: right 10px top", "background-position", "calc(100% - 10px) 0%"},
        // The other background longhands have as many layers as background-image.
        {"", "background-position: left 5px bottom 2px, center", "background-position-x", "5px"},
        {"", "background-image: url(a), url(b); background-repeat: no-repeat", "background-repeat",
         "no-repeat, no-repeat"},
        {"", "background-image: url(a); background-repeat: no-repeat, repeat-x",
         "background-repeat", "no-repeat"},
        {"", "background-image: none, none, none; background-position: 1px 2px, 3px 4px",
         "background-position", "1px 2px, 3px 4px, 1px 2px"},
        {"", "background-image: none, none; background-size: cover", "background-size",
         "cover, cover"},
        {"", "background-image: none, none", "background-attachment", "scroll, scroll"},
        {"", "background-image: none, none", "background-origin", "padding-box, padding-box"},
        {"", "background-image: none, none", "background-clip", "border-box, border-box"},
        {"", "", "background-size", "auto"},
        {"", "background-size: 50% auto", "background-size", "50% auto"},
        {"", "background-size: auto 10px", "background-size", "auto 10px"},
        {"", "background-size: auto auto", "background-size", "auto"},
        {"", "background-repeat: repeat no-repeat", "background-repeat", "repeat-x"},
        {"", "background-repeat: no-repeat repeat", "background-repeat", "repeat-y"},
        {"", "background-repeat: space round", "background-repeat", "space round"},
        {"", "background-repeat: repeat repeat", "background-repeat", "repeat"},
        {"", "background-clip: text", "background-clip", "text"},
        {"", "", "object-position", "50% 50%"},
        {"", "object-position: left", "object-position", "0% 50%"},
        {"", "", "transform-origin", "50% 50%"},
        {"", "transform-origin: left top", "transform-origin", "0% 0%"},
        {"", "transform-origin: 10px 20px 30px", "transform-origin", "10px 20px 30px"},
        // Transforms, as the matrix they come to.
        {"", "transform: rotate(45deg)", "transform",
         "matrix(0.707107, 0.707107, -0.707107, 0.707107, 0, 0)"},
        {"", "transform: scale(2) translateX(10px)", "transform", "matrix(2, 0, 0, 2, 20, 0)"},
        {"", "transform: translate3d(1px,2px,3px)", "transform",
         "matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1)"},
        {"", "transform: skew(10deg)", "transform", "matrix(1, 0, 0.176327, 1, 0, 0)"},
        {"", "transform: matrix(1,0,0,1,0,0)", "transform", "matrix(1, 0, 0, 1, 0, 0)"},
        {"", "transform: translate(1em)", "transform", "matrix(1, 0, 0, 1, 16, 0)"},
        {"", "transform: rotate(0.5turn) translate(10px)", "transform",
         "matrix(-1, 0, 0, -1, -10, 0)"},
        {"", "transform: perspective(100px)", "transform",
         "matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.01, 0, 0, 0, 1)"},
        {"", "transform: scale(0.5, 2) skewX(30deg) skewY(10deg)", "transform",
         "matrix(0.550901, 0.352654, 0.288675, 2, 0, 0)"},
        {"", "transform: rotateZ(90deg)", "transform", "matrix(0, 1, -1, 0, 0, 0)"},
        {"", "transform: rotateX(30deg)", "transform",
         "matrix3d(1, 0, 0, 0, 0, 0.866025, 0.5, 0, 0, -0.5, 0.866025, 0, 0, 0, 0, 1)"},
        {"", "transform: scale3d(1,2,3)", "transform",
         "matrix3d(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1)"},
        {"", "transform: translateZ(5px)", "transform",
         "matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1)"},
        {"", "transform: matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,5,6,0,1)", "transform",
         "matrix(1, 0, 0, 1, 5, 6)"},
        {"", "transform: none", "transform", "none"},
        // The individual transforms, in their shortest form.
        {"", "", "rotate", "none"},
        {"", "rotate: 45deg", "rotate", "45deg"},
        {"", "rotate: 0.5turn", "rotate", "180deg"},
        {"", "rotate: 0deg", "rotate", "0deg"},
        {"", "rotate: 2 0 0 45deg", "rotate", "x 45deg"},
        {"", "rotate: 0 0 1 45deg", "rotate", "45deg"},
        {"", "rotate: 45deg z", "rotate", "45deg"},
        {"", "rotate: y 1rad", "rotate", "y 57.2958deg"},
        {"", "rotate: 1 1 0 45deg", "rotate", "1 1 0 45deg"},
        {"", "", "scale", "none"},
        {"", "scale: 2", "scale", "2"},
        {"", "scale: 2 3", "scale", "2 3"},
        {"", "scale: 2 2", "scale", "2"},
        {"", "scale: 2 3 1", "scale", "2 3"},
        {"", "scale: 2 2 2", "scale", "2 2 2"},
        {"", "scale: 100% 200%", "scale", "1 2"},
        {"", "", "translate", "none"},
        {"", "translate: 10px 20px", "translate", "10px 20px"},
        {"", "translate: 10px 0px", "translate", "10px"},
        {"", "translate: 10px 0px 3px", "translate", "10px 0px 3px"},
        {"", "translate: 10% 1em", "translate", "10% 16px"},
        {"", "translate: 10px 0%", "translate", "10px 0%"},
        {"", "translate: 0", "translate", "0px"},
        {"", "translate: 0 0 1px", "translate", "0px 0px 1px"},
        // Filters: defaults filled in, amounts as numbers, lengths in px.
        {"", "", "filter", "none"},
        {"", "filter: blur(20px)", "filter", "blur(20px)"},
        {"", "filter: blur(1em) brightness(50%)", "filter", "blur(16px) brightness(0.5)"},
        {"", "filter: blur()", "filter", "blur(0px)"},
        {"",
         "filter: brightness() contrast(2) grayscale(1) hue-rotate(0.5turn) invert(30%) "
         "opacity(0.5) saturate(150%) sepia()",
         "filter",
         "brightness(1) contrast(2) grayscale(1) hue-rotate(180deg) invert(0.3) opacity(0.5) "
         "saturate(1.5) sepia(1)"},
        {"", "filter: hue-rotate(0)", "filter", "hue-rotate(0deg)"},
        {"", "filter: grayscale(2) opacity(150%)", "filter", "grayscale(1) opacity(1)"},
        {"", "filter: drop-shadow(1px 2px 3px red)", "filter",
         "drop-shadow(rgb(255, 0, 0) 1px 2px 3px)"},
        {"", "filter: drop-shadow(red 1em 2px)", "filter",
         "drop-shadow(rgb(255, 0, 0) 16px 2px 0px)"},
        {"", "filter: drop-shadow(1px 2px); color: blue", "filter",
         "drop-shadow(rgb(0, 0, 255) 1px 2px 0px)"},
        {"", "filter: blur(calc(1px + 1em))", "filter", "blur(17px)"},
        {"", "filter: url(#x) blur(2px)", "filter", "url(\"#x\") blur(2px)"},
        {"", "-webkit-filter: blur(4px)", "filter", "blur(4px)"},
        {"", "backdrop-filter: blur(4px)", "backdrop-filter", "blur(4px)"},
        // Colour scheme, aspect ratio, touch action.
        {"", "", "color-scheme", "normal"},
        {"", "color-scheme: light dark", "color-scheme", "light dark"},
        {"", "color-scheme: only light", "color-scheme", "light only"},
        {"", "color-scheme: foo", "color-scheme", "foo"},
        {"color-scheme: dark", "", "color-scheme", "dark"},
        {"", "", "aspect-ratio", "auto"},
        {"", "aspect-ratio: 1.91 / 1", "aspect-ratio", "1.91 / 1"},
        {"", "aspect-ratio: 16/9", "aspect-ratio", "16 / 9"},
        {"", "aspect-ratio: 2", "aspect-ratio", "2 / 1"},
        {"", "aspect-ratio: 16/9 auto", "aspect-ratio", "auto 16 / 9"},
        {"", "aspect-ratio: calc(1 + 1) / 3", "aspect-ratio", "2 / 3"},
        {"", "", "touch-action", "auto"},
        {"", "touch-action: none", "touch-action", "none"},
        {"", "touch-action: pan-y pan-x", "touch-action", "pan-x pan-y"},
        {"", "touch-action: pinch-zoom pan-left", "touch-action", "pan-left pinch-zoom"},
        {"touch-action: none", "", "touch-action", "auto"},
        {"", "", "scroll-snap-type", "none"},
        {"", "scroll-snap-type: x mandatory", "scroll-snap-type", "x mandatory"},
        {"", "scroll-snap-type: both", "scroll-snap-type", "both"},
        {"", "scroll-snap-align: center", "scroll-snap-align", "center"},
        {"", "scroll-padding: 0 20px", "scroll-padding-left", "20px"},
        {"", "scroll-padding: 5%", "scroll-padding-top", "5%"},
        {"", "", "scroll-padding-top", "auto"},
        {"scroll-behavior: smooth", "", "scroll-behavior", "auto"},
        // Transitions and animations, kept and written plainly.
        {"", "", "transition", "all"},
        {"", "transition: opacity 500ms ease-in", "transition", "opacity 0.5s ease-in"},
        {"", "transition: opacity 1s ease-in 2s", "transition", "opacity 1s ease-in 2s"},
        {"", "transition: opacity 1s, width 2s ease", "transition", "opacity 1s, width 2s"},
        {"", "transition: opacity 1s linear, all 2s", "transition", "opacity 1s linear, 2s"},
        {"", "transition: opacity 100ms 2s", "transition-duration", "0.1s"},
        {"", "transition-property: opacity, WIDTH", "transition-property", "opacity, width"},
        {"", "", "transition-property", "all"},
        {"", "transition-timing-function: steps(4, end)", "transition-timing-function", "steps(4)"},
        {"", "transition-timing-function: step-start", "transition-timing-function",
         "steps(1, start)"},
        {"", "transition-timing-function: cubic-bezier(0.25, 0.1, 0.25, 1)",
         "transition-timing-function", "cubic-bezier(0.25, 0.1, 0.25, 1)"},
        {"", "", "animation", "none"},
        {"", "", "animation-name", "none"},
        {"", "", "animation-duration", "0s"},
        {"", "animation: spin 2s infinite linear", "animation", "2s linear infinite spin"},
        {"", "animation: x 1s", "animation", "1s x"},
        {"", "animation: x 1s ease 2s 3 reverse both paused", "animation",
         "1s 2s 3 reverse both paused x"},
    };
    // Transform rows multiply their functions from left to right, so an earlier function acts on a
    // later translation. In "scale(2) translateX(10px)" the offset becomes 2 * 10 = 20, and after
    // a half turn a 10px translation reads -10. perspective(100px) puts -1/100 = -0.01 in the
    // matrix. Layered backgrounds are written with as many layers as background-image has: three
    // images with two positions use the first position again for the third.
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each row that
        // differs. The streamed text names the row, since the failure's own line number is the
        // same for the whole table.
        EXPECT_EQ(computed(c.parent, c.child, c.property), c.expected)
            << "{" << c.parent << "} {" << c.child << "} " << c.property;
    }
}

// Browsers size a font-family of monospace alone from a 13px medium: a keyword size, or one
// relative to a keyword (em, percentages of it, inherited), follows a change of family to or
// from it; an absolute one (px, rem, calc()) does not. Chromium's answers.
TEST(ComputedStyleTest, MonospaceKeywordSizes) {
    // The rows follow a ratio of 13 to 16. A parent size of 2em is 32px, and a monospace child
    // gets 2 * 13 = 26px; 150% gives 19.5px and larger gives 1.2 * 13 = 15.6px. Going back, a
    // monospace parent at 2em has 26px and its serif child 32px. Sizes of 20px, 1rem or calc(1em +
    // 0px) stay as they are, because they count as absolute. A quoted name, or monospace beside
    // another family, does not trigger the change.
    const ComputedCase cases[] = {
        {"", "font-family: monospace", "font-size", "13px"},
        {"", "font-family: MONOSPACE", "font-size", "13px"},
        {"", "font-family: monospace, monospace", "font-size", "16px"},
        {"", "font-family: \"monospace\"", "font-size", "16px"},
        {"", "font-family: Courier, monospace", "font-size", "16px"},
        {"", "font-family: monospace; font-size: x-small", "font-size", "10px"},
        {"", "font-family: monospace; font-size: small", "font-size", "12px"},
        {"", "font-family: monospace; font-size: x-large", "font-size", "20px"},
        {"", "font-family: monospace; font-size: xxx-large", "font-size", "39px"},
        {"", "font-family: monospace; font-size: larger", "font-size", "15.6px"},
        {"", "font-family: monospace; font-size: 1em", "font-size", "13px"},
        {"", "font-family: monospace; font-size: 100%", "font-size", "13px"},
        {"", "font-family: monospace; font-size: 2em", "font-size", "26px"},
        {"", "font-family: monospace; font-size: 16px", "font-size", "16px"},
        {"", "font: 1em monospace", "font-size", "13px"},
        {"", "font: medium monospace", "font-size", "13px"},
        {"", "font-family: monospace; margin-top: 1em", "margin-top", "13px"},
        {"font-family: monospace", "", "font-size", "13px"},
        {"font-family: monospace", "font-family: serif", "font-size", "16px"},
        {"font-family: monospace", "font-family: sans-serif; font-size: 2em", "font-size", "32px"},
        {"font-family: monospace", "font-size: inherit; font-family: serif", "font-size", "16px"},
        {"font-size: 20px", "font-family: monospace", "font-size", "20px"},
        {"font-size: 2em", "font-family: monospace", "font-size", "26px"},
        {"font-size: 150%", "font-family: monospace", "font-size", "19.5px"},
        {"font-size: large", "font-family: monospace", "font-size", "16px"},
        {"font-size: larger", "font-family: monospace", "font-size", "15.6px"},
        {"font-size: calc(1em + 0px)", "font-family: monospace", "font-size", "16px"},
        {"font-size: 1rem", "font-family: monospace", "font-size", "16px"},
        {"font-family: monospace; font-size: 20px", "font-family: serif", "font-size", "20px"},
        {"font-family: monospace; font-size: 2em", "font-family: serif", "font-size", "32px"},
        {"font-family: monospace; font-size: 1em", "font-family: serif", "font-size", "16px"},
    };
    // Since the helper sorts the declarations, the order written in a row doesn't decide the
    // outcome. The margin-top row shows that later em lengths use the resized font: 1em is 13px
    // there, not 16px.
    for (const auto& c : cases) {
        EXPECT_EQ(computed(c.parent, c.child, c.property), c.expected)
            << "{" << c.parent << "} {" << c.child << "} " << c.property;
    }
    // Quirks mode has its own monospace table.
    ComputedStyle quirks;
    // There is no parent here, so the style starts from the member defaults: a 16px medium in the
    // initial family. No viewport is given because neither declaration uses a viewport unit.
    ComputeContext context{.quirksMode = true};
    applyDeclarations(quirks, "font-family: monospace; font-size: small", context);
    // The same two declarations give 12px in the table above, so the 10px here can come only from
    // quirksMode.
    EXPECT_EQ(serializeComputed(quirks, PropertyID::FontSize), "10px");
}

// A flex container's children through a display: contents child are its items (blockified);
// the children of a -webkit-box are not.
TEST(ComputedStyleTest, BlockifiesThroughDisplayContents) {
    // Builds a line of nested elements, the first text outermost, and returns the innermost style.
    // styleOf has a fixed depth of two divs, which is too shallow for a container, a display:
    // contents element and an item. No block display is set beforehand, so an element whose text
    // gave no display would be inline.
    auto chain = [](std::initializer_list<const char*> styles) {
        ComputedStyle parent = ComputedStyle::initial();
        // The starting style is adjusted as a root so that the first element in the list has a
        // proper layout parent that is neither flex nor grid.
        adjustComputedStyle(parent, nullptr, true);
        for (const char* text : styles) {
            ComputedStyle style = ComputedStyle::initial();
            inheritFrom(style, parent);
            applyDeclarations(style, text, ComputeContext{.parent = &parent});
            // Has to run before this style becomes the parent of the next one. It works out
            // childrenLayoutParentDisplay, which is how an element further down learns which
            // container it is laid out in.
            adjustComputedStyle(style, &parent, false);
            // Copies the finished style into the variable that the context pointed to. That is
            // fine for the pointer because the context was a temporary, used up by the call above,
            // and the next turn makes a new one.
            parent = style;
        }
        return parent;
    };
    // The flex element reports Flex as its children's layout parent display, the contents element
    // passes that on instead of its own display, and the inline element is therefore blockified.
    ComputedStyle item = chain({"display: flex", "display: contents", "display: inline"});
    EXPECT_EQ(item.display, Keyword::Block);
    // The flag is checked apart from display because other values depend on it, such as min-width:
    // auto, which stays auto on an item and is otherwise written 0px.
    EXPECT_TRUE(item.isFlexOrGridItem);
    // Two contents elements in a row check that the container's display is handed on at each
    // level. Looking just one step past the direct parent would find contents again and leave the
    // last element inline.
    item = chain({"display: grid", "display: contents", "display: contents", "display: inline"});
    EXPECT_EQ(item.display, Keyword::Block);
    // The counterpart of the first chain: the contents element alone blockifies nothing. Its
    // layout parent is a block, so the inline child stays inline.
    EXPECT_EQ(chain({"display: block", "display: contents", "display: inline"}).display,
              Keyword::Inline);
    // An ordinary block between the container and the inline element ends the hand-over. The block
    // is the flex item, and its own child is laid out in the block.
    EXPECT_EQ(chain({"display: flex", "display: block", "display: inline"}).display,
              Keyword::Inline);
    // inline-block would become block under a flex parent, as a row of the big table expects, so
    // keeping it shows that -webkit-box is treated differently from flex.
    EXPECT_EQ(chain({"display: -webkit-box", "display: inline-block"}).display,
              Keyword::InlineBlock);
}

// content reads attr() from the element and joins adjacent strings; URLs are made absolute
// when the context says how.
TEST(ComputedStyleTest, ContentAttributesAndAbsoluteURLs) {
    // Declared before the context that points to one of its nodes, so the document is still alive
    // when attr() reads the attribute.
    dom::Document document;
    dom::Node* element = document.createNode(1, dom::Node::Type::Element, "div");
    // An ASSERT, not an EXPECT: the following lines use the element, so the test has to stop here
    // if there is none.
    ASSERT_TRUE(element);
    document.setAttribute(element, "data-label", "attr");
    ComputeContext context{.element = element};
    // Applies the declarations to a new default style on each call, so no content is left over
    // from an earlier check. Inheritance and adjustComputedStyle are left out because the value
    // comes from the declaration and the element alone. The context is a parameter so that one
    // check can do without an element.
    auto contentOf = [&](std::string_view declarations, const ComputeContext& ctx) {
        ComputedStyle style;
        applyDeclarations(style, declarations, ctx);
        return serializeComputed(style, PropertyID::Content);
    };
    // Two literals and one attribute value become a single string. Both quote styles in the source
    // come out as double quotes, and the spaces inside " joined " are kept.
    EXPECT_EQ(contentOf("content: 'single' \" joined \" attr(data-label)", context),
              "\"single joined attr\"");
    // The name in capitals still finds data-label, and "a" joins with "attr" to "aattr". The
    // counter breaks the run, so what follows it stays a separate string; the missing attribute is
    // kept there as an empty string, not dropped.
    EXPECT_EQ(contentOf("content: \"a\" attr(DATA-LABEL) counter(x) attr(missing)", context),
              "\"aattr\" counter(x) \"\"");
    // With no element to read from, the expected value is an empty string written with its quotes.
    // It is not "normal", since content was declared.
    EXPECT_EQ(contentOf("content: attr(data-label)", ComputeContext{}), "\"\"");

    ComputeContext urls;
    urls.baseURL = "https://ads.test/c/";
    // A lambda without captures, as resolveURL is a plain function pointer. It simply puts the
    // base in front of the url, which is not real URL resolution but makes it easy to see in the
    // expected strings that the callback ran, and that it ran once.
    urls.resolveURL = [](std::string_view url, std::string_view base) {
        return std::string(base) + std::string(url);
    };
    ComputedStyle style;
    // One style carries a url() in four places that are stored differently: a background layer
    // list, an inherited image, the declared content value and a filter function list. Each of
    // them has to go through the resolver.
    applyDeclarations(style,
                      "background-image: url(a.png), linear-gradient(red, blue);"
                      "list-style-image: url('b.png'); content: url(c.png) 'x';"
                      "filter: url(#f) blur(1px)",
                      urls);
    // The gradient has no URL, so it passes through unchanged apart from its computed colours and
    // stays the second layer.
    EXPECT_EQ(serializeComputed(style, PropertyID::BackgroundImage),
              "url(\"https://ads.test/c/a.png\"), linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))");
    EXPECT_EQ(serializeComputed(style, PropertyID::ListStyleImage),
              "url(\"https://ads.test/c/b.png\")");
    EXPECT_EQ(serializeComputed(style, PropertyID::Content),
              "url(\"https://ads.test/c/c.png\") \"x\"");
    // A url() that is just a fragment is resolved like the others. Without a resolver the big
    // table expects such a filter reference exactly as written.
    EXPECT_EQ(serializeComputed(style, PropertyID::Filter),
              "url(\"https://ads.test/c/#f\") blur(1px)");
}

// The member defaults are the table's initial values: applying each longhand's initial value
// to a default style changes nothing.
TEST(ComputedStyleTest, DefaultsAreTheInitialValues) {
    ComputeContext context{.viewportWidth = 800, .viewportHeight = 600};
    // The cast relies on longhands having the IDs from 0 to kLonghandCount - 1, with nothing else
    // among them. A new longhand is thereby covered without a change to this test.
    for (size_t i = 0; i < kLonghandCount; ++i) {
        auto id = PropertyID(i);
        // The value is dereferenced below, so the test stops at the first longhand that has no
        // initial value and prints its name.
        ASSERT_TRUE(initialValueOf(id)) << propertyName(id);
        // A new style for each longhand ties a difference to that one property, where a shared
        // style would carry it into the later turns.
        ComputedStyle style;
        applyValue(style, id, *initialValueOf(id), context);
        // Compares the whole style, so a value that spills into another field is caught too. Layer
        // lists compare by content: a null list has size 1 and gives Initial() for layer 0, so it
        // equals a stored list with that one layer. Shadow and transform lists are plain
        // shared_ptrs that compare by address, so applying none has to leave them null; an empty
        // list object would count as different.
        EXPECT_TRUE(style == ComputedStyle::initial()) << propertyName(id);
        // When the check above fails it names just the property; this one prints both values as
        // text, which shows what differs if the difference is visible in this longhand.
        EXPECT_EQ(serializeComputed(style, id), serializeComputed(ComputedStyle::initial(), id));
    }
}

// The checks work in pairs of an inherited property, color, and one that is not, margin-left or
// width. unset means inherit for the first kind and initial for the second, so testing one kind
// would not tell the keywords apart.
TEST(ComputedStyleTest, CSSWideKeywordsAndPendingValues) {
    // margin-left is not among the values inheritFrom copies, so an explicit inherit has to fetch
    // it from the parent in the context. The parent's color plays no part in the result.
    EXPECT_EQ(computed("color: red; margin-left: 5px", "margin-left: inherit", "margin-left"),
              "5px");
    // The child already holds the parent's red from inheritFrom, so initial has to overwrite it
    // with black and can't just leave the field alone.
    EXPECT_EQ(computed("color: red", "color: initial", "color"), "rgb(0, 0, 0)");
    EXPECT_EQ(computed("color: red", "color: unset", "color"), "rgb(255, 0, 0)");
    // The same keyword as in the line above, but on a property that is not inherited: the parent's
    // 5px is ignored and the initial 0px expected.
    EXPECT_EQ(computed("margin-left: 5px", "margin-left: unset", "margin-left"), "0px");
    // For an inherited property, revert is expected to end in the same value as unset, the
    // parent's red.
    EXPECT_EQ(computed("color: red", "color: revert", "color"), "rgb(255, 0, 0)");
    // A var() the cascade never substituted is invalid at computed-value time: unset.
    EXPECT_EQ(computed("color: red", "color: var(--missing)", "color"), "rgb(255, 0, 0)");
    // width is not inherited, so the unresolved var() falls back to the initial auto, where color
    // above fell back to the parent's value.
    EXPECT_EQ(computed("", "width: var(--missing)", "width"), "auto");
    // currentColor inherits as a keyword: the child's own colour fills it in.
    EXPECT_EQ(computed("border-top-color: currentcolor", "color: blue; border-top-color: inherit",
                       "border-top-color"),
              "rgb(0, 0, 255)");
}

TEST(ComputedStyleTest, ViewportAndRootRelativeUnits) {
    ComputedStyle style;
    // The root font-size of 20 differs from the style's own 16px, so rem can't be mistaken for em.
    // Width and height of the viewport differ as well, so that vmin and vmax pick different sides.
    ComputeContext context{.rootFontSize = 20, .viewportWidth = 400, .viewportHeight = 300};
    applyDeclarations(style,
                      "width: 10vw; height: 10vh; min-width: 10vmin; max-width: 10vmax;"
                      "margin-left: 2rem; margin-right: 2ex; padding-left: 1in;"
                      "padding-right: 12pt; padding-top: 1pc; padding-bottom: 1cm",
                      context);
    // Length equality covers the type, the keyword, both numbers and the calc pointer. A viewport
    // length must therefore end up as a plain Fixed length with the other members at their
    // defaults, not merely with the right number.
    EXPECT_EQ(style.width, Length::px(40));
    EXPECT_EQ(style.height, Length::px(30));
    // vmin takes the smaller side, 10% of 300 = 30, and vmax below takes the larger, 10% of 400 =
    // 40.
    EXPECT_EQ(style.minWidth, Length::px(30));
    EXPECT_EQ(style.maxWidth, Length::px(40));
    // Index 3 is the left side and index 1 the right, in the order top, right, bottom, left. 2rem
    // is 2 * 20 = 40.
    EXPECT_EQ(style.margin[3], Length::px(40));
    // An ex counts as half the font-size here: 2 * 0.5 * 16 = 16. It uses the element's own 16px,
    // not the root's 20.
    EXPECT_EQ(style.margin[1], Length::px(16));
    // Absolute units follow from 1in = 96px: 12pt is 12 * 96 / 72 = 16 and 1pc is 16.
    EXPECT_EQ(style.padding[3], Length::px(96));
    EXPECT_EQ(style.padding[1], Length::px(16));
    EXPECT_EQ(style.padding[0], Length::px(16));
    // 1cm is 96 / 2.54, which has no exact float value, so it is compared as text with six
    // significant digits instead of with a Length.
    EXPECT_EQ(serializeComputed(style, PropertyID::PaddingBottom), "37.7953px");
}

TEST(ComputedStyleTest, LengthsResolveAgainstTheirBasis) {
    ComputedStyle style = styleOf("",
                                  "width: calc(50% + 10px); height: min(10px, 50%);"
                                  "margin-left: 25%; background-position: right 10px top");
    // 50% of 200 plus 10 is 110. This expression fits in the px and percent members of a Length,
    // while the min() below needs the whole expression kept.
    EXPECT_FLOAT_EQ(style.width.resolve(200), 110);
    // Two bases are needed to see both arms of min(10px, 50%). Against 10 the percentage wins with
    // 5; against 100 it would be 50, so the fixed 10px wins.
    EXPECT_FLOAT_EQ(style.height.resolve(10), 5);
    EXPECT_FLOAT_EQ(style.height.resolve(100), 10);
    EXPECT_FLOAT_EQ(style.margin[3].resolve(80), 20);
    // "right 10px" is stored as an offset from the left edge, 100% - 10px, so a basis of 100 gives
    // 90.
    EXPECT_FLOAT_EQ(style.backgroundPositionX[0].resolve(100), 90);
    // size() counts the layers of this list itself. One position was declared, so it is 1.
    EXPECT_EQ(style.backgroundPositionX.size(), 1u);
    // Layers past the end of a shorter list repeat it.
    ComputedStyle layered = styleOf("",
                                    "background-image: url(a), url(b), url(c);"
                                    "background-repeat: no-repeat, repeat-x");
    EXPECT_EQ(layered.backgroundImage.size(), 3u);
    // background-repeat was given two layers, and index 2 wraps to 2 % 2 = 0, the no-repeat one.
    // Reading by index is how a shorter list is matched to the image layers without being filled
    // up first.
    EXPECT_EQ(layered.backgroundRepeat[2].x, Keyword::NoRepeat);
}

TEST(ComputedStyleTest, ResolvedValuesUseTheBox) {
    ComputedStyle style = styleOf("",
                                  "width: 50%; margin: 10%; position: relative; top: 5%;"
                                  "transform: translate(10px, 50%);"
                                  "transform-origin: right 20%");
    // Filled in by hand, as no layout runs here. The numbers need not follow from the declared
    // percentages; they are there to show which results are taken from the box and which from the
    // style.
    UsedBox box;
    box.width = 100;
    box.height = 40;
    box.margin = {8, 8, 8, 8};
    // The order is top, right, bottom, left, so the used top is 2.
    box.inset = {2, 0, 0, 0};
    box.borderBoxWidth = 100;
    // Differs from the content height of 40 on purpose of telling the two boxes apart: percentages
    // in transform and transform-origin must use 50.
    box.borderBoxHeight = 50;
    EXPECT_EQ(serializeResolved(style, PropertyID::Width, &box), "100px");
    // A null box stands for an element without one, so the computed percentage comes back
    // unchanged.
    EXPECT_EQ(serializeResolved(style, PropertyID::Width, nullptr), "50%");
    // The shorthand is resolved from the box too, and four equal sides shorten to one value.
    EXPECT_EQ(serializeResolved(style, PropertyID::Margin, &box), "8px");
    EXPECT_EQ(serializeResolved(style, PropertyID::Top, &box), "2px");
    // The 50% in translate is taken of the border box height: 0.5 * 50 = 25. The content height
    // would have given 20.
    EXPECT_EQ(serializeResolved(style, PropertyID::Transform, &box), "matrix(1, 0, 0, 1, 10, 25)");
    // "right" is 100% of the border box width, 100px, and 20% of its height is 10px.
    EXPECT_EQ(serializeResolved(style, PropertyID::TransformOrigin, &box), "100px 10px");
    // This style has the initial position, static. Although the box holds a used top of 2, the
    // inset is expected as computed, since used insets count for positioned boxes alone.
    ComputedStyle unpositioned = styleOf("", "top: 5%");
    EXPECT_EQ(serializeResolved(unpositioned, PropertyID::Top, &box), "5%");
}

TEST(ComputedStyleTest, InheritanceCopiesOnlyInheritedProperties) {
    // The values differ from the initial ones in both groups, three inherited and two not, so that
    // a value copied or missed by mistake can be seen.
    ComputedStyle parent = styleOf("",
                                   "color: red; margin-left: 5px; font-size: 20px;"
                                   "visibility: hidden; opacity: 0.5");
    ComputedStyle child;
    // The child gets nothing but this call, with no declarations and no fix-ups, so what it holds
    // afterwards comes from the defaults or from inheritFrom.
    inheritFrom(child, parent);
    EXPECT_EQ(serializeComputed(child, PropertyID::Color), "rgb(255, 0, 0)");
    EXPECT_EQ(serializeComputed(child, PropertyID::FontSize), "20px");
    EXPECT_EQ(serializeComputed(child, PropertyID::Visibility), "hidden");
    EXPECT_EQ(serializeComputed(child, PropertyID::MarginLeft), "0px");
    EXPECT_EQ(serializeComputed(child, PropertyID::Opacity), "1");
    // Every non-inherited property starts from its initial value.
    ComputedStyle expected = ComputedStyle::initial();
    // Starting from the initial style and replacing just the inherited group states the rule for
    // the whole struct. The comparison then covers fields that the checks above don't name, for
    // instance display, which is block on the parent and has to stay inline on the child.
    expected.inherited = parent.inherited;
    EXPECT_TRUE(child == expected);
}

}  // namespace
}  // namespace platform::web::style
