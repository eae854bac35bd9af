// The MRAID actions of a rich-media banner served by the ad server peer (mraid.html, under click
// protection), each through the page's own `mraid` calls: the state events in order, expand in
// one part and in two, resize (valid, refused, off screen), a picture saved into the user's
// pictures folder and a calendar event written to the device's calendar file; each with what
// the page hears, in order, as its MRAID events.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ads/formats/HRNBannerView.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNBrowserViewController.h"
#include "ads/rendering/presentation/HRNExpandedAdAppViewController.h"
#include "ads/rendering/presentation/HRNMRAIDResizeProperties.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"
#include "ads/rendering/views/HRNIntrinsicImages.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/store/SandboxStore.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventStore.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace {

bool spinMRAIDActions(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

void settleMRAIDActions(double seconds = 0.5) {
    spinMRAIDActions([] { return false; }, seconds);
}

struct MRAIDFrontEnd : HRNSlotAdLoadDelegate, HRNSlotDelegate, HRNSlotAdEventDelegate {
    void slotFinishedLoadingAdContent(HRNSlot&) override { ++finished; }
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) override {
        ++failed;
        ADD_FAILURE() << "the ad did not load: " << error.localizedDescription();
    }
    void slotDidReceiveAdClick(HRNSlot&) override { ++clicks; }
    std::optional<bool> slotShouldReloadCurrentRequest(HRNSlot&) override { return false; }
    void slotWillPresentScreen(HRNSlot&) override { screens.push_back("willPresent"); }
    void slotWillDismissScreen(HRNSlot&) override { screens.push_back("willDismiss"); }
    void slotDidDismissScreen(HRNSlot&) override { screens.push_back("didDismiss"); }
    int finished = 0;
    int failed = 0;
    int clicks = 0;
    // What the application hears of the screens the ad puts over it.
    std::vector<std::string> screens;
};

// The banner's place in the application: a container 100 points down, as a banner view is.
const platform::ui::Rect kContainerFrame(0, 100, 320, 250);

class MRAIDActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        container = std::make_shared<platform::ui::View>(kContainerFrame);
        root->view()->addSubview(container);

        slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 250));
        slot->setAdUnitID("qen-mraid");
        slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeMediumRectangle),
                                        false);
        slot->setAdLoadDelegate(frontEnd);
        slot->setSlotDelegate(frontEnd);
        slot->setAdEventDelegate(frontEnd);
        slot->loadRequest(HRNRequest::request());
        ASSERT_TRUE(spinMRAIDActions([&] { return frontEnd->finished + frontEnd->failed > 0; }));
        ASSERT_EQ(frontEnd->finished, 1);
        adView = slot->adView();
        adView->setViewController(root);
        container->addSubview(adView);
        adView->setFrame(platform::ui::Rect(0, 0, 320, 250));
        adView->layoutIfNeeded();
        ASSERT_TRUE(spinMRAIDActions([&] { return contains(log(), "ready:default"); }))
            << logText();
        // A tap within moments of the load is not taken for a click.
        platform::Clock::advance(1);
    }

    void TearDown() override {
        if (slot) slot->cancelPendingAndFutureActions();
        for (auto& alert : platform::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
    }

    std::string eval(const std::string& script, const std::shared_ptr<HRNAdView>& view = nullptr) {
        return (view ? view : adView)->stringByEvaluatingJavaScriptFromString(script);
    }
    std::vector<std::string> log(const std::shared_ptr<HRNAdView>& view = nullptr) {
        std::vector<std::string> entries;
        auto value = platform::json::parse(eval("JSON.stringify(window.mraidLog || [])", view));
        if (value && value->array())
            for (const auto& entry : *value->array())
                if (entry.string()) entries.push_back(*entry.string());
        return entries;
    }
    std::string logText(const std::shared_ptr<HRNAdView>& view = nullptr) {
        std::string text;
        for (const auto& entry : log(view))
            text += entry + "\n";
        return text;
    }
    static bool contains(const std::vector<std::string>& entries, const std::string& wanted) {
        for (const auto& entry : entries)
            if (entry == wanted) return true;
        return false;
    }
    // The entries after the first `from` ones.
    std::vector<std::string> logSince(size_t from) {
        auto entries = log();
        return from < entries.size()
                   ? std::vector<std::string>(entries.begin() + from, entries.end())
                   : std::vector<std::string>();
    }
    bool waitForLog(const std::string& wanted, const std::shared_ptr<HRNAdView>& view = nullptr) {
        return spinMRAIDActions([&] { return contains(log(view), wanted); });
    }
    void run(const std::string& action) { eval("window.run('" + action + "');"); }
    // Whether the page hears itself viewable once the viewability monitor reports the banner
    // seen (as the monitor's page does when the banner is on screen and uncovered).
    bool bannerSeenAgain() {
        slot->viewabilityVisibilityChanged(true);
        return spinMRAIDActions([&] { return eval("String(mraid.isViewable())") == "true"; });
    }
    void pageMessage(const std::string& url) {
        eval("window.location.href = '" + url + "';");
        settleMRAIDActions();
    }
    // A real tap on the banner's top strip.
    void touchTheAd() {
        window->tap(adView->convertPointToView({160, 25}, nullptr));
        ASSERT_TRUE(spinMRAIDActions([&] { return adView->touched(); }));
    }
    std::shared_ptr<platform::ui::AlertView> waitForAlert(const std::string& title) {
        std::shared_ptr<platform::ui::AlertView> shown;
        spinMRAIDActions([&] {
            auto alerts = platform::ui::AlertView::visibleAlerts();
            if (!alerts.empty() && alerts[0]->title() == title) shown = alerts[0];
            return shown != nullptr;
        });
        return shown;
    }
    static void press(const std::shared_ptr<platform::ui::AlertView>& alert, int64_t index) {
        alert->buttonAtIndex(index)->sendActionsForEvents(
            platform::ui::ControlEvent::TouchUpInside);
    }

    static void SetUpTestSuite() {
        server = new hrntest::HTTPSAdServer(hrntest::catalogueFromText(R"({"constants": {
        "mraid_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_banner.js",
        "mraid_interstitial_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_interstitial.js",
        "mraid_expanded_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_expanded_banner.js",
        "as_domains": "127.0.0.1,localhost"},
        "units": {"qen-mraid": {"answer": "url", "creative": "hads/creatives/mraid.html",
            "headers": {"x-hsdk-auto-protection-configuration": "{\"enable_protection\": true}"}},
          "qen-mraid-interstitial": {"answer": "url", "creative": "hads/creatives/mraid.html",
            "headers": {"x-hsdk-orientation": "portrait"}},
          "qen-plain-interstitial": {"answer": "url",
            "creative": "hads/creatives/clicks.html"}}})"));
        // The platform's test clip: a second each of red, green, blue and white.
        std::ifstream in(std::filesystem::path(QEN_TEST_CLIPS_DIR) / "colors.mp4",
                         std::ios::binary);
        peers::AdServerResponse clip;
        clip.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        clip.contentType = "video/mp4";
        server->server.serve("/hads/media/colors.mp4", clip);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static hrntest::HTTPSAdServer* server;
    hrntest::HTTPSAdServer& https = *server;
    std::shared_ptr<MRAIDFrontEnd> frontEnd = std::make_shared<MRAIDFrontEnd>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<platform::ui::View> container;
    std::shared_ptr<HRNSlot> slot;
    std::shared_ptr<HRNAdView> adView;
};

hrntest::HTTPSAdServer* MRAIDActionsTest::server = nullptr;

bool sameRect(const platform::ui::Rect& a, const platform::ui::Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

TEST_F(MRAIDActionsTest, TheAdStartsInTheDefaultStateWithItsPlace) {
    const auto entries = log();
    ASSERT_GE(entries.size(), 2u) << logText();
    // The state leaves "loading" with its own event, before "ready".
    EXPECT_EQ(entries[0], "stateChange:default");
    EXPECT_EQ(entries[1], "ready:default");
    // Positions are told relative to the application frame, below the 20-point status bar.
    ASSERT_TRUE(spinMRAIDActions([&] {
        return eval("JSON.stringify(mraid.getCurrentPosition())") ==
               R"({"x":0,"y":80,"width":320,"height":250})";
    })) << eval("JSON.stringify(mraid.getCurrentPosition())");
    EXPECT_EQ(eval("JSON.stringify(mraid.getDefaultPosition())"),
              R"({"x":0,"y":80,"width":320,"height":250})");
    EXPECT_EQ(eval("JSON.stringify(mraid.getMaxSize())"), R"({"width":320,"height":548})");
    EXPECT_EQ(eval("mraid.supports('storePicture') + ' ' + mraid.supports('calendar')"),
              "true true");
}

// A banner placed below its window's root view, in nested views, tells its creative its place
// in the window (below the status bar) as its default position, not its frame in its superview.
TEST_F(MRAIDActionsTest, ANestedBannerToldItsDefaultPositionInTheWindow) {
    auto outer = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 60, 320, 450));
    auto inner = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 40, 320, 400));
    root->view()->addSubview(outer);
    outer->addSubview(inner);
    auto banner = HRNBannerView::createWithAdSizeOrigin(kHRNAdSizeMediumRectangle,
                                                        platform::ui::Point{0, 30});
    banner->setAdUnitID("qen-mraid");
    banner->setRootViewController(root);
    inner->addSubview(banner);
    banner->loadRequest(HRNRequest::request());
    auto page = banner->adView();
    ASSERT_TRUE(waitForLog("ready:default", page)) << logText(page);
    // 60 + 40 + 30 down the window, less the 20-point status bar.
    auto position = [&] { return eval("JSON.stringify(mraid.getDefaultPosition())", page); };
    EXPECT_TRUE(spinMRAIDActions([&] {
        return position() == R"({"x":0,"y":110,"width":300,"height":250})";
    })) << position();
    const auto frame = banner->frameInInterface();
    EXPECT_TRUE(sameRect(frame, platform::ui::Rect(0, 130, 300, 250)));
    // Out of every window it has no place.
    banner->removeFromSuperview();
    EXPECT_TRUE(sameRect(banner->frameInInterface(), platform::ui::Rect()));
}

// The page is offered calendar events while the user can still be asked or has agreed, as the
// device's calendar says at each start of MRAID; it hears its place only from a window on the
// screen.
TEST_F(MRAIDActionsTest, TheCalendarIsOfferedAsTheDeviceAllowsAndPlacesComeFromAShownWindow) {
    using Status = platform::ui::CalendarAuthorizationStatus;
    struct Case {
        Status status;
        std::string offered;
    };
    for (const Case& c : {Case{Status::Denied, "false"}, Case{Status::NotDetermined, "true"},
                          Case{Status::Restricted, "false"}, Case{Status::Authorized, "true"}}) {
        platform::ui::EventStore::setAuthorizationStatus(c.status);
        slot->MRAIDAdDidLoad();
        EXPECT_TRUE(spinMRAIDActions([&] {
            return eval("String(mraid.supports('calendar'))") == c.offered;
        })) << static_cast<int>(c.status);
    }

    auto position = [&] { return eval("JSON.stringify(mraid.getCurrentPosition())"); };
    ASSERT_TRUE(spinMRAIDActions([&] {
        return position() == R"({"x":0,"y":80,"width":320,"height":250})";
    })) << position();
    // In a window that is not shown, the new place is not told, even after a new start.
    auto offScreen = std::make_shared<platform::ui::Window>();
    container->setFrame({0, 300, 320, 250});
    offScreen->addSubview(container);
    slot->MRAIDAdDidLoad();
    slot->updatePositionFromView(adView);
    settleMRAIDActions();
    EXPECT_EQ(position(), R"({"x":0,"y":80,"width":320,"height":250})");
    offScreen->makeKeyAndVisible();
    slot->updatePositionFromView(adView);
    EXPECT_TRUE(spinMRAIDActions([&] {
        return position() == R"({"x":0,"y":280,"width":320,"height":250})";
    })) << position();
}

TEST_F(MRAIDActionsTest, ErrorsReachTheListenersAfterTheCallReturns) {
    // A listener that tries again from its error handler runs once per turn, not recursively.
    EXPECT_EQ(eval("var depth = 0, calls = 0;"
                   "mraid.addEventListener('error', function (m, a) {"
                   "  if (a !== 'setResizeProperties' || ++calls > 3) return;"
                   "  depth++; mraid.setResizeProperties({width: 10}); depth--; });"
                   "mraid.setResizeProperties({width: 10}); String(calls);"),
              "0");
    ASSERT_TRUE(spinMRAIDActions([&] { return eval("String(calls)") == "4"; }));
    EXPECT_EQ(eval("String(depth)"), "0");
}

TEST_F(MRAIDActionsTest, ActionsBeforeATouchAreRefusedWithTheirErrors) {
    run("expand");
    run("storePicture");
    run("calendar");
    ASSERT_TRUE(waitForLog(
        "error:expand:Expanding an ad is not allowed until the user interacts with the ad."))
        << logText();
    ASSERT_TRUE(waitForLog(
        "error:storePicture:Saving pictures is not allowed until the user interacts with the ad."));
    ASSERT_TRUE(
        waitForLog("error:createCalendarEvent:Creating calendar events is not allowed "
                   "until the user interacts with the ad."));
    pageMessage(
        "hmsg://mraid/mraid?a=resize&width=320&height=250&offsetX=0&offsetY=0&"
        "customClosePosition=top-right&allowOffscreen=false");
    ASSERT_TRUE(waitForLog(
        "error:resize:Resizing an ad is not allowed until the user interacts with the ad."));
    EXPECT_EQ(eval("mraid.getState()"), "default");
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(frontEnd->clicks, 0);
}

TEST_F(MRAIDActionsTest, ExpandAndCloseReturnTheAdToItsPlace) {
    touchTheAd();
    const auto delegate = adView->delegate();
    const auto frame = adView->frame();
    const size_t before = log().size();
    run("expand");
    std::shared_ptr<HRNExpandedAdAppViewController> expanded;
    ASSERT_TRUE(spinMRAIDActions([&] {
        expanded = std::dynamic_pointer_cast<HRNExpandedAdAppViewController>(
            root->presentedViewController());
        return expanded && !expanded->isBeingPresented() && contains(log(), "stateChange:expanded");
    })) << logText();
    EXPECT_EQ(adView->superview(), expanded->view());
    EXPECT_TRUE(sameRect(adView->frame(), expanded->view()->bounds()));
    // The snapshot holds the banner's place meanwhile.
    ASSERT_TRUE(expanded->renderedBanner());
    EXPECT_EQ(expanded->renderedBanner()->superview(), container);
    EXPECT_TRUE(sameRect(expanded->renderedBanner()->frame(), frame));
    ASSERT_TRUE(expanded->renderedBanner()->image());
    EXPECT_EQ(expanded->renderedBanner()->image()->pixelWidth(), 640);
    // An expanded ad cannot be resized.
    run("resize");
    ASSERT_TRUE(waitForLog("error:resize:An expanded ad cannot be resized."));

    run("close");
    ASSERT_TRUE(spinMRAIDActions([&] { return !root->presentedViewController(); }));
    ASSERT_TRUE(waitForLog("stateChange:default"));
    EXPECT_EQ(adView->superview(), container);
    EXPECT_TRUE(sameRect(adView->frame(), frame));
    EXPECT_EQ(adView->delegate(), delegate);
    EXPECT_EQ(adView->viewController(), root);
    auto snapshot = std::weak_ptr<platform::ui::ImageView>(expanded->renderedBanner());
    expanded.reset();
    settleMRAIDActions();
    EXPECT_TRUE(!snapshot.lock() || !snapshot.lock()->superview());
    auto states = logSince(before);
    std::vector<std::string> changes;
    for (const auto& entry : states)
        if (entry.rfind("stateChange:", 0) == 0) changes.push_back(entry);
    EXPECT_EQ(changes, (std::vector<std::string>{"stateChange:expanded", "stateChange:default"}))
        << logText();
    EXPECT_EQ(frontEnd->clicks, 1);
}

TEST_F(MRAIDActionsTest, TwoPartExpandShowsTheSecondPageAndTellsBoth) {
    touchTheAd();
    run("expandTwoPart");
    std::shared_ptr<HRNSupplementalAdAppViewController> second;
    ASSERT_TRUE(spinMRAIDActions([&] {
        second = std::dynamic_pointer_cast<HRNSupplementalAdAppViewController>(
            root->presentedViewController());
        return second != nullptr;
    }));
    ASSERT_TRUE(waitForLog("stateChange:expanded", second->adView())) << logText(second->adView());
    ASSERT_TRUE(waitForLog("stateChange:expanded")) << logText();
    // The second page is ready in the expanded state (its script starts there).
    ASSERT_TRUE(waitForLog("ready:expanded", second->adView())) << logText(second->adView());
    // The banner stays where it was.
    EXPECT_EQ(adView->superview(), container);
    eval("mraid.close();", second->adView());
    ASSERT_TRUE(spinMRAIDActions([&] { return !root->presentedViewController(); }));
    ASSERT_TRUE(waitForLog("stateChange:default")) << logText();
}

TEST_F(MRAIDActionsTest, ResizeGrowsTheAdInPlaceAndCloseReturnsIt) {
    touchTheAd();
    // A banner 50 points high grows to 320 x 250 where it sits.
    adView->setFrame(platform::ui::Rect(0, 0, 320, 50));
    settleMRAIDActions();
    const size_t before = log().size();
    run("resize");
    ASSERT_TRUE(waitForLog("stateChange:resized")) << logText();
    ASSERT_TRUE(waitForLog("sizeChange:320x250")) << logText();
    auto resized =
        std::dynamic_pointer_cast<HRNExpandedAdAppViewController>(adView->viewController());
    ASSERT_TRUE(resized);
    auto presenter =
        std::dynamic_pointer_cast<HRNMRAIDResizeOverlayPresenter>(resized->presenter());
    ASSERT_TRUE(presenter);
    const auto onScreen = adView->convertRectToView(adView->bounds(), nullptr);
    EXPECT_TRUE(sameRect(onScreen, platform::ui::Rect(0, 100, 320, 250)))
        << onScreen.origin.x << "," << onScreen.origin.y << " " << onScreen.size.width << "x"
        << onScreen.size.height;
    EXPECT_EQ(eval("mraid.getState()"), "resized");
    run("close");
    ASSERT_TRUE(spinMRAIDActions([&] {
        auto since = logSince(before);
        return !since.empty() && since.back() == "stateChange:default";
    })) << logText();
    ASSERT_TRUE(spinMRAIDActions([&] { return adView->superview() == container; }));
    EXPECT_TRUE(sameRect(adView->frame(), platform::ui::Rect(0, 0, 320, 50)));
    std::vector<std::string> changes;
    for (const auto& entry : logSince(before))
        if (entry.rfind("stateChange:", 0) == 0) changes.push_back(entry);
    EXPECT_EQ(changes, (std::vector<std::string>{"stateChange:resized", "stateChange:default"}));
}

// A resized ad lies over the game where its banner was: when the banner leaves its window (the
// game took its screen away), the resized ad closes and returns to the banner's place.
TEST_F(MRAIDActionsTest, AResizedAdClosesWhenItsBannerLeavesTheWindow) {
    touchTheAd();
    adView->setFrame(platform::ui::Rect(0, 0, 320, 50));
    settleMRAIDActions();
    const size_t before = log().size();
    run("resize");
    ASSERT_TRUE(waitForLog("stateChange:resized")) << logText();
    ASSERT_TRUE(adView->window());
    ASSERT_NE(adView->superview(), container);
    // What the banner view does when it leaves every window.
    slot->bannerDidMoveToWindow(nullptr);
    ASSERT_TRUE(spinMRAIDActions([&] {
        auto since = logSince(before);
        return !since.empty() && since.back() == "stateChange:default";
    })) << logText();
    ASSERT_TRUE(spinMRAIDActions([&] { return adView->superview() == container; }));
    EXPECT_TRUE(sameRect(adView->frame(), platform::ui::Rect(0, 0, 320, 50)));
    EXPECT_EQ(frontEnd->screens,
              (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
}

TEST_F(MRAIDActionsTest, ResizesTheScreenCannotHoldAreRefusedWithTheirErrors) {
    touchTheAd();
    // The script refuses what it can judge itself.
    run("resizeTooLarge");
    ASSERT_TRUE(
        waitForLog("error:setResizeProperties:Resize properties are larger than the "
                   "maximum size (320 x 548)."))
        << logText();
    run("resizeOffscreen");
    ASSERT_TRUE(waitForLog("error:setResizeProperties:The close area would be off screen."));
    EXPECT_EQ(eval("JSON.stringify(mraid.getResizeProperties())"), "null");
    // The SDK refuses the same request sent past the script, and shows nothing.
    pageMessage(
        "hmsg://mraid/mraid?a=resize&width=320&height=250&offsetX=0&offsetY=-400&"
        "customClosePosition=top-left&allowOffscreen=true");
    ASSERT_TRUE(spinMRAIDActions([&] {
        for (const auto& entry : log())
            if (entry.rfind("error:setResizeProperties:Received invalid resize properties", 0) == 0)
                return true;
        return false;
    })) << logText();
    // Without all six values nothing is shown and nothing is sized to zero.
    pageMessage("hmsg://mraid/mraid?a=resize&width=320&height=250");
    ASSERT_TRUE(
        waitForLog("error:resize:Resize properties need width, height, offsetX, offsetY, "
                   "customClosePosition and allowOffscreen."))
        << logText();
    settleMRAIDActions();
    EXPECT_EQ(eval("mraid.getState()"), "default");
    EXPECT_EQ(adView->superview(), container);
    for (const auto& entry : log())
        EXPECT_NE(entry.rfind("sizeChange:0", 0), 0u) << entry;
}

TEST_F(MRAIDActionsTest, APictureIsSavedIntoThePicturesFolderOrRefused) {
    const auto home = platform::AppHome::home() / "user";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const auto pictures = platform::ui::picturesFolder();
    EXPECT_EQ(pictures, home / "Pictures");
    touchTheAd();

    // Cancel: the user said no.
    run("storePicture");
    auto alert = waitForAlert("Permission");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "The ad is requesting to save an image in your photo album.");
    // The same picture asked for again while the first is pending: one alert only.
    run("storePicture");
    settleMRAIDActions();
    EXPECT_EQ(platform::ui::AlertView::visibleAlerts().size(), 1u);
    press(alert, 0);
    ASSERT_TRUE(waitForLog("error:storePicture:User denied permission to save images."));

    // Save, with the album's permission: the picture is in the folder, and nothing is said.
    platform::ui::setPhotoAlbumAuthorizationStatus(
        platform::ui::PhotoAuthorizationStatus::Authorized);
    const size_t before = log().size();
    run("storePicture");
    alert = waitForAlert("Permission");
    ASSERT_TRUE(alert);
    press(alert, 1);
    ASSERT_TRUE(
        spinMRAIDActions([&] { return std::filesystem::exists(pictures / "IMG_0001.png"); }));
    ASSERT_TRUE(spinMRAIDActions([&] {
        return !slot->adViewDelegate()->opener()->hasPendingPictureDownloadForURL(
            https.server.URLString("/hads/creatives/native/image-1.png"));
    }));
    auto saved = platform::render::Image::fromFile(pictures / "IMG_0001.png", 1);
    ASSERT_TRUE(saved);
    auto original = platform::render::Image::fromFile(
        hrntest::adServerFolder() / "site/hads/creatives/native/image-1.png", 1);
    ASSERT_TRUE(original);
    EXPECT_EQ(saved->pixelWidth(), original->pixelWidth());
    EXPECT_EQ(saved->pixelHeight(), original->pixelHeight());
    settleMRAIDActions();
    EXPECT_TRUE(logSince(before).empty()) << logText();

    // Save without the album's permission: one failure, with the album's reason.
    platform::ui::setPhotoAlbumAuthorizationStatus(platform::ui::PhotoAuthorizationStatus::Denied);
    run("storePicture");
    alert = waitForAlert("Permission");
    ASSERT_TRUE(alert);
    press(alert, 1);
    ASSERT_TRUE(waitForLog("error:storePicture:This app does not have access to your photos."));
    settleMRAIDActions();
    size_t errors = 0;
    for (const auto& entry : logSince(before))
        errors += entry.rfind("error:storePicture:", 0) == 0;
    EXPECT_EQ(errors, 1u);
    EXPECT_FALSE(std::filesystem::exists(pictures / "IMG_0002.png"));

    // A picture that is not one, and a local file: each refused once, with its reason.
    platform::ui::setPhotoAlbumAuthorizationStatus(
        platform::ui::PhotoAuthorizationStatus::Authorized);
    for (const std::string& url : {https.server.URLString("/hads/creatives/mraid.html"),
                                   std::string("file:///etc/passwd")}) {
        pageMessage("hmsg://mraid/mraid?a=storePicture&iurl=" + platform::percentEscape(url));
        alert = waitForAlert("Permission");
        ASSERT_TRUE(alert) << url;
        press(alert, 1);
        const std::string wanted = url.rfind("file:", 0) == 0
                                       ? "error:storePicture:Couldn't create URL request for " + url
                                       : "error:storePicture:Failed to load " + url + ". (null)";
        ASSERT_TRUE(waitForLog(wanted)) << logText();
    }
    EXPECT_FALSE(std::filesystem::exists(pictures / "IMG_0002.png"));
}

// A picture is stored only when it decodes, within what a screen can use: a PNG, JPEG or GIF
// whose header is good but whose body is damaged, one that declares more pixels than the app
// decodes (a GIF of 6000 x 6000 in 35 bytes) and what is no picture at all are each refused
// with "Failed to load <url>. (null)", and nothing reaches the pictures folder.
TEST_F(MRAIDActionsTest, APictureThatDoesNotDecodeIsNotStored) {
    const auto home = platform::AppHome::home() / "user";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const auto pictures = platform::ui::picturesFolder();
    platform::ui::setPhotoAlbumAuthorizationStatus(
        platform::ui::PhotoAuthorizationStatus::Authorized);

    const std::string png = platform::files::readText(hrntest::adServerFolder() /
                                                      "site/hads/creatives/native/image-1.png")
                                .value_or("");
    ASSERT_EQ(png.substr(12, 4), "IHDR");
    ASSERT_EQ(png.substr(37, 4), "IDAT");
    // The picture's data overwritten in its middle: its rows no longer inflate.
    std::string damagedPNG = png;
    for (size_t at = 200; at < 216; ++at)
        damagedPNG[at] = char(damagedPNG[at] ^ 0x5a);
    // The same picture as a JPEG, another JPEG's start spliced into its scan.
    const auto decoded = platform::render::Image::fromData(platform::Data::fromString(png), 1);
    ASSERT_TRUE(decoded);
    std::string damagedJPEG = decoded->jpegData(0.9).toString();
    const size_t scan = damagedJPEG.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    damagedJPEG.replace(scan + (damagedJPEG.size() - scan) / 2, 4, "\xff\xd8\xff\xe0");
    // A GIF cut short in its picture's data; and one declaring 6000 x 6000 pixels.
    const uint8_t gif[] = {'G',  'I',  'F',  '8',  '9', 'a', 0x70, 0x17, 0x70, 0x17, 0x80, 0,
                           0,    0xff, 0,    0,    0,   0,   0,    0x2c, 0,    0,    0,    0,
                           0x70, 0x17, 0x70, 0x17, 0,   2,   2,    0x44, 0x01, 0,    0x3b};
    std::string hugeGIF(reinterpret_cast<const char*>(gif), sizeof gif);
    std::string cutGIF = hugeGIF.substr(0, 31);
    cutGIF.replace(6, 4, std::string("\x01\x00\x01\x00", 4));
    cutGIF.replace(24, 4, std::string("\x01\x00\x01\x00", 4));

    const struct {
        const char* file;
        std::string body;
        const char* type;
        bool headerReads;
    } cases[] = {
        {"damaged-rows.png", damagedPNG, "image/png", true},
        {"spliced-scan.jpg", damagedJPEG, "image/jpeg", true},
        {"cut-short.gif", cutGIF, "image/gif", true},
        {"huge.gif", hugeGIF, "image/gif", true},
        {"picture.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)",
         "image/svg+xml", false},
    };
    auto savedPictures = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(pictures, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto saved = savedPictures();
    touchTheAd();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const platform::Data bytes = platform::Data::fromString(c.body);
        // What the picture claims to be is not in doubt; only decoding it tells.
        EXPECT_EQ(platform::render::readPictureHeader(bytes).has_value(), c.headerReads);
        EXPECT_FALSE(platform::render::Image::fromData(bytes, 1));
        const std::string path = std::string("/hads/media/") + c.file;
        https.server.serve(path, peers::AdServerResponse{200, {}, c.body, c.type});
        const std::string url = https.server.URLString(path);
        pageMessage("hmsg://mraid/mraid?a=storePicture&iurl=" + platform::percentEscape(url));
        auto alert = waitForAlert("Permission");
        ASSERT_TRUE(alert);
        press(alert, 1);
        ASSERT_TRUE(waitForLog("error:storePicture:Failed to load " + url + ". (null)"))
            << logText();
        EXPECT_FALSE(slot->adViewDelegate()->opener()->hasPendingPictureDownloadForURL(url));
    }
    settleMRAIDActions();
    EXPECT_EQ(savedPictures(), saved);
}

TEST_F(MRAIDActionsTest, ACalendarEventIsWrittenAfterTheUserAgrees) {
    std::error_code ec;
    std::filesystem::remove(platform::ui::EventStore::calendarFile(), ec);
    platform::ui::EventStore::setAuthorizationStatus(
        platform::ui::CalendarAuthorizationStatus::NotDetermined);
    touchTheAd();
    run("calendar");
    // The system asks first; the editor comes once the user agreed.
    auto ask = waitForAlert("“Qen”想访问您的日历");
    ASSERT_TRUE(ask);
    press(ask, 1);
    std::shared_ptr<platform::ui::EventEditViewController> editor;
    ASSERT_TRUE(spinMRAIDActions([&] {
        editor = std::dynamic_pointer_cast<platform::ui::EventEditViewController>(
            root->presentedViewController());
        return editor && !editor->isBeingPresented();
    }));
    EXPECT_EQ(platform::ui::EventStore::authorizationStatus(),
              platform::ui::CalendarAuthorizationStatus::Authorized);
    // The title is the event's description and the notes its summary.
    EXPECT_EQ(editor->textOfField("Title"), "Three days of prices cut in half; bring a friend");
    EXPECT_EQ(editor->body(), "Qen 开业大酬宾");
    EXPECT_EQ(editor->textOfField("Location"), "上海, 南京路 1 号");
    auto add = std::dynamic_pointer_cast<platform::ui::Button>(editor->view()->viewNamed("添加"));
    ASSERT_TRUE(add);
    add->sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(spinMRAIDActions([&] { return !root->presentedViewController(); }));

    // Read back from the file.
    auto text = platform::files::readText(platform::ui::EventStore::calendarFile());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("SUMMARY:Three days of prices cut in half\\; bring a friend\r\n"),
              std::string::npos)
        << *text;
    EXPECT_NE(text->find("DTSTART:20261224T020000Z\r\n"), std::string::npos) << *text;
    auto events = platform::ui::EventStore().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Three days of prices cut in half; bring a friend");
    EXPECT_EQ(events[0].notes, "Qen 开业大酬宾");
    EXPECT_EQ(events[0].location, "上海, 南京路 1 号");
    EXPECT_EQ(events[0].startDate, 1798077600.0);
    EXPECT_EQ(events[0].endDate, 1798086600.0);
    EXPECT_EQ(frontEnd->clicks, 1);

    // Refused access: the page hears it, and no editor comes.
    platform::ui::EventStore::setAuthorizationStatus(
        platform::ui::CalendarAuthorizationStatus::Denied);
    run("calendar");
    ASSERT_TRUE(waitForLog("error:createCalendarEvent:The calendar event was not created."));
    settleMRAIDActions();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(platform::ui::EventStore().events().size(), 1u);
}

// The clip's colour at a time: red, green, blue, white, a second each.
platform::render::Color clipColourAt(double time) {
    const platform::render::Color colours[] = {
        {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    return colours[std::clamp(static_cast<int>(std::floor(time + 0.02)), 0, 3)];
}

// The colour at (x, y) of a view, and the time of the page's first video when it was drawn.
std::pair<platform::render::Color, double> videoPixel(platform::ui::View& view,
                                                      platform::web::WebView& page,
                                                      double x,
                                                      double y) {
    const double time = std::stod(page.stringByEvaluatingJavaScriptFromString(
        "String(document.querySelector('video').currentTime)"));
    platform::render::Bitmap bitmap = platform::ui::snapshot(view);
    return {bitmap.pixelAt(int(x * bitmap.scale()), int(y * bitmap.scale())), time};
}

TEST_F(MRAIDActionsTest, PlayVideoShowsTheClipInTheBrowserAndOpenTheWebPage) {
    // Untouched under click protection, nothing opens; without a URL the page hears why.
    run("playVideo");
    run("openPage");
    run("playNoVideo");
    ASSERT_TRUE(waitForLog("error:playVideo:playVideo needs a URL.")) << logText();
    settleMRAIDActions();
    EXPECT_FALSE(root->presentedViewController());

    touchTheAd();
    run("playVideo");
    std::shared_ptr<HRNBrowserViewController> browser;
    ASSERT_TRUE(spinMRAIDActions([&] {
        browser =
            std::dynamic_pointer_cast<HRNBrowserViewController>(root->presentedViewController());
        return browser && browser->adView() && !browser->isBeingPresented();
    }));
    auto page = browser->adView()->webView();
    ASSERT_TRUE(spinMRAIDActions([&] {
        return page->stringByEvaluatingJavaScriptFromString(
                   "String(document.querySelector('video') && "
                   "document.querySelector('video').readyState)") == "4";
    }));
    ASSERT_TRUE(page->response());
    EXPECT_EQ(page->response()->MIMEType(), "video/mp4");
    EXPECT_EQ(page->request()->url.absoluteString(),
              https.server.URLString("/hads/media/colors.mp4"));
    // The clip fills the page above the toolbar, playing.
    const auto frame = browser->adView()->frame();
    auto [playing, at] =
        videoPixel(*browser->adView(), *page, frame.size.width / 2, frame.size.height / 2);
    EXPECT_TRUE(platform::render::testing::colorNear(playing, clipColourAt(at), 0.15)) << at;
    platform::Clock::advance(1.2);
    auto [later, laterAt] =
        videoPixel(*browser->adView(), *page, frame.size.width / 2, frame.size.height / 2);
    EXPECT_NEAR(laterAt, at + 1.2, 1e-6);
    EXPECT_TRUE(platform::render::testing::colorNear(later, clipColourAt(laterAt), 0.15))
        << laterAt;
    // QEN_TEST_SHOTS names a folder for a picture of the browser playing it, for a person.
    if (const char* shots = std::getenv("QEN_TEST_SHOTS"))
        platform::ui::snapshot(*window).writePNG(std::filesystem::path(shots) /
                                                 "mraid-play-video.png");
    EXPECT_EQ(frontEnd->clicks, 1);
    // The state of the ad does not change.
    EXPECT_EQ(eval("mraid.getState()"), "default");
    browser->doneButtonPressed();
    ASSERT_TRUE(spinMRAIDActions([&] { return !root->presentedViewController(); }));

    // open() of a web page: the in-app browser shows it.
    run("openPage");
    ASSERT_TRUE(spinMRAIDActions([&] {
        browser =
            std::dynamic_pointer_cast<HRNBrowserViewController>(root->presentedViewController());
        return browser && browser->adView() &&
               browser->adView()->webView()->stringByEvaluatingJavaScriptFromString(
                   "window.landing ? window.landing.page : ''") == "offer";
    }));
    EXPECT_EQ(frontEnd->clicks, 2);
    browser->doneButtonPressed();
    ASSERT_TRUE(spinMRAIDActions([&] { return !root->presentedViewController(); }));
    EXPECT_EQ(eval("mraid.getState()"), "default");

    // open() of a phone number goes to the application, after the device's confirmation.
    eval("mraid.open('tel:10086');");
    auto call = waitForAlert("");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->message(), "10086");
    EXPECT_EQ(call->buttonAtIndex(1)->currentTitle(), "Call");
    press(call, 0);
    settleMRAIDActions();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(frontEnd->clicks, 2);
}

TEST_F(MRAIDActionsTest, AnInlineVideoPlaysInTheAdsOwnPage) {
    EXPECT_EQ(eval("String(mraid.supports('inlineVideo'))"), "true");
    run("inlineVideo");
    ASSERT_TRUE(waitForLog("inlineVideo:playing")) << logText();
    for (int step = 0; step < 2; ++step) {
        auto [seen, at] = videoPixel(*adView, *adView->webView(), 160, 125);
        EXPECT_TRUE(platform::render::testing::colorNear(seen, clipColourAt(at), 0.15)) << at;
        platform::Clock::advance(1.1);
    }
    // Nothing opened: the video is the ad's own.
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(frontEnd->clicks, 0);
}

struct ShownInterstitial : HRNInterstitialDelegate {
    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override { ++received; }
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error&) override {
        ++received;
    }
    void interstitialWillDismissScreen(const std::shared_ptr<HRNInterstitial>&) override {
        ++willDismiss;
    }
    void interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>&) override {
        ++dismissed;
    }
    int received = 0;
    int willDismiss = 0;
    int dismissed = 0;
};

TEST_F(MRAIDActionsTest, AnInterstitialTurnsToLandscapeAndClosesUnseenBeforeHidden) {
    auto shown = std::make_shared<ShownInterstitial>();
    auto interstitial = HRNInterstitial::create("qen-mraid-interstitial");
    interstitial->setDelegate(shown);
    interstitial->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinMRAIDActions([&] { return shown->received > 0; }));
    ASSERT_TRUE(interstitial->isReady());
    auto controller = interstitial->viewController();
    auto page = interstitial->slot()->adView();
    interstitial->presentFromRootViewController(root);
    ASSERT_TRUE(waitForLog("viewableChange:true", page)) << logText(page);
    // A full-screen ad's place is the whole screen: the status bar is hidden.
    ASSERT_TRUE(spinMRAIDActions([&] {
        return eval("JSON.stringify(mraid.getCurrentPosition())", page) ==
               R"({"x":0,"y":0,"width":320,"height":568})";
    })) << eval("JSON.stringify(mraid.getCurrentPosition())", page);
    EXPECT_EQ(eval("JSON.stringify(mraid.getMaxSize())", page), R"({"width":320,"height":568})");

    // Orientation properties the SDK cannot read are refused; a forced landscape turns the ad.
    eval(
        "window.location.href = 'hmsg://mraid/mraid?a=setOrientationProperties&"
        "forceOrientation=landscape';",
        page);
    ASSERT_TRUE(
        waitForLog("error:setOrientationProperties:Received invalid orientation properties", page))
        << logText(page);
    EXPECT_NE(controller->adOrientations(), 24u);
    eval("window.run('landscape');", page);
    ASSERT_TRUE(spinMRAIDActions([&] { return controller->adOrientations() == 24; }));
    EXPECT_TRUE(controller->adOrientationsOverridesLockedOrientation());
    ASSERT_TRUE(spinMRAIDActions([&] {
        return eval("var s = mraid.getScreenSize(); s.width > s.height ? 'l' : 'p'", page) == "l";
    })) << eval("JSON.stringify(mraid.getScreenSize())", page);

    // Expanding an interstitial does nothing and says nothing.
    const size_t before = log(page).size();
    eval("window.location.href = 'hmsg://ad/open?a=expand';", page);
    settleMRAIDActions();
    EXPECT_EQ(log(page).size(), before) << logText(page);

    eval("window.run('close');", page);
    ASSERT_TRUE(spinMRAIDActions([&] { return shown->dismissed == 1; }));
    ASSERT_TRUE(spinMRAIDActions([&] {
        for (const auto& entry : log(page))
            if (entry.rfind("stateChange:hidden", 0) == 0) return true;
        return false;
    })) << logText(page);
    const auto entries = log(page);
    size_t unseen = entries.size(), hidden = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == "viewableChange:false") unseen = i;
        if (entries[i].rfind("stateChange:hidden", 0) == 0) hidden = i;
    }
    ASSERT_LT(hidden, entries.size()) << logText(page);
    EXPECT_LT(unseen, hidden);
    // Inside the hidden handler the ad is no longer viewable.
    EXPECT_EQ(entries[hidden], "stateChange:hidden:false");
}

// An expanded banner whose ad forces landscape on the portrait screen is turned by the SDK: the
// ad sees its screen and its place turned and hears its new size, and through the expansion and
// the collapse it stays viewable (the screens changing under it are no change it hears).
TEST_F(MRAIDActionsTest, AnExpandedBannerTurnedToLandscapeHearsItsSizeAndStaysViewable) {
    ASSERT_TRUE(bannerSeenAgain());
    touchTheAd();
    const size_t before = log().size();
    run("expand");
    std::shared_ptr<HRNExpandedAdAppViewController> expanded;
    ASSERT_TRUE(spinMRAIDActions([&] {
        expanded = std::dynamic_pointer_cast<HRNExpandedAdAppViewController>(
            root->presentedViewController());
        return expanded && !expanded->isBeingPresented() && contains(log(), "stateChange:expanded");
    })) << logText();
    auto position = [&] { return eval("JSON.stringify(mraid.getCurrentPosition())"); };
    ASSERT_TRUE(spinMRAIDActions([&] {
        return position() == R"({"x":0,"y":0,"width":320,"height":568})";
    })) << position();

    run("landscape");
    ASSERT_TRUE(spinMRAIDActions([&] { return expanded->forcedAdOrientation() == 3; }));
    ASSERT_TRUE(spinMRAIDActions([&] {
        return position() == R"({"x":0,"y":0,"width":568,"height":320})";
    })) << position()
        << "\n"
        << logText();
    EXPECT_TRUE(waitForLog("sizeChange:568x320")) << logText();
    EXPECT_EQ(eval("JSON.stringify(mraid.getScreenSize())"), R"({"width":568,"height":320})");

    for (const auto& entry : logSince(before))
        EXPECT_NE(entry.rfind("viewableChange:", 0), 0u) << logText();

    // Collapsed, the ad hears at most where it ended up (what the end of the screens' time tells
    // of the banner's last sample), never an unseen-then-seen pair.
    const size_t expandedEntries = log().size();
    run("close");
    ASSERT_TRUE(spinMRAIDActions([&] { return !root->presentedViewController(); }));
    ASSERT_TRUE(waitForLog("stateChange:default")) << logText();
    settleMRAIDActions();
    int viewableChanges = 0;
    for (size_t i = expandedEntries; i < log().size(); ++i)
        viewableChanges += log()[i].rfind("viewableChange:", 0) == 0;
    EXPECT_LE(viewableChanges, 1) << logText();
    EXPECT_EQ(eval("String(mraid.isViewable())"), slot->monitoredViewVisible() ? "true" : "false");
    EXPECT_EQ(adView->superview(), container);
}

// An ad that draws its own close box: an MRAID ad keeps the SDK's button at its close
// position, invisible and still closing the ad when tapped; any other ad loses the button.
TEST_F(MRAIDActionsTest, CustomCloseKeepsAnInvisibleTappableButtonOnlyForAnMRAIDAd) {
    for (const std::string unit : {"qen-mraid-interstitial", "qen-plain-interstitial"}) {
        SCOPED_TRACE(unit);
        const bool mraid = unit == "qen-mraid-interstitial";
        auto shown = std::make_shared<ShownInterstitial>();
        auto interstitial = HRNInterstitial::create(unit);
        interstitial->setDelegate(shown);
        interstitial->loadRequest(HRNRequest::request());
        ASSERT_TRUE(spinMRAIDActions([&] { return shown->received > 0; }));
        auto controller = interstitial->viewController();
        auto page = interstitial->slot()->adView();
        interstitial->presentFromRootViewController(root);
        ASSERT_TRUE(spinMRAIDActions([&] {
            return root->presentedViewController() == controller &&
                   !controller->isBeingPresented() &&
                   controller->view()->isUserInteractionEnabled();
        }));
        auto button = controller->closeButton();
        ASSERT_EQ(button->superview(), controller->view());
        if (mraid) {
            ASSERT_TRUE(waitForLog("viewableChange:true", page)) << logText(page);
        }
        eval("window.location.href = 'hmsg://ad/customClose?custom_close=1';", page);
        ASSERT_TRUE(spinMRAIDActions([&] { return controller->useCustomClose(); }));
        if (!mraid) {
            EXPECT_FALSE(button->superview());
            controller->relinquishScreenWithCompletion(nullptr);
            ASSERT_TRUE(spinMRAIDActions([&] { return shown->dismissed == 1; }));
            continue;
        }
        EXPECT_EQ(button->superview(), controller->view());
        EXPECT_EQ(controller->view()->subviews().back(), button);
        EXPECT_EQ(button->imageForState(platform::ui::ControlState::Normal),
                  HRNIntrinsicImages::sharedInstance()->transparentImage());
        EXPECT_TRUE(sameRect(button->frame(),
                             HRNMRAIDResizeProperties::closeButtonRectForPositionContentFrame(
                                 controller->customClosePosition(), controller->view()->bounds())));
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        ASSERT_TRUE(spinMRAIDActions([&] { return shown->dismissed == 1; }));
        EXPECT_FALSE(root->presentedViewController());
    }
}

// ---- a second screen refused while one is presented

// Every action of the page that presents a screen, tried while the in-app browser it opened
// first is up: refused and not counted as a click. Only an expansion (of the ad or to a second
// page) tells the page an MRAID error; the browser, the video, the store sheet, the event editor
// and the composers open nothing and say nothing. The ad's screen still ends with both dismiss
// callbacks, the status bar back and the banner viewable again.
TEST_F(MRAIDActionsTest, EachScreenRefusedOverTheBrowserLeavesTheAdToCloseAsUsual) {
    const auto catalogue = platform::AppHome::temporary() / "refused-store.json";
    ASSERT_TRUE(platform::files::writeAtomically(catalogue, R"({"products": [
        {"productIdentifier": "900000001", "localizedTitle": "赛车", "price": 6}]})"));
    platform::store::SandboxStore::shared().setCataloguePath(catalogue);
    platform::ui::EventStore::setAuthorizationStatus(
        platform::ui::CalendarAuthorizationStatus::Authorized);
    const std::string refused = " while another screen is presented.";
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string error;  // what the page hears, empty for none
    };
    const Case cases[] = {
        {"open", [&] { run("openPage"); }, ""},
        {"playVideo", [&] { run("playVideo"); }, ""},
        {"store sheet", [&] { pageMessage("hmsg://ad/open?a=in_app_store&product_id=900000001"); },
         ""},
        {"mail composer", [&] { pageMessage("mailto:sales@qen.test?subject=Qen"); }, ""},
        {"message composer", [&] { pageMessage("sms:10086?body=Qen"); }, ""},
        {"event editor", [&] { run("calendar"); }, ""},
        {"expand", [&] { run("expand"); }, "error:expand:Cannot show the expanded ad" + refused},
        {"two-part expand", [&] { run("expandTwoPart"); },
         "error:expand:Cannot show the expanded ad" + refused},
    };
    auto& application = platform::ui::Application::shared();
    ASSERT_FALSE(application.isStatusBarHidden());
    ASSERT_TRUE(bannerSeenAgain());
    touchTheAd();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frontEnd->screens.clear();
        const int clicks = frontEnd->clicks;
        run("openPage");
        std::shared_ptr<HRNBrowserViewController> browser;
        ASSERT_TRUE(spinMRAIDActions([&] {
            browser = std::dynamic_pointer_cast<HRNBrowserViewController>(
                root->presentedViewController());
            return browser && !browser->isBeingPresented();
        }));
        EXPECT_TRUE(application.isStatusBarHidden());
        const size_t before = log().size();
        c.action();
        settleMRAIDActions(1);
        if (!c.error.empty()) {
            EXPECT_TRUE(waitForLog(c.error)) << logText();
        }
        EXPECT_EQ(root->presentedViewController(), browser);
        EXPECT_FALSE(browser->presentedViewController());
        EXPECT_EQ(frontEnd->clicks, clicks + 1) << "only the browser counts";
        // Nothing else: the page only hears that it is covered, and the refusal if any.
        for (const auto& entry : logSince(before))
            EXPECT_TRUE((!c.error.empty() && entry == c.error) || entry == "viewableChange:false")
                << entry;
        EXPECT_EQ(eval("mraid.getState()"), "default");

        browser->doneButtonPressed();
        ASSERT_TRUE(spinMRAIDActions([&] { return frontEnd->screens.size() >= 3; }))
            << frontEnd->screens.size();
        EXPECT_EQ(frontEnd->screens,
                  (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_FALSE(application.isStatusBarHidden());
        EXPECT_TRUE(bannerSeenAgain());
        EXPECT_EQ(adView->superview(), container);
    }
}

// An expanded banner opens the browser, then a second one is refused: collapsing it gives the
// application its dismiss callbacks, the status bar and the banner's viewability back.
TEST_F(MRAIDActionsTest, AnExpandedBannerCollapsesAfterARefusedScreen) {
    auto& application = platform::ui::Application::shared();
    ASSERT_FALSE(application.isStatusBarHidden());
    ASSERT_TRUE(bannerSeenAgain());
    touchTheAd();
    run("expand");
    std::shared_ptr<HRNExpandedAdAppViewController> expanded;
    ASSERT_TRUE(spinMRAIDActions([&] {
        expanded = std::dynamic_pointer_cast<HRNExpandedAdAppViewController>(
            root->presentedViewController());
        return expanded && !expanded->isBeingPresented() && contains(log(), "stateChange:expanded");
    })) << logText();
    run("openPage");
    std::shared_ptr<HRNBrowserViewController> browser;
    ASSERT_TRUE(spinMRAIDActions([&] {
        browser = std::dynamic_pointer_cast<HRNBrowserViewController>(
            expanded->presentedViewController());
        return browser && !browser->isBeingPresented();
    }));
    const size_t refusedAt = log().size();
    run("playVideo");
    settleMRAIDActions(1);
    EXPECT_FALSE(browser->presentedViewController());
    for (const auto& entry : logSince(refusedAt))
        EXPECT_NE(entry.rfind("error:", 0), 0u) << entry;

    browser->doneButtonPressed();
    ASSERT_TRUE(spinMRAIDActions([&] { return !expanded->presentedViewController(); }));
    const size_t before = log().size();
    run("close");
    ASSERT_TRUE(spinMRAIDActions([&] { return frontEnd->screens.size() >= 3; }))
        << frontEnd->screens.size();
    ASSERT_TRUE(spinMRAIDActions([&] { return contains(logSince(before), "stateChange:default"); }))
        << logText();
    EXPECT_EQ(frontEnd->screens,
              (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(application.isStatusBarHidden());
    EXPECT_EQ(adView->superview(), container);
    EXPECT_TRUE(bannerSeenAgain());
}

// An interstitial's page plays a video in the browser, then opens a page, which is refused; its
// own close still ends the ad with both dismiss callbacks.
TEST_F(MRAIDActionsTest, AnInterstitialClosesWithItsCallbacksAfterARefusedScreen) {
    auto shown = std::make_shared<ShownInterstitial>();
    auto interstitial = HRNInterstitial::create("qen-mraid-interstitial");
    interstitial->setDelegate(shown);
    interstitial->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinMRAIDActions([&] { return shown->received > 0; }));
    ASSERT_TRUE(interstitial->isReady());
    auto controller = interstitial->viewController();
    auto page = interstitial->slot()->adView();
    interstitial->presentFromRootViewController(root);
    ASSERT_TRUE(waitForLog("viewableChange:true", page)) << logText(page);
    ASSERT_TRUE(spinMRAIDActions([&] { return !controller->isBeingPresented(); }));

    eval("window.run('playVideo');", page);
    std::shared_ptr<HRNBrowserViewController> browser;
    ASSERT_TRUE(spinMRAIDActions([&] {
        browser = std::dynamic_pointer_cast<HRNBrowserViewController>(
            controller->presentedViewController());
        return browser && !browser->isBeingPresented();
    }));
    const size_t refusedAt = log(page).size();
    eval("window.run('openPage');", page);
    settleMRAIDActions(1);
    const auto heard = log(page);
    for (size_t i = refusedAt; i < heard.size(); ++i)
        EXPECT_NE(heard[i].rfind("error:", 0), 0u) << heard[i];
    EXPECT_EQ(controller->presentedViewController(), browser);
    EXPECT_FALSE(browser->presentedViewController());

    eval("window.run('close');", page);
    ASSERT_TRUE(spinMRAIDActions([&] { return shown->dismissed == 1; }));
    EXPECT_EQ(shown->willDismiss, 1);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(platform::ui::Application::shared().isStatusBarHidden());
}

TEST(MRAIDActionModelsTest, CalendarPropertiesReadTheirFieldsAndDates) {
    using P = HRNMRAIDCalendarProperties;
    EXPECT_EQ(P::dateFromString("2026-12-24T10:00:00+08:00"), 1798077600.0);
    EXPECT_EQ(P::dateFromString("2026-12-24T02:00:00Z"), 1798077600.0);
    EXPECT_EQ(P::dateFromString("2026-12-23T21:00:00-05:00"), 1798077600.0);
    for (const char* bad :
         {"", "2026-12-24", "2026-12-24T10:00:00", "2026-12-24T10:00:00+0800",
          "2026-1-24T10:00:00Z", "2026-13-24T10:00:00Z", "2026-12-24T10:00:00+08:00x"})
        EXPECT_FALSE(P::dateFromString(bad)) << bad;
    const P properties({{"summary", "s"}, {"description", "d"}, {"end", "soon"}});
    EXPECT_EQ(properties.summary, "s");
    EXPECT_EQ(properties.eventDescription, "d");
    EXPECT_FALSE(properties.location);
    EXPECT_FALSE(properties.startTime);
    EXPECT_FALSE(properties.endTime);
}

// The calendar's screens belong to the ad that asked for them: an interstitial that closes
// (here by its own page, as an ad on a timer does) takes the access alert, with its dimming, or
// the event editor with it. The user answered nothing, so the device's setting stays as it was.
TEST_F(MRAIDActionsTest, AnInterstitialThatClosesTakesItsCalendarScreensWithIt) {
    using Status = platform::ui::CalendarAuthorizationStatus;
    std::error_code ec;
    std::filesystem::remove(platform::ui::EventStore::calendarFile(), ec);
    const struct {
        const char* name;
        Status status;
    } cases[] = {{"access alert", Status::NotDetermined}, {"event editor", Status::Authorized}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::EventStore::setAuthorizationStatus(c.status);
        auto shown = std::make_shared<ShownInterstitial>();
        auto interstitial = HRNInterstitial::create("qen-mraid-interstitial");
        interstitial->setDelegate(shown);
        interstitial->loadRequest(HRNRequest::request());
        ASSERT_TRUE(spinMRAIDActions([&] { return shown->received > 0; }));
        ASSERT_TRUE(interstitial->isReady());
        auto controller = interstitial->viewController();
        auto page = interstitial->slot()->adView();
        interstitial->presentFromRootViewController(root);
        ASSERT_TRUE(waitForLog("viewableChange:true", page)) << logText(page);
        ASSERT_TRUE(spinMRAIDActions([&] { return !controller->isBeingPresented(); }));

        eval("window.run('calendar');", page);
        if (c.status == Status::NotDetermined) {
            ASSERT_TRUE(waitForAlert("“Qen”想访问您的日历"));
        } else {
            ASSERT_TRUE(spinMRAIDActions([&] {
                auto editor = std::dynamic_pointer_cast<platform::ui::EventEditViewController>(
                    controller->presentedViewController());
                return editor && !editor->isBeingPresented();
            }));
        }

        eval("window.run('close');", page);
        ASSERT_TRUE(spinMRAIDActions([&] { return shown->dismissed == 1; }));
        settleMRAIDActions(1);
        EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_FALSE(controller->presentedViewController());
        // Nothing left on the application's window but its own view.
        for (const auto& view : window->subviews())
            EXPECT_FALSE(std::dynamic_pointer_cast<platform::ui::AlertView>(view));
        EXPECT_EQ(platform::ui::EventStore::authorizationStatus(), c.status);
        EXPECT_TRUE(platform::ui::EventStore().events().empty());
    }
}

}  // namespace
