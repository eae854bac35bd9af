/*
 * Supplies ad replies as JSON together with the pages, script, pictures and clip those replies
 * point to. One half publishes files on an asset server under /templates, /images and /clips; the
 * other builds replies whose URLs join the same paths to a base URL, so the path strings on both
 * sides must stay in step. Two static tables, one of pictures and one of template files, drive the
 * two halves alike. Pictures are drawn in code and kept after the first use, so a checksum in a
 * reply is taken over the very bytes the asset server was given. The API routes get fixed replies
 * built once, except the batch route, which builds its ads for each request.
 */
#include "peers/puffin-api/PuffinAdCatalog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "peers/adclips/AdClip.h"
#include "peers/puffin-api/PuffinAPIServer.h"
#include "peers/puffin-api/PuffinAssetServer.h"
#include "platform/foundation/Text.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/Text.h"
#include "platform/render/Transform3D.h"
#include "platform/security/Digest.h"

namespace peers {

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using platform::render::Color;
using platform::render::Rect;

// The page side of the bridge, shared by both templates.
constexpr const char* kPuffinJS = R"JS(var Puffin = (function () {
  var video = null;
  var lastSecond = -1;
  function send(name, args) {
    var url = "pfsdk://eventhandler/eventtype/" + encodeURIComponent(name);
    if (args) {
      for (var key in args) {
        url += "/" + encodeURIComponent(key) + "/" + encodeURIComponent(String(args[key]));
      }
    }
    window.location.href = url;
  }
  var handlers = {
    onForeground: function () { if (video && !video.ended) { video.play(); } },
    onBackground: function () { if (video) { video.pause(); } }
  };
  function on(id, type, handler) {
    var element = document.getElementById(id);
    if (element) { element.addEventListener(type, handler); }
  }
  // The bar along the bottom fills as the clip plays; the seconds left are beside it.
  function showProgress() {
    var bar = document.getElementById("progress");
    var left = document.getElementById("timeleft");
    if (!video || !(video.duration > 0)) { return; }
    var done = Math.min(1, video.currentTime / video.duration);
    if (bar) { bar.style.width = (done * 100) + "%"; }
    if (left) { left.textContent = Math.ceil(video.duration - video.currentTime) + "秒"; }
  }
  function start() {
    on("close", "click", function () { send("close"); });
    on("install", "click", function () { send("tracking", {event: "click"}); send("click"); });
    video = document.getElementById("clip");
    if (!video) { send("show"); return; }
    video.addEventListener("loadedmetadata", function () {
      send("totalVideoDuration", {duration: video.duration});
    });
    video.addEventListener("playing", function () {
      send("videoPlaying");
      send("tracking", {event: "start"});
    });
    video.addEventListener("pause", function () { if (!video.ended) { send("videoPaused"); } });
    video.addEventListener("timeupdate", function () {
      showProgress();
      var second = Math.floor(video.currentTime);
      if (second === lastSecond) { return; }
      lastSecond = second;
      send("currentVideoDuration", {duration: video.currentTime});
    });
    video.addEventListener("ended", function () {
      showProgress();
      send("currentVideoDuration", {duration: video.duration});
      send("videoCompleted");
      send("tracking", {event: "complete", "%%SECONDS%%": video.duration});
      document.getElementById("endcard").style.display = "block";
    });
    video.addEventListener("error", function () {
      send("error", {message: "the clip could not play"});
    });
    send("show");
    video.play();
  }
  return {
    send: send,
    start: start,
    EventHandler: {
      handleNativeEvent: function (name, json) {
        var handler = handlers[name];
        if (handler) { handler(json ? JSON.parse(json) : null); }
      }
    }
  };
})();
)JS";

// The script and icon placeholders are named by the template's files in the prefetch reply, the
// video and reward ones by the elements of webviewRewardedVideo. The script finds its elements by
// id, and its "ended" handler uses "endcard" without a null check, so a page with a "clip" element
// needs an "endcard" too. The install and close buttons sit inside the hidden end card and can't
// be clicked until the clip has ended.
constexpr const char* kEndcardHTML = R"HTML(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Puffin</title>
<script src="{% script %}"></script>
</head>
<body style="margin:0;background-color:#101820;font-family:sans-serif">
<video id="clip" src="{% video %}" playsinline style="position:absolute;left:0;top:0;width:100%;height:100%"></video>
<div id="track" style="position:absolute;left:0;top:548px;width:100%;height:20px;background-color:#333333">
<div id="progress" style="width:0%;height:6px;margin-top:7px;background-color:#F2C14E"></div>
</div>
<div style="position:absolute;left:8px;top:524px;width:48px;height:22px;background-color:#F0F0F0;text-align:center"><div id="timeleft" style="margin-top:2px"></div></div>
<div id="endcard" style="display:none;position:absolute;left:0;top:0;width:100%;height:100%;background-color:#F2C14E">
<img id="icon" src="{% icon %}" alt="Puffin Quest" style="position:absolute;left:112px;top:36px;width:96px;height:96px">
<div id="name" style="position:absolute;left:0;top:142px;width:100%;text-align:center;font-size:24px;font-weight:bold;color:#101820">Puffin Quest</div>
<div id="tagline" style="position:absolute;left:0;top:178px;width:100%;text-align:center;font-size:15px;color:#3A2A00">海岛大冒险，扬帆出发！</div>
<div id="reward" style="position:absolute;left:20px;top:212px;width:280px;height:68px;border-radius:12px;background-color:#FFFFFF;text-align:center"><div style="margin-top:8px;font-size:14px;color:#6B4E00">恭喜获得</div><div style="font-size:20px;font-weight:bold;color:#C0392B">{% reward_amount %} {% reward_currency %}</div></div>
<div id="install" style="position:absolute;left:60px;top:400px;width:200px;height:60px;border-radius:30px;background-color:#1B6E3F;text-align:center;color:#FFFFFF;font-size:20px;font-weight:bold"><div style="margin-top:16px">立即安装</div></div>
<div id="close" style="position:absolute;left:270px;top:10px;width:40px;height:40px;background-color:#F0F0F0;text-align:center"><div style="margin-top:10px">X</div></div>
</div>
<script>Puffin.start();</script>
</body>
</html>
)HTML";

// There is no "clip" element here, so the script's start() wires the two buttons, sends "show" and
// returns. No start or complete tracking comes from this page, which is why webviewInterstitial
// lists a click event alone.
constexpr const char* kCardHTML = R"HTML(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Puffin</title>
<script src="{% script %}"></script>
</head>
<body style="margin:0;background-color:#2E8B57;font-family:sans-serif">
<img id="picture" src="{% picture %}" style="position:absolute;left:0;top:0;width:100%;height:100%">
<div id="install" style="position:absolute;left:60px;top:400px;width:200px;height:60px;border-radius:30px;background-color:#F2C14E;text-align:center;color:#101820;font-size:20px;font-weight:bold"><div style="margin-top:16px">立即安装</div></div>
<div id="close" style="position:absolute;left:270px;top:10px;width:40px;height:40px;background-color:#F0F0F0;text-align:center"><div style="margin-top:10px">X</div></div>
<script>Puffin.start();</script>
</body>
</html>
)HTML";

// Takes 0xRRGGBB: 0xF2C14E gives red 242, green 193 and blue 78. Bits above the low 24 are masked
// away.
Color colorOf(uint32_t rgb) {
    return Color::fromRGB255((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// One row of the picture table, with its size in points. Rows are filled by position, so the order
// of the fields matters: an Icon row has to pass nullptr for the label to reach the scale.
struct Picture {
    double width;
    double height;
    uint32_t color;
    // Solid: one colour; Frame: its border; Cross: a round close button; Button: a button with
    // its label; Poster: the advertised app's still ad, its middle left in `color`; Icon: the
    // app's icon.
    enum Kind { Solid, Frame, Cross, Button, Poster, Icon } kind = Solid;
    // Read for Button alone, where draw turns it into a std::string without a check, so a Button
    // row must have a label.
    const char* label = nullptr;
    double scale = 1;  // pixels a point, told to the SDK as the asset's "scale"
};

// The advertised app's look, as its clip has it.
constexpr uint32_t kPuffinQuestIconColor = 0xF57C00;
// The poster and the video ad's toaster use this constant, but the end card page, inPlayAd and
// moreApps spell the name out themselves. A rename has to touch those as well; the tagline below
// is likewise repeated in the page and in moreApps.
constexpr const char* kPuffinQuestName = "Puffin Quest";
constexpr const char* kPuffinQuestTagline = "海岛大冒险，扬帆出发！";

// The key serves as the file name under /images, as the kind plus ".png" in pictureAsset, and as
// the name of an image in templateFiles. A new row is published by install with no further change;
// renaming one means changing those users too.
const std::map<std::string, Picture>& pictures() {
    static const std::map<std::string, Picture> table = {
        {"ad-portrait.png", {320, 568, kAdPortraitColor, Picture::Poster}},
        {"ad-landscape.png", {568, 320, kAdLandscapeColor, Picture::Poster}},
        {"frame-portrait.png", {320, 568, kCloseColor, Picture::Frame}},
        {"frame-landscape.png", {568, 320, kCloseColor, Picture::Frame}},
        {"close-portrait.png", {40, 40, kCloseColor, Picture::Cross}},
        {"close-landscape.png", {40, 40, kCloseColor, Picture::Cross}},
        {"replay-portrait.png", {60, 60, 0x2E7D4F, Picture::Button, "重播"}},
        {"replay-landscape.png", {60, 60, 0x2E7D4F, Picture::Button, "重播"}},
        {"video-click-button.png", {120, 36, 0xC8551B, Picture::Button, "立即下载"}},
        {"post-video-icon.png", {60, 60, kPuffinQuestIconColor, Picture::Icon, nullptr, 2}},
        {"post-video-button.png", {120, 40, 0x1B6E3F, Picture::Button, "立即安装"}},
        {"video-confirmation-button.png", {140, 44, 0x1B6E3F, Picture::Button, "继续观看"}},
        {"video-confirmation-icon.png", {44, 44, kPuffinQuestIconColor, Picture::Icon, nullptr, 2}},
        {"post-video-reward-icon.png", {40, 40, 0xF2C14E, Picture::Button, "券"}},
        {"card.png", {320, 568, kCardColor}},
        {"icon.png", {192, 192, kPuffinQuestIconColor, Picture::Icon}},
        {"app-icon.png", {114, 114, kInPlayIconColor}},
        {"more-header.png", {120, 30, kMoreAppsHeaderColor}},
        {"more-close.png", {30, 30, kCloseColor, Picture::Cross}},
        {"more-install-button.png", {76, 30, 0x2E7D32, Picture::Button, "安装"}},
        {"more-play-button.png", {70, 36, 0x6A1B9A, Picture::Button, "打开"}},
        {"more-icon-1.png", {57, 57, kMoreAppsIconColors[0]}},
        {"more-icon-2.png", {57, 57, kMoreAppsIconColors[1]}},
        {"more-icon-3.png", {57, 57, kMoreAppsIconColors[2]}},
    };
    return table;
}

// The advertised app's icon in `box`, as its ad clip shows it.
void drawPuffinQuestIcon(platform::render::Canvas& canvas, const Rect& box) {
    // When the clip has no app entry nothing is drawn: an Icon picture stays blank and a poster
    // shows its plain colour there.
    if (const AdClipApp* app = adClipApp(PuffinAdCatalog::kAppClip))
        drawAdClipAppIcon(canvas, *app, box);
}

// Text centred across `box`, one line, from its top.
void drawPuffinCatalogText(platform::render::Canvas& canvas,
                           const std::string& text,
                           const Rect& box,
                           double size,
                           const Color& color) {
    platform::render::TextOptions options;
    options.alignment = platform::render::TextAlignment::Center;
    options.numberOfLines = 1;
    canvas.drawText(text, box, platform::render::Font::system(size, true), color, options);
}

// The still ad: the app's icon, name and tagline above, its download button below, and the
// middle of the picture (its centre most of all) in the picture's own colour.
void drawPuffinPoster(platform::render::Canvas& canvas, const Picture& picture) {
    // The coordinates are fixed for the two poster sizes in the table, 320 by 568 and 568 by 320.
    // In landscape the text column starts at 160 and is 568 - 180 = 388 wide, leaving 20 at the
    // right; the button then starts at 160 + 194 - 100 = 254, centred under the text.
    const bool portrait = picture.height > picture.width;
    const Rect icon = portrait ? Rect(110, 60, 100, 100) : Rect(40, 60, 100, 100);
    const double textX = portrait ? 0 : 160;
    const double textWidth = portrait ? picture.width : picture.width - 180;
    const double top = portrait ? 176 : 64;
    drawPuffinQuestIcon(canvas, icon);
    drawPuffinCatalogText(canvas, kPuffinQuestName, {textX, top, textWidth, 40}, 28,
                          Color::white());
    drawPuffinCatalogText(canvas, kPuffinQuestTagline, {textX, top + 44, textWidth, 28}, 16,
                          Color::white());
    const Rect button =
        portrait ? Rect(60, 440, 200, 52) : Rect(textX + textWidth / 2 - 100, 220, 200, 52);
    // A radius of 26 is half the button's height of 52, which makes its ends fully round. The
    // label starts 12 below the button's top because text is drawn from the top of its box, not
    // centred vertically.
    canvas.fillRect(button, Color::white(), 26);
    drawPuffinCatalogText(canvas, "立即下载",
                          {button.origin.x, button.origin.y + 12, button.width(), 30}, 20,
                          colorOf(picture.color));
}

// Renders one table row to PNG bytes. All drawing is in points; the bitmap takes the scale, so the
// cases below needn't know about it.
platform::Data draw(const Picture& picture) {
    platform::render::Bitmap bitmap({picture.width, picture.height}, picture.scale);
    platform::render::Canvas canvas(bitmap);
    const Rect all{0, 0, picture.width, picture.height};
    switch (picture.kind) {
        case Picture::Solid:
            canvas.fillRect(all, colorOf(picture.color));
            break;
        case Picture::Frame:
            canvas.strokeRect(all, colorOf(picture.color), 6);
            break;
        case Picture::Button: {
            // The corner radius is a quarter of the height, capped at 8: a 36 high button gets 8,
            // a 30 high one 7.5.
            canvas.fillRect(all, colorOf(picture.color), std::min(8.0, picture.height / 4));
            // The height sets the text size unless the width is tighter. A 120 by 36 button gets
            // min(16.2, 26.1) = 16.2, a 60 by 60 one min(27, 13.0) = 13.0. The width limit keeps a
            // label of four full-width characters inside, since four ems are then about 87 percent
            // of the width; a longer label would need another divisor.
            const double size = std::min(picture.height * 0.45, picture.width / 4.6);
            drawPuffinCatalogText(
                canvas, picture.label,
                {0, (picture.height - size * 1.45) / 2, picture.width, size * 1.6}, size,
                Color::white());
            break;
        }
        case Picture::Poster:
            canvas.fillRect(all, colorOf(picture.color));
            drawPuffinPoster(canvas, picture);
            break;
        case Picture::Icon:
            drawPuffinQuestIcon(canvas, all);
            break;
        case Picture::Cross: {
            // A round button with an X: two bars crossing at its centre, turned 45 degrees.
            canvas.fillRect(all, colorOf(picture.color), picture.width / 2);
            const double side = std::min(picture.width, picture.height);
            // The bar is centred on the origin, so a rotation turns it about its own middle. For a
            // 40 by 40 button it runs from (-12, -2) and is 24 by 4.
            const Rect bar{-side * 0.3, -side * 0.05, side * 0.6, side * 0.1};
            for (const double angle : {M_PI / 4, -M_PI / 4}) {
                // Saving and restoring around each bar makes the second start from the plain
                // canvas; otherwise its move and turn would add to those of the first.
                canvas.save();
                // The origin moves to the button's centre before the rotation is applied. The
                // other way round, the offset itself would be rotated and the bar would land off
                // centre.
                canvas.translate(picture.width / 2, picture.height / 2);
                canvas.concat(platform::render::Transform3D::makeRotation(angle, 0, 0, 1));
                canvas.fillRect(bar, colorOf(0x202020));
                canvas.restore();
            }
            break;
        }
    }
    return bitmap.pngData();
}

// A file of a web template. The type is sent in the prefetch reply and also picks the source of
// the bytes in install: "image" means the picture table, anything else puffinTemplateFile.
struct TemplateFile {
    const char* name;
    const char* type;
    // Null for index.html, which is the page itself and so fills no placeholder.
    const char* param;  // the placeholder that names the file in the page, or null
};

// The files of each template as the prefetch reply lists them.
const std::map<std::string, std::vector<TemplateFile>>& templateFiles() {
    // The placeholders must match the page text character for character, and image names must be
    // keys of pictures(). Both templates list the script, so it is published twice, once under
    // each template's folder.
    static const std::map<std::string, std::vector<TemplateFile>> table = {
        {"endcard",
         {{"index.html", "html", nullptr},
          {"puffin.js", "js", "{% script %}"},
          {"icon.png", "image", "{% icon %}"}}},
        {"card",
         {{"index.html", "html", nullptr},
          {"puffin.js", "js", "{% script %}"},
          {"card.png", "image", "{% picture %}"}}},
    };
    return table;
}

}  // namespace

// Matches the full "template/file" name and returns the text with its placeholders still unfilled.
// An unknown name gives an empty string, which install would publish as an empty file, so a new
// text entry in templateFiles needs a branch here as well.
std::string puffinTemplateFile(const std::string& name) {
    if (name == "endcard/index.html") return kEndcardHTML;
    if (name == "card/index.html") return kCardHTML;
    if (name == "endcard/puffin.js" || name == "card/puffin.js") return kPuffinJS;
    return "";
}

// Draws a picture on its first request and hands out the kept bytes after that. An unknown name
// gives empty data and is not remembered.
platform::Data puffinCatalogPicture(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, platform::Data> drawn;
    // Held through the drawing as well as the lookup, so threads asking for the same picture draw
    // it once, at the cost of making requests for other pictures wait.
    std::lock_guard lock(mutex);
    auto it = drawn.find(name);
    if (it != drawn.end()) return it->second;
    auto picture = pictures().find(name);
    if (picture == pictures().end()) return {};
    // The right side is evaluated before drawn[name] creates its entry, so a draw that throws
    // leaves no empty picture behind to be returned later.
    return drawn[name] = draw(picture->second);
}

// Publishes the files that the replies' URLs name. It uses no state of a catalog, but the server
// it fills has to be the one reached through the base URL given to the constructor.
void PuffinAdCatalog::install(PuffinAssetServer& assets, const std::filesystem::path& clipsFolder) {
    for (const auto& [id, files] : templateFiles()) {
        for (const auto& file : files) {
            const std::string name = id + "/" + file.name;
            // Made a std::string so that == compares the text; between two const char pointers it
            // would compare addresses.
            if (std::string(file.type) == "image")
                assets.put("/templates/" + name, puffinCatalogPicture(file.name));
            else
                assets.put("/templates/" + name,
                           platform::Data::fromString(puffinTemplateFile(name)));
        }
    }
    // The pictures used by templates, card.png and icon.png, are published here too, so they can
    // be fetched from both /templates and /images.
    for (const auto& [name, picture] : pictures())
        assets.put("/images/" + name, puffinCatalogPicture(name));
    assets.serveFolder("/clips", clipsFolder);
}

// The base URL must not end in a slash, as each path appended to it begins with one.
PuffinAdCatalog::PuffinAdCatalog(std::string assetBaseURL, std::string clip)
    : base_(std::move(assetBaseURL)), clip_(std::move(clip)) {}

// The clip name is the file name under the clips folder and also the video's id in the replies. It
// goes into the URL unescaped, so it has to be fit for one already.
std::string PuffinAdCatalog::clipURL() const {
    return base_ + "/clips/" + clip_;
}

// Describes a picture by URL and SHA-1 of its PNG bytes. The kind is the table key without ".png";
// a misspelt kind raises no error but yields a URL that install never filled and the checksum of
// empty data.
Value PuffinAdCatalog::pictureAsset(const std::string& kind) const {
    const std::string name = kind + ".png";
    Dictionary asset{{"url", base_ + "/images/" + name},
                     {"checksum", platform::security::sha1Hex(puffinCatalogPicture(name))}};
    // The scale is sent only when it differs from 1: "post-video-icon" carries a scale of 2, while
    // "replay-portrait" has no such key.
    if (auto picture = pictures().find(name);
        picture != pictures().end() && picture->second.scale != 1)
        asset["scale"] = picture->second.scale;
    return asset;
}

Value PuffinAdCatalog::videoPrefetch() const {
    return Dictionary{{"status", 200},
                      {"videos", Array{Dictionary{{"id", clip_}, {"video", clipURL()}}}}};
}

// Walks the same table as install and builds each URL from the same template id and file name, so
// an added file shows up in both without further work.
Value PuffinAdCatalog::webviewPrefetch() const {
    Array templates;
    for (const auto& [id, files] : templateFiles()) {
        Array elements;
        for (const auto& file : files) {
            Dictionary element{{"name", file.name},
                               {"type", file.type},
                               {"value", base_ + "/templates/" + id + "/" + file.name}};
            // The key is left out, not sent as null, for a file that fills no placeholder.
            if (file.param) element["param"] = file.param;
            elements.emplace_back(std::move(element));
        }
        Dictionary entry{{"template", id}, {"elements", std::move(elements)}};
        templates.emplace_back(std::move(entry));
    }
    return Dictionary{
        {"status", 200},
        {"message", "ok"},
        {"cache_assets",
         Dictionary{{"templates", std::move(templates)},
                    {"videos", Array{Dictionary{{"name", clip_}, {"value", clipURL()}}}}}}};
}

namespace {

// The outer fields shared by the webview ads; callers supply the template, events and elements in
// the webview dictionary. Campaign and creative names are derived from the ad id, so ads with
// different ids differ there too.
Dictionary webviewAd(const std::string& adId,
                     const std::string& link,
                     Dictionary webview,
                     const std::string& mediaType) {
    return Dictionary{{"status", 200},
                      {"message", "ok"},
                      {"ad_id", adId},
                      {"media-type", mediaType},
                      {"to", "itunes"},
                      {"link", link},
                      {"cgn", "campaign-" + adId},
                      {"creative", "creative-" + adId},
                      {"animation", 6},
                      {"webview", std::move(webview)}};
}

// An element carrying a plain value for a placeholder, as opposed to a file element, which has its
// own type and a URL as value.
Dictionary param(const char* placeholder, Value value) {
    return Dictionary{{"type", "param"}, {"param", placeholder}, {"value", std::move(value)}};
}

}  // namespace

std::string PuffinAdCatalog::landingURL(const std::string& adId) const {
    return base_ + "/landing/" + adId;
}

// The landing URL travels as the value of the "to" query parameter, so it is escaped to keep its
// own punctuation from being read as part of the outer URL.
std::string PuffinAdCatalog::clickURL(const std::string& adId) const {
    return base_ + "/redirect/2?to=" + platform::percentEscape(landingURL(adId));
}

Value PuffinAdCatalog::webviewRewardedVideo(const std::string& adId) const {
    // The keys are the event names the page's script sends with "tracking". The %%SECONDS%% in the
    // complete URL is also the argument name the script sends with the clip's duration, so a 12.5
    // second clip reports %%SECONDS%% as 12.5. Both spellings have to change together.
    Dictionary events{
        {"start", Array{base_ + "/track/start?ad=" + adId}},
        {"complete", Array{base_ + "/track/complete?ad=" + adId + "&seconds=%%SECONDS%%"}},
        {"click", Array{base_ + "/track/click?ad=" + adId}},
    };
    // These fill the placeholders that the template's own files leave open. The video is named by
    // clip_, as in the "videos" list of webviewPrefetch.
    Array elements{
        param("{% reward_amount %}", kPuffinRewardAmount),
        param("{% reward_currency %}", kPuffinRewardCurrency),
        Dictionary{
            {"name", clip_}, {"type", "video"}, {"value", clipURL()}, {"param", "{% video %}"}},
    };
    return webviewAd(adId, clickURL(adId),
                     Dictionary{{"template", "endcard"},
                                {"events", std::move(events)},
                                {"elements", std::move(elements)},
                                {"metadata", Dictionary{{"ad_id", adId}, {"template", "endcard"}}}},
                     "video");
}

// The elements are empty because the card page has just a script and a picture placeholder, and
// the template's files name both.
Value PuffinAdCatalog::webviewInterstitial(const std::string& adId) const {
    return webviewAd(
        adId, clickURL(adId),
        Dictionary{{"template", "card"},
                   {"events", Dictionary{{"click", Array{base_ + "/track/click?ad=" + adId}}}},
                   {"elements", Array{}},
                   {"metadata", Dictionary{{"ad_id", adId}, {"template", "card"}}}},
        "image");
}

// Also the starting point of nativeVideoAd, so a field changed or added here appears in the video
// ads as well.
Value PuffinAdCatalog::nativeImageAd(const std::string& adId) const {
    Dictionary assets;
    for (const char* kind : {"ad-portrait", "ad-landscape", "frame-portrait", "frame-landscape",
                             "close-portrait", "close-landscape"})
        assets[kind] = pictureAsset(kind);
    return Dictionary{{"status", 200},
                      {"message", "ok"},
                      {"ad_id", adId},
                      {"type", "native"},
                      {"media-type", "image"},
                      {"to", "itunes"},
                      {"link", clickURL(adId)},
                      {"cgn", "campaign-" + adId},
                      {"creative", "creative-" + adId},
                      {"animation", 6},
                      {"assets", std::move(assets)},
                      {"webview", Dictionary{{"elements", Array{}}}}};
}

Value PuffinAdCatalog::nativeVideoAd(const std::string& adId, Grants grants) const {
    Value ad = nativeImageAd(adId);
    ad["media-type"] = "video";
    // Everything written through this reference comes before new keys are added to ad, so the code
    // doesn't rely on the reference surviving an insert. Keep later additions to the assets above
    // the "ux" block.
    Value& assets = ad["assets"];
    for (const char* kind : {"replay-portrait", "replay-landscape", "video-click-button",
                             "post-video-icon", "post-video-button", "post-video-reward-icon"})
        assets[kind] = pictureAsset(kind);
    // One clip stands in for both orientations, under the same id that videoPrefetch announces.
    const Value video = Dictionary{{"url", clipURL()}, {"id", clip_}, {"local-file", clip_}};
    assets["video-portrait"] = video;
    assets["video-landscape"] = video;
    ad["ux"] = Dictionary{
        {"video-controls-background",
         Dictionary{{"color", "#000000"}, {"border-color", "#000000"}}},
        {"video-progress-timer-enabled", 1},
        {"progress", Dictionary{{"delay", 0},
                                {"background-color", "#333333"},
                                {"progress-color", "#F2C14E"},
                                {"border-color", "#FFFFFF"},
                                {"radius", 4}}},
        {"post-video-toaster", Dictionary{{"title", kPuffinQuestName}, {"tagline", "免费畅玩"}}},
        {"delay", 2},
    };
    // This must follow the assignment of ad["ux"], which would otherwise replace the toaster. The
    // text begins with a std::string because two character literals can't be joined with +.
    if (grants == Grants::Reward)
        ad["ux"]["post-video-reward-toaster"] = Dictionary{
            {"position", "inside-top"},
            {"text", std::string("已获得 ") + kPuffinRewardAmount + " " + kPuffinRewardCurrency}};
    ad["videos"] = Array{Dictionary{{"id", clip_}, {"video", clipURL()}}};
    return ad;
}

Value PuffinAdCatalog::inPlayAd(const std::string& adId) const {
    // The same URL is given for all three sizes, as a plain string without the checksum that
    // pictureAsset adds.
    const std::string icon = base_ + "/images/app-icon.png";
    return Dictionary{{"status", 200},
                      {"message", "ok"},
                      {"ad_id", adId},
                      {"type", "in-play"},
                      {"to", "itunes"},
                      {"link", clickURL(adId)},
                      {"cgn", "campaign-" + adId},
                      {"creative", "creative-" + adId},
                      {"name", "Puffin Quest " + adId},
                      {"icons", Dictionary{{"sm", icon}, {"md", icon}, {"lg", icon}}}};
}

Value PuffinAdCatalog::moreApps(const std::string& adId) const {
    Dictionary assets{{"background-color", "#21a7e7"},
                      {"header-text", "精选游戏"},
                      {"text-color", "#ffffff"},
                      {"header-height", 50},
                      {"header-center", pictureAsset("more-header")},
                      {"close", pictureAsset("more-close")},
                      {"install-button", pictureAsset("more-install-button")},
                      {"play-button", pictureAsset("more-play-button")}};
    struct App {
        const char* type;
        const char* name;
        const char* description;
    };
    // The order matters: an app's position picks its icon, the first getting more-icon-1.png. A
    // fourth app would need a more-icon-4.png row in pictures().
    const App apps[] = {{"featured", "Puffin Quest", "海岛大冒险，扬帆出发！"},
                        {"regular", "Harbour Chess", "海边对弈，棋逢对手"},
                        {"regular", "Tern Mail", "飞鸽传书，一信千里"}};
    Array cells;
    int index = 0;
    for (const App& app : apps) {
        ++index;
        // Each cell gets its own id, and with it its own click and landing URLs: for an ad id of
        // "m" the second app becomes "m-app-2".
        const std::string id = adId + "-app-" + std::to_string(index);
        cells.push_back(Dictionary{
            {"type", app.type},
            {"name", app.name},
            {"description", app.description},
            {"publisher", "Puffin 游戏"},
            {"cgn", "campaign-" + id},
            {"more_type", "app"},
            {"ad_id", id},
            {"link", clickURL(id)},
            {"assets", Dictionary{{"icon", pictureAsset("more-icon-" + std::to_string(index))}}}});
    }
    return Dictionary{{"status", 200}, {"message", "ok"},  {"type", "native"},
                      {"ad_id", adId}, {"assets", assets}, {"cells", std::move(cells)}};
}

// Registers the routes. Fixed replies are built during this call from the catalog as it stands,
// while the batch handler keeps its own copy of the catalog and so doesn't depend on this object
// staying alive.
void PuffinAdCatalog::serveOn(PuffinAPIServer& api) const {
    // Counts the in-play ads handed out. An atomic can't be copied, so the shared pointer lets the
    // handler be copied while all copies go on with one count.
    auto served = std::make_shared<std::atomic<int64_t>>(0);
    api.respond("/api/get_batch", [catalog = *this, served](const PuffinAPIRequest& request) {
        const auto body = request.json();
        const Value* amount = body ? body->find("amount") : nullptr;
        // The order of the tests matters: amount is null when the body isn't JSON or lacks the
        // key, and asInteger is reached only for an integer. Zero is accepted and gives an empty
        // list.
        if (!amount || !amount->isInteger() || amount->asInteger() < 0)
            return PuffinAPIReply::json(Dictionary{{"status", 400}, {"message", "no amount"}}, 400);
        // A larger request is cut to the maximum without an error, so the reply can hold fewer ads
        // than were asked for.
        const int64_t count = std::min(amount->asInteger(), kMaxInPlayBatch);
        Array ads;
        // Numbering runs on across requests: after a first batch of 3, ending at inplay-3, the
        // next starts at inplay-4. Requests handled at the same time may interleave their numbers
        // but never share one.
        for (int64_t i = 0; i < count; ++i)
            ads.push_back(catalog.inPlayAd("inplay-" + std::to_string(++*served)));
        return PuffinAPIReply::json(Dictionary{{"interstitials", std::move(ads)}});
    });
    api.serve("/api/video-prefetch", PuffinAPIReply::json(videoPrefetch()));
    api.serve("/webview/v2/prefetch", PuffinAPIReply::json(webviewPrefetch()));
    api.serve("/webview/v2/reward/get", PuffinAPIReply::json(webviewRewardedVideo()));
    // This webview route answers with a native video ad, whose "webview" block with empty elements
    // comes from nativeImageAd. Grants::Nothing leaves out the reward toaster.
    api.serve("/webview/v2/interstitial/get",
              PuffinAPIReply::json(nativeVideoAd("native-video-1", Grants::Nothing)));
    api.serve("/reward/get", PuffinAPIReply::json(nativeVideoAd()));
    api.serve("/interstitial/get", PuffinAPIReply::json(nativeImageAd()));
    api.serve("/more/get", PuffinAPIReply::json(moreApps()));
}

}  // namespace peers
