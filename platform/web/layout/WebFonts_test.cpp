#include "platform/web/layout/WebFonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/layout/TestDocumentHost.h"
#include "platform/web/layout/TextShaping.h"
#include "platform/web/layout/WebFontTestSupport.h"

namespace platform::web::layout {
namespace {

using style::ComputedStyle;

ComputedStyle webFontStyle(std::string family, float size = 20) {
    ComputedStyle s = ComputedStyle::initial();
    s.inherited.fontFamily = std::make_shared<const std::vector<style::FontFamily>>(
        std::vector<style::FontFamily>{{std::move(family), true}, {"serif", false}});
    s.inherited.fontSize = size;
    return s;
}

// The generic serif family alone: what a page's text falls back to here.
ComputedStyle serifStyle(float size = 20) {
    ComputedStyle s = ComputedStyle::initial();
    s.inherited.fontFamily = std::make_shared<const std::vector<style::FontFamily>>(
        std::vector<style::FontFamily>{{"serif", false}});
    s.inherited.fontSize = size;
    return s;
}

style::FontFaceDescriptors brandFace(std::string family = "Brand") {
    style::FontFaceDescriptors face;
    face.family = std::move(family);
    return face;
}

TEST(WebFonts, TrueTypeAndWOFFDecodeAndBrokenOrOversizedBytesAreRefused) {
    const std::string ttf = web_font_test::monospaceFont();
    ASSERT_FALSE(ttf.empty());
    const std::string woff = web_font_test::woffOf(ttf);
    auto plain = decodeWebFont(ttf);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, ttf);  // an sfnt is the font as it came
    auto fromWoff = decodeWebFont(woff);
    ASSERT_TRUE(fromWoff);
    // WOFF decodes to an sfnt of the same tables.
    EXPECT_EQ(fromWoff->substr(0, 4), std::string("\0\1\0\0", 4));
    EXPECT_EQ(fromWoff->size(), plain->size());

    std::string oversized = ttf;
    oversized.resize(kMaxWebFontBytes + 1, '\0');
    // The table directory's record of a table, by tag.
    auto record = [&](const char* tag) -> size_t {
        const size_t tables = size_t(uint8_t(ttf[4])) << 8 | uint8_t(ttf[5]);
        for (size_t i = 0; i < tables; ++i)
            if (ttf.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
        return 0;
    };
    ASSERT_NE(record("head"), 0u);
    std::string headOutside = ttf;  // the head table's offset past the file's end
    for (size_t i = 8; i < 12; ++i)
        headOutside[record("head") + i] = char(0x7F);
    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"text", "<html>not a font</html>"},
        {"cut short", ttf.substr(0, 2000)},
        {"WOFF cut short", woff.substr(0, woff.size() / 2)},
        {"a signature alone", std::string("wOF2") + std::string(60, '\0')},
        {"a table outside the file", headOutside},
        {"over the size bound", oversized},
    };
    for (const auto& [what, bytes] : refused) {
        std::string why;
        EXPECT_FALSE(decodeWebFont(bytes, &why)) << what;
        EXPECT_FALSE(why.empty()) << what;
    }
}

TEST(WebFonts, APagesFaceShapesItsTextOnlyWhileItsSetIsCurrent) {
    const std::string ttf = web_font_test::monospaceFont();
    const ComputedStyle brand = webFontStyle("Brand");
    const ComputedStyle installed = webFontStyle("DejaVu Sans Mono");
    const float mono = shapeText("iiiiiiiiii", installed)->width();
    const float fallback = shapeText("iiiiiiiiii", brand)->width();
    EXPECT_FLOAT_EQ(fallback, shapeText("iiiiiiiiii", serifStyle())->width());
    ASSERT_GT(mono, fallback + 20);  // a monospaced i is far wider than a serif one

    FontSet page;
    ASSERT_TRUE(page.add(brandFace(), ttf));
    FontSet other;  // another page's set, with no such family
    {
        FontSetScope scope(&page);
        EXPECT_FLOAT_EQ(shapeText("iiiiiiiiii", brand)->width(), mono);
        EXPECT_FLOAT_EQ(shapeText("iiiiiiiiii", webFontStyle("BRAND"))->width(), mono);
        EXPECT_EQ(fontMetrics(brand).ascent, fontMetrics(installed).ascent);
    }
    {
        FontSetScope scope(&other);
        EXPECT_FLOAT_EQ(shapeText("iiiiiiiiii", brand)->width(), fallback);
    }
    // Outside any page (the interface's text): the installed fonts alone.
    EXPECT_FLOAT_EQ(shapeText("iiiiiiiiii", brand)->width(), fallback);
    // A face refused adds nothing.
    EXPECT_FALSE(page.add(brandFace("Other"), "garbage"));
    EXPECT_EQ(page.familyFor("other"), nullptr);
    EXPECT_EQ(page.size(), 1u);
}

TEST(WebFonts, SetsShareASignatureOnlyForTheSameFontBytes) {
    const std::string ttf = web_font_test::monospaceFont();
    ASSERT_GT(ttf.size(), 12u + 16u);
    // The same length and a font FreeType still opens (it checks no table checksums), but
    // other bytes: the first table record's checksum changed.
    std::string altered = ttf;
    altered[12 + 4] = char(~uint8_t(altered[12 + 4]));
    std::string first;
    {
        FontSet page;
        ASSERT_TRUE(page.add(brandFace(), ttf));
        FontSetScope scope(&page);
        shapeText("iiiiiiiiii", webFontStyle("Brand"));  // its shaping state made
        first = page.signature();
    }
    // The next page with the same font, once the first has gone, shares its shaping state.
    FontSet again;
    ASSERT_TRUE(again.add(brandFace(), ttf));
    EXPECT_EQ(again.signature(), first);
    FontSet other;
    ASSERT_TRUE(other.add(brandFace(), altered));
    EXPECT_NE(other.signature(), first);
    // Within one set, the same bytes under another family are still a face of their own.
    ASSERT_TRUE(again.add(brandFace("Second"), ttf));
    EXPECT_NE(again.signature(), first);
}

TEST(WebFonts, UnicodeRangeLeavesOtherCharactersToTheNextFont) {
    const std::string ttf = web_font_test::monospaceFont();
    style::FontFaceDescriptors digits = brandFace();
    digits.unicodeRanges = {{'0', '9'}};
    FontSet page;
    ASSERT_TRUE(page.add(digits, ttf));
    const ComputedStyle brand = webFontStyle("Brand");
    const ComputedStyle installed = webFontStyle("DejaVu Sans Mono");
    const float monoDigits = shapeText("1111111111", installed)->width();
    const float serifLetters = shapeText("iiiiiiiiii", serifStyle())->width();
    FontSetScope scope(&page);
    EXPECT_FLOAT_EQ(shapeText("1111111111", brand)->width(), monoDigits);
    EXPECT_FLOAT_EQ(shapeText("iiiiiiiiii", brand)->width(), serifLetters);
}

// A layout shapes its text in its host's fonts, and only while it works: a test host's fixed
// set reaches it with no page, its monospaced family as wide as the installed face it is.
TEST(WebFonts, ALayoutShapesTextInItsHostsFonts) {
    const char* html = "<span id=i>iiiii</span><br><span id=m>mmmmm</span>";
    const std::string css = std::string("body{margin:0} span{font:20px '") +
                            TestDocumentHost::kMonoFamily + "', serif}";
    TestDocumentHost host;
    ASSERT_TRUE(host.useTestFonts());
    LayoutTestPage fixed(html, css, host);
    // About the installed fonts themselves: the test page's default is the test fonts.
    TestDocumentHost installedFonts;
    installedFonts.useInstalledFonts();
    LayoutTestPage installed(html, css, installedFonts);
    const float mono = shapeText("iiiii", webFontStyle("DejaVu Sans Mono"))->width();
    ASSERT_GT(mono, 0);
    EXPECT_FLOAT_EQ(fixed.rect("i").width, mono);
    EXPECT_FLOAT_EQ(fixed.rect("m").width, mono);
    // Without them the family is unknown: serif, whose i is far narrower than its m.
    EXPECT_LT(installed.rect("i").width + 20, installed.rect("m").width);
    EXPECT_EQ(currentFontSet(), nullptr);
}

// A test page's text is in the test fonts whatever the installed fonts and their
// configuration: its default text, the generic families (monospace alone still at 13px) and
// the form controls' measure as the DejaVu faces behind them do.
TEST(WebFonts, ATestPagesDefaultTextAndGenericFamiliesAreTheTestFonts) {
    const std::string text = "Wide wrap";
    LayoutTestPage page("<span id=d>" + text + "</span><br><span id=s>" + text +
                            "</span><br><span id=f>" + text + "</span><br><code id=m>" + text +
                            "</code><br><button id=b>" + text + "</button>",
                        "body{margin:0} #s{font-family:sans-serif} #f{font-family:serif} "
                        "button{padding:0;border:0}");
    auto width = [&](const char* family, float size) {
        return shapeText(text, webFontStyle(family, size))->width();
    };
    const float sans = width("DejaVu Sans", 16);
    ASSERT_GT(sans, 0);
    EXPECT_FLOAT_EQ(page.rect("d").width, sans);
    EXPECT_FLOAT_EQ(page.rect("s").width, sans);
    EXPECT_FLOAT_EQ(page.rect("f").width, width("DejaVu Serif", 16));
    EXPECT_FLOAT_EQ(page.rect("m").width, width("DejaVu Sans Mono", 13));
    EXPECT_FLOAT_EQ(page.rect("b").width, width("DejaVu Sans", 13.333333f));
    EXPECT_NE(width("DejaVu Serif", 16), sans);
    EXPECT_EQ(currentFontSet(), nullptr);

    // A generic family stands only for a family the set has.
    FontSet set;
    ASSERT_TRUE(set.add(brandFace(), web_font_test::monospaceFont()));
    EXPECT_FALSE(set.setGenericFamily("serif", "Other"));
    EXPECT_EQ(set.genericFamily("serif"), nullptr);
    const std::string before = set.signature();
    ASSERT_TRUE(set.setGenericFamily("serif", "brand"));
    ASSERT_NE(set.genericFamily("serif"), nullptr);
    EXPECT_EQ(*set.genericFamily("serif"), *set.familyFor("Brand"));
    // Its text is shaped differently from a set of the same faces without it.
    EXPECT_NE(set.signature(), before);
}

}  // namespace
}  // namespace platform::web::layout
