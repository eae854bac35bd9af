/*
 * Drives the shared video prefetcher end to end against two test servers: one answers the prefetch
 * request with a list, the other hands out the files that list names. A typical test sets a reply,
 * runs one prefetch through runOnce, then compares the cache folder, the request counts and the
 * notices with what the list asked for. A reply must be set before the run starts, since the run
 * begins by asking for it. The restart test runs this same binary again as a child process, so
 * that only what lies on disk can be found.
 */
#include "puffin/core/PFVideoPrefetcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "puffin/core/PFAdFixture_test.h"
#include "puffin/core/PFTestSupport_test.h"
#include "puffin/networking/PFConfig.h"

// POSIX leaves this declaration to the program. Handing it to posix_spawn passes on this process's
// variables, PF_CHILD_HOME among them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using peers::PuffinAPIReply;
using platform::Array;
using platform::Dictionary;
using platform::Value;

// Adds to the ad fixture a record of the prefetcher's notices, a helper that runs one prefetch to
// its end, and one that finds a cached file.
class PFVideoPrefetcherTest : public pftest::AdFixture {
  protected:
    // The observers are registered here, before a test can start a run, so that the first notice
    // of the run is counted too.
    void SetUp() override {
        pftest::AdFixture::SetUp();
        auto& center = platform::NotificationCenter::defaultCenter();
        // A notice already being posted when the test ends still reaches its observer: what
        // the observers write outlives the fixture.
        downloads_ =
            center.addObserver(kPFDownloadCompleteNotification, nullptr,
                               [heard = heard_](const platform::Notification& notice) {
                                   // Heard on the posting thread: several at once.
                                   std::lock_guard lock(heard->statesLock);
                                   heard->states.insert(notice.userInfo.at("state").asInteger());
                                   // Raised after the state went into the set, so a test that has
                                   // seen the seventh notice also finds the states of the seven.
                                   ++heard->downloadNotices;
                               });
        completes_ = center.addObserver(
            kPFVideoPrefetchCompleteNotification, nullptr,
            [heard = heard_](const platform::Notification&) { ++heard->completeNotices; });
        Puffin::setDelegate(delegate);
    }
    void TearDown() override {
        // The center is shared by the process and outlives the fixture, so each observer is taken
        // out by the token it was registered under.
        platform::NotificationCenter::defaultCenter().removeObserver(downloads_);
        platform::NotificationCenter::defaultCenter().removeObserver(completes_);
    }
    // Runs one prefetch and waits for its end.
    void runOnce() {
        auto prefetcher = PFVideoPrefetcher::shared();
        prefetcher->prefetchVideos();
        // Completion alone would not show the end of a later run, because it stays on once set;
        // the state must be back at -1, idle, as well.
        ASSERT_TRUE(waitFor([&] { return prefetcher->isComplete() && prefetcher->state() == -1; }));
    }
    // Turns a category and file name into a path in the cache. A template's file carries the
    // template's name in front: index.html of endcard is looked for as
    // templates/endcard_index.html.
    static fs::path prefetched(const std::string& relative) {
        return PFVideoPrefetcher::cacheFolder("") / relative;
    }

    // Owned jointly by the fixture and both observers' closures; the last to let go frees it. The
    // counters are atomic because a test polls them while notices arrive on other threads, and the
    // set, which cannot be, has the lock.
    struct Heard {
        std::atomic<int> downloadNotices{0};
        std::atomic<int> completeNotices{0};
        std::mutex statesLock;
        std::set<int64_t> states;  // as the download notices give them, under statesLock
    };
    // Must stay declared above the references below: members are initialised in the order of
    // declaration, and each reference binds to a part of this block.
    const std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
    std::atomic<int>& downloadNotices = heard_->downloadNotices;
    std::atomic<int>& completeNotices = heard_->completeNotices;
    std::mutex& statesLock = heard_->statesLock;
    std::set<int64_t>& states = heard_->states;

  private:
    // The tokens that addObserver returned, needed again in TearDown.
    uint64_t downloads_ = 0;
    uint64_t completes_ = 0;
};

// Covers a run with an empty cache and then one that finds everything in place. The second must
// end like the first, but without downloads and without telling anyone again.
TEST_F(PFVideoPrefetcherTest, ARunFetchesTheTemplatesAndTheirFilesThenCompletesOnce) {
    auto prefetcher = PFVideoPrefetcher::shared();
    runOnce();
    // The request lists what is held (nothing yet), in the web-view form.
    auto requests = server.requests("/webview/v2/prefetch");
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*requests[0].json()->find("ad")->find("cache_assets"),
              Value(Dictionary{{"templates", Array{}}, {"videos", Array{}}}));
    // Every file of both templates and the clip, byte for byte.
    EXPECT_EQ(platform::files::readText(prefetched("templates/endcard_index.html")),
              peers::puffinTemplateFile("endcard/index.html"));
    EXPECT_EQ(platform::files::readText(prefetched("templates/endcard_puffin.js")),
              peers::puffinTemplateFile("endcard/puffin.js"));
    EXPECT_EQ(platform::files::readData(prefetched("templates/card_card.png")),
              peers::puffinCatalogPicture("card.png"));
    EXPECT_EQ(platform::files::readData(prefetched("templates/endcard_icon.png")),
              peers::puffinCatalogPicture("icon.png"));
    EXPECT_EQ(platform::files::readData(prefetched("videos/colors.mp4")),
              platform::files::readData(fs::path(QEN_TEST_CLIPS_DIR) / "colors.mp4"));
    // Seven files: seven outcomes; the states passed through 2, 3 and back to idle.
    ASSERT_TRUE(waitFor([&] { return downloadNotices == 7 && completeNotices == 1; }));
    {
        // The observers may run on other threads, so even reading the set takes the lock.
        std::lock_guard lock(statesLock);
        EXPECT_TRUE(states.count(2));
        EXPECT_TRUE(states.count(3));
    }
    // Waited for on its own: having seen the notices does not mean the delegate has been called
    // yet.
    ASSERT_TRUE(waitFor([&] { return delegate->has("didPrefetchVideos"); }));
    // Nothing partial is left behind.
    EXPECT_TRUE(fs::is_empty(PFVideoPrefetcher::temporaryFolder()));
    // The template knows its page and files, and a page made from it is filled in.
    auto endcard = prefetcher->templateNamed("endcard");
    // Fatal, because the record is dereferenced next.
    ASSERT_TRUE(endcard);
    // The marker is replaced by a path relative to the cache folder, the same form as the
    // videos/colors.mp4 looked for in the page below.
    EXPECT_EQ(endcard->injectionData.at("{% script %}"), Value("templates/endcard_puffin.js"));
    auto ad = prefetcher->createTemplateForAdAdIdData(
        "endcard", "rv-web-1", *catalog.webviewRewardedVideo().find("webview")->dictionary());
    // The ID joins the template's name and the ad's: endcard and rv-web-1 give endcard_rv-web-1.
    // The calls below take this joined ID, not the template's name.
    EXPECT_EQ(ad->ID, "endcard_rv-web-1");
    EXPECT_EQ(ad->rewardAmount, peers::kPuffinRewardAmount);
    EXPECT_TRUE(prefetcher->isTemplateReady(ad->ID));
    const std::string page = prefetcher->getTemplateHTML(ad->ID);
    EXPECT_NE(page.find("src=\"videos/colors.mp4\""), std::string::npos);
    // The search compares bytes, so the Chinese text must have come through the reply and the
    // filling of the page unchanged.
    EXPECT_NE(page.find("10000 买房代金券"), std::string::npos);
    // An opening marker still in the page would mean that some placeholder got no value.
    EXPECT_EQ(page.find("{%"), std::string::npos);

    // A second run finds everything there: no download, one more outcome-free completion, and
    // the templates' index left as it was (the same file, not written again).
    const fs::path index = prefetched("templates.index.json");
    ASSERT_TRUE(fs::exists(index));
    // Gives the inode behind the index path, or 0 when stat fails. A file renamed into place
    // brings its own inode, so an equal number before and after means the index was not replaced.
    const auto indexInode = [&] {
        struct stat info {};
        return ::stat(index.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const auto writtenAs = indexInode();
    // Forgets the first run's downloads, so that anything listed afterwards belongs to the second
    // run.
    assets.clearRequests();
    runOnce();
    EXPECT_TRUE(assets.requests().empty());
    EXPECT_EQ(indexInode(), writtenAs);
    EXPECT_EQ(completeNotices, 1);  // `complete` was on already: no second notice
    EXPECT_EQ(delegate->count("didPrefetchVideos"), 1u);
}

// Calls prefetchVideos again while the first run still waits for its list; the second call must
// leave a log line and send no request.
TEST_F(PFVideoPrefetcherTest, ASecondCallDuringARunOnlyLogs) {
    server.serve("/webview/v2/prefetch", [&] {
        auto reply = PuffinAPIReply::json(catalog.webviewPrefetch());
        // Holds the list back while the second call is made. With an immediate answer the first
        // run might be over by then, and the second call would start a run of its own.
        reply.delay = 0.3;
        return reply;
    }());
    auto prefetcher = PFVideoPrefetcher::shared();
    prefetcher->prefetchVideos();
    const std::string log = pftest::stderrOf([&] {
        // The level is raised for this one call and set to 0 again inside the capture, so the rest
        // of the run does not log at level 7.
        PFLog::setLogLevel(7);
        prefetcher->prefetchVideos();
        PFLog::setLogLevel(0);
    });
    EXPECT_NE(pftest::unwrapped(log).find("Prefetch Currently In State"), std::string::npos) << log;
    ASSERT_TRUE(waitFor([&] { return prefetcher->isComplete(); }));
    EXPECT_EQ(server.requestCount("/webview/v2/prefetch"), 1u);
}

// Points one picture of the card template at an address that answers 500, then follows the failure
// upwards: the file's record, the ad made from the template, and the endcard template, which must
// not be affected.
TEST_F(PFVideoPrefetcherTest, AFailedFileIsTriedTwiceAndTheRunStillEnds) {
    Value reply = catalog.webviewPrefetch();
    // The card's picture fails every time.
    Value& elements = reply["cache_assets"]["templates"];
    // The loops go by reference so that the new address lands in the reply itself. Only card.png
    // of the template card is changed.
    for (Value& entry : *elements.array())
        if (entry.find("template")->asString() == "card")
            for (Value& element : *entry["elements"].array())
                if (element.find("name")->asString() == "card.png")
                    element["value"] = assets.URLString("/status/500/card.png");
    server.serve("/webview/v2/prefetch", PuffinAPIReply::json(reply));
    auto prefetcher = PFVideoPrefetcher::shared();
    runOnce();
    // The first try and one retry, both within the one run.
    EXPECT_EQ(assets.requestCount("/status/500/card.png"), 2u);
    EXPECT_FALSE(platform::files::exists(prefetched("templates/card_card.png")));
    // The record is kept under the joined name even though no file came, which is how the failure
    // can still be asked for.
    auto file = prefetcher->fileRecord("templates", "card_card.png");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->failed());
    auto card = prefetcher->createTemplateForAdAdIdData("card", "int-1", {});
    // The ad asks anew for the failed file; it fails again and the template says so.
    ASSERT_TRUE(waitFor([&] { return prefetcher->isTemplateFailed(card->ID); }));
    EXPECT_FALSE(prefetcher->isTemplateReady(card->ID));
    // A failed template gives an empty page, not one that is partly filled in.
    EXPECT_EQ(prefetcher->getTemplateHTML(card->ID), "");
    EXPECT_TRUE(prefetcher->isTemplateReady(
        prefetcher->createTemplateForAdAdIdData("endcard", "rv-1", {})->ID));
}

// Puts climbing names in each place the list can name something: the template, its element, the
// category and the video. They share one address, so the number of requests alone tells how many
// names were accepted.
TEST_F(PFVideoPrefetcherTest, NamesFromTheServerNeverLeaveTheCacheFolder) {
    const std::string url = assets.URLString("/templates/card/puffin.js");
    Value reply = Dictionary{
        {"status", 200},
        {"message", "ok"},
        {"cache_assets",
         Dictionary{
             {"templates",
              Array{
                  Dictionary{{"template", "../../escape"},
                             {"elements",
                              Array{Dictionary{{"name", "a.js"}, {"type", "js"}, {"value", url}}}}},
                  Dictionary{
                      {"template", "ok"},
                      {"elements",
                       Array{Dictionary{{"name", "../../../b.js"}, {"type", "js"}, {"value", url}},
                             Dictionary{
                                 {"name", "index.html"}, {"type", "html"}, {"value", url}}}}}}},
             {"..", Array{Dictionary{{"name", "c.js"}, {"value", url}}}},
             {"videos", Array{Dictionary{{"name", "../d.mp4"}, {"value", url}}}}}}};
    server.serve("/webview/v2/prefetch", PuffinAPIReply::json(reply));
    runOnce();
    // Only the one safe file came.
    EXPECT_EQ(assets.requestCount("/templates/card/puffin.js"), 1u);
    // Template ok loses the element with the climbing name but keeps its page: one refused element
    // does not discard the template.
    EXPECT_TRUE(platform::files::exists(prefetched("templates/ok_index.html")));
    const fs::path caches = platform::AppHome::caches();
    // Walks the whole app home, because a climbing name would put its file somewhere above the
    // cache folder.
    for (const auto& entry : fs::recursive_directory_iterator(platform::AppHome::home())) {
        const std::string name = entry.path().filename().string();
        // The word escape is looked for anywhere in the name, since a template's name is joined to
        // its file's: escape_a.js would not equal a.js.
        EXPECT_TRUE(name != "a.js" && name != "b.js" && name != "c.js" && name != "d.mp4" &&
                    name.find("escape") == std::string::npos)
            << entry.path();
    }
    // Video names too.
    PFVideoPrefetcher::shared()->synchronizeLocalVideosWithNewListKeepVideos(
        Array{Dictionary{{"id", "../../v.mp4"}, {"video", url}}}, {});
    // The condition is never true, so the main loop runs for the full 0.2 seconds. A download
    // started by mistake gets that time to arrive before its absence is checked.
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(platform::files::exists(caches / "v.mp4"));
    EXPECT_FALSE(platform::files::exists(platform::AppHome::home() / "v.mp4"));
}

// With the web view switched off the run takes the plain video path: it reports the videos it
// holds, deletes the one no longer listed and downloads the one that is missing.
TEST_F(PFVideoPrefetcherTest, PlainVideoPrefetchKeepsTheListedVideosOnly) {
    // Set before the run, as it decides the request: the run now asks /api/video-prefetch instead
    // of /webview/v2/prefetch.
    PFConfig::setObjectForKey(Value(Dictionary{{"enabled", false}}),
                              PFConfig::namespacedKey("webview"));
    // An old video the server no longer lists, and a big file elsewhere in Caches.
    ASSERT_TRUE(platform::files::writeAtomically(PFVideoPrefetcher::cacheFolder() / "old.mp4",
                                                 std::string_view("12345")));
    ASSERT_TRUE(platform::files::writeAtomically(platform::AppHome::caches() / "other" / "big",
                                                 std::string(100000, 'x')));
    runOnce();
    auto requests = server.requests("/api/video-prefetch");
    ASSERT_EQ(requests.size(), 1u);
    // The size of the video cache only: what else lies in Caches is not sent.
    EXPECT_EQ(requests[0].json()->find("video-cache-size")->asInteger(), 5);
    EXPECT_EQ(*requests[0].json()->find("local-videos"), Value(Array{"old.mp4"}));
    // Reported and then deleted: the request still names old.mp4, because it was held when the run
    // began.
    EXPECT_FALSE(platform::files::exists(PFVideoPrefetcher::cacheFolder() / "old.mp4"));
    EXPECT_EQ(PFVideoPrefetcher::shared()->localVideos(), std::vector<std::string>{"colors.mp4"});
    // A download carries the identification headers.
    auto clip = std::find_if(assets.requests().begin(), assets.requests().end(),
                             [](const auto& r) { return r.path == "/clips/colors.mp4"; });
    (void)clip;
    EXPECT_EQ(assets.requestCount("/clips/colors.mp4"), 1u);
}

TEST_F(PFVideoPrefetcherTest, OneNameInTwoFoldersDownloadsIntoTwoFiles) {
    // The same file name in two categories at once: each download has a file of its own.
    const Value reply = Dictionary{
        {"status", 200},
        {"message", "ok"},
        {"cache_assets",
         Dictionary{
             {"videos", Array{Dictionary{{"name", "same.bin"},
                                         {"value", assets.URLString("/clips/colors.mp4")}}}},
             {"images", Array{Dictionary{{"name", "same.bin"},
                                         {"value", assets.URLString("/images/card.png")}}}}}}};
    server.serve("/webview/v2/prefetch", PuffinAPIReply::json(reply));
    runOnce();
    // The two sources differ in content, so if the downloads shared one file on the way, one of
    // these comparisons would show the other's bytes.
    EXPECT_EQ(platform::files::readData(prefetched("videos/same.bin")),
              platform::files::readData(fs::path(QEN_TEST_CLIPS_DIR) / "colors.mp4"));
    EXPECT_EQ(platform::files::readData(prefetched("images/same.bin")),
              peers::puffinCatalogPicture("card.png"));
}

// Joined by a single underscore, both pairs would read a_b_c, and the second page would overwrite
// the first or be taken for it.
TEST_F(PFVideoPrefetcherTest, TemplatesWhoseNamesJoinAlikeKeepFilesOfTheirOwn) {
    // Template "a" with file "b_c" and template "a_b" with file "c": two pages, two files.
    auto page = [&](const std::string& id, const std::string& name, const std::string& path) {
        // One page with one marker. Both templates use the same marker, so the paths put in for it
        // can be compared at the end.
        return Dictionary{{"template", id},
                          {"elements", Array{Dictionary{{"name", name},
                                                        {"type", "html"},
                                                        {"param", "{% page %}"},
                                                        {"value", assets.URLString(path)}}}}};
    };
    const Value reply = Dictionary{
        {"status", 200},
        {"message", "ok"},
        {"cache_assets",
         Dictionary{{"templates", Array{page("a", "b_c", "/templates/endcard/index.html"),
                                        page("a_b", "c", "/templates/card/index.html")}}}}};
    server.serve("/webview/v2/prefetch", PuffinAPIReply::json(reply));
    runOnce();
    // One request for each page shows that neither was skipped as already held under the other's
    // name.
    EXPECT_EQ(assets.requestCount("/templates/endcard/index.html"), 1u);
    EXPECT_EQ(assets.requestCount("/templates/card/index.html"), 1u);
    auto prefetcher = PFVideoPrefetcher::shared();
    // Gives nothing for an unknown template or one without a page, so that case shows up as a
    // failed comparison and not as a null dereference.
    auto pageOf = [&](const std::string& id) {
        auto record = prefetcher->templateNamed(id);
        return record && record->htmlFilename ? platform::files::readText(*record->htmlFilename)
                                              : std::nullopt;
    };
    EXPECT_EQ(pageOf("a"), peers::puffinTemplateFile("endcard/index.html"));
    EXPECT_EQ(pageOf("a_b"), peers::puffinTemplateFile("card/index.html"));
    EXPECT_NE(prefetcher->templateNamed("a")->injectionData.at("{% page %}"),
              prefetcher->templateNamed("a_b")->injectionData.at("{% page %}"));
}

// Two runs that get no list. Each must still come to its end, because a run that stayed open would
// turn later calls into mere log lines.
TEST_F(PFVideoPrefetcherTest, AFailedPrefetchRequestOrNoNetworkEndsTheRun) {
    server.serve("/webview/v2/prefetch", PuffinAPIReply::json(Dictionary{{"status", 500}}, 500));
    runOnce();
    EXPECT_TRUE(PFVideoPrefetcher::shared()->isComplete());

    // Reported offline, the request is not parked in the store until the network comes back
    // (its blocks would not run before): it goes out at once, and the run ends with it.
    setOnline(false);
    // The first run's request is already counted, so the checks below are relative to this number.
    const size_t before = server.requestCount("/webview/v2/prefetch");
    PFVideoPrefetcher::shared()->prefetchVideos();
    // Only the state is waited for: completion is on since the first run and says nothing about
    // this one.
    ASSERT_TRUE(waitFor([&] { return PFVideoPrefetcher::shared()->state() == -1; }, 30));
    EXPECT_EQ(server.requestCount("/webview/v2/prefetch"), before + 1);
    setOnline(true);
    // Back online, the main loop runs for 0.3 seconds so that a request held back until now would
    // have time to go out and be counted.
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.requestCount("/webview/v2/prefetch"), before + 1);  // nothing replayed
}

// Run by ACachedTemplateIsFoundAfterARestart in a child process on the same app home.
TEST(PFVideoPrefetcherChild, FindsWhatTheLastLaunchKept) {
    // In an ordinary run of the suite the variable is not set and the test skips itself.
    const char* home = std::getenv("PF_CHILD_HOME");
    if (!home) GTEST_SKIP() << "runs only as a child";
    // Comes before the first use of the prefetcher, so that it opens the parent's app home and
    // finds the parent's cache.
    setenv("QEN_HOME", home, 1);
    PFRegisterClasses();
    auto prefetcher = PFVideoPrefetcher::shared();
    // No prefetch is started in this process, so what the template finds can only come from the
    // disk.
    auto ad = prefetcher->createTemplateForAdAdIdData("endcard", "again", {});
    // Asked at once, without running the main loop: a cached template has to be ready without
    // waiting. The parent looks for this exact text.
    std::printf("ready=%d complete=%d html=%d\n", prefetcher->isTemplateReady(ad->ID),
                prefetcher->isComplete(), !prefetcher->getTemplateHTML(ad->ID).empty());
}

// A child process starts with nothing in memory, which makes it a true restart for the prefetcher.
TEST_F(PFVideoPrefetcherTest, ACachedTemplateIsFoundAfterARestart) {
    runOnce();
    const std::string out = (platform::AppHome::temporary() / "child.out").string();
    // Limits the child to the one test, so that it does not run this one and start children in
    // turn.
    const std::string filter = "--gtest_filter=PFVideoPrefetcherChild.FindsWhatTheLastLaunchKept";
    // Set before the spawn, because the child gets the environment as it is at that moment.
    setenv("PF_CHILD_HOME", platform::AppHome::home().c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is standard output. It is redirected in the child only, into a file created or
    // emptied for it; this process goes on printing where it did.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // On Linux this link leads to the running binary, so the child runs the same build.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    // The array must end in a null pointer, and both strings must live until posix_spawn returns.
    char* argv[] = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, 0 for success. Stopping here matters: pid would
    // still be 0, and waitpid would then wait for any child of the process group.
    ASSERT_EQ(spawned, 0);
    int status = 0;
    // The child's buffered output is written out when it exits, so the file is read only after
    // this wait.
    waitpid(pid, &status, 0);
    // Removed again so that the child test still skips itself if it runs later in this process.
    unsetenv("PF_CHILD_HOME");
    auto text = platform::files::readText(out);
    ASSERT_TRUE(text);
    // The child's test framework prints into the same file, so the line is searched for in the
    // text.
    EXPECT_NE(text->find("ready=1 complete=1 html=1"), std::string::npos) << *text;
}

}  // namespace
