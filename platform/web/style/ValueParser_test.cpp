/*
 * Checks the CSS value parser by round trip: property text is parsed into (PropertyID, value)
 * entries, then written back and compared with the exact text expected. The helpers parse(),
 * find() and specified() carry that path: an empty entry list means the declaration was invalid,
 * and serializeShorthand pulls the longhands it needs through a callback over the entries. Most
 * tests are tables of rows run by one loop, so a new case is usually one new row. Separate tests
 * cover property names, quirks mode, shorthands rebuilt from several declarations, limits on list
 * length and nesting, and initial values. The tests share no mutable state and can run in any
 * order.
 */
#include "platform/web/style/ValueParser.h"

#include <gtest/gtest.h>

#include "platform/web/style/Parser.h"

namespace platform::web::style {
namespace {

using Entries = std::vector<std::pair<PropertyID, StyleValuePtr>>;

// Parses in standards mode, since the mode argument is left at its default. An empty result stands
// for an invalid value, and an unknown property name gives the same empty result.
Entries parse(std::string_view property, std::string_view value) {
    auto id = propertyIDFromName(property);
    // Without this check a misspelled name in a table of rejected values would pass, because it
    // too yields no entries. It is EXPECT rather than ASSERT because gtest's ASSERT macros return
    // without a value and so cannot be used in a function that returns one.
    EXPECT_TRUE(id) << property;
    return id ? parseDeclaration(*id, parseComponentValues(value)) : Entries{};
}

// Null means the longhand was not set, which is the answer serializeShorthand expects from its
// callback for a missing longhand.
StyleValuePtr find(const Entries& entries, PropertyID id) {
    for (const auto& [i, v] : entries) {
        // The first match wins, so a list that holds an id twice would answer with the older
        // entry. Code that merges declarations has to remove the old entry before it appends the
        // new one.
        if (i == id) return v;
    }
    return nullptr;
}

// What el.style.getPropertyValue(read) says after el.style.setProperty(property, value).
std::string specified(std::string_view property,
                      std::string_view value,
                      std::string_view read = {}) {
    // For ("margin", "1px 2px", "margin-right") the declaration gives four entries, the read name
    // is a longhand, and the entry found for it is written as "2px". With no read name the same
    // property is read back, so here the margin shorthand would be rebuilt as "1px 2px".
    Entries entries = parse(property, value);
    if (entries.empty()) return "<invalid>";
    // The property name is known to be good here, since parse() returns entries only for a name it
    // could resolve. The read name has not been checked, and dereferencing an empty optional is
    // undefined, so a row must spell it correctly.
    PropertyID id = *propertyIDFromName(read.empty() ? property : read);
    if (isShorthand(id)) {
        // The shorthand is rebuilt from its longhand entries and not from the input text, so these
        // rows test the expansion and the writing back together.
        return serializeShorthand(id, [&](PropertyID l) { return find(entries, l); });
    }
    StyleValuePtr v = find(entries, id);
    // The angle brackets keep the two markers apart from real CSS text: "<unset>" means the
    // declaration did not set that longhand, while "unset" is a keyword that some rows expect as a
    // value.
    if (!v) return "<unset>";
    // A longhand waiting for its shorthand's var() reads as "".
    if (v->type == StyleValue::Type::Pending && v->pendingShorthand) return "";
    // A longhand with its own var() is Pending too, but names no shorthand, so it gets here and
    // reads back as written: width: var(--x) gives "var(--x)", while border-top-width after
    // border: var(--x) gave "" above.
    return serializeSpecified(*v);
}

// Name lookup ignores ASCII case and resolves aliases to the id of the property they stand for.
// Names that are not in the table, among them custom properties and the empty string, give an
// empty optional.
TEST(ValueParserTest, PropertyNames) {
    EXPECT_EQ(propertyIDFromName("margin-left"), PropertyID::MarginLeft);
    EXPECT_EQ(propertyIDFromName("MARGIN-Left"), PropertyID::MarginLeft);
    EXPECT_EQ(propertyIDFromName("-webkit-transform"), PropertyID::Transform);
    EXPECT_EQ(propertyIDFromName("-WEBKIT-box-shadow"), PropertyID::BoxShadow);
    EXPECT_EQ(propertyIDFromName("-webkit-flex"), PropertyID::Flex);
    EXPECT_EQ(propertyIDFromName("-webkit-user-select"), PropertyID::UserSelect);
    // The prefix is not just stripped: this name has an id of its own, unlike the prefixed aliases
    // above.
    EXPECT_EQ(propertyIDFromName("-webkit-tap-highlight-color"),
              PropertyID::WebkitTapHighlightColor);
    EXPECT_EQ(propertyIDFromName("word-wrap"), PropertyID::OverflowWrap);
    EXPECT_EQ(propertyIDFromName("grid-gap"), PropertyID::Gap);
    EXPECT_EQ(propertyIDFromName("-webkit-filter"), PropertyID::Filter);
    // Not an alias in the reference browser: @supports (-webkit-backdrop-filter: ...) fails.
    EXPECT_FALSE(propertyIDFromName("-webkit-backdrop-filter"));
    EXPECT_FALSE(propertyIDFromName("--custom"));
    EXPECT_FALSE(propertyIDFromName("marginleft"));
    EXPECT_FALSE(propertyIDFromName(""));
    // An overlong name has to come back as unknown like any other name that is not in the table.
    EXPECT_FALSE(propertyIDFromName(std::string(200, 'a')));
    // Walks the ids as plain integers, which relies on them running from 0 to kPropertyCount - 1
    // without gaps. It starts from ids, so it checks the name that propertyName() gives for each
    // one; the aliases have to be listed by hand as above.
    for (size_t i = 0; i < kPropertyCount; ++i) {
        EXPECT_EQ(propertyIDFromName(propertyName(PropertyID(i))), PropertyID(i));
        // A property is a shorthand exactly when it has longhands. specified() depends on this
        // when it picks between serializeShorthand and serializeSpecified.
        EXPECT_EQ(isShorthand(PropertyID(i)), !longhandsOf(PropertyID(i)).empty());
    }
    EXPECT_TRUE(isInherited(PropertyID::Color));
    EXPECT_FALSE(isInherited(PropertyID::Width));
    EXPECT_EQ(longhandsOf(PropertyID::Margin).size(), 4u);
}

// One table row, filled in field order. The optional field comes last so that most rows can leave
// it out.
struct SpecifiedCase {
    const char* property;
    const char* value;
    // Compared character for character, so it must have the writer's spacing, quoting and number
    // format and not those of the input.
    const char* expected;
    // The property to read back when it differs from the one set; empty means the same one. It
    // must not be null, because it is converted to a string_view, and building one from a null
    // pointer is undefined.
    const char* read = "";
};

// What headless Chromium's el.style answered for the same declarations.
TEST(ValueParserTest, SpecifiedValuesMatchTheReferenceBrowser) {
    // Numbers are written with six significant digits: 10.123456789px becomes 10.1235px and 1e7px
    // becomes 1e+07px. Absolute units inside calc() fold into px: 1in is 96px and 1cm about
    // 37.795px, so their sum reads calc(133.795px). Units that cannot be folded stay apart, with
    // the percentage first: (10px + 5%) * -2 gives calc(-10% - 20px). Rows with a fourth field
    // look at one longhand, often to see what the shorthand filled in: flex: 1 sets flex-basis to
    // 0%, and border: none leaves border-top-width at medium.
    const SpecifiedCase cases[] = {
        {"font-family", "Helvetica Neue, Arial", "\"Helvetica Neue\", Arial"},
        {"font-family", "\"Helvetica Neue\", \"Arial\", sans-serif",
         "\"Helvetica Neue\", Arial, sans-serif"},
        {"font-family", "Arial  Black, \"x\"", "\"Arial Black\", x"},
        {"width", "10.123456789px", "10.1235px"},
        {"width", "calc(5px + 10%)", "calc(10% + 5px)"},
        {"width", "min(10px, 50%)", "min(10px, 50%)"},
        {"width", "calc(2em + 1vw)", "calc(2em + 1vw)"},
        {"width", "1e7px", "1e+07px"},
        {"width", "-webkit-fit-content", "-webkit-fit-content"},
        {"width", "calc(10px*2)", "calc(20px)"},
        {"width", "calc(100% - 2*10px)", "calc(100% - 20px)"},
        {"width", "calc(1in + 1cm)", "calc(133.795px)"},
        {"width", "calc(10px + 2em - 3px)", "calc(2em + 7px)"},
        {"width", "calc((10px + 5%) * -2)", "calc(-10% - 20px)"},
        {"width", "min(10px + 5%, 2em)", "min(5% + 10px, 2em)"},
        {"z-index", "calc(2.6)", "calc(2.6)"},
        {"opacity", "calc(1/2)", "calc(0.5)"},
        {"line-height", "calc(1 + 0.5)", "calc(1.5)"},
        {"opacity", "50%", "0.5"},
        {"transform", "translate3d(1px,2px,3px)", "translate3d(1px, 2px, 3px)"},
        {"transform", "translate(10PX)", "translate(10px)"},
        {"transform", "scale(2) translateX(10px)", "scale(2) translateX(10px)"},
        {"box-shadow", "1px 2px red inset, 0 0 3px 4px", "red 1px 2px inset, 0px 0px 3px 4px"},
        {"text-shadow", "1px 1px 2px", "1px 1px 2px"},
        {"transition", "opacity 500ms ease-in", "opacity 500ms ease-in"},
        {"animation", "spin 2s infinite linear", "2s linear 0s infinite normal none running spin"},
        {"animation", "x 1s", "1s ease 0s 1 normal none running x"},
        {"flex", "1", "1 1 0%"},
        {"flex", "auto", "1 1 auto"},
        {"flex", "none", "0 0 auto"},
        {"flex", "2 3", "2 3 0%"},
        {"flex", "10px", "1 1 10px"},
        {"flex", "1 1 0px", "1 1 0px"},
        {"flex", "0", "0 1 0%"},
        {"flex", "1 0", "1 0 0%"},
        {"flex", "initial", "initial"},
        {"flex", "initial", "initial", "flex-grow"},
        {"flex", "1", "0%", "flex-basis"},
        {"color", "currentcolor", "currentcolor"},
        {"background-color", "#f00", "rgb(255, 0, 0)"},
        {"background-color", "red", "red"},
        {"color", "RED", "red"},
        {"color", "#ABC", "rgb(170, 187, 204)"},
        {"color", "transparent", "transparent"},
        {"color", "rgba(255,0,0,0.5)", "rgba(255, 0, 0, 0.5)"},
        {"color", "rgb(1 2 3 / 50%)", "rgba(1, 2, 3, 0.5)"},
        {"content", "\"a\" attr(title)", "\"a\" attr(title)"},
        {"cursor", "url(x.png), pointer", "url(\"x.png\"), pointer"},
        {"background-position", "center", "center center"},
        {"background-position", "right 10px top", "right 10px top"},
        {"background-position", "right 10px top", "right 10px", "background-position-x"},
        {"background-position", "right 10px top", "top", "background-position-y"},
        {"background-position", "left, 5px 10px", "left center, 5px 10px"},
        {"background-position", "left, 5px 10px", "left, 5px", "background-position-x"},
        {"background-repeat", "repeat no-repeat", "repeat-x"},
        {"background-repeat", "no-repeat repeat", "repeat-y"},
        {"border-radius", "10px / 20px", "10px / 20px"},
        {"border-radius", "1px 2px / 3px", "1px 3px", "border-top-left-radius"},
        {"border-radius", "1px 2px / 3px", "2px 3px", "border-top-right-radius"},
        {"border-top-left-radius", "10px 20px", "10px 20px"},
        {"background-size", "50%", "50% auto"},
        {"background-size", "auto", "auto"},
        {"transform-origin", "top left", "left top"},
        {"transform-origin", "center bottom 5px", "center bottom 5px"},
        {"transform", "rotate(0)", "rotate(0deg)"},
        {"transition-duration", "calc(1s + 500ms)", "calc(1.5s)"},
        {"outline", "1px solid red", "red solid 1px"},
        {"outline", "red", "red"},
        {"outline", "red", "initial", "outline-style"},
        {"list-style", "square inside", "inside square"},
        {"list-style", "square", "initial", "list-style-position"},
        {"list-style", "none", "none", "list-style-type"},
        {"list-style", "none", "initial", "list-style-image"},
        {"list-style", "none disc", "disc", "list-style-type"},
        {"list-style", "none disc", "none", "list-style-image"},
        {"-webkit-user-select", "none", "none", "user-select"},
        {"text-align", "-webkit-center", "-webkit-center"},
        {"display", "-webkit-box", "-webkit-box"},
        {"font-weight", "bolder", "bolder"},
        {"font", "12px Arial", "12px Arial"},
        {"font", "bold 12px/1.5 \"Times New Roman\", serif",
         "bold 12px / 1.5 \"Times New Roman\", serif"},
        {"font", "12px Arial", "normal", "font-style"},
        {"font", "12px Arial", "normal", "line-height"},
        {"font", "12px Arial", "Arial", "font-family"},
        {"font", "bold 12px/1.5 a", "bold", "font-weight"},
        {"font", "bold 12px/1.5 a", "1.5", "line-height"},
        {"background", "red", "red"},
        {"background", "red", "red", "background-color"},
        {"background", "red", "initial", "background-image"},
        {"background", "red", "initial", "background-position-x"},
        {"background", "red", "initial", "background-attachment"},
        {"background", "none", "none"},
        {"background", "url(a.png) no-repeat center / cover, linear-gradient(red, blue)",
         "url(\"a.png\") center center / cover no-repeat, linear-gradient(red, blue)"},
        {"background", "url(a.png) no-repeat center / cover, linear-gradient(red, blue)", "initial",
         "background-color"},
        {"background", "url(a.png) no-repeat center / cover, linear-gradient(red, blue)",
         "cover, initial", "background-size"},
        {"background", "url(a.png) no-repeat center / cover, linear-gradient(red, blue)",
         "initial, initial", "background-clip"},
        {"background", "url(a.png) red", "url(\"a.png\") red"},
        {"border", "1px solid", "1px solid"},
        {"border", "1px solid", "currentcolor", "border-top-color"},
        {"border", "1px solid", "1px", "border-left-width"},
        {"border", "0", "0px"},
        {"border", "none", "none", "border-top-style"},
        {"border", "none", "medium", "border-top-width"},
        {"border-top", "solid", "currentcolor", "border-top-color"},
        {"border-top", "solid", "medium", "border-top-width"},
        {"border-top", "1.5px solid", "1.5px solid"},
        {"border-width", "1px 2px", "1px 2px"},
        {"border-width", "1px 2px", "2px", "border-left-width"},
        {"border-width", "1px 2px 1px 2px", "1px 2px"},
        {"margin", "1px 2px", "2px", "margin-right"},
        {"margin", "1px 2px 3px", "2px", "margin-left"},
        {"text-decoration", "underline", "underline"},
        {"text-decoration", "underline", "initial", "text-decoration-color"},
        {"text-decoration", "underline", "initial", "text-decoration-thickness"},
        {"transition", "opacity 1s", "0s", "transition-delay"},
        {"transition", "opacity 1s", "ease", "transition-timing-function"},
        {"transition", "none", "none", "transition-property"},
        {"transition", "ease-in opacity 1s", "opacity 1s ease-in"},
        {"overflow", "hidden", "hidden", "overflow-y"},
        {"overflow", "hidden scroll", "hidden scroll"},
        {"gap", "1px", "1px", "column-gap"},
        {"gap", "1px", "1px"},
        {"flex-flow", "column", "column"},
        {"flex-flow", "column", "nowrap", "flex-wrap"},
        {"animation", "none", "none", "animation-name"},
        // var() waits for the cascade; a shorthand's longhands read as "".
        {"width", "var(--x)", "var(--x)"},
        {"border", "var(--x)", "var(--x)"},
        {"border", "var(--x)", "", "border-top-width"},
        {"margin", "var(--x) 2px", "", "margin-top"},
        {"margin", "var(--x) 2px", "var(--x) 2px"},
        // Newer properties, in the forms browsers write back.
        {"font-style", "oblique 10deg", "oblique 10deg"},
        {"font-style", "oblique 0deg", "normal"},
        {"font-style", "oblique 0.5turn", "oblique 0.5turn"},
        {"font-variant", "small-caps", "small-caps"},
        {"font-variant", "small-caps", "normal", "font-variant-numeric"},
        {"font-variant", "none", "normal", "font-variant-caps"},
        {"font-variant", "tabular-nums no-common-ligatures jis78 small-caps",
         "no-common-ligatures small-caps tabular-nums jis78"},
        {"font-variant-numeric", "slashed-zero tabular-nums", "slashed-zero tabular-nums"},
        {"font", "12px a", "normal", "font-variant-ligatures"},
        {"font", "12px a", "12px a"},
        {"font", "oblique 10deg 12px a", "oblique 10deg", "font-style"},
        {"display", "block flex", "flex"},
        {"display", "inline flow-root", "inline-block"},
        {"display", "list-item inline", "inline list-item"},
        {"rotate", "0.5turn", "0.5turn"},
        {"rotate", "1 0 0 45deg", "x 45deg"},
        {"scale", "50%", "0.5"},
        {"translate", "1em 0", "1em"},
        {"filter", "brightness(50%)", "brightness(50%)"},
        {"filter", "blur()", "blur()"},
        {"filter", "drop-shadow(1px 2px 3px red)", "drop-shadow(red 1px 2px 3px)"},
        {"filter", "grayscale(2)", "grayscale(1)"},
        {"aspect-ratio", "2", "2 / 1"},
        {"aspect-ratio", "16/9 auto", "auto 16 / 9"},
        {"color-scheme", "only light", "light only"},
        {"color-scheme", "light none", "light none"},
        {"touch-action", "pan-y pan-x", "pan-x pan-y"},
        {"scroll-snap-type", "y proximity", "y proximity"},
        {"scroll-padding", "1px 2px", "1px 2px"},
        {"content", "counter(item, decimal)", "counter(item)"},
        {"content", "counters(item, '.')", "counters(item, \".\")"},
        {"content", "\"a\" attr(DATA-X)", "\"a\" attr(DATA-X)"},
        {"margin-top", "-webkit-calc(5px + 5px)", "calc(10px)"},
        {"margin-top", "10svw", "10svw"},
        {"top", "env(safe-area-inset-top)", "env(safe-area-inset-top)"},
        {"top", "calc(8px + env(safe-area-inset-top, 0px))",
         "calc(8px + env(safe-area-inset-top, 0px))"},
        {"color", "INHERIT", "inherit"},
        {"color", "revert", "unset"},
        {"margin", "unset", "unset", "margin-top"},
    };
    for (const auto& c : cases) {
        // The left side is a std::string, so the texts are compared and not the pointers. The loop
        // has a single source line for the whole table, so the message has to name the row that
        // failed.
        EXPECT_EQ(specified(c.property, c.value, c.read), c.expected)
            << c.property << ": " << c.value << " read " << c.read;
    }
}

// Quirks mode: bare numbers are px for the properties (and shorthands) browsers allow them in,
// nowhere else; standards mode never. Chromium's answers in a page without a doctype.
TEST(ValueParserTest, QuirksModeUnitlessLengths) {
    // Takes the same steps as specified() but passes Quirks to parseDeclaration, which parse() has
    // no way to do. It has no branch for longhands waiting on a shorthand's var(), so rows with
    // var() in a shorthand do not belong in these tables.
    auto quirks = [](std::string_view property, std::string_view value,
                     std::string_view read = {}) {
        // Dereferenced without the check that parse() makes, so the rows below must use known
        // property names.
        PropertyID id = *propertyIDFromName(property);
        Entries entries = parseDeclaration(id, parseComponentValues(value), CSSParserMode::Quirks);
        // Spelled as std::string because a lambda's deduced return type must be the same in each
        // return statement, and the shorthand branch below returns a std::string.
        if (entries.empty()) return std::string("<invalid>");
        PropertyID readId = read.empty() ? id : *propertyIDFromName(read);
        if (isShorthand(readId)) {
            return serializeShorthand(readId, [&](PropertyID l) { return find(entries, l); });
        }
        StyleValuePtr v = find(entries, readId);
        return v ? serializeSpecified(*v) : std::string("<unset>");
    };
    // Each value is written without units, since the loop below also parses it in standards mode
    // and expects that to fail wherever px was added. A number in exponent form counts as well:
    // 10e1 is 100px. With margin: 10 20 the left side takes the second value, so margin-left reads
    // 20px.
    const SpecifiedCase accepted[] = {
        {"width", "10", "10px"},
        {"width", "10e1", "100px"},
        {"height", "+10", "10px"},
        {"max-width", "7", "7px"},
        {"margin-top", "1.5", "1.5px"},
        {"margin", "10 20", "20px", "margin-left"},
        {"padding", "5", "5px", "padding-left"},
        {"top", "3", "3px"},
        {"border-top-width", "5", "5px"},
        {"border-width", "5 7", "7px", "border-left-width"},
        {"font-size", "20", "20px"},
        {"letter-spacing", "-1", "-1px"},
        {"word-spacing", "3", "3px"},
        {"text-indent", "5", "5px"},
        {"vertical-align", "-5", "-5px"},
        {"border-spacing", "5 6", "5px 6px"},
        {"background-position", "10 20", "10px 20px"},
        {"background-position", "left 10 top 5", "left 10px top 5px"},
        // Numbers stay numbers where the property takes them.
        {"line-height", "20", "20"},
    };
    for (const auto& c : accepted) {
        EXPECT_EQ(quirks(c.property, c.value, c.read), c.expected) << c.property << ": " << c.value;
        // An expected text that ends in px shows that the bare number was turned into a length,
        // and standards mode must then reject the same input. line-height: 20 stays "20", so
        // becamePx is false and standards mode must accept it. A row whose input already had px
        // would break this rule, as it is valid in both modes.
        bool becamePx = std::string_view(c.expected).ends_with("px");
        EXPECT_EQ(parse(c.property, c.value).empty(), becamePx)
            << "standards mode " << c.property << ": " << c.value;
    }
    // Quirks mode changes only how a bare number is read in certain places. Range checks still
    // hold, so width: -10 fails, and numbers inside calc() do not become lengths. The allowance
    // also does not spread to related properties: border-width: 5 7 is accepted above but border:
    // 3 solid is not, and background-position takes bare numbers while background-position-x does
    // not.
    const std::pair<const char*, const char*> rejected[] = {
        {"width", "-10"},
        {"width", "calc(10 + 5px)"},
        {"margin-top", "calc(10)"},
        {"border", "3 solid"},
        {"border-top", "3 solid"},
        {"font", "20 serif"},
        {"inset", "5"},
        {"background", "10 20 red"},
        {"flex-basis", "10"},
        {"gap", "10"},
        {"border-radius", "10"},
        {"outline-width", "5"},
        {"background-position-x", "10"},
        {"transform", "translate(10)"},
        {"text-shadow", "1 1"},
        {"transform-origin", "5 5"},
    };
    for (const auto& [property, value] : rejected) {
        EXPECT_EQ(quirks(property, value), "<invalid>") << property << ": " << value;
    }
}

TEST(ValueParserTest, ShorthandsFromSeparateLonghands) {
    // Acts as a small declaration block: the declarations are applied in order, a later one
    // replaces what an earlier one set for the same longhand, and the shorthand is then written
    // from what is left. An invalid declaration adds no entries and so leaves the earlier values
    // standing.
    auto block = [](std::initializer_list<std::pair<const char*, const char*>> decls,
                    const char* shorthand) {
        Entries all;
        for (const auto& [p, v] : decls) {
            for (auto& e : parse(p, v)) {
                // The old entry has to go before the new one is added, because find() returns the
                // first match. Without this, margin: 1px followed by margin-left: 2px would still
                // read 1px on the left.
                std::erase_if(all, [&](const auto& x) { return x.first == e.first; });
                all.push_back(e);
            }
        }
        return serializeShorthand(*propertyIDFromName(shorthand),
                                  [&](PropertyID id) { return find(all, id); });
    };
    // Left can be dropped only when it equals right. Here they are 2px and 1px, so all four sides
    // are written.
    EXPECT_EQ(block({{"margin", "1px"}, {"margin-left", "2px"}}, "margin"), "1px 1px 1px 2px");
    EXPECT_EQ(block({{"margin-top", "1px"},
                     {"margin-right", "1px"},
                     {"margin-bottom", "1px"},
                     {"margin-left", "1px"}},
                    "margin"),
              "1px");
    // Bottom and left were not declared, so the shorthand has nothing to say for them and the
    // whole text is empty, not a partial one.
    EXPECT_EQ(block({{"margin-top", "1px"}, {"margin-right", "1px"}}, "margin"), "");
    // border can state only one colour for the four sides, so a single differing side makes it
    // unsayable. The same block can still be written as border-color, as the next check shows.
    EXPECT_EQ(block({{"border", "1px solid red"}, {"border-left-color", "blue"}}, "border"), "");
    EXPECT_EQ(block({{"border", "1px solid red"}, {"border-left-color", "blue"}}, "border-color"),
              "red red red blue");
    // background-position replaces just the position longhands of the earlier background. The
    // position is now set explicitly, so it is written out, and the image and colour survive from
    // the first declaration.
    EXPECT_EQ(
        block({{"background", "url(a.png) red"}, {"background-position", "center"}}, "background"),
        "url(\"a.png\") center center red");
    EXPECT_EQ(block({{"row-gap", "1px"}, {"column-gap", "2px"}}, "gap"), "1px 2px");
    // solid and auto are the values these longhands have when the shorthand omits them, so they
    // are left out even though they were declared explicitly.
    EXPECT_EQ(block({{"text-decoration-line", "underline"},
                     {"text-decoration-style", "solid"},
                     {"text-decoration-color", "red"},
                     {"text-decoration-thickness", "auto"}},
                    "text-decoration"),
              "underline red");
    EXPECT_EQ(block({{"font", "12px a,b"}, {"font-size", "13px"}}, "font"), "13px a, b");
    // flex: none expands to 0 0 auto, and the later flex-grow changes only the first number,
    // giving 1 0 auto.
    EXPECT_EQ(block({{"flex", "none"}, {"flex-grow", "1"}}, "flex"), "1 0 auto");
    // inherit can only stand for a whole shorthand, so three inherited sides beside a 1px top
    // cannot be written.
    EXPECT_EQ(block({{"margin", "inherit"}, {"margin-top", "1px"}}, "margin"), "");
    // Three sides still wait on the margin declaration's var(), but top now has a plain value. The
    // original text no longer describes the block, so it must not be returned.
    EXPECT_EQ(block({{"margin", "var(--a)"}, {"margin-top", "1px"}}, "margin"), "");
    // The four texts are equal, yet each var() belongs to its own longhand declaration and none
    // came from a margin shorthand, so they are not merged into margin: var(--a).
    EXPECT_EQ(block({{"margin-top", "var(--a)"},
                     {"margin-right", "var(--a)"},
                     {"margin-bottom", "var(--a)"},
                     {"margin-left", "var(--a)"}},
                    "margin"),
              "");
}

TEST(ValueParserTest, RejectsInvalidValues) {
    // One bad part rejects the whole declaration: padding: 1px -1px yields no entries, not even
    // for the top side. Some rows turn on how the text is tokenized: in calc(10px+5px) the second
    // piece is the signed number +5px, which leaves no operator between the two values. Others
    // mark the edge of a range, such as font-weight 0 and 1001 around the valid 1 to 1000, or an
    // order rule, such as background: red, url(a.png), where a colour is allowed only in the last
    // layer.
    const std::pair<const char*, const char*> cases[] = {
        {"width", "-5px"},
        {"width", "10"},
        {"width", "10px 20px"},
        {"width", "red"},
        {"width", ""},
        {"width", "calc(10px + 5)"},
        {"width", "calc(10px+5px)"},
        {"width", "calc(10px * 2px)"},
        {"width", "calc(10px / 0)"},
        {"width", "calc(1s)"},
        {"width", "calc()"},
        {"padding-left", "-1px"},
        {"margin", "1px 2px 3px 4px 5px"},
        {"margin", "1px,2px"},
        {"color", "12px"},
        {"color", "red blue"},
        {"opacity", "red"},
        {"z-index", "1.5"},
        {"z-index", "1px"},
        {"display", "blocky"},
        {"position", "-webkit-sticky"},
        {"flex", "1 2 3"},
        {"flex", "1 10px 2"},
        {"font", "bold Arial"},
        {"font", "12px"},
        {"font", "12px/ Arial"},
        {"font-family", "a, , b"},
        {"font-family", "initial, a"},
        {"font-family", "12px"},
        {"font-weight", "0"},
        {"font-weight", "1001"},
        {"transform", "rotate(45)"},
        {"transform", "rotate(45deg) none"},
        {"transform", "translate(1px, 2px, 3px)"},
        {"transform", "wobble(1)"},
        {"transform", "scale()"},
        {"transition", "opacity 1s, none"},
        {"transition-timing-function", "cubic-bezier(2, 0, 1, 1)"},
        {"transition-timing-function", "steps(0)"},
        {"background", "red, url(a.png)"},
        {"background", "url(a.png) url(b.png)"},
        {"background", "center / "},
        {"background-position", "left right"},
        {"background-position", "10px top 5px"},
        {"border", "1px 2px solid"},
        {"border", "solid solid"},
        {"border-radius", "1px / "},
        {"border-radius", "/ 1px"},
        {"box-shadow", "1px"},
        {"box-shadow", "1px 1px -2px"},
        {"box-shadow", "none, 1px 1px"},
        {"text-shadow", "1px 1px inset"},
        {"list-style", "none none none"},
        {"content", "12px"},
        {"text-decoration-line", "underline underline"},
        {"cursor", "url(a.png)"},
        {"line-height", "-1"},
        {"padding", "1px -1px"},
        {"border-width", "-1px"},
        {"flex-grow", "-1"},
        {"gap", "-1px"},
        {"border-radius", "-1px"},
        {"font-size", "-1px"},
        {"min-width", "-1px"},
        {"font-style", "oblique 91deg"},
        {"font-style", "oblique 100grad"},
        {"font-variant", "small-caps small-caps"},
        {"font-variant", "tabular-nums proportional-nums"},
        {"font-variant", "none small-caps"},
        {"font-variant-numeric", "normal tabular-nums"},
        {"font-variant-ligatures", "none common-ligatures"},
        {"display", "inline inline"},
        {"display", "flex flex"},
        {"display", "block inline-block"},
        {"display", "run-in"},
        {"rotate", "0"},
        {"rotate", "x y 45deg"},
        {"rotate", "1 0 45deg"},
        {"scale", "1 2 3 4"},
        {"translate", "1px 2px 3%"},
        {"filter", "blur(-1px)"},
        {"filter", "brightness(-1)"},
        {"filter", "blur(1px 2px)"},
        {"filter", "blur(2px), blur(3px)"},
        {"filter", "none blur(1px)"},
        {"filter", "drop-shadow(1px 2px 3px 4px)"},
        {"aspect-ratio", "auto auto"},
        {"aspect-ratio", "1 / 2 / 3"},
        {"aspect-ratio", "16 /"},
        {"aspect-ratio", "-1"},
        {"color-scheme", "light only dark"},
        {"color-scheme", "only only"},
        {"color-scheme", "only"},
        {"touch-action", "pan-x pan-left"},
        {"touch-action", "none pan-x"},
        {"scroll-snap-type", "mandatory x"},
        {"scroll-snap-type", "x y"},
        {"scroll-snap-type", "none x"},
        {"scroll-padding", "-1px"},
        {"scroll-behavior", "fast"},
        {"-webkit-line-clamp", "0"},
        {"-webkit-line-clamp", "1.5"},
        {"content", "counter(a, b, c)"},
        {"content", "counters(a)"},
        {"content", "\"a\" / url(x)"},
    };
    for (const auto& [property, value] : cases) {
        EXPECT_TRUE(parse(property, value).empty()) << property << ": " << value;
    }
}

// Hostile input stays bounded: long lists and deep calc() nesting are invalid, never slow.
TEST(ValueParserTest, BoundsListsAndNesting) {
    // Joins n copies with the separator between them and none at either end, so repeated("a", 3,
    // ",") is "a,a,a". A stray separator would make the list invalid for the wrong reason and hide
    // whether the limit works.
    auto repeated = [](const std::string& item, size_t n, const std::string& sep) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += (i ? sep : "") + item;
        return out;
    };
    // This pair fixes the exact edge: 64 families are accepted and 65 are rejected. The longer
    // lists below only show that the other list properties have a limit as well.
    EXPECT_FALSE(parse("font-family", repeated("a", kMaxListItems, ",")).empty());
    EXPECT_TRUE(parse("font-family", repeated("a", kMaxListItems + 1, ",")).empty());
    EXPECT_TRUE(parse("background-image", repeated("url(a)", 1000, ",")).empty());
    EXPECT_TRUE(parse("box-shadow", repeated("1px 1px", 1000, ",")).empty());
    // Transform functions are separated by spaces and not commas, so this list has to be counted
    // on its own.
    EXPECT_TRUE(parse("transform", repeated("scale(1)", 1000, " ")).empty());
    EXPECT_TRUE(parse("transition", repeated("opacity 1s", 1000, ",")).empty());
    // Each level wraps the previous text and adds 1px, so nested(2) is "calc(calc(1px + 1px) +
    // 1px)" and nested(n) comes to n + 1 px.
    auto nested = [](int depth) {
        std::string v = "1px";
        for (int i = 0; i < depth; ++i)
            v = "calc(" + v + " + 1px)";
        return v;
    };
    // Ten levels add 10px to the innermost 1px, and the nested sums fold into one calc(11px).
    // Together with the next check this shows that moderate nesting works and 40 levels do not;
    // the exact limit is not tested here.
    EXPECT_EQ(specified("width", nested(10)), "calc(11px)");
    EXPECT_TRUE(parse("width", nested(40)).empty());
    // This sum of 500 terms is only one calc() deep, so a limit on nesting alone would let it
    // through.
    EXPECT_TRUE(parse("width", "calc(" + repeated("1px", 500, " + ") + ")").empty());
    // Huge numbers stay finite.
    EXPECT_EQ(specified("width", "1e999px"), "3.40282e+38px");
}

TEST(ValueParserTest, InitialValuesParse) {
    // Casting the counter relies on the longhands having the lowest ids, before the shorthands. A
    // longhand whose initial text in the property table does not parse shows up here by name.
    for (size_t i = 0; i < kLonghandCount; ++i) {
        EXPECT_TRUE(initialValueOf(PropertyID(i))) << propertyName(PropertyID(i));
    }
    // These two dereference the pointer without a check of their own; the loop above reports a
    // null but does not stop the test. The family name is quoted because it contains spaces,
    // whereas a single word such as Arial is written without quotes.
    EXPECT_EQ(serializeSpecified(*initialValueOf(PropertyID::FontFamily)), "\"Times New Roman\"");
    EXPECT_EQ(serializeSpecified(*initialValueOf(PropertyID::BackgroundColor)), "transparent");
}

}  // namespace
}  // namespace platform::web::style
