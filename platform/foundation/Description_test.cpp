/*
 * Checks which values reach an installed describer and which get the usual text, before, during
 * and after its installation.
 */
#include "platform/foundation/Description.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

TEST(Description, CollectionsGoThroughTheInstalledDescriberOtherValuesDoNot) {
    const Value page(
        Dictionary{{"a", 1}, {"d", platform::Data::fromString("xy")}, {"r", Value(std::nan(""))}});
    const std::string usual = R"({"a":1,"d":"<2 bytes>","r":"nan"})";
    EXPECT_EQ(platform::describe(page), usual);
    EXPECT_EQ(platform::describe(Value("text")), "\"text\"");

    // The describer captures this local by reference, so it must be uninstalled before the test
    // returns.
    int asked = 0;
    platform::setCollectionDescriber([&](const Value& value) -> std::optional<std::string> {
        ++asked;
        if (value.isArray()) return std::nullopt;  // the usual text for arrays
        return "described";
    });
    EXPECT_EQ(platform::describe(page), "described");
    EXPECT_EQ(platform::describe(Value(Array{Value(1), Value(2)})), "[1,2]");
    EXPECT_EQ(platform::describe(Value(7)), "7");
    // The dictionary and the array count, even though the array was declined; the 7 and
    // usualDescription() never ask.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(platform::usualDescription(page), usual);

    platform::setCollectionDescriber(nullptr);
    EXPECT_EQ(platform::describe(page), usual);
}

}  // namespace
