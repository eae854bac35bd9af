/*
 * Checks that a slot makes its object once, lets it go on renewal and makes another on the next
 * request, also when threads ask together. Each test counts calls of its own make function through
 * a local slot, which joins the renewal list while it lives.
 */
#include "ads/foundation/HRNSharedInstance.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ads/foundation/HRNFreshSDKPerTest_test.h"

namespace {

// The number tells which call of make produced the object.
struct SharedSlotObject {
    explicit SharedSlotObject(int n) : number(n) {}
    int number;
};

TEST(HRNSharedInstance, MadeOnceUntilRenewedThenLetGoAndMadeAgain) {
    int made = 0;
    HRNSharedInstance<SharedSlotObject> slot(
        [&made] { return std::make_shared<SharedSlotObject>(++made); });
    EXPECT_FALSE(slot.exists());
    auto first = slot.get();
    EXPECT_EQ(slot.get(), first);
    EXPECT_TRUE(slot.exists());
    EXPECT_EQ(made, 1);

    // The weak reference watches the first object without keeping it alive, so after the reset
    // only the slot owns it.
    std::weak_ptr<SharedSlotObject> weakFirst = first;
    first.reset();
    HRNRenewSharedInstancesForTesting();
    EXPECT_TRUE(weakFirst.expired());  // the slot held the last reference
    EXPECT_FALSE(slot.exists());
    auto second = slot.get();
    EXPECT_EQ(second->number, 2);

    // A holder keeps the old object; the slot hands out the new one.
    HRNRenewSharedInstancesForTesting();
    EXPECT_EQ(second->number, 2);
    EXPECT_EQ(slot.get()->number, 3);
}

TEST(HRNSharedInstance, ThreadsAskingAtOnceGetOneObject) {
    int made = 0;
    HRNSharedInstance<SharedSlotObject> slot(
        [&made] { return std::make_shared<SharedSlotObject>(++made); });
    std::vector<std::shared_ptr<SharedSlotObject>> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element, and make runs under the slot's lock, so neither seen nor
    // made needs another lock.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&slot, &seen, i] { seen[i] = slot.get(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(made, 1);
    for (const auto& object : seen)
        EXPECT_EQ(object, seen.front());
}

}  // namespace
