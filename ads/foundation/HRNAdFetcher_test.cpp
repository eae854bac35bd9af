/*
 * Runs real fetches against an HTTP server inside the test process and checks what the delegate,
 * the ad and the SDK-wide settings hold afterwards. A test queues answers on the server, starts a
 * fetcher, and turns the main run loop until a recording delegate has heard something. Server
 * delays and load deadlines follow a virtual clock that moves when a test advances it, while the
 * caps on waiting are real seconds. Settings, content hashing, the token dispenser and the answer
 * cache are shared by the process, so the tests seed or clear what they depend on before they
 * fetch.
 */
#include "ads/foundation/HRNAdFetcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/foundation/HRNApplicationContentHashing.h"
#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNCSI.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNTokenDispenser.h"
#include "ads/rendering/opener/HRNSwipeToViewControllerConfigurations.h"
#include "peers/adserver/AdServer.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testing/HostileServer.h"

namespace {

using peers::AdServer;
using peers::AdServerResponse;
using platform::Dictionary;
using platform::UserDefaults;
using platform::Value;

constexpr double kAdFetcherCap = 20;  // real seconds; only a cap

// Delegate calls arrive on the main thread, so a wait has to run the main loop; a blocking wait
// here would keep them from ever coming. The result is false when the cap ran out first, which is
// why callers assert on it.
bool spinAdFetcher(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kAdFetcherCap);
}

// The condition never holds, so the loop runs for the whole time. That gives a wrong second
// delegate call the chance to arrive before a test counts the outcomes.
void idle(double seconds = 0.05) {
    platform::RunLoop::main().runUntil([] { return false; }, seconds);
}

// What the delegate heard, in order.
struct Outcome {
    // Set for failures as well: tests read the ad after an error to check that no HTML reached it.
    std::shared_ptr<HRNAd> ad;
    std::optional<HRNRequestError> error;  // none for a success
    // Zero for a success, but also for failures with no status to report, such as an empty body.
    // Tell the two apart by `error`, not by this value.
    int64_t responseCode = 0;
};

// Keeps a list instead of the last call, so that a test can prove the delegate was told exactly
// once. The fetcher takes its delegate as a weak pointer, so a test must hold the shared pointer
// until the fetch is over.
class RecordingDelegate : public HRNAdFetcherDelegate {
  public:
    void adFetcherDidFetchAd(HRNAdFetcher&, const std::shared_ptr<HRNAd>& ad) override {
        outcomes.push_back({ad, std::nullopt, 0});
    }
    void adFetcherDidFailToFetchAdWithErrorResponseCode(HRNAdFetcher&,
                                                        const std::shared_ptr<HRNAd>& ad,
                                                        const HRNRequestError& error,
                                                        int64_t responseCode) override {
        outcomes.push_back({ad, error, responseCode});
    }
    std::vector<Outcome> outcomes;
};

// The content type comes last and defaults to HTML. A mediation answer has to pass
// "application/json" explicitly, because the fetcher refuses one announced as anything else.
AdServerResponse answer(std::string body,
                        std::vector<std::pair<std::string, std::string>> headers = {},
                        int status = 200,
                        std::string contentType = "text/html; charset=utf-8") {
    AdServerResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    response.contentType = std::move(contentType);
    return response;
}

class HRNAdFetcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Switched before the server starts and before a load exists, so that no timer of the test
        // begins on real time.
        platform::Clock::useVirtual();
        // Port 0 lets the system pick a free port, and start() returns the one it got. Paths
        // therefore go through URLString() and never assume a fixed port.
        ASSERT_GT(server_.start(0), 0);
        HRNDevice::sharedInstance();
    }

    platform::net::URLRequest request(const std::string& path) {
        return platform::net::URLRequest(*platform::net::URL::parse(server_.URLString(path)));
    }

    // Fetches the path and waits for the delegate's first word.
    Outcome fetch(const std::string& path) {
        // Both objects are locals of this helper and live until it returns. The delegate must last
        // through the wait, since the fetcher does not keep it alive.
        auto fetcher = HRNAdFetcher::create();
        auto delegate = std::make_shared<RecordingDelegate>();
        platform::Error error;
        EXPECT_TRUE(fetcher->fetchRequestURLDelegateError(request(path), delegate, &error));
        EXPECT_TRUE(spinAdFetcher([&] { return !delegate->outcomes.empty(); })) << path;
        idle();
        EXPECT_EQ(delegate->outcomes.size(), 1u) << path;  // told once
        // A helper that returns a value cannot use the ASSERT macros, so after a missed wait it
        // returns an empty Outcome. Callers check `ad` or `error` before they go on.
        return delegate->outcomes.empty() ? Outcome{} : delegate->outcomes.front();
    }

    AdServer server_;
};

// The header names are spelled in mixed case on purpose, and each answer is matched to its type,
// body and final address.
TEST_F(HRNAdFetcherTest, EachKindOfAnswerArrivesAsItsResponseType) {
    const std::string json = R"({"ad_networks":[{"adapter":"x"}]})";
    server_.serve("/html", answer("<html><body>ad</body></html>"));
    server_.serve("/mediation", answer(json, {{"X-Hsdk-Mediation", "1"}}, 200, "application/json"));
    // Served as text/html although the body is JSON: the content type is held against mediation
    // answers, not native ones.
    server_.serve("/native", answer(R"({"headline":"h"})", {{"x-hsdk-ad-format", "NATIVE"}}));
    server_.serve("/custom", answer("<b>c</b>", {{"X-HSDK-Custom-Rendering-Allowed", "true"}}));
    server_.serve("/moved", AdServerResponse::redirectTo("/html"));
    struct Case {
        std::string path;
        int64_t type;
        std::string html;
        std::string finalPath;
    };
    const std::vector<Case> cases = {
        {"/html", kHRNAdResponseTypeHTML, "<html><body>ad</body></html>", "/html"},
        {"/mediation", kHRNAdResponseTypeMediation, json, "/mediation"},
        {"/native", kHRNAdResponseTypeNative, R"({"headline":"h"})", "/native"},
        {"/custom", kHRNAdResponseTypeCustomRendering, "<b>c</b>", "/custom"},
        {"/moved", kHRNAdResponseTypeHTML, "<html><body>ad</body></html>", "/html"},
    };
    for (const auto& c : cases) {
        Outcome outcome = fetch(c.path);
        // Fatal, because the checks below dereference the ad.
        ASSERT_TRUE(outcome.ad) << c.path;
        // The streamed text is evaluated only when the check fails, that is when `error` holds a
        // value, so the dereference is never reached for a success.
        EXPECT_FALSE(outcome.error) << c.path << " " << outcome.error->localizedDescription();
        EXPECT_EQ(outcome.ad->responseType(), c.type) << c.path;
        EXPECT_EQ(outcome.ad->adHTML(), c.html) << c.path;
        ASSERT_TRUE(outcome.ad->adBaseURL()) << c.path;
        // For "/moved" the base URL is that of "/html": relative links must resolve against the
        // address that gave the body, not the one first asked for.
        EXPECT_EQ(outcome.ad->adBaseURL()->absoluteString(), server_.URLString(c.finalPath));
    }
}

// Ad answers from a server that answers without end, announces a gigabyte, or sends a byte
// every two seconds: each fetch fails once, the load's own error kept as the underlying one,
// the first two at once with memory bounded by the answer limit, the last at its deadline.
TEST_F(HRNAdFetcherTest, AnswersPastTheirLimitsFailTheFetch) {
    using platform::testing::HostileServer;
    struct Case {
        HostileServer::Mode mode;
        int64_t code;
        int64_t responseCode;
        int64_t underlying;
    };
    // The endless and the trickled answer fail after their 200 was accepted, so they report code 2
    // with status 200. The huge one is turned down on its announced length and reports code 13
    // with -1, the same as a load without an HTTP answer.
    const Case cases[] = {
        {HostileServer::Mode::Endless, kHRNErrorNetworkError, 200,
         platform::net::kURLErrorDataLengthExceedsMaximum},
        {HostileServer::Mode::Huge, kHRNErrorReceivedInvalidResponse, -1,
         platform::net::kURLErrorDataLengthExceedsMaximum},
        {HostileServer::Mode::Trickle, kHRNErrorNetworkError, 200,
         platform::net::kURLErrorTimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The size is 1 << 30, or 1,073,741,824 bytes, 512 times the 2 MiB an ad answer may take.
        HostileServer server(c.mode, uint64_t(1) << 30, 2, "text/html");
        auto fetcher = HRNAdFetcher::create();
        auto delegate = std::make_shared<RecordingDelegate>();
        // Reset for each case, or the peak left by an earlier case would hide the growth of this
        // one.
        platform::testing::resetPeakResident();
        const int64_t before = platform::testing::peakResidentBytes();
        const double start = platform::Clock::now();
        ASSERT_TRUE(fetcher->fetchRequestURLDelegateError(
            platform::net::URLRequest(*platform::net::URL::parse(server.url("/ad"))), delegate,
            nullptr));
        // The stepping below is paced by the bytes the server has sent, so it begins once the
        // server has the request.
        ASSERT_TRUE(spinAdFetcher([&] { return server.requests() == 1; }));
        // At most 60 steps of 2 virtual seconds, 120 in all and twice the 60-second deadline. The
        // loop ends early, after about 30 steps, when the failure arrives.
        for (int step = 0; step < 60 && delegate->outcomes.empty(); ++step) {
            if (c.mode != HostileServer::Mode::Trickle) break;
            // Read before the clock moves. Waiting for a byte beyond this count keeps the transfer
            // alive at each step, so what ends the load is its overall deadline and not a silent
            // connection.
            const uint64_t sent = server.bytesSent();
            platform::Clock::advance(2);
            spinAdFetcher([&] { return server.bytesSent() > sent || !delegate->outcomes.empty(); });
        }
        ASSERT_TRUE(spinAdFetcher([&] { return !delegate->outcomes.empty(); }));
        idle();
        ASSERT_EQ(delegate->outcomes.size(), 1u);
        const Outcome& outcome = delegate->outcomes.front();
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_EQ(outcome.responseCode, c.responseCode);
        ASSERT_TRUE(outcome.error->underlyingError());
        EXPECT_EQ(outcome.error->underlyingError()->code, c.underlying)
            << outcome.error->underlyingError()->localizedDescription();
        // The part of the body that did arrive must not end up in the ad.
        EXPECT_EQ(outcome.ad->adHTML(), "");
        if (platform::testing::kPeakResidentShowsHeldMemory) {
            // The allowance is 2 MiB for the answer plus 48 MiB for everything else, 50 MiB
            // together, far below the gigabyte on offer.
            EXPECT_LT(platform::testing::peakResidentBytes() - before,
                      kHRNAdAnswerLimits.maximumBodyBytes + (int64_t(48) << 20));
        }
        if (c.mode == HostileServer::Mode::Trickle) {
            // The clock moves in steps of 2, so the failure may show at 60 or one step later at
            // 62. A tolerance of 2.5 covers one late step but not two.
            EXPECT_NEAR(platform::Clock::now() - start, kHRNAdAnswerLimits.deadline, 2.5);
        }
    }
}

// Covers the split at status 400, the statuses above it, and two answers with status 200 that
// still fail: an empty body and a mediation answer of the wrong type.
TEST_F(HRNAdFetcherTest, FailuresAndErrorStatusesCarryTheirRequestErrorCodes) {
    server_.serve("/rejected", answer("bad unit", {}, 400));
    server_.serve("/missing", answer("<html>not found page</html>", {}, 404));
    server_.serve("/broken", answer("<html>oops</html>", {}, 500));
    server_.serve("/unavailable", answer("", {}, 503));
    server_.serve("/empty", answer(""));
    // The body is valid JSON, so the refusal can only come from the text/html content type.
    server_.serve("/not-json", answer("{}", {{"x-hsdk-mediation", "true"}}, 200, "text/html"));
    // Started and stopped again to obtain a port on which nothing listens any more. The number is
    // read before stop(), while the server still has it.
    AdServer closed;
    ASSERT_GT(closed.start(0), 0);
    const int closedPort = closed.port();
    closed.stop();

    struct Case {
        std::string path;
        int64_t code;
        int64_t responseCode;
        std::optional<std::string> httpStatus;
    };
    const std::vector<Case> cases = {
        {"/rejected", kHRNErrorInvalidRequest, 400, std::nullopt},
        {"/missing", kHRNErrorServerError, 404, "HTTP status 404: not found"},
        {"/broken", kHRNErrorServerError, 500, "HTTP status 500: internal server error"},
        {"/unavailable", kHRNErrorServerError, 503, "HTTP status 503: service unavailable"},
        {"/empty", kHRNErrorNoFill, 0, std::nullopt},
        {"/not-json", kHRNErrorServerError, 0, std::nullopt},
    };
    // Has to exist before the fetches, since the message checked after the loop is logged during
    // the first one.
    platform::LogCapture log;
    for (const auto& c : cases) {
        Outcome outcome = fetch(c.path);
        ASSERT_TRUE(outcome.error) << c.path;
        EXPECT_EQ(outcome.error->domain, kHRNErrorDomain) << c.path;
        EXPECT_EQ(outcome.error->code, c.code) << c.path;
        EXPECT_EQ(outcome.responseCode, c.responseCode) << c.path;
        EXPECT_EQ(outcome.ad->adHTML(), "") << c.path;  // an error page is never an ad
        // Tells the two sources of code 3 apart: a status above 400 adds this entry, while
        // "/not-json" arrived with 200 and has none.
        const Value* status = outcome.error->userInfo.count(kHRNHttpStatusKey)
                                  ? &outcome.error->userInfo.at(kHRNHttpStatusKey)
                                  : nullptr;
        EXPECT_EQ(status != nullptr, c.httpStatus.has_value()) << c.path;
    }
    // Polled rather than checked once, so a line written after the delegate was told still counts.
    EXPECT_TRUE(spinAdFetcher([&] {
        return log.contains(
            "Server rejected ad parameters. Typically this is because the ad unit ID is "
            "incorrect.");
    }));

    // No HTTP answer at all: code 13 with status -1.
    auto fetcher = HRNAdFetcher::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    platform::net::URLRequest refused(
        *platform::net::URL::parse("http://127.0.0.1:" + std::to_string(closedPort) + "/ad"));
    // The start itself succeeds. A refused connection is reported later through the delegate, not
    // by the return value.
    ASSERT_TRUE(fetcher->fetchRequestURLDelegateError(refused, delegate, nullptr));
    ASSERT_TRUE(spinAdFetcher([&] { return !delegate->outcomes.empty(); }));
    EXPECT_EQ(delegate->outcomes[0].error->code, kHRNErrorReceivedInvalidResponse);
    EXPECT_EQ(delegate->outcomes[0].responseCode, -1);
}

// One answer carries the whole set of headers, with names in differing case. The results are then
// read from the ad, the user defaults and two shared instances.
TEST_F(HRNAdFetcherTest, EveryHeaderIsAppliedWhateverTheCaseOfItsName) {
    server_.serve(
        "/ad",
        answer(
            "<html>ad</html>",
            {
                {"X-HSDK-Click-Tracking-URLs", "http://t.test/c1 \t http://t.test/c2 "},
                {"x-hsdk-tracking-urls", "http://t.test/i1"},
                {"X-Hsdk-Manual-Tracking-Urls", "http://t.test/m1 \t http://t.test/m2"},
                {"X-HSDK-Content-URL-Opted-Out", "false"},
                {"X-Hsdk-Render-In-Browser", "YES"},
                {"X-Hsdk-Viewability", R"({"unit":{"id":7}})"},
                {"X-Hsdk-Use-Displayed-Impression", "true"},
                {"X-Hsdk-Orientation", "landscape"},
                {"X-Hsdk-Refresh-Rate", "45.5"},
                {"X-Hsdk-Debug-Dialog", "debug text"},
                {"X-Hsdk-Ad-Size", "320x50_mb"},
                {"X-Hsdk-Disable-Activation-And-Scroll", "1"},
                {"X-Hsdk-Use-Https", "1"},
                {"X-Hsdk-Fluid", "HEIGHT"},
                {"X-Hsdk-Hws-Query-Id", "query-9"},
                {"X-Hsdk-Auto-Collect-Location", "1"},
                {"X-Hsdk-Swipe-To-View-Controller", R"({"app_store_product_id": 12345})"},
                {"X-Hsdk-Auto-Protection-Configuration",
                 R"({"enable_protection":true,"reporting_urls":["http://t.test/r?u={NAVIGATION_URL}"]})"},
            }));
    Outcome outcome = fetch("/ad");
    ASSERT_TRUE(outcome.ad);
    ASSERT_FALSE(outcome.error);
    const HRNAd& ad = *outcome.ad;
    auto texts = [](const std::vector<platform::net::URL>& urls) {
        std::vector<std::string> all;
        for (const auto& url : urls)
            all.push_back(url.absoluteString());
        return all;
    };
    // The header value separates its URLs with a space, a tab and a space, and ends in a space. It
    // must give two URLs, with no empty one from the separators or the end.
    EXPECT_EQ(texts(ad.clickURLs()),
              (std::vector<std::string>{"http://t.test/c1", "http://t.test/c2"}));
    EXPECT_EQ(texts(ad.impressionURLs()), std::vector<std::string>{"http://t.test/i1"});
    EXPECT_EQ(texts(ad.manualImpressionURLs()),
              (std::vector<std::string>{"http://t.test/m1", "http://t.test/m2"}));
    // The header says "opted out: false", a double negative: hashing runs and the stored setting
    // becomes true.
    EXPECT_TRUE(HRNApplicationContentHashing::sharedInstance()->isRunning());
    EXPECT_EQ(UserDefaults::standard().object(HRNSettingKey("content_url_enabled")), Value(true));
    // The value sent was "YES", so this header accepts more than "1" and "true".
    EXPECT_EQ(UserDefaults::standard().object(HRNSettingKey("render_in_browser")), Value(true));
    EXPECT_EQ(ad.viewabilityConfigurations(), Value(Dictionary{{"unit", Dictionary{{"id", 7}}}}));
    EXPECT_EQ(ad.impressionDefinition(), 1);
    // 24 is 8 + 16. The default of 30, used when the value is not recognised, has 2 and 4 in
    // addition.
    EXPECT_EQ(ad.supportedOrientations(), 24u);
    EXPECT_EQ(ad.reloadInterval(), 45.5);
    EXPECT_EQ(ad.debugDialogString(), "debug text");
    EXPECT_EQ(ad.customAdSizeString(), "320x50_mb");
    EXPECT_FALSE(ad.isScrollEnabled());
    EXPECT_EQ(UserDefaults::standard().object(HRNSettingKey("use_https")), Value(true));
    // Sent as "HEIGHT", while the core-page test sends "height": here the case of the value does
    // not matter either.
    EXPECT_TRUE(ad.isFluid());
    EXPECT_EQ(HRNCSI::sharedInstance()->HWSQueryID(), "query-9");
    ASSERT_TRUE(ad.swipeToViewControllerConfigurations());
    EXPECT_EQ(ad.swipeToViewControllerConfigurations()->swipeableInAppStoreProductID(), 12345);
    ASSERT_TRUE(ad.autoClickProtection());
    EXPECT_TRUE(ad.autoClickProtection()->enabled());
    // The ad keeps every header under its lower-cased name.
    EXPECT_EQ(ad.responseHeaders().at("x-hsdk-ad-size"), Value("320x50_mb"));
    EXPECT_FALSE(ad.responseHeaders().contains("X-Hsdk-Ad-Size"));
}

// Covers absent headers and also headers whose value cannot be used; both must leave the same
// defaults.
TEST_F(HRNAdFetcherTest, AbsentHeadersLeaveTheirDefaults) {
    // Both settings start as true, so the checks can tell a setting that was left alone from one
    // that was removed.
    UserDefaults::standard().set(HRNSettingKey("render_in_browser"), true);
    UserDefaults::standard().set(HRNSettingKey("content_url_enabled"), true);
    // "sideways" and "-5" fall back to 30 and 0.0. "{not json" does not parse, "{}" names no
    // product, and "[1]" is valid JSON but not an object, so those three leave their parts of the
    // ad unset. "FALSE" does not count as "false".
    server_.serve("/plain", answer("<p>ad</p>", {{"X-Hsdk-Orientation", "sideways"},
                                                 {"X-Hsdk-Refresh-Rate", "-5"},
                                                 {"X-Hsdk-Viewability", "{not json"},
                                                 {"X-Hsdk-Swipe-To-View-Controller", "{}"},
                                                 {"X-Hsdk-Auto-Protection-Configuration", "[1]"},
                                                 {"X-Hsdk-Content-Url-Opted-Out", "FALSE"}}));
    Outcome outcome = fetch("/plain");
    ASSERT_TRUE(outcome.ad);
    const HRNAd& ad = *outcome.ad;
    EXPECT_EQ(ad.supportedOrientations(), 30u);
    EXPECT_EQ(ad.reloadInterval(), 0.0);
    EXPECT_EQ(ad.viewabilityConfigurations(), std::nullopt);
    EXPECT_EQ(ad.debugDialogString(), std::nullopt);
    EXPECT_TRUE(ad.isScrollEnabled());
    EXPECT_FALSE(ad.isFluid());
    EXPECT_EQ(ad.impressionDefinition(), 0);
    EXPECT_FALSE(ad.swipeToViewControllerConfigurations());
    EXPECT_FALSE(ad.autoClickProtection());
    EXPECT_TRUE(ad.clickURLs().empty());
    // Only "false" lets content hashing run.
    EXPECT_FALSE(HRNApplicationContentHashing::sharedInstance()->isRunning());
    // The key is removed, not stored as false.
    EXPECT_EQ(UserDefaults::standard().object(HRNSettingKey("content_url_enabled")), std::nullopt);
    // Untouched without its header; "use_https" written NO once when it does not exist.
    EXPECT_EQ(UserDefaults::standard().object(HRNSettingKey("render_in_browser")), Value(true));
    // Holds only if the key did not exist when the test began.
    EXPECT_EQ(UserDefaults::standard().object(HRNSettingKey("use_https")), Value(false));
    // The second fetch proves that the default is written only for a missing key: a stored true
    // must survive another answer without the header.
    UserDefaults::standard().set(HRNSettingKey("use_https"), true);
    fetch("/plain");
    EXPECT_EQ(UserDefaults::standard().object(HRNSettingKey("use_https")), Value(true));
}

// Headers are processed once for the redirect and again for the final answer, on the same ad.
TEST_F(HRNAdFetcherTest, ARedirectsHeadersAreAppliedToo) {
    AdServerResponse redirect = AdServerResponse::redirectTo("/final");
    redirect.headers.emplace_back("X-Hsdk-Content-Url-Opted-Out", "false");
    redirect.headers.emplace_back("X-Hsdk-Click-Tracking-Urls", "http://t.test/from-redirect");
    server_.serve("/first", redirect);
    server_.serve("/final", answer("<p>ad</p>", {{"X-Hsdk-Tracking-Urls", "http://t.test/i"}}));
    Outcome outcome = fetch("/first");
    ASSERT_TRUE(outcome.ad);
    // The final answer has no click header, and that absence must not erase the URLs the redirect
    // brought. Content hashing behaves the other way: a missing header switches it off.
    ASSERT_EQ(outcome.ad->clickURLs().size(), 1u);
    EXPECT_EQ(outcome.ad->clickURLs()[0].absoluteString(), "http://t.test/from-redirect");
    EXPECT_EQ(outcome.ad->impressionURLs().size(), 1u);
    // The final answer had no "opted out" header: content hashing is off again.
    EXPECT_FALSE(HRNApplicationContentHashing::sharedInstance()->isRunning());
}

// Three ads go through the entry point for the core page: one with a URL, one with its HTML, and
// one with neither.
TEST_F(HRNAdFetcherTest, TheRemainingContentOfAnAdFromTheCorePage) {
    // An ad URL to load, with the headers the page delivered.
    server_.serve("/creative", answer("<html>creative</html>", {{"X-Hsdk-Ad-Size", "300x250"}}));
    auto ad = std::make_shared<HRNAd>();
    ad->setAdURL(platform::net::URL::parse(server_.URLString("/creative?id=1")));
    auto fetcher = HRNAdFetcher::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    // Two sets of headers reach the ad here: the fluid flag comes from the dictionary passed in,
    // the size 300x250 from the server's answer. The second set must not undo the first.
    ASSERT_TRUE(fetcher->fetchRemainingContentForAdHeadersDelegateError(
        ad, Dictionary{{"X-Hsdk-Fluid", "height"}}, delegate, nullptr));
    ASSERT_TRUE(spinAdFetcher([&] { return !delegate->outcomes.empty(); }));
    EXPECT_FALSE(delegate->outcomes[0].error);
    // Compares pointers: the caller's own ad is filled in and handed back, not a copy.
    EXPECT_EQ(delegate->outcomes[0].ad, ad);
    EXPECT_EQ(ad->adHTML(), "<html>creative</html>");
    EXPECT_TRUE(ad->isFluid());
    EXPECT_EQ(ad->customAdSizeString(), "300x250");
    const auto requests = server_.requests("/creative");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "id=1");
    EXPECT_FALSE(requests[0].header("Authorization"));  // http never carries the token

    // An ad with its HTML already: nothing is sent; the success comes at the next turn.
    server_.clearRequests();
    auto ready = std::make_shared<HRNAd>();
    ready->setAdHTML("<p>ready</p>");
    auto second = HRNAdFetcher::create();
    auto secondDelegate = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(second->fetchRemainingContentForAdHeadersDelegateError(
        ready, Dictionary{{"x-hsdk-ad-format", "native"}}, secondDelegate, nullptr));
    // The start has returned but the delegate has heard nothing yet. A caller can finish its own
    // bookkeeping before the outcome reaches it.
    EXPECT_TRUE(secondDelegate->outcomes.empty());
    ASSERT_TRUE(spinAdFetcher([&] { return !secondDelegate->outcomes.empty(); }));
    EXPECT_FALSE(secondDelegate->outcomes[0].error);
    // Nothing was loaded, so the type can come only from the headers passed in.
    EXPECT_EQ(ready->responseType(), kHRNAdResponseTypeNative);
    EXPECT_TRUE(server_.requests().empty());

    // Neither HTML nor URL, and headers that leave an HTML ad: no fill.
    auto nothing = HRNAdFetcher::create();
    auto nothingDelegate = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(nothing->fetchRemainingContentForAdHeadersDelegateError(
        std::make_shared<HRNAd>(), Dictionary{}, nothingDelegate, nullptr));
    ASSERT_TRUE(spinAdFetcher([&] { return !nothingDelegate->outcomes.empty(); }));
    ASSERT_TRUE(nothingDelegate->outcomes[0].error);
    EXPECT_EQ(nothingDelegate->outcomes[0].error->code, kHRNErrorNoFill);
}

TEST_F(HRNAdFetcherTest, AFetcherServesOneFetchAndACancelledOneTellsNobody) {
    server_.serve("/ad", answer("<p>ad</p>"));
    auto fetcher = HRNAdFetcher::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(fetcher->fetchRequestURLDelegateError(request("/ad"), delegate, nullptr));
    platform::Error error;
    // Made while the first fetch is still under way. The refusal is given by the return value and
    // `error` alone; the running fetch goes on and still reports once, with a single request sent.
    EXPECT_FALSE(fetcher->fetchRequestURLDelegateError(request("/ad"), delegate, &error));
    EXPECT_EQ(error.code, kHRNErrorNetworkError);
    EXPECT_EQ(error.localizedDescription(),
              "Could not start fetch. This object has already been used to fetch.");
    ASSERT_TRUE(spinAdFetcher([&] { return !delegate->outcomes.empty(); }));
    idle();
    EXPECT_EQ(delegate->outcomes.size(), 1u);
    EXPECT_EQ(server_.requestCount("/ad"), 1u);

    AdServerResponse slow = answer("<p>late</p>");
    slow.delay = 5;
    server_.serve("/slow", slow);
    auto cancelled = HRNAdFetcher::create();
    auto quiet = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(cancelled->fetchRequestURLDelegateError(request("/slow"), quiet, nullptr));
    // Waits until the server has the request, so that cancel() meets a load in progress and not
    // one that has yet to begin.
    ASSERT_TRUE(spinAdFetcher([&] { return server_.requestCount("/slow") == 1; }));
    cancelled->cancel();
    // Moves past the 5-second delay. Without this step the answer would not be due, and the
    // silence checked below would prove nothing.
    platform::Clock::advance(6);
    idle(0.3);
    EXPECT_TRUE(quiet->outcomes.empty());
    EXPECT_TRUE(cancelled->adConnectionHasCompleted());
}

// First asks for the headers of several URLs without loading them, then lets an answer invalidate
// the token.
TEST_F(HRNAdFetcherTest, TheTokenGoesOnlyToWhitelistedHttpsHostsAndTheServerCanClearIt) {
    // A signed-in user whose token is cached from an earlier run.
    UserDefaults::standard().set(HRNSettingKey("enable_signed_in_ads"), "1");
    // The set of hosts is built once per process, so this setting must be in place before anything
    // asks for it.
    UserDefaults::standard().set(HRNSettingKey("whitelisted_ad_request_domains"),
                                 platform::Array{"ads.test", "127.0.0.1"});
    platform::device::setAdvertisingTrackingEnabled(true);
    const HRNSignedInUser user("https://idp.test", "u1", "client", "rt");
    HRNTokenCacheEntry entry;
    entry.token = "cached-token";
    entry.lifespanInSeconds = 3600;
    // Both times come from the same clock reading, so the entry is valid for exactly its lifespan
    // of 3600 seconds and counts as unexpired when it is read.
    entry.lastAccess = platform::Clock::wallNow();
    entry.expiration = entry.lastAccess + 3600;
    // Stored before the dispenser is asked for a token, so that it finds the entry as it would
    // after a restart.
    UserDefaults::standard().set(
        "/heron/ads/SignedInTokens",
        platform::archive::archive(platform::Array{
            Dictionary{{"user", user.archiveValue()}, {"entry", entry.archiveValue()}}}));
    server_.serveOAuth2TokenEndpoint();
    // Points the token exchange at the test server, which must already serve the endpoint when the
    // token is cleared.
    HRNTokenDispenser::setIdentityProviderBaseURL(server_.baseURL());
    auto dispenser = HRNTokenDispenser::sharedInstance();
    dispenser->setCurrentUser(user);
    // Shows that the token came from the stored entry; one bought from the endpoint would read
    // "at-1-rt".
    ASSERT_EQ(dispenser->token(), "cached-token");

    // Asking for request headers does not use up the single fetch: the same fetcher loads "/ad"
    // further down.
    auto fetcher = HRNAdFetcher::create();
    struct Case {
        std::string url;
        bool authorized;
    };
    // The scheme is compared without regard to case and must be https. The host must equal a
    // listed one: "sub.ads.test" gets no token although "ads.test" is listed.
    for (const Case& c : {Case{"https://ads.test/ad", true}, Case{"HTTPS://ads.test/ad", true},
                          Case{"http://ads.test/ad", false}, Case{"https://other.test/ad", false},
                          Case{"https://sub.ads.test/ad", false}}) {
        auto headers = fetcher->requestHeadersForURL(*platform::net::URL::parse(c.url));
        EXPECT_EQ(headers.has_value(), c.authorized) << c.url;
        if (headers) {
            EXPECT_EQ(headers->value("Authorization"), "Bearer cached-token");
        }
    }

    // The ad server says the token it saw is no good: the dispenser buys a new one.
    server_.serve("/ad", answer("<p>ad</p>", {{"X-Hsdk-OAuth-Token-Status", "Clear"}}));
    auto delegate = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(fetcher->fetchRequestURLDelegateError(request("/ad"), delegate, nullptr));
    // Waits on the dispenser instead of the delegate, because the new token comes from a request
    // of its own. A size of 1 means the old entry was replaced, not joined by a second.
    ASSERT_TRUE(spinAdFetcher([&] {
        auto cached = dispenser->cachedTokens();
        return cached.size() == 1 && cached.begin()->second.token == "at-1-rt";
    }));
    EXPECT_EQ(server_.requestCount(peers::kAdServerOAuth2TokenPath), 1u);
    EXPECT_EQ(dispenser->token(), "at-1-rt");
}

TEST_F(HRNAdFetcherTest, AFreshMediationAnswerIsServedFromTheCacheAndAnHTMLAdNever) {
    // The cache belongs to the connection class and not to one fetcher, so an answer kept earlier
    // could otherwise be served here.
    HRNURLConnection::clearCache();
    const std::vector<std::pair<std::string, std::string>> mediation = {
        {"X-Hsdk-Mediation", "1"}, {"Cache-Control", "max-age=300"}};
    // The two bodies differ, so the body shows whether the server was asked again: "n":1 twice
    // means the second fetch used the cache.
    server_.serveInTurn("/mediation", {answer(R"({"n":1})", mediation, 200, "application/json"),
                                       answer(R"({"n":2})", mediation, 200, "application/json")});
    // Has the same max-age as the mediation answers, so the differing result comes from the kind
    // of answer and not from its freshness.
    server_.serveInTurn("/html", {answer("<p>1</p>", {{"Cache-Control", "max-age=300"}}),
                                  answer("<p>2</p>", {{"Cache-Control", "max-age=300"}})});
    EXPECT_EQ(fetch("/mediation").ad->adHTML(), R"({"n":1})");
    // The clock has not been advanced since the first fetch, so the kept answer is well within its
    // 300 seconds.
    Outcome again = fetch("/mediation");
    ASSERT_TRUE(again.ad);
    EXPECT_FALSE(again.error);
    EXPECT_EQ(again.ad->adHTML(), R"({"n":1})");  // the kept answer
    // A cached answer must pass through the header handling too, or it would come out as a plain
    // HTML ad.
    EXPECT_EQ(again.ad->responseType(), kHRNAdResponseTypeMediation);
    EXPECT_EQ(fetch("/html").ad->adHTML(), "<p>1</p>");
    EXPECT_EQ(fetch("/html").ad->adHTML(), "<p>2</p>");
}

}  // namespace
