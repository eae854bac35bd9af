#include "peers/puffin-api/PuffinAdCatalog.h"

#include <gtest/gtest.h>

#include "platform/render/Image.h"

namespace peers {
namespace {

using platform::Value;

// The value of a web-template ad's parameter ("{% reward_amount %}"), or "".
std::string catalogParam(const Value& ad, const std::string& param) {
    for (const Value& element : *ad.find("webview")->find("elements")->array())
        if (const Value* name = element.find("param"); name && name->asString() == param)
            return element.find("value")->asString();
    return "";
}

// The players read Chinese and are granted 10000 vouchers for a rewarded video: the end screen
// and the toasters say so, the install buttons say "立即安装", and nothing is left in English.
TEST(PuffinAdCatalog, TheAdsSpeakChineseAndAnnounceTheGamesReward) {
    const PuffinAdCatalog catalog("http://assets.test");
    const std::string endcard = puffinTemplateFile("endcard/index.html");
    const std::string card = puffinTemplateFile("card/index.html");
    for (const std::string& page : {endcard, card}) {
        EXPECT_NE(page.find(">立即安装<"), std::string::npos);
        EXPECT_NE(page.find("id=\"close\""), std::string::npos);
        for (const char* english : {"Install", "coins", ">Close<"})
            EXPECT_EQ(page.find(english), std::string::npos) << english;
    }
    EXPECT_NE(endcard.find("恭喜获得"), std::string::npos);
    EXPECT_NE(endcard.find("{% reward_amount %} {% reward_currency %}"), std::string::npos);

    const Value rewarded = catalog.webviewRewardedVideo();
    EXPECT_EQ(catalogParam(rewarded, "{% reward_amount %}"), "10000");
    EXPECT_EQ(catalogParam(rewarded, "{% reward_currency %}"), "买房代金券");

    Value video = catalog.nativeVideoAd();
    EXPECT_EQ(video["ux"]["post-video-reward-toaster"]["text"].asString(),
              "已获得 10000 买房代金券");
    EXPECT_EQ(video["ux"]["post-video-toaster"]["tagline"].asString(), "免费畅玩");
    Value interstitial = catalog.nativeVideoAd("nv", PuffinAdCatalog::Grants::Nothing);
    EXPECT_EQ(interstitial["ux"].find("post-video-reward-toaster"), nullptr);

    Value more = catalog.moreApps();
    EXPECT_EQ(more["assets"]["header-text"].asString(), "精选游戏");
    for (const Value& cell : *more.find("cells")->array())
        EXPECT_EQ(cell.find("description")->asString().find_first_of("abcdefghijklmnopqrstuvwxyz"),
                  std::string::npos)
            << cell.find("description")->asString();
}

// Each button picture carries its label: white ink across its middle on its own colour, which
// its edges keep. The still ad is a poster of the app around a middle of its own colour.
TEST(PuffinAdCatalog, ButtonPicturesCarryTheirLabels) {
    const char* buttons[] = {"video-click-button.png",        "post-video-button.png",
                             "video-confirmation-button.png", "replay-portrait.png",
                             "more-install-button.png",       "more-play-button.png"};
    for (const char* name : buttons) {
        SCOPED_TRACE(name);
        const auto image = platform::render::Image::fromData(puffinCatalogPicture(name), 1);
        ASSERT_TRUE(image);
        const int w = image->pixelWidth(), h = image->pixelHeight();
        const auto edge = image->pixelAt(w / 2, 1);
        EXPECT_LT(edge.red + edge.green + edge.blue, 2) << "a dark button";
        int ink = 0;
        for (int x = 0; x < w; ++x)
            for (int y = h / 3; y < 2 * h / 3; ++y) {
                const auto c = image->pixelAt(x, y);
                ink += c.red > 0.9 && c.green > 0.9 && c.blue > 0.9;
            }
        EXPECT_GT(ink, 8);
        // The label is centred: as much ink left of the middle as right of it, give or take.
        int leftInk = 0;
        for (int x = 0; x < w / 2; ++x)
            for (int y = h / 3; y < 2 * h / 3; ++y) {
                const auto c = image->pixelAt(x, y);
                leftInk += c.red > 0.9 && c.green > 0.9 && c.blue > 0.9;
            }
        EXPECT_NEAR(double(leftInk) / ink, 0.5, 0.2);
    }

    const auto poster =
        platform::render::Image::fromData(puffinCatalogPicture("ad-portrait.png"), 1);
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->pixelAt(160, 284), platform::render::Color::fromRGB255(0x1E, 0x50, 0xC8));
    // Its white download button low down, and the app's icon above.
    const auto button = poster->pixelAt(80, 466);
    EXPECT_GT(button.red + button.green + button.blue, 2.9);
    const auto icon = poster->pixelAt(118, 68);
    EXPECT_GT(icon.red, 0.9);
    EXPECT_LT(icon.blue, 0.2);
}

}  // namespace
}  // namespace peers
