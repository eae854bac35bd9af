/*
 * Exercises ad bundles from server dictionary to disk and back. Creating a legacy bundle reads the
 * dictionary, then writes meta.data into a folder named after the campaign under the base path;
 * looking the campaign up again rebuilds the bundle from that file. Parts hang off the bundle,
 * supply the files its validity depends on, and report their results to it, which the bundle turns
 * into one handler call. The fixture pins the clock and creates the base folder, and most tests
 * start from its sample dictionary and change the keys they care about.
 */
#include "plover/PloverAd.h"

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "plover/PloverAdPart.h"

namespace {

namespace fs = std::filesystem;
using platform::Array;
using platform::Dictionary;
using platform::Value;

class PloverAdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Virtual time stands still at this value, so the sample expire_at of 1'800'003'600 is
        // 3600 seconds ahead and expiry checks can be exact to the second.
        platform::Clock::useVirtual(1'800'000'000.0);
        base_ = platform::AppHome::caches() / "plover";
        fs::create_directories(base_);
    }

    // A mapped ad dictionary as the SDK hands it to a new bundle.
    Dictionary dictionary() const {
        // Value types are mixed: close_delay_incentivized is text and show_onclick is "YES", yet
        // they read back as 8.0 and true. "click_area" and "parts" are left out, so tests that
        // need them add their own.
        return Dictionary{
            {"basePath", base_.string()},
            {"campaign", "campaign-1"},
            {"expire_at", 1'800'003'600},
            {"app_id", "app-7"},
            {"cta_url", "https://sink.test/cta"},
            {"cta_url_resolved", "https://itunes.apple.com/app/id900000001"},
            {"md5", "0123456789abcdef0123456789abcdef"},
            {"close_delay", 3.5},
            {"close_delay_incentivized", "8"},
            {"countdown_delay", 5},
            {"tpat_events", Dictionary{{"postroll_view", Array{"https://sink.test/v"}}}},
            {"config",
             Dictionary{
                 {"enabled", true}, {"show_onclick", "YES"}, {"time_show", 2}, {"play_delay", 30}}},
            {"user", "player-1"},
        };
    }

    fs::path base_;
};

TEST_F(PloverAdTest, ReadsTheVideoKeysAndSavesAtOnce) {
    auto bundle = PloverAdLegacy::create(dictionary());
    EXPECT_EQ(bundle->campaign(), "campaign-1");
    // The campaign doubles as the folder name below basePath, which is why the metadata lands in
    // base_/campaign-1.
    EXPECT_EQ(bundle->path(), "campaign-1");
    EXPECT_EQ(bundle->basePath(), base_);
    EXPECT_EQ(bundle->expireDate(), 1'800'003'600);
    EXPECT_EQ(bundle->appId(), "app-7");
    EXPECT_EQ(bundle->ctaURL(), "https://sink.test/cta");
    EXPECT_EQ(bundle->ctaURLResolved(), "https://itunes.apple.com/app/id900000001");
    EXPECT_EQ(bundle->md5(), "0123456789abcdef0123456789abcdef");
    EXPECT_FLOAT_EQ(bundle->closeDelay(), 3.5f);
    EXPECT_FLOAT_EQ(bundle->closeDelayIncentivized(), 8.0f);  // numeric texts read too
    EXPECT_EQ(bundle->countdownDelay(), 5);
    EXPECT_TRUE(bundle->ctaEnabled());
    EXPECT_TRUE(bundle->ctaDisplayOntouch());
    EXPECT_FLOAT_EQ(bundle->ctaShowDelay(), 2.0f);
    EXPECT_FLOAT_EQ(bundle->ctaClickArea(), 1.0f);  // absent from "config"
    EXPECT_EQ(bundle->preventPlayDelay(), 30);
    EXPECT_EQ(bundle->user(), "player-1");
    EXPECT_EQ(bundle->incentivized(), 0);
    EXPECT_FALSE(bundle->viewed());
    EXPECT_FALSE(bundle->isFetching());
    EXPECT_EQ(bundle->tpatEvents().find("postroll_view")->size(), 1u);
    // No save() was called here; create() alone has to leave the file on disk.
    EXPECT_TRUE(fs::is_regular_file(base_ / "campaign-1" / "meta.data"));
    EXPECT_EQ(bundle->metaPath(), base_ / "campaign-1" / "meta.data");
}

TEST_F(PloverAdTest, ExpiryAndConfigDefaults) {
    // The common fields read "expiry" before "expire_at"; the video update reads only the latter.
    struct TestAd : PloverAd {
        // Runs the base constructor alone, so the common reading of the expiry can be seen before
        // any video update replaces it.
        explicit TestAd(const Value& v) : PloverAd(v) {}
    };
    EXPECT_EQ(TestAd(Dictionary{{"expiry", 5}, {"expire_at", 9}}).expireDate(), 5);
    EXPECT_EQ(TestAd(Dictionary{{"expire_at", 9}}).expireDate(), 9);
    EXPECT_EQ(TestAd(Dictionary{}).expireDate(), 0);
    // Same input as the first case, other result: the common fields yield 5, then the video update
    // reads expire_at and leaves 9.
    auto bundle = PloverAdLegacy::create(Dictionary{{"expiry", 5}, {"expire_at", 9}});
    EXPECT_EQ(bundle->expireDate(), 9);

    // Without "config" the five values keep what they were; with it, absent or null ones reset.
    auto plain = PloverAdLegacy::create(Dictionary{{"campaign", "c"}});
    EXPECT_FALSE(plain->ctaEnabled());
    // The click area has two defaults: 0.0 when no "config" was ever given, 1.0 when "config" is
    // there but lacks the key or holds null.
    EXPECT_FLOAT_EQ(plain->ctaClickArea(), 0.0f);
    auto configured = PloverAdLegacy::create(dictionary());
    Dictionary update = dictionary();
    update.erase("config");
    configured->updateWithDictionary(update);
    EXPECT_TRUE(configured->ctaEnabled());
    EXPECT_EQ(configured->preventPlayDelay(), 30);
    // "play_delay" is missing here rather than null, and still falls from 30 to 0. A present
    // "config" replaces all five values instead of merging with the old ones.
    update["config"] = Dictionary{{"enabled", nullptr}, {"click_area", nullptr}};
    configured->updateWithDictionary(update);
    EXPECT_FALSE(configured->ctaEnabled());
    EXPECT_FLOAT_EQ(configured->ctaClickArea(), 1.0f);
    EXPECT_EQ(configured->preventPlayDelay(), 0);
}

TEST_F(PloverAdTest, ArchiveRoundTripKeepsEveryField) {
    Dictionary d = dictionary();
    d["parts"] =
        Array{Dictionary{{"url", "https://peer.test/clip.mp4"}, {"type", 1}, {"local", true}},
              Dictionary{{"url", "https://peer.test/card.zip"}, {"type", 2}, {"local", true}}};
    // The numbers differ from the defaults (click_area 0.5 against 1.0, play_delay 12 against 0),
    // so a field dropped from the archive shows up after reloading.
    d["config"] = Dictionary{{"enabled", true},
                             {"show_onclick", false},
                             {"time_show", 1.5},
                             {"click_area", 0.5},
                             {"play_delay", 12}};
    auto bundle = PloverAdLegacy::create(d);
    bundle->setViewed(true);
    bundle->setIncentivized(1);
    // The file written by create() predates the two setters above; saving again puts viewed and
    // incentivized on disk for the reload.
    bundle->save();

    auto reloaded = PloverAdLegacy::bundleWithCampaignId("campaign-1", base_);
    ASSERT_NE(reloaded, nullptr);
    // Equal archives cannot reveal a field that both sides leave out, so the getters are checked
    // separately below.
    EXPECT_EQ(reloaded->archiveValue(), bundle->archiveValue());
    EXPECT_TRUE(reloaded->viewed());
    EXPECT_EQ(reloaded->incentivized(), 1);
    EXPECT_FLOAT_EQ(reloaded->ctaShowDelay(), 1.5f);
    EXPECT_FLOAT_EQ(reloaded->ctaClickArea(), 0.5f);
    EXPECT_EQ(reloaded->preventPlayDelay(), 12);
    // The handler is not part of the archive; a reloaded bundle starts without one.
    EXPECT_FALSE(reloaded->handler());
    const auto parts = reloaded->parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1]->type(), PloverAdPart::kTypePostBundle);
    // Parts are rebuilt along with the bundle and must point back to this very object, not to
    // another copy.
    EXPECT_EQ(parts[1]->bundle(), reloaded);

    EXPECT_EQ(PloverAdLegacy::bundleWithCampaignId(std::nullopt, base_), nullptr);
    EXPECT_EQ(PloverAdLegacy::bundleWithCampaignId("missing", base_), nullptr);
    // Unreadable metadata must give null, just like a missing campaign, not a half-filled bundle.
    ASSERT_TRUE(platform::files::writeAtomically(base_ / "campaign-1" / "meta.data", "garbage"));
    EXPECT_EQ(PloverAdLegacy::bundleWithCampaignId("campaign-1", base_), nullptr);
}

TEST_F(PloverAdTest, ValidityNeedsPartsTheirFilesAndAFutureExpiry) {
    Dictionary d = dictionary();
    d["parts"] = Array{Dictionary{{"url", "https://peer.test/clip.mp4"}, {"type", 1}}};
    auto bundle = PloverAdLegacy::create(d);
    EXPECT_FALSE(bundle->isValid());  // not downloaded yet
    EXPECT_FALSE(bundle->isDownloaded());

    const fs::path download = platform::AppHome::temporary() / "clip.download";
    ASSERT_TRUE(platform::files::writeAtomically(download, "frames"));
    bundle->setViewed(false);
    auto copy = PloverAdLegacy::create(Dictionary{{"campaign", "c"}});
    EXPECT_TRUE(copy->isDownloaded());  // no parts: nothing left to download
    EXPECT_FALSE(copy->isValid());      // but never valid

    // md5 of "frames" does not match: the part refuses the file.
    platform::Error error;
    // A refusal must leave the download in place, since the same path is offered again below.
    EXPECT_FALSE(bundle->parts()[0]->saveDownloadedFile(download, &error));
    // A null md5 clears the expected digest, so the same bytes are now accepted. The part is
    // fetched afresh from the bundle after the update.
    d["md5"] = nullptr;
    bundle->updateWithDictionary(d);
    ASSERT_TRUE(bundle->parts()[0]->saveDownloadedFile(download, &error))
        << error.localizedDescription();
    // The stored name comes from the part, not from the URL, which ends in clip.mp4.
    EXPECT_TRUE(fs::is_regular_file(base_ / "campaign-1" / "video.mp4"));
    EXPECT_TRUE(bundle->isDownloaded());
    EXPECT_TRUE(bundle->isValid());

    // Expiry exactly now is not valid; one second later is.
    bundle->setExpireDate(platform::Clock::wallNow());
    EXPECT_FALSE(bundle->isValid());
    bundle->setExpireDate(platform::Clock::wallNow() + 1);
    EXPECT_TRUE(bundle->isValid());

    // Files gone: not valid; removeFiles takes the folder.
    bundle->removeFiles();
    // The expiry is still one second ahead, so only the missing files can make this false.
    EXPECT_FALSE(bundle->isValid());
    EXPECT_FALSE(fs::exists(base_ / "campaign-1"));
}

// A server-supplied campaign never makes or deletes a folder outside the cache.
TEST_F(PloverAdTest, UnsafeCampaignsMakeNoFolder) {
    const fs::path outside = platform::AppHome::caches() / "victim";
    fs::create_directories(outside);
    ASSERT_TRUE(platform::files::writeAtomically(outside / "keep.txt", "precious"));
    // A sibling folder, the parent, a nested path and an absolute path. The last matters because
    // joining an absolute path with the filesystem "/" operator discards the base.
    for (const char* campaign : {"../victim", "..", "a/b", "/tmp"}) {
        SCOPED_TRACE(campaign);
        Dictionary d = dictionary();
        d["campaign"] = campaign;
        auto bundle = PloverAdLegacy::create(d);
        // Creation still returns a bundle for such a campaign; the empty paths mark it as having
        // no place on disk.
        EXPECT_TRUE(bundle->bundlePath().empty());
        EXPECT_TRUE(bundle->metaPath().empty());
        // With an empty path this must do nothing; keep.txt, checked after the loop, would be lost
        // if "../victim" were followed.
        bundle->removeFiles();
        EXPECT_EQ(PloverAdLegacy::bundleWithCampaignId(campaign, base_), nullptr);
    }
    EXPECT_EQ(platform::files::readText(outside / "keep.txt"), "precious");
    EXPECT_FALSE(fs::exists(base_ / "a"));
}

// A fetch reports once, after every part: a failure waits for the parts still downloading
// (the handler removes the folder they write into).
TEST_F(PloverAdTest, TheHandlerHearsEachFetchOnce) {
    std::vector<bool> heard;
    Dictionary d = dictionary();
    d["parts"] = Array{Dictionary{{"url", "https://peer.test/a"}, {"type", 1}},
                       Dictionary{{"url", "https://peer.test/b"}, {"type", 2}},
                       Dictionary{{"url", "https://peer.test/c"}, {"type", 2}}};
    // The handler captures heard by reference, so heard is declared before the bundles and
    // outlives them.
    auto bundle = PloverAdLegacy::create(d, [&](const auto&, bool ok) { heard.push_back(ok); });
    auto parts = bundle->parts();
    bundle->partDidCompleteCorrectly(*parts[0], false);
    bundle->partDidCompleteCorrectly(*parts[1], false);
    // The predicate never holds, so the loop runs for its full time limit and a handler call
    // queued too early would be seen.
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_TRUE(heard.empty());
    bundle->partDidCompleteCorrectly(*parts[2], true);
    platform::RunLoop::main().runUntil([] { return false; }, 0.1);
    // Two failures and a final success give a single false: one failed part decides the result,
    // whatever comes later.
    EXPECT_EQ(heard, std::vector<bool>{false});

    auto good = PloverAdLegacy::create(d, [&](const auto&, bool ok) { heard.push_back(ok); });
    heard.clear();
    for (const auto& part : good->parts()) {
        // Checked before each report, so silence is proved after the first and second successes;
        // only the third may bring the call.
        EXPECT_TRUE(heard.empty());
        good->partDidCompleteCorrectly(*part, true);
        platform::RunLoop::main().runUntil([] { return false; }, 0.05);
    }
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_EQ(good->partsOk(), 3);

    // A reloaded bundle has no handler; its parts' reports are harmless.
    auto reloaded = PloverAdLegacy::bundleWithCampaignId("campaign-1", base_);
    ASSERT_NE(reloaded, nullptr);
    reloaded->partDidCompleteCorrectly(*reloaded->parts()[0], false);
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
}

// Needs no fixture: the dictionary has no basePath and only values in memory are checked.
TEST(PloverMRAIDAdBundle, ReadsItsTemplateFields) {
    auto ad = PloverMRAIDAdBundle::create(Dictionary{
        {"campaign", "m"},
        {"adType", "mraid"},
        {"templateURL", "https://t.test/t.html"},
        {"templateSettings", Dictionary{{"normal_replacements", Dictionary{{"a", "1"}}},
                                        {"cacheable_replacements", Dictionary{{"b", "2"}}}}},
        {"templateFormat", "html"}});
    EXPECT_EQ(ad->type(), "mraid");
    EXPECT_EQ(ad->templateURL(), "https://t.test/t.html");
    // "templateSettings" is split into two separate maps, one for each replacement group.
    EXPECT_EQ(ad->templateReplacements().find("a")->asString(), "1");
    EXPECT_EQ(ad->cacheableTemplateReplacements().find("b")->asString(), "2");
    EXPECT_EQ(ad->templateFormat(), "html");
    // The type is readable through type() but is left out of the encoded form, while the campaign
    // is kept.
    EXPECT_EQ(ad->encode().count("adType"), 0u);
    EXPECT_EQ(ad->encode().at("campaign").asString(), "m");
}

}  // namespace
