// In-play ads against the API peer (batches of the catalog's in-play ads, each with its icon on
// the asset server) and the click-through of the facade: refills of 10 while a location holds
// fewer than 20, handing out oldest first, the show report, clicks one at a time.

#include "puffin/core/PFInPlayManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLOpening.h"
#include "puffin/core/PFAdFixture_test.h"
#include "puffin/core/PFInPlay.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFConfig.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// Most tests use this one location. InPlayDelegate counts cached ads for it alone, so a refill of
// "level-end" leaves `cached` unchanged.
constexpr const char* kInPlayManagerLocation = "menu";

// Counts what the delegate hears of in-play ads, on top of the recording delegate.
class InPlayDelegate : public pftest::RecordingDelegate {
  public:
    void didCacheInPlay(const std::string& location) override {
        if (location == kInPlayManagerLocation) ++cached;
    }
    // Each failure is kept as location, space, error number, such as "menu 5"; a call without a
    // location shows up as " 11". The tests read the list while they wait, so both sides take
    // `mutex`.
    void didFailToLoadInPlayWithError(const std::string& location, uint64_t error) override {
        std::lock_guard lock(mutex);
        failures.push_back(location + " " + std::to_string(error));
    }
    std::atomic<int> cached{0};
    std::mutex mutex;
    std::vector<std::string> failures;
};

class PFInPlayManagerTest : public pftest::AdFixture {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        pftest::AdFixture::SetUp();
        Puffin::setSessionStarted(true);
        Puffin::setDelegate(inPlay);
        // The manager is shared by the whole process. Ads or a click flag left by an earlier test
        // would change the counts here and make the first tap be ignored.
        PFInPlay::clearCache();
        manager()->setClickTriggered(false);
        // Makes "qengame" links open on this device. The click test relies on this, and on
        // "nosuchapp" staying unregistered.
        platform::ui::registerInstalledApplication("com.example.game", {"qengame"});
    }
    void TearDown() override {
        PFInPlay::clearCache();
        // Only the second-tap test turns the pause on. Turning it off here also covers that test
        // ending early, since the facade is shared as well.
        pf()->setShouldPauseClickForConfirmationInstance(false);
        pftest::AdFixture::TearDown();
    }

    static std::shared_ptr<PFInPlayManager> manager() { return PFInPlayManager::shared(); }
    static std::shared_ptr<Puffin> pf() { return Puffin::sharedPuffin(); }
    // Works on the copy that cacheDictionary() returns, so the count is a snapshot. A location
    // that was never filled has no entry and counts as 0.
    static size_t queued(const std::string& location = kInPlayManagerLocation) {
        auto queues = manager()->cacheDictionary();
        auto it = queues.find(location);
        return it == queues.end() ? 0 : it->second.size();
    }
    // Caches through the facade and waits until the queue holds `count` ads.
    void cacheUntil(size_t count) {
        // One call asks for at most one batch, so a test reaches 20 with cacheUntil(10) and then
        // cacheUntil(20), not with a single call.
        Puffin::cacheInPlay(std::string(kInPlayManagerLocation));
        // The count must match exactly. On a timeout the message shows the queue's size and the
        // API paths. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(waitFor([&] { return queued() == count; }))
            << queued() << " "
            << platform::json::serialize(Value([&] {
                   Array paths;
                   for (const auto& path : apiPaths(true))
                       paths.emplace_back(path);
                   return paths;
               }()))
                   .value_or("");
    }
    void settle() {
        // The condition is never true, so the loop runs for the whole 0.15 seconds. Tests use this
        // to give an unwanted request or callback time to appear before they check that there was
        // none.
        platform::RunLoop::main().runUntil([] { return false; }, 0.15);
    }
    bool opened(const std::string& url) const {
        for (const auto& one : platform::ui::openedURLs())
            if (one == url) return true;
        return false;
    }
    // An in-play entry of the catalog with changes.
    Value entry(const std::string& adId, const Dictionary& changes = {}) {
        Value ad = catalog.inPlayAd(adId);
        // Replaces top-level keys only: a change to "icons" must give the whole dictionary,
        // because nothing is merged inside it.
        for (const auto& [key, value] : changes)
            ad[key] = value;
        return ad;
    }

    std::shared_ptr<InPlayDelegate> inPlay = std::make_shared<InPlayDelegate>();
};

TEST_F(PFInPlayManagerTest, ALocationIsRefilledWithTenWhileItHoldsFewerThanTwenty) {
    cacheUntil(10);
    EXPECT_EQ(inPlay->cached, 10);
    cacheUntil(20);
    auto batches = server.requests("/api/get_batch");
    ASSERT_EQ(batches.size(), 2u);
    for (const auto& batch : batches) {
        EXPECT_TRUE(batch.signatureValid);
        auto body = batch.json();
        ASSERT_TRUE(body);
        EXPECT_EQ(*body->find("raw"), Value(true));
        EXPECT_EQ(body->find("cache")->asString(), "1");
        EXPECT_EQ(body->find("location")->asString(), kInPlayManagerLocation);
        // The amount is 10 both times, with 0 ads held and with 10 held: a refill asks for a fixed
        // batch, not for the number missing up to 20.
        EXPECT_EQ(*body->find("amount"), Value(10));
    }
    // Twenty: no refill.
    Puffin::cacheInPlay(std::string(kInPlayManagerLocation));
    settle();
    EXPECT_EQ(server.requestCount("/api/get_batch"), 2u);
    EXPECT_EQ(queued(), 20u);
    // Nineteen: ten more.
    ASSERT_TRUE(Puffin::getInPlay(std::string(kInPlayManagerLocation)));
    cacheUntil(29);
    EXPECT_EQ(server.requestCount("/api/get_batch"), 3u);
    EXPECT_EQ(inPlay->cached, 30);
    // Oldest first, each with its place.
    auto queue = manager()->cacheDictionary()[kInPlayManagerLocation];
    for (size_t i = 0; i < queue.size(); ++i)
        EXPECT_EQ(queue[i]->metaData.at("ad_id").asString(), "inplay-" + std::to_string(i + 2));
}

TEST_F(PFInPlayManagerTest, AnAdIsHandedOutOnceWithItsIconAndItsShowIsReported) {
    // Comes before the first hasInPlay, because the end of the test expects that answer ("0") to
    // be tracked as well as the later one ("1").
    PFConfig::setTrackingLevels(Value(Dictionary{{"system", true}}));
    EXPECT_FALSE(Puffin::hasInPlay(std::string(kInPlayManagerLocation)));
    cacheUntil(10);
    EXPECT_TRUE(Puffin::hasInPlay(std::string(kInPlayManagerLocation)));

    auto ad = Puffin::getInPlay(std::string(kInPlayManagerLocation));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->inPlayState, PFInPlay::kReady);
    EXPECT_EQ(ad->location, kInPlayManagerLocation);
    EXPECT_EQ(ad->appName, "Puffin Quest inplay-1");
    EXPECT_EQ(ad->appIcon, peers::puffinCatalogPicture("app-icon.png"));
    EXPECT_EQ(Value(ad->metaData), catalog.inPlayAd("inplay-1"));
    EXPECT_EQ(ad->inPlayManager.lock(), manager());
    EXPECT_EQ(queued(), 9u);
    EXPECT_EQ(
        Puffin::getInPlay(std::string(kInPlayManagerLocation))->metaData.at("ad_id").asString(),
        "inplay-2");

    // The ad left the queue when it was handed out, so its show report is built from the ad's own
    // dictionary and location.
    ad->show();
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/inplay/show") == 1; }));
    auto show = server.requests("/inplay/show")[0];
    EXPECT_TRUE(show.signatureValid);
    EXPECT_EQ(*show.json()->find("inplay-dictionary"), catalog.inPlayAd("inplay-1"));
    EXPECT_EQ(show.json()->find("location")->asString(), kInPlayManagerLocation);
    // An ad that is not ready reports nothing.
    ad->inPlayState = 0;
    ad->show();
    settle();
    EXPECT_EQ(server.requestCount("/inplay/show"), 1u);

    // The tracker hears each answer hasInPlay gave (recorded, or already sent to the server).
    auto answers = [&] {
        std::vector<std::string> found;
        // Searches arrays and dictionaries to any depth, so it works both on a request body and on
        // the tracker's own event list, whatever wraps the events.
        std::function<void(const Value&)> walk = [&](const Value& v) {
            if (const Value* event = v.find("event"); event && event->asString() == "ad-has" &&
                                                      v.find("kingdom")->asString() == "in-play")
                found.push_back(v.find("class")->asString());
            if (v.isArray())
                for (const auto& element : *v.array())
                    walk(element);
            if (v.isDictionary())
                for (const auto& [key, element] : *v.dictionary())
                    walk(element);
        };
        for (const auto& track : server.requests("/api/track"))
            if (auto body = track.json()) walk(*body);
        // Events already sent are older than those still held, so walking the requests first keeps
        // the answers in the order they were given.
        walk(Value(PFTrack::shared()->events()));
        return found;
    };
    // Waits for at least two answers, then compares the whole list, so a third answer would fail
    // the test.
    platform::RunLoop::main().runUntil([&] { return answers().size() >= 2; }, 5);
    EXPECT_EQ(answers(), (std::vector<std::string>{"0", "1"}));
}

TEST_F(PFInPlayManagerTest, AdsTakenOnSeveralThreadsWhileABatchArrivesAreEachHandedOutOnce) {
    cacheUntil(10);
    cacheUntil(20);
    // cacheUntil's ASSERT returns from the helper only. Without this check the test would go on
    // and dereference an ad that may not be there.
    ASSERT_FALSE(HasFatalFailure());
    std::mutex mutex;
    std::vector<std::string> handed{
        Puffin::getInPlay(std::string(kInPlayManagerLocation))->metaData.at("ad_id").asString()};
    // Ten more arrive while the threads take (never more than 18 of the 19 queued).
    Puffin::cacheInPlay(std::string(kInPlayManagerLocation));
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The check and the increment are separate steps, so the threads can overshoot. With
            // `taken` at 14 all four may pass the check and take one each, which gives 18. That is
            // still below the 19 queued, so the queue does not run empty.
            while (taken < 15) {
                Puffin::hasInPlay(std::string(kInPlayManagerLocation));
                if (auto ad = manager()->getInPlay(std::string(kInPlayManagerLocation))) {
                    ++taken;
                    std::lock_guard lock(mutex);
                    handed.push_back(ad->metaData.at("ad_id").asString());
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Every batch asked for has arrived whole.
    ASSERT_TRUE(waitFor([&] {
        // The expected total comes from the number of requests, not from a fixed 30, because the
        // number of refills depends on how the threads interleave.
        return inPlay->cached == static_cast<int>(10 * server.requestCount("/api/get_batch"));
    }));
    settle();
    std::set<std::string> all(handed.begin(), handed.end());
    EXPECT_EQ(all.size(), handed.size()) << "an ad was handed out twice";
    auto queues = manager()->cacheDictionary();
    // insert() reports false for an id already in the set, which catches an ad that was handed out
    // and is still queued.
    for (const auto& ad : queues[kInPlayManagerLocation])
        EXPECT_TRUE(all.insert(ad->metaData.at("ad_id").asString()).second);
    // Handed out plus still queued must equal all that arrived. With three batches and 18 taken by
    // the threads, 19 were handed out and 11 remain, which makes 30.
    EXPECT_EQ(all.size(), static_cast<size_t>(inPlay->cached.load())) << "an ad was lost";
}

TEST_F(PFInPlayManagerTest, AnEmptyLocationAnswersNothingAndStartsARefill) {
    EXPECT_EQ(Puffin::getInPlay(std::string("level-end")), nullptr);
    // The nil answer comes at once and the refill lands later. The test watches the queue because
    // the delegate's counter ignores this location.
    ASSERT_TRUE(waitFor([&] { return queued("level-end") == 10; }));
    auto batch = server.requests("/api/get_batch");
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].json()->find("location")->asString(), "level-end");
    // Without a location: nothing is asked for, the delegate hears error 11.
    server.clearRequests();
    EXPECT_EQ(Puffin::getInPlay(std::nullopt), nullptr);
    EXPECT_FALSE(Puffin::hasInPlay(std::nullopt));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(inPlay->mutex);
        return !inPlay->failures.empty();
    }));
    // The missing location reaches the delegate as an empty string, hence the leading space.
    EXPECT_EQ(inPlay->failures[0], " 11");
    settle();
    EXPECT_EQ(server.requestCount("/api/get_batch"), 0u);
}

TEST_F(PFInPlayManagerTest, BeforeASessionOnlyGetInPlayAnswersAndItsRefillFails) {
    Puffin::setSessionStarted(false);
    Puffin::cacheInPlay(std::string(kInPlayManagerLocation));
    EXPECT_FALSE(Puffin::hasInPlay(std::string(kInPlayManagerLocation)));
    bool answered = false;
    // Neither block may run: without a session the call ends before anything is sent, so it
    // reports no failure through its block either.
    manager()->getSuccessFailure(
        std::string(kInPlayManagerLocation), [&](const Dictionary&) { answered = true; },
        [&](const platform::Error&, const std::optional<Value>&) { answered = true; });
    // getInPlay needs no session: it answers, and the refill it asks for is refused (error 7).
    EXPECT_EQ(Puffin::getInPlay(std::string(kInPlayManagerLocation)), nullptr);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(inPlay->mutex);
        return !inPlay->failures.empty();
    }));
    // Waits on after the first failure, so that a second one from cacheInPlay or hasInPlay would
    // show up in the exact comparison below.
    settle();
    {
        std::lock_guard lock(inPlay->mutex);
        EXPECT_EQ(inPlay->failures, (std::vector<std::string>{"menu 7"}));
    }
    EXPECT_EQ(server.requestCount("/api/get_batch"), 0u);
    EXPECT_EQ(server.requestCount("/inplay/get"), 0u);
    EXPECT_FALSE(answered);
}

TEST_F(PFInPlayManagerTest, ASingleGetAsksForTheLocationsAdsAtOnce) {
    std::optional<Dictionary> answer;
    // No location, so nothing is sent. The single "/inplay/get" counted below belongs to the next
    // call.
    manager()->getSuccessFailure(std::nullopt, nullptr, nullptr);
    manager()->getSuccessFailure(
        std::string(kInPlayManagerLocation), [&](const Dictionary& response) { answer = response; },
        nullptr);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(Value(*answer), Value(Dictionary{{"interstitials", Array{}}}));
    auto gets = server.requests("/inplay/get");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_TRUE(gets[0].signatureValid);
    auto body = gets[0].json();
    EXPECT_EQ(*body->find("raw"), Value(true));
    EXPECT_EQ(body->find("cache")->asString(), "1");
    EXPECT_EQ(body->find("location")->asString(), kInPlayManagerLocation);
}

// An icon that cannot be had, is not fetched over http(s), or is no picture leaves its ad out:
// a server never makes a file of the device, or any bytes, an ad's icon.
TEST_F(PFInPlayManagerTest, AnAdWhoseIconCannotBeFetchedIsSkipped) {
    // A real picture on disk, so the ad that points to it is left out because of its file URL and
    // not because of its bytes.
    const auto localPicture = platform::AppHome::temporary() / "local.png";
    ASSERT_TRUE(platform::files::writeAtomically(localPicture,
                                                 peers::puffinCatalogPicture("app-icon.png")));
    // Text served over http with a picture's name and content type: only a look at the bytes can
    // tell that it is no picture.
    assets.put("/images/passwd.png", platform::Data::fromString("root:x:0:0:root:/root:/bin/sh\n"),
               "image/png");
    const std::string icons[] = {
        assets.URLString("/images/none.png"),
        "file:///etc/passwd",
        "file://" + localPicture.string(),
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
        "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
        "javascript:alert(1)",
        "ftp://127.0.0.1/icon.png",
        assets.URLString("/images/passwd.png"),
    };
    // Good ads stand first and last around the seven bad ones. This shows that a bad icon neither
    // stops the batch nor changes the order of the rest.
    Array entries{entry("a")};
    for (size_t i = 0; i < std::size(icons); ++i)
        entries.push_back(
            entry("skipped-" + std::to_string(i),
                  {{"icons", Dictionary{{"sm", "x"}, {"md", "x"}, {"lg", icons[i]}}}}));
    entries.push_back(entry("c"));
    server.serve("/api/get_batch",
                 peers::PuffinAPIReply::json(Dictionary{{"interstitials", std::move(entries)}}));
    // Must exist before the batch is asked for, so that it sees the line logged when the file URL
    // is refused.
    platform::LogCapture log;
    cacheUntil(2);
    // Two queued ads could also be "a" and a wrongly accepted one. The extra time lets the rest of
    // the batch arrive before the count and ids are checked.
    settle();
    EXPECT_EQ(inPlay->cached, 2);
    auto queue = manager()->cacheDictionary()[kInPlayManagerLocation];
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0]->metaData.at("ad_id").asString(), "a");
    EXPECT_EQ(queue[1]->metaData.at("ad_id").asString(), "c");
    EXPECT_TRUE(log.contains("not loading file:///etc/passwd"));
}

TEST_F(PFInPlayManagerTest, AFailedBatchIsALoadErrorAndKeepsTheQueue) {
    cacheUntil(10);
    struct Case {
        peers::PuffinAPIReply reply;
        std::string failure;
    };
    const std::vector<Case> cases{
        {peers::PuffinAPIReply::json(Dictionary{{"status", 500}}, 500), "menu 5"},
        {peers::PuffinAPIReply::schemaMismatch("/api/get_batch"), "menu 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.body);
        {
            std::lock_guard lock(inPlay->mutex);
            // Drops the previous case's failure so that failures[0] belongs to this one. The lock
            // ends with the block, because the delegate needs the same mutex to record the next
            // failure.
            inPlay->failures.clear();
        }
        server.serve("/api/get_batch", c.reply);
        // The queue still holds 10, below the limit of 20, so each case does send a request.
        Puffin::cacheInPlay(std::string(kInPlayManagerLocation));
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(inPlay->mutex);
            return !inPlay->failures.empty();
        }));
        std::lock_guard lock(inPlay->mutex);
        EXPECT_EQ(inPlay->failures[0], c.failure);
        EXPECT_EQ(queued(), 10u);
    }
}

TEST_F(PFInPlayManagerTest, AClickGoesToItsDeepLinkOrItsLinkThroughTheClickThrough) {
    struct Case {
        const char* what;
        Dictionary changes;
        std::string opens;
        bool deepLink;
    };
    // `opens` is the URL the click must end at, and `deepLink` says whether the ad's deep link was
    // the one used. The third case has a deep link that no app takes, so it falls back to the
    // landing page.
    const std::vector<Case> cases{
        {"link", {}, catalog.landingURL("x"), false},
        {"deep link the device opens",
         {{"deep-link", "qengame://level/3"}},
         "qengame://level/3",
         true},
        {"deep link no app takes",
         {{"deep-link", "nosuchapp://x"}},
         catalog.landingURL("x"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        manager()->setClickTriggered(false);
        PFInPlay ad;
        // The ad is built by hand with the fields a queued one would have, so the click can be
        // tested without fetching a batch.
        ad.inPlayState = PFInPlay::kReady;
        ad.location = kInPlayManagerLocation;
        ad.metaData = *entry("x", c.changes).dictionary();
        ad.inPlayManager = manager();
        ad.click();
        ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 1; }));
        ASSERT_TRUE(waitFor([&] { return opened(c.opens); }));
        auto body = server.requests("/api/click")[0].json();
        ASSERT_TRUE(body);
        // False only when the deep link itself opens. The third case expects true although its ad
        // carries a deep link, because the landing page was used.
        EXPECT_EQ(*body->find("retarget_reinstall"), Value(!c.deepLink));
        EXPECT_EQ(body->find("ad_id")->asString(), "x");
        EXPECT_EQ(body->find("location")->asString(), kInPlayManagerLocation);
        auto impression = manager()->impression();
        ASSERT_TRUE(impression);
        EXPECT_EQ(impression->type(), PFImpression::InPlay);
        EXPECT_EQ(impression->view(), nullptr);
        // The click-through ended it with "resetClick": the next tap counts again.
        EXPECT_FALSE(manager()->clickTriggered());
    }
}

TEST_F(PFInPlayManagerTest, ASecondTapWhileAClickIsHandledIsIgnored) {
    // With the pause on, a click stays open until didPassAgeGateInstance answers, which leaves
    // time for a second tap.
    pf()->setShouldPauseClickForConfirmationInstance(true);
    PFInPlay ad;
    ad.inPlayState = PFInPlay::kReady;
    ad.location = kInPlayManagerLocation;
    ad.metaData = *entry("x").dictionary();
    ad.inPlayManager = manager();
    ad.click();
    ad.click();
    EXPECT_TRUE(manager()->clickTriggered());
    EXPECT_EQ(inPlay->count("didPauseClickForConfirmation"), 1u);
    pf()->didPassAgeGateInstance(true);
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 1; }));
    EXPECT_FALSE(manager()->clickTriggered());

    // Coming back to the application also ends a click.
    ad.click();
    EXPECT_TRUE(manager()->clickTriggered());
    // The flag is checked right after the post, without waiting: the manager's observer has to
    // clear it before post() returns.
    platform::NotificationCenter::defaultCenter().post(
        platform::ui::kApplicationDidBecomeActiveNotification);
    EXPECT_FALSE(manager()->clickTriggered());
    ad.click();
    // Three pauses: the first tap, the tap after the gate was passed and the tap after coming
    // back. The ignored tap adds none.
    EXPECT_EQ(inPlay->count("didPauseClickForConfirmation"), 3u);
    // A refusal also ends the click: the delegate hears error 2 for the location and the flag is
    // cleared, so later taps count.
    pf()->didPassAgeGateInstance(false);
    ASSERT_TRUE(waitFor([&] { return inPlay->has("didFailToRecordClick menu 2"); }));
    EXPECT_FALSE(manager()->clickTriggered());
}

}  // namespace
