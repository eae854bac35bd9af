#include "platform/render/Image.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/render/Canvas.h"
#include "platform/render/PixelTestSupport.h"

namespace platform::render {
namespace {

using testing::colorNear;

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};

// 32 x 16 pixels: a red and a green block above, a blue block and a translucent red one below.
Bitmap blocks() {
    Bitmap bitmap(Size{32, 16});
    Canvas canvas(bitmap);
    canvas.fillRect({0, 0, 16, 8}, kRed);
    canvas.fillRect({16, 0, 16, 8}, kGreen);
    canvas.fillRect({0, 8, 16, 8}, kBlue);
    canvas.fillRect({16, 8, 16, 8}, kRed.withAlpha(0.5));
    return bitmap;
}

TEST(Image, PNGRoundTripKeepsPixelsAndTakesTheLoadersScale) {
    const Data png = blocks().pngData();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.toString().substr(1, 3), "PNG");
    auto image = Image::fromData(png, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 32);
    EXPECT_EQ(image->pixelHeight(), 16);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), (Size{16, 8}));
    EXPECT_TRUE(colorNear(image->pixelAt(4, 4), kRed));
    EXPECT_TRUE(colorNear(image->pixelAt(20, 4), kGreen));
    EXPECT_TRUE(colorNear(image->pixelAt(4, 12), kBlue));
    EXPECT_TRUE(colorNear(image->pixelAt(20, 12), kRed.withAlpha(0.5)));
    EXPECT_EQ(image->pixelAt(32, 0), Color::clear());

    // Re-encoding the decoded image gives the same pixels again.
    auto again = Image::fromData(image->pngData(), 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), (Size{32, 16}));
    EXPECT_TRUE(colorNear(again->pixelAt(20, 12), kRed.withAlpha(0.5)));
}

TEST(Image, JPEGRoundTripKeepsSizeAndColoursRoughly) {
    auto image = Image::fromData(blocks().pngData(), 1);
    ASSERT_TRUE(image);
    const Data jpeg = image->jpegData(0.9);
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg.data()[0], 0xff);
    EXPECT_EQ(jpeg.data()[1], 0xd8);
    auto decoded = Image::fromData(jpeg, 2);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 32);
    EXPECT_EQ(decoded->pixelHeight(), 16);
    EXPECT_EQ(decoded->size(), (Size{16, 8}));
    EXPECT_TRUE(colorNear(decoded->pixelAt(4, 4), kRed, 0.1));
    EXPECT_TRUE(colorNear(decoded->pixelAt(27, 3), kGreen, 0.1));
    EXPECT_TRUE(colorNear(decoded->pixelAt(4, 12), kBlue, 0.1));
    // No alpha in JPEG: half-transparent red comes out as half-dark red.
    EXPECT_TRUE(colorNear(decoded->pixelAt(27, 12), {0.5, 0, 0, 1}, 0.1));
}

TEST(Image, JPEGQualityTradesSizeForFidelity) {
    Bitmap noise(Size{64, 64});
    {
        Canvas canvas(noise);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                canvas.fillRect({double(x), double(y), 1, 1},
                                {unit(random), unit(random), unit(random), 1});
            }
        }
    }
    auto image = Image::fromData(noise.pngData(), 1);
    ASSERT_TRUE(image);
    EXPECT_LT(image->jpegData(0.1).size(), image->jpegData(1).size() / 2);
}

TEST(Image, GIFGivesItsFirstFrame) {
    // A 1 x 1 GIF whose one pixel is palette entry 0, red.
    const uint8_t gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0,    1,    0, 0x80, 0,
                           0,   0xff, 0,   0,   0,   0,   0, 0x2c, 0,    0, 0,    0,
                           1,   0,    1,   0,   0,   2,   2, 0x44, 0x01, 0, 0x3b};
    auto image = Image::fromData(Data(gif, sizeof gif), 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{1, 1}));
    EXPECT_TRUE(colorNear(image->pixelAt(0, 0), kRed));
}

TEST(Image, BytesThatAreNoPictureGiveNoImage) {
    const Data png = blocks().pngData();
    const Data cases[] = {
        Data(),
        Data::fromString("<html><body>not found</body></html>"),
        Data::fromString("\x89PNG\r\n\x1a\n but then nothing of the sort"),
        Data::fromString("\xff\xd8\xff\xe0 junk after a JPEG marker"),
        Data(png.data(), png.size() / 3),  // cut short
    };
    for (const Data& bytes : cases) {
        EXPECT_FALSE(Image::fromData(bytes, 1)) << bytes.toString();
        EXPECT_FALSE(decodesAsImage(bytes)) << bytes.toString();
    }
    EXPECT_TRUE(decodesAsImage(png));
}

// A black PNG of `width` x `height` at one bit a pixel, its image data in uncompressed deflate
// blocks: a few megabytes that declare and hold a picture of that many pixels.
Data blackBitmapPNG(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto put32 = [](std::vector<uint8_t>& to, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) to.push_back(uint8_t(v >> shift));
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        put32(out, uint32_t(body.size()));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        uint32_t crc = 0xffffffff;
        for (size_t i = start; i < out.size(); ++i) {
            crc ^= out[i];
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
        put32(out, ~crc);
    };
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // one bit of grey, no interlacing
    chunk("IHDR", header);
    // Each row: filter byte 0, then zero bits.
    const size_t raw = size_t(height) * (1 + (width + 7) / 8);
    std::vector<uint8_t> stream = {0x78, 0x01};
    for (size_t done = 0; done < raw;) {
        const size_t n = std::min<size_t>(65535, raw - done);
        done += n;
        stream.push_back(done == raw ? 1 : 0);
        stream.insert(stream.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        stream.insert(stream.end(), n, 0);
    }
    // The Adler-32 of all-zero data: 1 in the low half, the count of bytes in the high half.
    put32(stream, uint32_t((raw % 65521) << 16 | 1));
    chunk("IDAT", stream);
    chunk("IEND", {});
    return Data(std::move(out));
}

TEST(Image, APictureDeclaringTooManyPixelsIsRefusedAndALargeOneWithinTheBoundDecodes) {
    // 5000 x 5000 is within the bound, 6000 x 6000 beyond it.
    static_assert(int64_t{5000} * 5000 < Image::kMaxDecodedPixels);
    static_assert(int64_t{6000} * 6000 > Image::kMaxDecodedPixels);
    auto large = Image::fromData(blackBitmapPNG(5000, 5000), 1);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->pixelWidth(), 5000);
    EXPECT_TRUE(colorNear(large->pixelAt(4999, 4999), Color{0, 0, 0, 1}));

    // A GIF's header of 20000 x 20000 pixels over one pixel of data.
    const uint8_t gif[] = {'G', 'I',  'F',  '8',  '9',  'a',  0x20, 0x4e, 0x20, 0x4e, 0x80, 0,
                           0,   0xff, 0,    0,    0,    0,    0,    0x2c, 0,    0,    0,    0,
                           0x20, 0x4e, 0x20, 0x4e, 0,   2,    2,    0x44, 0x01, 0,    0x3b};
    const Data cases[] = {blackBitmapPNG(6000, 6000), blackBitmapPNG(40000, 1000),
                          Data(gif, sizeof gif)};
    for (const Data& bytes : cases) {
        EXPECT_FALSE(Image::fromData(bytes, 1)) << bytes.size() << " bytes";
        EXPECT_FALSE(decodesAsImage(bytes)) << bytes.size() << " bytes";
    }
}

TEST(Image, LoadsFromFiles) {
    const auto folder = AppHome::temporary();
    ASSERT_TRUE(blocks().writePNG(folder / "blocks.png"));
    auto image = Image::fromFile(folder / "blocks.png", Image::kPictureScale);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{16, 8}));
    EXPECT_TRUE(colorNear(image->pixelAt(4, 12), kBlue));

    EXPECT_FALSE(Image::fromFile(folder / "missing.png", 2));
    ASSERT_TRUE(files::writeAtomically(folder / "garbage.png", std::string_view("garbage")));
    EXPECT_FALSE(Image::fromFile(folder / "garbage.png", 2));
}

}  // namespace
}  // namespace platform::render
