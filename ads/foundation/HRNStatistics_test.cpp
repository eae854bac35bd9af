/*
 * Checks the persistent lists, the single timings, and the named timings reached through
 * HRNStatistics. Persistence is tested by filling one object, letting it go, and attaching a
 * second one to the same identifier, with the user defaults read directly in between. Elapsed
 * times come from a virtual clock that the tests advance themselves, so they are compared exactly.
 */
#include "ads/foundation/HRNStatistics.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/HRNAbsoluteTime.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::UserDefaults;

class HRNStatisticsTest : public ::testing::Test {
  protected:
    // With the virtual clock, time moves by what a test advances, so 2.5 seconds are 2500 ms
    // without any sleeping.
    void SetUp() override { platform::Clock::useVirtual(); }
};

TEST_F(HRNStatisticsTest, ListsSurviveInANewCoreWithTheSameIdentifier) {
    const Dictionary fill = {{"fill_status_allocation_id", "a1"}, {"fill_status_exit", "0"}};
    {
        auto core = HRNStatisticsCore::create();
        core->appendStringToArrayForKey("early", "adapter_exit");  // detached: memory only
        // Attaching finds nothing stored to merge and does not save. "early" reaches the store
        // with the next append, which writes the whole dictionary.
        core->setIdentifier("unit-1");
        core->appendStringToArrayForKey("3", "adapter_exit");
        core->appendStringToArrayForKey("120", "adapter_duration");
        core->appendDictionaryToArrayForKey(fill, "adapter_fill_status");
        core->appendStringToArrayForKey("gone", "scratch");
        core->removeObjectForKey("scratch");
        EXPECT_EQ(core->arrayForKey("adapter_exit"), (Array{"early", "3"}));
        EXPECT_EQ(core->arrayForKey("scratch"), std::nullopt);
        // The check below reads the defaults directly, past the core's queue, so the queued saves
        // must be done first.
        core->applicationWillTerminate();
    }
    const Dictionary expected = {{"adapter_exit", Array{"early", "3"}},
                                 {"adapter_duration", Array{"120"}},
                                 {"adapter_fill_status", Array{fill}}};
    EXPECT_EQ(UserDefaults::standard().dictionary("heron_stats_unit-1"), expected);

    auto next = HRNStatisticsCore::create();
    // Loading is queued too, but the read that follows waits for it.
    next->setIdentifier("unit-1");
    EXPECT_EQ(next->statistics(), expected);
    // Another unit's statistics are its own.
    auto other = HRNStatisticsCore::create();
    other->setIdentifier("unit-2");
    EXPECT_TRUE(other->statistics().empty());
}

TEST_F(HRNStatisticsTest, StoredListsMergeIntoTheCoreOnceAndNonListsAreReplaced) {
    UserDefaults::standard().set("heron_stats_u",
                                 Dictionary{{"a", Array{"stored"}}, {"text", "not a list"}});
    auto core = HRNStatisticsCore::create();
    // Clashes with the stored list "a". The stored list replaces it rather than being joined to
    // it, so "mine" is gone after attaching, while "b" has no stored counterpart and stays.
    core->appendStringToArrayForKey("mine", "a");
    core->appendStringToArrayForKey("kept", "b");
    core->setIdentifier("u");
    EXPECT_EQ(core->statistics(),
              (Dictionary{{"a", Array{"stored"}}, {"b", Array{"kept"}}, {"text", "not a list"}}));
    // "text" came from the store as a plain text, so the append starts a new list instead of
    // failing.
    core->appendStringToArrayForKey("v", "text");
    EXPECT_EQ(core->arrayForKey("text"), Array{"v"});

    // The same identifier again reads nothing: a change made behind the core's back stays out.
    UserDefaults::standard().set("heron_stats_u", Dictionary{{"a", Array{"changed"}}});
    core->setIdentifier("u");
    EXPECT_EQ(core->arrayForKey("a"), Array{"stored"});
    // A stored value that is no dictionary reads as no data.
    UserDefaults::standard().set("heron_stats_w", "junk");
    core->setIdentifier("w");
    // The switch to "w" merged nothing, and it did not clear what was loaded under "u" either.
    EXPECT_EQ(core->arrayForKey("a"), Array{"stored"});
    // Detached again, changes stay in memory.
    core->setIdentifier("");
    core->appendStringToArrayForKey("x", "z");
    core->applicationWillTerminate();
    // The prefix alone would be the key if an empty identifier were treated like any other, so
    // nothing may be stored there.
    EXPECT_EQ(UserDefaults::standard().object("heron_stats_"), std::nullopt);
}

TEST_F(HRNStatisticsTest, TimingStatesAndElapsedMilliseconds) {
    HRNMonotonicClockInit();
    auto timing = HRNTiming::create("fetch");
    EXPECT_EQ(timing->category(), "fetch");

    // An end before any start leaves it unset.
    timing->end();
    EXPECT_EQ(timing->startTimestamp(), 0u);
    EXPECT_EQ(timing->endTimestamp(), 0u);
    EXPECT_FALSE(timing->isActive());
    EXPECT_EQ(timing->elapsedMilliseconds(), 0u);

    struct Case {
        bool explicitEnd;
        uint64_t whileRunning;
    };
    // One timing object serves both rounds, so the second start must also clear the first round's
    // end. After 2.5 s of running, the plain timing reports 2500, while the one with an explicit
    // end reports 0 until end() is called.
    for (const Case c : {Case{false, 2500}, Case{true, 0}}) {
        timing->setExplicitEnd(c.explicitEnd);
        timing->start();
        EXPECT_TRUE(timing->isActive());
        EXPECT_NE(timing->startTimestamp(), 0u);
        platform::Clock::advance(2.5);
        EXPECT_EQ(timing->elapsedMilliseconds(), c.whileRunning) << c.explicitEnd;
        timing->end();
        EXPECT_FALSE(timing->isActive());
        platform::Clock::advance(1);
        // The second that passed after end() must not count: 2500, not 3500.
        EXPECT_EQ(timing->elapsedMilliseconds(), 2500u) << c.explicitEnd;
        EXPECT_EQ(timing->elapsedMillisecondsString(), "2500");
    }
    // Starting an ended timing runs it again from now.
    timing->start();
    // Active means a start without an end, so starting again has to clear the old end timestamp.
    EXPECT_EQ(timing->endTimestamp(), 0u);
    timing->reset();
    EXPECT_EQ(timing->startTimestamp(), 0u);
    EXPECT_FALSE(timing->isActive());

    auto unnamed = HRNTiming::create();
    // rfind with position 0 can match only at the beginning, so this tests for a prefix. The rest
    // is an address, which differs from run to run.
    EXPECT_EQ(unnamed->category().rfind("HRNTiming (0x", 0), 0u) << unnamed->category();
    EXPECT_EQ(timing->description().rfind("HRNTiming (0x", 0), 0u);
    EXPECT_NE(timing->description().find("fetch"), std::string::npos);
}

TEST_F(HRNStatisticsTest, ACopyKeepsCategoryAndTimestamps) {
    auto timing = HRNTiming::create("adapter");
    timing->setStartTimestamp(10);
    timing->setEndTimestamp(250);
    // The whole dictionary is compared: category, start and end are all that is represented, so
    // the explicit-end flag is not among them.
    EXPECT_EQ(timing->dictionaryRepresentation(),
              (Dictionary{{"category", "adapter"}, {"start", int64_t{10}}, {"end", int64_t{250}}}));
    auto copy = timing->copy();
    EXPECT_NE(copy, timing);
    EXPECT_EQ(copy->category(), "adapter");
    // 250 - 10: timestamps count milliseconds, so elapsed time is their plain difference.
    EXPECT_EQ(copy->elapsedMilliseconds(), 240u);
    // A real is accepted where an integer is normally stored, and with no end given the timing
    // counts as still running.
    auto partial = HRNTiming::createWithDictionaryRepresentation({{"start", 5.0}});
    EXPECT_EQ(partial->startTimestamp(), 5u);
    EXPECT_TRUE(partial->isActive());
    // A stored time far beyond any integer is held to the limit rather than converted.
    auto huge = HRNTiming::createWithDictionaryRepresentation({{"start", 1e300}});
    // Converting an out-of-range real to an integer is undefined in C++. The limit is that of
    // int64_t, the type timestamps are stored as, although the getter returns uint64_t.
    EXPECT_EQ(huge->startTimestamp(), uint64_t(std::numeric_limits<int64_t>::max()));
}

TEST_F(HRNStatisticsTest, TimingsSurviveInANewManagerWithTheSameIdentifier) {
    HRNMonotonicClockInit();
    uint64_t start = 0;
    uint64_t end = 0;
    {
        HRNStatistics statistics;
        statistics.setTimingManager(std::make_shared<HRNTimingManager>());
        statistics.timingManager()->setIdentifier("unit-1");
        statistics.startTimingNamedWithExplicitEnd("adapter", true);
        statistics.startTimingNamedWithExplicitEnd("scratch", false);
        platform::Clock::advance(0.75);
        statistics.endTimingNamed("adapter");
        statistics.endTimingNamed("absent");  // nothing
        auto adapter = statistics.timingNamed("adapter");
        ASSERT_TRUE(adapter);
        EXPECT_TRUE(adapter->explicitEnd());
        // Kept outside the block because the manager and its timings are gone by the time the
        // store is checked.
        start = adapter->startTimestamp();
        end = adapter->endTimestamp();
        EXPECT_EQ(end - start, 750u);
        // Taken out before the save, so "scratch" must not turn up in the stored dictionary below.
        statistics.timingManager()->removeTimingForCategory("scratch");
        EXPECT_EQ(statistics.timingManager()->categories(), std::vector<std::string>{"adapter"});
        statistics.timingManager()->savePersistentTimings();
    }  // the manager waits for its save as it goes

    auto stored = UserDefaults::standard().dictionary("heron_timing_unit-1");
    ASSERT_TRUE(stored);
    // Start and end lie 750 ms apart, from the 0.75 s advance. They are cast to int64_t because
    // the store holds signed integers.
    EXPECT_EQ(*stored, (Dictionary{{"adapter", Dictionary{{"category", "adapter"},
                                                          {"start", static_cast<int64_t>(start)},
                                                          {"end", static_cast<int64_t>(end)}}}}));
    HRNTimingManager next;
    EXPECT_TRUE(next.timings().empty());  // detached until it has an identifier
    next.setIdentifier("unit-1");
    auto timing = next.timingForCategory("adapter");
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->category(), "adapter");
    EXPECT_EQ(timing->startTimestamp(), start);
    EXPECT_EQ(timing->endTimestamp(), end);

    // Removals reach the store with the next save.
    next.removeAllTimings();
    EXPECT_TRUE(next.timings().empty());
    // The removal has so far happened in memory only, so the store still equals what the first
    // manager wrote.
    EXPECT_EQ(UserDefaults::standard().dictionary("heron_timing_unit-1"), stored);
    next.addTimingWithCategory("b");
    // No explicit save is made here; once this returns, the store must hold "b" alone, with
    // "adapter" gone.
    next.applicationWillTerminate();
    auto after = UserDefaults::standard().dictionary("heron_timing_unit-1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), 1u);
    EXPECT_TRUE(after->contains("b"));
}

}  // namespace
