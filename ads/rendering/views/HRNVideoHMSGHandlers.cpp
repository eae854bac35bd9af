/*
 * Carries out the video messages an ad's page sends. A "video" message goes through two tables:
 * the outer one checks the ad view and reads "action", the inner one picks the block that works on
 * the ad view or its player. A "videoMeta" message runs the other way, copying what the page
 * reports about its own video into the ad view's HRNVideoController. Parameters arrive as text, so
 * the helpers at the top decide what counts as a number, a truth value or a usable source before
 * anything is applied.
 */
#include "ads/rendering/views/HRNVideoHMSGHandlers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "ads/foundation/HRNDevice.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNVideoController.h"
#include "ads/rendering/views/HRNVideoPlayer.h"
#include "platform/foundation/Text.h"

namespace {

using Parameters = HRNHMSGHandler::Parameters;

// The number a page's text starts with, as a C library reads it (0 when none), or std::nullopt
// for an absent key.
std::optional<double> videoNumber(const Parameters& parameters, const char* key) {
    auto found = parameters.find(key);
    if (found == parameters.end()) return std::nullopt;
    // "12px" gives 12 and "abc" gives 0; "inf" and "nan", which strtod accepts, also become 0.
    const double value = std::strtod(found->second.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

// Whether the text reads as a number from its start (after white space).
std::optional<double> strictNumber(const Parameters& parameters, const char* key) {
    auto found = parameters.find(key);
    if (found == parameters.end()) return std::nullopt;
    const char* text = found->second.c_str();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod leaves end at the start when it reads no number, which tells "abc" from a real "0".
    // Text after the number is tolerated, so "12px" still gives 12.
    if (end == text || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool textBool(const std::string& text) {
    // As a text's boolValue: "Y", "y", "T", "t" or a non-zero digit after white space, signs
    // and zeros.
    size_t i = text.find_first_not_of(" \t\n\r");
    // " -01" is true: the space, the sign and the zero are skipped and "1" decides. "0", "false"
    // and "0.5" are false, the last because the point follows the zero.
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// A video source a page may name: a web URL, or a file under the SDK's temporary folder (what
// the page had precached). No other file of the device.
std::optional<platform::net::URL> videoSourceURL(const std::string& text) {
    auto url = platform::net::URL::parse(text);
    if (!url) return std::nullopt;
    if ((url->scheme() == "http" || url->scheme() == "https") && !url->host().empty()) return url;
    if (url->scheme() != "file") return std::nullopt;
    // Unescaped before the folder check, so that an escaped "%2e%2e" is compared as the ".." it
    // stands for. A NUL is refused because C file calls would end the path there.
    auto path = platform::percentUnescape(url->path());
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    // Both paths are made canonical so that they compare in the same form, with ".." and symbolic
    // links resolved. The weak variant also accepts a path whose last parts do not exist yet.
    const auto folder = std::filesystem::weakly_canonical(
        HRNDevice::sharedInstance()->temporaryPathWithCreation(false), ec);
    if (ec) return std::nullopt;
    const auto file = std::filesystem::weakly_canonical(std::filesystem::path(*path), ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters: with the folder /tmp/ad, /tmp/ad/a.mp4
    // passes and /tmp/ads/a.mp4 does not. The folder itself is no video, hence the second test.
    auto mismatch = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    if (mismatch.first != folder.end() || file == folder) return std::nullopt;
    return url;
}

// Null when there is no ad view or it has no player; the callers test the result, so a command
// sent before "new" or "src" can do nothing.
std::shared_ptr<HRNVideoPlayer> playerOf(const std::shared_ptr<HRNAdView>& adView) {
    return adView ? adView->videoPlayer() : nullptr;
}

void position(const std::shared_ptr<HRNAdView>& adView, const Parameters& parameters) {
    auto x = strictNumber(parameters, "x"), y = strictNumber(parameters, "y"),
         w = strictNumber(parameters, "w"), h = strictNumber(parameters, "h");
    // The four values count only together: with "h" missing or unreadable the frame becomes the
    // default Rect, not a mix of new and former values.
    adView->setCachedVideoPlayerFrame(x && y && w && h ? platform::ui::Rect(*x, *y, *w, *h)
                                                       : platform::ui::Rect());
    adView->setNeedsLayout();
}

}  // namespace

std::optional<platform::render::Color> HRNVideoPlayerHMSGHandler::colorFromText(
    const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '#'))
        ++i;
    // At the end of the text i equals size(), a position compare() still accepts, so empty text
    // needs no check of its own.
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        // Four bits per digit, so "#FF8000" ends as 0xFF8000, giving red 255/255, green 128/255
        // and blue 0. Of a longer number only the low 24 bits are used: "80FF8000" gives the same
        // colour.
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    // Tells text without a hex digit, which gives no colour, from "0", which gives black.
    if (digits == 0) return std::nullopt;
    return platform::render::Color{static_cast<double>((value >> 16) & 0xFF) / 255.0,
                                   static_cast<double>((value >> 8) & 0xFF) / 255.0,
                                   static_cast<double>(value & 0xFF) / 255.0, 1.0};
}

const HRNHMSGHandler::ActionBlockDictionary& HRNVideoPlayerHMSGHandler::subActionBlockDictionary() {
    // Built once, at the first call. The blocks use adView without a null check and rely on the
    // "video" block below having made it.
    static const ActionBlockDictionary actions{
        {"new",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters& p) {
             // The frame is stored first, so it is already in place when the player is set up.
             position(adView, p);
             adView->setUpVideoPlayerWithURL(std::nullopt);
         }},
        {"position", [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView,
                        const Parameters& p) { position(adView, p); }},
        {"src",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters& p) {
             auto src = p.find("src");
             // A source that videoSourceURL refuses is handled like an absent one: the setup gets
             // no URL.
             adView->setUpVideoPlayerWithURL(src == p.end() ? std::nullopt
                                                            : videoSourceURL(src->second));
         }},
        {"load",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters&) {
             if (auto player = playerOf(adView)) player->load();
         }},
        {"play",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters&) {
             if (auto player = playerOf(adView)) player->playNativePlayer();
         }},
        {"pause",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters&) {
             if (auto player = playerOf(adView)) player->pauseNativePlayer();
         }},
        {"volume",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters& p) {
             // An absent volume leaves the player as it is, while text without a number counts as
             // 0.
             auto volume = videoNumber(p, "volume");
             if (auto player = playerOf(adView); player && volume)
                 player->setVolume(static_cast<float>(*volume));
         }},
        {"muted",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters& p) {
             auto muted = p.find("muted");
             if (auto player = playerOf(adView); player && muted != p.end())
                 player->setMuted(textBool(muted->second));
         }},
        {"currentTime",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters& p) {
             // The key is "time", unlike the action's own name; when it is absent the player seeks
             // to the start.
             if (auto player = playerOf(adView))
                 player->seekToTime(videoNumber(p, "time").value_or(0));
         }},
        {"hide", [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView,
                    const Parameters&) { adView->hideVideo(); }},
        {"show", [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView,
                    const Parameters&) { adView->showVideo(); }},
        {"rotation",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters& p) {
             adView->rotateVideoToDegrees(videoNumber(p, "degrees").value_or(0));
         }},
        {"background",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView, const Parameters& p) {
             auto color = p.find("color");
             if (color == p.end()) return;
             // Colours the ad view itself, not the player; text that gives no colour keeps the
             // present background.
             if (auto parsed = colorFromText(color->second)) adView->setBackgroundColor(*parsed);
         }},
    };
    return actions;
}

const HRNHMSGHandler::ActionBlockDictionary& HRNVideoPlayerHMSGHandler::actionBlockDictionary()
    const {
    static const ActionBlockDictionary actions{
        {"video",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>& adView,
            const Parameters& parameters) {
             if (!adView) return;
             auto action = parameters.find("action");
             if (action == parameters.end()) return;
             const auto& subActions = subActionBlockDictionary();
             auto found = subActions.find(action->second);
             // An unknown action is ignored without an answer to the page.
             if (found != subActions.end()) found->second(handler, adView, parameters);
         }},
    };
    return actions;
}

const HRNHMSGHandler::ActionBlockDictionary& HRNVideoMetadataHMSGHandler::actionBlockDictionary()
    const {
    static const ActionBlockDictionary actions{
        {"videoMeta",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView,
            const Parameters& parameters) {
             auto controller = adView ? adView->videoController() : nullptr;
             if (!controller) return;
             // The message itself is the sign of a video, even when it carries no other parameter.
             controller->setHasVideoContent(true);
             // Here and below, an absent or unreadable value keeps the one reported earlier, which
             // is why strictNumber is used and not videoNumber with its 0.
             if (auto duration = strictNumber(parameters, "duration"))
                 controller->setVideoDuration(static_cast<float>(*duration));
             if (auto time = strictNumber(parameters, "currentTime"))
                 controller->setCurrentPlaybackTime(static_cast<float>(*time));
             // Comes after duration and time because a change to 4 calls the delegate at once,
             // which then reads the values of this same message; "muted" is applied only
             // afterwards. Negative numbers are left out, as they have no unsigned counterpart,
             // and a fraction is cut off.
             if (auto state = strictNumber(parameters, "playbackState"); state && *state >= 0)
                 controller->setVideoPlaybackState(static_cast<uint64_t>(*state));
             if (auto muted = parameters.find("muted"); muted != parameters.end())
                 controller->setVideoMuted(textBool(muted->second));
         }},
    };
    return actions;
}
