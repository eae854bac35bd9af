/*
 * Checks the ad loader from header parsing up to whole loads against a local server. The early
 * tests call the date, expiry, request and cache-key functions directly; the later ones share a
 * fixture that starts an AdServer and turns the main run loop until a recorder has seen the load
 * end. The recorder writes delegate calls down as text, so one vector comparison checks both their
 * content and their order. The memory cache belongs to the class and not to a connection, so the
 * fixture empties it before each of its tests.
 */
#include "ads/foundation/HRNURLConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/foundation/HRNHeaderParser.h"
#include "ads/foundation/HRNURLRequestAdditions.h"
#include "peers/adserver/AdServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

namespace {

using peers::AdServer;
using peers::AdServerResponse;
using platform::net::HeaderFields;
using platform::net::HTTPURLResponse;
using platform::net::URL;
using platform::net::URLRequest;

// The text must be a valid URL, as the parse result is dereferenced without a check.
URL urlURLConnection(const std::string& text) {
    return *URL::parse(text);
}

// 1994-11-06 08:49:37 UTC
constexpr double kNov6 = 784111777;

TEST(HRNHeaderParserTest, ReadsTheThreeHttpDateForms) {
    struct Case {
        const char* text;
        std::optional<double> date;
    };
    // The second form carries no zone and still gives the UTC moment, and the two-digit year 94
    // reads as 1994. In the fourth case the offset is taken off: 09:49:37 at +01:00 is 08:49:37
    // UTC. Impossible values are refused and not carried over, so 31 November does not become 1
    // December.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Sun Nov  6 08:49:37 1994", kNov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
        {"Sun, 06 Nov 1994 09:49:37 GMT+01:00", kNov6},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},  // the first form needs its zone
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hrn_dateFromHttpDateString(c.text), c.date) << c.text;
}

// The cached-file form has no zone name, so its reader refuses the GMT that the HTTP reader needs
// in its first form; a blank at the end is allowed.
TEST(HRNHeaderParserTest, CachedFileDateFormRoundTrips) {
    EXPECT_EQ(hrn_RFC1123StringFromDate(kNov6), "Sun, 06 Nov 1994 08:49:37");
    EXPECT_EQ(hrn_RFC1123StringFromDate(0), "Thu, 01 Jan 1970 00:00:00");
    EXPECT_EQ(hrn_RFC1123StringFromDate(951782400), "Tue, 29 Feb 2000 00:00:00");
    EXPECT_EQ(hrn_dateFromRFC1123String("Sun, 06 Nov 1994 08:49:37 "), kNov6);
    EXPECT_EQ(hrn_dateFromRFC1123String(hrn_RFC1123StringFromDate(1700000000)), 1700000000);
    EXPECT_EQ(hrn_dateFromRFC1123String("Sun, 06 Nov 1994 08:49:37 GMT"), std::nullopt);
}

TEST(HRNHeaderParserTest, ExpiryFollowsPragmaCacheControlAndExpires) {
    // The clock stands 100 seconds after the Date used in the cases, so a result shows whether it
    // was counted from Date or from now.
    platform::Clock::useVirtual(kNov6 + 100);
    const double now = platform::Clock::wallNow();
    struct Case {
        std::vector<std::pair<const char*, const char*>> headers;
        std::optional<double> expiry;
    };
    const Case cases[] = {
        {{{"Cache-Control", "max-age=60"}}, now + 60},
        {{{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Cache-Control", "public, max-age=300"}},
         kNov6 + 300},
        {{{"Cache-Control", "max-age=0"}}, std::nullopt},
        {{{"Cache-Control", "max-age=-5"}}, std::nullopt},
        {{{"Cache-Control", "no-store, max-age=60"}}, std::nullopt},
        {{{"Pragma", "no-cache"}, {"Cache-Control", "max-age=60"}}, std::nullopt},
        // max-age without a number falls through to Expires
        {{{"Cache-Control", "max-age=soon"},
          {"Date", "Sun, 06 Nov 1994 08:49:37 GMT"},
          {"Expires", "Sun, 06 Nov 1994 08:59:37 GMT"}},
         now + 600},
        {{{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}},
         std::nullopt},
        {{{"Expires", "never"}}, std::nullopt},
        {{}, std::nullopt},
        // a Date that does not read counts as now
        {{{"Date", "garbage"}, {"Cache-Control", "max-age=10"}}, now + 10},
    };
    for (const auto& c : cases) {
        HeaderFields headers;
        std::string shown;
        for (const auto& [name, value] : c.headers) {
            headers.set(name, value);
            shown += std::string(name) + ": " + value + "; ";
        }
        HTTPURLResponse response(urlURLConnection("http://a.test/x"), 200, headers);
        EXPECT_EQ(hrn_expirationDate(response), c.expiry) << shown;
    }
}

TEST(HRNURLRequestAdditionsTest, PostOnlyWithBodyAndType) {
    EXPECT_FALSE(hrn_requestForURL(std::nullopt, std::nullopt, std::nullopt, std::nullopt));

    HeaderFields headers;
    headers.set("X-One", "1");
    // This value survives only when the device's user-agent text is unknown, so no check below
    // relies on it.
    headers.set("User-Agent", "given");
    auto post = hrn_requestForURL(urlURLConnection("http://a.test/p"),
                                  platform::Data::fromString("a=1&b=2"), headers,
                                  std::string("application/x-www-form-urlencoded"));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->httpMethod, "POST");
    EXPECT_EQ(post->body.toString(), "a=1&b=2");
    // The body a=1&b=2 has 7 bytes. The lower-case name shows that header lookup ignores case,
    // since the field is set as Content-Length.
    EXPECT_EQ(post->valueForHeader("content-length"), "7");
    EXPECT_EQ(post->valueForHeader("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post->valueForHeader("X-One"), "1");

    auto noType = hrn_requestForURL(urlURLConnection("http://a.test/p"),
                                    platform::Data::fromString("a=1"), std::nullopt, std::nullopt);
    ASSERT_TRUE(noType);
    EXPECT_EQ(noType->httpMethod, "GET");
    EXPECT_TRUE(noType->body.empty());
    EXPECT_FALSE(noType->valueForHeader("Content-Length"));
}

TEST(HRNURLConnectionTest, CacheKeyIgnoresQueryButSlotname) {
    // a and b differ in x and in parameter order but share slot s1, so they must share a key; c
    // has a's query with another slot.
    auto a = HRNURLConnection::cacheKeyForURL(
        urlURLConnection("http://ads.test/mads/gma?slotname=s1&x=1"));
    auto b = HRNURLConnection::cacheKeyForURL(
        urlURLConnection("http://ads.test/mads/gma?x=2&slotname=s1"));
    auto c = HRNURLConnection::cacheKeyForURL(
        urlURLConnection("http://ads.test/mads/gma?slotname=s2&x=1"));
    // Without a slotname the rest of the query does count, so these two keys must differ.
    auto d = HRNURLConnection::cacheKeyForURL(urlURLConnection("http://ads.test/mads/gma?x=1"));
    auto e = HRNURLConnection::cacheKeyForURL(urlURLConnection("http://ads.test/mads/gma?x=2"));
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(d, e);
}

TEST(HRNURLConnectionTest, MemoryCacheKeepsTwentyFiveMostRecent) {
    auto& cache = HRNURLConnection::memoryCache();
    cache.removeAllObjects();
    HTTPURLResponse response(urlURLConnection("http://a.test/"), 200, {});
    // Thirty entries go in and 25 may stay. The lookup of k0 at i = 20 makes it more recent than
    // k1 to k20, so the five evictions, at i = 25 to 29, take k1 to k5 and leave k0 and k6 to k29.
    for (int i = 0; i < 30; ++i) {
        // The expiry of 1e12 lies far ahead, so that the size limit alone decides what goes.
        cache.setObjectForKey(
            HRNCachedURLResponse::create(response, platform::Data::fromString(std::to_string(i)),
                                         1e12, std::nullopt),
            platform::Data::fromString("k" + std::to_string(i)));
        if (i == 20) cache.objectForKey(platform::Data::fromString("k0"));  // used again
    }
    EXPECT_EQ(cache.count(), 25u);
    EXPECT_TRUE(cache.objectForKey(platform::Data::fromString("k0")));
    EXPECT_FALSE(cache.objectForKey(platform::Data::fromString("k1")));
    EXPECT_TRUE(cache.objectForKey(platform::Data::fromString("k29")));
    EXPECT_FALSE(HRNCachedURLResponse::create(std::nullopt, {}, 1e12, std::nullopt));
}

// Records every delegate call as a line.
class URLConnectionRecorder : public HRNURLConnectionDelegate {
  public:
    std::optional<platform::Error> connectionShouldRedirectToURL(HRNURLConnection&,
                                                                 const URL& to) override {
        events.push_back("redirect? " + to.absoluteString());
        return refuseRedirects ? std::optional(platform::Error("test", 7)) : std::nullopt;
    }
    void connectionLoadDidReceiveRedirectResponse(HRNURLConnection&,
                                                  const HTTPURLResponse& r) override {
        events.push_back("redirected " + std::to_string(r.statusCode()));
    }
    bool connectionLoadShouldUseCachedResponse(HRNURLConnection&,
                                               const HTTPURLResponse& r) override {
        events.push_back("response " + std::to_string(r.statusCode()));
        return cacheable;
    }
    void connectionLoadDidReceiveCachedResponse(HRNURLConnection&,
                                                const HRNCachedURLResponse& r) override {
        events.push_back("cached " + r.data().toString());
    }
    void connectionLoadDidFinishBaseURL(HRNURLConnection&,
                                        const std::optional<std::string>& body,
                                        const std::optional<URL>& base) override {
        // A missing body or base URL gets its own marker, so it cannot be mistaken for an empty
        // text.
        events.push_back("finish " + body.value_or("<nil>") + " @" +
                         (base ? base->path() : std::string("<nil>")));
        ended = true;
    }
    void connectionLoadDidFailHttpStatusCode(HRNURLConnection&,
                                             const std::optional<platform::Error>& error,
                                             int64_t status) override {
        events.push_back(
            "fail " +
            (error ? error->domain + ":" + std::to_string(error->code) : std::string("<nil>")) +
            " " + std::to_string(status));
        ended = true;
    }

    std::vector<std::string> events;
    bool cacheable = false;
    bool refuseRedirects = false;
    // Set by finish and by fail, the two ways a load ends, and not cleared again, so each load
    // needs a new recorder.
    bool ended = false;
};

class HRNURLConnectionLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        // Port 0 asks for any free port. A failed ASSERT in SetUp keeps the test body from running
        // without a server.
        ASSERT_GT(server_.start(0), 0);
        HRNURLConnection::clearCache();
    }

    // One load to its end; answers the delegate's events.
    std::vector<std::string> load(const std::string& pathAndQuery, bool cacheable = false) {
        auto recorder = std::make_shared<URLConnectionRecorder>();
        recorder->cacheable = cacheable;
        platform::Error error;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(connection_->startWithRequestURL(
            URLRequest(urlURLConnection(server_.URLString(pathAndQuery))), recorder, &error));
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return recorder->ended; }, 20));
        EXPECT_FALSE(connection_->isInProgress());
        return recorder->events;
    }

    AdServer server_;
    std::shared_ptr<HRNURLConnection> connection_ = std::make_shared<HRNURLConnection>();
};

TEST_F(HRNURLConnectionLoadTest, AnswerWithMaxAgeIsServedFromMemoryUntilItExpires) {
    AdServerResponse answer;
    answer.body = "<ad>1</ad>";
    answer.headers = {{"Cache-Control", "max-age=60"}};
    server_.serve("/mads/gma", answer);

    EXPECT_EQ(load("/mads/gma?slotname=s&q=1", true),
              (std::vector<std::string>{"response 200", "finish <ad>1</ad> @/mads/gma"}));
    // Another query with the same slot: straight from memory, during the start itself.
    auto recorder = std::make_shared<URLConnectionRecorder>();
    // The run loop is not turned between this call and the check of the events, which shows that a
    // hit calls the delegate before the start returns. There is no response event, as the delegate
    // is not asked about caching again.
    ASSERT_TRUE(connection_->startWithRequestURL(
        URLRequest(urlURLConnection(server_.URLString("/mads/gma?slotname=s&q=2"))), recorder,
        nullptr));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"cached <ad>1</ad>", "finish <ad>1</ad> @/mads/gma"}));
    EXPECT_EQ(server_.requestCount("/mads/gma"), 1u);

    // 61 seconds is one past max-age=60, so the kept answer no longer counts and q=3 becomes the
    // server's second request.
    platform::Clock::advance(61);
    load("/mads/gma?slotname=s&q=3", true);
    EXPECT_EQ(server_.requestCount("/mads/gma"), 2u);
}

TEST_F(HRNURLConnectionLoadTest, AnswersThatMayNotBeKeptAreLoadedEveryTime) {
    struct Case {
        const char* path;
        std::vector<std::pair<std::string, std::string>> headers;
        bool cacheable;
    };
    const Case cases[] = {
        {"/zero", {{"Cache-Control", "max-age=0"}}, true},
        {"/nostore", {{"Cache-Control", "no-store, max-age=60"}}, true},
        {"/expires-at-date",
         {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}},
         true},
        {"/plain", {}, true},
        {"/not-marked", {{"Cache-Control", "max-age=60"}}, false},  // the delegate said no
    };
    for (const auto& c : cases) {
        connection_->setAllowCache(false);
        AdServerResponse answer;
        answer.body = "x";
        answer.headers = c.headers;
        server_.serve(c.path, answer);
        load(c.path, c.cacheable);
        load(c.path, c.cacheable);
        // Each case has its own path, so its count starts at zero and 2 means that both loads
        // reached the server.
        EXPECT_EQ(server_.requestCount(c.path), 2u) << c.path;
    }
}

TEST_F(HRNURLConnectionLoadTest, RedirectsAreAskedReportedAndFollowed) {
    server_.serve("/click", AdServerResponse::redirectTo(server_.URLString("/landing")));
    AdServerResponse landing;
    landing.body = "landed";
    server_.serve("/landing", landing);
    // The delegate is asked first and told of the 302 after it has agreed; the response event
    // comes for the landing answer alone, and finish carries the final URL, not /click.
    EXPECT_EQ(load("/click"), (std::vector<std::string>{
                                  "redirect? " + server_.URLString("/landing"), "redirected 302",
                                  "response 200", "finish landed @/landing"}));
}

TEST_F(HRNURLConnectionLoadTest, RefusedRedirectFailsWithTheDelegatesError) {
    server_.serve("/click", AdServerResponse::redirectTo(server_.URLString("/landing")));
    auto recorder = std::make_shared<URLConnectionRecorder>();
    recorder->refuseRedirects = true;
    ASSERT_TRUE(connection_->startWithRequestURL(
        URLRequest(urlURLConnection(server_.URLString("/click"))), recorder, nullptr));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return recorder->ended; }, 20));
    // The delegate's own error comes back unchanged, with -1 in place of an HTTP status and no
    // redirected event before it.
    EXPECT_EQ(
        recorder->events,
        (std::vector<std::string>{"redirect? " + server_.URLString("/landing"), "fail test:7 -1"}));
    EXPECT_EQ(server_.requestCount("/landing"), 0u);
}

TEST_F(HRNURLConnectionLoadTest, ErrorStatusWithBodyFinishesAndTransportFailureFails) {
    AdServerResponse notFound;
    notFound.status = 404;
    notFound.body = "none";
    server_.serve("/missing", notFound);
    EXPECT_EQ(load("/missing"),
              (std::vector<std::string>{"response 404", "finish none @/missing"}));

    const std::string dead = server_.URLString("/gone");
    server_.stop();
    auto recorder = std::make_shared<URLConnectionRecorder>();
    ASSERT_TRUE(
        connection_->startWithRequestURL(URLRequest(urlURLConnection(dead)), recorder, nullptr));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return recorder->ended; }, 20));
    // -1004 is the code for a host that cannot be connected to; without an HTTP answer the status
    // is -1.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"fail NSURLErrorDomain:-1004 -1"}));
}

TEST_F(HRNURLConnectionLoadTest, SecondStartWhileLoadingIsRefusedWithCodeTwo) {
    AdServerResponse slow;
    slow.body = "late";
    slow.delay = 5;
    server_.serve("/slow", slow);
    auto recorder = std::make_shared<URLConnectionRecorder>();
    const std::string first = server_.URLString("/slow");
    ASSERT_TRUE(
        connection_->startWithRequestURL(URLRequest(urlURLConnection(first)), recorder, nullptr));
    platform::Error error;
    // The same recorder is passed again, so the empty event list at the end also proves that a
    // refusal is reported through the return value and the error alone.
    EXPECT_FALSE(connection_->startWithRequestURL(
        URLRequest(urlURLConnection(server_.URLString("/other"))), recorder, &error));
    EXPECT_EQ(error.domain, "com.heron.ads");
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.userInfo.at("NSLocalizedDescription").asString(),
              "Ignoring -- Currently loading " + first);

    // cancel: no delegate call afterwards, and the connection is idle again.
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return server_.requestCount("/slow") == 1; }, 20));
    // The request has reached the server by now, so this cancels a load in flight and not one
    // still waiting to be sent.
    connection_->cancel();
    EXPECT_FALSE(connection_->isInProgress());
    EXPECT_FALSE(connection_->sourceURL());
    // Moves past the delay of 5, so that an answer still on its way would be due.
    platform::Clock::advance(6);
    // The condition is never true: the loop runs for its whole limit of 0.3 to give a late
    // delegate call time to arrive.
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(recorder->events.empty());
}

}  // namespace
