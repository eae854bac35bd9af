// Bidirectional lines: pieces from different elements in visual order, inline boxes over them,
// unicode-bidi and dir="auto".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/layout/InlineFormattingContext.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/layout/TextShaping.h"

namespace platform::web::layout {
namespace {

using style::Keyword;

constexpr std::string_view kBidiCss = "body { margin: 0; font: 16px sans-serif; } p { margin: 0; }";

float rightOf(const Rect& r) {
    return r.x + r.width;
}

// The texts of a block's line fragments from left to right.
std::vector<std::string> visualTexts(const Box& block) {
    std::vector<std::string> out;
    for (const LineBox& line : block.lines) {
        for (const LineFragment& f : line.fragments) {
            if (!f.text.empty()) out.push_back(f.text);
        }
    }
    return out;
}

TEST(LayoutBidi, PiecesOfDifferentElementsReadRightToLeft) {
    LayoutTestPage page(
        "<p id=p dir=rtl><b id=a>مرحبا</b> <i id=b>عالم</i></p>"
        "<p id=q>Sale <b id=c>מבצע</b> <i id=d>גדול</i> <span id=e>today</span></p>",
        kBidiCss);
    const Rect a = page.rect("a"), b = page.rect("b");
    // The first word starts at the right edge; the second is to its left, a space between.
    EXPECT_NEAR(rightOf(a), 320, 0.5);
    EXPECT_LT(rightOf(b), a.x);
    EXPECT_GT(rightOf(b), a.x - 10);
    // Inside a left-to-right paragraph the Hebrew pair is reversed in place, between the Latin
    // words around it.
    const Rect c = page.rect("c"), d = page.rect("d"), e = page.rect("e");
    EXPECT_LT(rightOf(d), c.x);
    EXPECT_LT(rightOf(c), e.x);
    EXPECT_GT(d.x, 30);
}

// A page's bytes that are not UTF-8 (stray continuation bytes, cut sequences, the old six-byte
// forms past Unicode's range) read as replacement characters: the paragraph is still ordered.
TEST(LayoutBidi, BytesThatAreNotUTF8ReadAsReplacementCharacters) {
    LayoutTestPage page(
        "<p id=p dir=rtl><b id=a>\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7</b> "
        "\xa8\xd8 \xf4\x90\x80\x80 \xfd\xbf\xbf\xbf\xbf\xbf \xfc\x85\xa0\x8d\x8c\xbe"
        " <i id=b>x\xe0\x80</i></p>"
        "<p id=q>abc \xfd\xbf\xbf\xbf\xbf\xbf \xd7\x90\xd7\x91\xd7\x92 \xc0</p>",
        kBidiCss);
    EXPECT_NEAR(rightOf(page.rect("a")), 320, 0.5);
    EXPECT_LT(rightOf(page.rect("b")), page.rect("a").x);
}

// Boxes and a text's own controls nested far past the bidi algorithm's depth (mixed directions
// and kinds, which overflowed the bidi library's stack) lay out; the outer runs keep their order.
TEST(LayoutBidi, NestingPastTheAlgorithmsDepthLaysOut) {
    const char* kinds[] = {"embed", "isolate", "bidi-override", "isolate-override", "plaintext"};
    std::string boxes = "<p id=p style='unicode-bidi: plaintext'><b id=a>\xd7\x90\xd7\x91</b> ";
    for (int i = 0; i < 150; ++i)
        boxes += std::string("<span style='unicode-bidi:") + kinds[i % 5] +
                 (i % 2 ? ";direction:rtl'>" : ";direction:ltr'>") +
                 "\xd7\x90"
                 "b 12 ";
    for (int i = 0; i < 150; ++i)
        boxes += "</span>";
    std::string text = "<p id=q dir=rtl><b id=c>\xd7\x92\xd7\x93</b> ";
    const char* controls[] = {"\u202A", "\u2067", "\u202D", "\u2066\u202E", "\u2068"};
    for (int i = 0; i < 150; ++i)
        text += std::string(controls[i % 5]) +
                "\xd7\x90"
                "b ";
    for (int i = 0; i < 150; ++i)
        text += "\u2069\u202C";
    LayoutTestPage page(boxes + "</p>" + text + " <i id=d>x</i></p>", kBidiCss);
    // The first strong character is Hebrew: the plaintext paragraph starts at the right.
    EXPECT_NEAR(rightOf(page.rect("a")), 320, 0.5);
    EXPECT_NEAR(rightOf(page.rect("c")), 320, 0.5);
}

// A forced break ends a bidi paragraph: what follows is ordered in a paragraph of its own, the
// inline boxes still open around it opened again (the bidi library, handed the break, left the
// rest at stale levels and, with isolates open across it, read runs it had freed).
TEST(LayoutBidi, ForcedBreaksEndParagraphs) {
    LayoutTestPage page(
        "<p dir=rtl><span dir=ltr><b id=a>abc</b> <b id=b>123</b><br>"
        "<b id=c>xyz</b> <b id=d>456</b></span></p>"
        "<p dir=ltr><span dir=rtl><b id=e>abc</b><b id=f>!</b><br>"
        "<b id=g>xyz</b><b id=h>?</b></span></p>"
        "<p dir=rtl style='white-space: pre'><b id=i>\xd7\x90</b>\n<b id=j>x</b>!</p>",
        kBidiCss);
    // Left to right inside the isolate on both lines; in the second, the mark closing each line
    // of the right-to-left isolate is on its left.
    EXPECT_LT(page.rect("a").x, page.rect("b").x);
    EXPECT_LT(page.rect("c").x, page.rect("d").x);
    EXPECT_GT(page.rect("e").x, page.rect("f").x);
    EXPECT_GT(page.rect("g").x, page.rect("h").x);
    // After the newline the paragraph is still right to left: the line ends at the right edge,
    // the "!" to the left of "x".
    EXPECT_NEAR(rightOf(page.rect("j")), 320, 0.5);

    // Isolates left open across many breaks, in boxes and in the text itself.
    std::string html = "<p dir=rtl style='white-space: pre' id=k>";
    const char* opens[] = {"\u2067", "\u2067", "\u2068", "\u2066", "\u2066"};
    for (int i = 0; i < 40; ++i)
        html += std::string(i % 3 ? "<span dir=rtl>" : "<bdi>") + opens[i % 5] + " \n\u2029, ";
    LayoutTestPage open(html + ",\u2069\u2069\n</p>", kBidiCss);
    EXPECT_NE(open.box("k"), nullptr);
}

// An inline box whose content reordering parts is drawn in several pieces, each over its own
// content; the edges stay on the outer pieces; one holding a single run stays whole.
TEST(LayoutBidi, InlineBoxesFollowTheirContent) {
    LayoutTestPage page(
        "<p id=p><span id=s>abc אבג</span> דהו</p>"
        "<p id=q dir=rtl>עברית <b id=b>English <i id=i>inside</i> here</b> סוף</p>"
        "<p id=r dir=rtl>خصم <span id=t style='padding: 0 6px; border-left: 3px solid red'>"
        "٥٠٪</span> <span id=u style='display: inline-block; width: 24px; height: 10px'></span>"
        " اليوم</p>",
        kBidiCss);
    const std::vector<Rect> pieces = page.layout.clientRects(*page.byId("s"));
    ASSERT_EQ(pieces.size(), 2u);
    // "abc " at the left, then " דהו" (outside the span), then "אבג".
    EXPECT_NEAR(pieces[0].x, 0, 0.5);
    EXPECT_GT(pieces[1].x, rightOf(pieces[0]) + 10);

    const Rect b = page.rect("b"), i = page.rect("i");
    EXPECT_EQ(page.layout.clientRects(*page.byId("b")).size(), 1u);
    EXPECT_GT(i.x, b.x + 20);
    EXPECT_LT(rightOf(i), rightOf(b) - 20);
    // The left-to-right piece's trailing space is drawn at its right end, before "inside",
    // though the text was shaped in a right-to-left paragraph.
    bool found = false;
    for (const LineFragment& f : page.box("q")->lines[0].fragments) {
        if (f.text != "English ") continue;
        found = true;
        const std::vector<GlyphRun>& runs = f.shaped->glyphRuns();
        ASSERT_FALSE(runs.empty());
        float lastX = -1, maxX = -1;
        for (const GlyphRun& r : runs) {
            maxX = std::max(maxX, r.x);
            if (size_t(r.offset + r.length) == f.text.size()) lastX = r.x;
        }
        EXPECT_EQ(lastX, maxX);
    }
    EXPECT_TRUE(found);

    // Right to left: the number's box, then the inline-block to its left, with the padding and
    // the left border inside the box.
    const Rect t = page.rect("t"), u = page.rect("u");
    EXPECT_LT(rightOf(u), t.x);
    const Box* tb = page.box("t");
    ASSERT_NE(tb, nullptr);
    float textLeft = 1e9f;
    for (const LineBox& line : page.box("r")->lines) {
        for (const LineFragment& f : line.fragments) {
            if (f.box && f.box->parent == tb) textLeft = std::min(textLeft, f.x);
        }
    }
    EXPECT_NEAR(textLeft - t.x, 9, 0.5);  // border 3 + padding 6, in the box's coordinates
}

// The same words with and without an isolate around the Hebrew: the number after it joins the
// right-to-left run only when nothing isolates it.
TEST(LayoutBidi, UnicodeBidiValues) {
    struct Case {
        const char* css;
        bool numberBeforeSpan;
    };
    const Case cases[] = {
        {"", false},                             // dir=rtl: isolate
        {"#s { unicode-bidi: normal; }", true},  // embedded without isolation
        {"#s { unicode-bidi: embed; }", true},
        {"#s { unicode-bidi: plaintext; }", false},
        {"#s { unicode-bidi: bogus; }", false},  // refused: the sheet's isolate stays
    };
    for (const Case& c : cases) {
        LayoutTestPage page("<p>User <span id=s dir=rtl>עברית</span> <b id=n>5</b> stars</p>",
                            std::string(kBidiCss) + c.css);
        const Rect s = page.rect("s"), n = page.rect("n");
        EXPECT_EQ(rightOf(n) <= s.x, c.numberBeforeSpan) << c.css;
    }

    // Overrides place each character by the box's direction.
    LayoutTestPage page(
        "<p id=a>x <span style='unicode-bidi: bidi-override; direction: rtl'>abc</span></p>"
        "<p id=b>x <bdo dir=rtl>de</bdo></p>"
        "<p id=c>x <span style='unicode-bidi: isolate-override; direction: ltr'>אב</span></p>",
        kBidiCss);
    EXPECT_EQ(visualTexts(*page.box("a")), (std::vector<std::string>{"x ", "c", "b", "a"}));
    EXPECT_EQ(visualTexts(*page.box("b")), (std::vector<std::string>{"x ", "e", "d"}));
    EXPECT_EQ(visualTexts(*page.box("c")), (std::vector<std::string>{"x ", "א", "ב"}));
}

// dir="auto" and <bdi> take the direction of their first strong character, leaving out
// descendants with a direction of their own; a plaintext block aligns by its text.
TEST(LayoutBidi, DirectionFromTheText) {
    struct Case {
        const char* html;
        Keyword direction;
    };
    const Case cases[] = {
        {"<div id=x dir=auto>مرحبا hello</div>", Keyword::Rtl},
        {"<div id=x dir=auto>hello مرحبا</div>", Keyword::Ltr},
        {"<div id=x dir=AUTO>123 — שלום</div>", Keyword::Rtl},
        {"<div id=x dir=auto><span dir=ltr>abc</span> <b>שלום</b></div>", Keyword::Rtl},
        {"<div id=x dir=auto><script>var a;</script>123</div>", Keyword::Ltr},
        {"<div id=x dir=auto style='direction: ltr'>שלום</div>", Keyword::Ltr},
        {"<div dir=rtl><bdi id=x>abc</bdi></div>", Keyword::Ltr},
        {"<div><bdi id=x>إيان</bdi></div>", Keyword::Rtl},
    };
    for (const Case& c : cases) {
        LayoutTestPage page(c.html, kBidiCss);
        const Box* box = page.box("x");
        ASSERT_NE(box, nullptr) << c.html;
        EXPECT_EQ(box->style->inherited.direction, c.direction) << c.html;
    }

    // Decided again when the text changes.
    LayoutTestPage changing("<div id=x dir=auto><span id=s>hello</span> world</div>", kBidiCss);
    EXPECT_EQ(changing.box("x")->style->inherited.direction, Keyword::Ltr);
    changing.document.setData(changing.byId("s")->firstChild(), "שלום");
    changing.layout.invalidate();
    changing.layout.update();
    EXPECT_EQ(changing.box("x")->style->inherited.direction, Keyword::Rtl);

    LayoutTestPage plain(
        "<div id=d style='unicode-bidi: plaintext; width: 300px'>שלום <b id=w>world</b></div>",
        kBidiCss);
    const Rect w = plain.rect("w");
    EXPECT_GT(w.x, 100);  // the line starts at the right
    EXPECT_LT(rightOf(w), 300 - 20);
}

// Embeddings nested past the bidi algorithm's depth, ellipsis, justification, empty inline
// boxes, breaks and atomic inlines on right-to-left lines: every piece stays on its line, in
// order from the left, and every inline box piece has a place.
TEST(LayoutBidi, AwkwardLinesKeepTheirPieces) {
    static const char* const kKinds[] = {"embed", "isolate", "bidi-override", "isolate-override",
                                         "plaintext"};
    static const char* const kWords[] = {"אב", "ab", "١٢", "مر", "12"};
    std::string nested;
    for (int i = 0; i < 140; ++i) {
        nested += std::string("<span style='unicode-bidi: ") + kKinds[i % 5] +
                  "; direction: " + (i % 2 ? "rtl" : "ltr") + "'>" + kWords[i % 5] + " ";
    }
    for (int i = 0; i < 140; ++i)
        nested += "</span>";
    const std::string html =
        "<p id=a dir=rtl class=j>שלום <b>world <i>and</i> עוד</b> text <img width=10 height=10>"
        " מילים רבות <br> אחרי<span></span> <b></b>.</p>"
        "<p id=b dir=rtl class=e>مرحبا <b>hello</b> عالم كبير جدا جدا جدا</p>"
        "<p id=c style='unicode-bidi: plaintext'>" +
        nested + "</p>";
    LayoutTestPage page(html, std::string(kBidiCss) +
                                  "p { width: 120px; } .e { text-overflow: ellipsis; overflow: "
                                  "hidden; white-space: nowrap; } .j { text-align: justify; "
                                  "text-indent: 20px; } b { padding: 0 4px; border: 1px solid; }");
    for (const char* id : {"a", "b", "c"}) {
        const Box* p = page.box(id);
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(p->lines.empty()) << id;
        for (const LineBox& line : p->lines) {
            float previous = -1e9f;
            for (const LineFragment& f : line.fragments) {
                EXPECT_GE(f.x, previous - 0.01f) << id;
                EXPECT_GE(f.x, line.x - 0.01f) << id;
                EXPECT_LE(f.x + f.width, line.x + line.width + 0.01f) << id;
                previous = f.x;
            }
            for (const InlineBoxFragment& f : line.inlineBoxes) {
                EXPECT_GE(f.width, 0) << id;
                EXPECT_TRUE(std::isfinite(f.x)) << id;
            }
        }
    }
}

// A line of 100,000 pieces alternating in direction, two to an element, is reordered in work
// near linear in its pieces.
TEST(LayoutBidi, LongAlternatingLineStaysLinear) {
    std::string html = "<p id=p dir=rtl style='white-space: nowrap'>";
    constexpr int kPairs = 50000;
    for (int i = 0; i < kPairs; ++i)
        html += "<b>aא</b>";
    html += "</p>";
    const uint64_t before = lineReorderSteps();
    LayoutTestPage page(html, kBidiCss);
    const uint64_t steps = lineReorderSteps() - before;
    const Box* p = page.box("p");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->lines.size(), 1u);
    EXPECT_EQ(p->lines[0].fragments.size(), size_t(2 * kPairs));
    EXPECT_LE(steps, uint64_t(16) * 2 * kPairs);
    // Read from the right: the first Latin piece is the rightmost.
    const LineBox& line = p->lines[0];
    EXPECT_EQ(line.fragments.back().text, "a");
    for (size_t k = 1; k < line.fragments.size(); ++k)
        ASSERT_GE(line.fragments[k].x, line.fragments[k - 1].x) << k;
    // Each element's two pieces stay side by side: one piece of box each.
    EXPECT_EQ(line.inlineBoxes.size(), size_t(kPairs));
}

}  // namespace
}  // namespace platform::web::layout
