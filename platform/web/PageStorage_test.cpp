#include "platform/web/PageStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"
#include "platform/security/Digest.h"

namespace platform::web {
namespace {

std::filesystem::path storageFolder() {
    return AppHome::home() / "Library" / "WebKit" / "LocalStorage";
}

std::optional<std::u16string> itemOf(const StorageArea& area, const std::u16string& key) {
    const StorageValue value = area.getItem(key);
    return value ? std::optional(*value) : std::nullopt;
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
    ASSERT_TRUE(PageStorage::local(first).setItem(u"owner", u"first"));
    ASSERT_TRUE(PageStorage::local(second).setItem(u"owner", u"second"));
    PageStorage::reopenFromDisk();
    EXPECT_EQ(itemOf(PageStorage::local(first), u"owner"), u"first");
    EXPECT_EQ(itemOf(PageStorage::local(second), u"owner"), u"second");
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
        const auto item = itemOf(PageStorage::local(c.origin), u"from");
        EXPECT_EQ(item, c.moves ? std::optional(utf16FromUTF8(c.earlierName)) : std::nullopt)
            << c.origin;
        EXPECT_EQ(files::exists(earlier), !c.moves) << c.origin;
    }
    // Once moved, the digest's file is the area's; an earlier name that reappears is not read.
    PageStorage::local("http://ads.example").setItem(u"from", u"now");
    PageStorage::reopenFromDisk();
    ASSERT_TRUE(files::writeAtomically(storageFolder() / "http_ads.example.localstorage",
                                       storageFile("from", "stale")));
    EXPECT_EQ(itemOf(PageStorage::local("http://ads.example"), u"from"), u"now");
}

// Items are kept as scripts hold them: lone surrogates stay in memory (a relaunch reads U+FFFD,
// UTF-8 having none), keys are listed in code-point order, the quota counts UTF-16 code units
// and is decided without the value, and readers share the one value kept.
TEST(PageStorage, ItemsAreKeptAsScriptsHoldThemWithinTheQuota) {
    StorageArea& area = PageStorage::local("http://items.example");
    area.clear();
    const std::u16string lone{u'a', char16_t(0xD800), u'b'};
    ASSERT_TRUE(area.setItem(u"lone", lone));
    EXPECT_EQ(itemOf(area, u"lone"), lone);
    ASSERT_TRUE(area.setItem(u"\U0001F600", u"astral"));
    ASSERT_TRUE(area.setItem(u"\uFF21", u"fullwidth"));
    ASSERT_TRUE(area.setItem(u"z", u"ascii"));
    std::vector<std::u16string> keys;
    for (size_t i = 0; i < area.length(); ++i)
        keys.push_back(*area.key(i));
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"lone", u"z", u"\uFF21", u"\U0001F600"}));
    EXPECT_EQ(area.key(4), nullptr);
    EXPECT_EQ(area.getItem(u"lone"), area.getItem(u"lone"));  // one value, shared

    const size_t left = kStorageQuota - area.used();
    EXPECT_TRUE(area.fits(u"big", left - 3));
    EXPECT_FALSE(area.fits(u"big", left - 2));
    EXPECT_FALSE(area.fits(u"big", SIZE_MAX));
    EXPECT_FALSE(area.setItem(u"big", std::u16string(left - 2, u'x')));
    EXPECT_EQ(area.getItem(u"big"), nullptr);
    ASSERT_TRUE(area.setItem(u"big", std::u16string(left - 3, u'\u5024')));
    EXPECT_EQ(area.used(), kStorageQuota);
    // Replacing an item counts the old one out first.
    EXPECT_TRUE(area.setItem(u"big", std::u16string(left - 3, u'y')));
    EXPECT_FALSE(area.setItem(u"more", u""));

    area.removeItem(u"big");
    PageStorage::reopenFromDisk();
    StorageArea& again = PageStorage::local("http://items.example");
    EXPECT_EQ(itemOf(again, u"lone"), (std::u16string{u'a', char16_t(0xFFFD), u'b'}));
    EXPECT_EQ(itemOf(again, u"\U0001F600"), u"astral");
    again.clear();
}

}  // namespace
}  // namespace platform::web
