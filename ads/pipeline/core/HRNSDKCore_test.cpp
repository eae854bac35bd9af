/*
 * Checks the SDK core end to end: ad requests go to the shared controller, which loads the hidden
 * core page from a test ad server, calls the page's script and hands the page's answer back to the
 * requester. Page calls and answers pass through the main run loop, so a test first starts an
 * action, then spins the loop until the answer shows, and then compares what the requester, the
 * page and the server each recorded. The page's own records are read by evaluating script in it,
 * which needs a page that has begun loading. Further tests cover HTTP fetches made for the page,
 * the bounded command queue, and the settings stored from the page's constants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNCSITimeRecorder.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNMRAIDInterceptor.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/pipeline/core/HRNSDKCoreHMSGHandler.h"
#include "ads/pipeline/core/HRNSDKCoreWebView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using peers::AdServerResponse;
using platform::Dictionary;
using platform::Value;

// Must match the path at the end of HRNSDKCoreWebView::corePageURLString(): the tests replace the
// page and count its loads under this path, so a mismatch would leave both without effect.
constexpr const char* kSDKCoreCorePage = "/hads/static/sdk/native/sdk-core-v40.html";

// Runs the main run loop until done() holds or the cap is reached, and passes on runUntil's
// result. A predicate that stays false turns it into a fixed wait, which the tests use to give an
// unwanted message time to arrive.
bool spinSDKCore(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// A requester of the SDK core: it gives the parameters it is made with (and its request ID, as
// a slot does) and records its answer.
struct Requester : HRNSDKCoreControllerDelegate {
    // Passing nullopt stands for a requester that has no parameters at all, which is not the same
    // as an empty dictionary.
    explicit Requester(std::optional<Dictionary> parameters, int64_t adType = 0)
        : parameters_(std::move(parameters)), adType_(adType) {}
    std::shared_ptr<HRNCSITimeRecorder> adLoadActionTimeRecorder() override { return nullptr; }
    // The ID is written into the stored dictionary, so it stays there for later reads. Before
    // setRequestID has been called the parameters go out without one, and a requester made with
    // nullopt answers nullopt whatever its ID.
    std::optional<Dictionary> requestParameters() override {
        if (parameters_ && !requestID.empty()) (*parameters_)["request_id"] = requestID;
        return parameters_;
    }
    int64_t requestedAdType() override { return adType_; }
    void setRequestID(const std::string& id) override { requestID = id; }
    // Each kind of answer appends its own word to answers, so comparing the whole vector proves
    // the kind of answer and that it came exactly once.
    void loadAdURLWithParameters(const Dictionary& parameters) override {
        answers.push_back("url");
        urlAnswer = parameters;
    }
    void loadAdHeaders(const std::shared_ptr<HRNAd>& loaded, const Dictionary& h) override {
        answers.push_back("ad");
        ad = loaded;
        headers = h;
    }
    void invalidJavaScriptRequest() override { answers.push_back("invalid"); }
    void failedJavaScriptFile() override { answers.push_back("failed"); }
    void requestDidTimeOut() override { answers.push_back("timeout"); }

    std::optional<Dictionary> parameters_;
    int64_t adType_;
    std::string requestID;
    std::vector<std::string> answers;
    Dictionary urlAnswer;
    Dictionary headers;
    std::shared_ptr<HRNAd> ad;
};

// The slot name doubles as the key that selects a unit in the fixture's catalogue.
Dictionary unitParameters(const std::string& unit) {
    return Dictionary{{"slotname", unit}, {"js", HRNRequest::sdkVersion()}};
}

class SDKCoreTest : public ::testing::Test {
  protected:
    // The port check ends the setup when the server has no port to listen on, as the tests would
    // otherwise wait out their caps with nothing to answer them.
    void SetUp() override {
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
    }

    std::shared_ptr<HRNSDKCoreController> controller = HRNSDKCoreController::sharedInstance();

    // Evaluates a script in the live core page and returns its result as text. adView() is null
    // until the first load has made the ad view, so a test has to request something and wait for
    // the answer before calling this.
    std::string corePage(const std::string& script) {
        return controller->activeSDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
            script);
    }

    // Units are keyed by slot name. Names such as "a" and "b" have no entry of their own, which
    // leaves them "*"; "mediated" is answered directly and flagged as mediation, so it yields an
    // ad instead of a URL.
    hrntest::HTTPSAdServer https{hrntest::catalogueFromText(R"({"constants": {},
        "units": {"silent": {"answer": "silent"},
                  "mediated": {"answer": "direct", "creative": "hads/creatives/banner.html",
                               "ad": {"is_mediation": true}},
                  "*": {"creative": "hads/creatives/banner.html"}}})")};
    peers::AdServer& server = https.server;
};

TEST(SDKCoreParameterJSON, IsCompactScriptSafeAndWritesWhatJSONCannotHoldAsText) {
    using platform::Dictionary;
    // A nullopt json means that no text is produced, as expected when there are no parameters; an
    // empty dictionary still gives "{}".
    struct Case {
        std::optional<Dictionary> parameters;
        std::optional<std::string> json;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {Dictionary{}, "{}"},
        {Dictionary{{"slotname",
                     "a\xe2\x80\xa8"
                     "b\xe2\x80\xa9"},
                    {"ad_frame", Dictionary{{"w", 320.0}}}},
         "{\"ad_frame\":{\"w\":320.0},\"slotname\":\"a\\u2028b\\u2029\"}"},
        // A value JSON cannot hold goes as its description; the rest as it is.
        {Dictionary{{"when", platform::Date{0}},
                    {"nested", Dictionary{{"bytes", platform::Data::fromString("A")}}},
                    {"js", "v"}},
         "{\"js\":\"v\",\"nested\":{\"bytes\":\"<41>\"},\"when\":\"1970-01-01 00:00:00 +0000\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HRNSDKCoreController::adRequestParameterJSONFromParameters(c.parameters), c.json)
            << c.json.value_or("(none)");
}

// All three requests are made before the run loop turns, so none of them can find the page already
// loaded.
TEST_F(SDKCoreTest, RequestsBeforeTheFirstLoadShareItAndAreAnsweredInOrder) {
    auto first = std::make_shared<Requester>(unitParameters("a"));
    auto second = std::make_shared<Requester>(unitParameters("b"));
    // The mediation key changes which page function is called: the call list checked below has
    // HSDK_getAdapterLessMediationAd in third place.
    auto mediated =
        std::make_shared<Requester>(Dictionary{{"slotname", "c"}, {"heron-ad-url-mediation", "1"}});
    controller->buildAdURL(first);
    controller->buildAdURL(second);
    controller->buildAdURL(mediated);
    // Waits for the last request alone. The checks on the first one rely on answers arriving in
    // the order the requests were made.
    ASSERT_TRUE(spinSDKCore([&] { return mediated->answers.size() == 1; }));
    EXPECT_EQ(server.requestCount(kSDKCoreCorePage), 1u);
    // IDs are texts counted from 1, so these checks need a controller whose numbering starts
    // afresh.
    EXPECT_EQ(first->requestID, "1");
    EXPECT_EQ(second->requestID, "2");
    EXPECT_EQ(mediated->requestID, "3");
    EXPECT_EQ(first->answers, std::vector<std::string>{"url"});
    EXPECT_NE(first->urlAnswer["url"].asString().find("/hads/ad?slotname=a&request_id=1"),
              std::string::npos)
        << first->urlAnswer["url"].asString();
    EXPECT_EQ(corePage("HSDK_core.calls.join()"),
              "HSDK_getAd,HSDK_getAd,HSDK_getAdapterLessMediationAd");

    // An answer for a request already answered, or for none, reaches nobody.
    controller->activeSDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
        "location.href = 'hmsg://hsdk/loadAdURL?request_id=1&url=https%3A%2F%2Fx.invalid%2F';"
        "location.href = 'hmsg://hsdk/loadAdURL?request_id=99&url=https%3A%2F%2Fx.invalid%2F';");
    // The predicate cannot come true, so this runs to its cap and gives both stray messages time
    // to be handled before the count is checked again.
    spinSDKCore([] { return false; }, 0.3);
    EXPECT_EQ(first->answers.size(), 1u);
    // An answered ID leaves the pending list, so the later message for request 1 has no entry left
    // to match.
    EXPECT_TRUE(controller->pendingBuildAdURLRequestIDs().empty());
}

TEST_F(SDKCoreTest, RequestsThePageCannotBeAskedFailAtOnce) {
    auto none = std::make_shared<Requester>(std::nullopt);
    // The bytes FF and FE cannot occur in UTF-8, so this dictionary cannot be written as JSON
    // text. It has to end in the same answer as having no parameters.
    auto unwritable = std::make_shared<Requester>(
        Dictionary{{"slotname", "x"}, {"name", std::string("\xff\xfe not text")}});
    controller->buildAdURL(none);
    controller->buildAdURL(unwritable);
    ASSERT_TRUE(
        spinSDKCore([&] { return none->answers.size() == 1 && unwritable->answers.size() == 1; }));
    EXPECT_EQ(none->answers, std::vector<std::string>{"invalid"});
    EXPECT_EQ(unwritable->answers, std::vector<std::string>{"invalid"});
    // HSDK_core is defined by the page's own script, so a reading of "0" shows both that the page
    // did load and that neither request reached it.
    EXPECT_EQ(corePage("HSDK_core.calls.length"), "0");
    EXPECT_TRUE(controller->pendingBuildAdURLRequestIDs().empty());
}

// The requested type, 2, decides the class of the ad that is built, while the unit's mediation
// flag decides its response type.
TEST_F(SDKCoreTest, AMediationAnswerBecomesAnInterstitialAdOfResponseTypeTwo) {
    auto requester = std::make_shared<Requester>(unitParameters("mediated"), 2);
    controller->buildAdURL(requester);
    ASSERT_TRUE(spinSDKCore([&] { return !requester->answers.empty(); }));
    ASSERT_EQ(requester->answers, std::vector<std::string>{"ad"});
    ASSERT_TRUE(std::dynamic_pointer_cast<HRNInterstitialAd>(requester->ad));
    EXPECT_EQ(requester->ad->responseType(), kHRNAdResponseTypeMediation);
    // The mediation header is compared with a number, the content type with a text: the values
    // keep the types they were given and are not all turned into text.
    EXPECT_EQ(requester->headers["x-hsdk-mediation"], Value(1));
    EXPECT_EQ(requester->headers["Content-Type"], Value("application/json"));
}

// A failed load must not be final. State 4 is neither of the running states 1 and 2, so a refresh
// may start a new load from it.
TEST_F(SDKCoreTest, APageThatFailedBeforeItEverLoadedIsLoadedAgainAtTheNextRequest) {
    server.serve(kSDKCoreCorePage, AdServerResponse::failure(503));
    auto failed = std::make_shared<Requester>(unitParameters("a"));
    controller->buildAdURL(failed);
    ASSERT_TRUE(spinSDKCore([&] { return !failed->answers.empty(); }));
    EXPECT_EQ(failed->answers, std::vector<std::string>{"failed"});
    // State 4 together with a false loaded-once flag is the condition under test: the page has
    // failed and has no earlier success to fall back on.
    EXPECT_EQ(controller->activeSDKCoreWebView()->state(), 4);
    EXPECT_FALSE(controller->activeSDKCoreWebView()->hasSDKCoreLoadedAtLeastOnce());

    server.serveInTurn(kSDKCoreCorePage, {});  // the file again
    auto next = std::make_shared<Requester>(unitParameters("a"));
    controller->buildAdURL(next);
    ASSERT_TRUE(spinSDKCore([&] { return !next->answers.empty(); }));
    EXPECT_EQ(next->answers, std::vector<std::string>{"url"});
    // One request for the load answered with 503 and one for the load that succeeded; a higher
    // count would mean extra retries.
    EXPECT_EQ(server.requestCount(kSDKCoreCorePage), 2u);
}

TEST_F(SDKCoreTest, TheConstantsAreAskedOncePerLoadUntilTheyArrive) {
    auto requester = std::make_shared<Requester>(unitParameters("a"));
    EXPECT_TRUE(controller->SDKConstantsNeedReload());
    controller->buildAdURL(requester);
    ASSERT_TRUE(spinSDKCore([&] { return !requester->answers.empty(); }));
    // The constants come in a message of their own, separate from the ad answer, so they need a
    // second wait.
    ASSERT_TRUE(spinSDKCore([&] { return !controller->SDKConstantsNeedReload(); }));
    EXPECT_EQ(corePage("String(HSDK_core.constantsAsked)"), "1");
}

// The core page lives as long as the app: what it keeps for a reader stays bounded.
TEST_F(SDKCoreTest, TheCorePageKeepsOnlyItsLatestEvents) {
    auto requester = std::make_shared<Requester>(unitParameters("a"));
    controller->buildAdURL(requester);
    ASSERT_TRUE(spinSDKCore([&] { return !requester->answers.empty(); }));
    // Sends probe0 to probe999. With 200 places the survivors are probe800 to probe999, because
    // 1000 - 200 = 800, and whatever the page had recorded before the loop is pushed out as well.
    corePage("for (var i = 0; i < 1000; i++) HSDK_ReceiveMessage('probe' + i, {})");
    EXPECT_EQ(corePage("String(HSDK_core.events.length)"), "200");
    EXPECT_EQ(corePage("HSDK_core.events[199].name"), "probe999");
    EXPECT_EQ(corePage("HSDK_core.events[0].name"), "probe800");
}

// A page message sent by the core page's script.
void pageSends(HRNSDKCoreWebView& page, const std::string& name, const std::string& query) {
    // Navigating to an hmsg URL is how the page sends a message. The query is placed inside a
    // single-quoted script string, so the caller must escape it first: a bare quote would end the
    // string early. The page must have loaded, since messages before that do not count.
    page.adView()->stringByEvaluatingJavaScriptFromString("location.href = 'hmsg://hsdk/" + name +
                                                          "?" + query + "';");
}

// Starts each test with a loaded page, because a fetch message sent earlier would be ignored and
// the wait for its reply would run to the cap.
class FetchForThePageTest : public SDKCoreTest {
  protected:
    void SetUp() override {
        SDKCoreTest::SetUp();
        // An ordinary ad request serves here just to bring the page up; its answer is the sign
        // that the page has loaded and can take messages.
        auto requester = std::make_shared<Requester>(unitParameters("a"));
        controller->buildAdURL(requester);
        ASSERT_TRUE(spinSDKCore([&] { return !requester->answers.empty(); }));
    }

    // Asks the SDK to fetch for the page; answers the reply the page got.
    Value fetch(const Dictionary& request) {
        return fetchText(platform::json::serialize(Value(request)).value_or(""));
    }

    // Takes raw text so that a test can send something that is not JSON. The replies are counted
    // before sending, so one left from an earlier fetch cannot end the wait. If none comes within
    // the cap the result is a null Value, which then fails the caller's checks.
    Value fetchText(const std::string& text) {
        const size_t before = replies();
        pageSends(*controller->activeSDKCoreWebView(), "fetchHttpRequest",
                  "http_request=" + platform::percentEscape(text));
        if (!spinSDKCore([&] { return replies() > before; })) return Value();
        return lastReply();
    }

    // Counts the reply events the page still holds. Since it keeps just its latest 200 events, a
    // test that fills that list can no longer rely on this count rising with each reply.
    size_t replies() {
        return static_cast<size_t>(
            std::stoul(corePage("String(HSDK_core.events.filter(function(e){"
                                "return e.name === 'fetchHttpRequestCompleted'}).length)")));
    }

    // Needs at least one reply in the page: pop() on an empty list gives undefined, reading its
    // payload throws in the script, and the parse result is dereferenced unchecked.
    Value lastReply() {
        return *platform::json::parse(
            corePage("JSON.stringify(HSDK_core.events.filter(function(e){"
                     "return e.name === 'fetchHttpRequestCompleted'}).pop().payload)"));
    }
};

TEST_F(FetchForThePageTest, ASuccessfulFetchRepliesWithTheAnswersOwnStatusAndHeaders) {
    // Status 201 instead of the usual 200 shows that the reply carries the server's own status and
    // not a fixed success code.
    AdServerResponse created;
    created.status = 201;
    created.body = "made";
    created.headers.emplace_back("X-Made", "yes");
    server.serve("/page/made", created);
    Value reply =
        fetch(Dictionary{{"http_request_id", "r1"},
                         {"url", server.URLString("/page/made")},
                         {"post_body", "a=1"},
                         {"content_type", "application/x-www-form-urlencoded"},
                         {"headers", platform::Array{Dictionary{{"key", "X-One"}, {"value", "1"}},
                                                     Dictionary{{"key", "X-Two"}}}}});
    // The page is given success as the text "true" or "false", not as a boolean, whereas
    // response_code is a number.
    EXPECT_EQ(reply["success"], Value("true"));
    EXPECT_EQ(*reply["response"].find("response_code"), Value(201));
    EXPECT_EQ(*reply["response"].find("body"), Value("made"));
    EXPECT_EQ(*reply["response"].find("http_request_id"), Value("r1"));
    // The reply's headers are a list of key and value pairs, searched here without relying on
    // their order. The name sent as X-Made is expected in lower case.
    bool sawHeader = false;
    for (const Value& header : *reply["response"].find("headers")->array())
        sawHeader = sawHeader || (*header.find("key") == Value("x-made") &&
                                  *header.find("value") == Value("yes"));
    EXPECT_TRUE(sawHeader);
    auto requests = server.requests("/page/made");
    ASSERT_EQ(requests.size(), 1u);
    // The fetch names no method: the request carries a post_body and is expected to arrive as a
    // POST.
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "a=1");
    EXPECT_EQ(requests[0].header("X-One"), "1");
    EXPECT_EQ(requests[0].header("X-Two"), std::nullopt);  // a header without a value
}

TEST_F(FetchForThePageTest, BadRequestsAreAnsweredAsFailures) {
    // A url that is not text, such as 7, is treated as empty and so gives the reason with "()".
    // Schemes such as file: and qenapp: are refused with the URL quoted. For numeric IDs, 42.0
    // becomes "42", but 1e19, though whole, exceeds the signed 64-bit maximum of about 9.22e18 and
    // is expected as JSON writes it.
    const struct {
        std::string text;
        std::string id;
        std::string reason;
    } cases[] = {
        {R"({"http_request_id": "e1", "url": ""})", "e1", "Invalid URL () requested for fetching"},
        {R"({"http_request_id": "e2", "url": "file:///etc/passwd"})", "e2",
         "Invalid URL (file:///etc/passwd) requested for fetching"},
        {R"({"http_request_id": "e3", "url": "qenapp://open"})", "e3",
         "Invalid URL (qenapp://open) requested for fetching"},
        {R"({"http_request_id": "e4", "url": 7})", "e4", "Invalid URL () requested for fetching"},
        // Numeric identifiers: whole ones as integers, the rest as JSON writes them.
        {R"({"http_request_id": 42.0, "url": ""})", "42", "Invalid URL () requested for fetching"},
        {R"({"http_request_id": 3.5e108, "url": ""})",
         platform::json::serialize(Value(3.5e108)).value_or(""),
         "Invalid URL () requested for fetching"},
        {R"({"http_request_id": 1e19, "url": ""})",
         platform::json::serialize(Value(1e19)).value_or(""),
         "Invalid URL () requested for fetching"},
        {"not json", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Value reply = fetchText(c.text);
        ASSERT_TRUE(reply.dictionary());
        EXPECT_EQ(reply["success"], Value("false"));
        // An empty reason in a case means that the wording is left unchecked, as for text that
        // does not parse.
        if (!c.reason.empty()) {
            EXPECT_EQ(reply["reason"], Value(c.reason));
        }
        // Even a refused fetch has a complete response with code 0, an empty body and an empty
        // header list, so the page can read the same fields as after a success.
        EXPECT_EQ(*reply["response"].find("response_code"), Value(0));
        EXPECT_EQ(*reply["response"].find("body"), Value(""));
        EXPECT_EQ(*reply["response"].find("http_request_id"), Value(c.id));
        EXPECT_EQ(*reply["response"].find("headers"), Value(platform::Array()));
    }
}

TEST_F(FetchForThePageTest, AnErrorStatusFailsWithItAndARepeatedIDGetsOneReply) {
    server.serve("/page/broken", AdServerResponse::failure(500));
    Value broken =
        fetch(Dictionary{{"http_request_id", "b"}, {"url", server.URLString("/page/broken")}});
    EXPECT_EQ(broken["success"], Value("false"));
    // Unlike a refused URL, which gives code 0, an answer from the server keeps its status, here
    // 500, while success is still "false".
    EXPECT_EQ(*broken["response"].find("response_code"), Value(500));

    // The answer is held until the clock is advanced by hand, so the second request with the same
    // ID is certain to come while the first is still running.
    AdServerResponse slow;
    slow.body = "slow";
    slow.delay = 5;  // on the virtual clock
    server.serve("/page/slow", slow);
    const std::string request = platform::percentEscape(R"({"http_request_id": "s", "url": ")" +
                                                        server.URLString("/page/slow") + R"("})");
    // Taken after the failed fetch above, so its reply is already part of this count.
    const size_t before = replies();
    auto page = controller->activeSDKCoreWebView();
    pageSends(*page, "fetchHttpRequest", "http_request=" + request);
    // Makes sure the first request has reached the server before the repeat is sent; otherwise the
    // test would not show that the repeat found one in progress.
    ASSERT_TRUE(spinSDKCore([&] { return server.requestCount("/page/slow") == 1; }));
    pageSends(*page, "fetchHttpRequest", "http_request=" + request);
    spinSDKCore([] { return false; }, 0.3);
    EXPECT_EQ(replies(), before);
    platform::Clock::advance(5);  // the server's delay
    ASSERT_TRUE(spinSDKCore([&] { return replies() == before + 1; }));
    // A second reply could trail the first, so the loop runs on for a while before the count is
    // taken as final.
    spinSDKCore([] { return false; }, 0.3);
    EXPECT_EQ(replies(), before + 1);
    // The repeated request was not sent on to the server at all; its reply was not merely held
    // back.
    EXPECT_EQ(server.requestCount("/page/slow"), 1u);
    EXPECT_EQ(lastReply()["success"], Value("true"));
}

TEST(HRNSDKCoreWebViewCommands, ACommandThatIsDroppedTellsWhoWaitsForIt) {
    // Set before the page is made and loaded, since the host of the core page URL comes from the
    // ad server's address. The load is expected to fail, which gives the state 4 needed below. The
    // variable stays set for the rest of the process.
    setenv("QEN_AD_SERVER_URL", "https://127.0.0.1:9", 1);  // nothing is loaded here
    auto page = HRNSDKCoreWebView::create();
    std::vector<int> dropped;
    // No load has begun, so the commands wait in the queue. With 50 places, command 50 pushes out
    // 0 and command 51 pushes out 1. The callbacks run inside the enqueue call itself, so the list
    // can be checked without spinning the loop.
    for (int i = 0; i < 52; ++i)
        page->enqueueJavaScriptCommand("window.n = " + std::to_string(i) + ";",
                                       [&dropped, i] { dropped.push_back(i); });
    // The 51st and 52nd push out the two oldest.
    EXPECT_EQ(dropped, (std::vector<int>{0, 1}));
    EXPECT_EQ(page->pendingJavaScriptCommandCount(), 50u);
    page->refreshSDKCore();
    ASSERT_TRUE(spinSDKCore([&] { return page->state() == 4; }));
    // A failed page takes nothing: the command is dropped at once.
    page->enqueueJavaScriptCommand("window.late = 1;", [&dropped] { dropped.push_back(99); });
    // Looks at the last entry alone: the check concerns this command, whatever became of those
    // still waiting when the load failed.
    EXPECT_EQ(dropped.back(), 99);
}

TEST(HRNSDKCoreSettings, TheConstantsBecomeTheSettingsEveryPartReads) {
    auto controller = HRNSDKCoreController::sharedInstance();
    auto& defaults = platform::UserDefaults::standard();
    // Constants arrive as flat texts, and structured ones carry JSON inside the text, so storing
    // them includes parsing and filtering. The second call below depends on the values this one
    // leaves behind.
    controller->storeSDKConstants(Dictionary{
        {"mraid_banner_path", "https://s.test/b.js"},
        {"mraid_interstitial_path", "https://s.test/i.js"},
        {"mraid_expanded_banner_path", "https://s.test/e.js"},
        {"mraid_disable_redirect", "1"},
        {"viewability_unload_cache_size", "5"},
        {"refresh_intervals", R"({"viewability_sampling_interval": "0.25",)"
                              R"( "swipe_to_view_sampling_interval": 2})"},
        {"whitelisted_ad_request_domains", R"(["a.test", 3, "b.test"])"},
        {"clickthrough_confirm_schemes", R"({"tel": "Call", "x": 1})"},
        {"hads:interstitial_ad_pool:schema", "customTargeting,extras"},
        {"first_experiment_id", "1"},
        {"second_experiment_id", "2"},
        {"web_view_cache_max_capacity", "12"},
        {"as_domains", "heron.test"},
        {"bad_ad_report_path", ""},
        {"adapter_class_names", R"(["HRNMAdapterNotHere"])"},
    });
    EXPECT_EQ(HRNMRAIDInterceptor::bannerImplementationPath(), "https://s.test/b.js");
    EXPECT_EQ(HRNMRAIDInterceptor::interstitialImplementationPath(), "https://s.test/i.js");
    // mraid_disable_redirect is a negative switch: "1" turns the interceptor off.
    EXPECT_FALSE(HRNMRAIDInterceptor::isAllowed());
    // An interval may be written as a text or as a number inside the JSON: "0.25" is read as 0.25
    // and 2 as 2.
    EXPECT_EQ(controller->viewabilitySamplingInterval(), 0.25);
    EXPECT_EQ(controller->swipeToViewSamplingInterval(), 2);
    // Elements of the wrong type are left out one by one without rejecting the whole: 3 goes from
    // this list, and "x" with its number 1 from the schemes below.
    EXPECT_EQ(HRNSettingValue("whitelisted_ad_request_domains"),
              Value(platform::Array{"a.test", "b.test"}));
    EXPECT_EQ(HRNSettingValue("clickthrough_confirm_schemes"), Value(Dictionary{{"tel", "Call"}}));
    // The schema is a plain comma-separated text, not JSON, and is stored as an array.
    EXPECT_EQ(HRNSettingValue("hads:interstitial_ad_pool:schema"),
              Value(platform::Array{"customTargeting", "extras"}));
    EXPECT_EQ(HRNSettingValue("experiment_id_string"), Value("1,2"));  // the dictionary's order
    // Stored as the text it came in, so a reader that needs a number has to convert it.
    EXPECT_EQ(HRNSettingValue("web_view_cache_max_capacity"), Value("12"));
    EXPECT_EQ(HRNSettingValue("as_domains"), Value("heron.test"));
    EXPECT_EQ(HRNSettingValue("bad_ad_report_path"), std::nullopt);  // empty texts are not stored

    // A later message: JSON that says nothing keeps the old value, a missing schema removes
    // it, no experiment IDs clear them, and MRAID serving is allowed again.
    controller->storeSDKConstants(Dictionary{{"clickthrough_confirm_schemes", "{}"},
                                             {"whitelisted_ad_request_domains", "not json"},
                                             {"viewability_unload_cache_size", "0"}});
    EXPECT_EQ(HRNSettingValue("clickthrough_confirm_schemes"), Value(Dictionary{{"tel", "Call"}}));
    EXPECT_EQ(HRNSettingValue("whitelisted_ad_request_domains"),
              Value(platform::Array{"a.test", "b.test"}));
    EXPECT_EQ(HRNSettingValue("hads:interstitial_ad_pool:schema"), std::nullopt);
    EXPECT_EQ(HRNSettingValue("experiment_id_string"), std::nullopt);
    EXPECT_TRUE(HRNMRAIDInterceptor::isAllowed());
    // Absence does not mean the same for every constant: as_domains keeps its old value when a
    // message lacks it, while the schema and the MRAID paths are removed.
    EXPECT_EQ(HRNSettingValue("as_domains"), Value("heron.test"));
    EXPECT_FALSE(defaults.object(HRNSettingKey("mraid_banner_path")).has_value());
}

}  // namespace
