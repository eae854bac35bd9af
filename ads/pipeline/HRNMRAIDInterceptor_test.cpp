/*
 * Drives the interceptor directly, without a web view, against a local HTTPS ad server. The
 * fixture stashes a page URL for an interstitial slot's ad view, and the tests then name that page
 * as Referer. One test asks canHandle for its decisions; the others call startLoading and wait on
 * a recording client. The switch, counter and paths belong to the class, not to the fixture, so a
 * change made in one test is still there in the next.
 */
#include "ads/pipeline/HRNMRAIDInterceptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

namespace {

using peers::AdServerResponse;

bool spinMRAIDInterceptor(const std::function<bool()>& done, double cap = 10) {
    return platform::RunLoop::main().runUntil(done, cap);
}

platform::net::URLRequest scriptRequest(const std::string& url, const std::string& referer) {
    // The URL must parse, since the result is dereferenced unchecked.
    platform::net::URLRequest request(*platform::net::URL::parse(url));
    request.setValueForHeader("Referer", referer);
    return request;
}

// What the URL loading system would hear from the interceptor.
struct Client : platform::net::URLProtocolClient {
    void didReceiveResponse(const platform::net::HTTPURLResponse& r) override {
        // The interceptor may call from a background queue while the test polls done() on the main
        // thread, hence the lock in each method.
        std::lock_guard lock(mutex);
        response = r;
    }
    void didLoadData(const platform::Data& data) override {
        std::lock_guard lock(mutex);
        body.append(data);
    }
    void didFinishLoading() override {
        std::lock_guard lock(mutex);
        finished = true;
    }
    void didFailWithError(const platform::Error& e) override {
        std::lock_guard lock(mutex);
        error = e;
    }
    bool done() {
        std::lock_guard lock(mutex);
        // Either ending counts. didFinishLoading is the interceptor's last call, so after it the
        // response and body change no more.
        return finished || error.has_value();
    }
    std::mutex mutex;
    std::optional<platform::net::HTTPURLResponse> response;
    platform::Data body;
    bool finished = false;
    std::optional<platform::Error> error;
};

class MRAIDInterceptorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Time-outs then depend on Clock::advance and not on real waiting.
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        HRNMRAIDInterceptor::initialize();
        slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 480));  // an interstitial slot
        // Creates the stash entry that leads from the Referer back to this slot's view.
        slot->adView()->setURLForView(page, slot->adView());
    }
    void TearDown() override { slot->cancelPendingAndFutureActions(); }

    // Skips canHandle, so these tests need no raised counter: startLoading does not check it.
    std::shared_ptr<Client> serve(const std::string& scriptURL) {
        auto client = std::make_shared<Client>();
        interceptor.startLoading(scriptRequest(scriptURL, page->absoluteString()), client);
        return client;
    }

    hrntest::HTTPSAdServer https;
    std::shared_ptr<HRNSlot> slot;
    std::optional<platform::net::URL> page = platform::net::URL::parse("https://ads.test/ad?u=1");
    HRNMRAIDInterceptor interceptor;
};

TEST_F(MRAIDInterceptorTest, OnlyMRAIDScriptsOfStashedPagesWhileASlotLoads) {
    const std::string referer = page->absoluteString();
    auto asked = [&](const std::string& url, const std::string& from) {
        return interceptor.canHandle(scriptRequest(url, from));
    };
    EXPECT_FALSE(asked("https://cdn.test/mraid.js", referer));  // no slot loading
    // From here the counter is 1. The same request was refused just before, so the counter alone
    // makes the difference.
    HRNMRAIDInterceptor::enableCanInitWithRequest();
    EXPECT_TRUE(asked("https://cdn.test/mraid.js", referer));
    EXPECT_TRUE(asked("https://cdn.test/lib/mraid.js?v=2", referer));
    EXPECT_FALSE(asked("https://cdn.test/mraid.json", referer));
    // The script name fits, but no view is stashed for this page.
    EXPECT_FALSE(asked("https://cdn.test/mraid.js", "https://elsewhere.test/"));
    // Refused although it comes from a known page, or the interceptor would catch its own fetch.
    EXPECT_FALSE(asked(*HRNMRAIDInterceptor::bannerImplementationPath(), referer));
    HRNMRAIDInterceptor::disallow();
    EXPECT_FALSE(asked("https://cdn.test/mraid.js", referer));
    HRNMRAIDInterceptor::allow();
    EXPECT_TRUE(asked("https://cdn.test/mraid.js", referer));
    // The first call brings the counter from 1 to 0, the second must leave it there. At -1 the
    // test for zero would let requests through.
    HRNMRAIDInterceptor::disableCanInitWithRequest();
    HRNMRAIDInterceptor::disableCanInitWithRequest();  // one too many
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 0);
    EXPECT_FALSE(asked("https://cdn.test/mraid.js", referer));
}

TEST_F(MRAIDInterceptorTest, TheScriptOfTheAdViewsKindIsServed) {
    auto client = serve("https://cdn.test/mraid.js");
    ASSERT_TRUE(spinMRAIDInterceptor([&] { return client->done(); }));
    ASSERT_TRUE(client->finished);
    EXPECT_EQ(client->response->MIMEType(), "application/javascript");
    // The page sees the URL it asked for, not the address the script was fetched from.
    EXPECT_EQ(client->response->url().absoluteString(), "https://cdn.test/mraid.js");
    EXPECT_EQ(client->response->expectedContentLength(), static_cast<int64_t>(client->body.size()));
    const std::string script(reinterpret_cast<const char*>(client->body.data()),
                             client->body.size());
    // Text in the script itself shows which variant arrived.
    EXPECT_NE(script.find("var PLACEMENT = 'interstitial';"), std::string::npos);
    // A banner slot's page gets the banner script.
    slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
    auto banner = serve("https://cdn.test/mraid.js");
    ASSERT_TRUE(spinMRAIDInterceptor([&] { return banner->done(); }));
    // The server's count proves that the banner file was fetched, once, after the slot changed its
    // type.
    EXPECT_EQ(https.server.requestCount("/hads/static/mad/sdk/native/mraid/v2/mraid_app_banner.js"),
              1u);
}

TEST_F(MRAIDInterceptorTest, AScriptThatCannotBeReadFailsInsteadOfAnsweringNothing) {
    // Nothing is set up under this path, so the fetch has to end in an error.
    HRNMRAIDInterceptor::setInterstitialImplementationPath(https.server.URLString("/missing.js"));
    auto missing = serve("https://cdn.test/mraid.js");
    ASSERT_TRUE(spinMRAIDInterceptor([&] { return missing->done(); }));
    // An error must not be followed by a finish, which would pass for an empty script.
    EXPECT_FALSE(missing->finished);
    EXPECT_TRUE(missing->error);

    AdServerResponse late;
    late.body = "late";
    late.delay = 60;  // seconds on the virtual clock
    https.server.serve("/late.js", late);
    HRNMRAIDInterceptor::setInterstitialImplementationPath(https.server.URLString("/late.js"));
    auto slow = serve("https://cdn.test/mraid.js");
    // The fetch must be under way before the clock moves, or its time-out would be counted from
    // the later time.
    ASSERT_TRUE(spinMRAIDInterceptor([&] { return https.server.requestCount("/late.js") == 1; }));
    // 10 + 1 = 11 seconds pass the time-out but stay well short of the 60 second delay, so the
    // late body cannot win.
    platform::Clock::advance(HRNMRAIDInterceptor::kScriptTimeout + 1);
    ASSERT_TRUE(spinMRAIDInterceptor([&] { return slow->done(); }));
    ASSERT_TRUE(slow->error);
    // The time-out's own code reaches the client, not the interceptor's general -1000.
    EXPECT_EQ(slow->error->code, platform::net::kURLErrorTimedOut);
}

}  // namespace
