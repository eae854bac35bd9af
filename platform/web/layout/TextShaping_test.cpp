#include "platform/web/layout/TextShaping.h"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pango.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/ReferenceFonts.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/Box.h"

namespace platform::web::layout {
namespace {

using style::ComputedStyle;

// A style with the font properties given, the rest initial.
ComputedStyle shapingStyle(std::vector<style::FontFamily> families, float size = 16) {
    ComputedStyle s = ComputedStyle::initial();
    if (!families.empty())
        s.inherited.fontFamily =
            std::make_shared<const std::vector<style::FontFamily>>(std::move(families));
    s.inherited.fontSize = size;
    return s;
}

// The browser's numbers below were taken with the reference pages' fonts: a test that compares
// with them, or names one of those faces, asks first that this machine answers the same faces.

constexpr const char* kPangram = "The quick brown fox jumps over the lazy dog 0123456789";

// Widths headless Chromium (in Chinese, as the phone is) gives for the same spans with the
// fonts of this machine.
TEST(TextShaping, FamiliesResolveAsTheBrowserResolvesThem) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    struct Case {
        std::vector<style::FontFamily> families;
        float size;
        float chromiumWidth;
    } cases[] = {
        {{}, 16, 376.375f},  // "Times New Roman"
        {{{"serif", false}}, 16, 376.375f},
        {{{"sans-serif", false}}, 16, 410.03125f},
        {{{"monospace", false}}, 13, 351.0f},
        {{{"system-ui", false}}, 16, 422.765625f},
        {{{"cursive", false}}, 16, 376.375f},
        {{{"fantasy", false}}, 16, 376.375f},
        {{{"Arial", false}}, 16, 410.03125f},
        {{{"Courier New", true}}, 16, 518.484375f},
        {{{"DejaVu Serif", true}}, 16, 471.5625f},
        {{{"PingFang SC", true}}, 16, 376.375f},  // not installed: the standard font
        {{{"PingFang SC", true}, {"sans-serif", false}}, 16, 410.03125f},
        // Quoted: not CSS's generic family; fontconfig's own generic names are what it
        // matches for them in Chinese, other names are families like any.
        {{{"serif", true}, {"sans-serif", false}}, 16, 440.796875f},
        {{{"Sans", true}}, 16, 422.765625f},
        {{{"sans-serif", true}, {"serif", false}}, 16, 376.375f},
    };
    for (const Case& c : cases) {
        const ComputedStyle s = shapingStyle(c.families, c.size);
        const std::string name = c.families.empty() ? "initial" : c.families[0].name;
        EXPECT_NEAR(shapeText(kPangram, s)->width(), c.chromiumWidth, 0.1f) << name;
    }
}

TEST(TextShaping, WeightStyleAndSpacing) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    struct Case {
        const char* text;
        float chromiumWidth;
        void (*apply)(ComputedStyle&);
    } cases[] = {
        {"Hello World", 78.859375f, [](ComputedStyle&) {}},
        {"Hello World", 83.71875f, [](ComputedStyle& s) { s.inherited.fontWeight = 700; }},
        {"Hello World", 78.078125f,
         [](ComputedStyle& s) { s.inherited.fontStyle.style = style::Keyword::Italic; }},
        {"ab cd", 44.203125f, [](ComputedStyle& s) { s.inherited.letterSpacing = 2; }},
        {"ab cd", 39.203125f, [](ComputedStyle& s) { s.inherited.wordSpacing = 5; }},
        {"ab cd", 49.203125f,
         [](ComputedStyle& s) {
             s.inherited.letterSpacing = 2;
             s.inherited.wordSpacing = 5;
         }},
        {"AVA Wave", 61.390625f, [](ComputedStyle& s) { s.inherited.letterSpacing = -1; }},
    };
    for (const Case& c : cases) {
        ComputedStyle s = shapingStyle({});
        c.apply(s);
        EXPECT_NEAR(shapeText(c.text, s)->width(), c.chromiumWidth, 0.1f) << c.text;
    }
}

TEST(TextShaping, ChineseFallsBackToTheCJKFont) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // Each ideograph is one em wide in Noto Sans CJK, whatever the primary family.
    EXPECT_NEAR(shapeText("中文字符测试", shapingStyle({}))->width(), 96.015625f, 0.1f);
    const ComputedStyle sans = shapingStyle({{"sans-serif", false}}, 20);
    EXPECT_NEAR(shapeText("中文Hello，世界", sans)->width(), 145.578125f, 0.1f);
}

// Ascent and descent (the content area's height is their sum) and line-height: normal, as
// Chromium lays out a line of each font.
// The paragraph's direction orders runs of the other direction: Latin then Hebrew from the
// left in a left-to-right paragraph, the other way round in a right-to-left one; the Hebrew
// itself reads from the right in both, and the two are shaped apart (not one cached answer).
TEST(TextShaping, DirectionOrdersTheRuns) {
    ComputedStyle s = shapingStyle({});
    const std::string text = "abc \u05D0\u05D1\u05D2";
    auto firstRunOffset = [&](style::Keyword direction) {
        s.inherited.direction = direction;
        const auto shaped = shapeText(text, s);
        EXPECT_GE(shaped->glyphRuns().size(), 2u);
        return shaped->glyphRuns().empty() ? -1 : shaped->glyphRuns().front().offset;
    };
    EXPECT_EQ(firstRunOffset(style::Keyword::Ltr), 0);
    EXPECT_GE(firstRunOffset(style::Keyword::Rtl), 3);  // the Hebrew (with its space or not)
    EXPECT_EQ(firstRunOffset(style::Keyword::Ltr), 0);
}

TEST(TextShaping, MetricsRoundAsTheBrowserRoundsThem) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    struct Case {
        const char* family;
        float size;
        float ascent, contentHeight, normalLineHeight;
    } cases[] = {
        {"Liberation Serif", 12, 11, 14, 15}, {"Liberation Serif", 13, 12, 15, 16},
        {"Liberation Serif", 14, 11, 15, 16}, {"Liberation Serif", 16, 13, 17, 18},
        {"Liberation Serif", 17, 15, 19, 20}, {"Liberation Serif", 20, 17, 22, 23},
        {"Liberation Serif", 32, 29, 36, 37}, {"Liberation Sans", 14, 13, 16, 16},
        {"Liberation Sans", 16, 13, 17, 18},  {"Liberation Sans", 17, 15, 19, 20},
        {"DejaVu Sans", 15, 14, 18, 18},      {"DejaVu Sans", 16, 15, 19, 19},
        {"Liberation Mono", 16, 13, 18, 18},  {"Noto Sans CJK SC", 13, 15, 19, 19},
        {"Noto Sans CJK SC", 16, 19, 24, 24},
    };
    for (const Case& c : cases) {
        const ComputedStyle s = shapingStyle({{c.family, true}}, c.size);
        const FontMetrics m = fontMetrics(s);
        EXPECT_EQ(m.ascent, c.ascent) << c.family << " " << c.size;
        EXPECT_EQ(m.ascent + m.descent, c.contentHeight) << c.family << " " << c.size;
        EXPECT_EQ(usedLineHeight(s), c.normalLineHeight) << c.family << " " << c.size;
    }
    // vertical-align: middle uses the unrounded x-height (Liberation Serif: 940 of 2048 units).
    EXPECT_NEAR(fontMetrics(shapingStyle({})).xHeight, 7.34375f, 0.01f);
}

// A face made of the given tables only (big-endian fields set at their offsets, the rest 0),
// with 1000 units per em.
struct TestTable {
    hb_tag_t tag;
    size_t size;
    std::vector<std::pair<size_t, int>> fields;  // offset, 16-bit value
};

hb_font_t* fontWithTables(const std::vector<TestTable>& tables) {
    hb_face_t* builder = hb_face_builder_create();
    std::vector<TestTable> all = tables;
    // head: version 1.0, the magic number, 1000 units per em.
    all.push_back(
        {HB_TAG('h', 'e', 'a', 'd'), 54, {{0, 1}, {12, 0x5F0F}, {14, 0x3CF5}, {18, 1000}}});
    for (const TestTable& t : all) {
        std::string bytes(t.size, '\0');
        for (const auto& [offset, value] : t.fields) {
            bytes[offset] = char(uint16_t(value) >> 8);
            bytes[offset + 1] = char(uint16_t(value) & 0xFF);
        }
        hb_blob_t* blob = hb_blob_create(bytes.data(), unsigned(bytes.size()),
                                         HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
        hb_face_builder_add_table(builder, t.tag, blob);
        hb_blob_destroy(blob);
    }
    hb_blob_t* file = hb_face_reference_blob(builder);
    hb_face_destroy(builder);
    hb_face_t* face = hb_face_create(file, 0);
    hb_blob_destroy(file);
    hb_font_t* font = hb_font_create(face);
    hb_face_destroy(face);
    return font;
}

// Which of a font's tables give its ascent, descent, line gap and x-height: hhea's metrics,
// OS/2's typographic ones when its USE_TYPO_METRICS flag asks for them, its Windows metrics
// when hhea's are 0, OS/2's x-height from version 2; a face without them gets a Latin face's
// proportions. At 100 px of 1000 units per em.
TEST(TextShaping, MetricsComeFromTheTablesTheFontNames) {
    const hb_tag_t hhea = HB_TAG('h', 'h', 'e', 'a'), os2 = HB_TAG('O', 'S', '/', '2');
    // hhea: version 1, ascender, descender, line gap.
    auto hheaTable = [&](int ascender, int descender, int gap) {
        return TestTable{hhea, 36, {{0, 1}, {4, ascender}, {6, descender}, {8, gap}}};
    };
    // OS/2 of the version given, weight 400, typographic metrics 700 -300 50, Windows metrics
    // 900 300, x-height 430 (from version 2), and fsSelection as given.
    auto os2Table = [&](int version, int fsSelection) {
        TestTable table{os2,
                        version >= 2 ? size_t(96) : size_t(86),
                        {{0, version},
                         {4, 400},
                         {62, fsSelection},
                         {68, 700},
                         {70, -300},
                         {72, 50},
                         {74, 900},
                         {76, 300}}};
        // The x-height field lies past the end of a version 0 or 1 table.
        if (version >= 2) table.fields.push_back({86, 430});
        return table;
    };
    constexpr int kUseTypoMetrics = 1 << 7;
    struct Case {
        const char* what;
        std::vector<TestTable> tables;
        float ascent, descent, lineGap, xHeight;
    } cases[] = {
        {"hhea", {hheaTable(800, -200, 100), os2Table(2, 0)}, 80, 20, 10, 43},
        {"typographic, as the font asks",
         {hheaTable(800, -200, 100), os2Table(2, kUseTypoMetrics)},
         70,
         30,
         5,
         43},
        {"Windows, hhea's being 0", {hheaTable(0, 0, 100), os2Table(2, 0)}, 90, 30, 0, 43},
        {"OS/2 before its x-height", {hheaTable(800, -200, 0), os2Table(1, 0)}, 80, 20, 0, 50},
        {"no tables", {}, 80, 20, 0, 50},
    };
    for (const Case& c : cases) {
        hb_font_t* font = fontWithTables(c.tables);
        float normal = 0;
        const FontMetrics m = measureFontMetrics(font, 100, false, &normal);
        EXPECT_EQ(m.ascent, c.ascent) << c.what;
        EXPECT_EQ(m.descent, c.descent) << c.what;
        EXPECT_EQ(m.lineGap, c.lineGap) << c.what;
        EXPECT_FLOAT_EQ(m.xHeight, c.xHeight) << c.what;
        EXPECT_EQ(normal, c.ascent + c.descent + c.lineGap) << c.what;
        hb_font_destroy(font);
    }
}

// A descent rounded down borrows a pixel of the ascent in the primary font only: Chromium puts
// "x中文" in 18px sans-serif on a line 26 high with the baseline 21 down (Noto Sans CJK's 20.88
// rounded), and 'Noto Sans CJK SC' as the primary font 20 down.
TEST(TextShaping, OnlyThePrimaryFontLendsItsDescentAPixel) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const ComputedStyle sans = shapingStyle({{"sans-serif", false}}, 18);
    std::vector<float> advances;
    std::vector<uint16_t> fontIds;
    measureCharacters("x中", sans, advances, &fontIds);
    ASSERT_EQ(fontIds.size(), 4u);
    EXPECT_EQ(fontIds[0], 0);  // the primary font: the style's own metrics
    ASSERT_NE(fontIds[1], 0);
    const FontMetrics fallback = usedFontMetrics(fontIds[1]);
    EXPECT_EQ(fallback.ascent, 21);
    EXPECT_EQ(fallback.descent, 5);
    const FontMetrics primary = fontMetrics(shapingStyle({{"Noto Sans CJK SC", true}}, 18));
    EXPECT_EQ(primary.ascent, 20);
    EXPECT_EQ(primary.descent, 6);
}

TEST(TextShaping, LineHeightGivenAsNumberOrLength) {
    ComputedStyle s = shapingStyle({});
    s.inherited.lineHeight = {style::LineHeight::Type::Number, 1.5f};
    EXPECT_EQ(usedLineHeight(s), 24);
    s.inherited.lineHeight = {style::LineHeight::Type::Fixed, 30};
    EXPECT_EQ(usedLineHeight(s), 30);
}

TEST(TextShaping, MeasuredCharactersAddUpToTheShapedWidth) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const ComputedStyle s = shapingStyle({});
    const std::string text = "Wrap 中文 text";
    std::vector<float> advances;
    measureCharacters(text, s, advances);
    ASSERT_EQ(advances.size(), text.size());
    float sum = 0;
    for (float a : advances)
        sum += a;
    EXPECT_NEAR(sum, shapeText(text, s)->width(), 0.05f);
    EXPECT_NEAR(advances[text.find("中")], 16, 0.01f);
    EXPECT_EQ(advances[text.find("中") + 1], 0);  // not a character start
}

// More fonts than the per-thread cache keeps (a page of many sizes): the cache starts over
// and text keeps measuring the same.
TEST(TextShaping, FontCacheStartsOverWithoutLosingMeasures) {
    const ComputedStyle base = shapingStyle({});
    const float before = shapeText(kPangram, base)->width();
    const FontMetrics metrics = fontMetrics(base);
    for (int i = 0; i < 1100; ++i) {
        const ComputedStyle s = shapingStyle({}, 8 + float(i) / 16);
        EXPECT_GT(shapeText("x", s)->width(), 0) << i;
    }
    EXPECT_FLOAT_EQ(shapeText(kPangram, base)->width(), before);
    EXPECT_FLOAT_EQ(fontMetrics(base).ascent, metrics.ascent);
}

TEST(TextShaping, JustificationExpandsSpacesAndIdeographs) {
    const ComputedStyle s = shapingStyle({});
    EXPECT_NEAR(shapeText("a b c", s, 3)->width() - shapeText("a b c", s)->width(), 6, 0.01f);
    EXPECT_NEAR(shapeText("中文字", s, 2)->width() - shapeText("中文字", s)->width(), 6, 0.01f);
}

// Invalid UTF-8 and empty text shape without trouble.
TEST(TextShaping, BadInputShapesWithoutTrouble) {
    const ComputedStyle s = shapingStyle({});
    EXPECT_GT(shapeText(std::string_view("a\xff\xfe b", 5), s)->width(), 0);
    EXPECT_EQ(shapeText("", s)->width(), 0);
    ComputedStyle zero = shapingStyle({}, 0);
    EXPECT_EQ(shapeText("abc", zero)->width(), 0);
}

// Lines are broken in the language of the text's element: the primary subtag of the nearest
// lang, an empty one meaning unknown (not the ancestor's), and the phone's language when none
// says or the tag is no language's.
TEST(TextShaping, TextIsInTheLanguageOfTheNearestLang) {
    dom::Document document;
    auto element = [&](uint32_t id, const char* name, dom::Node* parent) {
        dom::Node* node = document.createNode(id, dom::Node::Type::Element, name);
        document.insertBefore(parent, node, nullptr);
        return node;
    };
    dom::Node* html = element(1, "html", &document.root());
    dom::Node* body = element(2, "body", html);
    dom::Node* p = element(3, "p", body);
    dom::Node* text = document.createNode(4, dom::Node::Type::Text, "text");
    document.insertBefore(p, text, nullptr);
    // p's box, an anonymous block in it, and the text's box in that.
    auto style = std::make_shared<const ComputedStyle>(ComputedStyle::initial());
    Box pBox(BoxType::Block, style, p);
    Box* anonymous = pBox.appendChild(std::make_unique<Box>(BoxType::Block, style, nullptr));
    Box* textBox = anonymous->appendChild(std::make_unique<Box>(BoxType::Text, style, text));

    struct Case {
        const char* htmlLang;  // nullptr: none
        const char* pLang;
        const char* language;
    } cases[] = {
        {nullptr, nullptr, "zh-cn"},     {"ja", nullptr, "ja"},
        {"ja", "en-US", "en"},           {"ja", "", "zh-cn"},
        {"KO-kr", nullptr, "ko"},        {"1234", nullptr, "zh-cn"},
        {"x-private", nullptr, "zh-cn"}, {"toolongtag", nullptr, "zh-cn"},
    };
    for (const Case& c : cases) {
        auto set = [&](dom::Node* node, const char* lang) {
            if (lang)
                document.setAttribute(node, "lang", lang);
            else
                document.removeAttribute(node, "lang");
        };
        set(html, c.htmlLang);
        set(p, c.pLang);
        for (const Box* box : {&pBox, anonymous, textBox}) {
            EXPECT_STREQ(pango_language_to_string(contentLanguage(*box)), c.language)
                << (c.htmlLang ? c.htmlLang : "-") << " " << (c.pLang ? c.pLang : "-");
        }
    }
}

// Widths are summed past what int holds in pango units: a run of a 10000 px font, or a long
// run, or wide letter-spacing, measures its whole width.
TEST(TextShaping, WideRunsMeasureWhole) {
    ComputedStyle big = shapingStyle({{"sans-serif", false}}, 10000);
    const std::string text(400, 'W');
    auto whole = shapeText(text, big);
    const float one = shapeText("W", big)->width();
    ASSERT_GT(one, 5000.f);
    EXPECT_NEAR(whole->width(), 400 * one, 400 * one * 1e-4);
    auto run = shapeRun(text, big);
    EXPECT_NEAR(run->piece(0, text.size())->width(), whole->width(), whole->width() * 1e-4);

    ComputedStyle spaced = shapingStyle({{"sans-serif", false}}, 16);
    spaced.inherited.letterSpacing = style::kMaxLengthPx;
    auto far = shapeText("abc", spaced);
    EXPECT_GT(far->width(), 2.9e6f);  // each glyph's spacing kept within pango's units
    EXPECT_TRUE(std::isfinite(far->width()));
}

}  // namespace
}  // namespace platform::web::layout
