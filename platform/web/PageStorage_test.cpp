#include "platform/web/PageStorage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/security/Digest.h"

namespace platform::web {
namespace {

std::filesystem::path storageFolder() {
    return AppHome::home() / "Library" / "WebKit" / "LocalStorage";
}

// An area's file with one item, as every build has written it.
std::string storageFile(const std::string& key, const std::string& value) {
    auto length = [](size_t n) {
        return std::string{char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff),
                           char(n & 0xff)};
    };
    return "QLS1" + length(key.size()) + key + length(value.size()) + value;
}

// Two host names alike in their first 200 characters kept one file between them, so after a
// relaunch one read the other's items.
TEST(PageStorage, LongOriginsAlikeAtTheStartKeepTheirOwnItemsAcrossARelaunch) {
    const std::string common = "https://" + std::string(240, 'a');
    const std::string first = common + ".example", second = common + ".test";
    ASSERT_TRUE(PageStorage::local(first).setItem("owner", "first"));
    ASSERT_TRUE(PageStorage::local(second).setItem("owner", "second"));
    PageStorage::reopenFromDisk();
    EXPECT_EQ(PageStorage::local(first).getItem("owner"), "first");
    EXPECT_EQ(PageStorage::local(second).getItem("owner"), "second");
    EXPECT_TRUE(files::exists(storageFolder() / (security::sha256Hex(first) + ".localstorage")));
}

// An earlier build's file is taken over at the first read by the origin that made its name; a
// name that another origin could as well have made stays where it is, unread.
TEST(PageStorage, AnEarlierFileMovesToTheOriginThatMadeItsName) {
    struct Case {
        std::string origin;
        std::string earlierName;
        bool moves;
    };
    const std::string longHost = "https://" + std::string(240, 'b') + ".example";
    const Case cases[] = {
        {"http://ads.example", "http_ads.example", true},
        {"https://cdn-1.ads.example", "https_cdn-1.ads.example", true},
        {"https://my_site.example", "https_my_site.example", true},
        {"file://", "file_", true},
        // Cut at 200 characters: any origin that starts so made it.
        {longHost, "https_" + std::string(194, 'b'), false},
        // "http://a.example:8080" or a host "a.example_8080": the port's.
        {"http://a.example:8080", "http_a.example_8080", true},
        {"http://b.example_81", "http_b.example_81", false},
        // An IPv6 host's colons.
        {"http://[1::2]", "http_%5B1_2%5D", false},
    };
    ASSERT_TRUE(files::createDirectories(storageFolder()));
    for (const Case& c : cases) {
        const auto earlier = storageFolder() / (c.earlierName + ".localstorage");
        ASSERT_TRUE(files::writeAtomically(earlier, storageFile("from", c.earlierName)));
        const auto item = PageStorage::local(c.origin).getItem("from");
        EXPECT_EQ(item, c.moves ? std::optional<std::string>(c.earlierName) : std::nullopt)
            << c.origin;
        EXPECT_EQ(files::exists(earlier), !c.moves) << c.origin;
    }
    // Once moved, the digest's file is the area's; an earlier name that reappears is not read.
    PageStorage::local("http://ads.example").setItem("from", "now");
    PageStorage::reopenFromDisk();
    ASSERT_TRUE(files::writeAtomically(storageFolder() / "http_ads.example.localstorage",
                                       storageFile("from", "stale")));
    EXPECT_EQ(PageStorage::local("http://ads.example").getItem("from"), "now");
}

}  // namespace
}  // namespace platform::web
