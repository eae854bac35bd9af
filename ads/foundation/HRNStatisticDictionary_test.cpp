/*
 * Runs the dictionary on real queues and threads, so what each test may expect rests on queue
 * order rather than on timing. Changes are queued asynchronously, and a read waits on the same
 * serial queue, which makes it the barrier after which earlier changes must show. Notifications
 * take a second hop to the recording delegate's own queue, so the tests drain that queue, or
 * finish the dictionary, before they look at what was heard.
 */
#include "ads/foundation/HRNStatisticDictionary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ads/foundation/HRNJSONAdditions.h"
#include "platform/dispatch/Queue.h"

namespace {

using platform::Value;

// Records the notifications it hears, on a serial queue of its own (or none). Like the SDK
// application it only takes note: reading the dictionary from the notification would wait for
// the dictionary's queue, which finishing holds while it waits for this one.
class StatisticDictionaryRecordingDelegate : public HRNStatisticDictionaryDelegate {
  public:
    // Passing false leaves queue_ null, the case in which no notification may arrive. drain()
    // dereferences the queue, so it must not be called on such a delegate.
    explicit StatisticDictionaryRecordingDelegate(bool withQueue = true)
        : queue_(withQueue ? platform::Queue::serial("test.statistics-delegate") : nullptr) {}
    std::shared_ptr<platform::Queue> notificationQueue() override { return queue_; }
    void didUpdateStatisticDictionary(
        const std::shared_ptr<HRNStatisticDictionary>& dictionary) override {
        EXPECT_TRUE(queue_->isCurrent());
        // The notification queue writes heard_ while the test's thread reads it through heard(),
        // so both take the mutex, and heard() hands out a copy.
        std::lock_guard lock(mutex_);
        heard_.push_back(dictionary);
    }
    std::vector<std::shared_ptr<HRNStatisticDictionary>> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // Waits until everything queued on the notification queue so far was delivered.
    void drain() {
        // The queue is serial, so this empty block runs after everything queued before it, and
        // sync returns once it has run. Calling it from the notification queue itself would
        // deadlock.
        queue_->sync([] {});
    }

  private:
    std::shared_ptr<platform::Queue> queue_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<HRNStatisticDictionary>> heard_;
};

TEST(HRNStatisticDictionary, CountersStartFromZeroAndAddExactly) {
    auto statistics = HRNStatisticDictionary::create();
    statistics->incrementNumberForKeyShouldNotifyDelegate("up", false);
    statistics->decrementNumberForKeyShouldNotifyDelegate("down", false);
    for (int i = 0; i < 3; ++i)
        statistics->incrementNumberForKeyShouldNotifyDelegate("three", false);
    // Starts as the real 2.5. Adding the integer 1 then gives 3.5, as one real operand makes the
    // sum real.
    statistics->addDecimalNumberToNumberForKeyShouldNotifyDelegate(Value(2.5), "half", false);
    statistics->addDecimalNumberToNumberForKeyShouldNotifyDelegate(Value(1), "half", false);
    // INT64_MAX is 9223372036854775807. One more is 2^63, which no int64_t holds but a double
    // holds exactly, hence the exact comparison with 9223372036854775808.0 below.
    statistics->addDecimalNumberToNumberForKeyShouldNotifyDelegate(Value(INT64_MAX), "big", false);
    statistics->incrementNumberForKeyShouldNotifyDelegate("big", false);  // overflows into a real
    // The key is absent here, so what is refused is the addend, a text. The counter must not be
    // created at 0 on the way.
    statistics->addDecimalNumberToNumberForKeyShouldNotifyDelegate(Value("1"), "text", false);

    // This read waits for all the changes queued above, so no other synchronization is needed.
    EXPECT_EQ(statistics->objectForKeyedSubscript("up"), Value(1));
    EXPECT_EQ(statistics->objectForKeyedSubscript("down"), Value(-1));
    EXPECT_EQ(statistics->objectForKeyedSubscript("three"), Value(3));
    EXPECT_EQ(statistics->objectForKeyedSubscript("half"), Value(3.5));
    EXPECT_EQ(statistics->objectForKeyedSubscript("big"), Value(9223372036854775808.0));
    EXPECT_EQ(statistics->objectForKeyedSubscript("text"), std::nullopt);  // not a number
}

TEST(HRNStatisticDictionary, ChangesAgainstTheWrongKindOfValueAreIgnored) {
    auto statistics = HRNStatisticDictionary::create();
    statistics->setObjectForKeyedSubscript(Value(4), "count");
    statistics->setObjectForKeyedSubscript(Value("session"), "id");
    statistics->setObjectForKeyedSubscript(Value(true), "flag");
    // Each mismatch comes after the change that gave its key a value: a list operation on a
    // number, then increments on a text, a flag and a list.
    statistics->addObjectToArrayWithKeyShouldNotifyDelegate(Value("x"), "count", false);
    statistics->incrementNumberForKeyShouldNotifyDelegate("id", false);
    statistics->incrementNumberForKeyShouldNotifyDelegate("flag", false);  // a flag is no counter
    statistics->addObjectToArrayWithKeyShouldNotifyDelegate(Value("a"), "list", false);
    statistics->addObjectToArrayWithKeyShouldNotifyDelegate(Value(2), "list", false);
    statistics->incrementNumberForKeyShouldNotifyDelegate("list", false);

    // Comparing the whole dictionary also shows that the ignored changes added no stray keys and
    // that the list kept its mixed elements in call order.
    EXPECT_EQ(statistics->dictionary(), (platform::Dictionary{
                                            {"count", 4},
                                            {"flag", true},
                                            {"id", "session"},
                                            {"list", platform::Array{"a", 2}},
                                        }));

    statistics->setObjectForKeyedSubscript(std::nullopt, "id");  // removes
    EXPECT_EQ(statistics->objectForKeyedSubscript("id"), std::nullopt);
}

TEST(HRNStatisticDictionary, TheSnapshotSharesNothingWithLaterChanges) {
    auto statistics = HRNStatisticDictionary::create();
    statistics->addObjectToArrayWithKeyShouldNotifyDelegate(Value(1), "times", false);
    const platform::Dictionary before = statistics->dictionary();
    // Appends to the same list the snapshot already holds. A copy that shared its nested arrays
    // would show {1, 2} in `before` as well.
    statistics->addObjectToArrayWithKeyShouldNotifyDelegate(Value(2), "times", false);
    EXPECT_EQ(before.at("times"), Value(platform::Array{1}));
    EXPECT_EQ(statistics->dictionary().at("times"), Value(platform::Array{1, 2}));
}

TEST(HRNStatisticDictionary, ABurstOfChangesGivesOneNotification) {
    auto delegate = std::make_shared<StatisticDictionaryRecordingDelegate>();
    auto statistics = HRNStatisticDictionary::createWithDelegate(delegate);
    EXPECT_EQ(statistics->serialQueue()->label(), "com.heron.ads.statistics");

    // Ten changes queued before the queue runs any of them.
    statistics->serialQueue()->suspend();
    // While the queue is suspended the ten changes pile up. When it resumes, the first change
    // queues the notification block behind the other nine, and those find it already queued, so
    // one block follows all ten.
    for (int i = 0; i < 10; ++i)
        statistics->incrementNumberForKeyShouldNotifyDelegate("tclick", true);
    statistics->serialQueue()->resume();
    // The first read follows the changes, the second the notification block they queued.
    statistics->dictionary();
    statistics->dictionary();
    // The notification block only hands the call over to the delegate's queue, so that queue must
    // be drained too before counting.
    delegate->drain();
    auto heard = delegate->heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], statistics);
    EXPECT_EQ(statistics->objectForKeyedSubscript("tclick"), Value(10));
    // The flag has to be down again by now, or the next change would find a notification
    // apparently pending and queue none.
    EXPECT_FALSE(statistics->hasEnqueuedNotificationBlock());

    // One more after that call schedules the next one.
    statistics->incrementNumberForKeyShouldNotifyDelegate("tclick", true);
    // Two reads again: one to get past the change, one to get past the notification block it
    // queued.
    statistics->dictionary();
    statistics->dictionary();
    delegate->drain();
    EXPECT_EQ(delegate->heard().size(), 2u);
}

TEST(HRNStatisticDictionary, OnlyChangesThatAskNotifyAQueuedDelegate) {
    struct Case {
        const char* name;
        bool withQueue;
        bool notify;
        bool notified;  // how often depends on how the queue interleaves with the calls
    };
    const Case cases[] = {
        {"changes without notification", true, false, false},
        {"a delegate without a notification queue", false, true, false},
        {"changes with notification", true, true, true},
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<StatisticDictionaryRecordingDelegate>(c.withQueue);
        auto statistics = HRNStatisticDictionary::createWithDelegate(delegate);
        statistics->setObjectForKeyShouldNotifyDelegate(Value(1), "a", c.notify);
        statistics->incrementNumberForKeyShouldNotifyDelegate("b", c.notify);
        statistics->addObjectToArrayWithKeyShouldNotifyDelegate(Value(1), "c", c.notify);
        // Finishing stands in for drain(), which the case without a queue could not call.
        statistics->didFinishModifying();  // every notification delivered by now
        // Three changes may share a notification or get several, so only whether something was
        // heard is compared.
        EXPECT_EQ(!delegate->heard().empty(), c.notified) << c.name;
    }
}

TEST(HRNStatisticDictionary, FinishingDeliversEarlierNotificationsAndDropsLaterChanges) {
    auto delegate = std::make_shared<StatisticDictionaryRecordingDelegate>();
    auto statistics = HRNStatisticDictionary::createWithDelegate(delegate);
    // Slow the delegate's queue down so the notification is still queued when finishing starts.
    std::atomic<bool> release{false};
    // Occupies the delegate's serial queue until `release` is set, so the notification for "n"
    // cannot be delivered before then. The block refers to the local flag, which must outlive it.
    delegate->notificationQueue()->async([&] {
        while (!release)
            std::this_thread::yield();
    });
    statistics->incrementNumberForKeyShouldNotifyDelegate("n", true);
    // The release has to come from another thread, as this one is about to block in
    // didFinishModifying().
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    statistics->didFinishModifying();
    releaser.join();
    // Checked without a drain on purpose: had finishing not waited for the delivery, the list
    // could still be empty here.
    ASSERT_EQ(delegate->heard().size(), 1u);
    EXPECT_FALSE(statistics->allowDictionaryModification());
    // Finishing also lets go of the delegate.
    EXPECT_EQ(statistics->delegate(), nullptr);

    statistics->setObjectForKeyShouldNotifyDelegate(Value("late"), "n", true);
    statistics->incrementNumberForKeyShouldNotifyDelegate("m", true);
    // "n" keeps the 1 from before finishing rather than becoming "late", and "m" never appears.
    EXPECT_EQ(statistics->dictionary(), (platform::Dictionary{{"n", 1}}));
    delegate->drain();
    EXPECT_EQ(delegate->heard().size(), 1u);
}

TEST(HRNStatisticDictionary, TheDelegateIsHeldWeakly) {
    auto delegate = std::make_shared<StatisticDictionaryRecordingDelegate>();
    std::weak_ptr<StatisticDictionaryRecordingDelegate> watched = delegate;
    auto statistics = HRNStatisticDictionary::createWithDelegate(delegate);
    // Drops the only strong reference, so the delegate expires at once unless the dictionary kept
    // one of its own.
    delegate.reset();
    EXPECT_TRUE(watched.expired());
    // Asks for a notification with nobody left to hear it; the change itself must still count.
    statistics->incrementNumberForKeyShouldNotifyDelegate("n", true);
    EXPECT_EQ(statistics->objectForKeyedSubscript("n"), Value(1));
}

TEST(HRNStatisticDictionary, ChangesFromManyThreadsAllCount) {
    auto statistics = HRNStatisticDictionary::create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                statistics->incrementNumberForKeyShouldNotifyDelegate("hits", false);
        });
    // Joining first ensures that all 4 x 250 increments are queued before the read below, which
    // then waits for them and finds 1000. An increment that read and wrote outside the serial
    // queue could lose some.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(statistics->objectForKeyedSubscript("hits"), Value(1000));
}

TEST(HRNStatisticDictionary, DescriptionNamesTheQueueAndShowsTheContentsAsJSON) {
    auto statistics = HRNStatisticDictionary::createWithQueueLabel("test.stats", {});
    statistics->setObjectForKeyedSubscript(Value(3), "oar");
    const std::string text = statistics->description();
    char head[64];
    // How %p prints is up to the platform, so the expected head is built with the same format
    // instead of a fixed text. With a 64-bit pointer printed as 0x and 16 digits it takes 45
    // characters, well within the buffer.
    std::snprintf(head, sizeof head, "<HRNStatisticDictionary: %p>\n", statistics.get());
    platform::Error error;
    EXPECT_EQ(text, std::string(head) + "queue: test.stats\nstatistics: " +
                        *hrn_JSONStringPretty({{"oar", 3}}, true, &error));

    // Contents JSON cannot hold are shown by their description.
    statistics->setObjectForKeyedSubscript(Value(platform::Data(std::vector<uint8_t>{1, 2})),
                                           "bytes");
    // Only the opening brace and the bytes 1 and 2 as <0102> are checked, so the rest of the
    // description's layout is left open.
    EXPECT_NE(statistics->description().find("statistics: {"), std::string::npos);
    EXPECT_NE(statistics->description().find("<0102>"), std::string::npos);
}

}  // namespace
