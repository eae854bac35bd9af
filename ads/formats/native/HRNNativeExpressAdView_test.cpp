// The native express view against the ad server peer: it loads a marked copy of the
// publisher's request through its banner (with the video options' start-muted wish), shows the
// server's rendered ad, and passes the wish on to the page's video once the ad is there. The
// configuration it gives a mediated network comes from the network's entry.

#include "ads/formats/native/HRNNativeExpressAdView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/formats/native/HRNNativeAdTestSupport_test.h"
#include "ads/mediation/HRNMAdNetworkConfig.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNVideoController.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/PlayerLayer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using hrntest::spin;

// Notes received and failed ads in order of arrival; the other events fall through to the
// delegate's empty defaults and leave no trace in the list.
struct ExpressRecorder : HRNNativeExpressAdViewDelegate {
    void nativeExpressAdViewDidReceiveAd(const std::shared_ptr<HRNNativeExpressAdView>&) override {
        events.push_back("receive");
        // Latches: one delivery off the main thread keeps it false for the rest of the test.
        onMainThread = onMainThread && platform::Queue::main()->isCurrent();
    }
    void nativeExpressAdViewDidFailToReceiveAdWithError(
        const std::shared_ptr<HRNNativeExpressAdView>&,
        const platform::Error& error) override {
        events.push_back("fail: " + error.localizedDescription());
    }
    std::vector<std::string> events;
    bool onMainThread = true;
};

// Runs express views against the local ad server inside a real window. The recorder, window and
// views are members because the express view holds its delegate weakly and the tests look at views
// after load has returned.
class NativeExpressAdViewTest : public hrntest::NativeAdServerTest {
  protected:
    void SetUp() override {
        // The catalogue and the clip are put on the server before the base's set-up runs and well
        // before the first request can ask for them.
        server.serveCatalogue(hrntest::defaultCatalogue());
        peers::AdServerResponse clip;
        clip.contentType = "video/mp4";
        clip.body = hrntest::readFile(std::filesystem::path(QEN_TEST_CLIPS_DIR) / "colors.mp4");
        server.serve("/hads/media/colors.mp4", clip);
        NativeAdServerTest::SetUp();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Stops each slot, so that actions still pending don't run into the next test.
        for (auto& view : views)
            view->bannerView()->slot()->cancelPendingAndFutureActions();
    }

    // A medium-rectangle native express view of the unit in the window, loaded with `request`.
    std::shared_ptr<HRNNativeExpressAdView> load(
        const std::string& unit,
        const std::shared_ptr<HRNRequest>& request,
        const std::vector<std::shared_ptr<platform::runtime::Object>>& options = {}) {
        auto view = HRNNativeExpressAdView::createWithAdSize(kHRNAdSizeMediumRectangle);
        view->setAdUnitID(unit);
        view->setRootViewController(root);
        view->setDelegate(recorder);
        // Has to precede loadRequest, which reads the options while it builds the copy.
        if (!options.empty()) view->setAdOptions(options);
        root->view()->addSubview(view);
        views.push_back(view);
        // Counted before the load, so that an event delivered during loadRequest itself is seen
        // too. Comparing with the count also works when the recorder already holds events of an
        // earlier load.
        const size_t before = recorder->events.size();
        view->loadRequest(request);
        // A failure ends the wait as well as a received ad, so the tests still have to check which
        // event came.
        EXPECT_TRUE(spin([&] { return recorder->events.size() > before; }));
        return view;
    }
    // The ad answer's request of the unit, its query fields.
    std::map<std::string, std::string> adRequest(const std::string& unit) {
        // Returns the first request that fits, so a test that loads the same unit twice must clear
        // the server's requests in between. If none fits, the map is empty and lookups in it give
        // empty strings.
        for (const auto& request : server.requests("/hads/ad")) {
            auto fields = peers::AdServer::formFields(request.query.value_or(""));
            // Building the map keeps the first of several fields with the same name.
            std::map<std::string, std::string> byName(fields.begin(), fields.end());
            if (byName["slotname"] == unit) return byName;
        }
        return {};
    }
    static std::string page(const std::shared_ptr<HRNNativeExpressAdView>& view,
                            const std::string& expression) {
        return view->bannerView()->adView()->stringByEvaluatingJavaScriptFromString(expression);
    }

    std::shared_ptr<ExpressRecorder> recorder = std::make_shared<ExpressRecorder>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::vector<std::shared_ptr<HRNNativeExpressAdView>> views;
};

TEST_F(NativeExpressAdViewTest, LoadsAMarkedCopyOfTheRequestAndShowsTheRenderedAd) {
    auto request = HRNRequest::request();
    request->setAdConfigurations(platform::Dictionary{{"theme", "dark"}});
    auto view = load("qen-native-express", request);
    // Compares the whole list, so a second event or a failure would show here too.
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"});
    EXPECT_TRUE(recorder->onMainThread);

    // The server was asked for a native express ad; without video options the request's own
    // ad configurations went as they were, and the publisher's request is untouched.
    auto fields = adRequest("qen-native-express");
    EXPECT_EQ(fields["ene"], "1");
    // Uses count, because operator[] would add the field and couldn't tell a missing one from an
    // empty one.
    EXPECT_EQ(fields.count("video_start_muted"), 0u);
    EXPECT_FALSE(request->isNativeExpressEnabled());
    EXPECT_EQ(request->adConfigurations(), (platform::Dictionary{{"theme", "dark"}}));
    const auto& loaded = view->bannerView()->slot()->loadingRequest();
    ASSERT_TRUE(loaded);
    // Compares pointers: equal contents wouldn't prove that the request was copied.
    EXPECT_NE(loaded, request);
    EXPECT_TRUE(loaded->isNativeExpressEnabled());
    EXPECT_EQ(loaded->adConfigurations(), (platform::Dictionary{{"theme", "dark"}}));

    // The view holds the banner, filling it, which shows the server's page.
    EXPECT_EQ(view->bannerView()->superview(), view);
    // The banner's frame is in its parent's coordinates, so filling the view means matching the
    // view's bounds and not its frame.
    EXPECT_EQ(view->bannerView()->frame(), view->bounds());
    EXPECT_EQ(view->bounds().size, (platform::ui::Size{300, 250}));
    EXPECT_EQ(page(view, "document.getElementById('headline').textContent"), "房产大亨");
    EXPECT_EQ(view->adNetworkClassName(), "HRNMAdapterHeronAds");
    // With no video options the view sets the wish to false when the ad arrives.
    EXPECT_FALSE(view->videoController()->startMuted());
}

TEST_F(NativeExpressAdViewTest, VideoOptionsAskForTheirStartAndThePagesVideoFollows) {
    // Both values are needed. A controller that is never told anything could pass the false round
    // by its default, and the true round rules that out.
    for (bool muted : {true, false}) {
        SCOPED_TRACE(muted ? "muted" : "with sound");
        auto video = std::make_shared<HRNVideoOptions>();
        video->startMuted = muted;
        auto request = HRNRequest::request();
        request->setAdConfigurations(platform::Dictionary{{"theme", "dark"}});
        // Both rounds load the same unit. Without this, adRequest would find the first round's
        // request again and report "1" for the second.
        server.clearRequests();
        // Emptied so that the exact comparison after the load sees this round's event alone.
        recorder->events.clear();
        auto view = load("qen-native-express-video", request, {video});
        ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"});
        const std::string flag = muted ? "1" : "0";
        // The copy's ad configurations are the video's alone.
        auto fields = adRequest("qen-native-express-video");
        EXPECT_EQ(fields["ene"], "1");
        EXPECT_EQ(fields["video_start_muted"], flag);
        EXPECT_EQ(request->adConfigurations(), (platform::Dictionary{{"theme", "dark"}}));
        // The theme set above is gone from the loaded copy but still present in the publisher's
        // request, which shows that the replacement touches the copy alone.
        EXPECT_EQ(view->bannerView()->slot()->loadingRequest()->adConfigurations(),
                  (platform::Dictionary{{"video", platform::Dictionary{{"startMuted", flag}}}}));

        // The received ad's video controller has the wish, and the page was told it.
        EXPECT_EQ(view->videoController()->startMuted(), muted);
        // Waits, since the page's state may change later than the received event. The flag reaches
        // the page as the text "1" or "0", so it is compared as text.
        ASSERT_TRUE(spin([&] { return page(view, "window.videoState.initialState") == flag; }));
        EXPECT_EQ(page(view, "String(window.videoState.muted)"), muted ? "true" : "false");
        // The clip plays in the native player under the page's top.
        ASSERT_TRUE(spin([&] { return page(view, "String(window.videoState.state)") == "1"; }));
        auto adView = view->bannerView()->adView();
        ASSERT_TRUE(adView->videoPlayerLayer());
        // The player covers the top 300 by 150 of the 300 by 250 view, leaving the lower 100
        // points to the rest of the page.
        EXPECT_EQ(adView->cachedVideoPlayerFrame(), platform::ui::Rect(0, 0, 300, 150));
        EXPECT_FALSE(adView->videoPlayerLayer()->isHidden());
        EXPECT_EQ(view->videoController()->videoMuted(), muted);
    }
}

// Needs no server: the view builds the configuration from the network's entry alone, without
// loading an ad.
TEST(NativeExpressAdViewConfiguration, TheNetworkEntryNamesTheTypesAndImageOptions) {
    struct {
        const char* name;
        platform::Dictionary loaderOptions;
        bool multiple;
        int64_t orientation;
    } cases[] = {
        {"no options", {}, false, 0},
        {"several portrait",
         {{"multiple_images", true}, {"native_image_orientation", "portrait"}},
         true,
         1},
        {"the answer's spelling of landscape",
         {{"native_image_orientation", "horizonal"}},
         false,
         2},
        {"an unknown orientation", {{"native_image_orientation", "landscape"}}, false, 0},
    };
    auto view = HRNNativeExpressAdView::createWithAdSize(kHRNAdSizeMediumRectangle);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Dictionary entry{{"id", "1"},
                                   {"adapters", platform::Array{"NoSuchAdapter"}},
                                   {"template_ids", platform::Array{"2", "1"}}};
        // The first row leaves the key out of the entry altogether, which differs from passing an
        // empty dictionary.
        if (!c.loaderOptions.empty()) entry["ad_loader_options"] = c.loaderOptions;
        std::optional<platform::Error> error;
        auto network = HRNMAdNetworkConfig::initWithDictionaryError(entry, &error);
        ASSERT_TRUE(network);
        // A null ad will do, because the method doesn't use that argument.
        auto configuration = view->adLoaderConfigurationForAdNetworkConfiguration(nullptr, network);
        ASSERT_TRUE(configuration);
        // The entry lists "2" before "1"; the types come back as a set, so their order doesn't
        // matter.
        EXPECT_EQ(configuration->adTypes(), (std::set<std::string>{"1", "2"}));
        auto images = HRNAdLoaderOption<HRNNativeAdImageAdLoaderOptions>(configuration->options());
        ASSERT_TRUE(images);
        // Expected in each row, since no loader option can turn image loading on.
        EXPECT_TRUE(images->disableImageLoading);
        EXPECT_EQ(images->shouldRequestMultipleImages, c.multiple);
        EXPECT_EQ(images->preferredImageOrientation, c.orientation);
    }
    EXPECT_EQ(view->connectorClassForAd(nullptr), "HRNMAdNetworkConnectorNativeExpressAd");
}

}  // namespace
