// The video messages' parsing and the publisher's video controller, without a page: colour
// texts, the page's reports of its video, the start-muted option and a controller that
// outlives its ad view.

#include <gtest/gtest.h>

#include <cmath>

#include "ads/foundation/HRNWiggleGestureRecognizer.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNVideoController.h"
#include "ads/rendering/views/HRNVideoHMSGHandlers.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Window.h"

namespace {

TEST(VideoMessages, ABackgroundColourIsReadAsFarAsItsHexadecimalDigitsGo) {
    const struct {
        const char* text;
        bool read;
        int red, green, blue;
    } cases[] = {
        {"#FF0000", true, 255, 0, 0},  {"  \n#00ff80", true, 0, 255, 128},
        {"0x0000FF", true, 0, 0, 255}, {"abcxyz", true, 0, 10, 188},  // "abc" only
        {"1FF0000", true, 255, 0, 0},                                 // the low 24 bits
        {"#", false, 0, 0, 0},         {"zz", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto color = HRNVideoPlayerHMSGHandler::colorFromText(c.text);
        ASSERT_EQ(color.has_value(), c.read) << c.text;
        if (!color) continue;
        EXPECT_EQ(std::lround(color->red * 255), c.red) << c.text;
        EXPECT_EQ(std::lround(color->green * 255), c.green) << c.text;
        EXPECT_EQ(std::lround(color->blue * 255), c.blue) << c.text;
        EXPECT_EQ(color->alpha, 1.0);
    }
}

struct EndCounter : HRNVideoControllerDelegate {
    void videoControllerDidEndVideoPlayback(HRNVideoController&) override { ++ends; }
    int ends = 0;
};

TEST(VideoMessages, ThePagesReportsSetTheControllerAndTheEndIsToldOnce) {
    auto adView = HRNAdView::create(platform::ui::Rect(0, 0, 320, 50));
    auto controller = adView->videoController();
    auto counter = std::make_shared<EndCounter>();
    controller->setDelegate(counter);
    HRNVideoMetadataHMSGHandler handler;
    auto meta = [&](HRNHMSGHandler::Parameters parameters) {
        auto notification = HRNNotification::initWithNameParameters("videoMeta", parameters);
        ASSERT_TRUE(handler.handleNotificationAdView(*notification, adView));
    };
    EXPECT_FALSE(controller->hasVideoContent());
    meta({{"duration", "12.5"}, {"currentTime", "3"}, {"playbackState", "1"}, {"muted", "1"}});
    EXPECT_TRUE(controller->hasVideoContent());
    EXPECT_DOUBLE_EQ(controller->videoDuration(), 12.5);
    EXPECT_DOUBLE_EQ(controller->currentPlaybackTime(), 3);
    EXPECT_EQ(controller->videoPlaybackState(), 1u);
    EXPECT_TRUE(controller->videoMuted());
    // Values that are no numbers leave the fields as they were.
    meta({{"duration", "long"}, {"playbackState", "x"}});
    EXPECT_DOUBLE_EQ(controller->videoDuration(), 12.5);
    EXPECT_EQ(controller->videoPlaybackState(), 1u);
    meta({{"playbackState", "4"}});
    meta({{"playbackState", "4"}});
    EXPECT_EQ(counter->ends, 1);
    meta({{"playbackState", "1"}, {"muted", "0"}});
    meta({{"playbackState", "4"}});
    EXPECT_EQ(counter->ends, 2);
    EXPECT_FALSE(controller->videoMuted());
    // A new page has no video until it reports one.
    adView->willLoadHTML();
    EXPECT_FALSE(controller->hasVideoContent());
}

TEST(VideoMessages, StartMutedOptionsAndAControllerWithoutItsView) {
    HRNVideoOptions options;
    EXPECT_EQ(options.requestParameters(),
              (platform::Dictionary{{"video", platform::Dictionary{{"startMuted", "0"}}}}));
    options.startMuted = true;
    auto copy = std::static_pointer_cast<HRNVideoOptions>(options.copy());
    EXPECT_TRUE(copy->startMuted);
    EXPECT_EQ(copy->requestParameters(),
              (platform::Dictionary{{"video", platform::Dictionary{{"startMuted", "1"}}}}));

    std::shared_ptr<HRNVideoController> controller;
    {
        auto adView = HRNAdView::create(platform::ui::Rect(0, 0, 320, 50));
        controller = adView->videoController();
    }
    controller->play();
    controller->setMute(true);
    controller->setStartMuted(true);
    platform::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_TRUE(controller->startMuted());
    EXPECT_FALSE(controller->videoMuted());
}

// An ad view inside a view that has a wiggle recognizer of its own: a wiggle over the ad is the
// ad view's (its debug gesture), and the outer one fails on that touch; a tap marks the ad
// touched. Another recognizer outside still recognizes alongside.
TEST(AdViewGestures, TheAdsWiggleDoesNotShareItsTouchWithAnotherWiggle) {
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto outer = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 480));
    window->addSubview(outer);
    auto adView = HRNAdView::create(platform::ui::Rect(0, 0, 320, 250));
    outer->addSubview(adView);
    adView->setHidden(false);
    // The wiggle is still recognised, but opens no debug sheet, whose alert would take the
    // touches that follow.
    adView->setShowDebug(false);

    int adWiggles = 0, outerWiggles = 0, taps = 0;
    adView->debugGestureRecognizer()->addTarget([&](platform::ui::GestureRecognizer& r) {
        if (r.state() == platform::ui::GestureState::Ended) ++adWiggles;
    });
    auto outerWiggle = std::make_shared<HRNWiggleGestureRecognizer>(0);
    outerWiggle->addTarget([&](platform::ui::GestureRecognizer& r) {
        if (r.state() == platform::ui::GestureState::Ended) ++outerWiggles;
    });
    outer->addGestureRecognizer(outerWiggle);
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>(
        [&](platform::ui::GestureRecognizer&) { ++taps; });
    outer->addGestureRecognizer(tap);

    auto wiggle = [&](double y) {
        window->sendTouch(platform::ui::TouchPhase::Began, {100, y});
        const double legs[] = {140, 100, 140, 100};
        double x = 100;
        for (double target : legs) {
            while (x != target) {
                x += target > x ? 5 : -5;
                window->sendTouch(platform::ui::TouchPhase::Moved, {x, y});
            }
        }
        window->sendTouch(platform::ui::TouchPhase::Ended, {x, y});
    };
    wiggle(100);
    EXPECT_EQ(adWiggles, 1);
    EXPECT_EQ(outerWiggles, 0) << "the ad's wiggle took the touch";
    EXPECT_TRUE(adView->touched());
    // Below the ad the outer wiggle has the touch to itself.
    wiggle(400);
    EXPECT_EQ(adWiggles, 1);
    EXPECT_EQ(outerWiggles, 1);

    adView->setTouched(false);
    window->tap({160, 100});
    EXPECT_EQ(taps, 1) << "other recognizers share the ad's touches";
    EXPECT_TRUE(adView->touched());
}

}  // namespace
