// The backgrounds', borders' and shadows' grammars (CSS Backgrounds 3, CSS Values 4's
// <position>): positions, background-repeat and -size, corner radii, border-spacing,
// box-shadow and text-shadow, and the background, background-position, border and
// border-radius shorthands.

#include <optional>
#include <utility>

#include "platform/web/style/ValueParser.h"
#include "platform/web/style/ValueParsing.h"

namespace platform::web::style {

namespace value_parsing {

// One or two values of `one` as a value or a space-separated pair.
template <typename F>
StyleValuePtr consumeOneOrTwo(ValueStream& s, F one) {
    // The first call decides success. A null there fails the whole value, while a null on the
    // second call only means that one value was written, which is then returned bare and not as a
    // one-item list.
    StyleValuePtr first = one(s);
    if (!first) return nullptr;
    StyleValuePtr second = one(s);
    if (!second) return first;
    return StyleValue::makeList({first, second}, ' ');
}

// One axis of a position: a keyword, an offset, or a side keyword with an offset from it.
StyleValuePtr parsePositionAxis(ValueStream& s, Keyword start, Keyword end) {
    if (auto k = consumeKeyword(s, {Keyword::Center, start, end})) {
        // `center` returns before an offset is looked for, as it has no side to measure from. So
        // `right 10px` becomes a two-item list, while `center 10px` leaves the `10px` in the
        // stream for the caller.
        if (k->keyword == Keyword::Center) return k;
        if (auto offset = consumeLengthPercentage(s)) return StyleValue::makeList({k, offset}, ' ');
        return k;
    }
    return consumeLengthPercentage(s);
}

StyleValuePtr parsePositionX(ValueStream& s) {
    return parsePositionAxis(s, Keyword::Left, Keyword::Right);
}

StyleValuePtr parsePositionY(ValueStream& s) {
    return parsePositionAxis(s, Keyword::Top, Keyword::Bottom);
}

bool isHorizontalKeyword(Keyword k) {
    return k == Keyword::Left || k == Keyword::Right;
}

bool isVerticalKeyword(Keyword k) {
    return k == Keyword::Top || k == Keyword::Bottom;
}

// <position> (CSS Values 4 section 9 / <bg-position>) in its one- to four-value forms, as the
// horizontal and vertical axes in the forms position-x and position-y take.
std::optional<std::pair<StyleValuePtr, StyleValuePtr>> parsePositionPair(ValueStream& s) {
    // One value as read: a position keyword with its style value, or a length or percentage whose
    // keyword stays Invalid. The tests below rely on Invalid as the mark of an offset.
    struct Part {
        Keyword keyword = Keyword::Invalid;
        StyleValuePtr value;
    };
    std::vector<Part> parts;
    size_t start = s.position();
    // Reads up to four values greedily and judges the form only afterwards. No shorter reading is
    // tried, so `10px 20px 30px` is refused as a whole and not taken as `10px 20px` with something
    // left over.
    while (parts.size() < 4) {
        Keyword k = identKeyword(s.peek());
        if (k == Keyword::Left || k == Keyword::Right || k == Keyword::Top ||
            k == Keyword::Bottom || k == Keyword::Center) {
            s.next();
            parts.push_back({k, StyleValue::makeKeyword(k)});
        } else if (auto lp = consumeLengthPercentage(s)) {
            parts.push_back({Keyword::Invalid, lp});
        } else {
            break;
        }
    }
    auto center = [] { return StyleValue::makeKeyword(Keyword::Center); };
    // Every refusal puts the stream back where it started. consumeLayerPart depends on this, since
    // after a failed position it tries the same values as a repeat.
    auto fail = [&]() -> std::optional<std::pair<StyleValuePtr, StyleValuePtr>> {
        s.rewind(start);
        return std::nullopt;
    };
    if (parts.empty()) return fail();
    if (parts.size() == 1) {
        // A lone value fills its own axis and the other is centred: `top` gives (center, top) and
        // `10px` gives (10px, center).
        Keyword k = parts[0].keyword;
        if (isVerticalKeyword(k)) return std::make_pair(center(), parts[0].value);
        return std::make_pair(parts[0].value, center());
    }
    if (parts.size() == 2) {
        Keyword a = parts[0].keyword, b = parts[1].keyword;
        // Horizontal-then-vertical order is tried first, and an offset fits either axis in it, so
        // `left 10px` and `10px top` both pass here.
        bool aX = a == Keyword::Invalid || a == Keyword::Center || isHorizontalKeyword(a);
        bool bY = b == Keyword::Invalid || b == Keyword::Center || isVerticalKeyword(b);
        if (aX && bY) return std::make_pair(parts[0].value, parts[1].value);
        // The swapped order is open to keywords only, because an offset's axis is told by its
        // place. `top left` gives (left, top) and `center right` gives (right, center), but `top
        // 10px` is refused. `left right` fits neither order.
        bool aY = a != Keyword::Invalid && (a == Keyword::Center || isVerticalKeyword(a));
        bool bX = b != Keyword::Invalid && (b == Keyword::Center || isHorizontalKeyword(b));
        if (aY && bX) return std::make_pair(parts[1].value, parts[0].value);
        return fail();
    }
    // Three or four values: keywords, each side keyword optionally followed by an offset.
    std::vector<StyleValuePtr> axes;
    // Holds the leading keyword of each entry in `axes` at the same index, so that the axis can
    // still be told when the entry is a keyword and offset list.
    std::vector<Keyword> keywords;
    for (size_t i = 0; i < parts.size(); ++i) {
        // An offset that follows a keyword is stepped over by the extra increment below, so one
        // met here has no keyword of its own, as in `10px left 5px`.
        if (parts[i].keyword == Keyword::Invalid) return fail();
        keywords.push_back(parts[i].keyword);
        if (i + 1 < parts.size() && parts[i + 1].keyword == Keyword::Invalid) {
            if (parts[i].keyword == Keyword::Center) return fail();
            axes.push_back(StyleValue::makeList({parts[i].value, parts[i + 1].value}, ' '));
            ++i;
        } else {
            axes.push_back(parts[i].value);
        }
    }
    // The number of values does not settle the number of axes: `left 10px top` makes two, but
    // `left top center` makes three and is refused.
    if (axes.size() != 2) return fail();
    // One side keyword settles both axes, and `center` takes the one that remains. In `center left
    // 10px` the second keyword is horizontal, so the first entry is the vertical one and the
    // result is (left 10px, center).
    bool firstY = isVerticalKeyword(keywords[0]) || isHorizontalKeyword(keywords[1]);
    bool firstX = isHorizontalKeyword(keywords[0]) || isVerticalKeyword(keywords[1]);
    if (firstX == firstY) {
        // Both centre, or contradictory ("left right").
        if (keywords[0] != Keyword::Center || keywords[1] != Keyword::Center) return fail();
        firstX = true;
    }
    if (firstX) return std::make_pair(axes[0], axes[1]);
    return std::make_pair(axes[1], axes[0]);
}

// Writes both axes, horizontal first, whatever the input order or length: `top` and `top center`
// both give `center top`.
StyleValuePtr parsePosition(ValueStream& s) {
    auto pair = parsePositionPair(s);
    if (!pair) return nullptr;
    return StyleValue::makeList({pair->first, pair->second}, ' ');
}

StyleValuePtr parseBackgroundRepeat(ValueStream& s) {
    // These two keywords already speak for both axes, so no second keyword is looked for after
    // them.
    if (auto k = consumeKeyword(s, {Keyword::RepeatX, Keyword::RepeatY})) return k;
    auto one = [](ValueStream& st) {
        return consumeKeyword(st,
                              {Keyword::Repeat, Keyword::Space, Keyword::Round, Keyword::NoRepeat});
    };
    StyleValuePtr x = one(s);
    if (!x) return nullptr;
    StyleValuePtr y = one(s);
    // Pairs that have a one-word form are reduced to it, so that equal values compare and print
    // alike: `round round` gives `round`, and `repeat no-repeat` gives `repeat-x`. A pair such as
    // `space round` has no such form and stays a list.
    if (!y || y->keyword == x->keyword) return x;
    if (x->keyword == Keyword::Repeat && y->keyword == Keyword::NoRepeat) {
        return StyleValue::makeKeyword(Keyword::RepeatX);
    }
    if (x->keyword == Keyword::NoRepeat && y->keyword == Keyword::Repeat) {
        return StyleValue::makeKeyword(Keyword::RepeatY);
    }
    return StyleValue::makeList({x, y}, ' ');
}

StyleValuePtr parseBackgroundSize(ValueStream& s) {
    if (auto k = consumeKeyword(s, {Keyword::Cover, Keyword::Contain})) return k;
    auto one = [](ValueStream& st) {
        if (auto a = consumeKeyword(st, {Keyword::Auto})) return a;
        return consumeLengthPercentage(st, true);
    };
    StyleValuePtr width = one(s);
    if (!width) return nullptr;
    StyleValuePtr height = one(s);
    // One length says the width; the height is then auto, and written so.
    if (!height && width->isKeyword(Keyword::Auto)) return width;
    if (!height) height = StyleValue::makeKeyword(Keyword::Auto);
    return StyleValue::makeList({width, height}, ' ');
}

StyleValuePtr parseRadius(ValueStream& s) {
    return consumeOneOrTwo(s, [](ValueStream& st) { return consumeLengthPercentage(st, true); });
}

StyleValuePtr parseBorderSpacing(ValueStream& s) {
    return consumeOneOrTwo(
        s, [](ValueStream& st) { return consumeNumeric(st, kLength | kNonNegative); });
}

// <shadow> (box-shadow with inset and spread) or <shadow-t> (text-shadow), written back in a
// fixed order: colour, offsets, blur, spread, inset.
StyleValuePtr parseOneShadow(ValueStream& s, bool box) {
    StyleValuePtr colorValue, inset;
    std::vector<StyleValuePtr> lengths;
    // Each turn must take a colour, `inset` or the run of lengths, or the shadow is refused. That
    // keeps the loop from stalling on a value it does not know, and means a successful parse has
    // used the whole stream.
    while (!s.atEnd()) {
        if (!colorValue && (colorValue = consumeColor(s))) continue;
        if (box && !inset && (inset = consumeKeyword(s, {Keyword::Inset}))) continue;
        // The lengths must form one unbroken run, so `1px 1px red 2px` is refused here. A length
        // beyond the permitted number, the fifth for a box or the fourth for text, ends here too.
        if (!lengths.empty()) return nullptr;
        // The index gives the meaning: 0 and 1 are the offsets, 2 is the blur and 3 the spread,
        // which only box shadows reach.
        while (lengths.size() < (box ? 4u : 3u)) {
            // The blur radius may not be negative.
            StyleValuePtr l = consumeNumeric(s, kLength | (lengths.size() == 2 ? kNonNegative : 0));
            if (!l) break;
            lengths.push_back(l);
        }
        if (lengths.size() < 2) return nullptr;
    }
    if (lengths.empty()) return nullptr;
    // Only what was written is put in: `inset 1px 2px red` gives `red 1px 2px inset`, with no
    // zeros for the missing blur and spread.
    std::vector<StyleValuePtr> items;
    if (colorValue) items.push_back(colorValue);
    items.insert(items.end(), lengths.begin(), lengths.end());
    if (inset) items.push_back(inset);
    return StyleValue::makeList(std::move(items), ' ');
}

StyleValuePtr parseShadowList(ValueStream& s, bool box) {
    // `none` counts only as the sole value. Inside a comma list it reaches parseOneShadow, which
    // finds no lengths and refuses it.
    if (s.remaining() == 1) {
        if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    }
    auto parts = s.splitCommas();
    if (!parts) return nullptr;
    std::vector<StyleValuePtr> shadows;
    for (auto& part : *parts) {
        StyleValuePtr shadow = parseOneShadow(part, box);
        if (!shadow) return nullptr;
        shadows.push_back(shadow);
    }
    return StyleValue::makeList(std::move(shadows), ',');
}

StyleValuePtr parseBoxShadow(ValueStream& s) {
    return parseShadowList(s, true);
}

StyleValuePtr parseTextShadow(ValueStream& s) {
    return parseShadowList(s, false);
}

bool parseBorderRadiusShorthand(ValueStream& s, Expansion& out) {
    // The horizontal radii are in the first list and the vertical ones, after the slash, in the
    // second. `axis` doubles as the record that a slash was seen.
    std::vector<StyleValuePtr> radii[2];
    int axis = 0;
    while (!s.atEnd()) {
        if (s.consumeDelim('/')) {
            // Refuses a second slash and one with no radius before it. A slash with nothing after
            // it is caught after the loop.
            if (axis == 1 || radii[0].empty()) return false;
            axis = 1;
            continue;
        }
        StyleValuePtr v = consumeLengthPercentage(s, true);
        if (!v || radii[axis].size() == 4) return false;
        radii[axis].push_back(v);
    }
    if (radii[0].empty() || (axis == 1 && radii[1].empty())) return false;
    for (auto& r : radii) {
        if (r.empty()) continue;
        // Fills up to four in an order where each step relies on the one before: `1px 2px` becomes
        // 1, 2, 1, 2 and `1px 2px 3px` becomes 1, 2, 3, 2. An empty second list is skipped above,
        // as it has no value to copy.
        if (r.size() < 2) r.push_back(r[0]);
        if (r.size() < 3) r.push_back(r[0]);
        if (r.size() < 4) r.push_back(r[1]);
    }
    // Pairs radii with corners by index, so it relies on longhandsOf listing the corners in the
    // order the values are written.
    const auto& corners = longhandsOf(PropertyID::BorderRadius);
    for (size_t i = 0; i < 4; ++i) {
        out.set(corners[i],
                axis == 0 ? radii[0][i] : StyleValue::makeList({radii[0][i], radii[1][i]}, ' '));
    }
    return true;
}

bool parseBorderShorthand(ValueStream& s, Expansion& out) {
    // Parsed into a scratch border-top expansion, since one width, style and colour serve all four
    // sides. `out` is touched only after the parse has succeeded.
    Expansion side(PropertyID::BorderTop);
    if (!parseAnyOrder(
            s, {PropertyID::BorderTopWidth, PropertyID::BorderTopStyle, PropertyID::BorderTopColor},
            side)) {
        return false;
    }
    auto top = side.complete();
    const auto& all = longhandsOf(PropertyID::Border);
    // The index needs the border longhands grouped by kind, four sides each, in border-top's order
    // of kinds. Part 1, for instance, fills entries 4 to 7.
    for (size_t part = 0; part < 3; ++part) {
        for (size_t i = 0; i < 4; ++i)
            out.set(all[part * 4 + i], top[part].second);
    }
    return true;
}

bool parseBorderSideShorthand(PropertyID shorthand, ValueStream& s, Expansion& out) {
    const auto& parts = longhandsOf(shorthand);
    // Any side is parsed as if it were border-top and then copied across by index, so each side's
    // longhands must be listed in the same order as border-top's.
    Expansion top(PropertyID::BorderTop);
    if (!parseAnyOrder(
            s, {PropertyID::BorderTopWidth, PropertyID::BorderTopStyle, PropertyID::BorderTopColor},
            top)) {
        return false;
    }
    auto values = top.complete();
    for (size_t i = 0; i < 3; ++i)
        out.set(parts[i], values[i].second);
    return true;
}

// What the background and mask shorthands' layers share: an image (v[0]), a position (v[1],
// v[2]) with a size after "/" (v[3]), and a repeat (v[4]). Consumed: one of them was next;
// Other: something else is; Invalid: a "/" without a size.
enum class LayerPart { Consumed, Other, Invalid };
template <size_t N>
LayerPart consumeLayerPart(ValueStream& layer, std::array<StyleValuePtr, N>& v) {
    // A filled slot is not tried again, so a second image in a layer falls through to Other, which
    // both callers refuse unless they can use the value themselves.
    if (!v[0] && (v[0] = consumeImage(layer))) return LayerPart::Consumed;
    // A position fills v[1] and v[2] together, so testing one is enough. The slash is looked for
    // only straight after a position, which is why a size cannot stand without one.
    if (!v[1]) {
        if (auto pos = parsePositionPair(layer)) {
            v[1] = pos->first;
            v[2] = pos->second;
            if (layer.consumeDelim('/') && !(v[3] = parseBackgroundSize(layer)))
                return LayerPart::Invalid;
            return LayerPart::Consumed;
        }
    }
    if (!v[4] && (v[4] = parseBackgroundRepeat(layer))) return LayerPart::Consumed;
    return LayerPart::Other;
}

bool parseBackgroundShorthand(ValueStream& s, Expansion& out) {
    auto layers = s.splitCommas();
    if (!layers) return false;
    // The order is a contract: consumeLayerPart fills slots 0 to 4 by number, and the code below
    // uses 5 for the attachment, 6 for the origin and 7 for the clip.
    constexpr PropertyID kLayered[] = {
        PropertyID::BackgroundImage,     PropertyID::BackgroundPositionX,
        PropertyID::BackgroundPositionY, PropertyID::BackgroundSize,
        PropertyID::BackgroundRepeat,    PropertyID::BackgroundAttachment,
        PropertyID::BackgroundOrigin,    PropertyID::BackgroundClip,
    };
    std::array<std::vector<StyleValuePtr>, std::size(kLayered)> lists;
    StyleValuePtr backgroundColor;
    for (size_t l = 0; l < layers->size(); ++l) {
        ValueStream& layer = (*layers)[l];
        bool last = l + 1 == layers->size();
        std::array<StyleValuePtr, std::size(kLayered)> v;
        while (!layer.atEnd()) {
            const LayerPart part = consumeLayerPart(layer, v);
            if (part == LayerPart::Invalid) return false;
            if (part == LayerPart::Consumed) continue;
            if (!v[5] &&
                (v[5] = consumeKeyword(layer, {Keyword::Scroll, Keyword::Fixed, Keyword::Local}))) {
                continue;
            }
            if (auto box = consumeKeyword(layer, {Keyword::BorderBox, Keyword::PaddingBox,
                                                  Keyword::ContentBox, Keyword::Text})) {
                // A first box sets the origin (and the clip with it), a second one the clip.
                if (!v[6] && !v[7] && box->keyword != Keyword::Text) {
                    v[6] = box;
                } else if (!v[7]) {
                    v[7] = box;
                } else {
                    return false;
                }
                continue;
            }
            // Only the last layer may carry a colour. In an earlier layer the colour is not tried,
            // and the whole shorthand is refused.
            if (last && !backgroundColor && (backgroundColor = consumeColor(layer))) continue;
            return false;
        }
        // This waits until the layer is read whole, because a second box may still name the clip.
        // `padding-box` alone sets both, `padding-box text` keeps the text clip, and `text` alone
        // leaves the origin omitted.
        if (v[6] && !v[7]) v[7] = v[6];
        for (size_t i = 0; i < std::size(kLayered); ++i) {
            // Every list gets an entry for every layer, so that index n means the same layer in
            // all eight properties.
            lists[i].push_back(v[i] ? v[i] : omittedValue(kLayered[i], true));
        }
    }
    for (size_t i = 0; i < std::size(kLayered); ++i) {
        // Every layer says its value, "initial" where the layer omits it.
        out.set(kLayered[i], StyleValue::makeList(std::move(lists[i]), ','));
    }
    if (backgroundColor) out.set(PropertyID::BackgroundColor, backgroundColor);
    return true;
}

namespace {

// Splits a comma list of positions into two parallel lists, one for each axis. `left top, 10px`
// gives `left, 10px` and `top, center`. Nothing is set unless every layer parses.
bool parseLayerPositions(ValueStream& s, Expansion& out, PropertyID xId, PropertyID yId) {
    auto layers = s.splitCommas();
    if (!layers) return false;
    std::vector<StyleValuePtr> xs, ys;
    for (auto& layer : *layers) {
        auto pair = parsePositionPair(layer);
        // parsePositionPair stops at what it does not know, so the leftover test is what refuses
        // trailing values in a layer.
        if (!pair || !layer.atEnd()) return false;
        xs.push_back(pair->first);
        ys.push_back(pair->second);
    }
    out.set(xId, StyleValue::makeList(std::move(xs), ','));
    out.set(yId, StyleValue::makeList(std::move(ys), ','));
    return true;
}

}  // namespace

bool parseBackgroundPositionShorthand(ValueStream& s, Expansion& out) {
    return parseLayerPositions(s, out, PropertyID::BackgroundPositionX,
                               PropertyID::BackgroundPositionY);
}

bool parseMaskPositionShorthand(ValueStream& s, Expansion& out) {
    return parseLayerPositions(s, out, PropertyID::MaskPositionX, PropertyID::MaskPositionY);
}

// mask (CSS Masking 1 section 7.7): layers of an image, a position with a size after "/" and a
// repeat, in any order. The mask's boxes, mode and composite are not kept: a layer naming one
// is refused.
bool parseMaskShorthand(ValueStream& s, Expansion& out) {
    auto layers = s.splitCommas();
    if (!layers) return false;
    // In the slot order consumeLayerPart fills, from image to repeat.
    constexpr PropertyID kLayered[] = {PropertyID::MaskImage, PropertyID::MaskPositionX,
                                       PropertyID::MaskPositionY, PropertyID::MaskSize,
                                       PropertyID::MaskRepeat};
    std::array<std::vector<StyleValuePtr>, std::size(kLayered)> lists;
    for (auto& layer : *layers) {
        std::array<StyleValuePtr, std::size(kLayered)> v;
        while (!layer.atEnd()) {
            const LayerPart part = consumeLayerPart(layer, v);
            if (part == LayerPart::Invalid) return false;
            if (part == LayerPart::Consumed) continue;
            // Unlike in the background shorthand, there is nothing further to try here, so a value
            // that is no image, position or repeat refuses the whole mask.
            return false;
        }
        for (size_t i = 0; i < std::size(kLayered); ++i)
            lists[i].push_back(v[i] ? v[i] : omittedValue(kLayered[i], true));
    }
    for (size_t i = 0; i < std::size(kLayered); ++i)
        out.set(kLayered[i], StyleValue::makeList(std::move(lists[i]), ','));
    return true;
}

}  // namespace value_parsing

}  // namespace platform::web::style
