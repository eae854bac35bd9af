/*
 * Exercises the bridge that saves API requests in the Core Data store and later replays them. A
 * recording lambda stands where the manager's queue would be, so nothing is sent and a test can
 * inspect what the bridge would have queued. The tests save requests through the bridge, change
 * the retry rules or the stored copies, ask for a replay, and then compare the recorded requests
 * with what is left in the store. The fixture's tests work on a store directory that is deleted
 * after each of them; the last test runs without the fixture and without Core Data.
 */
#include "puffin/networking/PFHTTPRequestStoreBridge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "puffin/core/PFPlatformFrameworks.h"
#include "puffin/networking/PFConfig.h"
#include "puffin/networking/PFHTTPRequestRetryRules.h"
#include "puffin/networking/PFWebviewHTTPAPIRequest.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// What the bridge handed to the manager's queue.
struct Queued {
    std::shared_ptr<PFHTTPAPIRequest> request;
    int64_t autoRetryOf;
    bool sendNow;
};

// Holds one persistence manager that the retry rules and the bridge both share, so a change made
// through either is visible to the other and to the direct store queries in the tests.
class PFHTTPRequestStoreBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PFRegisterClasses();
        persistence = PFHTTPRequestDataManager::create();
        rules = std::make_shared<PFHTTPRequestRetryRules>(persistence);
        // The two callbacks in the middle of the signature are dropped: nothing here completes a
        // request, so only the request, the retry allowance and the send flag are kept. Capturing
        // this is fine because TearDown destroys the bridge before the fixture goes.
        bridge = std::make_unique<PFHTTPRequestStoreBridge>(
            persistence, rules,
            [this](std::shared_ptr<PFHTTPAPIRequest> request, std::function<void()>,
                   std::function<void()>, int64_t autoRetryOf, bool sendNow) {
                queued.push_back({request, autoRetryOf, sendNow});
            });
    }

    // The store's file outlives the test in this process; the next test starts without it.
    void TearDown() override {
        // The path has to be read while the persistence manager still exists. The fixture's
        // references are then released before the directory is removed, so that the files are not
        // deleted under objects the fixture still keeps.
        const auto stores = persistence->applicationStoresDirectory();
        bridge.reset();
        rules.reset();
        persistence.reset();
        if (stores) std::filesystem::remove_all(*stores);
    }

    // Saves a request the way the tests need it and returns it, so that its tag and body can be
    // compared later. The inQueue flag decides whether the entry counts as already queued or as
    // stored offline, and populateOperationQueueFromCoreData picks by that difference.
    std::shared_ptr<PFHTTPAPIRequest> stored(std::shared_ptr<PFHTTPAPIRequest> request,
                                             bool inQueue,
                                             uint64_t retryCount = 0) {
        request->shouldRetry = true;
        request->retryCount = retryCount;
        bridge->saveRequestInCoreDataInOperationQueue(*request, inQueue);
        return request;
    }

    // Counts entries inside the context's own block, since managed objects belong to that context.
    // The call waits for the block, which is what makes capturing the local count by reference
    // valid.
    size_t storedCount(const std::string& path) {
        size_t count = 0;
        persistence->managedObjectContext()->performBlockAndWait(
            [&] { count = persistence->allRequestsWithPath(path).size(); });
        return count;
    }

    std::shared_ptr<PFHTTPRequestDataManager> persistence;
    std::shared_ptr<PFHTTPRequestRetryRules> rules;
    std::unique_ptr<PFHTTPRequestStoreBridge> bridge;
    std::vector<Queued> queued;
};

// Follows one entry through save, update and removal. The update must carry over the new retry
// count and body while leaving inOperationQueue as it was saved.
TEST_F(PFHTTPRequestStoreBridgeTest, StoredCopiesFollowTheirRequests) {
    auto request = stored(PFHTTPAPIRequest::create("/api/track"), true);
    EXPECT_EQ(storedCount("/api/track"), 1u);
    request->retryCount = 2;
    request->appendBodyArgumentKeyValue("extra", Value("x"));
    bridge->updateRequestInCoreData(*request);
    persistence->managedObjectContext()->performBlockAndWait([&] {
        auto entry = persistence->requestEntityWithUniqueId(request->tag);
        // A failed ASSERT returns from the enclosing lambda only, so the rest of the test would
        // still run after it.
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->valueForKey("retryCount"), Value(2));
        EXPECT_EQ(*entry->valueForKey("body").find("extra"), Value("x"));
        EXPECT_EQ(entry->valueForKey("inOperationQueue"), Value(true));
    });
    // Removal is ignored while shouldRetry is false, so the entry must survive the first call and
    // disappear only once the flag is set again.
    request->shouldRetry = false;
    bridge->removeRequestFromRetrySystem(*request);
    EXPECT_EQ(storedCount("/api/track"), 1u);
    request->shouldRetry = true;
    bridge->removeRequestFromRetrySystem(*request);
    EXPECT_EQ(storedCount("/api/track"), 0u);
}

// Four requests are stored and three come back, whatever their inOperationQueue flag was, because
// this is the start-up replay. Each must return as the class it was saved as, with that class's
// response mask.
TEST_F(PFHTTPRequestStoreBridgeTest, ReplayKeepsClassMaskBodyAndRetryCount) {
    auto event = stored(PFPIAHTTPAPIRequest::create("/post-install-event/iap"), true, 0);
    auto webview =
        stored(PFWebviewHTTPAPIRequest::create(PFConfig::getAPIEndpointWebPrefetch()), false, 0);
    auto show = stored(PFHTTPAPIRequest::create("/interstitial/show"), false, 0);
    auto ruleless = stored(PFHTTPAPIRequest::create("/not/in/the/table"), false);
    // A rule with retries, and a stored request that already used two of them.
    PFConfig::setObjectForKey(
        Value(Dictionary{{"/interstitial/show", Dictionary{{"maxTimesToRetry", 5}}}}),
        PFConfig::namespacedKey("apiRetryRules"));
    // The rules have to be read again after the configuration changes. It names just
    // /interstitial/show, yet the event and web prefetch paths are still expected to replay, so
    // setting it must not take away their rules.
    rules->updateApiRetryRules();
    show->retryCount = 2;
    bridge->updateRequestInCoreData(*show);

    bridge->initializeOperationQueueFromCoreData();
    ASSERT_EQ(queued.size(), 3u);
    // The replay order is not part of this test, so each entry is recognised by its path rather
    // than by its position.
    for (const Queued& q : queued) {
        EXPECT_FALSE(q.sendNow);
        EXPECT_TRUE(q.request->shouldRetry);
        const std::string path = q.request->url.path();
        if (path == "/post-install-event/iap") {
            EXPECT_EQ(q.request->className(), "PFPIAHTTPAPIRequest");
            EXPECT_EQ(q.request->body, event->body);
            // A replayed request is a new object with a new tag, so the old tag cannot be used to
            // find it.
            EXPECT_NE(q.request->tag, event->tag);
            EXPECT_TRUE(q.request->responseMask->contains("status"));
        } else if (path == PFConfig::getAPIEndpointWebPrefetch()) {
            EXPECT_EQ(q.request->className(), "PFWebviewHTTPAPIRequest");
            EXPECT_TRUE(q.request->responseMask->contains("cache_assets"));
            EXPECT_EQ(q.request->body, webview->body);
        } else {
            EXPECT_EQ(path, "/interstitial/show");
            EXPECT_EQ(q.request->retryCount, 2u);
            EXPECT_EQ(q.autoRetryOf, 3);  // five retries, two used
        }
    }
    // Replayed entries are gone; a path without a rule keeps its entry.
    EXPECT_EQ(storedCount("/post-install-event/iap"), 0u);
    EXPECT_EQ(storedCount("/interstitial/show"), 0u);
    EXPECT_EQ(storedCount("/not/in/the/table"), 1u);
}

// Two entries share a path and differ in the queue flag. Reconnecting must take the one saved with
// false and leave the other, which is still owned by a queue, or it would be sent twice.
TEST_F(PFHTTPRequestStoreBridgeTest, ReconnectionReplaysOnlyWhatWasStoredOffline) {
    stored(PFHTTPAPIRequest::create("/api/track"), true);
    auto offline = stored(PFHTTPAPIRequest::create("/api/track"), false);
    bridge->populateOperationQueueFromCoreData();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].request->body, offline->body);
    EXPECT_EQ(storedCount("/api/track"), 1u);
    bridge->populateOperationQueueFromCoreData();
    EXPECT_EQ(queued.size(), 1u);  // nothing stored offline any more
}

// Stored requests for this path are merged into batches of at most 50 items. The 100 single events
// and the array of 20 make 120 items, hence batches of 50, 50 and 20.
TEST_F(PFHTTPRequestStoreBridgeTest, BatchedPathsMergeTheirPayloads) {
    const std::string path = "/post-install-event/tracking";
    auto withPayload = [&](Value payload, uint64_t retryCount) {
        auto request = PFPIAHTTPAPIRequest::create(path);
        request->appendBodyArgumentKeyValue("track_info", std::move(payload));
        stored(request, true, retryCount);
    };
    for (int i = 0; i < 100; ++i)
        withPayload(Value(Dictionary{{"event", i}}), 3);
    // Saved with a retry count of 0, lower than the others. As it adds no items, it must not pull
    // the merged count down from 1 to 0 either.
    withPayload(Value(Array{}), 0);  // contributes nothing
    Array twenty;
    for (int i = 0; i < 20; ++i)
        twenty.emplace_back(Dictionary{{"event", 100 + i}});
    withPayload(Value(twenty), 1);
    // Its body has no track_info. It adds nothing to the batches, but its entry must still be
    // cleared, as the final count of 0 checks.
    stored(PFPIAHTTPAPIRequest::create(path), true);  // no payload at all

    bridge->initializeOperationQueueFromCoreData();
    ASSERT_EQ(queued.size(), 3u);
    size_t total = 0;
    std::vector<size_t> sizes;
    for (const Queued& q : queued) {
        const Value* items = q.request->body.find("track_info");
        ASSERT_TRUE(items && items->isArray());
        sizes.push_back(items->array()->size());
        total += items->array()->size();
        EXPECT_EQ(q.request->className(), "PFPIAHTTPAPIRequest");
        EXPECT_EQ(q.request->retryCount, 1u);  // the smallest count among the merged items
        EXPECT_EQ(q.autoRetryOf, 9);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 20}));
    EXPECT_EQ(total, 120u);
    EXPECT_EQ(storedCount(path), 0u);

    // Exactly 50 items is the boundary case: one full batch, with no empty second one behind it.
    queued.clear();
    for (int i = 0; i < 50; ++i)
        withPayload(Value(Dictionary{{"event", i}}), 0);
    bridge->initializeOperationQueueFromCoreData();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].request->body.find("track_info")->array()->size(), 50u);
}

// With Core Data marked absent before the manager is created, saving, updating, removing and
// replaying must all return quietly and hand nothing to the queue.
TEST(PFHTTPRequestStoreBridgeWithoutStore, EverythingIsANoOp) {
    PFRegisterClasses();
    platform::runtime::markFrameworkAbsent("CoreData");
    auto persistence = PFHTTPRequestDataManager::create();
    auto rules = std::make_shared<PFHTTPRequestRetryRules>(persistence);
    int calls = 0;
    PFHTTPRequestStoreBridge bridge(persistence, rules,
                                    [&](auto, auto, auto, int64_t, bool) { ++calls; });
    auto request = PFHTTPAPIRequest::create("/api/track");
    request->shouldRetry = true;
    bridge.saveRequestInCoreDataInOperationQueue(*request, false);
    bridge.updateRequestInCoreData(*request);
    bridge.removeRequestFromRetrySystem(*request);
    bridge.initializeOperationQueueFromCoreData();
    EXPECT_EQ(calls, 0);
}

}  // namespace
