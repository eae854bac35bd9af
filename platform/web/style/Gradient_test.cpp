/*
 * Checks gradient parsing, computing, serialising and unit conversion from CSS text to expected
 * strings or structures. A table of inputs goes through the whole path, from parseGradientText
 * over computeGradient to serializeGradient, and is compared as text. A second list holds inputs
 * that must not parse. The remaining tests look at what text cannot show: the fields of a parsed
 * Gradient, the pixel value of each length unit, and the exact limit on the number of stops.
 */
#include "platform/web/style/Gradient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/style/Parser.h"

namespace platform::web::style {
namespace {

// `text`, one function with whitespace around it, as a gradient.
std::optional<Gradient> parseGradientText(const std::string& text) {
    // The pointers collected below refer into this vector, so it has to live until parseGradient
    // has returned.
    ComponentValues values = parseComponentValues(text);
    std::vector<const ComponentValue*> significant;
    for (const ComponentValue& v : values) {
        // Whitespace at the top level is skipped, so text with spaces around the function still
        // counts as one value. Whitespace inside the function stays in its arguments, where
        // splitAtCommas drops it.
        if (!v.isToken(Token::Type::Whitespace)) significant.push_back(&v);
    }
    if (significant.size() != 1) {
        // A plain nullopt would look like a rejected gradient and let the rows of
        // RejectsInvalidGradients pass by mistake. Recording a failure marks the test as failed
        // whichever answer the caller expects. ADD_FAILURE does not return from the function, so
        // it can be used in a helper that returns a value.
        ADD_FAILURE() << "not one component value: " << text;
        return std::nullopt;
    }
    return parseGradient(*significant[0]);
}

// The page the rows were checked on: font-size 16px on the element, 20px on the root, an
// 800x600 viewport, color black.
constexpr GradientLengthBasis kBasis{16, 20, 800, 600};

// Holds one row of the table: CSS text as an author may write it, and the text expected after
// computing and serialising. The two differ wherever a default is dropped, a keyword becomes a
// percentage or a unit is resolved: "radial-gradient(at left, red, blue)" is expected back with
// "at 0% 50%" and with its colours in rgb() form.
struct GradientCase {
    const char* input;
    // Compared character by character, so spaces, commas and the number of digits matter. A value
    // that depends on a font or viewport size holds for kBasis alone: 1em is 16px and 1rem is 20px
    // there, so changing kBasis means working out such rows again.
    const char* computed;  // getComputedStyle(el).backgroundImage in Chromium
};

// Every row was checked against headless Chromium's getComputedStyle.
const GradientCase kGradientCases[] = {
    // linear direction: defaults left out, angles in degrees, "to" corners horizontal first
    {"linear-gradient(to bottom, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(180deg, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(90deg, red, blue)", "linear-gradient(90deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(0.25turn, red, blue)",
     "linear-gradient(90deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(1rad, red, blue)",
     "linear-gradient(57.2958deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(100grad, red, blue)",
     "linear-gradient(90deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(-45deg, red, blue)",
     "linear-gradient(-45deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(450deg, red, blue)",
     "linear-gradient(450deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(0, red, blue)", "linear-gradient(0deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(to right, red, blue)",
     "linear-gradient(to right, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(to top left, red, blue)",
     "linear-gradient(to left top, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(calc(45deg + 45deg), red, blue)",
     "linear-gradient(90deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"LINEAR-GRADIENT(TO RIGHT, RED, BLUE)",
     "linear-gradient(to right, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(in srgb, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(to right in srgb, red, blue)",
     "linear-gradient(to right, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(0.5turn, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(200grad, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(3.14159265358979rad, red, blue)",
     "linear-gradient(180deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(-180deg, red, blue)",
     "linear-gradient(-180deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(540deg, red, blue)",
     "linear-gradient(540deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(1e-7deg, red, blue)",
     "linear-gradient(1e-07deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(123456789deg, red, blue)",
     "linear-gradient(1.23457e+08deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(to right,red,blue)",
     "linear-gradient(to right, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient( to  right , red , blue )",
     "linear-gradient(to right, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(to bottom right, red, blue)",
     "linear-gradient(to right bottom, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(to bottom left, red, blue)",
     "linear-gradient(to left bottom, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(45deg, red 0 50%, blue 50% 100%)",
     "linear-gradient(45deg, rgb(255, 0, 0) 0px, rgb(255, 0, 0) 50%, rgb(0, 0, 255) 50%, rgb(0, 0, "
     "255) 100%)"},
    {"linear-gradient(in srgb to right, red, blue)",
     "linear-gradient(to right, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(-0deg, red, blue)", "linear-gradient(0deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"repeating-linear-gradient(45deg, red 0 10px, blue 10px 20px)",
     "repeating-linear-gradient(45deg, rgb(255, 0, 0) 0px, rgb(255, 0, 0) 10px, rgb(0, 0, 255) "
     "10px, rgb(0, 0, 255) 20px)"},
    {"linear-gradient(to right, red, 50%, blue)",
     "linear-gradient(to right, rgb(255, 0, 0), 50%, rgb(0, 0, 255))"},
    {"linear-gradient(to right, red, 1em, blue)",
     "linear-gradient(to right, rgb(255, 0, 0), 16px, rgb(0, 0, 255))"},
    // colour stops: currentColor resolved, em/rem to px, other units kept, two positions split,
    // hints, numbers to six significant digits
    {"linear-gradient(red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"linear-gradient(red 10%, blue 20px)",
     "linear-gradient(rgb(255, 0, 0) 10%, rgb(0, 0, 255) 20px)"},
    {"linear-gradient(red 0, blue)", "linear-gradient(rgb(255, 0, 0) 0px, rgb(0, 0, 255))"},
    {"linear-gradient(red 1em, blue 2rem)",
     "linear-gradient(rgb(255, 0, 0) 16px, rgb(0, 0, 255) 40px)"},
    {"linear-gradient(red 10vw, blue 10vh)",
     "linear-gradient(rgb(255, 0, 0) 10vw, rgb(0, 0, 255) 10vh)"},
    {"linear-gradient(red 10vmin, blue 10vmax)",
     "linear-gradient(rgb(255, 0, 0) 10vmin, rgb(0, 0, 255) 10vmax)"},
    {"linear-gradient(red, 30%, blue)", "linear-gradient(rgb(255, 0, 0), 30%, rgb(0, 0, 255))"},
    {"linear-gradient(red 10% 20%, blue)",
     "linear-gradient(rgb(255, 0, 0) 10%, rgb(255, 0, 0) 20%, rgb(0, 0, 255))"},
    {"linear-gradient(red)", "linear-gradient(rgb(255, 0, 0))"},
    {"linear-gradient(red 10%)", "linear-gradient(rgb(255, 0, 0) 10%)"},
    {"linear-gradient(currentcolor, transparent)",
     "linear-gradient(rgb(0, 0, 0), rgba(0, 0, 0, 0))"},
    {"linear-gradient(red 1.23456789px, blue 33.333333%)",
     "linear-gradient(rgb(255, 0, 0) 1.23457px, rgb(0, 0, 255) 33.3333%)"},
    {"linear-gradient(red -10px, blue 110%)",
     "linear-gradient(rgb(255, 0, 0) -10px, rgb(0, 0, 255) 110%)"},
    {"repeating-linear-gradient(red, blue 20px)",
     "repeating-linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255) 20px)"},
    {"linear-gradient(red 10px, blue 5px)",
     "linear-gradient(rgb(255, 0, 0) 10px, rgb(0, 0, 255) 5px)"},
    {"linear-gradient(red 1e7px, blue)", "linear-gradient(rgb(255, 0, 0) 1e+07px, rgb(0, 0, 255))"},
    {"linear-gradient(red 0.0000001px, blue)",
     "linear-gradient(rgb(255, 0, 0) 1e-07px, rgb(0, 0, 255))"},
    {"linear-gradient(red 0.0001px, blue)",
     "linear-gradient(rgb(255, 0, 0) 0.0001px, rgb(0, 0, 255))"},
    {"linear-gradient(red 1e21px, blue)",
     "linear-gradient(rgb(255, 0, 0) 1e+21px, rgb(0, 0, 255))"},
    {"linear-gradient(red 1.5e-5%, blue)",
     "linear-gradient(rgb(255, 0, 0) 1.5e-05%, rgb(0, 0, 255))"},
    {"linear-gradient(red 10%, blue 10%, green 10%)",
     "linear-gradient(rgb(255, 0, 0) 10%, rgb(0, 0, 255) 10%, rgb(0, 128, 0) 10%)"},
    {"linear-gradient(red 1.23456789em, blue)",
     "linear-gradient(rgb(255, 0, 0) 19.7531px, rgb(0, 0, 255))"},
    {"linear-gradient(red 33.3333333%, blue 66.6666666%)",
     "linear-gradient(rgb(255, 0, 0) 33.3333%, rgb(0, 0, 255) 66.6667%)"},
    {"linear-gradient(#ff000080 50%, blue)",
     "linear-gradient(rgba(255, 0, 0, 0.5) 50%, rgb(0, 0, 255))"},
    {"linear-gradient(rgb(0 0 0 / 0.3), hsla(0, 0%, 100%, .123))",
     "linear-gradient(rgba(0, 0, 0, 0.3), rgba(255, 255, 255, 0.12))"},
    {"linear-gradient(red 10px, 20px, blue)",
     "linear-gradient(rgb(255, 0, 0) 10px, 20px, rgb(0, 0, 255))"},
    {"linear-gradient(red, 10px, blue 20px 30px)",
     "linear-gradient(rgb(255, 0, 0), 10px, rgb(0, 0, 255) 20px, rgb(0, 0, 255) 30px)"},
    {"linear-gradient(rgba(0,0,0,.5) 0%, rgba(0,0,0,0) 100%)",
     "linear-gradient(rgba(0, 0, 0, 0.5) 0%, rgba(0, 0, 0, 0) 100%)"},
    {"linear-gradient(red 1in, blue 2.54cm)",
     "linear-gradient(rgb(255, 0, 0) 1in, rgb(0, 0, 255) 2.54cm)"},
    {"linear-gradient(red 12pt, blue 1pc)",
     "linear-gradient(rgb(255, 0, 0) 12pt, rgb(0, 0, 255) 1pc)"},
    {"linear-gradient(red 10mm, blue 4q)",
     "linear-gradient(rgb(255, 0, 0) 10mm, rgb(0, 0, 255) 4q)"},
    {"linear-gradient(red 1PX, blue 1EM)",
     "linear-gradient(rgb(255, 0, 0) 1px, rgb(0, 0, 255) 16px)"},
    {"linear-gradient(red -0px, blue)", "linear-gradient(rgb(255, 0, 0) 0px, rgb(0, 0, 255))"},
    {"linear-gradient(red , blue 50% , green)",
     "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255) 50%, rgb(0, 128, 0))"},
    {"linear-gradient(currentColor 10%, red)", "linear-gradient(rgb(0, 0, 0) 10%, rgb(255, 0, 0))"},
    {"linear-gradient(rgb(255 0 0 / 0.5) 0%, rgb(0 0 255 / 50%) 100%)",
     "linear-gradient(rgba(255, 0, 0, 0.5) 0%, rgba(0, 0, 255, 0.5) 100%)"},
    {"linear-gradient(red 50% 50%, blue)",
     "linear-gradient(rgb(255, 0, 0) 50%, rgb(255, 0, 0) 50%, rgb(0, 0, 255))"},
    // radial shape and size: ellipse and farthest-corner left out, one radius is a circle
    {"radial-gradient(red, blue)", "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle, red, blue)",
     "radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(ellipse, red, blue)", "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle, red 0%, blue 100%)",
     "radial-gradient(circle, rgb(255, 0, 0) 0%, rgb(0, 0, 255) 100%)"},
    {"radial-gradient(closest-side, red, blue)",
     "radial-gradient(closest-side, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(farthest-corner, red, blue)",
     "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(ellipse farthest-corner, red, blue)",
     "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle farthest-corner, red, blue)",
     "radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(farthest-side circle, red, blue)",
     "radial-gradient(circle farthest-side, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle closest-corner, red, blue)",
     "radial-gradient(circle closest-corner, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(20px, red, blue)", "radial-gradient(20px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle 20px, red, blue)",
     "radial-gradient(20px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(20px 30px, red, blue)",
     "radial-gradient(20px 30px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(ellipse 20px 30%, red, blue)",
     "radial-gradient(20px 30%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(20% 30%, red, blue)",
     "radial-gradient(20% 30%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(1em 2em, red, blue)",
     "radial-gradient(16px 32px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(red 10% 20%, 30%, blue)",
     "radial-gradient(rgb(255, 0, 0) 10%, rgb(255, 0, 0) 20%, 30%, rgb(0, 0, 255))"},
    {"repeating-radial-gradient(circle, red, blue 10px)",
     "repeating-radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255) 10px)"},
    {"radial-gradient(ellipse 0 0, red, blue)",
     "radial-gradient(0px 0px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(in srgb circle, red, blue)",
     "radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle in srgb, red, blue)",
     "radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle 1em, red, blue)",
     "radial-gradient(16px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle 10vw, red, blue)",
     "radial-gradient(10vw, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(10vw 1em, red, blue)",
     "radial-gradient(10vw 16px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(0px, red, blue)", "radial-gradient(0px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(0px 0%, red, blue)",
     "radial-gradient(0px 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle 0, red, blue)",
     "radial-gradient(0px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(farthest-side, red 0, blue)",
     "radial-gradient(farthest-side, rgb(255, 0, 0) 0px, rgb(0, 0, 255))"},
    {"repeating-radial-gradient(red, blue)",
     "repeating-radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle, red)", "radial-gradient(circle, rgb(255, 0, 0))"},
    // radial centre: keywords as percentages, offsets from the right/bottom edge resolved
    {"radial-gradient(at center, red, blue)", "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at 30% 40%, red, blue)",
     "radial-gradient(at 30% 40%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at left, red, blue)",
     "radial-gradient(at 0% 50%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at top, red, blue)",
     "radial-gradient(at 50% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at left top, red, blue)",
     "radial-gradient(at 0% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at top left, red, blue)",
     "radial-gradient(at 0% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at 10px, red, blue)",
     "radial-gradient(at 10px 50%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at 10px top, red, blue)",
     "radial-gradient(at 10px 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at top center, red, blue)",
     "radial-gradient(at 50% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 10px top 20px, red, blue)",
     "radial-gradient(at calc(100% - 10px) 20px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at 1em 2em, red, blue)",
     "radial-gradient(at 16px 32px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle at 50% 50%, red, blue)",
     "radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle farthest-side at 10px 20px, red, blue)",
     "radial-gradient(circle farthest-side at 10px 20px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(closest-side at left, red, blue)",
     "radial-gradient(closest-side at 0% 50%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at 0 0, red, blue)",
     "radial-gradient(at 0px 0px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at left 10%, red, blue)",
     "radial-gradient(at 0% 10%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at center center, red, blue)",
     "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 0 bottom 0, red, blue)",
     "radial-gradient(at 100% 100%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 10% bottom 20%, red, blue)",
     "radial-gradient(at 90% 80%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right -10px top 0, red, blue)",
     "radial-gradient(at calc(100% + 10px) 0px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 1em top 1em, red, blue)",
     "radial-gradient(at calc(100% - 16px) 16px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 1vw top 1em, red, blue)",
     "radial-gradient(at calc(100% - 8px) 16px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at bottom 10px right 20px, red, blue)",
     "radial-gradient(at calc(100% - 20px) calc(100% - 10px), rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at left 10px top 20px, red, blue)",
     "radial-gradient(at 10px 20px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at center 50%, red, blue)",
     "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at 50% 25px, red, blue)",
     "radial-gradient(at 50% 25px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at center left, red, blue)",
     "radial-gradient(at 0% 50%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 10.5px bottom 1.23456789px, red, blue)",
     "radial-gradient(at calc(100% - 10.5px) calc(100% - 1.23457px), rgb(255, 0, 0), rgb(0, 0, "
     "255))"},
    {"radial-gradient(ellipse closest-side at 10px 10px, red, blue)",
     "radial-gradient(closest-side at 10px 10px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(farthest-corner circle at center, red, blue)",
     "radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle farthest-corner at 10% 10%, red, blue)",
     "radial-gradient(circle at 10% 10%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(farthest-corner at 10% 10%, red, blue)",
     "radial-gradient(at 10% 10%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(20px 30px at 10% 10%, red, blue)",
     "radial-gradient(20px 30px at 10% 10%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(ellipse at top, red, blue)",
     "radial-gradient(at 50% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at 1vw 1vh, red, blue)",
     "radial-gradient(at 1vw 1vh, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at left 1vw top 2vh, red, blue)",
     "radial-gradient(at 1vw 2vh, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at 1rem 1em, red, blue)",
     "radial-gradient(at 20px 16px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 100% top 0%, red, blue)",
     "radial-gradient(at 0% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 150% top 0%, red, blue)",
     "radial-gradient(at -50% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 33.3333333% top 0%, red, blue)",
     "radial-gradient(at 66.6667% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right 0.1% top 0%, red, blue)",
     "radial-gradient(at 99.9% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(in srgb at 10px 10px, red, blue)",
     "radial-gradient(at 10px 10px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(circle at 10px 10px in srgb, red, blue)",
     "radial-gradient(circle at 10px 10px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at right -10% bottom -20px, red, blue)",
     "radial-gradient(at 110% calc(100% + 20px), rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at left 0 top 0, red, blue)",
     "radial-gradient(at 0px 0px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at top 10px left 20px, red, blue)",
     "radial-gradient(at 20px 10px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"radial-gradient(at center 10px, red, blue)",
     "radial-gradient(at 50% 10px, rgb(255, 0, 0), rgb(0, 0, 255))"},
    // the legacy prefixed form keeps its own direction words
    {"-webkit-linear-gradient(red, blue)",
     "-webkit-linear-gradient(top, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"-webkit-linear-gradient(left, red, blue)",
     "-webkit-linear-gradient(left, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"-webkit-linear-gradient(top left, red, blue)",
     "-webkit-linear-gradient(left top, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"-webkit-linear-gradient(45deg, red, blue)",
     "-webkit-linear-gradient(45deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"-webkit-repeating-linear-gradient(left, red, blue 10px)",
     "-webkit-repeating-linear-gradient(left, rgb(255, 0, 0), rgb(0, 0, 255) 10px)"},
    {"-webkit-linear-gradient(red 10% 20%, blue)",
     "-webkit-linear-gradient(top, rgb(255, 0, 0) 10%, rgb(255, 0, 0) 20%, rgb(0, 0, 255))"},
    {"-webkit-linear-gradient(0, red, blue)",
     "-webkit-linear-gradient(0deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"-webkit-linear-gradient(right bottom, red, blue)",
     "-webkit-linear-gradient(right bottom, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"-webkit-linear-gradient(left top, red, blue)",
     "-webkit-linear-gradient(left top, rgb(255, 0, 0), rgb(0, 0, 255))"},
    {"-webkit-linear-gradient(bottom, red, blue)",
     "-webkit-linear-gradient(bottom, rgb(255, 0, 0), rgb(0, 0, 255))"},
};

// Takes each row through all three steps. For "at right 1vw top 1em" the parser stores 1vw from
// the end and 1em from the top; computing gives 1 * 800 / 100 = 8px, still from the end, and 1 *
// 16 = 16px; serialising gives "at calc(100% - 8px) 16px". A row that fails can therefore point to
// any of the three steps, and the structure test further down helps to tell them apart.
TEST(GradientTest, ComputedValueSerialisesAsChromium) {
    for (const GradientCase& c : kGradientCases) {
        std::optional<Gradient> gradient = parseGradientText(c.input);
        // The next statement dereferences the optional, so the test has to stop here when a row
        // does not parse. ASSERT_TRUE leaves the whole test function, which means that the rows
        // after the failing one are not run; mend that row first and run again.
        ASSERT_TRUE(gradient) << c.input;
        // Black is passed as the current colour, so "currentcolor" is expected as "rgb(0, 0, 0)".
        // A wrong result is reported and the loop goes on, since EXPECT_EQ does not return. The
        // rounding happens at the very end: 1.23456789em is kept as 19.75308624px by
        // computeGradient and becomes 19.7531px when it is written.
        EXPECT_EQ(serializeGradient(computeGradient(*gradient, kBasis, Color{0, 0, 0, 1})),
                  c.computed)
            << c.input;
    }
}

// Each input must yield nullopt, whichever step refuses it. The test does not say which step that
// was, so a change that moves a refusal from one helper to another leaves it passing, while one
// that starts to accept an input makes it fail.
TEST(GradientTest, RejectsInvalidGradients) {
    // The linear rows fail at different points. "red,,blue" has an empty group and stops in
    // splitAtCommas. "90deg red, blue" has no colour in front, so its first group is taken as a
    // prelude and is too long for an angle. In "red, 10px" the length is the last group, cannot be
    // a hint and is no colour. "to right" alone is a valid prelude, but no stop follows it. Rows
    // marked as unsupported belong in the table above once support for them is added, with the
    // text expected for them.
    const char* kInvalid[] = {
        "linear-gradient(red, 30%, 40%, blue)",
        "-webkit-linear-gradient(to right, red, blue)",
        "-webkit-linear-gradient(red 10%, 20%, blue)",
        "linear-gradient(red,,blue)",
        "linear-gradient(, red, blue)",
        "linear-gradient(90deg red, blue)",
        "linear-gradient(red, blue,)",
        "linear-gradient(to center, red, blue)",
        "linear-gradient(to left right, red, blue)",
        "linear-gradient(10% red, blue)",
        "linear-gradient(red 10px 20px 30px, blue)",
        "radial-gradient(circle 20%, red, blue)",
        "radial-gradient(ellipse 20px, red, blue)",
        "radial-gradient(at right 10px top, red, blue)",
        "radial-gradient(circle 20px 30px, red, blue)",
        "radial-gradient(circle -20px, red, blue)",
        "radial-gradient(-20px 30px, red, blue)",
        "radial-gradient(at, red, blue)",
        "radial-gradient(circle ellipse, red, blue)",
        "radial-gradient(closest-side 20px, red, blue)",
        "radial-gradient(circle closest-side closest-side, red, blue)",
        "-webkit-linear-gradient(center, red, blue)",
        "-webkit-linear-gradient(top right bottom, red, blue)",
        "-webkit-linear-gradient(1em, red, blue)",
        "radial-gradient(at 10% top 10px, red, blue)",
        "radial-gradient(at top 10%, red, blue)",
        "radial-gradient(at 10% left, red, blue)",
        "radial-gradient(at 10% 10% circle, red, blue)",
        "linear-gradient(red, 10px)",
        "linear-gradient(10px, red)",
        "linear-gradient(to right 90deg, red, blue)",
        "linear-gradient(red 10, blue)",
        "linear-gradient(red 10deg, blue)",
        "linear-gradient(in srgb in srgb, red, blue)",
        "linear-gradient(to right in, red, blue)",
        "radial-gradient(circle in srgb at 10px 10px, red, blue)",
        "-webkit-linear-gradient(top left, red, 50%, blue)",
        "radial-gradient(at top 10px, red, blue)",
        "linear-gradient()",
        "linear-gradient(to right)",
        "linear-gradient(to right,)",
        "radial-gradient(circle)",
        // Conic: angles, not lengths; "from" takes an angle; no prefixed form.
        "conic-gradient(red 10px, blue)",
        "conic-gradient(from 10px, red, blue)",
        "conic-gradient(from, red, blue)",
        "conic-gradient(at 10px 10px from 90deg, red, blue)",
        "conic-gradient(circle, red, blue)",
        "-webkit-conic-gradient(red, blue)",
        // Not supported here (valid in Chromium): other interpolation spaces, prefixed radial
        // gradients, font-metric units, calc() of lengths.
        "linear-gradient(in oklab, red, blue)",
        "-webkit-radial-gradient(red, blue)",
        "linear-gradient(red 1ex, blue)",
        "linear-gradient(red calc(10px + 5%), blue)",
        // Not gradients.
        "url(a.png)",
        "linear(red, blue)",
        "rgb(1, 2, 3)",
    };
    // The radial rows test the limits of size and position. "circle 20%" has one radius, which may
    // not be a percentage; "circle 20px 30px" has two radii, which only an ellipse may have;
    // "closest-side 20px" gives a size twice. "at right 10px top" has three parts, a count that
    // parsePosition does not accept, and "at top 10%" puts a vertical keyword first with a length
    // behind it, which may not be swapped.
    for (const char* input : kInvalid) {
        // An expectation that does not end the test, so one run lists every input that was wrongly
        // accepted. The input is added to the message because the line number is the same for each
        // of them.
        EXPECT_FALSE(parseGradientText(input)) << input;
    }
}

// Looks at the parsed fields themselves, which code that paints a gradient has to read. The table
// test sees only the final text, where much of this is hidden: a circle with a radius is written
// without the word "circle", and the edge an offset counts from shows up only as a calc()
// expression or a changed percentage.
TEST(GradientTest, ParsedStructureForThePainter) {
    std::optional<Gradient> webkit = parseGradientText("-webkit-linear-gradient(45deg, red, blue)");
    // Guards the dereferences that follow: without a value there is nothing to inspect, so the
    // test ends here.
    ASSERT_TRUE(webkit);
    EXPECT_TRUE(webkit->webkitPrefixed);
    EXPECT_EQ(webkit->direction.kind, LinearGradientDirection::Kind::Angle);
    // The number is expected in the legacy sense, to be read together with webkitPrefixed. A
    // reader that handles both forms has to check that flag before it turns the angle into a
    // direction.
    EXPECT_EQ(webkit->direction.angle, 45);  // legacy convention, as written

    std::optional<Gradient> corner = parseGradientText("linear-gradient(to top left, red, blue)");
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->direction.kind, LinearGradientDirection::Kind::SideOrCorner);
    // The source says "top left", yet horizontal holds Left and vertical holds Top: the words are
    // sorted by axis, and their order is not kept. "to left top" would give an equal structure.
    EXPECT_EQ(corner->direction.horizontal, LinearGradientDirection::Horizontal::Left);
    EXPECT_EQ(corner->direction.vertical, LinearGradientDirection::Vertical::Top);

    // One input that covers many paths at once. The prelude is circle, 3em, at, right, 10px, top,
    // 20%: "at" stands at index 3, so two values describe the shape and size, and the four after
    // it form two pairs of edge and offset. Three more groups follow as stops.
    std::optional<Gradient> radial = parseGradientText(
        "repeating-radial-gradient(circle 3em at right 10px top 20%, "
        "currentcolor 10% 20%, 30%, #00f)");
    ASSERT_TRUE(radial);
    EXPECT_EQ(radial->type, Gradient::Type::Radial);
    EXPECT_TRUE(radial->repeating);
    EXPECT_EQ(radial->shape, Gradient::Shape::Circle);
    EXPECT_TRUE(radial->hasExplicitSize);
    // Parsing keeps the unit as written, so this is still 3em and not 48px. The extra parentheses
    // are needed: without them the preprocessor would split the braces at the comma and pass too
    // many arguments to EXPECT_EQ.
    EXPECT_EQ(radial->radiusX, (GradientLength{3, GradientLength::Em}));
    // The flag is true because the offset counts from the right edge. The vertical offset below
    // counts from the top, where it is false, although both were written with an edge keyword.
    EXPECT_EQ(radial->positionX, (GradientPositionOffset{{10, GradientLength::Px}, true}));
    EXPECT_EQ(radial->positionY, (GradientPositionOffset{{20, GradientLength::Percent}, false}));
    // The second member marks the keyword currentcolor. The colour beside it is a default one, as
    // the parser has no element to take the real colour from; computeGradient fills it in later.
    ColorValue current{Color{}, true};
    ColorValue blue{Color{0, 0, 255, 1}, false};
    // Three groups of source text make four stops. "currentcolor 10% 20%" is split into two stops
    // of the same colour, "30%" becomes a hint between two colour stops, and "#00f" is a stop
    // without a position, which is stored as nullopt and not as 100%.
    std::vector<GradientStop> stops = {
        {current, GradientLength{10, GradientLength::Percent}, false},
        {current, GradientLength{20, GradientLength::Percent}, false},
        {ColorValue{}, GradientLength{30, GradientLength::Percent}, true},
        {blue, std::nullopt, false},
    };
    // Compares whole stops, member by member. The hint is included, so its unused colour has to be
    // the default ColorValue for the lists to be equal.
    EXPECT_EQ(radial->stops, stops);

    // Computing resolves currentColor against the element's colour and em against its font.
    Gradient computed = computeGradient(*radial, kBasis, Color{1, 2, 3, 1});
    // The colour passed in is not black, so it cannot be mistaken for a default that was left in
    // place. The flag has to be false afterwards, or serializeGradient would write "currentcolor"
    // instead of the colour.
    EXPECT_EQ(computed.stops[0].color, (ColorValue{Color{1, 2, 3, 1}, false}));
    // 3em times the element's font size of 16px is 48px. With the root's size of 20px it would be
    // 60px, so a mix-up of em and rem shows here.
    EXPECT_EQ(computed.radiusX, (GradientLength{48, GradientLength::Px}));
    // Brings the pieces together: the single radius stands for the circle, the offset from the
    // right stays a calc() expression because it is in px, the hint appears as a bare "30%", and
    // the last stop has a colour and no position.
    EXPECT_EQ(serializeGradient(computed),
              "repeating-radial-gradient(48px at calc(100% - 10px) 20%, rgb(1, 2, 3) 10%, "
              "rgb(1, 2, 3) 20%, 30%, rgb(0, 0, 255))");
}

// Covers the length units one by one, including the absolute ones that computeGradient leaves as
// written and that code needing pixels has to convert through absolutize.
TEST(GradientTest, AbsolutizeResolvesEveryUnitToPx) {
    // The four sizes differ from each other so that swapped fields are noticed: 2em gives 20 and
    // 2rem gives 40, while 10vw gives 100 and 10vh gives 50. Because the width is the larger side,
    // vmin has to follow the height and vmax the width.
    const GradientLengthBasis basis{10, 20, 1000, 500};
    // The physical units from cm to pc are each given as the amount that makes one inch, so they
    // share the expected value 96. For example, 72pt is 72 * 96 / 72 and 6pc is 6 * 16. A new
    // length unit needs a row here as well as an entry in kUnitNames and a case in absolutize.
    const std::pair<GradientLength, double> kCases[] = {
        {{3, GradientLength::Px}, 3},      {{2, GradientLength::Em}, 20},
        {{2, GradientLength::Rem}, 40},    {{10, GradientLength::Vw}, 100},
        {{10, GradientLength::Vh}, 50},    {{10, GradientLength::Vmin}, 50},
        {{10, GradientLength::Vmax}, 100}, {{1, GradientLength::In}, 96},
        {{2.54, GradientLength::Cm}, 96},  {{25.4, GradientLength::Mm}, 96},
        {{101.6, GradientLength::Q}, 96},  {{72, GradientLength::Pt}, 96},
        {{6, GradientLength::Pc}, 96},
    };
    for (const auto& [length, px] : kCases) {
        GradientLength out = absolutize(length, basis);
        EXPECT_EQ(out.unit, GradientLength::Px) << length.unit;
        // A tolerance is used because factors such as 2.54 and 101.6 have no exact binary form, so
        // multiplying and dividing by them may miss 96 by a tiny amount. The unit above is
        // compared exactly.
        EXPECT_NEAR(out.value, px, 1e-9) << length.unit;
    }
    // A percentage must come back untouched in both value and unit, since the basis has no length
    // it could be taken from. Callers must therefore be ready for a result that is not in px.
    EXPECT_EQ(absolutize({25, GradientLength::Percent}, basis),
              (GradientLength{25, GradientLength::Percent}));
}

// Tests both sides of the limit: exactly kMaxGradientStops stops parse, and one more does not.
TEST(GradientTest, StopCountIsBounded) {
    // Builds a gradient with the given number of colour stops and no prelude, so the number of
    // comma groups equals the number of stops. A count of 3 gives "linear-gradient(red, blue,
    // blue)".
    auto withStops = [](size_t count) {
        std::string text = "linear-gradient(red";
        // Starts at 1 because "red" is already the first stop.
        for (size_t i = 1; i < count; ++i)
            text += ", blue";
        return text + ")";
    };
    std::optional<Gradient> most = parseGradientText(withStops(kMaxGradientStops));
    ASSERT_TRUE(most);
    // Makes sure that the list is complete and was not cut short at the limit.
    EXPECT_EQ(most->stops.size(), kMaxGradientStops);
    // This input gets past splitAtCommas: at the last comma there are 1000 groups, which still
    // allows one more for a possible prelude. Since the first group is a colour, all 1001 groups
    // become stops, and the count at the end of parseStops refuses them. With 1002 groups
    // splitAtCommas would refuse the input itself.
    EXPECT_FALSE(parseGradientText(withStops(kMaxGradientStops + 1)));
}

}  // namespace
}  // namespace platform::web::style
