// Post-install reports against the API peer, which checks each event's fields and records the
// body for the test to read back.

#include "puffin/core/PFAnalytics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Log.h"
#include "puffin/core/PFTestSupport_test.h"
#include "puffin/networking/PFAPIPeerFixture_test.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// The paths eventRequests() adds up. A report path left out of this list would go uncounted, and
// the tests that expect nothing to be sent could no longer notice a stray request on it.
constexpr const char* kEventPaths[] = {
    "/post-install-event/iap",
    "/post-install-event/misc-revenue",
    "/post-install-event/in-game-event",
    "/post-install-event/game-score",
    "/post-install-event/in-game-currency",
    "/post-install-event/tracking",
};

// Runs the reports against the peer server of the base fixture. The tests look at the requests
// that arrived there, so they have to wait for the request manager before they read.
class PFAnalyticsTest : public pftest::APIPeerFixture {
  protected:
    void SetUp() override {
        APIPeerFixture::SetUp();
        manager();  // trusting the peer, online
    }

    // The first call in a process settles whether there is an instance at all, so tests that
    // dereference the result start the session beforehand.
    std::shared_ptr<PFAnalytics> analytics() { return PFAnalytics::shared(); }

    size_t eventRequests() const {
        size_t count = 0;
        for (const char* path : kEventPaths)
            count += server.requestCount(path);
        return count;
    }

    // Sends a score as a marker and waits for it: every report made before it has gone out
    // by then (they share the request manager's queue).
    void flushReports() {
        // The count is taken before the marker goes out, so the helper also works after a test has
        // sent scores of its own.
        const size_t scores = server.requestCount("/post-install-event/game-score");
        analytics()->trackInGameScore(1);
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(waitFor(
            [&] { return server.requestCount("/post-install-event/game-score") == scores + 1; }));
    }
};

// Sends one report per case and compares the event that arrives, field by field, with the one
// written in the table. The cases mix static calls and instance methods, so both ways into the
// purchase path are covered.
TEST_F(PFAnalyticsTest, EachReportReachesThePeerWithItsEvent) {
    // Must come before the first analytics() call, which would otherwise fix the instance at null
    // and crash the dereference in the loop.
    Puffin::setSessionStarted(true);
    // The currency is not a field of its own: "CNY" is read from the keyword in the locale
    // identifier. The Chinese texts show that non-ASCII characters survive the trip.
    const platform::store::Product product{"com.example.small", "小包", "一点点", 6,
                                           "zh_CN@currency=CNY"};
    // Shared by two cases, since the same purchase given as separate fields or as a store product
    // must produce the same event. The receipt is the Base64 form of the bytes "receipt".
    const Dictionary smallPack{{"localized-title", "小包"},
                               {"localized-description", "一点点"},
                               {"price", 6},
                               {"currency", "CNY"},
                               {"productID", "com.example.small"},
                               {"receipt", "cmVjZWlwdA=="}};
    // The report function is handed the instance; the cases that test static calls ignore it.
    struct Case {
        const char* name;
        std::function<void(PFAnalytics&)> report;
        std::string path;
        std::string key;
        Value event;
    };
    const Case cases[] = {
        {"purchase from texts",
         [](PFAnalytics& a) {
             // A receipt given as text has to arrive unchanged, so "receipt text" is expected
             // below and not its Base64 form.
             a.trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
                 "receipt text", "Gold", "A pile", 4.99, "USD", "com.example.gold");
         },
         "/post-install-event/iap", "iap",
         Dictionary{{"localized-title", "Gold"},
                    {"localized-description", "A pile"},
                    {"price", 4.99},
                    {"currency", "USD"},
                    {"productID", "com.example.gold"},
                    {"receipt", "receipt text"}}},
        {"purchase from receipt bytes",
         [](PFAnalytics&) {
             // Goes in through the static entry with raw bytes, so the session check, the shared
             // instance and the encoding are all passed on the way.
             PFAnalytics::
                 trackInAppPurchaseEventProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifier(
                     platform::Data::fromString("receipt"), "小包", "一点点", 6, "CNY",
                     "com.example.small");
         },
         "/post-install-event/iap", "iap", smallPack},
        {"purchase of a store product",
         [&](PFAnalytics&) {
             PFAnalytics::trackInAppPurchaseEventProduct(platform::Data::fromString("receipt"),
                                                         product);
         },
         "/post-install-event/iap", "iap", smallPack},
        {"misc revenue",
         [](PFAnalytics& a) {
             // Type 2 has to come out as "Activity_2", and 0.1 has to survive the narrowing to a
             // float as 0.1.
             a.trackMiscRevenueGeneratingEventOfTypeAmountCurrencyFromSource(2, 0.1, "CNY", "ads");
         },
         "/post-install-event/misc-revenue", "misc-revenue",
         Dictionary{
             {"type", "Activity_2"}, {"amount", 0.1}, {"currency", "CNY"}, {"source", "ads"}}},
        {"custom event, default key",
         [](PFAnalytics& a) { a.trackCustomEventOfTypeAtIndex(3, -4); },
         "/post-install-event/in-game-event", "in-game-event",
         Dictionary{{"type", "Custom_Event_3"}, {"index", -4}, {"key", "default"}}},
        {"custom event with a key",
         [](PFAnalytics& a) { a.trackCustomEventOfTypeAtIndexWithKey(1, 9, "boss"); },
         "/post-install-event/in-game-event", "in-game-event",
         Dictionary{{"type", "Custom_Event_1"}, {"index", 9}, {"key", "boss"}}},
        {"score", [](PFAnalytics& a) { a.trackInGameScore(12.5); },
         "/post-install-event/game-score", "game-score", Dictionary{{"score", 12.5}, {"index", 0}}},
        {"score at an index, single precision",
         [](PFAnalytics& a) { a.trackInGameScoreAtIndex(1.0 / 3.0, 2); },
         "/post-install-event/game-score", "game-score",
         Dictionary{{"score", 0.33333334}, {"index", 2}}},
        {"currency balance",
         [](PFAnalytics& a) { a.trackPlayerCurrencyBalanceOfCurrency(250, "元"); },
         "/post-install-event/in-game-currency", "in-game-currency",
         Dictionary{{"balance", 250}, {"in-game-currency", "元"}, {"index", 0}}},
        {"currency balance at an index",
         [](PFAnalytics& a) { a.trackPlayerCurrencyBalanceOfCurrencyAtIndex(-7.25, "gold", 3); },
         "/post-install-event/in-game-currency", "in-game-currency",
         Dictionary{{"balance", -7.25}, {"in-game-currency", "gold"}, {"index", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a path. Without clearing, the count of 1 awaited below would be met
        // by an earlier case's request, and index 0 would return that one.
        server.clearRequests();
        c.report(*analytics());
        ASSERT_TRUE(waitFor([&] { return server.requestCount(c.path) == 1; }));
        const auto sent = server.requests(c.path)[0];
        // These two are the peer's own verdicts: the signature matched, and its check of the
        // event's fields found nothing to object to.
        EXPECT_TRUE(sent.signatureValid);
        EXPECT_EQ(sent.eventProblem, "");
        const auto body = sent.json();
        ASSERT_TRUE(body);
        const Value* event = body->find(c.key);
        ASSERT_TRUE(event);
        // Numbers compare by value: a whole price may come back as an integer.
        ASSERT_TRUE(event->isDictionary());
        // The loop below visits the expected names alone, so an extra field in the event would go
        // unseen without this comparison of sizes.
        EXPECT_EQ(event->dictionary()->size(), c.event.dictionary()->size());
        for (const auto& [name, expected] : *c.event.dictionary()) {
            const Value* value = event->find(name);
            ASSERT_TRUE(value) << name;
            if (expected.isNumber())
                EXPECT_EQ(value->asReal(), expected.asReal()) << name;
            else
                EXPECT_EQ(*value, expected) << name;
        }
        EXPECT_EQ(body->find("app")->asString(), pftest::kAppId) << "the standard fields too";
    }
    // The amount's text is the float's, not the double's 0.10000000149011612.
    server.clearRequests();
    // Reads the raw body instead of the parsed number, because the claim is about the digits
    // written.
    analytics()->trackMiscRevenueGeneratingEventOfTypeAmountCurrencyFromSource(1, 0.1, "CNY", "x");
    ASSERT_TRUE(
        waitFor([&] { return server.requestCount("/post-install-event/misc-revenue") == 1; }));
    // The comma after 0.1 proves that the digits end there; "0.10000000149011612" would not match.
    // It relies on another key following the amount in the event.
    EXPECT_NE(server.requests("/post-install-event/misc-revenue")[0].body.find("\"amount\":0.1,"),
              std::string::npos);
}

// Covers both level calls through the list they put in the body. The static calls are used without
// ever asking for the shared instance.
TEST_F(PFAnalyticsTest, LevelInfoGoesOutAsOneTrackingItem) {
    Puffin::setSessionStarted(true);
    struct Case {
        uint64_t mainLevel, subLevel;
        bool withSubLevel;
    };
    // The first case takes the longer call with sub level 2. The second takes the shorter one,
    // which must fill in sub level 0, and uses main level 0 to show that a zero level is not
    // refused as a zero event field is.
    for (const Case& c : {Case{4, 2, true}, Case{0, 0, false}}) {
        server.clearRequests();
        // Cut to whole seconds just like the reported timestamp. Left as a fraction, a start at
        // 1700000000.4 would lie above the 1700000000 that a report made at once carries.
        const int64_t before = static_cast<int64_t>(std::trunc(platform::Clock::wallNow()));
        if (c.withSubLevel)
            PFAnalytics::trackLevelInfoEventFieldMainLevelSubLevelDescription(
                "world", 7, c.mainLevel, c.subLevel, "boss beaten");
        else
            PFAnalytics::trackLevelInfoEventFieldMainLevelDescription("world", 7, c.mainLevel,
                                                                      "boss beaten");
        ASSERT_TRUE(
            waitFor([&] { return server.requestCount("/post-install-event/tracking") == 1; }));
        const int64_t after = static_cast<int64_t>(std::trunc(platform::Clock::wallNow()));
        const auto sent = server.requests("/post-install-event/tracking")[0];
        EXPECT_EQ(sent.eventProblem, "");
        const auto body = sent.json();
        ASSERT_TRUE(body);
        const Value* items = body->find("track_info");
        ASSERT_TRUE(items && items->isArray()) << sent.body;
        // An ASSERT, not an EXPECT: the element at index 0 is read next and has to exist.
        ASSERT_EQ(items->array()->size(), 1u);
        // A copy, because the timestamp is taken out of it below.
        Value item = (*items->array())[0];
        const int64_t timestamp = item.find("timestamp")->asInteger();
        EXPECT_GE(timestamp, before);
        EXPECT_LE(timestamp, after);
        // The timestamp has been checked against its bounds and has no fixed value. With it gone,
        // the rest can be compared as a whole, which also catches a surplus field.
        item.dictionary()->erase("timestamp");
        EXPECT_EQ(item, Value(Dictionary{{"event_label", "world"},
                                         {"event_field", 7},
                                         {"main_level", static_cast<int64_t>(c.mainLevel)},
                                         {"sub_level", static_cast<int64_t>(c.subLevel)},
                                         {"description", "boss beaten"},
                                         {"data_type", "level_info"}}));
    }
}

// Each case spoils a report and states the one line it must log, or null for silence. Whether
// anything was sent is settled once for the whole table at the end.
TEST_F(PFAnalyticsTest, InvalidReportsAreLoggedAndSendNothing) {
    Puffin::setSessionStarted(true);
    // Set before the cases run, as they look for the error lines on stderr.
    PFLog::setLogLevel(15);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(PFAnalytics&)> report;
        const char* logged;  // nullptr: refused without a word
    };
    const Case cases[] = {
        {"price not a number",
         [&](PFAnalytics& a) {
             // The other five fields are present, so it is the NaN alone that gets the purchase
             // refused.
             a.trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
                 "r", "t", "d", nan, "CNY", "p");
         },
         "IAP field invalid"},
        {"no receipt",
         [](PFAnalytics& a) {
             // The missing receipt first passes through the Base64 step, which must hand it on as
             // missing.
             a.trackInAppPurchaseEventProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
                 std::nullopt, "t", "d", 1, "CNY", "p");
         },
         "IAP field invalid"},
        {"no product",
         [](PFAnalytics& a) {
             // The receipt is good here. The missing product turns the five other fields into
             // missing ones, and that must still give one error line, not five.
             a.trackInAppPurchaseEventProductInstance(platform::Data::fromString("r"),
                                                      std::nullopt);
         },
         "IAP field invalid"},
        {"product of a locale without currency",
         [](PFAnalytics& a) {
             // "en_US" names no currency, so the product's code is empty and has to be treated as
             // missing.
             a.trackInAppPurchaseEventWithStringProduct(
                 "r", platform::store::Product{"p", "t", "d", 1, "en_US"});
         },
         "IAP field invalid"},
        {"misc revenue without source",
         [](PFAnalytics& a) {
             a.trackMiscRevenueGeneratingEventOfTypeAmountCurrencyFromSource(1, 1, "CNY",
                                                                             std::nullopt);
         },
         "Misc revenue event field invalid"},
        {"misc revenue of type 4",
         [](PFAnalytics& a) {
             // Type 4 lies just past the accepted range. Currency and source are given, so the
             // report gets as far as the type check, which logs nothing.
             a.trackMiscRevenueGeneratingEventOfTypeAmountCurrencyFromSource(4, 1, "CNY", "s");
         },
         nullptr},
        {"custom event of type 4",
         [](PFAnalytics& a) { a.trackCustomEventOfTypeAtIndexWithKey(4, 0, "k"); }, nullptr},
        {"custom event of type 0", [](PFAnalytics& a) { a.trackCustomEventOfTypeAtIndex(0, 0); },
         nullptr},
        {"custom event without key",
         [](PFAnalytics& a) { a.trackCustomEventOfTypeAtIndexWithKey(4, 0, std::nullopt); },
         "Custom Event field invalid"},
        {"balance without currency",
         [](PFAnalytics& a) { a.trackPlayerCurrencyBalanceOfCurrency(1, std::nullopt); },
         "Currency Balance field invalid"},
        {"level info with event field 0",
         [](PFAnalytics&) {
             // The session is started, so the call passes its gate, and the line expected below
             // comes from the field check in the longer method it forwards to.
             PFAnalytics::trackLevelInfoEventFieldMainLevelDescription("l", 0, 1, "d");
         },
         "Level info is invalid, invalid parameters"},
        {"level info without description",
         [](PFAnalytics&) {
             PFAnalytics::trackLevelInfoEventFieldMainLevelSubLevelDescription("l", 1, 1, 1,
                                                                               std::nullopt);
         },
         "Level info is invalid, invalid parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call to analytics() sits inside the capture too; with a session started it adds no
        // line of its own.
        const std::string out =
            pftest::unwrapped(pftest::stderrOf([&] { c.report(*analytics()); }));
        // Exactly one line is asked for, since a report passes through several methods and a
        // second check on the way would log it twice. In the silent cases the output must be
        // empty, not merely free of a known text.
        if (c.logged)
            EXPECT_EQ(pftest::occurrences(out, c.logged), 1) << out;
        else
            EXPECT_EQ(out, "");
    }
    // That nothing was sent cannot be waited for directly. Once the marker has arrived, a wrongly
    // accepted report queued before it would have arrived too and would raise the count.
    flushReports();
    EXPECT_EQ(eventRequests(), 1u) << "only the marker";
}

// Follows a process in which the publisher reports too early. It needs a process where shared()
// has not been used yet: an instance made by an earlier test would still be there and fail the
// null checks.
TEST_F(PFAnalyticsTest, BeforeASessionTheCallsWarnAndAnEarlyInstanceStaysAway) {
    PFLog::setLogLevel(15);
    platform::LogCapture capture;
    // Both calls stop at the session check and never reach shared(), so the direct call further
    // down is the first use of the instance.
    PFAnalytics::trackInAppPurchaseEventProduct(platform::Data::fromString("r"),
                                                platform::store::Product{"p", "t", "d", 1, ""});
    // The shorter level call must be the one named in the warning, which shows that it checks the
    // session before it forwards.
    PFAnalytics::trackLevelInfoEventFieldMainLevelDescription("l", 1, 1, "d");
    const std::string warning =
        "Puffin Integration Warning: startWithAppId:appSignature:delegate must be called before ";
    EXPECT_TRUE(capture.contains(warning + "+[PFAnalytics trackInAppPurchaseEvent:product:]"));
    EXPECT_TRUE(capture.contains(
        warning + "+[PFAnalytics trackLevelInfo:eventField:mainLevel:description:]"));

    // The instance asked for too early is never made, not even once a session has started.
    const std::string out =
        pftest::unwrapped(pftest::stderrOf([] { EXPECT_EQ(PFAnalytics::shared(), nullptr); }));
    EXPECT_EQ(pftest::occurrences(out, "Post Install Tracker failed, session not started"), 1);
    Puffin::setSessionStarted(true);
    // The session is now started, yet the stored null is returned again, because the static's
    // initializer does not run a second time.
    EXPECT_EQ(PFAnalytics::shared(), nullptr);
    // This purchase is complete, with a currency in its locale, and the session check lets it
    // pass. The missing instance is thus the one thing left to stop it.
    PFAnalytics::trackInAppPurchaseEventProduct(
        platform::Data::fromString("r"),
        platform::store::Product{"p", "t", "d", 1, "zh_CN@currency=CNY"});
    // Level reports need no instance.
    PFAnalytics::trackLevelInfoEventFieldMainLevelDescription("l", 1, 1, "d");
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/post-install-event/tracking") == 1; }));
    // The one request is the level report awaited above; the purchase made before it has left no
    // trace on any of the paths.
    EXPECT_EQ(eventRequests(), 1u);
}

}  // namespace
