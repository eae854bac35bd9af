#pragma once
// The ads the local Puffin network serves: our own web templates (pages that play a clip, talk
// to the SDK through "pfsdk" URLs and end on an end screen), the pictures of our native ads, and
// the API replies that point at them on the asset server. Tests use the replies as they stand
// or change them; the program serves them as its answers.
//
// Templates:
//  - "endcard": plays the ad's clip ("{% video %}"), reports playing, time and completion, and
//    then shows the end screen: the advertised app's icon ("{% icon %}", the picture its ad
//    clip shows), name and tagline, the reward
//    ("恭喜获得" and "{% reward_amount %} {% reward_currency %}"), an install button "立即安装"
//    (a click) and a close button "X" in the top-right corner, clear of each other.
//  - "card": a still picture ("{% picture %}") with the same install and close buttons.
// Both load "puffin.js", the page side of the bridge: Puffin.send(name, args) navigates to
// "pfsdk://eventhandler/eventtype/<name>/<key>/<value>..." (each part percent-encoded), and
// Puffin.EventHandler.handleNativeEvent(name, json) takes "onForeground" and "onBackground".
//
// Texts are Chinese, as the game's players read them. Each picture has its own colour
// (kAdPortraitColor and the like) at its centre, so that a screenshot's pixels tell which one is
// on screen: the still ads are posters of the advertised app ("Puffin Quest": its icon, name,
// tagline and download button around a middle of the picture's colour), the buttons carry their
// labels, the close buttons a cross.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/foundation/Value.h"

namespace peers {

class PuffinAssetServer;
class PuffinAPIServer;

// 0xRRGGBB of the pictures.
inline constexpr uint32_t kAdPortraitColor = 0x1E50C8;
inline constexpr uint32_t kAdLandscapeColor = 0x7A1EC8;
inline constexpr uint32_t kCloseColor = 0xF0F0F0;
inline constexpr uint32_t kEndcardColor = 0xF2C14E;
inline constexpr uint32_t kCardColor = 0x2E8B57;
inline constexpr uint32_t kInPlayIconColor = 0xC0392B;
// The more-apps page: the header picture and the three apps' icons.
inline constexpr uint32_t kMoreAppsHeaderColor = 0x1565C0;
inline constexpr uint32_t kMoreAppsIconColors[3] = {0xE53935, 0x43A047, 0xFB8C00};

// What a rewarded ad announces: the game's grant for a rewarded video, 10000 of its vouchers.
inline constexpr const char* kPuffinRewardAmount = "10000";
inline constexpr const char* kPuffinRewardCurrency = "买房代金券";

class PuffinAdCatalog {
  public:
    // The clip the tests' video ads play (a file of the clips folder, qen_clipgen's colors.mp4:
    // one colour a second), and the advertised app's ad clip that the program serves
    // (qen-ad-clips' "puffin-quest.mp4").
    static constexpr const char* kClip = "colors.mp4";
    static constexpr const char* kAppClip = "puffin-quest.mp4";

    // Puts the templates and pictures on `assets`, and the clips folder under "/clips".
    static void install(PuffinAssetServer& assets, const std::filesystem::path& clipsFolder);

    // Replies that point at files on the asset server at `assetBaseURL`; every video ad plays
    // `clip` of the clips folder.
    explicit PuffinAdCatalog(std::string assetBaseURL, std::string clip = kClip);

    // "/api/video-prefetch": the clip.
    platform::Value videoPrefetch() const;
    // "/webview/<version>/prefetch": both templates and the clip.
    platform::Value webviewPrefetch() const;
    // A web-template rewarded video on "endcard" ("/webview/<version>/reward/get").
    platform::Value webviewRewardedVideo(const std::string& adId = "rv-web-1") const;
    // A web-template interstitial on "card".
    platform::Value webviewInterstitial(const std::string& adId = "int-web-1") const;
    // A native video ad with every picture, video controls and the toasters ("media-type"
    // "video"): what "/interstitial/get" and "/reward/get" answer, and, with an empty
    // "webview", the web-view ad endpoints too. Only a rewarded one announces its reward on
    // its end screen: an interstitial grants nothing.
    enum class Grants { Reward, Nothing };
    platform::Value nativeVideoAd(const std::string& adId = "native-video-1",
                                  Grants grants = Grants::Reward) const;
    // A native still interstitial (pictures and close buttons only).
    platform::Value nativeImageAd(const std::string& adId = "native-image-1") const;

    // An in-play ad: an app's name and its icons (all three sizes "app-icon.png"), linking to
    // its click tracker.
    platform::Value inPlayAd(const std::string& adId) const;
    // "/api/get_batch": the request's "amount" of in-play ads (at most kMaxInPlayBatch), their
    // ids "inplay-1", "inplay-2", ... counted across the batches of one server; a request
    // without a whole "amount" is refused with 400.
    static constexpr int64_t kMaxInPlayBatch = 50;
    // The more-apps page ("/more/get"): a header with a centred picture, the title and a close
    // picture, then a featured row and two regular rows, each app with its own icon, install
    // and play button pictures, and a link to its click tracker.
    platform::Value moreApps(const std::string& adId = "more-apps-1") const;

    // Where an ad's click leads: its "link", a click tracker on the asset server that redirects
    // twice and ends on the ad's landing page.
    std::string clickURL(const std::string& adId) const;
    std::string landingURL(const std::string& adId) const;

    // The picture asset of one kind ("ad-portrait", "close-landscape", ...): url, checksum.
    platform::Value pictureAsset(const std::string& kind) const;
    std::string clipURL() const;

    // The replies above as the API server's answers: the prefetch paths, rewarded videos from
    // the web template, interstitials as native video ads, in-play batches, the more-apps page.
    void serveOn(PuffinAPIServer& api) const;

  private:
    std::string base_;
    std::string clip_;
};

// The bytes of the catalog's files, for checks: a template file ("endcard/index.html"), a
// picture ("ad-portrait.png").
std::string puffinTemplateFile(const std::string& name);
platform::Data puffinCatalogPicture(const std::string& name);

}  // namespace peers
