/*
 * Pins down how web pictures are recognised, measured, decoded, timed and refused, using small
 * documents and pictures made in memory. Raster tests check sizes and a few telling pixels, then
 * ask frameAt and playsAfter about chosen moments. SVG tests go both through Picture::decode and
 * through drawSVGDocument, comparing the pixel size with the size in CSS pixels to see whether the
 * scale was lowered. The last test also writes files to a temporary folder, to show that a
 * document naming them does not draw them.
 */
#include "platform/render/Picture.h"

#include <gtest/gtest.h>
#include <webp/mux.h>

#include <filesystem>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/PictureTestSupport.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/render/WebPictureTestSupport.h"

namespace platform::render {
namespace {

using testing::animatedGIF;
using testing::colorNear;
using testing::oneColourGIF;
using testing::stillWebP;
using testing::svgDocument;

// The GIF tests rely on animatedGIF's colour numbers 0, 1 and 2 coming out as these three, in this
// order.
const Color kPictureRed{1, 0, 0, 1};
const Color kPictureGreen{0, 1, 0, 1};
const Color kPictureBlue{0, 0, 1, 1};

// An animated WebP of 2 x 2 frames in the given straight RGBA colours, each shown `durations`
// milliseconds, played `loops` times (0 for ever).
Data animatedWebP(const std::vector<uint32_t>& colours,
                  const std::vector<int>& durations,
                  int loops) {
    // The encoder takes start times, not durations, so the loop below keeps a running timestamp.
    // `durations` must have an entry for each colour.
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = loops;
    options.allow_mixed = 0;
    options.minimize_size = 0;
    options.kmin = 0;
    options.kmax = 1;  // every frame a key frame, so none is merged away
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(2, 2, &options);
    int timestamp = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = 2;
        picture.height = 2;
        // Makes the encoder take its pixels from the argb plane filled below instead of from YUV
        // planes.
        picture.use_argb = 1;
        WebPPictureAlloc(&picture);
        const uint32_t c = colours[i];
        // Turns 0xRRGGBBAA into libwebp's 0xAARRGGBB: 0xff0000ff, opaque red, becomes 0xffff0000.
        // Four writes in a row fill the 2 x 2 picture, whose rows are two pixels long with no gap.
        for (int p = 0; p < 4; ++p)
            picture.argb[p] = (c & 0xff) << 24 | c >> 8;
        WebPConfig config;
        WebPConfigInit(&config);
        // Lossless, so that the colours come back exact enough for the tight tolerance of 0.01
        // used on the frames.
        config.lossless = 1;
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        // For 5, 300 and 200 ms the frames start at 0, 5 and 305, and the loop leaves 505, the end
        // of the last one.
        timestamp += durations[i];
    }
    // A null frame ends the animation. Its timestamp is what gives the last frame its duration, as
    // no later frame starts after it.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData out;
    WebPDataInit(&out);
    WebPAnimEncoderAssemble(encoder, &out);
    // Built before WebPDataClear, which frees the bytes `out` points to.
    Data data(out.bytes, out.size);
    WebPDataClear(&out);
    WebPAnimEncoderDelete(encoder);
    return data;
}

// One corner is enough to tell frames apart, since the frames under test differ in the colour they
// have there.
Color topLeft(const Image& image) {
    return image.pixelAt(0, 0);
}

TEST(Picture, FormatsAreToldByTheirBytes) {
    // Encoded by the app's own PNG writer, so the PNG case has real bytes and not just a
    // signature.
    Bitmap bitmap(Size{2, 2});
    const struct {
        const char* name;
        Data bytes;
        std::optional<WebPictureFormat> format;
    } cases[] = {
        {"PNG", bitmap.pngData(), WebPictureFormat::PNG},
        {"GIF", oneColourGIF(1, 1), WebPictureFormat::GIF},
        {"WebP", stillWebP(1, 1, 0xff0000ff), WebPictureFormat::WebP},
        {"SVG", svgDocument("", ""), WebPictureFormat::SVG},
        {"SVG after a declaration, a comment and a BOM",
         Data::fromString("\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- logo -->\n<svg/>"),
         WebPictureFormat::SVG},
        {"SVG behind a doctype", Data::fromString("<!DOCTYPE svg><svg></svg>"),
         WebPictureFormat::SVG},
        {"RIFF of audio", Data::fromString("RIFF\x10\0\0\0WAVEfmt "), std::nullopt},
        {"HTML holding an svg", Data::fromString("<html><svg></svg></html>"), std::nullopt},
        {"an element named svgx", Data::fromString("<svgx/>"), std::nullopt},
        {"BMP", Data::fromString("BM:\0\0\0"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Compares optionals, so a case expecting nullopt also fails when some format is found by
        // mistake.
        EXPECT_EQ(webPictureFormatOf(c.bytes), c.format) << c.name;
        // The rest of the app still takes only what Image decodes.
        if (c.format == WebPictureFormat::WebP || c.format == WebPictureFormat::SVG) {
            // Both ways into Image are asked, the sniffing and the decoding, so neither can start
            // to take a web format unnoticed.
            EXPECT_FALSE(Image::fromData(c.bytes, 1)) << c.name;
            EXPECT_FALSE(pictureFormatOf(c.bytes)) << c.name;
        }
    }
}

TEST(Picture, StillWebPDecodesPremultipliedAndItsHeaderReads) {
    // The colour is 0xRRGGBBAA, and alpha 0x80 is 128 / 255, about 0.502, hence the tolerance
    // around 0.5 below. Unequal, odd sides would show width and height being swapped.
    const Data red = stillWebP(5, 3, 0xff000080);  // half-transparent red
    auto header = readWebPictureHeader(red);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->format, WebPictureFormat::WebP);
    EXPECT_EQ(header->width, 5);
    EXPECT_EQ(header->height, 3);
    auto picture = Picture::decode(red);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->isAnimated());
    const Image& image = picture->frameAt(0);
    EXPECT_EQ(image.pixelWidth(), 5);
    EXPECT_EQ(image.pixelHeight(), 3);
    // The last pixel of the last row: a wrong stride or a decoding that stopped early would show
    // here first. The colour is expected at full red with half alpha, so pixelAt gives it without
    // the premultiplication.
    EXPECT_TRUE(colorNear(image.pixelAt(4, 2), kPictureRed.withAlpha(0.5), 0.02));

    // Drawn, it blends as any picture does.
    Bitmap bitmap(Size{5, 3});
    Canvas canvas(bitmap);
    canvas.fillRect({0, 0, 5, 3}, kPictureBlue);
    canvas.drawImage(image, {0, 0, 5, 3});
    // Half of red over blue: 0.5 of red, and 1 x (1 - 0.5) of blue. Had the stored pixels not been
    // premultiplied, red would come out near 1. The tolerance is wider as the values are rounded
    // in decoding and again in blending.
    EXPECT_TRUE(colorNear(bitmap.pixelAt(2, 1), Color{0.5, 0, 0.5, 1}, 0.03));
}

TEST(Picture, WebPCutShortOrDeclaringTooMuchIsRefused) {
    const Data good = stillWebP(64, 64, 0x00ff00ff);
    // A lossless header: RIFF, size, WEBP, a VP8L chunk declaring 8000 x 8000.
    auto lossless = [](int width, int height) {
        // A lossless header packs width - 1 in the low 14 bits and height - 1 in the next 14. The
        // four bits above stay zero, so no alpha is announced and the version is 0.
        const uint32_t bits = uint32_t(width - 1) | uint32_t(height - 1) << 14;
        // The lengths agree with the 38 bytes in all: 30 follow the RIFF length, and the chunk
        // holds 18, being its signature byte, the four bytes of size and 13 zeros. The header
        // therefore reads well, and a refusal comes from the size or the missing pixels.
        const uint8_t b[] = {'R',
                             'I',
                             'F',
                             'F',
                             30,
                             0,
                             0,
                             0,
                             'W',
                             'E',
                             'B',
                             'P',
                             'V',
                             'P',
                             '8',
                             'L',
                             18,
                             0,
                             0,
                             0,
                             0x2f,
                             uint8_t(bits),
                             uint8_t(bits >> 8),
                             uint8_t(bits >> 16),
                             uint8_t(bits >> 24),
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0};
        return Data(b, sizeof b);
    };
    const struct {
        const char* name;
        Data bytes;
    } refused[] = {
        {"cut in its pixels", Data(good.data(), good.size() / 2)},
        {"cut in its header", Data(good.data(), 14)},
        {"8000 x 8000 declared", lossless(8000, 8000)},
        {"4097 x 1 declared", lossless(4097, 1)},
        {"a lossless header without pixels", lossless(100, 100)},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(Picture::decode(c.bytes)) << c.name;
    // The header reader must refuse these by itself, as it never reaches the decoder that would
    // fail on the zeros.
    EXPECT_FALSE(readWebPictureHeader(lossless(8000, 8000)));
    EXPECT_FALSE(readWebPictureHeader(lossless(4097, 1)));
    // The longest side allowed. It passes although no pixels could be decoded from these bytes,
    // because only the header is read.
    EXPECT_TRUE(readWebPictureHeader(lossless(4096, 1)));
}

TEST(Picture, AnimatedGIFPlaysItsFramesWithBrowserDelaysAndLoops) {
    // Delays of 0 and 1 hundredths are shown for 100 ms, as browsers do; 5 for 50 ms.
    const auto picture = Picture::decode(animatedGIF({0, 1, 2}, {0, 5, 1}, 1));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->isAnimated());
    ASSERT_EQ(picture->frames().size(), 3u);
    EXPECT_DOUBLE_EQ(picture->frames()[0].duration, 0.1);
    EXPECT_DOUBLE_EQ(picture->frames()[1].duration, 0.05);
    EXPECT_DOUBLE_EQ(picture->frames()[2].duration, 0.1);
    // A loop count of 1 repeats once: two plays of 250 ms.
    EXPECT_EQ(picture->loopCount(), 2);
    // One play lasts 0.1 + 0.05 + 0.1 = 0.25 seconds. The moments fall just before and on a
    // frame's end, in the second play (0.26 is 0.01 into it), and after both plays, where the last
    // frame stays.
    const struct {
        double at;
        Color colour;
    } moments[] = {{0, kPictureRed},       {0.099, kPictureRed},  {0.1, kPictureGreen},
                   {0.149, kPictureGreen}, {0.2, kPictureBlue},   {0.26, kPictureRed},
                   {0.36, kPictureGreen},  {0.499, kPictureBlue}, {0.6, kPictureBlue},
                   {100, kPictureBlue}};
    for (const auto& m : moments)
        EXPECT_TRUE(colorNear(topLeft(picture->frameAt(m.at)), m.colour, 0.01)) << m.at;
    // Two plays end at 0.5, and that moment itself already counts as finished.
    EXPECT_TRUE(picture->playsAfter(0.4));
    EXPECT_FALSE(picture->playsAfter(0.5));

    // Without the extension it plays once; with a count of 0 for ever.
    EXPECT_EQ(Picture::decode(animatedGIF({0, 1}, {10, 10}, -1))->loopCount(), 1);
    const auto forever = Picture::decode(animatedGIF({0, 1}, {10, 10}, 0));
    EXPECT_EQ(forever->loopCount(), 0);
    EXPECT_TRUE(forever->playsAfter(1e6));
    // One play takes 0.2 seconds, so 1000.15 is 5000 plays and 0.15 more, inside the second frame.
    // Far into an endless animation the remainder still has to land on the right frame.
    EXPECT_TRUE(colorNear(topLeft(forever->frameAt(1000.15)), kPictureGreen, 0.01));
}

TEST(Picture, AnAnimationBeyondItsPixelBoundKeepsItsFirstFrameStill) {
    // Frames over a 512 x 512 screen: 64 of them are the animation bound; 65 are past it.
    static_assert(Picture::kMaxAnimationPixels == int64_t{64} * 512 * 512);
    // Four frames hold 4 x 262,144 = 1,048,576 pixels, far below the bound of 16,777,216, so all
    // are kept.
    const auto within = Picture::decode(animatedGIF({0, 1, 2, 3}, {10}, 0, 512, 512));
    ASSERT_TRUE(within);
    EXPECT_EQ(within->frames().size(), 4u);
    EXPECT_EQ(within->pixels(), 4 * 512 * 512);
    // 65 x 262,144 is 17,039,360, one frame more than the bound allows. It gives a still picture
    // rather than a refusal.
    const auto past = Picture::decode(animatedGIF(std::vector<int>(65, 0), {10}, 0, 512, 512));
    ASSERT_TRUE(past);
    EXPECT_FALSE(past->isAnimated());
    EXPECT_TRUE(colorNear(topLeft(past->frameAt(0.5)), kPictureRed, 0.01));
    // A cut-short animation is refused, as a cut-short still GIF is.
    Data gif = animatedGIF({0, 1, 2}, {10, 10, 10}, 0);
    // walkGIF refuses nothing: it returns the frames it found before the cut. The refusal has to
    // come from the reading or decoding after it, unlike an animated WebP, whose decoded frames
    // are kept.
    EXPECT_FALSE(Picture::decode(Data(gif.data(), gif.size() - 10)));
}

TEST(Picture, AnimatedWebPPlaysItsFramesWithBrowserDelaysAndLoops) {
    const Data webp = animatedWebP({0xff0000ff, 0x00ff00ff, 0x0000ffff}, {5, 300, 200}, 3);
    auto header = readWebPictureHeader(webp);
    ASSERT_TRUE(header);
    // For an animation the header's size is the canvas, here 2 x 2.
    EXPECT_EQ(header->width, 2);
    const auto picture = Picture::decode(webp);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->frames().size(), 3u);
    EXPECT_DOUBLE_EQ(picture->frames()[0].duration, 0.1);  // 5 ms is shown for 100 ms
    EXPECT_DOUBLE_EQ(picture->frames()[1].duration, 0.3);
    EXPECT_DOUBLE_EQ(picture->frames()[2].duration, 0.2);
    // The file's count is the number of plays, with no play added as there is for a GIF.
    EXPECT_EQ(picture->loopCount(), 3);
    EXPECT_TRUE(colorNear(topLeft(picture->frameAt(0.05)), kPictureRed, 0.01));
    EXPECT_TRUE(colorNear(topLeft(picture->frameAt(0.15)), kPictureGreen, 0.01));
    EXPECT_TRUE(colorNear(topLeft(picture->frameAt(0.45)), kPictureBlue, 0.01));
    // A play lasts 0.1 + 0.3 + 0.2 = 0.6 seconds, so 0.65 is 0.05 into the second and red again.
    // By 5 seconds all three plays are over and blue stays.
    EXPECT_TRUE(colorNear(topLeft(picture->frameAt(0.65)), kPictureRed, 0.01));
    EXPECT_TRUE(colorNear(topLeft(picture->frameAt(5)), kPictureBlue, 0.01));
    // Three plays end at about 1.8. The times keep clear of it, because the sum of the durations
    // need not be exactly 0.6 in floating point.
    EXPECT_TRUE(picture->playsAfter(1.79));
    EXPECT_FALSE(picture->playsAfter(1.81));
}

TEST(Picture, SVGNaturalSizeIsABrowsers) {
    // Units turn into CSS pixels at 96 to the inch: 20mm is 75.6, rounded to 76, and 10pt is 13.3,
    // rounded to 13. One given side takes the other from the view box's ratio. With neither, the
    // view box is fitted into 300 x 150, so 900 x 100 gives 300 x 33. Percentages count as not
    // given, and a side with nothing to derive it from falls back to 300 or 150.
    const struct {
        const char* attributes;
        int width;
        int height;
    } cases[] = {
        {R"(width="40" height="20")", 40, 20},
        {R"(width="40px" height="1in")", 40, 96},
        {R"(width="20mm" height="10pt")", 76, 13},
        {R"(width="80" viewBox="0 0 4 1")", 80, 20},
        {R"(height="50" viewBox="0 0 4 1")", 200, 50},
        {R"(viewBox="0 0 100 100")", 150, 150},
        {R"(viewBox="0 0 900 100")", 300, 33},
        {R"(width="100%" height="50%" viewBox="0 0 10 20")", 75, 150},
        {"", 300, 150},
        {R"(width="60")", 60, 150},
    };
    for (const auto& c : cases) {
        auto header = readWebPictureHeader(svgDocument(c.attributes, ""));
        ASSERT_TRUE(header) << c.attributes;
        EXPECT_EQ(header->format, WebPictureFormat::SVG);
        EXPECT_EQ(header->width, c.width) << c.attributes;
        EXPECT_EQ(header->height, c.height) << c.attributes;
    }
}

TEST(Picture, SVGIsDrawnAtTheScreensScaleWithinItsPixelBound) {
    // The view box is enlarged ten times to 40 x 20 and doubled for the screen, giving 80 x 40
    // pixels with the colours meeting at column 40. The samples at 10 and 70 stay well away from
    // that edge.
    auto picture = Picture::decode(svgDocument(
        R"(width="40" height="20" viewBox="0 0 4 2")",
        R"(<rect width="2" height="2" fill="red"/><rect x="2" width="2" height="2" fill="#00f"/>)"));
    ASSERT_TRUE(picture);
    const Image& image = picture->frameAt(0);
    EXPECT_EQ(image.pixelWidth(), 80);
    EXPECT_EQ(image.pixelHeight(), 40);
    // The image's size is in CSS pixels, so 80 pixels at scale 2 are 40.
    EXPECT_DOUBLE_EQ(image.size().width, 40);
    EXPECT_TRUE(colorNear(image.pixelAt(10, 20), kPictureRed, 0.01));
    EXPECT_TRUE(colorNear(image.pixelAt(70, 20), kPictureBlue, 0.01));

    // A large one is drawn at what the bound allows, its size in points unchanged.
    auto large = Picture::decode(svgDocument(R"(width="3000" height="3000")",
                                             R"(<rect width="3000" height="3000" fill="red"/>)"));
    ASSERT_TRUE(large);
    const Image& big = large->frameAt(0);
    // At twice its size this would be 6000 x 6000, 36 million pixels. The bound is 1,048,576,
    // which a square reaches at 1024 a side.
    EXPECT_LE(int64_t{big.pixelWidth()} * big.pixelHeight(), Picture::kMaxSVGPixels);
    EXPECT_NEAR(big.size().width, 3000, 1);
    // The last column must be painted too: the drawing is scaled down with the surface, not
    // cropped or left short of its edge.
    EXPECT_TRUE(colorNear(big.pixelAt(big.pixelWidth() - 1, 0), kPictureRed, 0.01));
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Documents made to hold the drawing thread or its memory: each is refused before the library
// draws it.
TEST(Picture, SVGBombsAreRefusedBeforeDrawing) {
    // Ten levels of ten uses of the level below: ten billion rectangles.
    std::string laughs = R"(<defs><rect id="l0" width="1" height="1"/>)";
    // Each level multiplies by ten, so about a hundred elements stand for 10^10 rectangles. The
    // document is short, and only a count that follows the uses can tell what it costs.
    for (int level = 1; level <= 10; ++level) {
        laughs += "<g id=\"l" + std::to_string(level) + "\">";
        laughs += repeated(R"(<use href="#l)" + std::to_string(level - 1) + R"("/>)", 10);
        laughs += "</g>";
    }
    laughs += R"(</defs><use href="#l10"/>)";
    // A marker of many elements on a path of many points.
    const std::string markers = R"(<defs><marker id="m">)" + repeated(R"(<circle r="1"/>)", 500) +
                                R"~(</marker></defs><path marker-mid="url(#m)" d="M0 0)~" +
                                repeated(" L1 1", 2000) + R"("/>)";
    const struct {
        const char* name;
        Data bytes;
    } bombs[] = {
        {"nested groups", svgDocument("", repeated("<g>", 40) + repeated("</g>", 40))},
        {"uses of uses", svgDocument(R"(width="10" height="10")", laughs)},
        {"a use cycle", svgDocument("", R"(<g id="a"><use href="#b"/></g><g id="b"><use )"
                                        R"(href="#a"/></g>)")},
        {"markers on every point", svgDocument("", markers)},
        {"entities",
         Data::fromString(R"(<!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;">]>)"
                          R"(<svg xmlns="http://www.w3.org/2000/svg"><text>&b;</text></svg>)")},
        {"a huge convolution",
         svgDocument("", R"(<filter id="f"><feConvolveMatrix order="300" )"
                         R"~(kernelMatrix="1"/></filter><rect filter="url(#f)" width="9" )~"
                         R"(height="9"/>)")},
        {"a huge morphology",
         svgDocument("", R"(<filter id="f"><feMorphology radius="5000"/></filter>)")},
        {"many elements", svgDocument("", repeated("<rect/>", 60000))},
        {"a side beyond any screen", svgDocument(R"(width="100000" height="10")", "")},
        {"two megabytes", svgDocument("", "<desc>" + std::string(2 << 20, 'x') + "</desc>")},
        {"not XML", Data::fromString("<svg><g></svg>")},
    };
    for (const auto& c : bombs) {
        // Header and decoding are separate paths into the SVG code, readSVGHeader and decodeSVG,
        // and both have to refuse. Otherwise a page could be told the size of a picture that then
        // never draws.
        EXPECT_FALSE(readWebPictureHeader(c.bytes)) << c.name;
        EXPECT_FALSE(Picture::decode(c.bytes)) << c.name;
    }
    // What a logo needs stays: a few uses, a gradient, a blur.
    EXPECT_TRUE(Picture::decode(svgDocument(
        R"(width="20" height="20")",
        R"(<defs><linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient>)"
        R"(<filter id="f"><feGaussianBlur stdDeviation="2"/></filter>)"
        R"~(<circle id="c" r="3" fill="url(#g)"/></defs>)~"
        R"~(<use href="#c" x="5" y="5"/><use xlink:href="#c" x="15" y="15" filter="url(#f)"/>)~")));
}

// What the library takes long to draw is bounded by what it costs: what costs for each pixel
// (filters, masks, layers) is drawn to fewer pixels, and what costs whatever the size (text
// laid out, elements, dashes) is refused beyond a bound. What a logo needs is drawn in full.
TEST(Picture, CostlySVGIsDrawnSmallerOrRefused) {
    // One path of curves, each across the whole picture.
    const auto crossingCurves = [](int count) {
        // Each curve starts where the last one ended, on the line y = 150. Its control points
        // swing to the top and the bottom, and the two moduli vary at different rates, so the
        // curves keep crossing one another.
        std::string path = "M0 0";
        for (int i = 0; i < count; ++i)
            path += " C" + std::to_string(i % 300) + " 0 300 300 " + std::to_string(i * 7 % 300) +
                    " 150";
        return R"(<path fill="red" d=")" + path + R"("/>)";
    };
    const auto text = [](const Data& bytes) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    std::string blurs = R"(<filter id="f"><feGaussianBlur stdDeviation="50"/></filter>)";
    // 120 large circles, each with a wide blur of its own: cost that grows with the pixels drawn,
    // and so can be lowered by drawing fewer of them.
    for (int i = 0; i < 120; ++i)
        blurs += "<circle cx=\"" + std::to_string(i) +
                 R"(" cy="150" r="100" fill="red" )"
                 R"~(filter="url(#f)"/>)~";
    const auto blurred = drawSVGDocument(text(svgDocument("", blurs)), 300, 300);
    ASSERT_TRUE(blurred);
    // At the screen's scale this would be 600 x 600, or 360,000 pixels; fewer than 10,000 means
    // under 100 a side. The size in CSS pixels must not change with it.
    EXPECT_LT(int64_t{blurred->pixelWidth()} * blurred->pixelHeight(), 10000);
    EXPECT_NEAR(blurred->size().width, 300, 1);
    // Shows that something was really drawn: several of the circles cover the centre, so an empty
    // surface would fail here.
    EXPECT_GT(blurred->pixelAt(blurred->pixelWidth() / 2, blurred->pixelHeight() / 2).alpha, 0.5);
    const auto crossing = drawSVGDocument(
        text(svgDocument(R"(width="300" height="300")", crossingCurves(250))), 300, 300);
    ASSERT_TRUE(crossing);
    // 250 curves are still drawn, with fewer than 100,000 of the full 360,000 pixels. The same
    // path with 10,000 curves is among the refused below.
    EXPECT_LT(int64_t{crossing->pixelWidth()} * crossing->pixelHeight(), 100000);

    // Costs that come from small numbers in short documents. The dashed line is 1e5 long with
    // dashes of 0.01, so ten million pieces, and the path under the group is 6e4 long, so six
    // million.
    const struct {
        const char* name;
        std::string body;
    } refused[] = {
        {"a run of 4,000 characters", "<text y=\"20\">" + std::string(4000, 'W') + "</text>"},
        {"a thousand texts", repeated(R"(<text y="20">Wab</text>)", 1000)},
        {"ten million dashes",
         R"(<line x1="-5e4" x2="5e4" y1="9" y2="9" stroke="red" stroke-dasharray=".01"/>)"},
        {"dashes from a group",
         R"(<g style="stroke-dasharray: 0.01 0.01"><path stroke="red" d="M0 0 h3e4 v3e4"/></g>)"},
        {"dashes around big text",
         R"(<style>text { stroke-dasharray: .1 }</style><text font-size="1e5">W</text>)"},
        {"wide morphologies",
         R"(<filter id="f"><feMorphology radius="32"/></filter>)" +
             repeated(R"~(<rect width="300" height="300" filter="url(#f)"/>)~", 200)},
        {"ten thousand curves crossing each other", crossingCurves(10000)},
        {"two hundred filters",
         R"(<filter id="f"><feFlood/></filter>)" +
             repeated(R"~(<rect width="9" height="9" filter="url(#f)"/>)~", 200)},
        {"five thousand masks",
         R"(<mask id="m"><rect width="9" height="9" fill="#fff"/></mask>)" +
             repeated(R"~(<rect width="300" height="300" mask="url(#m)"/>)~", 5000)},
    };
    // Both entries see the same body in the same 300 x 300 box, so a bound enforced in just one of
    // them would show.
    for (const auto& c : refused) {
        const std::string document = text(svgDocument(R"(width="300" height="300")", c.body));
        EXPECT_FALSE(drawSVGDocument(document, 300, 300)) << c.name;
        EXPECT_FALSE(Picture::decode(svgDocument(R"(width="300" height="300")", c.body))) << c.name;
    }

    // A view box scaled to cover its viewport draws its user units larger than fitting it would:
    // a zigzag of 500 pieces, each across every row of the picture when it covers (ten times
    // larger) but over a tenth of them when fitted, has its rows counted at the covering scale.
    const std::string zigzag =
        text(svgDocument(R"(viewBox="0 0 3000 30" preserveAspectRatio="xMidYMid slice")",
                         R"(<path stroke="red" fill="red" d="M1485 0)" +
                             repeated(" l0.06 30 l0.06 -30", 250) + R"("/>)"));
    // Covering takes the larger of 300 / 3000 and 300 / 30, a scale of 10, so a piece 30 units
    // tall crosses all 300 rows of the box.
    const auto covering = drawSVGDocument(zigzag, 300, 300);
    ASSERT_TRUE(covering);
    // Below 600 the scale was lowered for the cost; above 100 the picture is still drawn at a
    // useful size. Its size in CSS pixels stays 300.
    EXPECT_LT(covering->pixelWidth(), 600);
    EXPECT_GT(covering->pixelWidth(), 100);
    EXPECT_NEAR(covering->size().width, 300, 1);

    // Twenty labels, a dashed frame, a shadowed and a faded shape, a wavy line of 180 curves:
    // drawn at the screen's scale.
    const std::string logo = text(svgDocument(
        R"(width="300" height="300")",
        std::string(R"(<filter id="s"><feDropShadow dx="2" dy="2" stdDeviation="3"/></filter>)"
                    R"(<rect x="2" y="2" width="296" height="296" fill="none" stroke="red" )"
                    R"(stroke-dasharray="4 2"/><circle cx="150" cy="150" r="60" fill="red" )"
                    R"~(filter="url(#s)"/><rect width="40" height="40" opacity="0.5"/>)~") +
            R"(<path d="M10 250)" + repeated(" c1 -8 2 -8 3 0 s2 8 3 0", 90) + R"("/>)" +
            repeated(R"(<text x="10" y="40" font-size="12">Label</text>)", 20)));
    // Exactly twice the 300 of the box: one lowered pixel would mean that an ordinary logo had
    // been taken for a costly one.
    const auto drawn = drawSVGDocument(logo, 300, 300);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelWidth(), 600);
    EXPECT_EQ(drawn->pixelHeight(), 600);
    // A run of text is as long as its characters, not its bytes: 600 Chinese ones are drawn.
    std::string chinese;
    // 300 rounds of two characters make 600, which take 1800 bytes in UTF-8 at three bytes each.
    for (int i = 0; i < 300; ++i)
        chinese += "\u4e2d\u6587";
    EXPECT_TRUE(drawSVGDocument(
        text(svgDocument(R"(width="300" height="30")", "<text y=\"20\">" + chinese + "</text>")),
        300, 30));
}

// An inline svg's text is drawn to fill the box it is given, under the same bounds as an SVG
// picture, and its elements are measured in that box.
TEST(Picture, AnSVGDocumentFillsTheViewportItIsGivenWithinTheBounds) {
    const auto text = [](const Data& bytes) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    // No width or height, only a view box, so the box given by the caller alone decides the scale.
    // The stroke on the second rectangle is there to be left out of its measured bounds.
    const std::string halves =
        text(svgDocument(R"(viewBox="0 0 4 2")",
                         R"(<rect width="2" height="2" fill="red"/><rect id="b" x="2" )"
                         R"(width="2" height="2" fill="#00f" stroke="red" stroke-width="1"/>)"));
    auto image = drawSVGDocument(halves, 40, 20);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 80);
    EXPECT_EQ(image->pixelHeight(), 40);
    EXPECT_TRUE(colorNear(image->pixelAt(10, 20), kPictureRed, 0.01));
    // At 20 pixels a unit the red stroke covers columns 30 to 50 and 70 to 80, so column 60 shows
    // the fill between them.
    EXPECT_TRUE(colorNear(image->pixelAt(60, 20), kPictureBlue, 0.01));

    // Twice 3000 x 1500 would be 18 million pixels, so the scale has to drop to stay within
    // 1,048,576.
    const auto big = drawSVGDocument(halves, 3000, 1500);
    ASSERT_TRUE(big);
    EXPECT_LE(int64_t{big->pixelWidth()} * big->pixelHeight(), Picture::kMaxSVGPixels);
    EXPECT_NEAR(big->size().width, 3000, 1);
    const auto huge = drawSVGDocument(halves, 5000, 5000);
    ASSERT_TRUE(huge);
    // A square box with a 2:1 view box: the drawing is centred with bands above and below. The
    // surface is at most 1024 a side, where column 700 is about 2.7 units across, inside the blue
    // fill and clear of its stroke.
    EXPECT_TRUE(colorNear(huge->pixelAt(700, 500), kPictureBlue, 0.01)) << huge->pixelWidth();

    // The box without its stroke, in the viewport's pixels.
    const auto bounds = svgElementBounds(halves, "b", 40, 20);
    ASSERT_TRUE(bounds);
    // One unit is 10 CSS pixels here, so x = 2 gives 20, and both sides of 2 units give 20. With
    // the stroke the box would start at 15 and be 30 wide. These are CSS pixels, not the doubled
    // pixels of the drawing.
    EXPECT_NEAR(bounds->origin.x, 20, 0.01);
    EXPECT_NEAR(bounds->origin.y, 0, 0.01);
    EXPECT_NEAR(bounds->size.width, 20, 0.01);
    EXPECT_NEAR(bounds->size.height, 20, 0.01);
    EXPECT_FALSE(svgElementBounds(halves, "missing", 40, 20));

    // The same tenfold nesting as among the pictures, with an id on the outermost use so that it
    // can be asked for its bounds as well.
    std::string laughs = R"(<defs><rect id="l0" width="1" height="1"/>)";
    for (int level = 1; level <= 10; ++level) {
        laughs += "<g id=\"l" + std::to_string(level) + "\">";
        laughs += repeated(R"(<use href="#l)" + std::to_string(level - 1) + R"("/>)", 10);
        laughs += "</g>";
    }
    laughs += R"(</defs><use id="u" href="#l10"/>)";
    const struct {
        const char* name;
        std::string document;
        double width, height;
    } refused[] = {
        {"uses of uses", text(svgDocument("", laughs)), 10, 10},
        {"an empty box", halves, 0, 20},
        {"a side beyond any screen", halves, 40, 1e6},
        {"not XML", "<svg><g></svg>", 10, 10},
    };
    for (const auto& c : refused) {
        // Drawing and measuring both have to load the document, so both are held to the same
        // refusals.
        EXPECT_FALSE(drawSVGDocument(c.document, c.width, c.height)) << c.name;
        EXPECT_FALSE(svgElementBounds(c.document, "u", c.width, c.height)) << c.name;
    }
}

// Nothing outside the document is read: a picture on disk next to it, named every way a
// document can name one, is never drawn, and the rest of the document is.
TEST(Picture, SVGReadsNothingOutsideItsDocument) {
    // The process id keeps test runs at the same time from sharing, or removing, each other's
    // files.
    const auto folder =
        std::filesystem::temp_directory_path() / ("svg-outside-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Bitmap blue(Size{4, 4});
    Canvas(blue).fillRect({0, 0, 4, 4}, kPictureBlue);
    const auto png = folder / "blue.png";
    // Asserted, because without the picture on disk the checks below would pass without proving
    // anything.
    ASSERT_TRUE(files::writeAtomically(png, blue.pngData()));
    files::writeAtomically(folder / "blue.svg",
                           svgDocument("", R"(<rect id="r" width="40" height="40" fill="blue"/>)"));
    files::writeAtomically(folder / "blue.css", Data::fromString("rect { fill: blue }"));
    const std::string file = "file://" + png.string();
    const std::string svgFile = "file://" + (folder / "blue.svg").string();
    // Several ways to name something outside: image links absolute, relative, over the network and
    // as data, uses and paint of another file's element, a style sheet import, an XInclude, a
    // changed base address and a filter image. If one were followed, blue could appear in the 40 x
    // 40 area.
    const std::string references[] = {
        R"(<image href=")" + file + R"(" width="40" height="40"/>)",
        R"(<image xlink:href=")" + file + R"(" width="40" height="40"/>)",
        R"(<image href="blue.png" width="40" height="40"/>)",
        R"(<image href="http://127.0.0.1:9/blue.png" width="40" height="40"/>)",
        R"(<image href="data:image/png;base64,iVBORw0KGgo=" width="40" height="40"/>)",
        R"(<use href=")" + svgFile + R"(#r"/>)",
        R"~(<rect width="40" height="40" fill="url()~" + svgFile + R"~(#r)"/>)~",
        R"~(<rect width="40" height="40" style="fill: url()~" + svgFile + R"~(#r)"/>)~",
        R"~(<style>@import url(")~" + (folder / "blue.css").string() +
            R"~(");</style>)~"
            R"(<rect width="40" height="40"/>)",
        R"(<xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href=")" + svgFile + R"("/>)",
        R"(<g xml:base=")" + folder.string() +
            R"(/"><image href="blue.png" width="40" )"
            R"(height="40"/></g>)",
        R"(<feImage href=")" + file + R"("/>)",
    };
    for (const std::string& reference : references) {
        auto picture = Picture::decode(
            svgDocument(R"(width="40" height="40")",
                        reference + R"(<circle cx="36" cy="36" r="3" fill="red"/>)"));
        // A reference is dropped and not a reason for refusal: the document around it must still
        // draw.
        ASSERT_TRUE(picture) << reference;
        const Image& image = picture->frameAt(0);
        // The circle's centre at 36 is pixel 72 at the screen's scale. It follows the reference in
        // the document, so seeing it shows that what comes after the removed part survived.
        EXPECT_TRUE(colorNear(image.pixelAt(72, 72), kPictureRed, 0.01)) << reference;
        // Pixel 20 is 10 CSS pixels in, well inside what the outside picture would cover. The wide
        // tolerance also rejects a colour merely close to blue.
        EXPECT_FALSE(colorNear(image.pixelAt(20, 20), kPictureBlue, 0.2)) << reference;
    }
    // An entity from a DTD on disk: the document is refused, the DTD never read for it.
    files::writeAtomically(folder / "outside.dtd",
                           Data::fromString("<!ENTITY outside \"<rect width='40' "
                                            "height='40' fill='blue'/>\">"));
    // The body uses an entity that only the DTD on disk defines, so drawing the blue rectangle
    // would require reading that file.
    const Data withDoctype =
        Data::fromString("<!DOCTYPE svg SYSTEM \"file://" + (folder / "outside.dtd").string() +
                         "\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                         "&outside;</svg>");
    EXPECT_FALSE(Picture::decode(withDoctype));
    // A doctype alone is harmless, and is not handed on.
    EXPECT_TRUE(Picture::decode(Data::fromString(
        "<!DOCTYPE svg SYSTEM \"file://" + (folder / "outside.dtd").string() +
        "\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>")));
    // Comes last, as the documents above name files in this folder.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace platform::render
