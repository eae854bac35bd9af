// Native and native-express ads from a mediation adapter, against the ad server peer: the
// server answers with a mediation answer naming adapter classes that only this test binary
// registers. A native ad reaches the loader's delegate through the native-ad connector and counts
// its impression and clicks to the network (pings and the adapter's ad); a network that counts
// them itself reports them through the notification source. A native-express network's ad is
// written as JSON into the answer's HTML template, which the native express view shows; a
// template that cannot take it, or an ad with nothing to show, fails the network at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/native/HRNAdLoader.h"
#include "ads/formats/native/HRNNativeAdTestSupport_test.h"
#include "ads/formats/native/HRNNativeAppInstallAd.h"
#include "ads/formats/native/HRNNativeAppInstallAdView.h"
#include "ads/formats/native/HRNNativeExpressAdView.h"
#include "ads/mediation/HRNCustomEvent.h"
#include "ads/mediation/HRNMAdNetworkConnector.h"
#include "ads/mediation/HRNMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/HRNMBuiltInAdapters.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using hrntest::spin;
using platform::ui::Rect;

// What the test adapters were asked, by class.
struct NativeAsk {
    std::set<std::string> adTypes;
    std::vector<std::string> optionClasses;
    std::shared_ptr<HRNNativeAdImageAdLoaderOptions> imageOptions;
};
std::map<std::string, NativeAsk>& asks() {
    static std::map<std::string, NativeAsk> made;
    return made;
}
std::map<std::string, std::shared_ptr<hrntest::AdapterAppInstallAd>>& adsGiven() {
    static std::map<std::string, std::shared_ptr<hrntest::AdapterAppInstallAd>> made;
    return made;
}
std::string& iconURL() {
    static std::string url;
    return url;
}
// The additional parameters the native custom event was asked with.
std::optional<platform::Dictionary>& customNativeEventParameters() {
    static std::optional<platform::Dictionary> parameters;
    return parameters;
}

// An app install ad with a headline only: nothing of its kind to show.
struct BareAppInstallAd : hrntest::AdapterAppInstallAd {
    std::optional<std::string> callToAction() override { return std::nullopt; }
    std::optional<double> starRating() override { return std::nullopt; }
    std::optional<platform::Dictionary> extraAssets() override { return std::nullopt; }
};

// A network that answers a native request with an app install ad on the main queue's next turn;
// `counts` networks count clicks and impressions themselves; `bare` ones give an ad without its
// kind's assets.
class TestNativeAdapter : public HRNMAdNetworkAdapter,
                          public std::enable_shared_from_this<TestNativeAdapter> {
  public:
    TestNativeAdapter(std::string name, bool counts, bool bare)
        : name_(std::move(name)), counts_(counts), bare_(bare) {}
    std::string className() const override { return name_; }
    static std::string adapterVersion() { return "1.0"; }
    static std::optional<std::string> networkExtrasClass() { return std::nullopt; }

    void initWithHRNMAdNetworkConnector(
        const std::shared_ptr<HRNMAdNetworkConnector>& connector) override {
        connector_ = connector;
    }
    void getBannerWithSize(const HRNAdSize&) override {}
    void getInterstitial() override {}
    void stopBeingDelegate() override { connector_.reset(); }
    bool isBannerAnimationOK(int64_t) override { return true; }
    void presentInterstitialFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>&) override {}
    bool handlesUserClicks() override { return counts_; }
    bool handlesUserImpressions() override { return counts_; }

    // What a banner's or an interstitial's network would tell its connector: a click, a screen,
    // leaving the application.
    void reportAsABannerWould() {
        auto connector = connector_.lock();
        if (!connector) return;
        connector->adapterDidGetAdClick(this);
        connector->adapterClickDidOccurInBanner(this, nullptr);
        connector->adapterWillPresentFullScreenModal(this);
        connector->adapterWillLeaveApplication(this);
        connector->adapterWillPresentInterstitial(this);
        connector->adapterDidDismissInterstitial(this);
    }

    void getNativeAdWithAdTypesOptions(const platform::Array& adTypes,
                                       const HRNMAdLoaderOptionList& options) override {
        adapters()[name_] = shared_from_this();
        NativeAsk ask;
        for (const platform::Value& type : adTypes)
            if (type.string()) ask.adTypes.insert(*type.string());
        for (const auto& option : options) {
            ask.optionClasses.push_back(option->className());
            if (auto images = std::dynamic_pointer_cast<HRNNativeAdImageAdLoaderOptions>(option))
                ask.imageOptions = images;
        }
        asks()[name_] = ask;
        std::shared_ptr<hrntest::AdapterAppInstallAd> ad =
            bare_ ? std::make_shared<BareAppInstallAd>()
                  : std::make_shared<hrntest::AdapterAppInstallAd>();
        if (!bare_)
            ad->iconImage =
                HRNNativeAdImage::initWithURLScale(*platform::net::URL::parse(iconURL()), 2);
        adsGiven()[name_] = ad;
        std::weak_ptr<TestNativeAdapter> weak = shared_from_this();
        platform::Queue::main()->async([weak, ad] {
            auto self = weak.lock();
            auto connector = self ? self->connector_.lock() : nullptr;
            if (connector) connector->adapterDidReceiveMediatedNativeAd(self.get(), ad);
        });
    }

    static std::map<std::string, std::weak_ptr<TestNativeAdapter>>& adapters() {
        static std::map<std::string, std::weak_ptr<TestNativeAdapter>> asked;
        return asked;
    }

  private:
    std::string name_;
    bool counts_;
    bool bare_;
    std::weak_ptr<HRNMAdNetworkConnector> connector_;
};

void registerNativeAdapter(const std::string& name,
                           bool counts = false,
                           bool bare = false,
                           bool native = true) {
    using A = HRNMAdNetworkAdapter;
    std::set<std::string, std::less<>> operations = {A::kInitWithHRNMAdNetworkConnector,
                                                     A::kStopBeingDelegate, A::kGetBannerWithSize,
                                                     A::kGetInterstitial};
    if (native) operations.insert(A::kGetNativeAdWithAdTypesOptions);
    if (counts) operations.insert({A::kHandlesUserClicks, A::kHandlesUserImpressions});
    platform::runtime::registerClass(platform::runtime::Class{
        name,
        [name, counts, bare] { return std::make_shared<TestNativeAdapter>(name, counts, bare); },
        {A::kProtocolName},
        "",
        std::move(operations),
        HRNMAdapterClassOperations<TestNativeAdapter>()});
}

// A publisher's native custom event, found by name: it answers with an app install ad on the
// main queue's next turn and keeps what it was asked.
class TestCustomNativeEvent : public HRNCustomEventNativeAd,
                              public std::enable_shared_from_this<TestCustomNativeEvent> {
  public:
    std::string className() const override { return "TestCustomNativeEvent"; }
    void requestNativeAdWithParameter(
        const std::optional<std::string>& parameter,
        const std::shared_ptr<const HRNCustomEventRequest>& request,
        const platform::Array& adTypes,
        const HRNMAdLoaderOptionList& options,
        const std::shared_ptr<platform::ui::ViewController>&) override {
        NativeAsk ask;
        for (const platform::Value& type : adTypes)
            if (type.string()) ask.adTypes.insert(*type.string());
        for (const auto& option : options)
            ask.optionClasses.push_back(option->className());
        asks()["TestCustomNativeEvent " + parameter.value_or("")] = ask;
        customNativeEventParameters() =
            request ? request->additionalParameters() : std::optional<platform::Dictionary>();
        auto ad = std::make_shared<hrntest::AdapterAppInstallAd>();
        adsGiven()["TestCustomNativeEvent"] = ad;
        std::weak_ptr<HRNCustomEventNativeAdDelegate> weak = delegate_;
        auto self = shared_from_this();
        platform::Queue::main()->async([weak, self, ad] {
            if (auto delegate = weak.lock())
                delegate->customEventNativeAdDidReceiveMediatedNativeAd(*self, ad);
        });
    }
    void setDelegate(std::weak_ptr<HRNCustomEventNativeAdDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

  private:
    std::weak_ptr<HRNCustomEventNativeAdDelegate> delegate_;
};

// The network's pings of every answer below.
constexpr const char* kPings = R"(
     "fill_urls": ["{server}/hads/mediation/fill?net=@gw_adnetid@&st=@gw_adnetstatus@"],
     "imp_urls": ["{server}/hads/mediation/impression?net=@gw_adnetid@"],
     "clickurl": ["{server}/hads/mediation/click?net=@gw_adnetid@"])";

// The template page: it takes the assets, shows the headline as a link to the landing page
// and keeps what it was given in window.given.
constexpr const char* kTemplate =
    "<html><head><script>function HSDK_renderNativeExpress(data) { window.given = data;"
    " document.getElementById('headline').textContent = data.assets.headline; }</script></head>"
    "<body style=\"margin:0;background-color:#ffe8d6\"><a id=\"link\" href=\"{server}/hads/"
    "landing?asset=headline\"><div id=\"headline\" style=\"position:absolute;left:0;top:0;"
    "width:300px;height:60px;background-color:#cb997e\"></div></a></body></html>";

std::string mediationAnswer(const std::string& networks) {
    return R"({"ad_type": "banner", "settings": {"ad_network_timeout_millis": 10000},
               "ad_networks": [)" +
           networks + "]}";
}

std::string expressNetwork(const std::string& id,
                           const std::string& adapter,
                           const std::string& html) {
    return R"({"id": ")" + id + R"(", "adapters": [")" + adapter + R"("], "allocation_id": "n)" +
           id + R"(", "template_ids": ["2"], "ad_loader_options": {"multiple_images": true},
        "ad_base_url": "{server}/hads/express/", "html_template": )" +
           *platform::json::serialize(platform::Value(html)) + "," + kPings + "}";
}

peers::AdCatalogue nativeMediationCatalogue() {
    std::string units;
    auto unit = [&units](const std::string& name, const std::string& answer) {
        if (!units.empty()) units += ",";
        units += "\"" + name + "\": {\"mediation\": " + answer + "}";
    };
    unit("native-unit",
         mediationAnswer(R"({"id": "1", "adapters": ["TestNoNativeAdapter"], "allocation_id": "n1"},
                            {"id": "2", "adapters": ["TestNativeAdapter"], "allocation_id": "n2",)" +
                         std::string(kPings) + "}"));
    unit("native-counting-unit",
         mediationAnswer(R"({"id": "3", "adapters": ["TestCountingNativeAdapter"],
                             "allocation_id": "n3",)" +
                         std::string(kPings) + "}"));
    unit("express-unit",
         mediationAnswer(expressNetwork("4", "TestBareNativeAdapter", kTemplate) + "," +
                         expressNetwork("5", "TestNativeAdapter", kTemplate)));
    unit("express-no-render-unit",
         mediationAnswer(expressNetwork("6", "TestNativeAdapter",
                                        "<html><body>no function here</body></html>")));
    // A publisher's custom event after a network that cannot serve native ads.
    unit("custom-native-unit",
         mediationAnswer(R"({"id": "1", "adapters": ["TestNoNativeAdapter"], "allocation_id": "n1"},
                            {"id": "7", "adapters": ["HRNMAdapterCustomEvents"], "allocation_id": "c7",
                             "data": {"class_name": "TestCustomNativeEvent", "parameter": "p7",
                                      "label": "L7"},)" +
                         std::string(kPings) + "}"));
    // The SDK's own native serving as one network of the waterfall.
    unit("heron-native-unit",
         mediationAnswer(R"({"id": "9", "adapters": ["HRNMAdapterHeronAds"], "allocation_id": "s9",
                             "data": {"pubid": "heron-native-inner"},)" +
                         std::string(kPings) + "}"));
    units += R"(, "heron-native-inner": {"answer": "url",
        "creative": "hads/creatives/native/app-install.json",
        "content_type": "application/json", "headers": {"x-hsdk-ad-format": "native"}})";
    return hrntest::catalogueFromText(R"({"constants": {
        "as_domains": "127.0.0.1,localhost", "csi_reporting_probability": "0"},
        "units": {)" + units + "}}");
}

struct NativeMediationPublisher : HRNNativeAppInstallAdLoaderDelegate, HRNNativeAdDelegate {
    void adLoaderDidReceiveNativeAppInstallAd(
        HRNAdLoader&,
        const std::shared_ptr<HRNNativeAppInstallAd>& received) override {
        ad = received;
    }
    void adLoaderDidFailToReceiveAdWithError(HRNAdLoader&, const platform::Error& error) override {
        failure = error.localizedDescription();
    }
    void nativeAdWillPresentScreen(HRNNativeAd&) override {
        screens.push_back(platform::Queue::main()->isCurrent() ? "willPresent" : "off main");
    }
    std::shared_ptr<HRNNativeAppInstallAd> ad;
    std::string failure;
    std::vector<std::string> screens;
};

struct ExpressPublisher : HRNNativeExpressAdViewDelegate {
    void nativeExpressAdViewDidReceiveAd(const std::shared_ptr<HRNNativeExpressAdView>&) override {
        events.push_back("receive");
    }
    void nativeExpressAdViewDidFailToReceiveAdWithError(
        const std::shared_ptr<HRNNativeExpressAdView>&,
        const platform::Error& error) override {
        events.push_back("fail: " + error.localizedDescription());
    }
    std::vector<std::string> events;
};

class NativeMediationTest : public hrntest::NativeAdServerTest {
  protected:
    void SetUp() override {
        server.serveCatalogue(nativeMediationCatalogue());
        NativeAdServerTest::SetUp();
        HRNMRegisterConnectorClasses();
        HRNMRegisterBuiltInAdapterClasses();
        registerNativeAdapter("TestNativeAdapter");
        registerNativeAdapter("TestCountingNativeAdapter", true);
        registerNativeAdapter("TestBareNativeAdapter", false, true);
        registerNativeAdapter("TestNoNativeAdapter", false, false, false);
        platform::runtime::registerClass(
            platform::runtime::Class{"TestCustomNativeEvent",
                                     [] { return std::make_shared<TestCustomNativeEvent>(); },
                                     {HRNCustomEventNativeAd::kProtocolName},
                                     "",
                                     {HRNCustomEventNativeAd::kRequestNativeAd},
                                     {}});
        iconURL() = url("icon.png");
        platform::ui::Application::shared().setState(platform::ui::ApplicationState::Active);
        window = std::make_shared<platform::ui::Window>(Rect(0, 0, 320, 568));
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    std::vector<std::map<std::string, std::string>> pings(const std::string& name) {
        std::vector<std::map<std::string, std::string>> found;
        for (const auto& request : server.requests("/hads/mediation/" + name)) {
            auto fields = peers::AdServer::formFields(request.query.value_or(""));
            found.emplace_back(fields.begin(), fields.end());
        }
        return found;
    }

    // A native app install ad of the unit through the loader, shown in a publisher's view whose
    // headline is at (0, 0, 200, 40) of the window.
    void loadAndShow(const std::string& unit,
                     std::shared_ptr<HRNRequest> request = HRNRequest::request()) {
        auto images = std::make_shared<HRNNativeAdImageAdLoaderOptions>();
        loader = HRNAdLoader::create(unit, root, {"2"}, {images});
        loader->setDelegate(publisher);
        loader->loadRequest(request);
        ASSERT_TRUE(spin([&] { return publisher->ad || !publisher->failure.empty(); }));
        ASSERT_EQ(publisher->failure, "");
        publisher->ad->setDelegate(publisher);
        adView = HRNNativeAppInstallAdView::create(Rect(0, 0, 320, 100));
        auto headline = std::make_shared<platform::ui::Label>(Rect(0, 0, 200, 40));
        headline->setUserInteractionEnabled(false);
        adView->addSubview(headline);
        adView->setHeadlineView(headline);
        adView->setNativeAppInstallAd(publisher->ad);
        window->addSubview(adView);
    }

    // A native express view of the unit in the window at (0, 0).
    std::shared_ptr<HRNNativeExpressAdView> loadExpress(const std::string& unit) {
        auto view = HRNNativeExpressAdView::createWithAdSize(kHRNAdSizeMediumRectangle);
        view->setAdUnitID(unit);
        view->setRootViewController(root);
        view->setDelegate(expressPublisher);
        window->addSubview(view);
        view->loadRequest(HRNRequest::request());
        EXPECT_TRUE(spin([&] { return !expressPublisher->events.empty(); }));
        expressViews.push_back(view);
        return view;
    }
    void TearDown() override {
        for (auto& view : expressViews)
            view->bannerView()->slot()->cancelPendingAndFutureActions();
    }

    std::shared_ptr<NativeMediationPublisher> publisher =
        std::make_shared<NativeMediationPublisher>();
    std::shared_ptr<ExpressPublisher> expressPublisher = std::make_shared<ExpressPublisher>();
    std::shared_ptr<HRNAdLoader> loader;
    std::shared_ptr<HRNNativeAppInstallAdView> adView;
    std::vector<std::shared_ptr<HRNNativeExpressAdView>> expressViews;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
};

TEST_F(NativeMediationTest, AnAdaptersNativeAdCountsItsImpressionAndClickToItsNetwork) {
    loadAndShow("native-unit");
    auto ad = publisher->ad;
    EXPECT_EQ(ad->adNetworkClassName(), "TestNativeAdapter");
    EXPECT_EQ(ad->headline(), std::optional<std::string>("Adapter headline"));
    // The adapter was asked with the loader's types and its option object.
    EXPECT_EQ(asks()["TestNativeAdapter"].adTypes, std::set<std::string>{"2"});
    EXPECT_EQ(asks()["TestNativeAdapter"].optionClasses,
              std::vector<std::string>{"HRNNativeAdImageAdLoaderOptions"});
    // The first network could not be asked for native ads (another error), the second filled.
    ASSERT_TRUE(spin([&] { return !pings("fill").empty(); }));
    EXPECT_EQ(pings("fill")[0]["net"], "2");
    EXPECT_NE(pings("fill")[0]["st"].find("n1.6"), std::string::npos) << pings("fill")[0]["st"];
    EXPECT_NE(pings("fill")[0]["st"].find("n2.0"), std::string::npos) << pings("fill")[0]["st"];

    // Shown: the impression ping and the adapter's ad hears its view and its impression.
    ASSERT_TRUE(spin([&] { return !pings("impression").empty(); }));
    EXPECT_EQ(pings("impression")[0]["net"], "2");
    auto given = adsGiven()["TestNativeAdapter"];
    EXPECT_EQ(given->log, (std::vector<std::string>{"impression", "render"}));
    // A tap on the headline: one click ping, the adapter's ad hears the asset.
    window->tap({100, 20});
    ASSERT_TRUE(spin([&] { return !pings("click").empty(); }));
    EXPECT_EQ(pings("click")[0]["net"], "2");
    EXPECT_EQ(given->log.back(), "click 2001");
    EXPECT_TRUE(pings("fill").size() == 1 && pings("impression").size() == 1);
}

// A publisher's native custom event serves the loader through the custom-events adapter: it is
// asked with the entry's parameter, the loader's types and options and the publisher's extras of
// the entry's label, and its ad counts its impression and click to the network.
TEST_F(NativeMediationTest, ACustomEventsNativeAdReachesThePublisherAndCountsToItsNetwork) {
    auto extras = std::make_shared<HRNCustomEventExtras>();
    extras->setExtrasForLabel({{"shelf", "top"}}, "L7");
    extras->setExtrasForLabel({{"shelf", "bottom"}}, "L8");
    auto request = HRNRequest::request();
    request->registerAdNetworkExtras(extras);
    loadAndShow("custom-native-unit", request);
    auto ad = publisher->ad;
    EXPECT_EQ(ad->adNetworkClassName(), "HRNMAdapterCustomEvents");
    EXPECT_EQ(ad->headline(), std::optional<std::string>("Adapter headline"));
    EXPECT_EQ(customNativeEventParameters(), (platform::Dictionary{{"shelf", "top"}}));
    const NativeAsk& ask = asks()["TestCustomNativeEvent p7"];
    EXPECT_EQ(ask.adTypes, std::set<std::string>{"2"});
    EXPECT_EQ(ask.optionClasses, std::vector<std::string>{"HRNNativeAdImageAdLoaderOptions"});
    ASSERT_TRUE(spin([&] { return !pings("fill").empty(); }));
    EXPECT_EQ(pings("fill")[0]["net"], "7");

    ASSERT_TRUE(spin([&] { return !pings("impression").empty(); }));
    EXPECT_EQ(pings("impression")[0]["net"], "7");
    auto given = adsGiven()["TestCustomNativeEvent"];
    window->tap({100, 20});
    ASSERT_TRUE(spin([&] { return !pings("click").empty(); }));
    EXPECT_EQ(pings("click")[0]["net"], "7");
    EXPECT_EQ(given->log.front(), "impression");
    EXPECT_NE(given->log.back().find("click"), std::string::npos);
}

// The built-in adapter's native ad is the SDK's own: the loader delivers that very ad, which
// reports its impression and click both to the waterfall's network and to its own tracking.
TEST_F(NativeMediationTest, TheSDKsOwnNativeAdThroughAWaterfallIsDeliveredAsItIs) {
    loadAndShow("heron-native-unit");
    auto ad = publisher->ad;
    EXPECT_EQ(ad->adNetworkClassName(), "HRNMAdapterHeronAds");
    EXPECT_EQ(ad->headline(), std::optional<std::string>("房产大亨"));
    EXPECT_EQ(ad->starRating(), 4.5);
    // Not a copy made from the network's assets: the ad keeps its own configuration and overlay,
    // and the wrapper no longer holds it.
    EXPECT_TRUE(ad->adConfiguration());
    EXPECT_TRUE(ad->overlayView());
    ASSERT_TRUE(ad->mediatedNativeAd());
    EXPECT_FALSE(ad->mediatedNativeAd()->ad());
    // The publisher's image options reached the inner loader: only the first image.
    EXPECT_EQ(ad->images().size(), 1u);

    auto tracked = [&](const std::string& kind) {
        size_t count = 0;
        for (const auto& request : server.requests("/hads/track"))
            if (request.query && request.query->find("kind=" + kind + "&") != std::string::npos)
                ++count;
        return count;
    };
    // Shown: the network's impression ping and the ad's own, once each.
    ASSERT_TRUE(spin([&] { return !pings("impression").empty(); }));
    EXPECT_EQ(pings("impression")[0]["net"], "9");
    ASSERT_TRUE(spin([&] { return tracked("native-impression") == 1; }));
    // A tap on the headline: the network's click ping and the ad's own click.
    window->tap({100, 20});
    ASSERT_TRUE(spin([&] { return !pings("click").empty(); }));
    EXPECT_EQ(pings("click")[0]["net"], "9");
    ASSERT_TRUE(spin([&] { return tracked("native-click") >= 1; }));
    spin([] { return false; }, 0.3);
    EXPECT_EQ(pings("impression").size(), 1u);
    EXPECT_EQ(tracked("native-impression"), 1u);
}

TEST_F(NativeMediationTest, ANetworkThatCountsItselfReportsThroughNotifications) {
    loadAndShow("native-counting-unit");
    auto given = adsGiven()["TestCountingNativeAdapter"];
    ASSERT_TRUE(publisher->ad->mediatedNativeAd()->adapterHandlesUserClicks());
    // Seen and tapped: the network counts these itself, so neither ping goes out yet. Reports
    // meant for a banner's connector count for nothing either: a native ad's network speaks
    // through the notification source.
    window->tap({100, 20});
    auto adapter = TestNativeAdapter::adapters()["TestCountingNativeAdapter"].lock();
    ASSERT_TRUE(adapter);
    adapter->reportAsABannerWould();
    spin([] { return false; }, 1);
    EXPECT_TRUE(pings("impression").empty());
    EXPECT_TRUE(pings("click").empty());
    EXPECT_TRUE(publisher->screens.empty());
    EXPECT_EQ(given->log, std::vector<std::string>{"render"});

    // The network's own counts, posted from another thread as a network may, become the pings;
    // a screen it presents reaches the publisher's delegate on the main thread.
    const HRNMediatedNativeAd* sender = given.get();
    bool posted = false;
    platform::Queue::global()->async([sender, &posted] {
        HRNMediatedNativeAdNotificationSource::mediatedNativeAdDidRecordImpression(sender);
        HRNMediatedNativeAdNotificationSource::mediatedNativeAdDidRecordClick(sender);
        HRNMediatedNativeAdNotificationSource::mediatedNativeAdWillPresentScreen(sender);
        posted = true;
    });
    ASSERT_TRUE(spin([&] { return posted && !pings("click").empty(); }));
    ASSERT_TRUE(spin([&] { return !pings("impression").empty(); }));
    EXPECT_EQ(pings("click")[0]["net"], "3");
    ASSERT_TRUE(spin([&] { return !publisher->screens.empty(); }));
    EXPECT_EQ(publisher->screens, std::vector<std::string>{"willPresent"});
}

TEST_F(NativeMediationTest, ANativeExpressNetworksAdIsRenderedIntoTheAnswersTemplate) {
    const double start = platform::Clock::now();
    auto view = loadExpress("express-unit");
    ASSERT_EQ(expressPublisher->events, std::vector<std::string>{"receive"});
    // The bare ad's network failed at once, not by its 10 s time-out.
    EXPECT_LT(platform::Clock::now() - start, 10);
    EXPECT_EQ(view->adNetworkClassName(), "TestNativeAdapter");
    // The network was asked with the entry's types and pictures left unloaded.
    const NativeAsk& ask = asks()["TestNativeAdapter"];
    EXPECT_EQ(ask.adTypes, std::set<std::string>{"2"});
    ASSERT_TRUE(ask.imageOptions);
    EXPECT_TRUE(ask.imageOptions->disableImageLoading);
    EXPECT_TRUE(ask.imageOptions->shouldRequestMultipleImages);

    // The template shows in the banner, with the ad's assets.
    auto shown = std::dynamic_pointer_cast<HRNAdView>(view->bannerView()->mediatedAdView());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->stringByEvaluatingJavaScriptFromString(
                  "document.getElementById('headline').textContent"),
              "Adapter headline");
    EXPECT_EQ(shown->stringByEvaluatingJavaScriptFromString("JSON.stringify(window.given)"),
              R"({"assets":{"call_to_action":"Get","extras":{"network":"test"},)"
              R"("headline":"Adapter headline","icon":")" +
                  iconURL() + R"(","star_rating":"3"},"template_id":["2"]})");

    // Seen: the impression ping, the adapter's ad hears it; a tap on the headline link is the
    // click, and the page stays.
    ASSERT_TRUE(spin([&] { return !pings("impression").empty(); }));
    EXPECT_EQ(pings("impression")[0]["net"], "5");
    auto given = adsGiven()["TestNativeAdapter"];
    EXPECT_EQ(given->log, std::vector<std::string>{"impression"});
    const auto point = view->convertPointToView({100, 30}, window.get());
    window->tap(point);
    ASSERT_TRUE(spin([&] { return !pings("click").empty(); }));
    EXPECT_EQ(pings("click")[0]["net"], "5");
    EXPECT_EQ(given->log.back(), "click headline");
    EXPECT_EQ(shown->stringByEvaluatingJavaScriptFromString("typeof window.given"), "object");
}

TEST_F(NativeMediationTest, ATemplateThatTakesNoAssetsFailsTheNetworkAtOnce) {
    const double start = platform::Clock::now();
    loadExpress("express-no-render-unit");
    ASSERT_EQ(expressPublisher->events.size(), 1u);
    // Its only network failed, so no network is left.
    EXPECT_EQ(expressPublisher->events[0],
              "fail: Request Error: No ad to show from all configured ad networks.");
    EXPECT_LT(platform::Clock::now() - start, 10);
}

TEST(NativeExpressAssets, OnlyAnAdWithItsKindsAssetsIsWritten) {
    auto full = std::make_shared<hrntest::AdapterAppInstallAd>();
    full->iconImage = HRNNativeAdImage::initWithURLScale(
        *platform::net::URL::parse("https://cdn.example.invalid/i.png"), 1);
    full->pictures = {HRNNativeAdImage::initWithURLScale(
                          *platform::net::URL::parse("https://cdn.example.invalid/1.png"), 1),
                      HRNNativeAdImage::initWithImage(nullptr)};
    EXPECT_EQ(HRNMAdNetworkConnectorNativeExpressAd::assetsFromMediatedNativeAd(
                  full, platform::Array{"2"}),
              std::optional<std::string>(
                  R"({"assets":{"call_to_action":"Get","extras":{"network":"test"},)"
                  R"("headline":"Adapter headline","icon":"https://cdn.example.invalid/i.png",)"
                  R"("images":["https://cdn.example.invalid/1.png"],"star_rating":"3"},)"
                  R"("template_id":["2"]})"));
    // A headline alone is no native express ad.
    EXPECT_EQ(HRNMAdNetworkConnectorNativeExpressAd::assetsFromMediatedNativeAd(
                  std::make_shared<BareAppInstallAd>(), platform::Array{"2"}),
              std::nullopt);
}

}  // namespace
