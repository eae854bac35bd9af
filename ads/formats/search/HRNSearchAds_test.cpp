// Search ads: the dynamic-height request's page URL (its sorted, escaped fragment, the custom
// domain, a property taken back), the dynamic-height view against the ad server's search page
// (two heights resizing the search banner, no ads, a script that fails, refusals, the page's
// messages and a tapped ad), and the classic search request's "search" parameters and banner.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ads/formats/search/HRNDynamicHeightSearchBannerView.h"
#include "ads/formats/search/HRNDynamicHeightSearchRequest.h"
#include "ads/formats/search/HRNSearchBannerView.h"
#include "ads/formats/search/HRNSearchRequest.h"
#include "ads/foundation/HRNAdServer.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/foundation/HRNRegisterClasses.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNSignalQueryParameter.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/pipeline/core/HRNSDKCoreWebView.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using platform::ui::Rect;
using platform::ui::Size;

// Returns what runUntil reports, so callers wrap it in ASSERT_TRUE: a condition that is still
// unmet when the cap is reached fails the test there instead of letting later checks read state
// that has not arrived.
bool spinSearchAds(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Posts a marker block and runs the loop until the marker has run. Blocks that were already
// waiting on the main queue come before it, so a callback posted earlier has been delivered when
// this returns. The ASSERT inside leaves only this helper; the calling test goes on.
void drainMainQueueSearchAds() {
    bool done = false;
    platform::Queue::main()->async([&] { done = true; });
    ASSERT_TRUE(spinSearchAds([&] { return done; }));
}

// Empty parts are kept, so the result has one part more than there are separators: "a&&b" gives
// "a", "", "b", and an empty text gives one empty part. Positions in the result can therefore be
// compared with positions in the fragment.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        // On the last part "at" is npos, and npos - start is a huge count that substr cuts down to
        // the end of the text. That is why the part is stored before the test for npos.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The fragment's pairs without the click-signal entry ("ms"), which changes with the clock.
std::vector<std::string> pairsWithoutSignal(const std::string& fragment) {
    auto pairs = split(fragment, '&');
    // remove_if keeps the order of the pairs that stay, so comparing the result with a list still
    // checks the sorting. rfind with position 0 can match only at the very start, which makes it a
    // prefix test: a pair such as "items=1" stays.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [](const std::string& pair) { return pair.rfind("ms=", 0) == 0; }),
                pairs.end());
    return pairs;
}

// Compares whole pairs rather than searching the text, so "number=3" is not found in "number=30",
// and "width=1" is not found inside some longer key that ends in "width".
bool hasPair(const std::string& fragment, const std::string& pair) {
    auto pairs = split(fragment, '&');
    return std::find(pairs.begin(), pairs.end(), pair) != pairs.end();
}

// ---- The dynamic-height request ----

class DynamicHeightSearchRequestTest : public ::testing::Test {
  protected:
    // The page's host and port are expected to come from this variable, so it is set before a URL
    // is built. The tests of this group only build and inspect URLs and never load one, so nothing
    // has to listen on that port.
    void SetUp() override { setenv("QEN_AD_SERVER_URL", "https://127.0.0.1:51720", 1); }
};

// Pins the smallest fragment: one pair that was set and three that are added while the fragment is
// built. The order is by byte value, where upper case comes before lower case, hence OSType,
// SDKVersion, pubId, query. Properties that were never set, such as the page number, are absent
// although their getters answer 0.
TEST_F(DynamicHeightSearchRequestTest, TheFragmentIsSortedWithTheUnitVersionAndOSAndTheSignal) {
    auto request = HRNDynamicHeightSearchRequest::request();
    request->setQuery("shoes");
    const std::string fragment = request->dynamicHeightAdURLFragmentsWithAdUnitID("u");
    EXPECT_EQ(pairsWithoutSignal(fragment),
              (std::vector<std::string>{"OSType=iOS", "SDKVersion=" + HRNRequest::sdkVersion(),
                                        "pubId=u", "query=shoes"}));
    // The click signal, when there is one, sits in its sorted place: after the upper-case keys.
    if (HRNSignalQueryParameter()) {
        // With a signal the sorted list is OSType, SDKVersion, ms, pubId, query, so the signal has
        // index 2: "m" follows the capitals and precedes "p".
        EXPECT_EQ(split(fragment, '&')[2].substr(0, 3), "ms=");
    }

    auto url = request->CSADynamicHeightSearchRequestURLWithAdUnitID("u");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    // Checks a prefix, not the whole URL, because the signal in the rest of the fragment changes
    // with the clock.
    EXPECT_EQ(url->absoluteString().rfind(
                  "https://127.0.0.1:51720/hsearch/ads/i/webview.html#OSType=iOS&", 0),
              0u)
        << url->absoluteString();
}

TEST_F(DynamicHeightSearchRequestTest, EachPropertyIsWrittenInItsWireForm) {
    auto request = HRNDynamicHeightSearchRequest::request();
    // Setting a property to the value it already has still writes its parameter: false is the
    // initial value, yet "adTest=off" is sent. A property left alone and one set to its default
    // are thus different on the wire.
    request->setAdTestEnabled(false);
    request->setBoldTitleEnabled(true);
    request->setTitleFontSize(14.5);
    request->setDescriptionFontSize(12);
    request->setNumberOfAds(3);
    request->setAdPage(2);
    // The "&" here has to become %26, since a raw one would end the pair early and the page would
    // read " socks" as a key of its own. "#", "%" and "/" in the values below are escaped as well,
    // giving %23, %25 and %2F.
    request->setQuery("red shoes & socks");
    request->setBackgroundColor("#fff3c4");
    request->setCSSWidth("100%");
    // Keys given by the caller are escaped like values: "a&b" is sent as "a%26b", so it stays a
    // single key.
    request->setAdvancedOptionValue(platform::Value("x y"), "a&b");
    const std::string fragment = request->dynamicHeightAdURLFragmentsWithAdUnitID("unit/1");
    const std::vector<std::string> expected = {
        "adTest=off",
        "titleBold=1",
        "fontSizeTitle=14.5",
        "fontSizeDescription=12",
        "number=3",
        "adPage=2",
        "query=red%20shoes%20%26%20socks",
        "colorBackground=%23fff3c4",
        "width=100%25",
        "a%26b=x%20y",
        "pubId=unit%2F1",
    };
    // Tests membership only, so the expected list can follow the order of the setters above
    // instead of the sorted order of the fragment.
    for (const auto& pair : expected)
        EXPECT_TRUE(hasPair(fragment, pair)) << pair << " in " << fragment;
    EXPECT_EQ(request->titleFontSize(), 14.5);
    EXPECT_TRUE(request->boldTitleEnabled());
}

TEST_F(DynamicHeightSearchRequestTest, ACustomDomainReplacesTheHostOnlyWhenItIsAText) {
    auto request = HRNDynamicHeightSearchRequest::request();
    // An empty text is stored like another text but does not count as a host, so the URL keeps the
    // ad server's.
    request->setAdvancedOptionValue(platform::Value(""), "customDomain");
    EXPECT_EQ(request->CSADynamicHeightSearchRequestURLWithAdUnitID("u")->host(), "127.0.0.1");

    request->setAdvancedOptionValue(platform::Value("search.example.test"), "customDomain");
    auto url = request->CSADynamicHeightSearchRequestURLWithAdUnitID("u");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "search.example.test");
    EXPECT_EQ(url->path(), "/hsearch/ads/i/webview.html");
    // The key is looked for in the whole URL: it steers the host and must not reach the page as a
    // parameter too.
    EXPECT_EQ(url->absoluteString().find("customDomain"), std::string::npos);

    // Neither a list nor a dictionary is a parameter.
    request->setAdvancedOptionValue(platform::Value(platform::Array{"a"}), "list");
    // A value of an unsupported kind is ignored, which differs from std::nullopt: it does not
    // remove the key. The domain stored before therefore still decides the host in the last check.
    request->setAdvancedOptionValue(platform::Value(platform::Dictionary{}), "customDomain");
    EXPECT_FALSE(request->requestParameters().count("list"));
    EXPECT_EQ(request->CSADynamicHeightSearchRequestURLWithAdUnitID("u")->host(),
              "search.example.test");
}

// Clears one named property and one free key, and leaves "channel" set, to show that a removal
// takes out its own parameter and no other. The getter has to become empty together with the
// parameter, as the two are stored separately.
TEST_F(DynamicHeightSearchRequestTest, APropertyTakenBackIsNoLongerSent) {
    auto request = HRNDynamicHeightSearchRequest::request();
    request->setQuery("shoes");
    request->setChannel("c1");
    request->setAdvancedOptionValue(platform::Value("on"), "extra");
    request->setQuery(std::nullopt);
    request->setAdvancedOptionValue(std::nullopt, "extra");
    const std::string fragment = request->dynamicHeightAdURLFragmentsWithAdUnitID("u");
    EXPECT_EQ(fragment.find("query="), std::string::npos) << fragment;
    EXPECT_EQ(fragment.find("extra="), std::string::npos) << fragment;
    EXPECT_TRUE(hasPair(fragment, "channel=c1"));
    EXPECT_FALSE(request->query());
}

TEST_F(DynamicHeightSearchRequestTest, ACopyCarriesTheSearchFieldsButNotThePlainRequests) {
    auto request = HRNDynamicHeightSearchRequest::request();
    request->setQuery("shoes");
    request->setTitleFontSize(20);
    request->setChildDirectedTreatment(true);
    // Keywords and the child-directed tag belong to the base request. They are set here so that
    // their absence from the copy means something; the caller of copy() has to set them again on
    // the copy if it needs them.
    request->setKeywords(std::vector<std::string>{"k"});
    auto copied = std::dynamic_pointer_cast<HRNDynamicHeightSearchRequest>(request->copy());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->query(), "shoes");
    EXPECT_EQ(copied->titleFontSize(), 20);
    // The fields and the parameter dictionary are separate stores, and the fragment is built from
    // the dictionary. A copy with the fields alone would answer its getters correctly and still
    // send nothing, so both are checked.
    EXPECT_EQ(copied->requestParameters(), request->requestParameters());
    EXPECT_FALSE(copied->childDirectedTreatment());
    EXPECT_FALSE(copied->keywords());
    // The copy is its own: changing it leaves the original alone.
    copied->setQuery("boots");
    EXPECT_EQ(request->query(), "shoes");
}

// ---- The dynamic-height view and the search banner against the ad server ----

struct DynamicRecorder : HRNDynamicHeightSearchBannerViewDelegate {
    // Each callback appends its name to one list, so a test can compare both the order and the
    // number of calls at once. Its argument goes to a list of its own, whose last element belongs
    // to the latest call of that kind.
    void bannerViewDidReceiveAd(HRNDynamicHeightSearchBannerView&) override {
        events.push_back("receive");
    }
    void bannerViewDidUpdateDesiredContentSize(HRNDynamicHeightSearchBannerView&,
                                               Size size) override {
        events.push_back("size");
        sizes.push_back(size);
    }
    void bannerViewDidFailToReceiveAdWithError(HRNDynamicHeightSearchBannerView&,
                                               const platform::Error& error) override {
        events.push_back("fail");
        failures.push_back(error);
    }
    void bannerViewDidReceiveLandingPageURL(HRNDynamicHeightSearchBannerView&,
                                            const platform::net::URL& url) override {
        events.push_back("landing");
        landings.push_back(url.absoluteString());
    }
    std::vector<std::string> events;
    std::vector<Size> sizes;
    std::vector<platform::Error> failures;
    std::vector<std::string> landings;
};

// One object serves as both the ad delegate and the size delegate of a banner, so that "receive"
// or "fail" and "size" land in one list and their order relative to each other can be checked.
struct BannerRecorder : HRNBannerViewDelegate, HRNAdSizeDelegate {
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override {
        events.push_back("receive");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        events.push_back("fail");
        failures.push_back(error);
    }
    void adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>&) override {
        events.push_back("willLeave");
    }
    void adViewWillChangeAdSizeTo(const std::shared_ptr<HRNBannerView>&,
                                  const HRNAdSize& size) override {
        events.push_back("size");
        sizes.push_back(size);
    }
    std::vector<std::string> events;
    std::vector<platform::Error> failures;
    std::vector<HRNAdSize> sizes;
};

// Fixture for the tests that need a window, registered classes and the local ad server. GoogleTest
// builds a new fixture for each test, so the recorders start empty and the server lives exactly as
// long as one test; the clock, the user defaults and the list of opened URLs outlive it.
class SearchAdsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        // A port above 0 shows that the server is listening. An ASSERT that fails in SetUp keeps
        // the test body from running, which gives one clear failure instead of a row of timeouts.
        ASSERT_GT(https.port, 0);
        HRNRegisterClasses();
        HRNApplication::sharedInstance()->runEarlyActivities();
        // The standard defaults are shared by the whole process. A test that sets this key and
        // stops before its last line would otherwise change how later tests treat a cancelled
        // load.
        platform::UserDefaults::standard().remove("/heron/ads/use_cancelled_url_error");
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // A fluid search banner, 320 wide, in the window, with its delegates.
    std::shared_ptr<HRNSearchBannerView> fluidBanner(const std::string& unit) {
        // The fluid size is what gives the search banner a dynamic-height view in place of a slot;
        // with kHRNAdSizeBanner the classic banner test below finds the reverse. The frame is set
        // after creation, so the inner view has to follow it.
        auto banner = HRNSearchBannerView::createWithAdSize(kHRNAdSizeFluid);
        banner->setFrame(Rect(0, 0, 320, 400));
        banner->setAdUnitID(unit);
        banner->setRootViewController(root);
        banner->setDelegate(bannerRecorder);
        banner->setAdSizeDelegate(bannerRecorder);
        root->view()->addSubview(banner);
        return banner;
    }

    // A dynamic-height view, 320 wide, in the window, with its recorder.
    std::shared_ptr<HRNDynamicHeightSearchBannerView> dynamicView(const std::string& unit) {
        // Used where the view itself is tested, without a banner between it and the recorder. The
        // width of 320 comes back in each reported size, while the height of 400 is replaced by
        // what the page reports.
        auto view = HRNDynamicHeightSearchBannerView::create(Rect(0, 0, 320, 400));
        view->setAdUnitID(unit);
        view->setDelegate(recorder);
        root->view()->addSubview(view);
        return view;
    }

    // Sets the query alone, so the page lays its ads out with its own default sizes and count. The
    // heights expected below rest on that.
    static std::shared_ptr<HRNDynamicHeightSearchRequest> searchFor(const std::string& query) {
        auto request = HRNDynamicHeightSearchRequest::request();
        request->setQuery(query);
        return request;
    }

    // Offers the view's web view a navigation, as the page would make it.
    static bool offer(HRNDynamicHeightSearchBannerView& view,
                      const std::string& url,
                      platform::web::NavigationType type = platform::web::NavigationType::Other) {
        platform::net::URLRequest request(*platform::net::URL::parse(url));
        // The result tells whether the navigation may load: false means that the view has taken it
        // for itself or dropped it. The call is direct, so its effects on the state and on the
        // recorder can be checked on the next line without running the loop.
        return view.shouldStartLoadWithRequest(*view.adWebView(), request, type);
    }

    // The result of a script is a text whatever its type in the page, which is why counts are
    // compared with "2" and not with 2.
    std::string page(HRNDynamicHeightSearchBannerView& view, const std::string& script) {
        return view.adWebView()->stringByEvaluatingJavaScriptFromString(script);
    }

    hrntest::HTTPSAdServer https;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<DynamicRecorder> recorder = std::make_shared<DynamicRecorder>();
    std::shared_ptr<BannerRecorder> bannerRecorder = std::make_shared<BannerRecorder>();
};

TEST_F(SearchAdsTest, AdsOfTwoHeightsResizeTheSearchBanner) {
    auto banner = fluidBanner("qen-search");
    ASSERT_TRUE(banner->dynamicHeightAdView());
    EXPECT_FALSE(banner->slot());
    EXPECT_EQ(banner->adUnitID(), "qen-search");
    // Made with the banner's zero frame, it follows the banner's width only.
    auto dynamic = banner->dynamicHeightAdView();
    EXPECT_EQ(dynamic->frame(), Rect(0, 0, 320, 0));

    // Two ads at the page's default sizes: a header of 20, then 22 + 18 + 6 for each.
    banner->loadRequest(searchFor("房产"));
    // The state changes inside loadRequest, before the run loop turns. Across these tests it is 0
    // before a load is accepted, 1 while one is under way, 2 once the page has reported a height
    // and 3 after a failure or a page without ads.
    EXPECT_EQ(dynamic->adState(), 1);
    // Waits for the size and not for the first event: "receive" is told before "size", so once a
    // size is there both events can be compared.
    ASSERT_TRUE(spinSearchAds([&] { return !bannerRecorder->sizes.empty(); }));
    EXPECT_EQ(bannerRecorder->events, (std::vector<std::string>{"receive", "size"}));
    // 20 + 2 x (22 + 18 + 6) = 20 + 92 = 112. The frames of the view and of its web view are
    // checked against the same height below, since all three have to agree or ads would be cut
    // off.
    EXPECT_EQ(HRNAdSizeToCGSize(bannerRecorder->sizes.back()), (Size{320, 112}));
    EXPECT_EQ(dynamic->adState(), 2);
    EXPECT_EQ(dynamic->frame(), Rect(0, 0, 320, 112));
    EXPECT_EQ(dynamic->adWebView()->frame(), Rect(0, 0, 320, 112));
    // The query leaves as percent-escaped bytes in the fragment. Reading it back from the page
    // shows that escaping and decoding together return the same non-ASCII text.
    EXPECT_EQ(page(*dynamic, "searchPage.params.query"), "房产");
    EXPECT_EQ(page(*dynamic, "searchPage.params.pubId"), "qen-search");
    EXPECT_EQ(page(*dynamic, "document.querySelectorAll('a').length"), "2");

    // Three ads with larger titles: 20 + 3 x (28 + 18 + 6); a new load is received again.
    auto taller = searchFor("房产");
    taller->setNumberOfAds(3);
    taller->setTitleFontSize(20);
    banner->loadRequest(taller);
    ASSERT_TRUE(spinSearchAds([&] { return bannerRecorder->sizes.size() == 2; }));
    // 20 + 3 x 52 = 176. The recorder is not cleared between loads, so the events below hold the
    // first pair and the second; "receive" is told once for each load, not once for each view.
    EXPECT_EQ(HRNAdSizeToCGSize(bannerRecorder->sizes.back()), (Size{320, 176}));
    EXPECT_EQ(bannerRecorder->events,
              (std::vector<std::string>{"receive", "size", "receive", "size"}));
    EXPECT_EQ(dynamic->frame().size, (Size{320, 176}));
    EXPECT_EQ(page(*dynamic, "document.querySelectorAll('a').length"), "3");
    // The same request again is answered again.
    banner->loadRequest(taller);
    // The options travel in the fragment alone, and a browser that is sent to the same page with
    // another fragment, or the same one, does not by itself load it again. This wait would run
    // into its cap if a repeated request were left unanswered.
    ASSERT_TRUE(spinSearchAds([&] { return bannerRecorder->sizes.size() == 3; }));
    EXPECT_EQ(HRNAdSizeToCGSize(bannerRecorder->sizes.back()), (Size{320, 176}));
    EXPECT_TRUE(bannerRecorder->failures.empty());
}

TEST_F(SearchAdsTest, NoAdsAndAFailedScriptShrinkTheViewAndKeepTheirCodes) {
    struct Case {
        const char* unit;
        int64_t code;
        const char* description;
    };
    for (const Case& c :
         {Case{"qen-search-none", 1, "No ads are available"},
          Case{"qen-search-broken", 2, "Failed to load resources over the network"}}) {
        SCOPED_TRACE(c.unit);
        // Has to come before fluidBanner, which hands the current recorder to the banner. Made
        // afterwards, it would stay empty while the events went to the old one, and the second
        // case would start with the failure of the first.
        bannerRecorder = std::make_shared<BannerRecorder>();
        auto banner = fluidBanner(c.unit);
        banner->loadRequest(searchFor("房产"));
        ASSERT_TRUE(spinSearchAds([&] { return !bannerRecorder->failures.empty(); }));
        // The zero height first, then the failure with its own code: "no ads" stays "no ads".
        EXPECT_EQ(bannerRecorder->events, (std::vector<std::string>{"size", "fail"}));
        // The width is kept and only the height goes to 0, so the app can collapse the space
        // before it hears of the failure.
        EXPECT_EQ(HRNAdSizeToCGSize(bannerRecorder->sizes.back()), (Size{320, 0}));
        EXPECT_EQ(bannerRecorder->failures.back().code, c.code);
        EXPECT_EQ(bannerRecorder->failures.back().domain, kHRNInternalErrorDomain);
        EXPECT_EQ(bannerRecorder->failures.back().localizedDescription(), c.description);
        EXPECT_EQ(banner->dynamicHeightAdView()->adState(), 3);
        // Takes the banner out of the window so that it does not stay there beneath the banner of
        // the next case.
        banner->removeFromSuperview();
    }
}

// Covers the three refusals in turn: a request tagged as child-directed, a request of another
// type, and none at all. Each call owes the delegate one failure, so three are expected even
// though no load began.
TEST_F(SearchAdsTest, RefusedRequestsFailLaterWithCode12AndLoadNothing) {
    auto view = dynamicView("qen-search");
    auto childDirected = searchFor("房产");
    childDirected->tagForChildDirectedTreatment(true);
    view->loadRequest(childDirected);
    view->loadRequest(HRNRequest::request());
    view->loadRequest(nullptr);
    // Told asynchronously, never inside the call.
    EXPECT_TRUE(recorder->events.empty());
    drainMainQueueSearchAds();
    // An ASSERT, because the checks below index into the list. The failures arrive in the order of
    // the calls, so index 0 is the tagged request and index 1 the plain one.
    ASSERT_EQ(recorder->failures.size(), 3u);
    for (const auto& failure : recorder->failures) {
        EXPECT_EQ(failure.code, 12);
        EXPECT_EQ(failure.domain, kHRNInternalErrorDomain);
    }
    EXPECT_EQ(recorder->failures[0].localizedDescription(),
              "Child directed treatment is not supported for request type: "
              "HRNDynamicHeightSearchRequest");
    EXPECT_EQ(recorder->failures[1].localizedDescription(),
              "Unexpected request type while expecting a request of type: "
              "HRNDynamicHeightSearchRequest");
    EXPECT_EQ(view->adState(), 0);
    // Together with the state still at 0, an empty request in the web view shows that a refusal
    // stops before the page is touched.
    EXPECT_FALSE(view->adWebView()->request());

    // A refusal for a view that is gone is dropped.
    auto gone = dynamicView("qen-search");
    gone->loadRequest(nullptr);
    // The parent view and the local pointer are the two owners made here, and both let go before
    // the queue runs. If the waiting refusal kept the view alive, it would still be delivered and
    // the count below would be 4.
    gone->removeFromSuperview();
    gone.reset();
    drainMainQueueSearchAds();
    EXPECT_EQ(recorder->failures.size(), 3u);
}

TEST_F(SearchAdsTest, ThePagesMessagesMoveTheStateAndTheHeight) {
    auto view = dynamicView("qen-search");
    // A first height of 0 is no ad received; the first positive one is, once.
    EXPECT_FALSE(offer(*view, "hmsg://adResized?height=0"));
    EXPECT_EQ(view->adState(), 2);
    EXPECT_FALSE(offer(*view, "hmsg://adResized?height=250"));
    EXPECT_FALSE(offer(*view, "hmsg://adResized?height=300.5"));
    // The height of 0 already moved the state to 2, and a positive height that arrives in state 2
    // counts as a resize. So neither 250 nor 300.5 brings a "receive" here.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"size", "size", "size"}));
    EXPECT_EQ(recorder->sizes.back(), (Size{320, 300.5}));

    recorder->events.clear();
    EXPECT_FALSE(offer(*view, "hmsg://noAdLoaded"));
    EXPECT_EQ(view->adState(), 3);
    // The state is 3 after the page's "no ad" message, so this positive height counts as an ad
    // received: "receive", then "size", and the view is back in state 2.
    EXPECT_FALSE(offer(*view, "hmsg://adResized?height=250"));
    // Heights that are no number are 0; nothing a page says gives a negative or endless view.
    EXPECT_FALSE(offer(*view, "hmsg://adResized?height=-40"));
    EXPECT_FALSE(offer(*view, "hmsg://adResized?height=nan"));
    EXPECT_FALSE(offer(*view, "hmsg://adResized?height=inf"));
    EXPECT_FALSE(offer(*view, "hmsg://adResized"));
    // Eight events from six messages: "size" and "fail" for the missing ad, "receive" and "size"
    // for 250, then one "size" for each of -40, nan, inf and the missing height, all of them taken
    // as 0.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"size", "fail", "receive", "size", "size",
                                                          "size", "size", "size"}));
    EXPECT_EQ(recorder->sizes.back(), (Size{320, 0}));

    // Other hmsg messages are swallowed; ordinary navigations load.
    recorder->events.clear();
    EXPECT_FALSE(offer(*view, "hmsg://somethingElse?x=1"));
    EXPECT_TRUE(offer(*view, "https://127.0.0.1/hsearch/ads/i/ads.js"));
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(SearchAdsTest, ACancelledLoadIsIgnoredUnlessTheSettingSaysOtherwise) {
    auto view = dynamicView("qen-search");
    // Code -999 in this domain is the system's code for a cancelled load, which also occurs when a
    // new load replaces one still running. That is why it is not treated as a failed ad by
    // default.
    const platform::Error cancelled("NSURLErrorDomain", -999);
    view->didFailLoadWithError(*view->adWebView(), cancelled);
    EXPECT_TRUE(recorder->events.empty());
    platform::UserDefaults::standard().set("/heron/ads/use_cancelled_url_error", "false");
    // The same view is asked again after the setting changes, so the setting has to be read at the
    // time of each failure and not once at creation. It is a text: both "false" and a missing
    // value leave the error ignored.
    view->didFailLoadWithError(*view->adWebView(), cancelled);
    EXPECT_TRUE(recorder->events.empty());
    platform::UserDefaults::standard().set("/heron/ads/use_cancelled_url_error", "true");
    view->didFailLoadWithError(*view->adWebView(), cancelled);
    // Once reported, a cancelled load takes the path of other failures: first the zero height,
    // then the error, which keeps its own code of -999.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"size", "fail"}));
    EXPECT_EQ(recorder->failures.back().code, -999);
    platform::UserDefaults::standard().remove("/heron/ads/use_cancelled_url_error");
}

TEST_F(SearchAdsTest, ATappedAdReachesTheDelegateAsItsLandingPage) {
    auto view = dynamicView("qen-search");
    // No "ai": handed on as it is.
    const std::string plain = "https://127.0.0.1/hads/landing?q=1";
    // False keeps the ad page in the web view; the address goes to the delegate, which decides how
    // to open it. The type LinkClicked is what sets a tap apart from the page's own loads, which
    // are offered as Other.
    EXPECT_FALSE(offer(*view, plain, platform::web::NavigationType::LinkClicked));
    ASSERT_EQ(recorder->landings.size(), 1u);
    EXPECT_EQ(recorder->landings.back(), plain);
    // With one, the click signal joins it.
    const std::string tagged = "https://127.0.0.1/hads/landing?ai=qen-search-ad-1";
    EXPECT_FALSE(offer(*view, tagged, platform::web::NavigationType::LinkClicked));
    ASSERT_EQ(recorder->landings.size(), 2u);
    // Compared as a prefix because the value of the signal changes. The signal is appended after
    // the existing query, so the tapped address itself stays unchanged at the front.
    EXPECT_EQ(recorder->landings.back().rfind(tagged + "&ms=", 0), 0u) << recorder->landings.back();

    // Without a delegate a tap does nothing, and still loads nothing.
    view->setDelegate({});
    EXPECT_FALSE(offer(*view, plain, platform::web::NavigationType::LinkClicked));
    EXPECT_EQ(recorder->landings.size(), 2u);
}

TEST_F(SearchAdsTest, TheSearchBannerOpensATappedAdOutsideTheApp) {
    auto banner = fluidBanner("qen-search");
    banner->loadRequest(searchFor("房产"));
    ASSERT_TRUE(spinSearchAds([&] { return !bannerRecorder->sizes.empty(); }));
    auto dynamic = banner->dynamicHeightAdView();
    // The href property gives the absolute address even if the page wrote a relative one, so it
    // can be compared with the ad server's URL and with what is opened later.
    const std::string target = page(*dynamic, "document.querySelector('a').href");
    ASSERT_EQ(target.rfind(HRNAdServerURLString("/hads/landing?ai=qen-search-ad-1"), 0), 0u)
        << target;
    // The list of opened URLs belongs to the process and may hold entries from earlier tests, so
    // the wait below looks for growth from this count.
    const size_t opened = platform::ui::openedURLs().size();
    // The page's own link clicked: a tap on the first ad's title.
    window->tap(dynamic->convertPointToView({40, 30}, nullptr));
    ASSERT_TRUE(spinSearchAds([&] { return platform::ui::openedURLs().size() > opened; }));
    EXPECT_EQ(platform::ui::openedURLs().back().rfind(target, 0), 0u);
    EXPECT_EQ(bannerRecorder->events.back(), "willLeave");
    // The page stays where it was.
    EXPECT_EQ(page(*dynamic, "location.pathname"), "/hsearch/ads/i/webview.html");
}

// ---- The classic search request and banner ----

TEST(SearchRequestTest, AFreshRequestSendsOnlyTheSizesBorderAndCallButton) {
    auto request = HRNSearchRequest::request();
    const platform::Dictionary parameters = request->threadSafeParameters();
    ASSERT_TRUE(parameters.count("search"));
    // Compares the whole dictionary, so a new default or an empty "q" would fail here. The sizes
    // are sent as texts, "0" and not 0.
    EXPECT_EQ(parameters.at("search"),
              platform::Value(platform::Dictionary{{"headersize", "0"},
                                                   {"btype", "none"},
                                                   {"bthick", "0"},
                                                   {"callbuttoncolor", "light"}}));
    EXPECT_FALSE(request->cacheable());
}

TEST(SearchRequestTest, ColoursAndChoicesTakeTheirWireForms) {
    EXPECT_EQ(HRNSearchColorString(HRNSearchColor::rgb(1, 0, 0)), "#ff0000");
    // 0.5 x 255 = 127.5 is cut to 127, which is 7f; rounding up would give 80. A pattern has no
    // components to send and becomes black.
    EXPECT_EQ(HRNSearchColorString(HRNSearchColor::white(0.5)), "#7f7f7f");
    EXPECT_EQ(HRNSearchColorString(HRNSearchColor::pattern()), "#000000");
    // 0.2 x 255 = 51 = 33 hex and 0.4 x 255 = 102 = 66 hex. The 1.2 is held to 1 and gives ff, so
    // a component can never take more than two digits.
    EXPECT_EQ(HRNSearchColorString(HRNSearchColor::rgb(0.2, 0.4, 1.2)), "#3366ff");

    auto request = HRNSearchRequest::request();
    request->setQuery("房产");
    request->setHeaderColor(HRNSearchColor::rgb(0, 0.5, 1));
    request->setFontFamily("serif");
    request->setHeaderTextSize(18);
    request->setBorderType(kHRNSearchBorderTypeDotted);
    request->setBorderThickness(2);
    request->setCallButtonColor(kHRNSearchCallButtonDark);
    request->setCustomChannels("c1+c2");
    // This is a copy of the parameters as they are now. Later setters do not show in it, which is
    // why it is read again after each group of changes.
    auto search = *request->threadSafeParameters().at("search").dictionary();
    EXPECT_EQ(search.at("q"), platform::Value("房产"));
    EXPECT_EQ(search.at("hcolor"), platform::Value("#007fff"));
    EXPECT_EQ(search.at("font"), platform::Value("serif"));
    EXPECT_EQ(search.at("headersize"), platform::Value("18"));
    EXPECT_EQ(search.at("btype"), platform::Value("dotted"));
    EXPECT_EQ(search.at("bthick"), platform::Value("2"));
    EXPECT_EQ(search.at("callbuttoncolor"), platform::Value("dark"));
    EXPECT_EQ(search.at("channel"), platform::Value("c1+c2"));

    // Values outside the named ones leave their keys out.
    request->setBorderType(4);
    request->setCallButtonColor(3);
    search = *request->threadSafeParameters().at("search").dictionary();
    EXPECT_FALSE(search.count("btype"));
    EXPECT_FALSE(search.count("callbuttoncolor"));

    // A gradient needs both colours; a solid background clears it.
    request->setBackgroundSolid(HRNSearchColor::rgb(1, 1, 1));
    // Half a gradient changes nothing at all: neither end is stored and the solid colour stays.
    // The full pair further down does replace the solid colour, so at most one kind of background
    // is set at a time.
    request->setBackgroundGradientFromToColor(HRNSearchColor::rgb(1, 0, 0), std::nullopt);
    EXPECT_EQ(request->backgroundColor(), HRNSearchColor::rgb(1, 1, 1));
    EXPECT_FALSE(request->gradientFrom());
    request->setBackgroundGradientFromToColor(HRNSearchColor::rgb(1, 0, 0),
                                              HRNSearchColor::white(0));
    EXPECT_FALSE(request->backgroundColor());
    search = *request->threadSafeParameters().at("search").dictionary();
    EXPECT_EQ(search.at("gradientfrom"), platform::Value("#ff0000"));
    EXPECT_EQ(search.at("gradientto"), platform::Value("#000000"));
    EXPECT_FALSE(search.count("bgcolor"));
    request->setBackgroundSolid(HRNSearchColor::white(1));
    EXPECT_FALSE(request->gradientFrom());
    EXPECT_FALSE(request->gradientTo());
}

TEST(SearchRequestTest, ItIsRebuiltFromItsParameters) {
    // This test has no fixture, so it registers the classes itself before the base class has to
    // turn plain parameters back into an HRNSearchRequest.
    HRNRegisterClasses();
    auto request = HRNSearchRequest::request();
    request->setQuery("房产");
    // Colours travel as two hex digits for each component, so the values here are steps of 1/255
    // that survive the trip: 0.8 becomes 204, or cc, and 204 / 255 is 0.8 again. A component of
    // 0.5 would come back as 127 / 255.
    request->setBackgroundColor(HRNSearchColor::rgb(1, 0.8, 0));
    request->setBorderType(kHRNSearchBorderTypeSolid);
    request->setHeaderTextSize(14);
    request->setCallButtonColor(kHRNSearchCallButtonMedium);
    request->setKeywords(std::vector<std::string>{"房"});
    auto rebuilt = std::dynamic_pointer_cast<HRNSearchRequest>(
        HRNRequest::requestWithParameters(request->threadSafeParameters()));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->query(), "房产");
    EXPECT_EQ(rebuilt->backgroundColor(), HRNSearchColor::rgb(1, 0.8, 0));
    EXPECT_EQ(rebuilt->borderType(), kHRNSearchBorderTypeSolid);
    EXPECT_EQ(rebuilt->headerTextSize(), 14u);
    EXPECT_EQ(rebuilt->callButtonColor(), kHRNSearchCallButtonMedium);
    EXPECT_EQ(rebuilt->keywords(), request->keywords());
    EXPECT_FALSE(rebuilt->headerColor());

    // Texts that name nothing leave the values alone; a colour without a number is none.
    platform::Dictionary odd = request->threadSafeParameters();
    // Replaces the "search" part alone. The other parameters stay as they were, so the request is
    // still rebuilt as a search request and just the style values are put to the test.
    odd["search"] = platform::Dictionary{{"btype", "wavy"},
                                         {"callbuttoncolor", "loud"},
                                         {"hcolor", " #00ff00"},
                                         {"bgcolor", "none"},
                                         {"headersize", 12}};
    rebuilt = std::dynamic_pointer_cast<HRNSearchRequest>(HRNRequest::requestWithParameters(odd));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->borderType(), kHRNSearchBorderTypeNone);
    EXPECT_EQ(rebuilt->callButtonColor(), kHRNSearchCallButtonLight);
    // The text has a space before the "#", and the colour is still read.
    EXPECT_EQ(rebuilt->headerColor(), HRNSearchColor::rgb(0, 1, 0));
    EXPECT_FALSE(rebuilt->backgroundColor());
    // The size is expected as a text, as in the "14" that was read back above. The number 12 is
    // not taken, so the size keeps its initial 0.
    EXPECT_EQ(rebuilt->headerTextSize(), 0u);
}

TEST_F(SearchAdsTest, AClassicSearchBannerIsABannerThatSendsItsStyle) {
    // A fixed size gives the search banner a slot and no dynamic-height view, so the request takes
    // the route of an ordinary banner and its style arrives in the ad as searchStyle.
    auto banner = HRNSearchBannerView::createWithAdSize(kHRNAdSizeBanner);
    EXPECT_FALSE(banner->dynamicHeightAdView());
    ASSERT_TRUE(banner->slot());
    banner->setAdUnitID("qen-search-banner");
    banner->setRootViewController(root);
    banner->setDelegate(bannerRecorder);
    root->view()->addSubview(banner);
    auto request = HRNSearchRequest::request();
    request->setQuery("房产");
    request->setBackgroundColor(HRNSearchColor::rgb(1, 0.95, 0.77));
    request->setHeaderColor(HRNSearchColor::rgb(0.86, 0.91, 1));
    banner->loadRequest(request);
    ASSERT_TRUE(spinSearchAds([&] { return !bannerRecorder->events.empty(); }));
    ASSERT_EQ(bannerRecorder->events, std::vector<std::string>{"receive"});
    EXPECT_EQ(banner->adView()->stringByEvaluatingJavaScriptFromString("searchStyle.q"), "房产");
    // 0.86 x 255 = 219.3 is cut to 219 = db, 0.91 x 255 = 232.05 to 232 = e8, and 1 gives ff.
    EXPECT_EQ(banner->adView()->stringByEvaluatingJavaScriptFromString("searchStyle.hcolor"),
              "#dbe8ff");
    EXPECT_EQ(banner->adView()->stringByEvaluatingJavaScriptFromString("searchStyle.btype"),
              "none");
    // Ends what the slot may still have planned, so that none of it runs on the shared main loop
    // during a later test.
    banner->slot()->cancelPendingAndFutureActions();
}

TEST_F(SearchAdsTest, AFluidSearchBannerHidesItsAdsWhileItHasNoHeight) {
    auto banner = fluidBanner("qen-search");
    auto dynamic = banner->dynamicHeightAdView();
    EXPECT_EQ(dynamic->autoresizingMask(), platform::ui::View::kAutoresizingFlexibleWidth);
    // Setting the banner's frame is enough to hide or show the inner view; no load is involved.
    // With a height again it reappears and follows the new width of 300, while its own height is
    // left to the page.
    banner->setFrame(Rect(0, 0, 320, 0));
    EXPECT_TRUE(dynamic->isHidden());
    banner->setFrame(Rect(0, 0, 300, 50));
    EXPECT_FALSE(dynamic->isHidden());
    EXPECT_EQ(dynamic->frame().size.width, 300);
    // The banner's slot operations answer nothing without a slot.
    EXPECT_FALSE(banner->adView());
    EXPECT_FALSE(banner->hasAutoRefreshed());
    EXPECT_FALSE(banner->viewHierarchyInformation());
}

}  // namespace
