#include "platform/ui/URLOpening.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace platform::ui {
namespace {

TEST(URLOpening, CanOpenAnswersFromTheRegistry) {
    registerInstalledApplication("com.example.messenger", {"tern", "TernAuth"});
    struct Case {
        const char* url;
        bool expected;
    } cases[] = {
        {"tern://app/send", true},
        {"TERN://app", true},  // schemes ignore case
        {"ternauth:x", true},  // the registry keeps "TernAuth"
        {"http://example.com/", true},
        {"https://example.com/", true},
        {"ftp://example.com/", false},
        {"ter://x", false},  // a prefix of a scheme is another scheme
        {"no scheme at all", false},
        {"://empty", false},
        {"1tern://x", false},  // a scheme begins with a letter
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canOpenURL(c.url), c.expected) << c.url;
}

TEST(URLOpening, OpeningARegisteredSchemeFillsThatAppsInbox) {
    AppHome::setBundleIdentifier("com.example.game");
    registerInstalledApplication("com.example.messenger", {"tern"});
    registerInstalledApplication("com.example.other", {"other"});

    EXPECT_TRUE(openURL("tern://first"));
    EXPECT_TRUE(openURL("Tern://second"));
    EXPECT_TRUE(openURL("https://shop.example.com/ad1"));
    EXPECT_FALSE(openURL("unknown://x"));

    EXPECT_EQ(openedURLs(), (std::vector<std::string>{"tern://first", "Tern://second",
                                                      "https://shop.example.com/ad1"}));
    EXPECT_TRUE(takeInboxURLs("com.example.other").empty());

    // The entry names the app that opened it, for the receiving app's delegate.
    auto inbox = AppHome::deviceRoot() / "inbox" / "com.example.messenger";
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(inbox)) {
        auto entry = plist::readFile(e.path());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->find("sourceApplication")->asString(), "com.example.game");
        ++entries;
    }
    EXPECT_EQ(entries, 2);

    EXPECT_EQ(takeInboxURLs("com.example.messenger"),
              (std::vector<std::string>{"tern://first", "Tern://second"}));
    EXPECT_TRUE(takeInboxURLs("com.example.messenger").empty());  // taken means gone
}

TEST(URLOpening, RegisteringAgainReplacesTheSchemes) {
    registerInstalledApplication("com.example.messenger", {"tern"});
    registerInstalledApplication("com.example.messenger", {"tern2"});
    EXPECT_FALSE(canOpenURL("tern://x"));
    EXPECT_TRUE(canOpenURL("tern2://x"));
    EXPECT_FALSE(openURL("tern://x"));
    EXPECT_TRUE(openedURLs().empty());
}

namespace fs = std::filesystem;

// Sets the times of the apps folder and of its files an hour back, as an install long ago left
// them, so that the registry's answers may be kept between calls.
void ageTheRegistry() {
    const fs::path apps = AppHome::deviceRoot() / "apps";
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::directory_iterator(apps))
        fs::last_write_time(entry.path(), past);
    fs::last_write_time(apps, past);
}

// An app registered, removed or changed by someone else (another process writes the files) is
// seen by the next call, also when the registry's answers were kept.
TEST(URLOpening, ChangesToTheRegistryAreSeenAtOnce) {
    const fs::path apps = AppHome::deviceRoot() / "apps";
    registerInstalledApplication("com.example.messenger", {"tern"});
    ageTheRegistry();
    EXPECT_TRUE(canOpenURL("tern://x"));
    EXPECT_FALSE(canOpenURL("other://x"));

    // Installed by another process: only the files change.
    Dictionary other{{"bundleIdentifier", "com.example.other"}, {"urlSchemes", Array{"other"}}};
    ASSERT_TRUE(plist::writeFile(apps / "com.example.other.plist", other));
    EXPECT_TRUE(canOpenURL("other://x"));
    EXPECT_TRUE(canOpenURL("tern://x"));

    // Removed.
    ageTheRegistry();
    EXPECT_TRUE(canOpenURL("other://x"));
    ASSERT_TRUE(fs::remove(apps / "com.example.other.plist"));
    EXPECT_FALSE(canOpenURL("other://x"));

    // Rewritten in place to the same size: the folder does not change, the file's time does.
    ageTheRegistry();
    EXPECT_TRUE(canOpenURL("tern://x"));
    const fs::path messenger = apps / "com.example.messenger.plist";
    Dictionary changed{{"bundleIdentifier", "com.example.messenger"},
                       {"urlSchemes", Array{"nret"}}};
    auto bytes = plist::serialize(changed, plist::Format::XML);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), fs::file_size(messenger));
    {
        std::ofstream out(messenger, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
    }
    EXPECT_FALSE(canOpenURL("tern://x"));
    EXPECT_TRUE(canOpenURL("nret://x"));
    EXPECT_TRUE(openURL("nret://y"));
    EXPECT_EQ(takeInboxURLs("com.example.messenger"), std::vector<std::string>{"nret://y"});
}

// The device root removed while in use (as a test or the user may) comes back with the next
// registration, and an empty device answers only web addresses.
TEST(URLOpening, ARemovedDeviceRootIsMadeAgainByTheNextRegistration) {
    registerInstalledApplication("com.example.messenger", {"tern"});
    ageTheRegistry();
    EXPECT_TRUE(canOpenURL("tern://x"));

    fs::remove_all(AppHome::deviceRoot());
    EXPECT_FALSE(canOpenURL("tern://x"));
    EXPECT_TRUE(canOpenURL("https://example.com/"));
    EXPECT_FALSE(openURL("tern://x"));

    registerInstalledApplication("com.example.messenger", {"tern"});
    EXPECT_TRUE(fs::is_directory(AppHome::deviceRoot() / "apps"));
    EXPECT_TRUE(openURL("tern://again"));
    EXPECT_EQ(takeInboxURLs("com.example.messenger"), std::vector<std::string>{"tern://again"});
}

TEST(URLOpening, WebAddressesGoToTheSystemBrowserOrAreLogged) {
    LogCapture log;
    EXPECT_TRUE(openURL("https://shop.example.com/ad1"));
    EXPECT_TRUE(log.contains("Opened in the system browser: https://shop.example.com/ad1"));

    std::vector<std::string> browsed;
    setSystemBrowser([&](const std::string& url) { browsed.push_back(url); });
    log.clear();
    EXPECT_TRUE(openURL("http://games.example.com/more"));
    EXPECT_EQ(browsed, std::vector<std::string>{"http://games.example.com/more"});
    EXPECT_FALSE(log.contains("Opened in the system browser"));
    EXPECT_FALSE(openURL("ftp://example.com/")) << "no browser for other schemes";
    EXPECT_EQ(browsed.size(), 1u);

    setSystemBrowser(nullptr);
    EXPECT_TRUE(openURL("http://games.example.com/again"));
    EXPECT_EQ(browsed.size(), 1u);
    EXPECT_TRUE(log.contains("Opened in the system browser: http://games.example.com/again"));
    EXPECT_EQ(openedURLs().size(), 3u);
}

}  // namespace
}  // namespace platform::ui
