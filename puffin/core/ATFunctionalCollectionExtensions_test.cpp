/*
 * Checks the collection helpers on plain vectors and on the platform's arrays and dictionaries,
 * and the action wrapper on a real button. The collection tests run helpers over small fixed
 * inputs, compare results and order of visits, and end by checking that the shared input is
 * unchanged. The wrapper test sends a control event and looks at which sender reached the block.
 */
#include "puffin/core/ATFunctionalCollectionExtensions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "puffin/core/PFActionWrapper.h"

namespace {

namespace fc = ATFunctionalCollectionExtensions;
using platform::Array;
using platform::Dictionary;
using platform::Value;

// Records the block's arguments as well as the result, because the result "abc" alone would not
// show how the elements were grouped.
TEST(ATFunctionalCollectionExtensions, ReduceCombinesFromTheFirstElementInOrder) {
    struct Case {
        std::vector<std::string> array;
        std::optional<std::string> result;
        std::vector<std::string> calls;  // "accumulator+element" per block call
    };
    // The block runs one time fewer than there are elements: none for "a", two for "a", "b", "c".
    // An empty array gives nullopt, not an empty string.
    const std::vector<Case> cases{
        {{}, std::nullopt, {}},
        {{"a"}, "a", {}},
        {{"a", "b"}, "ab", {"a+b"}},
        {{"a", "b", "c"}, "abc", {"a+b", "ab+c"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        auto result = fc::reduce(c.array, [&](std::string acc, const std::string& element) {
            calls.push_back(acc + "+" + element);
            return acc + element;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(ATFunctionalCollectionExtensions, ArraysAreWalkedInOrderAndLeftAsTheyWere) {
    const Array numbers{1, 2, 3, 4};
    std::vector<int64_t> seen;
    fc::each(numbers, [&](const Value& v) { seen.push_back(v.asInteger()); });
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(fc::map(numbers, [](const Value& v) { return std::to_string(v.asInteger() * 10); }),
              (std::vector<std::string>{"10", "20", "30", "40"}));
    EXPECT_EQ(fc::filter(numbers, [](const Value& v) { return v.asInteger() % 2 == 0; }),
              (Array{2, 4}));
    // Each step shifts the accumulator one decimal place, so a wrong order would show: 5, 51, 512,
    // 5123, 51234.
    EXPECT_EQ(fc::injectInitial(
                  numbers, [](int64_t acc, const Value& v) { return acc * 10 + v.asInteger(); },
                  int64_t{5}),
              51234);
    // With no elements the block does not run and the initial 7 comes back.
    EXPECT_EQ(fc::injectInitial(
                  Array{}, [](int acc, const Value&) { return acc + 1; }, 7),
              7);
    EXPECT_EQ(numbers, (Array{1, 2, 3, 4}));
}

TEST(ATFunctionalCollectionExtensions, DictionariesMapFilterMergeAndDelete) {
    const Dictionary prices{{"apple", 3}, {"pear", 5}, {"plum", 2}};
    // The expected lists are in key order; keys and objects walk the same map, so entry i of one
    // belongs to entry i of the other.
    EXPECT_EQ(fc::keys(prices), (std::vector<std::string>{"apple", "pear", "plum"}));
    EXPECT_EQ(fc::objects(prices), (Array{3, 5, 2}));
    EXPECT_EQ(fc::map(prices,
                      [](const std::string& key, const Value& v) {
                          return Value(key + "=" + std::to_string(v.asInteger()));
                      }),
              (Dictionary{{"apple", "apple=3"}, {"pear", "pear=5"}, {"plum", "plum=2"}}));
    EXPECT_EQ(
        fc::filter(prices, [](const std::string&, const Value& v) { return v.asInteger() > 2; }),
        (Dictionary{{"apple", 3}, {"pear", 5}}));
    EXPECT_EQ(fc::filter(prices, [](const std::string&, const Value&) { return true; }), prices);
    // The first letters are appended in key order: ">", ">a", ">ap", ">app".
    EXPECT_EQ(
        fc::injectInitial(
            prices,
            [](std::string acc, const std::string& key, const Value&) { return acc + key[0]; },
            std::string(">")),
        ">app");
    // The other's 9 replaces 5 under "pear", and the new "fig" takes its sorted place after
    // "apple".
    EXPECT_EQ(fc::merge(prices, Dictionary{{"pear", 9}, {"fig", 1}}),
              (Dictionary{{"apple", 3}, {"fig", 1}, {"pear", 9}, {"plum", 2}}));
    EXPECT_EQ(fc::deleteKey(prices, "pear"), (Dictionary{{"apple", 3}, {"plum", 2}}));
    // Deleting a key that isn't there gives an equal copy.
    EXPECT_EQ(fc::deleteKey(prices, "kiwi"), prices);
    std::vector<std::string> walked;
    fc::each(prices, [&](const std::string& key, const Value&) { walked.push_back(key); });
    EXPECT_EQ(walked, fc::keys(prices));
    EXPECT_EQ(prices, (Dictionary{{"apple", 3}, {"pear", 5}, {"plum", 2}}));
}

TEST(PFActionWrapper, AControlsActionRunsTheBlockWithTheSender) {
    auto made = std::make_shared<platform::ui::Button>();
    platform::ui::Button& button = *made;
    std::vector<platform::ui::Control*> senders;
    auto wrapper = PFActionWrapper::actionWrapperWithCallback(
        [&](platform::ui::Control& sender) { senders.push_back(&sender); });
    // The lambda holds its own shared pointer to the wrapper, so the target keeps the block alive.
    button.addTarget([wrapper](platform::ui::Control& sender,
                               platform::ui::ControlEvent) { wrapper->action(sender); },
                     platform::ui::ControlEvent::TouchUpInside);
    button.sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
    button.sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
    // Addresses are compared, so the block must get the button itself, once for each of the two
    // events.
    EXPECT_EQ(senders, (std::vector<platform::ui::Control*>{&button, &button}));
    // Checked at compile time: a default constructor would break the build, not the run.
    static_assert(!std::is_default_constructible_v<PFActionWrapper>);
}

}  // namespace
