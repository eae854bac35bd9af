/*
 * Checks the URL stash and the auto-click protection. The stash tests share the process-wide
 * stash, so those that add a URL remove it again at the end. The protection tests go from reading
 * a configuration dictionary to counting the requests that reach a local ad server peer.
 */
#include "ads/foundation/HRNAdURLStash.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNPinger.h"
#include "peers/adserver/AdServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/View.h"

namespace {

using platform::net::URL;

// Gives the canonical form back as text, so that the table below can compare plain strings.
std::optional<std::string> canonical(const std::string& text) {
    auto result = HRNAdURLStash::canonicalURLForURL(URL::parse(text));
    return result ? std::optional(result->absoluteString()) : std::nullopt;
}

TEST(HRNAdURLStashTest, CanonicalForm) {
    struct Case {
        const char* url;
        const char* canonical;
    };
    // The "#a#b" row loses only "#b", since the cut is at the last hash. The 8080 row keeps its
    // final slash, since a URL with an explicit port is returned before any edit.
    const Case cases[] = {
        {"http://ads.test/page/", "http://ads.test:80/page"},
        {"http://ads.test:80/page", "http://ads.test:80/page"},
        {"https://ads.test/page", "https://ads.test:80/page"},
        {"http://ads.test:8080/page/", "http://ads.test:8080/page/"},
        {"http://ads.test/p#a#b", "http://ads.test:80/p#a"},
        {"http://ads.test", "http://ads.test:80"},
        {"http://ads.test?q=1", "http://ads.test:80?q=1"},
        {"http://user@ads.test/x", "http://user@ads.test:80/x"},
        // only the authority's host gains the port
        {"http://ads.test/ads.test/?next=ads.test", "http://ads.test:80/ads.test/?next=ads.test"},
        {"about:blank", "about:blank"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonical(c.url), c.canonical) << c.url;
    EXPECT_FALSE(HRNAdURLStash::canonicalURLForURL(std::nullopt));
}

TEST(HRNAdURLStashTest, HoldsViewsWeaklyUnderTheirCanonicalURL) {
    // Holds only if no earlier test in the process left an entry behind.
    EXPECT_FALSE(HRNAdURLStash::hasStashedURLs());
    auto view = std::make_shared<platform::ui::View>();
    HRNAdURLStash::addForView(URL::parse("http://ads.test/creative/"), view);
    EXPECT_TRUE(HRNAdURLStash::hasStashedURLs());
    EXPECT_EQ(HRNAdURLStash::viewForURL(URL::parse("http://ads.test/creative#top")), view);
    EXPECT_EQ(HRNAdURLStash::viewForURL(URL::parse("http://ads.test:80/creative")), view);
    EXPECT_EQ(HRNAdURLStash::viewForURL(URL::parse("http://ads.test:8080/creative")), nullptr);

    // The stash never keeps a view alive.
    std::weak_ptr<platform::ui::View> weak = view;
    // This was the only strong reference, so the view is destroyed here, while its entry stays in
    // the map until the remove below.
    view.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(HRNAdURLStash::viewForURL(URL::parse("http://ads.test/creative")), nullptr);

    HRNAdURLStash::remove(URL::parse("http://ads.test/creative"));
    EXPECT_FALSE(HRNAdURLStash::hasStashedURLs());
}

TEST(HRNAdURLStashTest, LookupsFromLoadingThreadsWhileViewsComeAndGo) {
    // Views numbered by their tags replace one another under one URL: every other one is kept
    // until the next kept one comes, the rest go at once. A lookup from another thread meanwhile
    // finds nothing or a view it may use, never one older than a view it already found, and
    // finds the last view once the adding is over.
    auto url = URL::parse("http://ads.test/race");
    constexpr int64_t kViews = 2000;
    // Only the flag is shared while both threads run. The two counters belong to the reader, and
    // the main thread reads them after the join.
    std::atomic<bool> done = false;
    int64_t backwards = 0;
    int64_t lastFound = 0;
    std::thread reader([&] {
        // Allows up to 1000 lookups once the adding is over, so a stash that never yields the last
        // view fails the expectations below instead of looping for ever.
        for (int afterDone = 0; afterDone < 1000 && lastFound != kViews;) {
            // The flag is read before the lookup, so each counted attempt is sure to start after
            // the last add.
            if (done) ++afterDone;
            auto view = HRNAdURLStash::viewForURL(url);
            if (!view) continue;
            if (view->tag() < lastFound) ++backwards;
            lastFound = view->tag();
        }
    });
    std::shared_ptr<platform::ui::View> kept;
    for (int64_t tag = 1; tag <= kViews; ++tag) {
        auto view = std::make_shared<platform::ui::View>();
        view->setTag(tag);
        HRNAdURLStash::addForView(url, view);
        // Keeping tag 2 lets go of nothing, keeping tag 4 lets go of tag 2, and so on. kViews must
        // be even: 2000 is then kept, and the reader can still find it after the loop.
        if (tag % 2 == 0) kept = view;
    }
    done = true;
    reader.join();
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(lastFound, kViews);
    HRNAdURLStash::remove(url);
    EXPECT_EQ(HRNAdURLStash::viewForURL(url), nullptr);
}

TEST(HRNAutoClickProtectionTest, ReadsTheConfiguration) {
    // No dictionary gives no object, whereas an empty dictionary gives one with protection off and
    // no template list.
    EXPECT_EQ(HRNAutoClickProtection::initWithDictionary(std::nullopt), nullptr);
    auto none = HRNAutoClickProtection::initWithDictionary(platform::Dictionary{});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->enabled());
    EXPECT_FALSE(none->reportingURLStringTemplates());

    // The number 3 among the reporting URLs is dropped; only the string becomes a template.
    auto full = HRNAutoClickProtection::initWithDictionary(platform::Dictionary{
        {"enable_protection", true},
        {"reporting_urls",
         platform::Array{std::string("http://r.test/a?u={NAVIGATION_URL}"), int64_t(3)}}});
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->enabled());
    EXPECT_EQ(full->reportingURLStringTemplates(),
              (std::vector<std::string>{"http://r.test/a?u={NAVIGATION_URL}"}));

    // Without a navigation URL the result has no entry for it, rather than an empty one.
    EXPECT_EQ(HRNAutoClickProtection::navigationBlockedUserInfo(std::string("d"), std::nullopt),
              (platform::Dictionary{{"debugDialog", std::string("d")}}));
}

TEST(HRNAutoClickProtectionTest, ReportsABlockedOpenToEveryTemplate) {
    platform::Clock::useVirtual();
    peers::AdServer server;
    ASSERT_GT(server.start(0), 0);
    auto protection = HRNAutoClickProtection::initWithDictionary(platform::Dictionary{
        {"enable_protection", true},
        {"reporting_urls",
         platform::Array{server.URLString("/spam?nav={NAVIGATION_URL}&again={NAVIGATION_URL}"),
                         server.URLString("/spam2")}}});
    protection->reportSpamOpenActionWithAdDebugDialogStringNavigationURLString(
        std::string("dialog"), std::string("https://shop.test/a b?x=1&y=2"));
    // The pings arrive while the main run loop turns, so the test runs it until each path has had
    // one request or the limit of 20 is reached.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return server.requestCount("/spam") == 1 && server.requestCount("/spam2") == 1; },
        20));
    // The colon, slashes, "?", "=" and "&" of the navigation URL are escaped too, so its "&y=2"
    // cannot pass for a parameter of the ping. Both placeholders in the template are filled.
    const std::string escaped = "https%3A%2F%2Fshop.test%2Fa%20b%3Fx%3D1%26y%3D2";
    EXPECT_EQ(server.requests("/spam")[0].query, "nav=" + escaped + "&again=" + escaped);

    // An empty list pings nothing.
    auto empty = HRNAutoClickProtection::initWithDictionary(
        platform::Dictionary{{"reporting_urls", platform::Array{}}});
    empty->reportSpamOpenActionWithNavigationURLString(std::string("x"));
    // The condition is never true, so the loop runs for its full 0.3 and gives an unwanted ping
    // time to arrive. The total then has to remain the 2 requests from above.
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
