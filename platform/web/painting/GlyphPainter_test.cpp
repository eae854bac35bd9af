#include "platform/web/painting/GlyphPainter.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <memory>
#include <numeric>
#include <vector>

#include "platform/testing/ReferenceFonts.h"

namespace platform::web::painting {
namespace {

using layout::shapeText;
using style::ComputedStyle;

// A style with the font families given (none: the initial font), the rest initial.
ComputedStyle shapingStyle(std::vector<style::FontFamily> families, float size = 16) {
    ComputedStyle s = ComputedStyle::initial();
    if (!families.empty())
        s.inherited.fontFamily =
            std::make_shared<const std::vector<style::FontFamily>>(std::move(families));
    s.inherited.fontSize = size;
    return s;
}

// Glyphs sit at quarter device pixels, as the browsers place them: a quarter pixel to the right
// draws other pixels, a whole pixel the same pixels one column over. At scale 2 too, and
// through a rotation (drawn by cairo then).
TEST(GlyphPainter, GlyphsSitAtQuarterPixels) {
    const ComputedStyle s = shapingStyle({{"sans-serif", false}});
    auto shaped = shapeText("l", s);
    auto alphaAt = [&](float x, double scale, double angle) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 40, 40);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_rotate(cr, angle);
        paintGlyphs(cr, *shaped, x, 16, {0, 0, 0, 1});
        cairo_surface_flush(surface);
        std::vector<int> columns(40, 0);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < 40; ++y) {
            for (int c = 0; c < 40; ++c)
                columns[size_t(c)] += data[y * cairo_image_surface_get_stride(surface) + c];
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return columns;
    };
    const std::vector<int> at10 = alphaAt(10, 1, 0);
    EXPECT_NE(at10, alphaAt(10.25f, 1, 0));
    std::vector<int> at11 = alphaAt(11, 1, 0);
    at11.erase(at11.begin());
    at11.push_back(0);
    EXPECT_EQ(at10, at11);
    EXPECT_NE(alphaAt(5, 2, 0), alphaAt(5.125f, 2, 0));
    std::vector<int> rotated = alphaAt(10, 1, 0.1);
    EXPECT_GT(std::accumulate(rotated.begin(), rotated.end(), 0), 0);
}

// The quarter-pixel masks are rendered from cairo's own face of the font, at their own size:
// the glyphs cairo loads from that face next keep the size cairo set (here measured through a
// pango layout of the same font file at the text's size, whose face cairo shares).
TEST(GlyphPainter, MasksLeaveCairosFaceAtItsSize) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const ComputedStyle s = shapingStyle({{"Liberation Sans", true}}, 29);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 500, 160);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 4, 4);
    paintGlyphs(cr, *shapeText("ETL", s), 2.25f, 30, {0, 0, 0, 1});
    cairo_surface_flush(surface);
    int inked = 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int i = 0; i < cairo_image_surface_get_stride(surface) * 160; ++i)
        inked += data[i] > 128;
    EXPECT_GT(inked, 500) << "the masks were drawn";
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(description, 29 * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, "l", -1);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    EXPECT_GT(ink.height, 15);
    EXPECT_LT(ink.height, 29) << "a glyph of the text's size, not of the masks'";
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
}

TEST(GlyphPainter, GlyphsStandOnTheBaseline) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 30);
    cairo_t* cr = cairo_create(surface);
    const ComputedStyle s = shapingStyle({});
    auto shaped = shapeText("Hg", s);
    paintGlyphs(cr, *shaped, 2, 20, {255, 0, 0, 1});
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int redAbove = 0, redBelow = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 60; ++x) {
            const unsigned char* px = data + y * stride + x * 4;  // B G R A
            if (px[2] > 128) (y < 20 ? redAbove : redBelow)++;
        }
    }
    EXPECT_GT(redAbove, 20);  // the capital's stems stand on the baseline
    EXPECT_GT(redBelow, 0);   // the g's descender hangs below it
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace platform::web::painting
