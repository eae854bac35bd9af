#include "platform/render/BandedPNG.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Image.h"
#include "platform/render/Text.h"
#include "platform/render/Transform3D.h"

namespace platform::render {
namespace {

// A scene with edges, curves, blends, text and pictures across the bands' seams (every 64
// points) and reaching past the picture's bottom.
void drawScene(Canvas& canvas) {
    canvas.fillRect({0, 0, 1000, 1000}, Color{0.1, 0.1, 0.2, 1});
    canvas.fillRect({10.25, 50.5, 120, 30.3}, Color{1, 0, 0, 1}, 9);
    canvas.strokeArc({100, 128}, 40.5, 0, 5, Color{0, 1, 0, 1}, 3.3);
    canvas.fillLinearGradient({0, 100, 200, 60}, {0, 100}, {0, 160},
                              {{0, Color{1, 1, 0, 1}}, {1, Color{0, 0, 1, 0.5}}});
    canvas.fillPolygon({{20, 180}, {180, 200}, {60, 280}}, Color{1, 0.5, 0, 0.7});
    canvas.save();
    canvas.clipToRect({30, 240, 150, 50}, 12);
    canvas.pushLayer(0.6);
    canvas.fillRect({0, 0, 1000, 1000}, Color{0, 1, 1, 1});
    canvas.drawText("买房代金券已增加10000 PM2.5", {0, 250, 200, 40}, Font::system(17),
                    Color{1, 1, 1, 1});
    canvas.popLayer();
    canvas.restore();
    Bitmap tile(Size{16, 16}, 2);
    {
        Canvas inner(tile);
        inner.fillRect({0, 0, 8, 8}, Color{1, 0, 1, 1});
        inner.fillRect({8, 8, 8, 8}, Color{0, 1, 0, 0.5});
    }
    canvas.drawBitmapProjected(
        tile, Transform3D::makeScale(5, 3, 1).concat(Transform3D::makeTranslation(40, 110, 0)));
    auto image = Image::fromData(tile.pngData(), 2);
    ASSERT_TRUE(image);
    canvas.drawImage(*image, {110, 180, 77.7, 140});
    canvas.strokeLines({{0, 300}, {200, 330}}, Color{1, 1, 1, 0.8}, 5);
}

std::shared_ptr<cairo_surface_t> readPNG(const std::filesystem::path& file) {
    return {cairo_image_surface_create_from_png(file.c_str()), cairo_surface_destroy};
}

// The picture drawn band by band holds the pixels the whole bitmap does, at scales whose band
// is whole pixels and at one whose band is not (drawn as one band), for heights that end
// inside a band, on a seam and within the first band.
TEST(BandedPNG, HoldsThePixelsOfTheWholePicture) {
    const auto folder = AppHome::temporary();
    struct Case {
        Size points;
        double scale;
    };
    for (const Case& c : {Case{{200, 320}, 2}, Case{{200, 300.5}, 2}, Case{{200, 256}, 3},
                          Case{{200, 40}, 2}, Case{{123.3, 301}, 1.3}, Case{{200, 310}, 1}}) {
        SCOPED_TRACE(std::to_string(c.points.width) + " x " + std::to_string(c.points.height) +
                     " at " + std::to_string(c.scale));
        Bitmap whole(c.points, c.scale);
        {
            Canvas canvas(whole);
            drawScene(canvas);
        }
        ASSERT_TRUE(whole.writePNG(folder / "whole.png"));
        ASSERT_TRUE(writePNGInBands(c.points, c.scale, drawScene, folder / "bands.png"));

        auto expected = readPNG(folder / "whole.png");
        auto actual = readPNG(folder / "bands.png");
        ASSERT_EQ(cairo_surface_status(actual.get()), CAIRO_STATUS_SUCCESS);
        const int width = cairo_image_surface_get_width(expected.get());
        const int height = cairo_image_surface_get_height(expected.get());
        ASSERT_EQ(cairo_image_surface_get_width(actual.get()), width);
        ASSERT_EQ(cairo_image_surface_get_height(actual.get()), height);
        // A gradient's colour, worked out from a band's own offset, may round one step apart.
        int differing = 0, largest = 0;
        for (int y = 0; y < height; ++y) {
            const unsigned char* a = cairo_image_surface_get_data(actual.get()) +
                                     size_t(y) * cairo_image_surface_get_stride(actual.get());
            const unsigned char* e = cairo_image_surface_get_data(expected.get()) +
                                     size_t(y) * cairo_image_surface_get_stride(expected.get());
            for (int i = 0; i < width * 4; ++i) {
                if (a[i] == e[i]) continue;
                ++differing;
                largest = std::max(largest, std::abs(int(a[i]) - int(e[i])));
            }
        }
        EXPECT_LE(largest, 1) << differing << " channels differ";
    }
}

TEST(BandedPNG, FailsWithoutLeavingAFile) {
    const auto folder = AppHome::temporary();
    int draws = 0;
    auto draw = [&](Canvas& canvas) {
        ++draws;
        canvas.fillRect({0, 0, 10, 10}, Color{1, 0, 0, 1});
    };
    ASSERT_TRUE(files::writeAtomically(folder / "file", std::string_view("not a folder")));
    EXPECT_FALSE(writePNGInBands({0, 100}, 2, draw, folder / "empty.png"));
    EXPECT_FALSE(writePNGInBands({100, 100}, 0, draw, folder / "unscaled.png"));
    EXPECT_FALSE(writePNGInBands({100, 100}, 2, draw, folder / "file" / "under.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "unscaled.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "file" / "under.png"));

    // 100 points at scale 2 are two bands of 64 points.
    EXPECT_EQ(draws, 2);
}

}  // namespace
}  // namespace platform::render
