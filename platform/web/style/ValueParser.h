#pragma once
// Declarations to declared values: each longhand's value checked against its grammar (the
// PropertyID table's grammar column), shorthands expanded to their longhands, and the reverse,
// a shorthand written back from its longhands as el.style and cssText do. Pure functions over
// constant tables; any thread.
//
// Bounded: comma-separated lists (background layers, shadows, transitions, font families) hold
// at most kMaxListItems items, a transform at most kMaxListItems functions; calc() is bounded
// as Calc.h says. Anything longer is invalid.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/style/PropertyID.h"
#include "platform/web/style/StyleValue.h"
#include "platform/web/style/Token.h"

namespace platform::web::style {

inline constexpr size_t kMaxListItems = 64;

// Quirks mode (a document without a standards doctype) lets lengths of the properties the
// HTML standard lists (width, margin, padding, border widths, font-size, top...; also in the
// margin, padding, border-width and background-position shorthands) be written as bare
// numbers of px. The cascade passes the document's mode, and again when it re-parses a value
// after var() substitution.
enum class CSSParserMode : uint8_t { Standards, Quirks };

// One declaration's value (leading and trailing whitespace and !important already removed).
// A longhand yields one entry; a shorthand one per longhand, those it omits set as the CSS
// specifications say (see shorthandOmitsAsInitial). A value holding var() anywhere yields
// Pending entries (for a shorthand, every longhand Pending with the shorthand named, to be
// re-parsed after substitution). env() is substituted here (safe-area insets are 0px, other
// names take their fallback; without one the value is Pending, invalid at computed-value
// time); a longhand's value then reads back as written. Empty when the value is invalid.
std::vector<std::pair<PropertyID, StyleValuePtr>> parseDeclaration(
    PropertyID id,
    const ComponentValues& value,
    CSSParserMode mode = CSSParserMode::Standards);

// The shorthand's value as el.style writes it from its longhands' declared values (`longhand`
// answers each one; null when it is not set): "" when a longhand is missing or they cannot be
// said as the shorthand (CSS-wide keywords mixed with values, different layer counts, var()
// from another declaration).
std::string serializeShorthand(PropertyID shorthand,
                               const std::function<StyleValuePtr(PropertyID)>& longhand);

// A longhand's initial value (the table's initial column, parsed once).
const StyleValuePtr& initialValueOf(PropertyID longhand);

// Whether the component values hold a var() function, at any depth.
bool containsVar(const ComponentValues& values);

// Whether the component values hold an env() function, at any depth.
bool containsEnv(const ComponentValues& values);

// The environment variables (CSS Environment Variables 1) this screen defines: the safe-area
// and keyboard insets, every one 0px (no notch, no on-screen keyboard over the page). Other
// names take an env()'s fallback.
bool isDefinedEnvironmentVariable(std::string_view name);

// Whether the longhand's grammar allows no negative values (width, padding, font-size...):
// what calc() comes to is then clamped at 0 when computed (CSS Values 4 section 10.12).
bool rejectsNegativeValues(PropertyID longhand);

// Four side values (top, right, bottom, left) written with the fewest that say the same, as
// the margin, padding, inset, border and border-radius shorthands write them (CSS
// Backgrounds 3): "1px", "1px 2px", "1px 2px 3px" or all four.
std::string serializeSides(const std::string& top,
                           const std::string& right,
                           const std::string& bottom,
                           const std::string& left);

// font-variant written from its longhands' texts (ligatures, caps, numeric, east-asian, as
// el.style and getComputedStyle write them): "normal", "none" (no ligatures, the rest
// normal), or the longhands that are not normal; "" when the shorthand cannot say them.
std::string serializeFontVariant(const std::vector<std::string>& longhandTexts);

}  // namespace platform::web::style
