#include "ads/formats/native/HRNNativeAdImage.h"

#include "ads/formats/native/HRNAdLoaderOptions.h"
#include "ads/formats/native/HRNNativeAdTestSupport_test.h"
#include "platform/foundation/AppHome.h"

namespace {

using hrntest::spin;
using peers::AdServerResponse;
using platform::Dictionary;

class NativeAdImageTest : public hrntest::NativeAdServerTest {
  protected:
    // Loads the image and waits for its one answer.
    std::optional<platform::Error> load(const std::shared_ptr<HRNNativeAdImage>& image) {
        int calls = 0;
        std::optional<platform::Error> result;
        image->loadImageWithCompletionHandler([&](const std::optional<platform::Error>& error) {
            ++calls;
            result = error;
        });
        EXPECT_TRUE(spin([&] { return calls > 0; }));
        spin([] { return false; }, 0.05);
        EXPECT_EQ(calls, 1);
        return result;
    }
    std::shared_ptr<HRNNativeAdImage> imageAt(const std::string& url, double scale = 1) {
        return HRNNativeAdImage::initWithDictionary(Dictionary{{"url", url}, {"scale", scale}});
    }
};

TEST_F(NativeAdImageTest, ImageDictionariesAndLists) {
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
    EXPECT_NE(optional->description().find(" scale: 3.000000 URL: https://a.test/j.png>"),
              std::string::npos);
    EXPECT_EQ(optional->description().rfind("<HRNNativeAdImage: 0x", 0), 0u);

    for (const platform::Value& bad :
         {platform::Value(Dictionary{}), platform::Value(Dictionary{{"url", 5}}),
          platform::Value(Dictionary{{"url", "no scheme"}}), platform::Value("https://a.test/")})
        EXPECT_EQ(HRNNativeAdImage::initWithDictionary(bad), nullptr);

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
    auto first = HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(
        platform::Array(list.begin() + 1, list.end()), nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 1u);
    EXPECT_FALSE(HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(
        platform::Array{Dictionary{}, Dictionary{{"url", 1}}}, several));
}

TEST_F(NativeAdImageTest, APictureLoadsAtItsScaleOnce) {
    auto image = imageAt(url("icon.png"), 2);
    EXPECT_EQ(load(image), std::nullopt);
    ASSERT_NE(image->image(), nullptr);
    EXPECT_EQ(image->image()->pixelWidth(), 64);
    EXPECT_EQ(image->image()->size(), platform::render::Size(32, 32));
    EXPECT_EQ(server.requestCount("/hads/creatives/native/icon.png"), 1u);
    // Already there: answered without a request.
    EXPECT_EQ(load(image), std::nullopt);
    EXPECT_EQ(server.requestCount("/hads/creatives/native/icon.png"), 1u);
}

TEST_F(NativeAdImageTest, WhatIsNoPictureFails) {
    server.serve("/empty.png", AdServerResponse{200, {}, "", "image/png"});
    server.serve("/text.png", AdServerResponse{200, {}, "hello", "image/png"});
    server.serve("/missing.png", AdServerResponse{404, {}, "not here", "text/plain"});
    struct Case {
        std::string path;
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
        EXPECT_EQ(error->localizedDescription(),
                  "Failed to load " + image->description() + c.ending);
        EXPECT_EQ(image->image(), nullptr);
    }
    // A connection error goes to the caller as it is.
    auto refused = imageAt("https://127.0.0.1:1/x.png");
    auto error = load(refused);
    ASSERT_TRUE(error);
    EXPECT_NE(error->domain, "com.heron.ads.internal");

    // The server's address never reads a file of the device.
    const auto secret = platform::AppHome::temporary() / "secret.png";
    { std::ofstream(secret, std::ios::binary) << picture("icon.png"); }
    auto local = imageAt("file://" + secret.string());
    error = load(local);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 2);
    EXPECT_EQ(error->localizedDescription(),
              "Couldn't create URL request for file://" + secret.string() + ".");
    EXPECT_EQ(local->image(), nullptr);
    std::filesystem::remove(secret);
}

}  // namespace
