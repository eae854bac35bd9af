#include "platform/web/painting/Painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "platform/web/dom/Node.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/layout/TextShaping.h"
#include "platform/web/painting/PaintTestSupport.h"

namespace platform::web::painting {
namespace {

using layout::Box;
using render::testing::colorNear;
using style::Keyword;
using testing::addBox;
using testing::makeImage;
using testing::makeRoot;
using testing::paintToBitmap;
using testing::rgb;
using testing::rgbColor;

const render::Color kRed = rgbColor(255, 0, 0);
const render::Color kGreen = rgbColor(0, 255, 0);
const render::Color kBlue = rgbColor(0, 0, 255);
const render::Color kWhite = rgbColor(255, 255, 255);
const render::Color kClear = render::Color::clear();

std::function<void(style::ComputedStyle&)> filled(uint8_t r, uint8_t g, uint8_t b) {
    return [=](style::ComputedStyle& s) { s.backgroundColor = rgb(r, g, b); };
}

std::function<void(style::ComputedStyle&)> positioned(uint8_t r,
                                                      uint8_t g,
                                                      uint8_t b,
                                                      std::optional<int> z = {},
                                                      Keyword position = Keyword::Absolute) {
    return [=](style::ComputedStyle& s) {
        s.backgroundColor = rgb(r, g, b);
        s.position = position;
        if (z) s.zIndex = {false, *z};
    };
}

style::TransformList rotation(double degrees) {
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    style::TransformOperation op;
    op.matrix = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return std::make_shared<const std::vector<style::TransformOperation>>(
        std::vector<style::TransformOperation>{op});
}

TEST(Painter, StackingOrderFollowsAppendixE) {
    auto root = makeRoot(200, 100, filled(255, 255, 255));
    // A negative z-index box lies under the in-flow block that comes before it.
    addBox(*root, 0, 0, 50, 50, filled(0, 255, 0));
    addBox(*root, 10, 10, 60, 20, positioned(255, 0, 0, -1));
    // A positioned box without z-index lies over in-flow blocks after it in the tree.
    addBox(*root, 0, 60, 40, 40, positioned(0, 0, 255));
    addBox(*root, 20, 60, 40, 40, filled(0, 255, 0));
    // z-index orders siblings whatever their tree order.
    addBox(*root, 100, 0, 40, 40, positioned(255, 0, 0, 2));
    addBox(*root, 120, 20, 40, 40, positioned(0, 0, 255, 1));
    // A float lies over a later block's background.
    auto floating = [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(255, 0, 0);
        s.floating = Keyword::Left;
    };
    addBox(*root, 100, 60, 30, 30, floating);
    addBox(*root, 110, 60, 40, 30, filled(0, 0, 255));
    render::Bitmap b = paintToBitmap(*root, 200, 100);
    EXPECT_EQ(b.pixelAt(20, 20), kGreen);
    EXPECT_EQ(b.pixelAt(60, 20), kRed);  // the negative box shows beside the block
    EXPECT_EQ(b.pixelAt(30, 80), kBlue);
    EXPECT_EQ(b.pixelAt(50, 80), kGreen);
    EXPECT_EQ(b.pixelAt(130, 30), kRed);
    EXPECT_EQ(b.pixelAt(150, 50), kBlue);
    EXPECT_EQ(b.pixelAt(120, 75), kRed);
    EXPECT_EQ(b.pixelAt(140, 75), kBlue);
}

TEST(Painter, StackingContextKeepsItsDescendantsTogether) {
    auto root = makeRoot(100, 100);
    // z-index 1 context with a z-index 100 child, under a z-index 2 sibling.
    Box* low = addBox(*root, 0, 0, 60, 60, positioned(0, 255, 0, 1));
    addBox(*low, 10, 10, 60, 60, positioned(255, 0, 0, 100));
    addBox(*root, 40, 40, 50, 50, positioned(0, 0, 255, 2));
    render::Bitmap b = paintToBitmap(*root, 100, 100);
    EXPECT_EQ(b.pixelAt(50, 50), kBlue);
    EXPECT_EQ(b.pixelAt(20, 20), kRed);
    EXPECT_EQ(b.pixelAt(5, 5), kGreen);
}

TEST(Painter, OpacityBlendsTheGroupAsOne) {
    auto root = makeRoot(100, 40, filled(255, 255, 255));
    Box* group = addBox(*root, 0, 0, 100, 40, [](style::ComputedStyle& s) { s.opacity = 0.5; });
    addBox(*group, 0, 0, 60, 40, filled(0, 0, 0));
    addBox(*group, 40, 0, 60, 40, positioned(0, 0, 0));
    render::Bitmap b = paintToBitmap(*root, 100, 40);
    const render::Color grey = rgbColor(128, 128, 128);
    EXPECT_TRUE(colorNear(b.pixelAt(20, 20), grey));
    EXPECT_TRUE(colorNear(b.pixelAt(50, 20), grey)) << "overlap no darker";
    EXPECT_TRUE(colorNear(b.pixelAt(80, 20), grey));
}

TEST(Painter, TransformsRotateAboutTheOrigin) {
    auto root = makeRoot(100, 100);
    // 60 x 10 in the middle, turned a quarter: it stands upright about its centre (50, 50).
    addBox(*root, 20, 45, 60, 10, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(255, 0, 0);
        s.transform = rotation(90);
    });
    // Origin at the top-left corner: a quarter turn swings it to the left of that corner.
    addBox(*root, 80, 0, 10, 20, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(0, 0, 255);
        s.transform = rotation(90);
        s.transformOrigin.x = style::Length::px(0);
        s.transformOrigin.y = style::Length::px(0);
    });
    render::Bitmap b = paintToBitmap(*root, 100, 100);
    EXPECT_EQ(b.pixelAt(50, 25), kRed);
    EXPECT_EQ(b.pixelAt(50, 75), kRed);
    EXPECT_EQ(b.pixelAt(25, 50), kClear);
    EXPECT_EQ(b.pixelAt(70, 5), kBlue);
    EXPECT_EQ(b.pixelAt(85, 15), kClear);

    // translate with a percentage of the box and scale(0) (nothing drawn).
    auto root2 = makeRoot(100, 100);
    addBox(*root2, 0, 0, 20, 20, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(0, 255, 0);
        s.translate.none = false;
        s.translate.x = style::Length::percentage(100);
        s.translate.y = style::Length::px(30);
    });
    addBox(*root2, 60, 60, 20, 20, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(0, 255, 0);
        s.scale.none = false;
        s.scale.x = 0;
    });
    render::Bitmap b2 = paintToBitmap(*root2, 100, 100);
    EXPECT_EQ(b2.pixelAt(10, 10), kClear);
    EXPECT_EQ(b2.pixelAt(30, 40), kGreen);
    EXPECT_EQ(b2.pixelAt(70, 70), kClear);
}

TEST(Painter, OverflowClipsContentButNotWhatEscapesItsContainingBlock) {
    auto root = makeRoot(100, 100);
    Box* clipper = addBox(*root, 10, 10, 40, 40, [](style::ComputedStyle& s) {
        s.overflowX = s.overflowY = Keyword::Hidden;
        for (auto& r : s.radius)
            r = {style::Length::px(10), style::Length::px(10)};
    });
    addBox(*clipper, 0, 0, 70, 70, filled(255, 0, 0));
    // Absolutely positioned with the root as containing block: not clipped.
    addBox(*clipper, 60, 0, 20, 20, positioned(0, 0, 255));
    render::Bitmap b = paintToBitmap(*root, 100, 100);
    EXPECT_EQ(b.pixelAt(30, 30), kRed);
    EXPECT_EQ(b.pixelAt(55, 30), kClear);
    EXPECT_EQ(b.pixelAt(11, 11), kClear) << "the clip's rounded corner";
    EXPECT_EQ(b.pixelAt(80, 20), kBlue);

    // A positioned clipper is that box's containing block: then it is clipped.
    auto root2 = makeRoot(100, 100);
    Box* clipper2 = addBox(*root2, 10, 10, 40, 40, [](style::ComputedStyle& s) {
        s.overflowX = s.overflowY = Keyword::Hidden;
        s.position = Keyword::Relative;
    });
    addBox(*clipper2, 30, 0, 30, 20, positioned(0, 0, 255));
    render::Bitmap b2 = paintToBitmap(*root2, 100, 100);
    EXPECT_EQ(b2.pixelAt(45, 15), kBlue);
    EXPECT_EQ(b2.pixelAt(55, 15), kClear);
}

TEST(Painter, ScrollingMovesAllButFixedBoxes) {
    auto root = makeRoot(100, 300);
    addBox(*root, 0, 0, 20, 20, positioned(255, 0, 0, {}, Keyword::Fixed));
    addBox(*root, 30, 60, 20, 20, filled(0, 0, 255));
    render::Bitmap b = paintToBitmap(*root, 100, 100, {}, 0, 50);
    EXPECT_EQ(b.pixelAt(10, 10), kRed);
    EXPECT_EQ(b.pixelAt(40, 15), kBlue);
    EXPECT_EQ(b.pixelAt(40, 65), kClear);
}

TEST(Painter, HiddenBoxesLeaveTheirVisibleChildren) {
    auto root = makeRoot(100, 40);
    Box* hidden = addBox(*root, 0, 0, 100, 40, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(255, 0, 0);
        s.inherited.visibility = Keyword::Hidden;
    });
    addBox(*hidden, 10, 10, 20, 20, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(0, 0, 255);
        s.inherited.visibility = Keyword::Hidden;
    });
    addBox(*hidden, 50, 10, 20, 20, filled(0, 255, 0));
    render::Bitmap b = paintToBitmap(*root, 100, 40);
    EXPECT_EQ(b.pixelAt(5, 5), kClear);
    EXPECT_EQ(b.pixelAt(20, 20), kClear);
    EXPECT_EQ(b.pixelAt(60, 20), kGreen);
}

TEST(Painter, PicturesFollowObjectFit) {
    // Four 10 px quadrants: red, green / blue, white.
    const render::Image picture = makeImage(20, 20, [](int x, int y) -> uint32_t {
        if (y < 10) return x < 10 ? 0xFF0000 : 0x00FF00;
        return x < 10 ? 0x0000FF : 0xFFFFFF;
    });
    dom::Document document;
    dom::Node* img = document.createNode(1, dom::Node::Type::Element, "img");
    document.setAttribute(img, "src", "pic.png");
    layout::TestDocumentHost host;
    host.pictures["pic.png"] = &picture;
    struct Case {
        Keyword fit;
        std::vector<std::pair<std::pair<int, int>, render::Color>> probes;  // from the box corner
    };
    const Case cases[] = {
        {Keyword::Fill, {{{5, 5}, kRed}, {{35, 5}, kGreen}, {{35, 15}, kWhite}}},
        // cover: 40 x 40 centred, its top and bottom cut off by the content box.
        {Keyword::Cover,
         {{{5, 5}, kRed}, {{5, 15}, kBlue}, {{35, 15}, kWhite}, {{20, -2}, kClear}}},
        {Keyword::Contain,
         {{{5, 10}, kClear}, {{12, 5}, kRed}, {{28, 15}, kWhite}, {{35, 10}, kClear}}},
        {Keyword::None, {{{5, 10}, kClear}, {{12, 5}, kRed}, {{28, 15}, kWhite}}},
    };
    for (const Case& c : cases) {
        auto root = makeRoot(60, 40);
        auto box = std::make_unique<Box>(
            layout::BoxType::Replaced,
            testing::makeStyle([&](style::ComputedStyle& s) { s.objectFit = c.fit; },
                               Keyword::Inline),
            img);
        box->replaced = layout::ReplacedKind::Image;
        box->offset = {10, 10};
        box->contentWidth = 40;
        box->contentHeight = 20;
        Box* placed = root->appendChild(std::move(box));
        // Painted as an atomic inline on a line of the root.
        root->childrenAreInline = true;
        layout::LineBox line;
        layout::LineFragment f;
        f.box = placed;
        f.x = 10, f.y = 10, f.width = 40, f.height = 20;
        line.fragments.push_back(f);
        root->lines.push_back(line);
        render::Bitmap b = paintToBitmap(*root, 60, 40, &host);
        for (const auto& [at, colour] : c.probes) {
            EXPECT_TRUE(colorNear(b.pixelAt(10 + at.first, 10 + at.second), colour, 4.0 / 255))
                << "object-fit " << int(c.fit) << " at " << at.first << "," << at.second;
        }
    }
}

TEST(Painter, VideoFramesComeFromTheHost) {
    const render::Image frame = makeImage(4, 4, [](int, int) -> uint32_t { return 0x00FF00; });
    dom::Document document;
    dom::Node* video = document.createNode(1, dom::Node::Type::Element, "video");
    layout::TestDocumentHost host;
    host.frames[video] = &frame;
    auto root = makeRoot(40, 40);
    Box* box = addBox(
        *root, 0, 0, 40, 20, [](style::ComputedStyle& s) { s.objectFit = Keyword::Contain; }, {},
        layout::BoxType::Replaced, video);
    box->replaced = layout::ReplacedKind::Video;
    render::Bitmap b = paintToBitmap(*root, 40, 40, &host);
    EXPECT_EQ(b.pixelAt(20, 10), kGreen);
    EXPECT_EQ(b.pixelAt(5, 10), kClear);
}

TEST(Painter, TextDecorationsSpanTheFragment) {
    auto root = makeRoot(100, 50);
    root->childrenAreInline = true;
    auto textStyle = testing::makeStyle({}, Keyword::Inline);
    auto span = std::make_unique<Box>(layout::BoxType::Inline,
                                      testing::makeStyle(
                                          [](style::ComputedStyle& s) {
                                              s.textDecorationLine =
                                                  style::kUnderline | style::kLineThrough;
                                              s.textDecorationColor = rgb(255, 0, 0);
                                          },
                                          Keyword::Inline),
                                      nullptr);
    Box* spanBox = root->appendChild(std::move(span));
    Box* text =
        spanBox->appendChild(std::make_unique<Box>(layout::BoxType::Text, textStyle, nullptr));
    text->text = "Hello";
    layout::LineBox line;
    layout::LineFragment f;
    f.box = text;
    f.x = 10, f.y = 10, f.width = 50, f.height = 20, f.baseline = 15;
    f.text = "Hello";
    f.shaped = layout::shapeText(f.text, *textStyle);
    line.fragments.push_back(f);
    root->lines.push_back(line);
    render::Bitmap b = paintToBitmap(*root, 100, 50);
    // Underline: a tenth of the font size rounded down (1.6 px: 1 px) thick, a pixel under the
    // baseline (y 25).
    EXPECT_EQ(b.pixelAt(30, 26), kRed);
    EXPECT_EQ(b.pixelAt(30, 27), kClear);
    EXPECT_EQ(b.pixelAt(62, 26), kClear);
    EXPECT_EQ(b.pixelAt(8, 26), kClear);
    // Line-through: somewhere above the baseline, across the whole width.
    int struck = 0;
    for (int y = 12; y < 25; ++y)
        struck += colorNear(b.pixelAt(58, y), kRed, 0.1) ? 1 : 0;
    EXPECT_GE(struck, 1);
}

TEST(Painter, RelativeInlineBoxesMoveWithTheirPieces) {
    dom::Document document;
    dom::Node* spanNode = document.createNode(1, dom::Node::Type::Element, "span");
    auto root = makeRoot(100, 50);
    root->childrenAreInline = true;
    // The line put the span's piece at (10, 0); position: relative moved it by (5, 5).
    auto span = std::make_unique<Box>(
        layout::BoxType::Inline,
        testing::makeStyle(positioned(255, 0, 0, {}, Keyword::Relative), Keyword::Inline),
        spanNode);
    span->offset = {15, 5};
    Box* spanBox = root->appendChild(std::move(span));
    layout::LineBox line;
    line.inlineBoxes.push_back({spanBox, 10, 0, 30, 20, true, true});
    root->lines.push_back(line);
    render::Bitmap b = paintToBitmap(*root, 100, 50);
    EXPECT_EQ(b.pixelAt(12, 2), kClear);
    EXPECT_EQ(b.pixelAt(42, 22), kRed);
    EXPECT_EQ(hitTest(*root, 43, 23), spanNode);
    EXPECT_EQ(hitTest(*root, 12, 2), nullptr);
}

// Inline boxes nested deep (as a script nests them, past the parser's bound; the box tree
// keeps as many as its depth bound allows) cost by their number: which layer each item of a line
// paints with, and which decorations a text draws, are found once per box, in painting and in hit
// testing alike, plain or positioned.
TEST(Painter, NestedInlineBoxesCostByTheirItems) {
    struct Case {
        const char* name;
        const char* css;
    };
    const Case cases[] = {
        {"plain", ""},
        {"every span relative", "span{position:relative;background:rgb(0,0,255)}"},
        {"every other span relative", ".r{position:relative}"},
        {"underlined from the top", "body>span{text-decoration:underline}"},
    };
    constexpr int kDepth = 1400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout::LayoutTestPage page("", std::string("body{margin:0;font:10px sans-serif}") + c.css);
        ASSERT_TRUE(page.body);
        dom::Node* parent = page.body;
        uint32_t textId = 1'000'000;
        std::vector<dom::Node*> spans;
        for (int i = 0; i < kDepth; ++i) {
            dom::Node* span = page.add(parent, "span");
            spans.push_back(span);
            if (i % 2) page.document.setAttribute(span, "class", "r");
            std::string word = "w";  // appended: GCC 12 misreads "w" + to_string as overlapping
            word.append(std::to_string(i)).append(" ");
            dom::Node* text = page.document.createNode(textId++, dom::Node::Type::Text, word);
            page.document.insertBefore(span, text, nullptr);
            parent = span;
        }
        page.layout.invalidate();
        page.layout.update();
        const Box* root = page.layout.root();
        ASSERT_TRUE(root);
        // What the lines hold: every item is looked at, a few times at most.
        size_t items = 0, boxes = 0;
        std::vector<const Box*> stack{root};
        while (!stack.empty()) {
            const Box* b = stack.back();
            stack.pop_back();
            ++boxes;
            for (const layout::LineBox& line : b->lines)
                items += line.inlineBoxes.size() + line.fragments.size();
            for (const auto& child : b->children)
                stack.push_back(child.get());
        }
        ASSERT_GT(boxes, size_t(layout::kMaxBoxDepth - 20));
        const float height = root->scrollableOverflow.height;
        render::Bitmap b(render::Size{320, 568}, 1);
        PaintCounts counts;
        {
            render::Canvas canvas(b);
            paintPage(canvas, *root, page.host, 0, std::max(0.f, height - 568), &counts);
        }
        EXPECT_GT(counts.textRuns, 0u);
        EXPECT_LE(counts.inlineSteps, 4 * (items + boxes));
        // The deepest span whose text the box tree kept is found where its text begins.
        const dom::Node* deepest = nullptr;
        layout::Rect r;
        for (const dom::Node* span : spans) {
            const layout::Rect spanRect = page.layout.boundingClientRect(*span);
            if (!page.layout.boxFor(*span) || !(spanRect.width > 0)) break;
            deepest = span;
            r = spanRect;
        }
        ASSERT_TRUE(deepest);
        size_t steps = 0;
        EXPECT_EQ(hitTest(*root, r.x + 2, r.y + r.height / 2, 0, 0, &steps), deepest);
        EXPECT_LE(steps, 4 * (items + boxes));
    }
}

TEST(Painter, PaintsAndHitTestsALaidOutPage) {
    layout::LayoutTestPage page(
        "<div class=\"card\"><p id=\"p\">Big sale</p><div class=\"row\"><a id=\"go\">Install</a>"
        "<a id=\"no\" class=\"ghost\">Later</a></div></div>",
        "body{margin:0;background:#eeeeee;font-family:sans-serif}"
        ".card{margin:10px;padding:10px;border-radius:12px;background:rgb(0,0,255);color:white}"
        ".row{display:flex;gap:8px}"
        "a{flex:1;padding:10px;background:rgb(255,255,0);color:black;border-radius:20px}"
        ".ghost{background:transparent;border:2px solid white}");
    ASSERT_TRUE(page.layout.root());
    render::Bitmap b(render::Size{320, 568}, 2);
    {
        render::Canvas canvas(b);
        paintPage(canvas, *page.layout.root(), page.host);
    }
    const layout::Rect go = page.rect("go"), no = page.rect("no"), p = page.rect("p");
    ASSERT_GT(go.width, 0);
    // Device pixels are twice the CSS px.
    auto at = [&](float x, float y) { return b.pixelAt(int(x * 2), int(y * 2)); };
    EXPECT_EQ(at(5, 500), rgbColor(238, 238, 238));  // the body's colour covers the canvas
    EXPECT_EQ(at(12, 40), kBlue);                    // the card
    EXPECT_EQ(at(11, 11), rgbColor(238, 238, 238));  // its rounded corner
    EXPECT_EQ(at(go.x + go.width / 2, go.y + 3), rgbColor(255, 255, 0));
    EXPECT_EQ(at(no.x + no.width / 2, no.y + 1), kWhite);  // the ghost's border
    EXPECT_EQ(at(no.x + no.width / 2, no.y + 5), kBlue);
    // The text is drawn in white inside its paragraph.
    EXPECT_GT(
        render::testing::countPixels(b, render::Rect(p.x * 2, p.y * 2, p.width * 2, p.height * 2),
                                     [](const render::Color& c) { return c == kWhite; }),
        20);
    EXPECT_EQ(hitTest(*page.layout.root(), go.x + go.width / 2, go.y + go.height / 2),
              page.byId("go"));
    EXPECT_EQ(hitTest(*page.layout.root(), no.x + 4, no.y + no.height / 2), page.byId("no"));
    // Below the root's box: nothing (the caller answers the body).
    EXPECT_EQ(hitTest(*page.layout.root(), 5, 500), nullptr);
}

// cairo keeps path points as 24.8 fixed-point device pixels, which wrap around past about 8
// million. A box taller than that paints where it is, a rounded clip that large keeps its
// visible corner, and clips nested under scales that multiply past the range (which made
// cairo crash or spin for minutes) paint in a moment.
TEST(Painter, BoxesPastTheDevicesRangePaintWhereTheyAre) {
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        float x, y;              // a point (CSS px) that must be green
        float cornerX, cornerY;  // a point that must not be (-1: none)
    };
    const Case cases[] = {
        {"tall box", "<div id=a></div>", "#a{height:5000000px;background:rgb(0,255,0)}", 160, 500,
         -1, -1},
        {"wide box", "<div id=a></div>", "#a{width:9000000px;height:100px;background:rgb(0,255,0)}",
         300, 50, -1, -1},
        {"rounded clip", "<div id=a><div id=b></div></div>",
         "#a{height:5000000px;border-radius:40px;overflow:hidden}"
         "#b{height:300px;background:rgb(0,255,0)}",
         160, 100, 2, 2},
        {"sides of two colours", "<div id=a></div>",
         "#a{height:5000000px;border:20px solid rgb(0,255,0);border-bottom-color:red}", 10, 300, -1,
         -1},
        {"rounded border box", "<div id=a></div>",
         "#a{height:5000000px;border-radius:40px;background:rgb(0,255,0)}", 160, 100, 2, 2},
        // Dashes 40px long and 20px apart, fitted so that one ends at each end.
        {"dashed side", "<div id=a></div>",
         "#a{height:5000000px;border-left:20px dashed rgb(0,255,0)}", 10, 10, 10, 50},
    };
    for (const Case& c : cases) {
        layout::LayoutTestPage page(c.html, std::string("body{margin:0}") + c.css);
        ASSERT_TRUE(page.layout.root());
        render::Bitmap b(render::Size{320, 568}, 2);
        {
            render::Canvas canvas(b);
            canvas.fillRect(render::Rect(0, 0, 320, 568), render::Color::white());
            paintPage(canvas, *page.layout.root(), page.host);
        }
        auto at = [&](float x, float y) { return b.pixelAt(int(x * 2), int(y * 2)); };
        EXPECT_EQ(at(c.x, c.y), rgbColor(0, 255, 0)) << c.name;
        if (c.cornerX >= 0) {
            EXPECT_EQ(at(c.cornerX, c.cornerY), kWhite) << c.name;
        }
    }

    // Nested clips, each rotated and doubled: at forty the last ones are 2^40 times the page,
    // past cairo's range (the layout fuzz seed of nested rotated clips beside paragraphs is the
    // page that failed inside cairo's clipping). The boxes magnified past drawing are not
    // drawn; those around them are.
    for (const auto& [depth, child] : {std::pair{40, ""}, std::pair{90, "p"}}) {
        layout::LayoutTestPage nested("",
                                      "body{margin:0} div{width:200px;height:200px;"
                                      "overflow:hidden;border-radius:8px;"
                                      "transform:rotate(30deg) scale(2);"
                                      "background:rgb(0,255,0)}");
        ASSERT_TRUE(nested.body);
        nested.nest(nested.body, "div", depth, child);
        nested.layout.invalidate();
        nested.layout.update();
        render::Bitmap b(render::Size{320, 568}, 2);
        PaintCounts counts;
        {
            render::Canvas canvas(b);
            canvas.fillRect(render::Rect(0, 0, 320, 568), render::Color::white());
            paintPage(canvas, *nested.layout.root(), nested.host, 0, 0, &counts);
        }
        EXPECT_EQ(b.pixelAt(200, 200), rgbColor(0, 255, 0)) << depth;
        EXPECT_GT(counts.layersTooMagnified, 0u) << depth;
    }
}

// Flex and grid items paint as inline blocks do, each whole before the next: the second item
// covers the first's text that overflows into it. The old -webkit-box's children too, in their
// layout order (it has no `order`); a block's later sibling does not cover the text, which
// paints after every block's background.
TEST(Painter, FlexAndGridItemsPaintWhole) {
    struct Case {
        const char* container;
        const char* first;   // the style of the item whose text overflows
        const char* second;  // the style of the green item beside it
        bool covered;
    };
    const Case cases[] = {
        {"display:flex", "", "", true},
        {"display:-webkit-box", "", "", true},
        {"display:-webkit-box", "order:1", "", true},
        {"display:grid", "", "margin-top:-20px", true},
        {"display:block", "", "margin-top:-20px", false},
    };
    for (const Case& c : cases) {
        layout::LayoutTestPage page(
            std::string("<div style=\"") + c.container + "\"><div id=\"a\" style=\"" + c.first +
                "\">WWWWWWWW</div><div id=\"b\" style=\"" + c.second + "\"></div></div>",
            "body{margin:0;font:20px/20px sans-serif;color:rgb(0,0,255)}"
            "#a{width:40px;height:20px}#b{width:200px;height:20px;background:rgb(0,255,0)}");
        ASSERT_TRUE(page.layout.root());
        const render::Bitmap b = paintToBitmap(*page.layout.root(), 320, 100);
        const layout::Rect second = page.rect("b");
        ASSERT_GT(second.width, 0) << c.container;
        ASSERT_LE(page.rect("a").x, second.x) << c.container << " " << c.first;
        const int blue = render::testing::countPixels(
            b, render::Rect(second.x, second.y, second.width, second.height),
            [](const render::Color& p) { return p.blue > 0.5; });
        if (c.covered)
            EXPECT_EQ(blue, 0) << c.container << " " << c.first;
        else
            EXPECT_GT(blue, 20) << c.container << " " << c.first;
    }
}

// A table's border and background go round its rows; its captions, inside its box's rect
// above and below, stay on the page's background.
TEST(Painter, TableDecorationsLeaveItsCaptionsOut) {
    layout::LayoutTestPage page(
        "<table id=\"t\"><caption id=\"top\">Top</caption><caption id=\"bottom\" "
        "style=\"caption-side:bottom\">Bottom</caption><tr><td id=\"c\">cell</td></tr></table>",
        "body{margin:0;font:14px sans-serif;color:white}"
        "table{border:4px solid rgb(255,0,0);background:rgb(0,255,0)}");
    ASSERT_TRUE(page.layout.root());
    const render::Bitmap b = paintToBitmap(*page.layout.root(), 320, 200);
    const layout::Rect top = page.rect("top"), bottom = page.rect("bottom"), c = page.rect("c");
    ASSERT_GT(top.height, 0);
    EXPECT_EQ(b.pixelAt(int(top.x + 1), int(top.y + 1)), kClear);
    EXPECT_EQ(b.pixelAt(int(bottom.x + 1), int(bottom.bottom() - 2)), kClear);
    EXPECT_EQ(b.pixelAt(int(c.x - 2), int(c.y + c.height / 2)), kGreen);
    EXPECT_EQ(b.pixelAt(int(top.x + 1), int(top.bottom() + 1)), kRed);  // the top border
    EXPECT_EQ(b.pixelAt(int(bottom.x + 1), int(bottom.y - 2)), kRed);   // the bottom border
}

// Only what reaches the canvas is drawn: on a page of 100 paragraphs (some 2,100 px) the
// first screen draws the first screen's lines and boxes, and so does the last; ink that
// reaches into view from boxes outside it (box and text shadows, a box translated into view)
// is drawn.
TEST(Painter, AScrolledBoxPaintsOnlyTheRowsItShows) {
    std::string html = "<div id=\"s\">";
    for (int i = 0; i < 10000; ++i)
        html += "<p>" + std::to_string(i) + "</p>";
    html += "</div>";
    layout::LayoutTestPage page(html,
                                "body{margin:0;font:14px sans-serif} #s{height:200px;"
                                "overflow:auto} p{margin:0;height:20px;color:rgb(0,0,255)}");
    ASSERT_TRUE(page.layout.root());
    const dom::Node& s = *page.byId("s");
    EXPECT_EQ(page.layout.maxScrollOffset(s).y, 10000 * 20 - 200);
    for (float top : {0.f, 99990.f, 1e30f}) {
        SCOPED_TRACE(top);
        page.layout.setScrollOffset(s, {0, top});
        render::Bitmap b(render::Size{320, 568}, 1);
        PaintCounts counts;
        {
            render::Canvas canvas(b);
            paintPage(canvas, *page.layout.root(), page.host, 0, 0, &counts);
        }
        // Ten rows show, eleven when one is cut in two; the rest are passed over.
        EXPECT_GE(counts.textRuns, size_t(10));
        EXPECT_LE(counts.textRuns, size_t(11));
        EXPECT_LE(counts.boxes, size_t(16));
        // Nothing is drawn below the box.
        EXPECT_EQ(render::testing::countPixels(b, render::Rect(0, 200, 320, 368),
                                               [](const render::Color& c) { return c.blue > 0.5; }),
                  0);
    }
    EXPECT_EQ(page.layout.scrollOffset(s).y, 10000 * 20 - 200);
}

TEST(Painter, SkipsWhatLiesOutsideTheClip) {
    std::string html;
    for (int i = 0; i < 100; ++i)
        html += "<p id=\"p" + std::to_string(i) + "\">Paragraph " + std::to_string(i) + "</p>";
    layout::LayoutTestPage page(html,
                                "body{margin:0;font:14px sans-serif} p{margin:0;height:20px;"
                                "border-bottom:1px solid #ccc;color:rgb(0,0,255)}");
    ASSERT_TRUE(page.layout.root());
    const float height = page.layout.root()->scrollableOverflow.height;
    ASSERT_GT(height, 2000);
    const int perScreen = int(std::ceil(568 / 21.0)) + 1;
    for (float scrollY : {0.f, height - 568}) {
        SCOPED_TRACE(scrollY);
        render::Bitmap b(render::Size{320, 568}, 1);
        PaintCounts counts;
        {
            render::Canvas canvas(b);
            paintPage(canvas, *page.layout.root(), page.host, 0, scrollY, &counts);
        }
        EXPECT_GE(counts.textRuns, size_t(perScreen - 2));
        EXPECT_LE(counts.textRuns, size_t(perScreen));
        EXPECT_LE(counts.lines, size_t(perScreen));
        EXPECT_LE(counts.boxes, size_t(perScreen + 3));  // with the root and the body
        // The last paragraph in view has its text.
        const layout::Rect last = page.rect(scrollY > 0 ? "p99" : "p25");
        EXPECT_GT(render::testing::countPixels(
                      b, render::Rect(last.x, last.y - scrollY, last.width, last.height),
                      [](const render::Color& c) { return c.blue > 0.5 && c.red < 0.5; }),
                  10);
    }

    layout::LayoutTestPage reach(
        "<div id=\"flow\"></div><div id=\"abs\"></div><p id=\"text\">Text</p>"
        "<div id=\"moved\"></div>",
        "body{margin:0;font:20px sans-serif}"
        "#flow{margin-top:110px;height:20px;width:50px;box-shadow:0 -30px 0 rgb(255,0,255)}"
        "#abs{position:absolute;top:110px;left:60px;width:50px;height:20px;"
        "box-shadow:0 -30px 0 rgb(255,0,0)}"
        "#text{position:absolute;top:120px;left:150px;margin:0;color:white;"
        "text-shadow:0 -50px 0 rgb(0,0,255)}"
        "#moved{position:absolute;top:200px;left:250px;width:40px;height:40px;"
        "background:rgb(0,255,0);transform:translateY(-150px)}");
    render::Bitmap b(render::Size{320, 100}, 1);
    {
        render::Canvas canvas(b);
        paintPage(canvas, *reach.layout.root(), reach.host);
    }
    EXPECT_EQ(b.pixelAt(20, 90), rgbColor(255, 0, 255));
    EXPECT_EQ(b.pixelAt(80, 90), kRed);
    EXPECT_EQ(b.pixelAt(270, 70), kGreen);
    EXPECT_GT(render::testing::countPixels(b, render::Rect(150, 60, 100, 40),
                                           [](const render::Color& c) { return c == kBlue; }),
              10);
}

// --- Hit testing ---

class HitTestTest : public ::testing::Test {
  protected:
    dom::Node* element(const char* name) {
        return document_.createNode(++nextID_, dom::Node::Type::Element, name);
    }
    dom::Document document_;
    uint32_t nextID_ = 0;
};

TEST_F(HitTestTest, TopmostBoxInPaintOrder) {
    dom::Node *html = element("html"), *a = element("div"), *b = element("div"),
              *c = element("div");
    auto root = std::make_unique<Box>(layout::BoxType::Block, testing::makeStyle({}), html);
    root->contentWidth = root->contentHeight = 100;
    addBox(*root, 0, 0, 50, 50, {}, {}, layout::BoxType::Block, a);
    addBox(*root, 25, 25, 50, 50, positioned(0, 0, 0, 1), {}, layout::BoxType::Block, b);
    addBox(*root, 30, 30, 50, 50, positioned(0, 0, 0, -1), {}, layout::BoxType::Block, c);
    EXPECT_EQ(hitTest(*root, 10, 10), a);
    EXPECT_EQ(hitTest(*root, 40, 40), b);
    EXPECT_EQ(hitTest(*root, 78, 78), c);
    EXPECT_EQ(hitTest(*root, 95, 5), html);
    EXPECT_EQ(hitTest(*root, 150, 5), nullptr);
}

TEST_F(HitTestTest, ThroughTransforms) {
    dom::Node *html = element("html"), *bar = element("div");
    auto root = std::make_unique<Box>(layout::BoxType::Block, testing::makeStyle({}), html);
    root->contentWidth = root->contentHeight = 100;
    addBox(
        *root, 20, 45, 60, 10, [](style::ComputedStyle& s) { s.transform = rotation(90); }, {},
        layout::BoxType::Block, bar);
    EXPECT_EQ(hitTest(*root, 50, 25), bar);
    EXPECT_EQ(hitTest(*root, 25, 50), html);
}

TEST_F(HitTestTest, PointerEventsVisibilityAndClipsPassThrough) {
    dom::Node *html = element("html"), *under = element("div"), *over = element("div"),
              *hidden = element("div"), *clip = element("div"), *inner = element("div");
    auto root = std::make_unique<Box>(layout::BoxType::Block, testing::makeStyle({}), html);
    root->contentWidth = root->contentHeight = 200;
    addBox(*root, 0, 0, 100, 100, {}, {}, layout::BoxType::Block, under);
    addBox(
        *root, 0, 0, 50, 50,
        [](style::ComputedStyle& s) {
            s.position = Keyword::Absolute;
            s.inherited.pointerEvents = Keyword::None;
        },
        {}, layout::BoxType::Block, over);
    addBox(
        *root, 50, 50, 50, 50,
        [](style::ComputedStyle& s) {
            s.position = Keyword::Absolute;
            s.inherited.visibility = Keyword::Hidden;
        },
        {}, layout::BoxType::Block, hidden);
    Box* clipper = addBox(
        *root, 120, 0, 40, 40,
        [](style::ComputedStyle& s) { s.overflowX = s.overflowY = Keyword::Hidden; }, {},
        layout::BoxType::Block, clip);
    addBox(*clipper, 0, 0, 80, 80, {}, {}, layout::BoxType::Block, inner);
    EXPECT_EQ(hitTest(*root, 10, 10), under);
    EXPECT_EQ(hitTest(*root, 60, 60), under);
    EXPECT_EQ(hitTest(*root, 130, 10), inner);
    EXPECT_EQ(hitTest(*root, 170, 10), html);
}

TEST_F(HitTestTest, TextAnswersItsElementAndFixedBoxesStayPut) {
    dom::Node *html = element("html"), *p = element("p"), *bar = element("div");
    dom::Node* words = document_.createNode(++nextID_, dom::Node::Type::Text, "words");
    document_.insertBefore(p, words, nullptr);
    auto root = std::make_unique<Box>(layout::BoxType::Block, testing::makeStyle({}), html);
    root->contentWidth = 100;
    root->contentHeight = 300;
    Box* para = addBox(*root, 0, 100, 100, 20, {}, {}, layout::BoxType::Block, p);
    para->childrenAreInline = true;
    // An anonymous wrapper keeps the text's element reachable through the node.
    Box* text = para->appendChild(std::make_unique<Box>(
        layout::BoxType::Text, testing::makeStyle({}, Keyword::Inline), words));
    layout::LineBox line;
    layout::LineFragment f;
    f.box = text;
    f.x = 0, f.y = 0, f.width = 40, f.height = 20;
    line.fragments.push_back(f);
    para->lines.push_back(line);
    addBox(
        *root, 0, 0, 100, 20, [](style::ComputedStyle& s) { s.position = Keyword::Fixed; }, {},
        layout::BoxType::Block, bar);
    EXPECT_EQ(hitTest(*root, 10, 110), p);
    EXPECT_EQ(hitTest(*root, 10, 10), bar);
    // Scrolled by 100: the bar is at page y 100..120, over the paragraph.
    EXPECT_EQ(hitTest(*root, 10, 110, 0, 100), bar);
    EXPECT_EQ(hitTest(*root, 10, 10, 0, 100), html);
}

}  // namespace
}  // namespace platform::web::painting
