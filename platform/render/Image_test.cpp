/*
 * Checks decoding and encoding of pictures from both ends: pixels that survive a round trip, and
 * bytes that must be refused. Small pictures are drawn on a bitmap, encoded, and decoded again
 * through Image::fromData, while oversized ones come from helpers that build the bytes directly.
 * The refusals cover the signature, the declared size, the redrawing a JPEG's scans would cost,
 * and the loader's own failure. Two tests also watch the thread's decode count and the process's
 * peak memory, so they read those values before the step they measure.
 */
#include "platform/render/Image.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/render/Canvas.h"
#include "platform/render/PictureTestSupport.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/testing/HostileServer.h"

namespace platform::render {
namespace {

using testing::blackBitmapPNG;
using testing::colorNear;
using testing::oneColourGIF;
using testing::zeroProgressiveJPEG;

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
    // Nothing is drawn beneath this block, so its alpha stays at 0.5. The premultiplied red is
    // then about 128 of 255, and pixelAt divides by the alpha to give full red again.
    canvas.fillRect({16, 8, 16, 8}, kRed.withAlpha(0.5));
    return bitmap;
}

TEST(Image, PNGRoundTripKeepsPixelsAndTakesTheLoadersScale) {
    const Data png = blocks().pngData();
    ASSERT_GT(png.size(), 8u);
    // The first byte of the PNG signature is 0x89, so the letters start at index 1.
    EXPECT_EQ(png.toString().substr(1, 3), "PNG");
    auto image = Image::fromData(png, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 32);
    EXPECT_EQ(image->pixelHeight(), 16);
    EXPECT_EQ(image->scale(), 2);
    // Size is in points: 32 x 16 pixels at 2 pixels per point.
    EXPECT_EQ(image->size(), (Size{16, 8}));
    EXPECT_TRUE(colorNear(image->pixelAt(4, 4), kRed));
    EXPECT_TRUE(colorNear(image->pixelAt(20, 4), kGreen));
    EXPECT_TRUE(colorNear(image->pixelAt(4, 12), kBlue));
    EXPECT_TRUE(colorNear(image->pixelAt(20, 12), kRed.withAlpha(0.5)));
    // Columns run from 0 to 31, so x = 32 is the first one outside and reads as clear rather than
    // failing.
    EXPECT_EQ(image->pixelAt(32, 0), Color::clear());

    // Re-encoding the decoded image gives the same pixels again.
    auto again = Image::fromData(image->pngData(), 1);
    ASSERT_TRUE(again);
    // The scale is not carried in the PNG. Decoded at scale 1, the same pixels measure 32 x 16
    // points although the first image measured 16 x 8.
    EXPECT_EQ(again->size(), (Size{32, 16}));
    EXPECT_TRUE(colorNear(again->pixelAt(20, 12), kRed.withAlpha(0.5)));
}

TEST(Image, JPEGRoundTripKeepsSizeAndColoursRoughly) {
    auto image = Image::fromData(blocks().pngData(), 1);
    ASSERT_TRUE(image);
    const Data jpeg = image->jpegData(0.9);
    ASSERT_GT(jpeg.size(), 2u);
    // 0xff 0xd8 is the start-of-image marker that opens a JPEG.
    EXPECT_EQ(jpeg.data()[0], 0xff);
    EXPECT_EQ(jpeg.data()[1], 0xd8);
    auto decoded = Image::fromData(jpeg, 2);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 32);
    EXPECT_EQ(decoded->pixelHeight(), 16);
    EXPECT_EQ(decoded->size(), (Size{16, 8}));
    // JPEG is lossy and lets colours bleed across edges, so the samples lie inside their blocks
    // and the tolerance is wider than for PNG.
    EXPECT_TRUE(colorNear(decoded->pixelAt(4, 4), kRed, 0.1));
    EXPECT_TRUE(colorNear(decoded->pixelAt(27, 3), kGreen, 0.1));
    EXPECT_TRUE(colorNear(decoded->pixelAt(4, 12), kBlue, 0.1));
    // No alpha in JPEG: half-transparent red comes out as half-dark red.
    EXPECT_TRUE(colorNear(decoded->pixelAt(27, 12), {0.5, 0, 0, 1}, 0.1));
}

TEST(Image, JPEGQualityTradesSizeForFidelity) {
    // Noise leaves the encoder little to predict, so the file size follows the quality closely. A
    // flat picture would be small at both settings and tell little.
    Bitmap noise(Size{64, 64});
    {
        Canvas canvas(noise);
        // A fixed seed repeats the same noise on each run, which keeps the size comparison below
        // from varying.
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
    // jpegData turns 0..1 into the encoder's level from 0 to 100, so this compares level 10 with
    // level 100.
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
    // The first two cases are turned away by their signature, before a loader exists. The other
    // three begin with a valid signature, so there the refusal has to come from the loader, on a
    // write or when it is closed. The cut at a third keeps the PNG signature whole.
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

TEST(Image, OnlyPNGJPEGAndGIFAreDecodedWhateverElseTheSystemCouldRead) {
    // Each of these decodes with a loader the system has installed; none is a format a picture
    // of ours may come in.
    const uint8_t bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0,    0, 1, 0,
                           0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0,    0, 0, 0,
                           0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0xff, 0};
    const struct {
        const char* name;
        Data bytes;
    } others[] = {
        {"SVG", Data::fromString(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" )"
                                 R"(height="40"><rect width="40" height="40" fill="red"/></svg>)")},
        {"SVG behind an XML declaration",
         Data::fromString(R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" )"
                          R"(width="4" height="4"/>)")},
        {"BMP", Data(bmp, sizeof bmp)},
        {"XPM", Data::fromString("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", "
                                 "\"a\"};\n")},
        {"PNM", Data::fromString("P3\n1 1\n255\n255 0 0\n")},
    };
    // Without a known signature runPixbufLoader returns before it creates a loader, so the
    // installed loaders are not consulted. All four entry points are tried because each must rest
    // on that same check.
    for (const auto& other : others) {
        EXPECT_FALSE(Image::fromData(other.bytes, 1)) << other.name;
        EXPECT_FALSE(decodesAsImage(other.bytes)) << other.name;
        EXPECT_FALSE(pictureFormatOf(other.bytes)) << other.name;
        EXPECT_FALSE(readPictureHeader(other.bytes)) << other.name;
    }

    auto image = Image::fromData(blocks().pngData(), 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(pictureFormatOf(image->pngData()), PictureFormat::PNG);
    EXPECT_EQ(pictureFormatOf(image->jpegData(0.8)), PictureFormat::JPEG);
    EXPECT_EQ(pictureFormatOf(oneColourGIF(1, 1)), PictureFormat::GIF);
    // The signature decides, whatever follows it.
    EXPECT_EQ(pictureFormatOf(Data::fromString("GIF87a")), PictureFormat::GIF);
    // Six bytes are enough for a GIF signature, but the version must be 87a or 89a.
    EXPECT_FALSE(pictureFormatOf(Data::fromString("GIF90a")));
    // Six of the eight signature bytes are not enough for a PNG.
    EXPECT_FALSE(pictureFormatOf(Data::fromString("\x89PNG\r\n")));
}

TEST(Image, APictureBeyondWhatAScreenCanUseIsRefusedFromItsHeader) {
    static_assert(Image::kMaxPictureSide == 4096);
    static_assert(Image::kMaxDecodedPixels == 2048 * 2048);
    struct Case {
        const char* name;
        Data bytes;
        int width;
        int height;
        bool decodes;
    };
    // The sizes sit on the bounds and one step past them: 2048 x 2048 is exactly 4194304 pixels,
    // while 2049 x 2049 is 4198401. A side of 4097 is refused although 4097 x 16 is a small area.
    // The last two pictures differ only in size, which shows that scans are weighed by the pixels
    // they redraw.
    const Case cases[] = {
        {"at the most pixels", blackBitmapPNG(2048, 2048), 2048, 2048, true},
        {"at the longest side", blackBitmapPNG(4096, 16), 4096, 16, true},
        {"a side too long", blackBitmapPNG(4097, 16), 4097, 16, false},
        {"the other side too long", blackBitmapPNG(16, 4097), 16, 4097, false},
        {"a pixel too many each way", blackBitmapPNG(2049, 2049), 2049, 2049, false},
        {"far too many", blackBitmapPNG(6000, 6000), 6000, 6000, false},
        // A few bytes of GIF declaring 31 million pixels, and 400 million.
        {"GIF of 5600 x 5600", oneColourGIF(5600, 5600), 5600, 5600, false},
        {"GIF of 20000 x 20000", oneColourGIF(20000, 20000), 20000, 20000, false},
        // A small picture may be drawn again after each of many scans; a large one may not.
        {"many scans of a small picture", zeroProgressiveJPEG(128, 128, 13), 128, 128, true},
        {"many scans of a large picture", zeroProgressiveJPEG(1024, 1024, 13), 1024, 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Image::fromData(c.bytes, 1);
        EXPECT_EQ(image.has_value(), c.decodes);
        EXPECT_EQ(decodesAsImage(c.bytes), c.decodes);
        // The header alone tells the same, without a pixel.
        const int64_t decodes = Image::decodesOnThisThread();
        // Reading the header goes to the loader without passing through decodePixbuf, where
        // decodes are counted, so the count must stay as it was.
        auto decodable = readDecodablePictureHeader(c.bytes);
        EXPECT_EQ(Image::decodesOnThisThread(), decodes);
        EXPECT_EQ(decodable.has_value(), c.decodes);
        if (decodable) {
            EXPECT_EQ(decodable->width, c.width);
            EXPECT_EQ(decodable->height, c.height);
        }
        if (image) {
            EXPECT_EQ(image->pixelWidth(), c.width);
            EXPECT_EQ(image->pixelHeight(), c.height);
            // The far corner shows that the picture was filled to its end. A leading 0xff tells
            // the JPEGs, which are expected mid-grey, from the others, which are expected black.
            EXPECT_TRUE(colorNear(
                image->pixelAt(c.width - 1, c.height - 1),
                c.bytes.data()[0] == 0xff ? Color{0.5, 0.5, 0.5, 1} : Color{0, 0, 0, 1}, 0.02));
        }
        // Whatever its size, the header reads.
        auto header = readPictureHeader(c.bytes);
        // The size is recorded before the bounds are applied, so a picture refused above still
        // gives its header here. This must hold before the fields below are read.
        ASSERT_TRUE(header);
        EXPECT_EQ(header->format, pictureFormatOf(c.bytes));
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
    }
}

// Pictures as a hostile server would send them: each is refused, or decodes to no more pixels
// than a screen can use, through no more redrawing passes than the decoder allows, and within
// 64 MB. (Memory shows outside AddressSanitizer, whose quarantine keeps freed memory resident.)
// How long they take is bench/picture_decode_bench's to say.
TEST(Image, APictureOfAnyBytesDecodesWithinItsPixelPassAndMemoryBounds) {
    // A pass count of 0 marks bytes that no decoder may be started on. The limit is 12 x 4194304 =
    // 50331648 pixels drawn: 883 scans of 128 x 128 come to 14467072 and are accepted, while 883
    // of 1024 x 1024 come to 925892608 and are refused. One raw string needs the svg delimiter
    // because its text contains a parenthesis followed by a quote, which would end a plain one.
    const struct {
        const char* name;
        Data bytes;
        int64_t passes;  // the times the decoder draws the whole picture: a JPEG's scans
        bool decodes;
    } cases[] = {
        {"PNG at the most pixels", blackBitmapPNG(2048, 2048), 1, true},
        {"GIF of 5600 x 5600", oneColourGIF(5600, 5600), 1, false},
        {"GIF at the most pixels", oneColourGIF(2048, 2048), 1, true},
        {"883 scans of a large JPEG", zeroProgressiveJPEG(1024, 1024, 13), 883, false},
        {"883 scans of a small JPEG", zeroProgressiveJPEG(128, 128, 13), 883, true},
        {"SVG of 4000 x 4000, blurred",
         Data::fromString(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="4000">)"
                          R"(<filter id="f"><feGaussianBlur stdDeviation="400"/></filter>)"
                          R"svg(<rect width="4000" height="4000" fill="red" filter="url(#f)"/>)svg"
                          R"(</svg>)"),
         0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peak is reset for each case, after the table's own bytes have been built, so that
        // neither they nor an earlier case count towards the difference.
        platform::testing::resetPeakResident();
        const int64_t before = platform::testing::peakResidentBytes();
        // No decoder is asked to work on what is no PNG, JPEG or GIF.
        EXPECT_EQ(pictureFormatOf(c.bytes).has_value(), c.passes > 0);
        {
            auto image = Image::fromData(c.bytes, 1);
            EXPECT_EQ(image.has_value(), c.decodes);
            if (image) {
                const int64_t pixels = int64_t{image->pixelWidth()} * image->pixelHeight();
                EXPECT_LE(pixels, Image::kMaxDecodedPixels);
                EXPECT_LE(c.passes * pixels, Image::kMaxDecodingPasses * Image::kMaxDecodedPixels);
            }
        }
        if (platform::testing::kPeakResidentShowsHeldMemory) {
            // At the most pixels the surface alone takes 16 MiB, and fromData still holds the
            // loader's pixbuf while it fills that surface, so both count towards the 64 MiB.
            EXPECT_LT(platform::testing::peakResidentBytes() - before, int64_t{64} << 20);
        }
    }
}

TEST(Image, LoadsFromFiles) {
    const auto folder = AppHome::temporary();
    ASSERT_TRUE(blocks().writePNG(folder / "blocks.png"));
    auto image = Image::fromFile(folder / "blocks.png", Image::kPictureScale);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{16, 8}));
    EXPECT_TRUE(colorNear(image->pixelAt(4, 12), kBlue));

    // A missing file fails at the read, before any decoding.
    EXPECT_FALSE(Image::fromFile(folder / "missing.png", 2));
    // The write is asserted because, if it failed, the next check would pass merely for want of a
    // file.
    ASSERT_TRUE(files::writeAtomically(folder / "garbage.png", std::string_view("garbage")));
    EXPECT_FALSE(Image::fromFile(folder / "garbage.png", 2));
}

}  // namespace
}  // namespace platform::render
