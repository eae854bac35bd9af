/*
 * Checks which picture choosePictureSource picks, on small trees built in a real dom::Document.
 * Each test builds its nodes through `element`, then compares the text `chosen` makes of the
 * answer, so URL and density are checked in one comparison. The parsing of srcset and sizes is
 * exercised only through that one call.
 */
#include "platform/web/PictureSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/dom/Node.h"

namespace platform::web {
namespace {

// A phone's viewport at the screen's scale of 2.
const style::MediaEnvironment kPhone{375, 667, 2};

using Attributes = std::vector<std::pair<std::string, std::string>>;

// GoogleTest makes a new fixture for each test, so the document and its ids start afresh and no
// nodes carry over between tests.
class PictureSourceTest : public ::testing::Test {
  protected:
    // Makes an element with its attributes and, given a parent, puts it last among the parent's
    // children. The order of calls is therefore the document order that picking the first fitting
    // source depends on. A null parent leaves the node detached, which is enough for an img judged
    // by its own attributes.
    dom::Node* element(dom::Node* parent, const std::string& name, const Attributes& attributes) {
        dom::Node* node = document.createNode(nextId++, dom::Node::Type::Element, name);
        for (const auto& [attribute, value] : attributes)
            document.setAttribute(node, attribute, value);
        if (parent) document.insertBefore(parent, node, nullptr);
        return node;
    }
    // Writes the answer as the URL, a space and the density, or "none" when nothing was chosen.
    // `%g` keeps six significant digits and drops trailing zeros, so 2.0 reads "2" and 800 / 187.5
    // reads "4.26667"; expected strings must be written the same way.
    std::string chosen(const dom::Node& img, const style::MediaEnvironment& environment = kPhone) {
        auto source = choosePictureSource(img, environment);
        if (!source) return "none";
        char density[32];
        std::snprintf(density, sizeof density, "%g", source->density);
        return source->url + " " + density;
    }
    dom::Document document;
    // Increased for every node made, so ids stay distinct within the document. It starts at 1, as
    // the prelude takes id 0 for the document itself.
    uint32_t nextId = 1;
};

TEST_F(PictureSourceTest, AnImgChoosesFromItsSrcsetAtTheScreensScale) {
    // Widths are divided by the size that `sizes` gives. With "(max-width: 300px) 50vw,
    // (min-width: 360px) 100px, 300px" a 375 px view fails the first condition and meets the
    // second, so 200w over 100 px is 2x. With "(min-width: 800px) 100px, 50vw" the size is 187.5
    // px: 200w is about 1.07x, too low for a scale of 2, and 800w is about 4.27x, so the larger
    // one wins.
    const struct {
        Attributes attributes;
        const char* expected;
    } cases[] = {
        {{{"src", "a.png"}}, "a.png 1"},
        {{{"src", "a.png"}, {"srcset", "b.png 2x"}}, "b.png 2"},
        {{{"src", "a.png"}, {"srcset", "b.png 1.5x"}}, "b.png 1.5"},  // the densest below 2
        {{{"src", "a.png"}, {"srcset", "b.png 2x, c.png 3x"}}, "b.png 2"},
        {{{"src", "a.png"}, {"srcset", "c.png 3x"}}, "c.png 3"},
        {{{"srcset", "d.png"}}, "d.png 1"},                       // no descriptor is 1x
        {{{"src", "a.png"}, {"srcset", "d.png 1x"}}, "d.png 1"},  // src is no second 1x
        // Widths: 100vw of 375 px; 750w is 2x, 1500w 4x.
        {{{"src", "a.png"}, {"srcset", "s.png 375w, m.png 750w, l.png 1500w"}}, "m.png 2"},
        {{{"srcset", "s.png 375w, l.png 1500w"}, {"sizes", "100px"}}, "s.png 3.75"},
        {{{"srcset", "s.png 200w, l.png 400w"},
          {"sizes", "(max-width: 300px) 50vw, (min-width: 360px) 100px, 300px"}},
         "s.png 2"},
        {{{"srcset", "s.png 200w, l.png 800w"}, {"sizes", "(min-width: 800px) 100px, 50vw"}},
         "l.png 4.26667"},
        // Commas inside URLs, malformed candidates dropped, a repeated density kept once.
        {{{"srcset", "data:x,y 2x, bad.png 2q, e.png 2x"}}, "data:x,y 2"},
        {{{"srcset", " ,, f.png,g.png 2x"}}, "f.png,g.png 2"},
        {{{"srcset", "h.png 2x 3x, i.png 1x"}}, "i.png 1"},
        {{{"srcset", "bad.png 1.5w"}, {"src", "a.png"}}, "a.png 1"},
        {{}, "none"},
    };
    for (const auto& c : cases) {
        // The img has no parent, so no source elements can take part and only its own attributes
        // decide.
        dom::Node* img = element(nullptr, "img", c.attributes);
        // The row's attributes as markup, printed on failure, since the loop would not otherwise
        // show which case broke.
        std::string written;
        for (const auto& [name, value] : c.attributes)
            written += name + "=\"" + value + "\" ";
        EXPECT_EQ(chosen(*img), c.expected) << written;
    }
    // At a scale of 1 the least density at or above 1.
    dom::Node* img = element(nullptr, "img", {{"src", "a.png"}, {"srcset", "b.png 2x"}});
    // The 1x candidate comes from `src`, which joins in because the srcset has neither a 1x nor a
    // width candidate. The same img gives "b.png 2" at a scale of 2.
    EXPECT_EQ(chosen(*img, {375, 667, 1}), "a.png 1");
}

TEST_F(PictureSourceTest, APictureTakesItsFirstSourceOfADecodableTypeAndMatchingMedia) {
    dom::Node* picture = element(nullptr, "picture", {});
    element(picture, "source", {{"srcset", "x.avif"}, {"type", "image/avif"}});
    element(picture, "source", {{"srcset", "wide.webp"}, {"media", "(min-width: 600px)"}});
    element(picture, "source", {{"type", "image/webp"}});  // no srcset: skipped
    element(picture, "source",
            {{"srcset", "p1.webp 1x, p2.webp 2x"}, {"type", "image/webp; codecs=x"}});
    dom::Node* img = element(picture, "img", {{"src", "fallback.jpg"}});
    element(picture, "source", {{"srcset", "after.png"}});  // after the img: not a candidate
    // At 375 px the AVIF source falls to its type, the second to its 600 px condition and the
    // third to its missing srcset. The fourth is taken, its type matching despite the codecs
    // parameter, and the scale of 2 picks its 2x candidate.
    EXPECT_EQ(chosen(*img), "p2.webp 2");
    // At 800 px the second source matches and comes before the fourth. Its only candidate has no
    // descriptor and counts as 1x, and it still wins at a scale of 2: the first fitting source is
    // final, even if a later one has a denser picture.
    EXPECT_EQ(chosen(*img, {800, 600, 2}), "wide.webp 1");

    dom::Node* plain = element(nullptr, "picture", {});
    element(plain, "source", {{"srcset", "s.svg"}, {"type", "image/svg+xml"}});
    dom::Node* second = element(plain, "img", {{"src", "fallback.jpg"}});
    // A source without `media` matches any view, and SVG counts as a type the view decodes.
    EXPECT_EQ(chosen(*second), "s.svg 1");

    // No source fits: the img's own.
    dom::Node* none = element(nullptr, "picture", {});
    element(none, "source", {{"srcset", "x.jxl"}, {"type", "image/jxl"}});
    dom::Node* own = element(none, "img", {{"src", "a.png"}, {"srcset", "a2.png 2x"}});
    // With its only source refused by type, the img is judged as if it stood alone: 2x from its
    // srcset meets the scale of 2, ahead of the 1x `src`.
    EXPECT_EQ(chosen(*own), "a2.png 2");
}

}  // namespace
}  // namespace platform::web
