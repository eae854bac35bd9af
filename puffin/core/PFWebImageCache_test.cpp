/*
 * Tests the picture cache against a local asset server and a virtual clock. A load waits by
 * running the main loop, because the cache delivers its result there and holds its worker until
 * the callback is done; a test that blocked the main thread would never get it. The catalog gives
 * each picture's address and checksum, and the request counts show whether a load used the disk or
 * the network. The expiry test does without the fixture, since its files must be in place before
 * the shared cache is made.
 */
#include "puffin/core/PFWebImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>

#include "peers/puffin-api/PuffinAdCatalog.h"
#include "peers/puffin-api/PuffinAssetServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Digest.h"
#include "puffin/core/PFPlatformFrameworks.h"

namespace {

using peers::PuffinAdCatalog;
using platform::RunLoop;

// A fixed start makes file dates exact numbers that can be compared for equality.
constexpr double kWebImageCacheWallStart = 1.7e9;
constexpr double kDay = 86400;

// Gives each test a running server with the catalog's pictures, and a load that returns only when
// its callback has run or the wait has given up.
class PFWebImageCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PFRegisterClasses();
        // Set before a test asks for the shared cache, which compares file dates with this clock
        // as it is made.
        platform::Clock::useVirtual(kWebImageCacheWallStart);
        ASSERT_GT(assets.start(0), 0);
        PuffinAdCatalog::install(assets, QEN_TEST_CLIPS_DIR);
    }

    // What one callback received. It is held by shared_ptr, so a callback that comes after the
    // wait has given up still writes to living memory.
    struct Load {
        bool done = false;
        bool onMain = false;
        std::optional<platform::render::Image> image;
    };
    // Takes a catalog picture by its kind. The type of the second argument picks the overload: a
    // string there means the first is an address.
    std::shared_ptr<Load> load(const std::string& kind,
                               std::shared_ptr<platform::Group> group = nullptr) {
        const platform::Value asset = PuffinAdCatalog(assets.baseURL()).pictureAsset(kind);
        return load(asset.find("url")->asString(), asset.find("checksum")->asString(), group);
    }
    std::shared_ptr<Load> load(const std::string& url,
                               const std::string& checksum,
                               std::shared_ptr<platform::Group> group = nullptr) {
        auto result = std::make_shared<Load>();
        PFWebImageCache::sharedCache()->loadImageWithURLChecksumCallbackGroup(
            url, checksum,
            [result](const auto& image) {
                result->onMain = platform::Queue::main()->isCurrent();
                result->image = image;
                // Set last, because it is what ends the wait.
                result->done = true;
            },
            group);
        // EXPECT and not ASSERT, as a fatal assertion can only return from a void function.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return result->done; }, 20));
        return result;
    }

    peers::PuffinAssetServer assets;
};

TEST_F(PFWebImageCacheTest, AnImageIsDownloadedOnceAndFoundByItsChecksum) {
    auto first = load("ad-portrait");
    ASSERT_TRUE(first->image);
    EXPECT_TRUE(first->onMain);
    EXPECT_EQ(first->image->pixelWidth(), 320);
    EXPECT_EQ(assets.requestCount("/images/ad-portrait.png"), 1u);
    const std::string checksum =
        PuffinAdCatalog(assets.baseURL()).pictureAsset("ad-portrait").find("checksum")->asString();
    // The file bears the checksum as its name, so its path follows from the catalog alone.
    const auto file = PFWebImageCache::folder() / checksum;
    EXPECT_EQ(platform::files::readData(file), peers::puffinCatalogPicture("ad-portrait.png"));

    // Found again without the network; the hit refreshes the file's date.
    platform::Clock::advance(3 * kDay);
    auto second = load("ad-portrait");
    ASSERT_TRUE(second->image);
    EXPECT_EQ(assets.requestCount("/images/ad-portrait.png"), 1u);
    // The start plus three days of 86400 seconds is 1700259200: the time of the second load, not
    // of the download.
    EXPECT_EQ(platform::files::modificationDate(file), kWebImageCacheWallStart + 3 * kDay);

    // A checksum that is not the bytes' own never matches: every load downloads.
    const std::string url = assets.URLString("/images/card.png");
    load(url, "0000000000000000000000000000000000000000");
    load(url, "0000000000000000000000000000000000000000");
    // One download for each load. The picture decodes at the first try, so neither load goes on to
    // its second.
    EXPECT_EQ(assets.requestCount("/images/card.png"), 2u);
}

TEST_F(PFWebImageCacheTest, AKeptFileWhoseBytesNoLongerMatchItsChecksumIsFetchedAnew) {
    ASSERT_TRUE(load("ad-portrait")->image);
    const std::string checksum =
        PuffinAdCatalog(assets.baseURL()).pictureAsset("ad-portrait").find("checksum")->asString();
    const auto file = PFWebImageCache::folder() / checksum;
    // Other bytes under the same name: another picture that decodes well.
    const platform::Data other = peers::puffinCatalogPicture("close-portrait.png");
    // Secures the premise: with equal digests there would be no mismatch to notice.
    ASSERT_NE(platform::security::sha1Hex(other), checksum);
    // Only the file is changed. The registry still names it, so the lookup gets as far as the
    // digest check.
    ASSERT_TRUE(platform::files::writeAtomically(file, other));

    auto again = load("ad-portrait");
    ASSERT_TRUE(again->image);
    EXPECT_EQ(again->image->pixelWidth(), 320) << "the checksum's picture, not the kept bytes";
    // The first download and one more after the mismatch.
    EXPECT_EQ(assets.requestCount("/images/ad-portrait.png"), 2u);
    // The fresh bytes have taken the place of the others under the same name.
    EXPECT_EQ(platform::files::readData(file), peers::puffinCatalogPicture("ad-portrait.png"));
}

TEST_F(PFWebImageCacheTest, AFailedDownloadIsTriedTwiceAndGivesNothing) {
    for (const char* path : {"/status/500/x.png", "/missing.png", "/drop/x.png"}) {
        // Nothing is registered under this checksum, so each load has to go to the server.
        auto result = load(assets.URLString(path), "abc");
        EXPECT_FALSE(result->image) << path;
        EXPECT_TRUE(result->onMain) << path;
        // Both tries belong to the one load, and each path is counted by itself.
        EXPECT_EQ(assets.requestCount(path), 2u) << path;
    }
    // Nothing of an error page was kept.
    EXPECT_FALSE(platform::UserDefaults::standard().dictionary(PFWebImageCache::kCachedImagesKey));
}

// A picture URL that is not http or https gives nothing, as a failed download does: no file of
// the device, no local picture and no inline bytes are read or copied into the cache.
TEST_F(PFWebImageCacheTest, OnlyPicturesOverHTTPAreFetched) {
    // A genuine picture, so that reading it would yield an image and fail the test. With broken
    // bytes the test would pass even if the file were read.
    const auto local = platform::AppHome::temporary() / "local.png";
    ASSERT_TRUE(
        platform::files::writeAtomically(local, peers::puffinCatalogPicture("ad-portrait.png")));
    for (const std::string& url :
         {std::string("file:///etc/passwd"), "file://" + local.string(),
          std::string("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUl"
                      "EQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="),
          std::string("javascript:alert(1)"), std::string("puffin://images/x.png")}) {
        // A new capture for each address, so that a message from an earlier one cannot satisfy the
        // check.
        platform::LogCapture log;
        auto result = load(url, "abc");
        EXPECT_FALSE(result->image) << url;
        EXPECT_TRUE(result->onMain) << url;
        // Shows that the address was refused as such, and did not merely fail to load.
        EXPECT_TRUE(log.contains("not loading")) << url;
    }
    EXPECT_FALSE(platform::UserDefaults::standard().dictionary(PFWebImageCache::kCachedImagesKey));
    std::error_code ec;
    // If the folder was never made, the error code turns the walk into an empty one and the
    // distance is 0.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PFWebImageCache::folder(), ec),
                            std::filesystem::directory_iterator()),
              0);
}

// Two loads share one group, one with a callback and one without. The notification may come only
// after both have left.
TEST_F(PFWebImageCacheTest, TheGroupIsLeftOnlyOnceTheCallbackRan) {
    auto group = std::make_shared<platform::Group>();
    bool notified = false, callbackBeforeNotify = false;
    auto result = std::make_shared<Load>();
    const platform::Value asset = PuffinAdCatalog(assets.baseURL()).pictureAsset("close-portrait");
    PFWebImageCache::sharedCache()->loadImageWithURLChecksumCallbackGroup(
        asset.find("url")->asString(), asset.find("checksum")->asString(),
        [&](const auto& image) {
            result->image = image;
            result->done = true;
        },
        group);
    // A group without a callback is left too.
    PFWebImageCache::sharedCache()->loadImageWithURLChecksumCallbackGroup(
        assets.URLString("/images/card.png"), "x", nullptr, group);
    // Set after both loads have entered the group; on an empty group it would be due at once.
    group->notify(platform::Queue::main(), [&] {
        // Noted at the moment of the notification, because afterwards the order could no longer be
        // told.
        callbackBeforeNotify = result->done;
        notified = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return notified; }, 20));
    EXPECT_TRUE(callbackBeforeNotify);
    EXPECT_TRUE(result->image);
    // The load without a callback did its download too, and did not just leave the group.
    EXPECT_EQ(assets.requestCount("/images/card.png"), 1u);
}

// Twelve loads each add an entry to the same dictionary. If their read, change and write steps
// overlapped, the last to write would drop what the others had added in between.
TEST_F(PFWebImageCacheTest, ConcurrentLoadsKeepEveryRegistryEntry) {
    const PuffinAdCatalog catalog(assets.baseURL());
    const std::vector<std::string> kinds = {"ad-portrait",
                                            "ad-landscape",
                                            "frame-portrait",
                                            "frame-landscape",
                                            "close-portrait",
                                            "replay-portrait",
                                            "video-click-button",
                                            "post-video-icon",
                                            "post-video-button",
                                            "video-confirmation-button",
                                            "video-confirmation-icon",
                                            "post-video-reward-icon"};
    auto group = std::make_shared<platform::Group>();
    for (const auto& kind : kinds) {
        const platform::Value asset = catalog.pictureAsset(kind);
        PFWebImageCache::sharedCache()->loadImageWithURLChecksumCallbackGroup(
            asset.find("url")->asString(), asset.find("checksum")->asString(), nullptr, group);
    }
    bool done = false;
    group->notify(platform::Queue::main(), [&] { done = true; });
    // The loads have no callbacks, so the group is the only sign that they are done and the
    // registry can be read.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 30));
    auto registry =
        platform::UserDefaults::standard().dictionary(PFWebImageCache::kCachedImagesKey);
    ASSERT_TRUE(registry);
    // Asks for each key instead of comparing sizes, because pictures with equal bytes would share
    // one entry.
    for (const auto& kind : kinds)
        EXPECT_TRUE(registry->count(catalog.pictureAsset(kind).find("checksum")->asString()))
            << kind;
}

// Needs a process in which the shared cache has not been made yet, since expired files are removed
// only at that moment.
TEST(PFWebImageCacheExpiry, FilesUnusedForMoreThanSevenDaysGoWhenTheCacheIsMade) {
    platform::Clock::useVirtual(kWebImageCacheWallStart);
    // Only builds the path and does not make the cache, so the files can be placed first.
    const auto folder = PFWebImageCache::folder();
    // The middle two mark the limit: 7.9 days are seven whole days and not more than seven, while
    // exactly 8 days are. The names are no digests and are not registered, as the removal goes by
    // date alone.
    const struct {
        const char* name;
        double age;
        bool kept;
    } files[] = {{"fresh", 0.5 * kDay, true},
                 {"seven-days", 7.9 * kDay, true},
                 {"eight-days", 8 * kDay, false},
                 {"a-month", 30 * kDay, false}};
    for (const auto& f : files) {
        ASSERT_TRUE(platform::files::writeAtomically(folder / f.name, std::string_view("x")));
        ASSERT_TRUE(
            platform::files::setModificationDate(folder / f.name, kWebImageCacheWallStart - f.age));
    }
    // Called only for its effect: making the cache removes the expired files before the call
    // returns, so the result can be checked at once.
    PFWebImageCache::sharedCache();
    for (const auto& f : files)
        EXPECT_EQ(platform::files::exists(folder / f.name), f.kept) << f.name;
}

}  // namespace
