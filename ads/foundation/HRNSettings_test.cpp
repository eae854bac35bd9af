/*
 * Checks how stored settings turn into flags and integers, and how the application volume is
 * clamped. The settings tests write each case to one key of the process-wide user defaults, read
 * it back through the public readers, and remove the key at the end. The volume test works on the
 * shared ads object instead.
 */
#include "ads/foundation/HRNSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include "ads/formats/HRNMobileAds.h"
#include "platform/foundation/UserDefaults.h"

namespace {

TEST(HRNSettingsTest, ValuesReadAsFlags) {
    const struct {
        platform::Value value;
        bool flag;
    } cases[] = {
        {"YES", true}, {"true", true}, {"1", true}, {" +01", true}, {"9", true},
        {"NO", false}, {"0", false},   {"", false}, {"-0", false},  {"false", false},
        {1, true},     {0, false},     {0.5, true}, {true, true},   {false, false},
    };
    // Each case overwrites the one before it under the same key, so the loop needs no removal
    // between cases.
    for (const auto& c : cases) {
        platform::UserDefaults::standard().set(HRNSettingKey("flag"), c.value);
        EXPECT_EQ(HRNSettingBoolValue("flag"), c.flag) << HRNSettingKey("flag");
    }
    // Removal lets the next check see an absent setting and leaves nothing behind for other tests.
    platform::UserDefaults::standard().remove(HRNSettingKey("flag"));
    EXPECT_FALSE(HRNSettingBoolValue("flag"));
    EXPECT_EQ(HRNSettingKey("volume_view"), "/heron/ads/volume_view");
}

TEST(HRNSettingsTest, IntegersLoseTheirFractionAndStayInRange) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const struct {
        platform::Value value;
        std::optional<int64_t> integer;
    } cases[] = {
        {7, 7},
        {7.9, 7},
        {-7.9, -7},
        {"12 items", 12},
        {1e300, kMax},
        {-1e300, kMin},
        {"inf", kMax},
        {"-inf", kMin},
        {"nan", std::nullopt},
        {"none", std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        platform::UserDefaults::standard().set(HRNSettingKey("count"), cases[i].value);
        // The index is printed because several cases share an expected result, such as kMax for
        // 1e300 and "inf".
        EXPECT_EQ(HRNSettingIntegerValue("count"), cases[i].integer) << "case " << i;
    }
    platform::UserDefaults::standard().remove(HRNSettingKey("count"));
    EXPECT_EQ(HRNSettingIntegerValue("count"), std::nullopt);
}

TEST(HRNMobileAdsTest, VolumeIsClampedIntoTheUnitRange) {
    const struct {
        float set, clamped;
    } cases[] = {{0.25f, 0.25f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {0.0f, 0.0f}};
    auto ads = HRNMobileAds::sharedInstance();
    // Read before this test sets any volume, so it expects the starting value of 1.
    EXPECT_EQ(ads->clampedApplicationVolume(), 1.0f);
    for (const auto& c : cases) {
        ads->setApplicationVolume(c.set);
        EXPECT_EQ(ads->clampedApplicationVolume(), c.clamped) << c.set;
    }
    // NaN fails every ordered comparison, so it needs its own check beside the cases; it must come
    // out as 0.
    ads->setApplicationVolume(std::nanf(""));
    EXPECT_EQ(ads->clampedApplicationVolume(), 0.0f);
}

}  // namespace
