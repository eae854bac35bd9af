// Video and precaching in ads served by the ad server peer. The video creative plays the test
// clip (a second each of red, green, blue, white) in the native player under its page: the
// pictures are checked by pixels at virtual times, and the page hears play, pause, seek and the
// end, and reports them to the publisher's video controller. The precache creative downloads
// the server's large file, sent in pieces, with its progress; a download is cancelled; and a
// server's file name is kept inside the download's own folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNVideoController.h"
#include "ads/rendering/views/HRNVideoPlayer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/ui/PlayerLayer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using platform::render::Color;
using platform::render::testing::colorNear;

bool spinAdViewMedia(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

std::string readFileAdViewMedia(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LoadRecorder : HRNSlotAdLoadDelegate {
    void slotFinishedLoadingAdContent(HRNSlot&) override { ++finished; }
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) override {
        ++failed;
        ADD_FAILURE() << "the ad did not load: " << error.localizedDescription();
    }
    int finished = 0;
    int failed = 0;
};

struct EndRecorder : HRNVideoControllerDelegate {
    void videoControllerDidEndVideoPlayback(HRNVideoController&) override { ++ends; }
    int ends = 0;
};

class AdViewMediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (slot) slot->cancelPendingAndFutureActions();
    }

    void load(const std::string& unit) {
        slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 568));
        slot->setAdUnitID(unit);
        slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
        slot->setAdLoadDelegate(recorder);
        slot->loadRequest(HRNRequest::request());
        ASSERT_TRUE(spinAdViewMedia([&] { return recorder->finished + recorder->failed > 0; }));
        ASSERT_EQ(recorder->finished, 1);
        adView = slot->adView();
        adView->setViewController(root);
        root->view()->addSubview(adView);
        adView->setFrame(platform::ui::Rect(0, 0, 320, 568));
        adView->setHidden(false);
        adView->layoutIfNeeded();
    }
    std::string page(const std::string& script) {
        return adView->stringByEvaluatingJavaScriptFromString(script);
    }
    // The names of the page's video events, "timeupdate" left out.
    std::vector<std::string> videoEvents() {
        std::vector<std::string> names;
        auto list = platform::json::parse(
            page("JSON.stringify(window.videoEvents.filter(function(e){return e.event !== "
                 "'timeupdate';}).map(function(e){return e.event;}))"));
        if (list && list->array())
            for (const auto& name : *list->array())
                if (name.string()) names.push_back(*name.string());
        return names;
    }
    bool heard(const std::string& event, size_t times = 1) {
        size_t count = 0;
        for (const auto& name : videoEvents())
            count += name == event;
        return count >= times;
    }
    Color pixel(double x, double y) {
        adView->layoutIfNeeded();
        platform::render::Bitmap bitmap = platform::ui::snapshot(*adView);
        return bitmap.pixelAt(int(x * bitmap.scale()), int(y * bitmap.scale()));
    }

    std::vector<platform::Dictionary> precacheEvents() {
        std::vector<platform::Dictionary> events;
        auto list = platform::json::parse(page("JSON.stringify(window.precacheEvents)"));
        if (list && list->array())
            for (const auto& event : *list->array())
                if (event.dictionary()) events.push_back(*event.dictionary());
        return events;
    }
    static std::string text(const platform::Dictionary& event, const char* key) {
        auto found = event.find(key);
        return found != event.end() && found->second.string() ? *found->second.string() : "";
    }
    static int64_t number(const platform::Dictionary& event, const char* key) {
        auto found = event.find(key);
        if (found == event.end()) return -2;
        return found->second.isNumber() ? found->second.asInteger() : -2;
    }
    // Steps the server's pieces until the page heard `event` (or the cap of steps).
    bool stepUntilPrecacheEvent(const std::string& event, int steps = 400) {
        for (int i = 0; i < steps; ++i) {
            for (const auto& heard : precacheEvents())
                if (text(heard, "event") == event) return true;
            platform::Clock::advance(peers::AdServer::kLargeMediaChunkInterval);
            spinAdViewMedia([] { return false; }, 0.01);
        }
        return false;
    }
    static std::filesystem::path fileOf(const std::string& cachedSrc) {
        auto url = platform::net::URL::parse(cachedSrc);
        if (!url || url->scheme() != "file") return {};
        return *platform::percentUnescape(url->path());
    }

    static void SetUpTestSuite() {
        server = new hrntest::HTTPSAdServer();
        peers::AdServerResponse clip;
        clip.body = readFileAdViewMedia(std::filesystem::path(QEN_TEST_CLIPS_DIR) / "colors.mp4");
        clip.contentType = "video/mp4";
        server->server.serve("/hads/media/colors.mp4", clip);
        peers::AdServerResponse named;
        named.body = "0123456789";
        named.contentType = "application/octet-stream";
        named.headers = {{"Content-Disposition", "attachment; filename=\"../../escaped.txt\""}};
        server->server.serve("/hads/media/named.bin", named);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static hrntest::HTTPSAdServer* server;
    hrntest::HTTPSAdServer& https = *server;
    std::shared_ptr<LoadRecorder> recorder = std::make_shared<LoadRecorder>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<HRNSlot> slot;
    std::shared_ptr<HRNAdView> adView;
};

hrntest::HTTPSAdServer* AdViewMediaTest::server = nullptr;

TEST_F(AdViewMediaTest, AVideoCreativePlaysPausesSeeksAndEndsUnderItsPage) {
    load("qen-video");
    auto ends = std::make_shared<EndRecorder>();
    adView->videoController()->setDelegate(ends);
    ASSERT_TRUE(spinAdViewMedia([&] { return heard("canplaythrough") && heard("play"); }));
    ASSERT_TRUE(adView->videoPlayerLayer());
    adView->layoutIfNeeded();
    EXPECT_EQ(adView->videoPlayerLayer()->frame(), platform::ui::Rect(0, 0, 320, 568));
    EXPECT_EQ(page("window.videoEvents[0].videoWidth + 'x' + window.videoEvents[0].videoHeight"),
              "320x568");
    EXPECT_NEAR(std::stod(page("window.videoEvents[0].duration")), 4.0, 0.05);

    // The clip shows one colour a second; the run loop may move the virtual clock on while a
    // test waits, so each picture is checked against the player's own time.
    const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    const double tolerance = 0.15;
    auto time = [&] { return adView->videoPlayer()->player()->currentTime(); };
    auto colourAt = [&](double t) {
        return colours[std::clamp(static_cast<int>(std::floor(t + 0.02)), 0, 3)];
    };
    EXPECT_TRUE(colorNear(pixel(160, 300), colourAt(time()), tolerance)) << time();
    // The page's own strip stays over the picture.
    EXPECT_TRUE(colorNear(pixel(160, 10), Color::fromRGB255(0x26, 0x46, 0x53), tolerance));

    // No waiting on the run loop while the clip plays: on the virtual clock it would play on.
    const double before = time();
    platform::Clock::advance(1.2);
    EXPECT_NEAR(time(), before + 1.2, 1e-6);
    EXPECT_TRUE(colorNear(pixel(160, 300), colourAt(time()), tolerance)) << time();
    // QEN_TEST_SHOTS names a folder for a picture of the playing ad, for a person to look at.
    if (const char* shots = std::getenv("QEN_TEST_SHOTS"))
        platform::ui::snapshot(*window).writePNG(std::filesystem::path(shots) / "video-ad.png");

    // Paused where it is (as the page's "pause" does; waiting for the page's own message would
    // let the run loop play the clip on meanwhile), the page hears it and reports it.
    adView->videoPlayer()->pauseNativePlayer();
    const double pausedAt = time();
    ASSERT_TRUE(spinAdViewMedia([&] { return heard("pause"); }));
    ASSERT_TRUE(spinAdViewMedia([&] {
        return adView->videoController()->videoPlaybackState() == 2;
    })) << page("JSON.stringify(window.videoState)");
    EXPECT_DOUBLE_EQ(time(), pausedAt);
    const Color paused = pixel(160, 300);
    EXPECT_TRUE(colorNear(paused, colourAt(pausedAt), tolerance)) << pausedAt;
    platform::Clock::advance(1.5);
    EXPECT_DOUBLE_EQ(time(), pausedAt);
    EXPECT_TRUE(colorNear(pixel(160, 300), paused, 0.02)) << "paused, the picture stays";

    // A seek from the page, while paused, shows the picture of that time.
    const double seekTo = pausedAt < 2 ? 2.5 : 0.5;
    page("video('currentTime', {time: '" + std::to_string(seekTo) + "'})");
    ASSERT_TRUE(spinAdViewMedia([&] { return std::abs(time() - seekTo) < 1e-6; }));
    EXPECT_TRUE(colorNear(pixel(160, 300), colourAt(seekTo), tolerance));
    EXPECT_FALSE(colorNear(pixel(160, 300), paused, tolerance)) << "another colour than before";

    // The publisher plays it on through its controller, by way of the page.
    adView->videoController()->play();
    ASSERT_TRUE(spinAdViewMedia([&] { return heard("play", 2); }));
    platform::Clock::advance(4);
    ASSERT_TRUE(spinAdViewMedia([&] { return heard("ended"); }));
    EXPECT_NEAR(time(), 4.0, 0.05) << "at the end";
    EXPECT_TRUE(colorNear(pixel(160, 300), colours[3], tolerance));
    EXPECT_EQ(videoEvents(), (std::vector<std::string>{"canplaythrough", "play", "pause", "play",
                                                       "ended", "pause"}));
    EXPECT_GT(std::stoi(page("String(window.videoEvents.filter(function(e){return e.event === "
                             "'timeupdate';}).length)")),
              4);

    // What the page reported reached the controller; the end is told once.
    ASSERT_TRUE(spinAdViewMedia([&] { return ends->ends > 0; }));
    auto controller = adView->videoController();
    EXPECT_TRUE(controller->hasVideoContent());
    EXPECT_NEAR(controller->videoDuration(), 4.0, 0.05);
    EXPECT_EQ(controller->videoPlaybackState(), HRNVideoController::kPlaybackStateEnded);
    EXPECT_EQ(ends->ends, 1);

    // Muting goes through the page and comes back in its report.
    controller->setMute(true);
    EXPECT_FALSE(controller->videoMuted()) << "until the page reports it";
    ASSERT_TRUE(spinAdViewMedia([&] { return controller->videoMuted(); }));
    EXPECT_TRUE(adView->videoPlayer()->muted());
    EXPECT_TRUE(adView->videoPlayer()->player()->isMuted());
}

TEST_F(AdViewMediaTest, ThePageMovesHidesAndTurnsTheVideoAndAFileOutsideTheSDKIsRefused) {
    load("qen-video");
    ASSERT_TRUE(spinAdViewMedia([&] { return heard("canplaythrough"); }));
    auto layer = adView->videoPlayerLayer();
    ASSERT_TRUE(layer);
    // Each command reaches the view through the page's messages: wait for its effect, however
    // long a loaded machine takes to deliver it.
    const auto frameBecomes = [&](const platform::ui::Rect& frame) {
        return spinAdViewMedia([&] {
            adView->layoutIfNeeded();
            return layer->frame() == frame;
        });
    };
    page("video('position', {x: 10, y: 100, w: 160, h: 284})");
    EXPECT_TRUE(frameBecomes(platform::ui::Rect(10, 100, 160, 284)));
    page("video('position', {x: 10, y: 100, w: 160})");
    EXPECT_TRUE(frameBecomes(platform::ui::Rect(0, 0, 320, 568)))
        << "three of four: the whole view";

    page("video('hide')");
    EXPECT_TRUE(spinAdViewMedia([&] { return layer->isHidden(); }));
    page("video('background', {color: '#FF0000'})");
    EXPECT_TRUE(spinAdViewMedia([&] {
        return colorNear(pixel(160, 300), Color{1, 0, 0, 1}, 0.05);
    })) << "the view's background";
    page("video('show')");
    page("video('rotation', {degrees: '90'})");
    EXPECT_TRUE(spinAdViewMedia([&] {
        return !layer->isHidden() && std::abs(std::abs(layer->transform().m12) - 1.0) < 1e-9;
    })) << "shown, a quarter turn";

    // A page naming a file of the device gets no source: the player is left without an item.
    const auto player = adView->videoPlayer()->player();
    page("video('src', {src: 'file:///etc/passwd'})");
    spinAdViewMedia([] { return false; }, 0.05);
    EXPECT_EQ(adView->videoPlayer()->player(), player) << "the one player is kept";
    EXPECT_FALSE(player->currentItem());
    EXPECT_FALSE(adView->videoPlayer()->sourceURL());
}

TEST_F(AdViewMediaTest, APrecacheDownloadsTheLargeFileWithItsProgress) {
    load("qen-precache");
    ASSERT_TRUE(stepUntilPrecacheEvent("precacheComplete"));
    auto events = precacheEvents();
    ASSERT_GE(events.size(), 3u);
    const int64_t total = peers::AdServer::kLargeMediaBytes;
    EXPECT_EQ(text(events.front(), "event"), "precacheProgress");
    EXPECT_EQ(number(events.front(), "bytesLoaded"), 0);
    int64_t last = -1;
    for (const auto& event : events) {
        EXPECT_EQ(number(event, "totalBytes"), total);
        EXPECT_GE(number(event, "bytesLoaded"), last) << "progress only grows";
        last = number(event, "bytesLoaded");
        EXPECT_EQ(text(event, "src"), https.server.URLString("/hads/media/large.bin"));
    }
    // The server's pieces arrive as several progress events.
    EXPECT_GT(events.size(), 10u);
    EXPECT_EQ(text(events.back(), "event"), "precacheComplete");
    EXPECT_EQ(number(events.back(), "bytesLoaded"), total);

    const auto file = fileOf(text(events.back(), "cachedSrc"));
    EXPECT_EQ(file.filename(), "precache-large.bin");
    EXPECT_EQ(file.parent_path().parent_path(),
              HRNDevice::sharedInstance()->temporaryPathWithCreation(false));
    const std::string bytes = readFileAdViewMedia(file);
    ASSERT_EQ(bytes.size(), size_t(total));
    for (size_t i : {size_t(0), size_t(4097), size_t(total - 1)})
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]), (i * 7 + i / 4096) & 0xFF) << i;

    // The download's folder goes with the ad.
    const auto folder = file.parent_path();
    slot->cancelPendingAndFutureActions();
    slot.reset();
    adView.reset();
    spinAdViewMedia([] { return false; }, 0.2);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A file whose answer tells no length (sent in chunks) is reported with a total of -1 until it
// is complete.
TEST_F(AdViewMediaTest, APrecacheOfAFileWithoutALengthReportsATotalOfMinusOne) {
    peers::AdServerResponse unsized;
    unsized.body = std::string(20000, 'q');
    unsized.contentType = "application/octet-stream";
    unsized.chunkSize = 4096;
    unsized.chunkInterval = 0.02;
    unsized.lengthUnknown = true;
    https.server.serve("/hads/media/unsized.bin", unsized);
    load("qen-precache");
    page("abortPrecache()");
    ASSERT_TRUE(spinAdViewMedia([&] {
        auto events = precacheEvents();
        return !events.empty() && text(events.back(), "event") == "precacheCanceled";
    }));
    const size_t before = precacheEvents().size();
    page("message('precache', {src: '" + https.server.URLString("/hads/media/unsized.bin") + "'})");
    ASSERT_TRUE(stepUntilPrecacheEvent("precacheComplete"));
    auto events = precacheEvents();
    ASSERT_GT(events.size(), before + 2);
    for (size_t i = before; i < events.size(); ++i) {
        EXPECT_EQ(number(events[i], "totalBytes"), -1) << i;
        EXPECT_EQ(text(events[i], "src"), https.server.URLString("/hads/media/unsized.bin"));
    }
    EXPECT_EQ(text(events.back(), "event"), "precacheComplete");
    EXPECT_EQ(number(events.back(), "bytesLoaded"), 20000);
    EXPECT_EQ(readFileAdViewMedia(fileOf(text(events.back(), "cachedSrc"))).size(), 20000u);
}

TEST_F(AdViewMediaTest, ACancelledPrecacheStopsRemovesItsFolderAndCanStartAgain) {
    load("qen-precache");
    std::filesystem::path folder;
    ASSERT_TRUE(spinAdViewMedia([&] {
        for (const auto& event : precacheEvents())
            if (number(event, "bytesLoaded") > 0) {
                folder = fileOf(text(event, "cachedSrc")).parent_path();
                return true;
            }
        platform::Clock::advance(peers::AdServer::kLargeMediaChunkInterval);
        return false;
    }));
    ASSERT_TRUE(std::filesystem::exists(folder));
    page("abortPrecache()");
    ASSERT_TRUE(spinAdViewMedia([&] {
        auto events = precacheEvents();
        return !events.empty() && text(events.back(), "event") == "precacheCanceled";
    }));
    auto events = precacheEvents();
    const auto& canceled = events.back();
    EXPECT_GT(number(canceled, "bytesLoaded"), 0);
    EXPECT_LT(number(canceled, "bytesLoaded"), int64_t(peers::AdServer::kLargeMediaBytes));
    EXPECT_EQ(text(canceled, "cachedSrc"), "");
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder goes with the download";

    // Nothing more arrives from the stopped download.
    const size_t heardBefore = events.size();
    for (int i = 0; i < 10; ++i) {
        platform::Clock::advance(peers::AdServer::kLargeMediaChunkInterval);
        spinAdViewMedia([] { return false; }, 0.02);
    }
    EXPECT_EQ(precacheEvents().size(), heardBefore);

    // A new source starts a new download from its first byte.
    page("startPrecache()");
    ASSERT_TRUE(spinAdViewMedia([&] { return precacheEvents().size() > heardBefore; }));
    EXPECT_EQ(text(precacheEvents()[heardBefore], "event"), "precacheProgress");
    EXPECT_EQ(number(precacheEvents()[heardBefore], "bytesLoaded"), 0);
}

TEST_F(AdViewMediaTest, AServersFileNameStaysInsideTheDownloadsFolder) {
    load("qen-precache");
    ASSERT_TRUE(spinAdViewMedia([&] { return !precacheEvents().empty(); }));
    page("abortPrecache()");
    ASSERT_TRUE(spinAdViewMedia([&] {
        auto events = precacheEvents();
        return text(events.back(), "event") == "precacheCanceled";
    }));
    const size_t before = precacheEvents().size();
    page("message('precache', {src: '" + https.server.URLString("/hads/media/named.bin") + "'})");
    ASSERT_TRUE(spinAdViewMedia([&] {
        auto events = precacheEvents();
        return events.size() > before && text(events.back(), "event") == "precacheComplete";
    }));
    const auto file = fileOf(text(precacheEvents().back(), "cachedSrc"));
    const auto temporary = HRNDevice::sharedInstance()->temporaryPathWithCreation(false);
    EXPECT_EQ(file.filename(), "escaped.txt");
    EXPECT_EQ(file.parent_path().parent_path(), temporary);
    EXPECT_EQ(readFileAdViewMedia(file), "0123456789");
    EXPECT_FALSE(std::filesystem::exists(temporary.parent_path() / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(temporary / "escaped.txt"));

    // A page cannot have a file of the device copied: a file source is not taken, and the
    // download goes on with the web source it had.
    const size_t heardBefore = precacheEvents().size();
    page("abortPrecache()");
    ASSERT_TRUE(spinAdViewMedia([&] { return precacheEvents().size() > heardBefore; }));
    page("message('precache', {src: 'file:///etc/hostname'})");
    ASSERT_TRUE(spinAdViewMedia([&] {
        auto events = precacheEvents();
        return events.size() > heardBefore + 1 &&
               text(events.back(), "event") == "precacheComplete";
    }));
    for (const auto& event : precacheEvents())
        EXPECT_NE(text(event, "src").rfind("file:", 0), 0u);
    EXPECT_EQ(readFileAdViewMedia(fileOf(text(precacheEvents().back(), "cachedSrc"))),
              "0123456789");
}

}  // namespace
