#include "platform/web/PagePictures.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/Image.h"

namespace platform::web {
namespace {

using render::Image;

// A GIF of a few dozen bytes declaring `width` x `height` pixels of one colour.
Data oneColourGIF(uint16_t width, uint16_t height) {
    const uint8_t w0 = width & 0xff, w1 = width >> 8, h0 = height & 0xff, h1 = height >> 8;
    const uint8_t gif[] = {'G', 'I',  'F', '8', '9', 'a', w0, w1,   h0,   h1, 0x80, 0,
                           0,   0xff, 0,   0,   0,   0,   0,  0x2c, 0,    0,  0,    0,
                           w0,  w1,   h0,  h1,  0,   2,   2,  0x44, 0x01, 0,  0x3b};
    return Data(gif, sizeof gif);
}

Data greenPNG(int width, int height) {
    render::Bitmap bitmap(render::Size{double(width), double(height)}, 1);
    render::Canvas(bitmap).fillRect(render::Rect(0, 0, width, height),
                                    render::Color::fromRGB255(0, 255, 0));
    return bitmap.pngData();
}

// A page's pictures with what they told it: the URLs that arrived, the decodings that ended.
struct Watched {
    std::vector<std::string> arrived;
    int decoded = 0;
    std::unique_ptr<PagePictures> pictures =
        std::make_unique<PagePictures>([this](const std::string& url) { arrived.push_back(url); },
                                       [this](bool) { ++decoded; });

    void fetch(const std::string& url, std::optional<Data> bytes) {
        pictures->startLoading(url);
        pictures->fetched(url, std::move(bytes));
    }
    bool waitForArrivals(size_t count) {
        return RunLoop::main().runUntil([&] { return arrived.size() >= count; }, 60);
    }
    bool waitForDecodings(int count) {
        return RunLoop::main().runUntil([&] { return decoded >= count; }, 60);
    }
};

// Each answer is read for its size off the main thread: a picture has its natural size from its
// header, the rest fail, as the decoder would refuse them.
TEST(PagePictures, AnAnswerGivesTheNaturalSizeFromItsHeaderOrFails) {
    const struct {
        const char* url;
        std::optional<Data> bytes;
        std::optional<render::Size> natural;
    } cases[] = {
        {"png", greenPNG(40, 30), render::Size{40, 30}},
        {"gif", oneColourGIF(2000, 2000), render::Size{2000, 2000}},
        {"a picture past a screen's size", oneColourGIF(5600, 5600), std::nullopt},
        {"no picture", Data::fromString("<html>not found</html>"), std::nullopt},
        {"empty", Data(), std::nullopt},
        {"failed fetch", std::nullopt, std::nullopt},
    };
    Watched page;
    const int64_t mainDecodes = Image::decodesOnThisThread();
    for (const auto& c : cases) {
        page.fetch(c.url, c.bytes);
        EXPECT_TRUE(page.pictures->isLoading(c.url));
        EXPECT_FALSE(page.pictures->naturalSize(c.url));
    }
    ASSERT_TRUE(page.waitForArrivals(std::size(cases)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_TRUE(page.pictures->contains(c.url));
        EXPECT_FALSE(page.pictures->isLoading(c.url));
        EXPECT_EQ(page.pictures->naturalSize(c.url), c.natural);
    }
    // The two pictures are decoding (the page holds few pixels yet), off the main thread.
    EXPECT_EQ(page.pictures->decodings(), 2);
    EXPECT_EQ(page.pictures->decodedPixels(), 40 * 30 + 2000 * 2000);
    EXPECT_EQ(Image::decodesOnThisThread(), mainDecodes);
    EXPECT_FALSE(page.pictures->contains("other"));
}

// A picture is decoded on the background queue as it arrives; painting it waits for the
// pixels, so the first paint draws it. The main thread decodes nothing, and the bytes go.
TEST(PagePictures, APictureIsDecodedOffTheMainThreadAndTheFirstPaintDrawsIt) {
    Watched page;
    const Data png = greenPNG(40, 30);
    page.fetch("a", png);
    EXPECT_EQ(page.pictures->forPainting("a"), nullptr);  // not arrived yet
    ASSERT_TRUE(page.waitForArrivals(1));
    const int64_t mainDecodes = Image::decodesOnThisThread();
    EXPECT_EQ(page.pictures->decodings(), 1);
    EXPECT_EQ(page.pictures->decodedPixels(), 40 * 30);
    const Image* image = page.pictures->forPainting("a");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 40);
    EXPECT_EQ(image->pixelHeight(), 30);
    EXPECT_GT(image->pixelAt(20, 15).green, 0.9);
    EXPECT_EQ(page.pictures->forPainting("a"), image);
    EXPECT_EQ(page.pictures->decodings(), 1);
    EXPECT_EQ(page.pictures->keptBytes(), 0);
    EXPECT_EQ(Image::decodesOnThisThread(), mainDecodes);
    ASSERT_TRUE(page.waitForDecodings(1));

    // Bytes whose header reads but whose pixels do not decode: drawn as broken, decoded once.
    std::vector<uint8_t> spoilt(png.data(), png.data() + png.size());
    const std::string text(spoilt.begin(), spoilt.end());
    ASSERT_NE(text.find("IDAT"), std::string::npos);
    // The compressed pixels, after the data chunk's head and the stream's two bytes of header.
    for (size_t i = text.find("IDAT") + 6; i + 12 < spoilt.size(); ++i)
        spoilt[i] = 0x55;
    page.fetch("cut", Data(std::move(spoilt)));
    ASSERT_TRUE(page.waitForArrivals(2));
    ASSERT_TRUE(page.pictures->naturalSize("cut"));
    EXPECT_EQ(page.pictures->forPainting("cut"), nullptr);
    EXPECT_EQ(page.pictures->forPainting("cut"), nullptr);
    EXPECT_EQ(page.pictures->decodings(), 2);
    EXPECT_EQ(page.pictures->keptBytes(), 0);
}

// 200 pictures of 2000 x 2000: the first are decoded as they arrive, up to half the page's
// bound; painted, the page decodes as many more as its bound holds and draws the others as
// broken; the decoded pixels, the bytes kept and the decodings stay bounded.
TEST(PagePictures, APagesDecodedPixelsAreBounded) {
    static_assert(PagePictures::kMaxDecodedPixels == 16 << 20);
    Watched page;
    const Data gif = oneColourGIF(2000, 2000);
    const int64_t mainDecodes = Image::decodesOnThisThread();
    for (int i = 0; i < 200; ++i)
        page.fetch(std::to_string(i), gif);
    ASSERT_TRUE(page.waitForArrivals(200));
    EXPECT_EQ(page.pictures->decodings(), PagePictures::kDecodedAtArrival / (2000 * 2000));
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 200; ++i)
            page.pictures->forPainting(std::to_string(i));
        ASSERT_TRUE(page.waitForDecodings(4));
    }
    const int expected = int(PagePictures::kMaxDecodedPixels / (2000 * 2000));  // 4
    EXPECT_EQ(page.decoded, expected);
    EXPECT_EQ(page.pictures->decodings(), expected);
    EXPECT_LE(page.pictures->decodedPixels(), PagePictures::kMaxDecodedPixels);
    EXPECT_EQ(page.pictures->keptBytes(), 0);
    int drawn = 0;
    for (int i = 0; i < 200; ++i) {
        drawn += page.pictures->forPainting(std::to_string(i)) != nullptr;
        // A broken picture keeps its size: the page's layout does not move.
        EXPECT_EQ(page.pictures->naturalSize(std::to_string(i)), (render::Size{2000, 2000}));
    }
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(Image::decodesOnThisThread(), mainDecodes);
}

// Bytes waiting for their decoding are bounded too: a picture past the bound keeps its size and
// is drawn as broken.
TEST(PagePictures, APagesKeptBytesAreBounded) {
    Watched page;
    // Two large pictures first: what arrives after them waits to be drawn before it decodes.
    page.fetch("large 1", oneColourGIF(2048, 2048));
    page.fetch("large 2", oneColourGIF(2048, 2048));
    ASSERT_TRUE(page.waitForArrivals(2));
    ASSERT_EQ(page.pictures->decodings(), 2);
    Data padded = greenPNG(8, 8);
    const Data padding(std::vector<uint8_t>(size_t{6} << 20, 0));
    padded.append(padding);  // after the picture's end, still read as its bytes
    const int fit = int(PagePictures::kMaxKeptBytes / int64_t(padded.size()));  // 5
    for (int i = 0; i <= fit; ++i)
        page.fetch(std::to_string(i), padded);
    ASSERT_TRUE(page.waitForArrivals(size_t(fit) + 3));
    EXPECT_EQ(page.pictures->keptBytes(), int64_t(fit) * int64_t(padded.size()));
    EXPECT_LE(page.pictures->keptBytes(), PagePictures::kMaxKeptBytes);
    for (int i = 0; i <= fit; ++i)
        EXPECT_EQ(page.pictures->naturalSize(std::to_string(i)), (render::Size{8, 8}));
    EXPECT_EQ(page.pictures->forPainting(std::to_string(fit)), nullptr);
    EXPECT_EQ(page.pictures->decodings(), 2);             // the one past the bound is never decoded
    EXPECT_NE(page.pictures->forPainting("0"), nullptr);  // one kept is, when drawn
    EXPECT_EQ(page.pictures->keptBytes(), int64_t(fit - 1) * int64_t(padded.size()));
}

// A page that goes while its pictures are read and decoded hears nothing more, and what it
// held is given back.
TEST(PagePictures, APageThatGoesLetsGoOfItsPictures) {
    const auto before = PagePictures::totals();
    Watched page;
    page.fetch("a", greenPNG(40, 30));
    ASSERT_TRUE(page.waitForArrivals(1));
    page.pictures->forPainting("a");
    page.fetch("b", greenPNG(40, 30));
    EXPECT_EQ(PagePictures::totals().decodedPixels - before.decodedPixels, 40 * 30);
    page.pictures.reset();
    // The queue's work drains; whatever it answers finds the page gone.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return PagePictures::totals().decodingsEnded == PagePictures::totals().decodings; },
        60));
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(page.arrived.size(), 1u);
    EXPECT_EQ(page.decoded, 0);
    const auto after = PagePictures::totals();
    EXPECT_EQ(after.decodedPixels, before.decodedPixels);
    EXPECT_EQ(after.keptBytes, before.keptBytes);
}

}  // namespace
}  // namespace platform::web
