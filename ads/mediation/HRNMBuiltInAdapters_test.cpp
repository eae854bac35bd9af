// The SDK's own adapters in real waterfalls against the ad server peer: the server's mediation
// answer names a network of this binary's scripted adapters first (no fill) and then one of the
// SDK's adapters, which the waterfall falls through to: the HTML adapter's creative drawn, blank
// or passing back; the ad URL adapter's ad from the SDK-core page shown and closed; the SDK's own
// interstitial and rewarded video through the built-in adapter; a publisher's custom-event class
// found by name, or missing; a page shown in the in-app browser and closed. Time-outs run on the
// virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "adapters/TestConnectors_test.h"
#include "ads/formats/HRNBannerView.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/HRNRewardBasedVideoAd.h"
#include "ads/formats/HRNRewardBasedVideoAdRecorder_test.h"
#include "ads/formats/native/HRNNativeContentAd.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/mediation/HRNCustomEvent.h"
#include "ads/mediation/HRNMAdManager.h"
#include "ads/mediation/HRNMAdNetworkConnector.h"
#include "ads/mediation/HRNMAdURLAdapter.h"
#include "ads/mediation/HRNMAdapterCustomEvents.h"
#include "ads/mediation/HRNMAdapterHTML.h"
#include "ads/mediation/HRNMAdapterHeronAds.h"
#include "ads/mediation/HRNMAdapterSafariViewControllerInterstitial.h"
#include "ads/mediation/HRNMBuiltInAdapters.h"
#include "ads/mediation/HRNMInAppBrowser.h"
#include "ads/mediation/HRNMWaterfallTestAdapters_test.h"
#include "ads/mediation/HRNSlotStatistics.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/pipeline/core/HRNSDKCoreWebView.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/presentation/HRNBrowserViewController.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using hrntest::BannerFrontEnd;
using hrntest::InterstitialRecorder;
using hrntest::loadInterstitial;
using Answer = hrntest::WaterfallScript::Answer;

// Runs the main run loop until the condition holds or the cap is reached, and returns whether it
// held. Callers that need the condition assert the result. A condition that is never true turns
// this into a plain wait, which the tests use to show that nothing more arrives after the expected
// events.
bool spinBuiltInAdapters(const std::function<bool()>& done, double cap = 30) {
    return platform::RunLoop::main().runUntil(done, cap);
}

bool containsBuiltInAdapters(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// ---- a publisher's custom event, found by name

struct CustomEventLog {
    // The names of the calls in the order they came, for both custom events below. The other three
    // fields hold what the last interstitial request was given; the banner leaves them alone.
    std::vector<std::string> calls;
    std::optional<std::string> parameter;
    std::optional<std::string> label;
    std::shared_ptr<const HRNCustomEventRequest> request;
};

// One log for the whole process, and nothing here empties it between tests. The test of the
// missing class compares the full list of calls, which holds because it is the first in this file
// to make one of these custom events. A test placed ahead of it that makes one would put more
// calls in the list.
CustomEventLog& customEventLog() {
    static CustomEventLog log;
    return log;
}

// Fills at the next turn of the main queue; shows by telling will-present.
class TestCustomInterstitial : public HRNCustomEventInterstitial,
                               public std::enable_shared_from_this<TestCustomInterstitial> {
  public:
    std::string className() const override { return "TestCustomInterstitial"; }
    void requestInterstitialAdWithParameter(
        const std::optional<std::string>& parameter,
        const std::optional<std::string>& label,
        const std::shared_ptr<const HRNCustomEventRequest>& request) override {
        customEventLog().calls.push_back("request");
        customEventLog().parameter = parameter;
        customEventLog().label = label;
        customEventLog().request = request;
        // The delegate is read now, not on the later turn, and both ends are held weakly. The
        // queued block therefore keeps neither the adapter nor the custom event alive, and if
        // either is gone by the next turn the fill is dropped without a word.
        std::weak_ptr<HRNCustomEventInterstitialDelegate> weak = delegate_;
        std::weak_ptr<TestCustomInterstitial> self = weak_from_this();
        platform::Queue::main()->async([self, weak] {
            auto interstitial = self.lock();
            auto delegate = weak.lock();
            if (interstitial && delegate)
                delegate->customEventInterstitialDidReceiveAd(*interstitial);
        });
    }
    void presentFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>&) override {
        customEventLog().calls.push_back("present");
        // Tells the start of the show and nothing after it: this custom event has no dismiss, so a
        // test that presents it can wait for will-present but not for an end.
        if (auto delegate = delegate_.lock()) delegate->customEventInterstitialWillPresent(*this);
    }
    std::shared_ptr<HRNCustomEventInterstitialDelegate> delegate() const override {
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<HRNCustomEventInterstitialDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

  private:
    std::weak_ptr<HRNCustomEventInterstitialDelegate> delegate_;
};

// Fills with a view of its own at the next turn of the main queue.
class TestCustomBanner : public HRNCustomEventBanner,
                         public std::enable_shared_from_this<TestCustomBanner> {
  public:
    std::string className() const override { return "TestCustomBanner"; }
    void requestBannerAd(const HRNAdSize& adSize,
                         const std::optional<std::string>&,
                         const std::optional<std::string>&,
                         const std::shared_ptr<const HRNCustomEventRequest>&) override {
        customEventLog().calls.push_back("requestBanner");
        const platform::render::Size size = HRNAdSizeToCGSize(adSize);
        // The view takes its size from the request, so a 320 x 50 request gives a frame of (0, 0,
        // 320, 50). It is kept as a member because the test later checks that the slot received
        // this very object and not a wrapper around it.
        view_ =
            std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, size.width, size.height));
        std::weak_ptr<HRNCustomEventBannerDelegate> weak = delegate_;
        std::weak_ptr<TestCustomBanner> self = weak_from_this();
        // As with the interstitial, the answer waits for the next turn of the queue and needs both
        // the banner and its delegate to be alive then. The view is read from the banner at that
        // time.
        platform::Queue::main()->async([self, weak] {
            auto banner = self.lock();
            auto delegate = weak.lock();
            if (banner && delegate) delegate->customEventBannerDidReceiveAd(*banner, banner->view_);
        });
    }
    std::shared_ptr<HRNCustomEventBannerDelegate> delegate() const override {
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<HRNCustomEventBannerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    const std::shared_ptr<platform::ui::View>& view() const { return view_; }

  private:
    std::weak_ptr<HRNCustomEventBannerDelegate> delegate_;
    std::shared_ptr<platform::ui::View> view_;
};

// The protocol lists are what matters here: the custom-event adapter judges a class by what the
// table says of it, not by the object its factory makes. TestNotACustomEvent shows this, as its
// factory returns a real custom interstitial while its empty protocol list makes the adapter
// refuse it. SetUp runs this for each test, so the entries are registered many times in one
// process.
void registerCustomEventClasses() {
    platform::runtime::registerClass(
        platform::runtime::Class{"TestCustomBanner",
                                 [] { return std::make_shared<TestCustomBanner>(); },
                                 {HRNCustomEventBanner::kProtocolName},
                                 "",
                                 {},
                                 {}});
    platform::runtime::registerClass(
        platform::runtime::Class{"TestCustomInterstitial",
                                 [] { return std::make_shared<TestCustomInterstitial>(); },
                                 {HRNCustomEventInterstitial::kProtocolName},
                                 "",
                                 {},
                                 {}});
    // A class that exists but is no custom event of any kind.
    platform::runtime::registerClass(
        platform::runtime::Class{"TestNotACustomEvent",
                                 [] { return std::make_shared<TestCustomInterstitial>(); },
                                 {},
                                 "",
                                 {},
                                 {}});
}

// Classes of the process that are no custom event of the format asked for, and count each one
// made: a server's answer may name any of them.
int& madeByNameCount() {
    // Lives as long as the process, so a test that reads it must first set it to zero.
    static int count = 0;
    return count;
}

struct TestCountedObject : platform::runtime::Object {
    // Counting in the constructor catches an instance however it is made, be it by the registered
    // factory or directly.
    TestCountedObject() { ++madeByNameCount(); }
    std::string className() const override { return "TestCountedObject"; }
};

// Neither class conforms to the interstitial custom-event protocol, so an interstitial request
// must refuse both without calling a factory. The first claims to be a network adapter; the second
// is a banner custom event and counts in its factory, because TestCustomBanner itself has no
// counter. That lets the same class also prove that a proper banner request makes exactly one.
void registerCountedClasses() {
    platform::runtime::registerClass(
        platform::runtime::Class{"TestCountedObject",
                                 [] { return std::make_shared<TestCountedObject>(); },
                                 {"HRNMAdNetworkAdapter"},
                                 "",
                                 {"initWithHRNMAdNetworkConnector:"},
                                 {}});
    platform::runtime::registerClass(
        platform::runtime::Class{"TestCountedBanner",
                                 [] {
                                     ++madeByNameCount();
                                     return std::make_shared<TestCustomBanner>();
                                 },
                                 {HRNCustomEventBanner::kProtocolName},
                                 "",
                                 {},
                                 {}});
}

// ---- the publisher's banner, which a waterfall fills

struct BannerEvents : HRNBannerViewDelegate {
    // The order of outcomes as short words, while the errors go to the list beside it. Just
    // receiving and failing are recorded, so a test that compares the whole list says nothing
    // about clicks or presentations of the publisher's banner.
    std::vector<std::string> events;
    std::vector<platform::Error> failures;
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override {
        events.push_back("receive");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        failures.push_back(error);
        events.push_back("fail");
    }
};

// A connector of the native-ad kind (its class derives from the native-ad connector's) that
// asks for the peer's unit.
struct NativeConnector : adapterstest::TestInterstitialConnector, platform::runtime::Object {
    // Must equal the name under which the native tests register this class with the native-ad
    // connector as its superclass. HRNMConnectorIsKindOfClass starts from this name, which it can
    // read because the struct is also a runtime Object, and finds the wanted class one step up the
    // table.
    std::string className() const override { return "TestNativeConnector"; }
    std::optional<std::string> publisherId() override { return unit; }
    std::shared_ptr<platform::ui::ViewController> viewControllerForPresentingModalView() override {
        return root;
    }
    // Keeps the ad for the test to inspect, then lets the base record the call. Both are needed:
    // the tests wait on the recorded calls and afterwards compare the ad's assets.
    void adapterDidReceiveMediatedNativeAd(
        HRNMAdNetworkAdapter* adapter,
        const std::shared_ptr<HRNMediatedNativeAd>& ad) override {
        nativeAd = ad;
        TestInterstitialConnector::adapterDidReceiveMediatedNativeAd(adapter, ad);
    }
    std::string unit;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<HRNMediatedNativeAd> nativeAd;
};

// A plain connector (not the native kind) that still names a unit.
struct UnitConnector : adapterstest::TestInterstitialConnector {
    // The unit of the inner request comes from here when an adapter is driven without a waterfall;
    // in a real waterfall the network entry's "pubid" names it.
    std::optional<std::string> publisherId() override { return unit; }
    std::shared_ptr<platform::ui::ViewController> viewControllerForPresentingModalView() override {
        return root;
    }
    std::string unit;
    std::shared_ptr<platform::ui::ViewController> root;
};

// ---- the server's answers

constexpr const char* kDrawnHTML =
    R"(<body style=\"margin:0\"><div style=\"width:320px;height:50px;background-color:#c03030\">Sale</div></body>)";

// The server's catalogue of units as JSON members without the enclosing braces, which catalogue()
// adds. Units with a "mediation" answer are the ones a publisher asks for, and their networks are
// tried in the order listed. A name such as "heron-own" is the unit of an inner request, sent by
// an adapter because an entry's "pubid" names it. An inner unit that is renamed must therefore be
// renamed in the entry and in the test that looks for it.
std::string answers() {
    // Spliced into a JSON string below, which is why the quotes inside kDrawnHTML already carry
    // their backslashes: the raw literal keeps them, and the JSON parser takes them off. HTML with
    // bare quotes would end the string early and break the whole catalogue.
    const std::string drawn = kDrawnHTML;
    return R"(
    "html-unit": {"mediation": {"ad_type": "banner", "qdata": "h%2C1",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["TestNoFillAdapter"], "allocation_id": "n1"},
        {"id": "2", "adapters": ["HRNMAdapterHTML"], "allocation_id": "h2",
         "data": {"adxtym_html": ")" +
           drawn + R"("},
         "fill_urls": ["{server}/hads/mediation/fill?q=@gw_qdata@&st=@gw_adnetstatus@"]}]}},
    "html-blank-unit": {"mediation": {"ad_type": "banner",
      "settings": {"ad_network_timeout_millis": 30000},
      "ad_networks": [
        {"id": "1", "adapters": ["HRNMAdapterHTML"], "allocation_id": "b1",
         "data": {"adxtym_html": "<body style=\"margin:0\"></body>"}},
        {"id": "2", "adapters": ["TestFillAdapter"], "allocation_id": "f2"}]}},
    "html-passback-unit": {"mediation": {"ad_type": "banner",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["HRNMAdapterHTML"], "allocation_id": "p1",
         "data": {"adxtym_passback_url": "https://passback.test/none",
                  "adxtym_html": "<body><script>location.href = 'https://passback.test/none/';</script></body>"}},
        {"id": "2", "adapters": ["TestFillAdapter"], "allocation_id": "f2"}]}},
    "adurl-unit": {"mediation": {"ad_type": "interstitial",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["TestNoFillAdapter"], "allocation_id": "n1"},
        {"id": "8", "adapters": ["HRNMAdURLAdapter"], "allocation_id": "u8",
         "data": {"pubid": "adurl-direct"}}]}},
    "adurl-url-unit": {"mediation": {"ad_type": "interstitial",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "8", "adapters": ["HRNMAdURLAdapter"], "allocation_id": "u8",
         "data": {"pubid": "adurl-plain"}}]}},
    "adurl-direct": {"answer": "direct", "creative": "hads/creatives/interstitial.html"},
    "adurl-plain": {"creative": "hads/creatives/interstitial.html"},
    "heron-unit": {"mediation": {"ad_type": "interstitial",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["TestNoFillAdapter"], "allocation_id": "n1"},
        {"id": "9", "adapters": ["HRNMAdapterHeronAds"], "allocation_id": "s9",
         "data": {"pubid": "heron-own"}}]}},
    "heron-own": {"creative": "hads/creatives/interstitial.html"},
    "heron-banner-unit": {"mediation": {"ad_type": "banner",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["TestNoFillAdapter"], "allocation_id": "n1"},
        {"id": "9", "adapters": ["HRNMAdapterHeronAds"], "allocation_id": "s9",
         "data": {"pubid": "heron-own-banner"}}]}},
    "heron-own-banner": {"creative": "hads/creatives/banner.html"},
    "heron-refused-unit": {"mediation": {"ad_type": "banner",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "9", "adapters": ["HRNMAdapterHeronAds"], "allocation_id": "s9",
         "data": {"pubid": "heron-refused"}},
        {"id": "2", "adapters": ["TestFillAdapter"], "allocation_id": "f2"}]}},
    "heron-refused": {"answer": "invalid", "errors": "no ad for you"},
    "adurl-banner-unit": {"mediation": {"ad_type": "banner",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["TestNoFillAdapter"], "allocation_id": "n1"},
        {"id": "8", "adapters": ["HRNMAdURLAdapter"], "allocation_id": "u8",
         "data": {"pubid": "adurl-direct-banner"}}]}},
    "adurl-direct-banner": {"answer": "direct", "creative": "hads/creatives/banner.html"},
    "heron-native": {"answer": "url", "creative": "hads/creatives/native/content.json",
      "content_type": "application/json", "headers": {"x-hsdk-ad-format": "native"}},
    "heron-video-unit": {"mediation": {"ad_type": "interstitial",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "9", "adapters": ["HRNMAdapterHeronAds"], "allocation_id": "s9",
         "data": {"pubid": "heron-own-video"}}]}},
    "heron-own-video": {"creative": "hads/creatives/rewarded.html",
                        "reward": {"type": "coin", "amount": "3"}},
    "custom-unit": {"mediation": {"ad_type": "interstitial",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["HRNMAdapterCustomEvents"], "allocation_id": "c1",
         "data": {"class_name": "NoSuchCustomEvent"}},
        {"id": "2", "adapters": ["HRNMAdapterCustomEvents"], "allocation_id": "c2",
         "data": {"class_name": "TestCustomInterstitial", "parameter": "p-7", "label": "L"}}]}},
    "custom-banner-unit": {"mediation": {"ad_type": "banner",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["TestNoFillAdapter"], "allocation_id": "n1"},
        {"id": "2", "adapters": ["HRNMAdapterCustomEvents"], "allocation_id": "c2",
         "data": {"class_name": "TestCustomBanner"}}]}},
    "custom-hostile-unit": {"mediation": {"ad_type": "interstitial",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["HRNMAdapterCustomEvents"], "allocation_id": "c1",
         "data": {"class_name": "TestCountedObject"}},
        {"id": "2", "adapters": ["HRNMAdapterCustomEvents"], "allocation_id": "c2",
         "data": {"class_name": "TestCountedBanner"}},
        {"id": "3", "adapters": ["TestFillAdapter"], "allocation_id": "f3"}]}},
    "browser-unit": {"mediation": {"ad_type": "interstitial",
      "settings": {"ad_network_timeout_millis": 10000},
      "ad_networks": [
        {"id": "1", "adapters": ["HRNMAdapterSafariViewControllerInterstitial"],
         "allocation_id": "w1", "data": {"tab_url": ""}},
        {"id": "2", "adapters": ["HRNMAdapterSafariViewControllerInterstitial"],
         "allocation_id": "w2", "data": {"tab_url": "{server}/hads/creatives/banner.html"}}]}},
    "*": {"creative": "hads/creatives/banner.html"})";
}

peers::AdCatalogue catalogue() {
    // Joins the shared constants and the units into one document. The text closes with two braces,
    // one for "units" and one for the document, so answers() must end without a trailing comma.
    return hrntest::catalogueFromText(R"({"constants": {
        "as_domains": "127.0.0.1,localhost", "csi_reporting_probability": "0"},
        "units": {)" + answers() + "}}");
}

class BuiltInAdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first, so that what the following lines and the test start is timed on the virtual
        // clock. A wait for a 30 s time-out then costs no 30 s of real time, and the tests can
        // measure intervals with Clock::now().
        platform::Clock::useVirtual();
        // The server was started when the fixture was built, before SetUp. Without a port no
        // request could be answered, and a fatal failure here keeps the test's body from running.
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        HRNMRegisterConnectorClasses();
        // Repeated for each test on purpose to be relied on: the last test puts a class that is no
        // browser under the in-app browser's name, and this call puts the real one back for a test
        // that runs after it in the same process.
        HRNMRegisterBuiltInAdapterClasses();
        registerCustomEventClasses();
        // The numbers are the seconds each network takes to answer. A waterfall of no fill and
        // then fill thus needs about 0.5 + 1.0 = 1.5 s, far below the 10 s that most units here
        // allow a network, so a time-out cannot be mistaken for an answer.
        hrntest::registerScriptedAdapter("TestNoFillAdapter", {Answer::NoFill, 0.5});
        hrntest::registerScriptedAdapter("TestFillAdapter", {Answer::Fill, 1.0});
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        // The tests present from this controller and look for the ad in its
        // presentedViewController(), so it has to be in a visible window before anything is shown.
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // Drives a bare slot with a recording front end instead of a banner view, for tests that look
    // at the views the slot hands over. It returns when the load has ended either way; a failed
    // load gives back a slot too, so callers check finished before they look at the winner.
    std::shared_ptr<HRNSlot> loadBanner(const std::string& unit,
                                        const std::shared_ptr<BannerFrontEnd>& frontEnd) {
        auto slot = hrntest::bannerSlot(unit, frontEnd);
        slot->loadRequest(HRNRequest::request());
        EXPECT_TRUE(spinBuiltInAdapters(
            [&] { return frontEnd->finished > 0 || !frontEnd->failures.empty(); }));
        return slot;
    }

    // Shows the loaded interstitial; the full-screen ad that comes up is closed with its close
    // button once it is on screen.
    void showAndClose(const std::shared_ptr<HRNInterstitial>& interstitial,
                      const std::shared_ptr<InterstitialRecorder>& recorder) {
        // The recorder must have heard just "receive" up to here, since the full list of events is
        // compared at the end. An ASSERT that fails in this helper leaves the helper alone; the
        // calling test goes on.
        interstitial->presentFromRootViewController(root);
        ASSERT_TRUE(spinBuiltInAdapters(
            [&] { return containsBuiltInAdapters(recorder->events, "willPresent"); }));
        auto shown = std::dynamic_pointer_cast<HRNInterstitialViewController>(
            root->presentedViewController());
        ASSERT_TRUE(shown);
        // The will-present event comes while the controller is still on its way in. The tap waits
        // until the presentation has ended, so that closing starts from an ad that is fully on
        // screen.
        ASSERT_TRUE(spinBuiltInAdapters([&] { return !shown->isBeingPresented(); }));
        shown->closeButton()->sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
        ASSERT_TRUE(spinBuiltInAdapters([&] { return recorder->events.back() == "didDismiss"; }));
        // Each step exactly once and in this order: a network whose inner ad told will-present or
        // did-dismiss twice would show up here, as would a dismiss without its will-dismiss.
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "willPresent",
                                                              "willDismiss", "didDismiss"}));
        EXPECT_FALSE(root->presentedViewController());
    }

    // The publisher's 320 x 50 banner of the unit in the window, loaded; returns once its
    // delegate heard the load end.
    std::shared_ptr<HRNBannerView> loadBannerView(const std::string& unit,
                                                  const std::shared_ptr<BannerEvents>& events) {
        // Root controller, delegate and place in the window are all set before the load, so the
        // delegate cannot miss an outcome and the banner is on screen when it fills. The wait ends
        // on a failure as well; callers compare the events to tell the two apart.
        auto banner = HRNBannerView::createWithAdSize(kHRNAdSizeBanner);
        banner->setAdUnitID(unit);
        banner->setRootViewController(root);
        banner->setDelegate(events);
        root->view()->addSubview(banner);
        banner->loadRequest(HRNRequest::request());
        EXPECT_TRUE(spinBuiltInAdapters([&] { return !events->events.empty(); }));
        return banner;
    }

    // The adapter whose ad the slot took, as the type the test expects. Null means that no network
    // won or that another kind of adapter did, so tests assert the pointer before using it. The
    // slot must have gone through mediation, because its manager is used without a check.
    template <typename Adapter>
    static std::shared_ptr<Adapter> winner(const std::shared_ptr<HRNSlot>& slot) {
        auto connector = slot->mediationManager()->receivedConnector();
        return connector ? std::dynamic_pointer_cast<Adapter>(connector->adapter()) : nullptr;
    }

    // The exit codes a banner's first impression ping carried (a banner counts its impression
    // when it loaded, which hands the slot's exit codes over).
    std::string bannerImpressionExitCodes() {
        // Reads the "aec" field of the first impression ping, one code per network tried, in
        // waterfall order and joined by commas. As these tests show, 0 is a fill, 1 no fill, 2
        // another error and 3 a time-out, so "3,0" means that the first network timed out and the
        // second filled. The texts in parentheses can match no expected code and tell in the
        // failure message which step was missing.
        if (!spinBuiltInAdapters([&] { return !server.requests("/imp").empty(); }))
            return "(no impression)";
        for (const auto& [name, value] :
             peers::AdServer::formFields(server.requests("/imp")[0].query.value_or("")))
            if (name == "aec") return value;
        return "(no aec)";
    }

    // For the message of a failed assertion, where the list may well be empty: it then gives an
    // empty text instead of reading a first element that is not there.
    std::string failureText(const std::vector<platform::Error>& failures) {
        return failures.empty() ? "" : failures[0].localizedDescription();
    }

    // Declared before the reference below, which binds to a part of it: members are initialised in
    // the order of their declaration. Each test gets a fixture of its own and so a fresh server,
    // which is why request counts and indexes such as requests[1] can be exact.
    hrntest::HTTPSAdServer https{catalogue()};
    peers::AdServer& server = https.server;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
};

// ---- the HTML adapter

TEST_F(BuiltInAdapterTest, TheHTMLAdaptersDrawnCreativeFillsTheBannerAfterANoFill) {
    // The first network gives no fill after half a second, then the HTML adapter loads the
    // coloured 320 x 50 block. As that covers the whole banner it counts as drawn, and the web
    // view itself becomes the slot's view.
    auto frontEnd = std::make_shared<BannerFrontEnd>();
    auto slot = loadBanner("html-unit", frontEnd);
    ASSERT_EQ(frontEnd->finished, 1) << failureText(frontEnd->failures);
    EXPECT_EQ(slot->adNetworkClassName(), "HRNMAdapterHTML");
    ASSERT_EQ(frontEnd->views.size(), 1u);
    auto webView = std::dynamic_pointer_cast<platform::web::WebView>(frontEnd->views[0]);
    ASSERT_TRUE(webView);
    EXPECT_EQ(webView->frame(), platform::ui::Rect(0, 0, 320, 50));
    EXPECT_FALSE(webView->isOpaque());
    EXPECT_TRUE(webView->clipsToBounds());
    // A creative's video may play inside the banner, once the user asks for it.
    EXPECT_TRUE(webView->allowsInlineMediaPlayback());
    EXPECT_TRUE(webView->mediaPlaybackRequiresUserAction());
    EXPECT_FALSE(webView->scalesPageToFit());
    EXPECT_EQ(webView->dataDetectorTypes(), 0u);
    auto adapter = winner<HRNMAdapterHTML>(slot);
    ASSERT_TRUE(adapter);
    EXPECT_FALSE(adapter->isCheckingRendering()) << "checks stop at the first drawn answer";
    EXPECT_EQ(bannerImpressionExitCodes(), "1,0");
    // The fill ping carries the answer's qdata as the server encoded it.
    ASSERT_TRUE(
        spinBuiltInAdapters([&] { return !server.requests("/hads/mediation/fill").empty(); }));
    // The catalogue holds "h%2C1" for the placeholder in the fill URL. Decoding it would give
    // "q=h,1" and encoding it again "q=h%252C1"; the prefix, with its closing ampersand, rules out
    // both.
    const std::string query = server.requests("/hads/mediation/fill")[0].query.value_or("");
    EXPECT_EQ(query.rfind("q=h%2C1&", 0), 0u) << query;
}

TEST_F(BuiltInAdapterTest, ABlankCreativeIsNeverReportedAndTheTimeOutMovesOn) {
    auto frontEnd = std::make_shared<BannerFrontEnd>();
    // Taken from the virtual clock, so the difference below is the waterfall's own time: 30 s of
    // waiting for the blank creative plus the 1 s the next network takes, 31 s in all. The half
    // second of tolerance leaves room for the loads without hiding a missing time-out.
    const double start = platform::Clock::now();
    auto slot = loadBanner("html-blank-unit", frontEnd);
    ASSERT_EQ(frontEnd->finished, 1) << failureText(frontEnd->failures);
    EXPECT_EQ(slot->adNetworkClassName(), "TestFillAdapter");
    // The HTML network had its whole 30 s; then the next one filled a second later.
    EXPECT_NEAR(platform::Clock::now() - start, 31, 0.5);
    EXPECT_EQ(bannerImpressionExitCodes(), "3,0");
}

// The script goes to ".../none/" while the credentials name ".../none", so the adapter must match
// the two despite the closing slash. The navigation is taken as the network's answer; the exit
// code would be 3 if the waterfall had waited for the time-out instead.
TEST_F(BuiltInAdapterTest, ACreativeNavigatingToItsPassbackIsNoFill) {
    auto frontEnd = std::make_shared<BannerFrontEnd>();
    auto slot = loadBanner("html-passback-unit", frontEnd);
    ASSERT_EQ(frontEnd->finished, 1) << failureText(frontEnd->failures);
    EXPECT_EQ(slot->adNetworkClassName(), "TestFillAdapter");
    // No fill (exit code 1), reported at once rather than on the time-out.
    EXPECT_EQ(bannerImpressionExitCodes(), "1,0");
}

// The adapter on its own: what counts as drawn, the passback rules, the credentials' failures
// and one outcome per request.
TEST_F(BuiltInAdapterTest, TheHTMLAdapterReportsOnceWhatItsWebViewDrew) {
    struct Case {
        std::string name;
        platform::Dictionary credentials;
        std::vector<std::string> calls;  // what the connector heard
    };
    // A block 50 px high at the banner's full height, so its share of the banner is its width over
    // 320. At 33 px that is 33 / 320 = 10.3 percent, which counts as drawn; at 32 px it is exactly
    // 10 percent, which does not. The threshold is thus strict, and these two widths hold it from
    // both sides.
    const auto html = [](int width) {
        return "<body style=\"margin:0\"><div style=\"width:" + std::to_string(width) +
               "px;height:50px;background-color:#0000ff\"></div></body>";
    };
    const std::vector<Case> cases = {
        {"more than a tenth drawn", {{"adxtym_html", html(33)}}, {"receivedView"}},
        {"exactly a tenth drawn", {{"adxtym_html", html(32)}}, {}},
        {"nothing drawn", {{"adxtym_html", html(0)}}, {}},
        {"a passback: URL",
         {{"adxtym_html", html(0) + "<script>location.href = 'passback:';</script>"}},
         {"failed Ad network returned no ad."}},
        {"the passback address without its slash",
         {{"adxtym_passback_url", "https://pb.test/x/"},
          {"adxtym_html", html(0) + "<script>location.href = 'https://pb.test/x';</script>"}},
         {"failed Ad network returned no ad."}},
        {"an empty passback address",
         {{"adxtym_passback_url", ""}, {"adxtym_html", html(320)}},
         {"failed Empty passback URL in TYM response."}},
        {"an unparsable passback address",
         {{"adxtym_passback_url", "https://a b"}, {"adxtym_html", html(320)}},
         {"failed Invalid passback URL in TYM response."}},
        {"no HTML", {}, {"failed Missing HTML in TYM response."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a waterfall there is no time-out and no next network, so the connector's list of
        // calls shows exactly what the adapter says by itself. An empty expected list stands for a
        // creative that is never reported.
        auto connector = std::make_shared<adapterstest::TestInterstitialConnector>();
        connector->credentialsValue = c.credentials;
        auto adapter = std::make_shared<HRNMAdapterHTML>();
        adapter->initWithHRNMAdNetworkConnector(connector);
        adapter->getBannerWithSize(kHRNAdSizeBanner);
        const double start = platform::Clock::now();
        // Runs the full 25 s for every case, also where the answer came at once, so that a late
        // second report would still land in the list compared below. The cap is larger than the
        // wait so that it does not end it early.
        spinBuiltInAdapters([&] { return platform::Clock::now() >= start + 25; }, 60);
        EXPECT_EQ(connector->calls, c.calls);
        EXPECT_FALSE(adapter->isCheckingRendering());
        if (c.calls.empty()) {
            // With too little drawn the adapter stops by itself after 101 checks, inside the 25 s,
            // and reports neither an ad nor a failure. Moving on is left to the waterfall's
            // time-out, as the blank-creative test shows.
            EXPECT_EQ(adapter->checkRenderingCount(), 101u);
        }
        // A drawn banner that then navigates to a passback is still the one answer.
        if (c.calls == std::vector<std::string>{"receivedView"}) {
            adapter->webView()->stringByEvaluatingJavaScriptFromString(
                "location.href = 'passback:';");
            spinBuiltInAdapters([] { return false; }, 0.5);
            EXPECT_EQ(connector->calls, c.calls);
        }
    }
    // Interstitials are not its format.
    auto connector = std::make_shared<adapterstest::TestInterstitialConnector>();
    auto adapter = std::make_shared<HRNMAdapterHTML>();
    adapter->initWithHRNMAdNetworkConnector(connector);
    adapter->getInterstitial();
    EXPECT_EQ(connector->calls, std::vector<std::string>{"failed Interstitials not supported."});
}

// ---- the ad URL adapter

TEST_F(BuiltInAdapterTest, TheAdURLAdaptersAdFromTheCorePageIsShownAndClosed) {
    // Here the ad comes through the SDK-core page: the adapter asks the page, the page fetches the
    // ad and the answer goes to an inner interstitial. The checks follow that path, from the
    // waterfall's result through the page's own records to the server's counts.
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial("adurl-unit", recorder);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << failureText(recorder->failures);
    auto slot = interstitial->slot();
    EXPECT_EQ(slot->adNetworkClassName(), "HRNMAdURLAdapter");
    EXPECT_EQ(slot->slotStats()->adapterExitCodesParameter(), "1,0");
    // The page was asked as a URL mediation, with the network's credentials and identifier, and
    // answered with the ad itself; the inner interstitial asked the server nothing more.
    auto core = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView();
    // The test page keeps a list of the calls made to it, and the count of one shows that the
    // adapter asked through its own entry point and did so once.
    EXPECT_EQ(core->stringByEvaluatingJavaScriptFromString(
                  "HSDK_core.calls.filter(function (c) {"
                  "  return c == 'HSDK_getAdapterLessMediationAd'; }).length"),
              "1");
    // Looks at the last request the page was given. The slot name is the entry's "pubid" and not
    // the publisher's "adurl-unit", and the 8 is the entry's "id", so both come from the network's
    // data in the mediation answer.
    EXPECT_EQ(core->stringByEvaluatingJavaScriptFromString(
                  "var r = HSDK_core.requests[HSDK_core.requests.length - 1];"
                  "[r.slotname, r.format, r.network_id].join(',')"),
              "adurl-direct,interstitial_mb,8");
    EXPECT_EQ(server.requestCount("/hads/ad/direct"), 1u);
    EXPECT_EQ(server.requestCount("/hads/ad"), 1u) << "only the mediation answer";
    auto adapter = winner<HRNMAdURLAdapter>(slot);
    ASSERT_TRUE(adapter);
    ASSERT_TRUE(adapter->interstitial());
    EXPECT_TRUE(adapter->interstitial()->isReady());

    // Shown full screen by the inner interstitial, closed with its close button.
    showAndClose(interstitial, recorder);
}

// The unit "adurl-plain" lacks the "direct" answer of the test before, so the page comes back with
// an address instead of an ad and the adapter turns it down. As it is the sole network, the
// publisher hears a mediation no-fill.
TEST_F(BuiltInAdapterTest, TheAdURLAdapterRefusesAnAdURLAndASecondRequest) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial("adurl-url-unit", recorder);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorMediationNoFill);
    EXPECT_EQ(interstitial->slot()->slotStats()->adapterExitCodesParameter(), "");

    // On its own: a second request on one adapter, and the page's answers after it let go.
    struct InternalConnector : adapterstest::TestInterstitialConnector,
                               HRNMInternalAdNetworkConnector {
        // The internal interface is what makes the adapter answer the page at all; the values
        // returned here are stubs. The plain connector further down lacks the interface, and there
        // the adapter stays silent.
        bool autoClickProtectionEnabled() override { return false; }
        std::shared_ptr<HRNMAdNetworkConfig> networkConfig() override { return nullptr; }
        void setNetworkConfig(const std::shared_ptr<HRNMAdNetworkConfig>&) override {}
    };
    auto connector = std::make_shared<InternalConnector>();
    auto adapter = std::make_shared<HRNMAdURLAdapter>();
    adapter->initWithHRNMAdNetworkConnector(connector);
    // The run loop is not run between these calls, so the page cannot have answered the first one.
    // The failure in the list is therefore the second call's own, given before it returns.
    adapter->getInterstitial();
    adapter->getInterstitial();
    EXPECT_EQ(connector->calls, std::vector<std::string>{
                                    "failed Adapter already initialized. Create a new instance."});
    auto parameters = adapter->requestParameters();
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->size(), 7u);
    EXPECT_EQ(parameters->at("heron-ad-url-mediation"), platform::Value("1"));
    EXPECT_EQ(parameters->at("request_param").find("format")->asString(), "interstitial_mb");
    // Once it has been let go the adapter gets both possible answers of the page by hand, an ad
    // and a script failure. The count stays at the one failure from the second request, so neither
    // of them got through.
    adapter->stopBeingDelegate();
    adapter->loadAdHeaders(std::make_shared<HRNAd>(), {});
    adapter->failedJavaScriptFile();
    EXPECT_EQ(connector->calls.size(), 1u);
    // A connector that is not the SDK's own gets no answers at all.
    auto plain = std::make_shared<adapterstest::TestInterstitialConnector>();
    auto unanswered = std::make_shared<HRNMAdURLAdapter>();
    unanswered->initWithHRNMAdNetworkConnector(plain);
    EXPECT_FALSE(unanswered->shouldRespondToSDKCore());
    unanswered->getInterstitial();
    EXPECT_TRUE(plain->calls.empty());
}

// ---- the SDK's own ads

TEST_F(BuiltInAdapterTest, TheSDKsOwnInterstitialFillsAfterANoFillAndIsShown) {
    // Two loads run inside each other: the publisher's interstitial asks for "heron-unit", and the
    // adapter that wins holds an interstitial of its own, loaded for "heron-own". Showing the
    // outer one shows the inner one, and its events come back out through the connector.
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial("heron-unit", recorder);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << failureText(recorder->failures);
    auto slot = interstitial->slot();
    EXPECT_EQ(slot->adNetworkClassName(), "HRNMAdapterHeronAds");
    auto adapter = winner<HRNMAdapterHeronAds>(slot);
    ASSERT_TRUE(adapter && adapter->interstitial());
    EXPECT_EQ(adapter->interstitial()->adUnitID(), "heron-own");
    // The inner request came from the publisher's, marked as a mediated one.
    auto requests = server.requests("/hads/ad");
    // Index 0 is the publisher's request, which brought the mediation answer; index 1 is the one
    // the adapter sent. A third request would mean that the inner ad had been asked for twice.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].query->find("slotname=heron-own"), std::string::npos);

    showAndClose(interstitial, recorder);
}

// In split screen the SDK's own interstitial must about fill the window it would show in, also
// when a mediation answer brings it through the built-in adapter.
TEST_F(BuiltInAdapterTest, InSplitScreenTheSDKsOwnMediatedAdMustFitTheWindow) {
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial("heron-unit", recorder);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << failureText(recorder->failures);
    ASSERT_TRUE(interstitial->slot()->isMediating());
    platform::UserDefaults::standard().set(HRNSettingKey("application_supports_split_screen"), "1");
    auto ad = interstitial->slot()->ad();
    // Larger than the test's window of 320 x 568, so with the split-screen setting on, the check
    // before presenting has a difference to object to.
    ad->setSize({1024, 768});
    ad->setCroppedContentThreshold(10);
    {
        // In a block of its own, so that the capture ends before the second, allowed show begins.
        platform::LogCapture capture;
        interstitial->presentFromRootViewController(root);
        EXPECT_TRUE(spinBuiltInAdapters([&] {
            return capture.contains("The interstitial size differs from the current window size.");
        }));
    }
    // The log line alone does not prove that nothing was shown; the short wait gives a wrong
    // presentation the time to appear. The checks after it say that a refused show costs nothing:
    // the ad is unused and still ready, which the second attempt below depends on.
    spinBuiltInAdapters([] { return false; }, 0.3);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"receive"});
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(interstitial->hasBeenUsed());
    EXPECT_TRUE(interstitial->isReady());

    // The same ad at the window's size is shown.
    ad->setSize({320, 568});
    showAndClose(interstitial, recorder);
}

TEST_F(BuiltInAdapterTest, TheSDKsOwnRewardedVideoPlaysThroughABuiltInAdapterAndRewards) {
    // The publisher's video is made apart from the shared one, and the adapter makes another for
    // the inner request. The comparison with sharedInstance() below matters because an adapter
    // that borrowed the shared video would take over whatever the application had loaded in it.
    auto video = std::make_shared<HRNRewardBasedVideoAd>();
    auto recorder = std::make_shared<hrntest::VideoRecorder>();
    video->setDelegate(recorder);
    video->loadRequestWithAdUnitID(HRNRequest::request(), "heron-video-unit");
    ASSERT_TRUE(spinBuiltInAdapters([&] { return !recorder->events.empty(); }));
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << failureText(recorder->failures);
    auto connector = video->receivedConnector();
    ASSERT_TRUE(connector);
    auto adapter = std::dynamic_pointer_cast<HRNMAdapterHeronAds>(connector->adapter());
    ASSERT_TRUE(adapter && adapter->rewardBasedVideoAd());
    EXPECT_NE(adapter->rewardBasedVideoAd(), HRNRewardBasedVideoAd::sharedInstance());

    video->presentFromRootViewController(root);
    ASSERT_TRUE(
        spinBuiltInAdapters([&] { return containsBuiltInAdapters(recorder->events, "reward"); }));
    auto shown =
        std::dynamic_pointer_cast<HRNInterstitialViewController>(root->presentedViewController());
    ASSERT_TRUE(shown);
    // Closes the ad from inside its page, by the address an ad uses to ask for it, and not with a
    // button. It is sent after the reward was heard, so the order of the events checked below is
    // fixed.
    shown->adView()->stringByEvaluatingJavaScriptFromString(
        "window.location.href = 'hmsg://ad/close';");
    ASSERT_TRUE(
        spinBuiltInAdapters([&] { return containsBuiltInAdapters(recorder->events, "close"); }));
    // The inner video's events arrive outside one for one, with the reward between the start and
    // the close. Its type and amount are those of the "heron-own-video" unit, where the amount is
    // the text "3" and becomes the number 3.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"receive", "open", "start", "reward", "close"}));
    ASSERT_EQ(recorder->rewards.size(), 1u);
    EXPECT_EQ(recorder->rewards[0]->type(), "coin");
    EXPECT_EQ(recorder->rewards[0]->amount(), 3);
}

TEST_F(BuiltInAdapterTest, TheBuiltInAdaptersSeamsFailAtOnceWithTheirMessages) {
    auto connector = std::make_shared<adapterstest::TestInterstitialConnector>();
    auto adapter = std::make_shared<HRNMAdapterHeronAds>();
    adapter->initWithHRNMAdNetworkConnector(connector);
    // The empty list of types plays no part: the connector is judged first, by its class. The
    // answer is read without running the loop, so the refusal is given inside the call.
    adapter->getNativeAdWithAdTypesOptions({}, {});
    EXPECT_EQ(connector->calls,
              std::vector<std::string>{"failed Connector used HRNMAdNetworkConnectorNativeAd "
                                       "isn't a valid connector for requesting native ad"});
    // Set-up answers before it returns.
    auto rewarded = std::make_shared<adapterstest::TestRewardedConnector>();
    // The same adapter, which has already failed a native request, takes a second connector of the
    // rewarded kind. Each kind has its own connector and its own outcome, so the earlier failure
    // does not stop the set-up from being answered.
    adapter->initWithRewardBasedVideoAdNetworkConnector(rewarded);
    adapter->setUp();
    EXPECT_EQ(rewarded->calls, std::vector<std::string>{"setUp"});
}

TEST_F(BuiltInAdapterTest, TheSDKsOwnBannerFillsAPublishersBannerAfterANoFill) {
    auto events = std::make_shared<BannerEvents>();
    auto banner = loadBannerView("heron-banner-unit", events);
    ASSERT_EQ(events->events, std::vector<std::string>{"receive"}) << failureText(events->failures);
    EXPECT_EQ(banner->adNetworkClassName(), "HRNMAdapterHeronAds");
    auto adapter = winner<HRNMAdapterHeronAds>(banner->slot());
    ASSERT_TRUE(adapter && adapter->bannerView());
    // The inner banner is the network's view, of the unit the entry named, and never refreshes.
    EXPECT_EQ(banner->mediatedAdView(), adapter->bannerView());
    EXPECT_EQ(adapter->bannerView()->adUnitID(), "heron-own-banner");
    EXPECT_FALSE(adapter->bannerView()->slot()->reloadable());
    EXPECT_TRUE(adapter->bannerView()->hasLoadedAd());
    EXPECT_EQ(bannerImpressionExitCodes(), "1,0");
    auto requests = server.requests("/hads/ad");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].query->find("slotname=heron-own-banner"), std::string::npos);
    banner->slot()->cancelPendingAndFutureActions();
}

// The SDK's own banner failing (its ad request refused) is the network's failure, told at once:
// the waterfall moves on to the next network, and the inner banner does not ask again.
TEST_F(BuiltInAdapterTest, TheSDKsOwnBannerFailingHandsTheTurnToTheNextNetwork) {
    auto events = std::make_shared<BannerEvents>();
    // Measured to tell two ways of reaching the next network apart. A refusal passed on at once
    // costs little more than the 1 s the fill takes, while a lost failure would first use up the
    // 10 s time-out; 5 s lies well between them.
    const double start = platform::Clock::now();
    auto banner = loadBannerView("heron-refused-unit", events);
    ASSERT_EQ(events->events, std::vector<std::string>{"receive"}) << failureText(events->failures);
    EXPECT_EQ(banner->adNetworkClassName(), "TestFillAdapter");
    EXPECT_LT(platform::Clock::now() - start, 5) << "not on the 10 s time-out";
    // The refused request counts as another error, 2, and not as a no fill, which would be 1.
    EXPECT_EQ(bannerImpressionExitCodes(), "2,0");
    banner->slot()->cancelPendingAndFutureActions();
}

// What the inner banner and loader tell, as the connector hears it: a click is a click and a
// modal presentation (or a leave), in that order; one outcome per request.
TEST_F(BuiltInAdapterTest, TheBuiltInAdaptersBannerEventsReachTheConnectorInOrder) {
    auto connector = std::make_shared<UnitConnector>();
    connector->unit = "heron-own-banner";
    connector->root = root;
    auto adapter = std::make_shared<HRNMAdapterHeronAds>();
    adapter->initWithHRNMAdNetworkConnector(connector);
    adapter->getBannerWithSize(kHRNAdSizeBanner);
    // Waits for a real load first, so that the request's one outcome is used up and the inner
    // banner exists. The events below are then called by hand with that banner, since the adapter
    // forwards only what its own banner tells.
    ASSERT_TRUE(spinBuiltInAdapters([&] { return !connector->calls.empty(); }));
    auto inner = adapter->bannerView();
    ASSERT_TRUE(inner);
    adapter->adViewWillPresentScreen(inner);
    adapter->adViewWillDismissScreen(inner);
    adapter->adViewDidDismissScreen(inner);
    adapter->adViewWillLeaveApplication(inner);
    // A second answer of the same request goes nowhere.
    adapter->adViewDidFailToReceiveAdWithError(inner,
                                               HRNRequestError::errorWithCode(kHRNErrorNoFill));
    adapter->adViewDidReceiveAd(inner);
    // Seven entries from five calls that count: the fill, a presentation that is told as a click
    // and a modal, its two dismiss steps, and a leave that is told as a click and a leave. The
    // late failure and the second fill add nothing.
    EXPECT_EQ(connector->calls,
              (std::vector<std::string>{"receivedView", "click", "willPresentModal",
                                        "willDismissModal", "didDismissModal", "click", "leave"}));
    inner->slot()->cancelPendingAndFutureActions();
    // After the time-out let it go, nothing.
    adapter->stopBeingDelegate();
    adapter->adViewWillLeaveApplication(inner);
    // Still the seven from above: the leave that came after the adapter was let go would have
    // added a click and a leave and made it nine.
    EXPECT_EQ(connector->calls.size(), 7u);
}

TEST_F(BuiltInAdapterTest, TheSDKsOwnNativeAdGoesToTheNativeConnector) {
    // Gives the connector's class a place in the table below the native-ad connector, which is
    // what the adapter asks about. The factory is null because the test makes the connector
    // itself; the entry serves just for its superclass.
    platform::runtime::registerClass(platform::runtime::Class{
        "TestNativeConnector", nullptr, {}, kHRNMNativeAdConnectorClassName, {}, {}});
    auto connector = std::make_shared<NativeConnector>();
    connector->unit = "heron-native";
    connector->root = root;
    auto adapter = std::make_shared<HRNMAdapterHeronAds>();
    adapter->initWithHRNMAdNetworkConnector(connector);
    adapter->getNativeAdWithAdTypesOptions(platform::Array{"1", "2"}, {});
    ASSERT_TRUE(spinBuiltInAdapters([&] { return !connector->calls.empty(); }));
    ASSERT_EQ(connector->calls, std::vector<std::string>{"receivedNative"});
    ASSERT_TRUE(adapter->adLoader());
    EXPECT_EQ(adapter->adLoader()->adUnitID(), "heron-native");
    // The network's ad is the SDK's own content ad itself, answering the content interface with
    // its own assets and with no delegate of its own.
    auto inner = std::dynamic_pointer_cast<HRNNativeContentAd>(
        HRNNativeAd::nativeAdFromMediatedNativeAd(connector->nativeAd));
    ASSERT_TRUE(inner);
    EXPECT_FALSE(std::dynamic_pointer_cast<HRNMediatedNativeAppInstallAd>(connector->nativeAd));
    auto content = std::dynamic_pointer_cast<HRNMediatedNativeContentAd>(connector->nativeAd);
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->headline());
    EXPECT_EQ(content->headline(), inner->headline());
    EXPECT_EQ(content->body(), inner->body());
    EXPECT_EQ(content->callToAction(), inner->callToAction());
    EXPECT_EQ(content->advertiser(), inner->advertiser());
    EXPECT_EQ(content->logo(), inner->logo());
    EXPECT_EQ(content->images(), inner->images());
    EXPECT_FALSE(content->mediatedNativeAdDelegate());

    // Through a connector that is not the native one, a loaded native ad is a failure.
    auto plain = std::make_shared<UnitConnector>();
    auto other = std::make_shared<HRNMAdapterHeronAds>();
    other->initWithHRNMAdNetworkConnector(plain);
    // The loader belongs to the first adapter, while this one never started a request and has
    // none. It drops the call before it looks at the connector or the ad, so its connector hears
    // neither an ad nor a failure.
    other->adLoaderDidReceiveNativeContentAd(*adapter->adLoader(), inner);
    EXPECT_TRUE(plain->calls.empty()) << "not its loader";
}

// ---- the ad URL adapter's banner

TEST_F(BuiltInAdapterTest, TheAdURLAdaptersBannerFromTheCorePageFillsAPublishersBanner) {
    // The banner counterpart of the interstitial from the core page: the same path, but the
    // adapter must make a banner and leave its interstitial unset. The outer banner then holds
    // that inner banner as its mediated view.
    auto events = std::make_shared<BannerEvents>();
    auto banner = loadBannerView("adurl-banner-unit", events);
    ASSERT_EQ(events->events, std::vector<std::string>{"receive"}) << failureText(events->failures);
    EXPECT_EQ(banner->adNetworkClassName(), "HRNMAdURLAdapter");
    auto adapter = winner<HRNMAdURLAdapter>(banner->slot());
    ASSERT_TRUE(adapter && adapter->banner());
    EXPECT_FALSE(adapter->interstitial());
    EXPECT_EQ(banner->mediatedAdView(), adapter->banner());
    EXPECT_FALSE(adapter->banner()->slot()->reloadable());
    EXPECT_EQ(bannerImpressionExitCodes(), "1,0");
    // The page was asked for a banner of the entry's unit and answered with the ad itself.
    auto core = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView();
    // The last request the page saw, with the frame as JSON text. The frame is the publisher's 320
    // x 50 at the origin, which shows that the asked size went through the waterfall and the
    // adapter to the page unchanged.
    EXPECT_EQ(core->stringByEvaluatingJavaScriptFromString(
                  "var r = HSDK_core.requests[HSDK_core.requests.length - 1];"
                  "[r.slotname, r.format, r.network_id, JSON.stringify(r.ad_frame)].join(',')"),
              R"(adurl-direct-banner,banner,8,{"h":50,"w":320,"x":0,"y":0})");
    EXPECT_EQ(server.requestCount("/hads/ad/direct"), 1u);
    banner->slot()->cancelPendingAndFutureActions();
}

TEST_F(BuiltInAdapterTest, TheAdURLAdapterTellsThePageABannersWidthAndSmartness) {
    // Needs a root controller besides the internal interface, because a banner is set up for real
    // here, although no answer is waited for.
    struct InternalConnector : UnitConnector, HRNMInternalAdNetworkConnector {
        bool autoClickProtectionEnabled() override { return false; }
        std::shared_ptr<HRNMAdNetworkConfig> networkConfig() override { return nullptr; }
        void setNetworkConfig(const std::shared_ptr<HRNMAdNetworkConfig>&) override {}
    };
    struct Case {
        std::string name;
        HRNAdSize size;
        std::optional<std::string> smartW, smartH;
    };
    // A fixed size sends neither key, a smart banner sends both, and the full-width size with a
    // height of 50 sends just the width. The third case is the one that keeps the two keys apart:
    // code that took full width to mean smart would add "smart_h" as well.
    const std::vector<Case> cases = {
        {"a fixed size", kHRNAdSizeBanner, std::nullopt, std::nullopt},
        {"a smart banner", kHRNAdSizeSmartBannerPortrait, "full", "auto"},
        {"full width, not smart", HRNAdSize{{0, 50}, kHRNAdSizeFlagFullWidth}, "full",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connector = std::make_shared<InternalConnector>();
        connector->root = root;
        auto adapter = std::make_shared<HRNMAdURLAdapter>();
        adapter->initWithHRNMAdNetworkConnector(connector);
        adapter->getBannerWithSize(c.size);
        ASSERT_TRUE(adapter->banner());
        EXPECT_EQ(adapter->requestedAdType(), 1);
        auto parameters = adapter->requestParameters();
        ASSERT_TRUE(parameters);
        const platform::Value& param = parameters->at("request_param");
        EXPECT_EQ(param.find("format")->asString(), "banner");
        EXPECT_TRUE(param.find("ad_frame") && param.find("ad_bounds"));
        // Keeps a missing key apart from an empty text: a key that was not sent gives no value,
        // which is what the cases without smart keys expect.
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const platform::Value* value = param.find(key);
            return value ? std::optional<std::string>(value->asString()) : std::nullopt;
        };
        EXPECT_EQ(text("smart_w"), c.smartW);
        EXPECT_EQ(text("smart_h"), c.smartH);
        // One request per adapter, whatever the format.
        adapter->getInterstitial();
        adapter->stopBeingDelegate();
        adapter->loadAdHeaders(std::make_shared<HRNAd>(), {});
        EXPECT_EQ(
            connector->calls,
            std::vector<std::string>{"failed Adapter already initialized. Create a new instance."});
    }
}

// ---- custom events

TEST_F(BuiltInAdapterTest, AMissingCustomEventClassHandsTheTurnToTheNextOne) {
    // Extras are kept by label, and two labels are filled so that the test can tell whether the
    // right one is chosen. An entry without a label is refused with a log line, and the count
    // stays at two.
    auto extras = std::make_shared<HRNCustomEventExtras>();
    extras->setExtrasForLabel({{"color", "red"}}, "L");
    extras->setExtrasForLabel({{"color", "blue"}}, "M");
    {
        platform::LogCapture log;
        extras->setExtrasForLabel({{"x", 1}}, std::nullopt);
        EXPECT_TRUE(
            spinBuiltInAdapters([&] { return log.contains("Must specify a label for extras."); }));
    }
    EXPECT_EQ(extras->allExtras().size(), 2u);
    auto request = HRNRequest::request();
    request->registerAdNetworkExtras(extras);

    auto recorder = std::make_shared<InterstitialRecorder>();
    platform::LogCapture log;
    auto interstitial = loadInterstitial("custom-unit", recorder, request);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << failureText(recorder->failures);
    EXPECT_TRUE(spinBuiltInAdapters(
        [&] { return log.contains("Cannot find Custom Event class named NoSuchCustomEvent."); }));
    // A class that cannot be found counts as another error, 2, and the next entry fills. Both
    // entries use the same adapter class, so the waterfall must work with an instance for each.
    EXPECT_EQ(interstitial->slot()->slotStats()->adapterExitCodesParameter(), "2,0");
    EXPECT_EQ(customEventLog().parameter, "p-7");
    EXPECT_EQ(customEventLog().label, "L");
    ASSERT_TRUE(customEventLog().request);
    // The entry's label is "L", so the request carries the extras stored under it, the red ones,
    // and nothing of the blue ones stored under "M".
    EXPECT_EQ(customEventLog().request->additionalParameters(),
              (platform::Dictionary{{"color", "red"}}));

    interstitial->presentFromRootViewController(root);
    // Checked without running the loop: presenting reaches the custom event inside the call. The
    // publisher's will-present is waited for, as it may come later.
    EXPECT_EQ(customEventLog().calls, (std::vector<std::string>{"request", "present"}));
    ASSERT_TRUE(spinBuiltInAdapters(
        [&] { return containsBuiltInAdapters(recorder->events, "willPresent"); }));
}

TEST_F(BuiltInAdapterTest, ACustomEventBannerFillsTheBannerSlot) {
    // The slot gets the custom event's view as it is: the same object, still at the 320 x 50 it
    // was made with. The class has been found by the name in the entry and chosen for its banner
    // protocol.
    auto frontEnd = std::make_shared<BannerFrontEnd>();
    auto slot = loadBanner("custom-banner-unit", frontEnd);
    ASSERT_EQ(frontEnd->finished, 1) << failureText(frontEnd->failures);
    EXPECT_EQ(slot->adNetworkClassName(), "HRNMAdapterCustomEvents");
    auto adapter = winner<HRNMAdapterCustomEvents>(slot);
    ASSERT_TRUE(adapter);
    auto customEvent = std::dynamic_pointer_cast<TestCustomBanner>(adapter->customEventBanner());
    ASSERT_TRUE(customEvent);
    ASSERT_EQ(frontEnd->views.size(), 1u);
    EXPECT_EQ(frontEnd->views[0], customEvent->view());
    EXPECT_EQ(customEvent->view()->frame(), platform::ui::Rect(0, 0, 320, 50));
}

TEST_F(BuiltInAdapterTest, CustomEventsFailClearlyAndReportOneOutcome) {
    // What the server's data says, the format asked for and the message that must come of it. The
    // same class name can be right for one format and wrong for the other, hence the flag.
    struct Case {
        std::string name;
        platform::Dictionary credentials;
        bool banner;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"no class name", {}, false, "No class name for the Custom Event."},
        {"no such class",
         {{"class_name", "Nope"}},
         false,
         "Cannot find Custom Event class named Nope."},
        {"interstitial only, asked for a banner",
         {{"class_name", "TestCustomInterstitial"}},
         true,
         "Custom Event class TestCustomInterstitial does not conform to the HRNCustomEventBanner "
         "protocol."},
        {"no custom event at all",
         {{"class_name", "TestNotACustomEvent"}},
         false,
         "Custom Event class TestNotACustomEvent does not conform to the "
         "HRNCustomEventInterstitial protocol."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connector = std::make_shared<adapterstest::TestInterstitialConnector>();
        connector->credentialsValue = c.credentials;
        auto adapter = std::make_shared<HRNMAdapterCustomEvents>();
        adapter->initWithHRNMAdNetworkConnector(connector);
        if (c.banner)
            adapter->getBannerWithSize(kHRNAdSizeBanner);
        else
            adapter->getInterstitial();
        // Compared right after the request, with no turn of the run loop between: each of these
        // faults is found while the class is looked up, and so is told before the call returns.
        EXPECT_EQ(connector->calls, std::vector<std::string>{"failed " + c.failure});
    }

    // A custom event that answers twice, and one that answers after the time-out let it go.
    auto connector = std::make_shared<adapterstest::TestInterstitialConnector>();
    connector->credentialsValue = {{"class_name", "TestCustomInterstitial"}};
    auto adapter = std::make_shared<HRNMAdapterCustomEvents>();
    adapter->initWithHRNMAdNetworkConnector(connector);
    adapter->getInterstitial();
    ASSERT_TRUE(spinBuiltInAdapters([&] { return !connector->calls.empty(); }));
    // A reference to an object the adapter owns, so the adapter has to stay alive and keep its
    // custom event for as long as it is used here.
    auto& customEvent = *adapter->customEventInterstitial();
    adapter->customEventInterstitialDidFailAd(customEvent,
                                              HRNRequestError::errorWithCode(kHRNErrorNoFill));
    adapter->customEventInterstitialDidReceiveAd(customEvent);
    EXPECT_EQ(connector->calls, std::vector<std::string>{"received"});

    auto late = std::make_shared<adapterstest::TestInterstitialConnector>();
    late->credentialsValue = {{"class_name", "TestCustomInterstitial"}};
    auto slow = std::make_shared<HRNMAdapterCustomEvents>();
    slow->initWithHRNMAdNetworkConnector(late);
    slow->getInterstitial();
    // Let go while the fill is still queued for the next turn. The wait lets that turn run, and
    // the call after it repeats the answer by hand in case the queued one never reached the
    // adapter; neither may be heard.
    slow->stopBeingDelegate();
    spinBuiltInAdapters([] { return false; }, 0.5);
    slow->customEventInterstitialDidReceiveAd(*slow->customEventInterstitial());
    EXPECT_TRUE(late->calls.empty());
}

TEST_F(BuiltInAdapterTest, AServersClassNameIsAskedWhatItIsBeforeAnyIsMade) {
    registerCountedClasses();
    // Set back to zero after registering and before the load, so that the count covers just what
    // the server's names cause.
    madeByNameCount() = 0;
    // The server names an adapter-like class and a banner custom event for an interstitial.
    auto recorder = std::make_shared<InterstitialRecorder>();
    platform::LogCapture log;
    auto interstitial = loadInterstitial("custom-hostile-unit", recorder);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << failureText(recorder->failures);
    // Both named classes exist but are refused, each as another error, 2, and the scripted network
    // then fills. The count checked below stays at zero, which shows that the class table was
    // asked and no factory was called for an answer.
    EXPECT_EQ(interstitial->slot()->slotStats()->adapterExitCodesParameter(), "2,2,0");
    EXPECT_TRUE(spinBuiltInAdapters([&] {
        return log.contains(
                   "Custom Event class TestCountedObject does not conform to the "
                   "HRNCustomEventInterstitial protocol.") &&
               log.contains(
                   "Custom Event class TestCountedBanner does not conform to the "
                   "HRNCustomEventInterstitial protocol.");
    }));
    EXPECT_EQ(madeByNameCount(), 0);

    // The same for a native ad, whose custom event is told by its operation.
    platform::runtime::registerClass(platform::runtime::Class{
        "TestNativeConnector", nullptr, {}, kHRNMNativeAdConnectorClassName, {}, {}});
    auto connector = std::make_shared<NativeConnector>();
    connector->credentialsValue = {{"class_name", "TestCountedBanner"}};
    auto adapter = std::make_shared<HRNMAdapterCustomEvents>();
    adapter->initWithHRNMAdNetworkConnector(connector);
    // For native ads the test is another one: the adapter looks for the request method among the
    // methods listed for the class. TestCountedBanner lists none, so it is refused by a message
    // that names the method, and again without an instance.
    adapter->getNativeAdWithAdTypesOptions(platform::Array{"1", "2"}, {});
    EXPECT_EQ(connector->calls,
              std::vector<std::string>{
                  std::string("failed Custom event class TestCountedBanner doesn't implement "
                              "method ") +
                  HRNCustomEventNativeAd::kRequestNativeAd + "."});
    EXPECT_EQ(madeByNameCount(), 0);

    // Asked for what it is, a banner custom event is made as before.
    auto banner = std::make_shared<adapterstest::TestInterstitialConnector>();
    banner->credentialsValue = {{"class_name", "TestCountedBanner"}};
    auto bannerAdapter = std::make_shared<HRNMAdapterCustomEvents>();
    bannerAdapter->initWithHRNMAdNetworkConnector(banner);
    bannerAdapter->getBannerWithSize(kHRNAdSizeBanner);
    // The check must not stand in the way of a proper request: the same class, asked for as the
    // banner it is, is made once and kept by the adapter.
    EXPECT_EQ(madeByNameCount(), 1);
    EXPECT_TRUE(bannerAdapter->customEventBanner());
}

// ---- the in-browser interstitial

TEST_F(BuiltInAdapterTest, AnInBrowserInterstitialIsShownInTheInAppBrowserAndClosed) {
    // Set beforehand so that there is something to remove: its absence later on is the sign that
    // the browser's first load has ended and that its delegate was told.
    platform::UserDefaults::standard().set(HRNSettingKey("render_in_browser"), true);
    auto recorder = std::make_shared<InterstitialRecorder>();
    auto interstitial = loadInterstitial("browser-unit", recorder);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << failureText(recorder->failures);
    auto slot = interstitial->slot();
    // The first entry has no address (code 3, another error); the second is received at once.
    EXPECT_EQ(slot->slotStats()->adapterExitCodesParameter(), "2,0");

    interstitial->presentFromRootViewController(root);
    // The browser is found as the controller presented over the root, which shows that the adapter
    // presents the browser itself without a full-screen ad around it.
    ASSERT_TRUE(spinBuiltInAdapters([&] { return root->presentedViewController() != nullptr; }));
    auto browser =
        std::dynamic_pointer_cast<HRNBrowserViewController>(root->presentedViewController());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(spinBuiltInAdapters(
        [&] { return containsBuiltInAdapters(recorder->events, "willPresent"); }));
    // The page comes from the ad server; once its first load ends the setting is gone.
    ASSERT_TRUE(spinBuiltInAdapters([&] {
        return !platform::UserDefaults::standard().object(HRNSettingKey("render_in_browser"));
    }));
    ASSERT_TRUE(browser->adView());
    EXPECT_EQ(browser->adView()->stringByEvaluatingJavaScriptFromString("location.href"),
              server.baseURL() + "/hads/creatives/banner.html");
    // One fetch of the page for the whole show, made after the interstitial was presented or at
    // least not repeated by it. The events still end at will-present, as a finished load is not
    // passed on to the publisher.
    EXPECT_EQ(server.requestCount("/hads/creatives/banner.html"), 1u);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "willPresent"}));

    // Done takes it off the screen; the interstitial's caller hears the close, once.
    auto done = browser->doneButton();
    ASSERT_TRUE(done && done->action());
    // Calls the button's action directly, as a tap on it would. The adapter turns the single close
    // into a will-dismiss and a did-dismiss.
    done->action()(*done);
    ASSERT_TRUE(spinBuiltInAdapters([&] { return recorder->events.back() == "didDismiss"; }));
    // Did-dismiss has been heard already; the extra half second gives a second close the time to
    // arrive, which the comparison of the full list would then show.
    spinBuiltInAdapters([] { return false; }, 0.5);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"receive", "willPresent", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(BuiltInAdapterTest, WithoutTheSystemBrowserTheInBrowserInterstitialFails) {
    // A system whose browser class is no browser.
    platform::runtime::registerClass(platform::runtime::Class{
        kHRNMSystemBrowserClassName, [] { return nullptr; }, {}, "", {}, {}});
    auto connector = std::make_shared<adapterstest::TestInterstitialConnector>();
    connector->credentialsValue = {{"tab_url", "https://example.test/"}};
    auto adapter = std::make_shared<HRNMAdapterSafariViewControllerInterstitial>();
    adapter->initWithHRNMAdNetworkConnector(connector);
    // The address is valid, so the missing browser is the one thing that can fail here. The banner
    // request that follows would fail by itself, but the adapter has given its one outcome, and
    // the list keeps to the first message.
    adapter->getInterstitial();
    adapter->getBannerWithSize(kHRNAdSizeBanner);
    EXPECT_EQ(connector->calls,
              std::vector<std::string>{"failed SFSafariViewController requires iOS 9 or above."});
}

}  // namespace
