/*
 * Checks how native ad images are parsed, loaded and refused, using a local ad server from the
 * fixture's base class. Loads go through one helper that waits for the answer and also checks that
 * it comes just once. The cases run from dictionaries, which need no server, through a successful
 * load with its request count, to bodies that are not usable pictures, a failed connection and a
 * file address.
 */
#include "ads/formats/native/HRNNativeAdImage.h"

#include <chrono>

#include "ads/formats/native/HRNAdLoaderOptions.h"
#include "ads/formats/native/HRNNativeAdTestSupport_test.h"
#include "platform/foundation/AppHome.h"

namespace {

using hrntest::spin;
using peers::AdServerResponse;
using platform::Dictionary;

// Wraps the asynchronous load so that a test reads as a plain call: std::nullopt means success,
// anything else is the error. The helper also returns std::nullopt when no answer came, but then
// its own expectations have already failed.
class NativeAdImageTest : public hrntest::NativeAdServerTest {
  protected:
    // Loads the image and waits for its one answer.
    std::optional<platform::Error> load(const std::shared_ptr<HRNNativeAdImage>& image) {
        int calls = 0;
        std::optional<platform::Error> result;
        // The locals are captured by reference, which works because the helper keeps waiting in
        // this scope until the answer arrives.
        image->loadImageWithCompletionHandler([&](const std::optional<platform::Error>& error) {
            ++calls;
            result = error;
        });
        EXPECT_TRUE(spin([&] { return calls > 0; }));
        // The condition is never true, so this waits the full 0.05 s and gives a wrongly repeated
        // completion the chance to show up in the count.
        spin([] { return false; }, 0.05);
        EXPECT_EQ(calls, 1);
        return result;
    }
    // The dictionary always carries a scale here, so the default scale is tested elsewhere. An
    // unusable address gives null, and callers pass absolute ones.
    std::shared_ptr<HRNNativeAdImage> imageAt(const std::string& url, double scale = 1) {
        return HRNNativeAdImage::initWithDictionary(Dictionary{{"url", url}, {"scale", scale}});
    }
};

TEST_F(NativeAdImageTest, ImageDictionariesAndLists) {
    // With just an address the other fields take their defaults: required, scale 1.0 and no
    // picture before a load.
    auto plain = HRNNativeAdImage::initWithDictionary(Dictionary{{"url", "https://a.test/i.png"}});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->required());
    EXPECT_EQ(plain->scale(), 1.0);
    EXPECT_EQ(plain->imageURL()->absoluteString(), "https://a.test/i.png");
    EXPECT_EQ(plain->image(), nullptr);
    auto optional = HRNNativeAdImage::initWithDictionary(
        Dictionary{{"url", "https://a.test/j.png"}, {"require", false}, {"scale", 3}});
    ASSERT_TRUE(optional);
    EXPECT_FALSE(optional->required());
    EXPECT_EQ(optional->scale(), 3.0);
    // The scale is printed with %f, so 3 appears with six decimals.
    EXPECT_NE(optional->description().find(" scale: 3.000000 URL: https://a.test/j.png>"),
              std::string::npos);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The digits of the address vary from run to run and are left out.
    EXPECT_EQ(optional->description().rfind("<HRNNativeAdImage: 0x", 0), 0u);

    // In turn: no address, an address that is a number, one that is not absolute, and a value that
    // is a string instead of a dictionary.
    for (const platform::Value& bad :
         {platform::Value(Dictionary{}), platform::Value(Dictionary{{"url", 5}}),
          platform::Value(Dictionary{{"url", "no scheme"}}), platform::Value("https://a.test/")})
        EXPECT_EQ(HRNNativeAdImage::initWithDictionary(bad), nullptr);

    // The first entry has no address on purpose: it is skipped when several images are wanted, but
    // uses up the only chance when one is.
    const platform::Array list{Dictionary{{"scale", 2}}, Dictionary{{"url", "https://a.test/1"}},
                               Dictionary{{"url", "https://a.test/2"}}};
    auto several = std::make_shared<HRNNativeAdImageAdLoaderOptions>();
    several->shouldRequestMultipleImages = true;
    auto all = HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(list, several);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0]->imageURL()->absoluteString(), "https://a.test/1");
    EXPECT_EQ((*all)[1]->imageURL()->absoluteString(), "https://a.test/2");
    // Without the option only the first dictionary counts, and here it makes no image.
    EXPECT_FALSE(HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(list, nullptr));
    // Starting from the second entry, the first dictionary is usable, and the list still stops at
    // one image although another good entry follows.
    auto first = HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(
        platform::Array(list.begin() + 1, list.end()), nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 1u);
    // When every entry is unusable the result is std::nullopt and not an empty list, so callers
    // need a single check.
    EXPECT_FALSE(HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(
        platform::Array{Dictionary{}, Dictionary{{"url", 1}}}, several));
}

TEST_F(NativeAdImageTest, APictureLoadsAtItsScaleOnce) {
    // The picture is 64 pixels wide, so at scale 2 its size must come out as 32 by 32.
    auto image = imageAt(url("icon.png"), 2);
    EXPECT_EQ(load(image), std::nullopt);
    ASSERT_NE(image->image(), nullptr);
    EXPECT_EQ(image->image()->pixelWidth(), 64);
    EXPECT_EQ(image->image()->size(), (platform::render::Size{32, 32}));
    EXPECT_EQ(server.requestCount("/hads/creatives/native/icon.png"), 1u);
    // Already there: answered without a request.
    EXPECT_EQ(load(image), std::nullopt);
    // The count is still 1, which shows that the second load used the stored picture.
    EXPECT_EQ(server.requestCount("/hads/creatives/native/icon.png"), 1u);
}

TEST_F(NativeAdImageTest, WhatIsNoPictureFails) {
    // All three bodies fail in decoding, not in transport. The first two come with status 200 and
    // an image content type, so neither of those may be taken as proof of a picture.
    server.serve("/empty.png", AdServerResponse{200, {}, "", "image/png"});
    server.serve("/text.png", AdServerResponse{200, {}, "hello", "image/png"});
    server.serve("/missing.png", AdServerResponse{404, {}, "not here", "text/plain"});
    struct Case {
        std::string path;
        // The byte count in the message is the length of the body: "hello" gives 5 and "not here"
        // gives 8.
        std::string ending;
    } cases[] = {{"/empty.png", ". Received 0 bytes."},
                 {"/text.png", ". Received 5 bytes."},
                 {"/missing.png", ". Received 8 bytes."}};
    for (const Case& c : cases) {
        auto image = imageAt(server.URLString(c.path));
        auto error = load(image);
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->domain, "com.heron.ads.internal");
        EXPECT_EQ(error->code, 2);
        // The description contains the object's own address, so the expected text has to be built
        // from this same image.
        EXPECT_EQ(error->localizedDescription(),
                  "Failed to load " + image->description() + c.ending);
        EXPECT_EQ(image->image(), nullptr);
    }
    // Pictures only in the formats the SDK shows, and only of a size a screen can use, each
    // refused at once however long it would take to draw: an SVG asking for a blur over 16
    // million pixels, a GIF declaring 31 million pixels in 35 bytes, a bitmap.
    const uint8_t gif[] = {'G',  'I',  'F',  '8',  '9', 'a', 0xe0, 0x15, 0xe0, 0x15, 0x80, 0,
                           0,    0xff, 0,    0,    0,   0,   0,    0x2c, 0,    0,    0,    0,
                           0xe0, 0x15, 0xe0, 0x15, 0,   2,   2,    0x44, 0x01, 0,    0x3b};
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="4000">)"
        R"(<filter id="f"><feGaussianBlur stdDeviation="400"/></filter>)"
        R"svg(<rect width="4000" height="4000" fill="red" filter="url(#f)"/></svg>)svg";
    const uint8_t bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0,    0, 1, 0,
                           0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0,    0, 0, 0,
                           0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0xff, 0};
    server.serve("/blurred.svg", AdServerResponse{200, {}, svg, "image/svg+xml"});
    // The length is passed explicitly because the data contains zero bytes, at which a string
    // built from the pointer alone would end.
    server.serve(
        "/huge.gif",
        AdServerResponse{
            200, {}, std::string(reinterpret_cast<const char*>(gif), sizeof gif), "image/gif"});
    server.serve(
        "/one.bmp",
        AdServerResponse{
            200, {}, std::string(reinterpret_cast<const char*>(bmp), sizeof bmp), "image/bmp"});
    for (const std::string path : {"/blurred.svg", "/huge.gif", "/one.bmp"}) {
        auto image = imageAt(server.URLString(path));
        // The clock covers the whole helper, including its 0.05 s wait for a second answer, so the
        // limit leaves ample room for a prompt refusal while a full drawing would be expected to
        // overrun it.
        const auto started = std::chrono::steady_clock::now();
        auto error = load(image);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                  2.0)
            << path;
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->code, 2);
        // Only the start of the message is compared, which leaves the byte counts of these bodies
        // out of the test.
        EXPECT_EQ(error->localizedDescription().rfind("Failed to load " + image->description(), 0),
                  0u)
            << error->localizedDescription();
        EXPECT_EQ(image->image(), nullptr);
    }

    // A connection error goes to the caller as it is.
    auto refused = imageAt("https://127.0.0.1:1/x.png");
    auto error = load(refused);
    ASSERT_TRUE(error);
    // A different domain shows that the transport error was handed on and not wrapped in the
    // internal one.
    EXPECT_NE(error->domain, "com.heron.ads.internal");

    // The server's address never reads a file of the device.
    const auto secret = platform::AppHome::temporary() / "secret.png";
    { std::ofstream(secret, std::ios::binary) << picture("icon.png"); }
    auto local = imageAt("file://" + secret.string());
    error = load(local);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 2);
    // This message is the one for a refused address, which proves that the load stopped before any
    // request; a failed decode would read "Failed to load" instead.
    EXPECT_EQ(error->localizedDescription(),
              "Couldn't create URL request for file://" + secret.string() + ".");
    EXPECT_EQ(local->image(), nullptr);
    std::filesystem::remove(secret);
}

}  // namespace
