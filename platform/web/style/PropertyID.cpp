/*
 * Answers questions about CSS properties from tables expanded out of the two lists in
 * PropertyID.h. A name is lowercased and looked up in a hash map that holds standard names and
 * aliases alike; the resulting ID is then a direct index into the row array or the longhand lists.
 * The rows are compile-time constants, while the map and the lists are built on first use and then
 * neither changed nor freed, so the references and views handed out stay valid until the process
 * ends.
 */
#include "platform/web/style/PropertyID.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/web/style/Token.h"

namespace platform::web::style {

namespace property_table {

struct Row {
    std::string_view name;
    bool inherited;
    bool shorthand;
    // Carries information only for shorthands; longhand rows store false.
    bool omitsAsInitial;
};

// Row i describes PropertyID(i) because the enum expands the same two lists in the same order;
// swapping them here would give properties each other's data. Shorthand rows store inherited as
// false, even font, whose longhands all inherit.
constexpr std::array<Row, kPropertyCount> kRows = {{
#define QEN_CSS_LONGHAND_ROW(id, name, inherited, ...) {name, inherited, false, false},
#define QEN_CSS_SHORTHAND_ROW(id, name, omits, ...) {name, false, true, omits},
    QEN_CSS_LONGHANDS(QEN_CSS_LONGHAND_ROW) QEN_CSS_SHORTHANDS(QEN_CSS_SHORTHAND_ROW)
#undef QEN_CSS_LONGHAND_ROW
#undef QEN_CSS_SHORTHAND_ROW
}};

// Prefixed and legacy names that pages write, and the standard property each one sets.
constexpr std::pair<std::string_view, PropertyID> kAliases[] = {
    {"word-wrap", PropertyID::OverflowWrap},
    {"grid-gap", PropertyID::Gap},
    {"grid-row-gap", PropertyID::RowGap},
    {"grid-column-gap", PropertyID::ColumnGap},
    {"-webkit-box-sizing", PropertyID::BoxSizing},
    {"-webkit-transform", PropertyID::Transform},
    {"-webkit-transform-origin", PropertyID::TransformOrigin},
    {"-webkit-border-radius", PropertyID::BorderRadius},
    {"-webkit-border-top-left-radius", PropertyID::BorderTopLeftRadius},
    {"-webkit-border-top-right-radius", PropertyID::BorderTopRightRadius},
    {"-webkit-border-bottom-right-radius", PropertyID::BorderBottomRightRadius},
    {"-webkit-border-bottom-left-radius", PropertyID::BorderBottomLeftRadius},
    {"-webkit-box-shadow", PropertyID::BoxShadow},
    {"-webkit-flex", PropertyID::Flex},
    {"-webkit-flex-direction", PropertyID::FlexDirection},
    {"-webkit-flex-wrap", PropertyID::FlexWrap},
    {"-webkit-flex-flow", PropertyID::FlexFlow},
    {"-webkit-flex-grow", PropertyID::FlexGrow},
    {"-webkit-flex-shrink", PropertyID::FlexShrink},
    {"-webkit-flex-basis", PropertyID::FlexBasis},
    {"-webkit-order", PropertyID::Order},
    {"-webkit-align-items", PropertyID::AlignItems},
    {"-webkit-align-self", PropertyID::AlignSelf},
    {"-webkit-align-content", PropertyID::AlignContent},
    {"-webkit-justify-content", PropertyID::JustifyContent},
    {"-webkit-user-select", PropertyID::UserSelect},
    {"-webkit-opacity", PropertyID::Opacity},
    {"-webkit-filter", PropertyID::Filter},
    {"-webkit-background-size", PropertyID::BackgroundSize},
    {"-webkit-background-clip", PropertyID::BackgroundClip},
    {"-webkit-background-origin", PropertyID::BackgroundOrigin},
    {"-webkit-mask", PropertyID::Mask},
    {"-webkit-mask-image", PropertyID::MaskImage},
    {"-webkit-mask-position", PropertyID::MaskPosition},
    {"-webkit-mask-repeat", PropertyID::MaskRepeat},
    {"-webkit-mask-size", PropertyID::MaskSize},
    {"-webkit-text-fill-color", PropertyID::WebkitTextFillColor},
    {"-webkit-transition", PropertyID::Transition},
    {"-webkit-transition-property", PropertyID::TransitionProperty},
    {"-webkit-transition-duration", PropertyID::TransitionDuration},
    {"-webkit-transition-timing-function", PropertyID::TransitionTimingFunction},
    {"-webkit-transition-delay", PropertyID::TransitionDelay},
    {"-webkit-animation", PropertyID::Animation},
    {"-webkit-animation-name", PropertyID::AnimationName},
    {"-webkit-animation-duration", PropertyID::AnimationDuration},
    {"-webkit-animation-timing-function", PropertyID::AnimationTimingFunction},
    {"-webkit-animation-delay", PropertyID::AnimationDelay},
    {"-webkit-animation-iteration-count", PropertyID::AnimationIterationCount},
    {"-webkit-animation-direction", PropertyID::AnimationDirection},
    {"-webkit-animation-fill-mode", PropertyID::AnimationFillMode},
    {"-webkit-animation-play-state", PropertyID::AnimationPlayState},
};

const std::unordered_map<std::string_view, PropertyID>& nameMap() {
    // C++ runs this initialiser once even if several threads make the first call together. The map
    // is never deleted, so static destructors can still use it.
    static const auto* map = [] {
        auto* m = new std::unordered_map<std::string_view, PropertyID>();
        for (size_t i = 0; i < kRows.size(); ++i)
            m->emplace(kRows[i].name, PropertyID(i));
        // Aliases go in second and emplace keeps an existing key, so a standard name wins over an
        // alias spelled the same. -webkit-text-fill-color is in both tables with the same ID, and
        // its second insert does nothing.
        for (const auto& [name, id] : kAliases)
            m->emplace(name, id);
        return m;
    }();
    return *map;
}

const std::array<std::vector<PropertyID>, kPropertyCount>& longhandLists() {
    static const auto* lists = [] {
        auto* l = new std::array<std::vector<PropertyID>, kPropertyCount>();
// The using enum lets the bare names in a list resolve: gap's entry becomes {RowGap, ColumnGap}.
// Longhands get no assignment, so their vectors stay empty.
#define QEN_CSS_SHORTHAND_LIST(id, name, omits, ...) \
    {                                                \
        using enum PropertyID;                       \
        (*l)[index(PropertyID::id)] = {__VA_ARGS__}; \
    }
        QEN_CSS_SHORTHANDS(QEN_CSS_SHORTHAND_LIST)
#undef QEN_CSS_SHORTHAND_LIST
        return l;
    }();
    return *lists;
}

}  // namespace property_table

std::optional<PropertyID> propertyIDFromName(std::string_view name) {
    // The longest name in the tables is well under 64 bytes; longer names are unknown.
    if (name.empty() || name.size() > 64) return std::nullopt;
    // A name of exactly 64 bytes fills this buffer. No terminator is needed, as the lookup passes
    // the length.
    char lower[64];
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Only A to Z change, whatever the locale; other bytes pass through. "Word-Wrap" becomes
        // "word-wrap" and yields OverflowWrap.
        lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    const auto& map = property_table::nameMap();
    // The key views the stack buffer, which is fine for a lookup but must never be stored in the
    // map.
    auto it = map.find(std::string_view(lower, name.size()));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::string_view propertyName(PropertyID id) {
    return property_table::kRows[index(id)].name;
}

bool isInherited(PropertyID id) {
    return property_table::kRows[index(id)].inherited;
}

bool isShorthand(PropertyID id) {
    return property_table::kRows[index(id)].shorthand;
}

const std::vector<PropertyID>& longhandsOf(PropertyID shorthand) {
    return property_table::longhandLists()[index(shorthand)];
}

bool shorthandOmitsAsInitial(PropertyID shorthand) {
    return property_table::kRows[index(shorthand)].omitsAsInitial;
}

}  // namespace platform::web::style
