// The kept box tree against a fresh one: on every layout reference page, a series of random
// changes (style attributes that change painting, ink overflow, snapping, layout or the boxes, and
// class changes) is made to two copies of the page; one lays out as the web view does (mutated(),
// then update(), which keeps what the change leaves alone), the other builds and lays out its
// whole tree after each change. Their boxes, lines, styles and pixels must be the same.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/web/layout/LayoutComparison.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/painting/PaintTestSupport.h"
#include "platform/web/style/StyleDamage.h"

namespace platform::web::painting {
namespace {

namespace fs = std::filesystem;
using layout::Box;
using layout::LayoutTestPage;
using style::StyleDamage;

std::string keptReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

bool keptSamePixels(const render::Bitmap& a, const render::Bitmap& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int row = 0; row < a.pixelHeight(); ++row) {
        if (std::memcmp(a.data() + size_t(row) * a.stride(), b.data() + size_t(row) * b.stride(),
                        size_t(a.pixelWidth()) * 4) != 0)
            return false;
    }
    return true;
}

// The pages in kKeptShards groups, each a test of its own (every group meets every path).
constexpr int kKeptShards = 8;

class KeptLayoutTest : public ::testing::TestWithParam<int> {};

TEST_P(KeptLayoutTest, RandomChangesOnReferencePagesLayOutAsAFreshTree) {
    const fs::path folder = fs::path(QEN_WEB_TESTDATA_DIR) / "layout";
    std::vector<fs::path> all;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".html") all.push_back(entry.path());
    std::sort(all.begin(), all.end());
    ASSERT_GT(all.size(), size_t(kKeptShards) * 4);
    std::vector<fs::path> pages;
    for (size_t i = size_t(GetParam()); i < all.size(); i += kKeptShards)
        pages.push_back(all[i]);
    std::map<StyleDamage, int> seen;
    size_t bounded = 0;
    for (const fs::path& path : pages) {
        SCOPED_TRACE(path.filename().string());
        const layout::PageSource source = layout::splitPageSource(keptReadFile(path));
        LayoutTestPage kept(source.body, source.css, {}, source.quirks);
        LayoutTestPage fresh(source.body, source.css, {}, source.quirks);
        kept.document.setObserver([&kept](const dom::Mutation& m) {
            kept.computer.mutated(m);
            kept.layout.mutated(m);
        });
        ASSERT_EQ(kept.elements.size(), fresh.elements.size());
        if (kept.elements.empty()) continue;
        std::vector<std::string> classes;
        for (dom::Node* n : kept.elements)
            if (const std::string* c = n->attribute("class")) classes.push_back(*c);
        std::mt19937 random(uint32_t(std::hash<std::string>()(path.filename().string())));
        // Random changes, then an element taken out of the flow, moved, and something inside
        // it changed (what a bounded layout takes).
        const size_t moved = random() % kept.elements.size();
        const size_t keptBounded = kept.layout.boundedLayoutCount();
        for (int step = 0; step < 13; ++step) {
            size_t which = random() % kept.elements.size();
            std::string name = "style", value;
            if (step >= 10) {
                const char* const moves[] = {"position: absolute; top: 10px; left: 20px",
                                             "position: absolute; top: 30px; right: 15px",
                                             "padding: 5px 9px; font-size: 19px"};
                value = moves[step - 10];
                which = moved;
                if (step == 12) which = (moved + 1) % kept.elements.size();
            } else if (!classes.empty() && random() % 4 == 0) {
                name = "class";
                value = classes[random() % classes.size()];
            } else {
                value = layout::kRestyleDeclarations[random() %
                                                     std::size(layout::kRestyleDeclarations)];
            }
            SCOPED_TRACE("element " + std::to_string(which) + " " + name + "=\"" + value + "\"");
            kept.document.setAttribute(kept.elements[which], name, value);
            fresh.document.setAttribute(fresh.elements[which], name, value);
            const StyleDamage damage = kept.layout.update();
            ++seen[damage];
            fresh.layout.invalidate();
            fresh.layout.update();
            ASSERT_EQ(kept.layout.root() == nullptr, fresh.layout.root() == nullptr);
            if (!kept.layout.root()) continue;
            ASSERT_EQ(layout::firstLayoutDifference(*kept.layout.root(), *fresh.layout.root()), "");
            // Through the page map too: each element's box is the kept tree's.
            for (size_t i = 0; i < kept.elements.size(); ++i) {
                const Box* a = kept.layout.boxFor(*kept.elements[i]);
                const Box* b = fresh.layout.boxFor(*fresh.elements[i]);
                ASSERT_EQ(a == nullptr, b == nullptr) << "element " << i;
            }
            // Painting reads what geometry does not show: drawn after each change that kept
            // the geometry, and after the last three.
            if (damage != StyleDamage::Paint && damage != StyleDamage::Overflow &&
                damage != StyleDamage::Snap && step < 10)
                continue;
            const render::Bitmap a = testing::paintToBitmap(*kept.layout.root(), 320, 568);
            const render::Bitmap b = testing::paintToBitmap(*fresh.layout.root(), 320, 568);
            ASSERT_TRUE(keptSamePixels(a, b));
        }
        bounded += kept.layout.boundedLayoutCount() - keptBounded;
    }
    // Every path ran: repaint only, ink overflow, layout of the kept tree (whole, and only
    // the subtrees that changed), a new tree.
    for (StyleDamage damage :
         {StyleDamage::Paint, StyleDamage::Overflow, StyleDamage::Layout, StyleDamage::Tree})
        EXPECT_GT(seen[damage], 0) << int(damage);
    EXPECT_GT(bounded, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pages, KeptLayoutTest, ::testing::Range(0, kKeptShards));

// A change of ink alone, on a page whose list is scrolled and whose headings stick, measures
// the ink as a whole layout does: before the contents are scrolled and the sticky boxes moved.
TEST(KeptLayoutInkTest, InkChangesUnderScrolledAndStuckBoxesMeasureAsAFreshTree) {
    const fs::path path = fs::path(QEN_WEB_TESTDATA_DIR) / "layout" / "scroll-sticky-list.html";
    const layout::PageSource source = layout::splitPageSource(keptReadFile(path));
    for (const char* ink : {"filter: blur(2px)", "box-shadow: 4px 6px 10px 2px black"}) {
        LayoutTestPage kept(source.body, source.css, {}, source.quirks);
        LayoutTestPage fresh(source.body, source.css, {}, source.quirks);
        kept.document.setObserver([&kept](const dom::Mutation& m) {
            kept.computer.mutated(m);
            kept.layout.mutated(m);
        });
        ASSERT_EQ(kept.elements.size(), fresh.elements.size());
        for (LayoutTestPage* page : {&kept, &fresh}) {
            page->layout.update();
            for (dom::Node* n : page->elements) {
                const std::string* id = n->attribute("id");
                if (id && *id == "list") page->layout.setScrollOffset(*n, {0, 170});
            }
            page->layout.setPageScroll({0, 25});
        }
        for (size_t i = 0; i < kept.elements.size(); ++i) {
            SCOPED_TRACE(std::string(ink) + " on element " + std::to_string(i));
            kept.document.setAttribute(kept.elements[i], "style", ink);
            fresh.document.setAttribute(fresh.elements[i], "style", ink);
            EXPECT_EQ(kept.layout.update(), StyleDamage::Overflow);
            fresh.layout.invalidate();
            fresh.layout.update();
            ASSERT_EQ(layout::firstLayoutDifference(*kept.layout.root(), *fresh.layout.root()), "");
            kept.document.setAttribute(kept.elements[i], "style", "");
            fresh.document.setAttribute(fresh.elements[i], "style", "");
            kept.layout.update();
            fresh.layout.update();
        }
    }
}

// A change of scroll snapping alone keeps the geometry of scrolled boxes (the page snaps them
// afterwards) and finds again which containers snap; with ink, measures it as a whole layout.
TEST(KeptLayoutSnapTest, SnapChangesKeepTheGeometryAndFindTheSnapContainersAgain) {
    const char* css =
        ".c { display: flex; overflow-x: scroll; width: 200px } .c div { flex: none; width: "
        "150px; height: 40px } .on { scroll-snap-type: x mandatory } .pad { scroll-padding: 0 "
        "25% }";
    const char* html =
        "<div class=c id=a><div id=a1></div><div></div></div>"
        "<div class='c on' id=b><div id=b1></div><div></div></div>";
    const struct {
        const char* id;
        const char* name;
        const char* value;
        const char* snapping;  // the snap containers' ids after it
    } cases[] = {
        {"a", "class", "c on", "a b"},
        {"b", "class", "c", ""},
        {"b", "style", "scroll-snap-type: y proximity", "b"},
        {"b1", "style", "scroll-snap-align: center", "b"},
        {"b", "class", "c on pad", "b"},
        {"b", "style", "scroll-padding-left: 9px; box-shadow: 0 0 6px red", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.name + "=\"" + c.value + "\"");
        LayoutTestPage kept(html, css);
        LayoutTestPage fresh(html, css);
        kept.document.setObserver([&kept](const dom::Mutation& m) {
            kept.computer.mutated(m);
            kept.layout.mutated(m);
        });
        for (LayoutTestPage* page : {&kept, &fresh}) {
            for (const char* id : {"a", "b"})
                page->layout.setScrollOffset(*page->byId(id), {70, 0});
            page->document.setAttribute(page->byId(c.id), c.name, c.value);
        }
        EXPECT_EQ(kept.layout.update(), StyleDamage::Snap);
        fresh.layout.invalidate();
        fresh.layout.update();
        ASSERT_NE(kept.layout.root(), nullptr);
        EXPECT_EQ(layout::firstLayoutDifference(*kept.layout.root(), *fresh.layout.root()), "");
        EXPECT_EQ(kept.layout.scrollOffset(*kept.byId("b")).x, 70);
        std::string snapping;
        for (const dom::Node* n : kept.layout.snapContainers())
            snapping += (snapping.empty() ? "" : " ") + n->idAttribute();
        EXPECT_EQ(snapping, c.snapping);
    }
}

}  // namespace
}  // namespace platform::web::painting
