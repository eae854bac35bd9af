/*
 * Follows one map and three views through an overwrite, a null key, a view that dies and an
 * explicit removal.
 */
#include "platform/ui/ViewMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ui::View;
using platform::ui::ViewMap;

TEST(ViewMapTest, KeepsItsViewsWeaklyAndInTheOrderFirstSet) {
    ViewMap<std::string> map;
    auto first = std::make_shared<View>();
    auto second = std::make_shared<View>();
    auto third = std::make_shared<View>();
    map.set(first, "1");
    map.set(second, "2");
    map.set(third, "3");
    map.set(first, "one");  // keeps its place
    map.set(nullptr, "none");
    {
        // This copy holds strong references, so it has to end with the block before the expiry
        // check below.
        auto entries = map.entries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].first, first);
        EXPECT_EQ(entries[0].second, "one");
        EXPECT_EQ(entries[2].second, "3");
    }

    // A view that goes leaves the map; the map held no reference to it.
    std::weak_ptr<View> gone = second;
    second.reset();
    EXPECT_TRUE(gone.expired());
    // size() counts live entries, so it reads 2 although nothing has pruned the expired one yet.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(*map.find(third.get()), "3");

    map.remove(first.get());
    EXPECT_EQ(map.find(first.get()), nullptr);
    EXPECT_EQ(map.size(), 1u);
}

}  // namespace
