#pragma once
// Media queries (Media Queries Level 4) as @media preludes, <style media> attributes and
// matchMedia write them, evaluated against the web view's screen. The device is a phone: a
// screen (never print), touch only (`hover: none`, `pointer: coarse`), light colour scheme, no
// reduced-motion preference; device-width and device-height are the viewport's.
//
// Features: width, height, device-width, device-height (lengths in any unit: em and rem are
// 16px, vw and vh the viewport's, calc() too), aspect-ratio, device-aspect-ratio, resolution
// (dppx, x, dpi, dpcm), -webkit-device-pixel-ratio, color (8 bits a channel) and monochrome
// (0), each also with min-/max- and in range form; orientation, prefers-color-scheme, hover,
// any-hover, pointer, any-pointer, prefers-reduced-motion.
// Parenthesised content (or a function) that is no known feature test, as an unknown feature,
// value or unit, is <general-enclosed>: it is "unknown", kept as written, and the query
// evaluates with Kleene logic ("(unknown) or (width)" holds; a query left unknown matches
// nothing). A query malformed outside parentheses becomes "not all": it never matches, and the
// other queries of its list stand. An unknown media type ("tv") is kept and matches nothing.
// Plain values; any thread. Bounded by the component values' own nesting limit (kMaxNesting).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/style/Token.h"

namespace platform::web::style {

struct CalcNode;

struct MediaEnvironment {
    double width = 0;  // the viewport, in CSS px
    double height = 0;
    double devicePixelRatio = 1;
};

enum class MediaComparison : uint8_t { Equal, Less, LessOrEqual, Greater, GreaterOrEqual };

// A media feature's value, checked against the feature's type when parsed.
struct MediaFeatureValue {
    enum class Kind : uint8_t { Number, Length, Resolution, Ratio, Ident };
    Kind kind = Kind::Number;
    double number = 0;       // Number; Length in px; Resolution in dppx; Ratio's numerator
    double denominator = 1;  // Ratio
    // Length in a relative unit (em, vw...) or as calc(): resolved when evaluated; `number`
    // is unused then.
    std::shared_ptr<const CalcNode> length;
    std::string text;  // as serialised: "25em", "16 / 9", "2dppx", "landscape"
};

// One parenthesised feature test: "(hover)", "(max-width: 400px)", "(300px <= width < 500px)".
struct MediaFeature {
    enum class Form : uint8_t { Boolean, Plain, Range };
    Form form = Form::Boolean;
    std::string name;  // lower-cased as written, prefix included ("min-width")
    // Plain: `after` holds the value (comparison Equal). Range: `before` is "value op name",
    // `after` is "name op value"; either or both are set.
    std::optional<MediaFeatureValue> before;
    MediaComparison beforeComparison = MediaComparison::Equal;
    std::optional<MediaFeatureValue> after;
    MediaComparison afterComparison = MediaComparison::Equal;
};

// A <media-condition>: a feature, "not" of a condition, an "and"/"or" chain, or
// <general-enclosed> (unknown).
struct MediaCondition {
    enum class Kind : uint8_t { Feature, Not, And, Or, GeneralEnclosed };
    Kind kind = Kind::Feature;
    MediaFeature feature;                  // Feature
    std::string text;                      // GeneralEnclosed: as written
    std::vector<MediaCondition> operands;  // Not: one; And, Or: two or more
};

struct MediaQuery {
    enum class Qualifier : uint8_t { None, Only, Not };
    bool valid = true;  // false: malformed, which is "not all"
    Qualifier qualifier = Qualifier::None;
    std::string type;  // lower-cased media type; empty for a bare condition
    std::optional<MediaCondition> condition;
};

// Comma-separated queries; an empty list matches everything.
using MediaQueryList = std::vector<MediaQuery>;

// An @media prelude (or any component values) as a query list. Never fails: bad queries are
// kept as "not all".
MediaQueryList parseMediaQueryList(const ComponentValues& prelude);
MediaQueryList parseMediaQueryList(std::string_view text);

// True when the list is empty or any of its queries matches `environment`.
bool evaluate(const MediaQueryList& queries, const MediaEnvironment& environment);
bool evaluate(const MediaQuery& query, const MediaEnvironment& environment);

// The list as CSSOM's mediaText writes it: lower-cased, one space around "and"/"or", ": " in
// features, ", " between queries, "all and" dropped before a condition, "not all" for bad
// queries ("screen and (max-width: 400px)").
std::string serialize(const MediaQueryList& queries);

}  // namespace platform::web::style
