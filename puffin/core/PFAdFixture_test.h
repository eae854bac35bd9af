/*
 * Gives ad tests a local API peer, an asset server and a window, and a delegate that logs
 * callbacks as text. SetUp starts the servers and the window; a test then sets the delegate's
 * answer if it needs one, calls start(), and reads what happened through the delegate's calls and
 * apiPaths(). Callbacks funnel through add(), which checks the thread and appends under a mutex,
 * so they may arrive on one thread while the test reads on another. The should-questions and
 * willDisplayVideo are logged without the thread check.
 */
#pragma once
// A fixture for the ad tests: the API peer answering with the local network's ad catalog, the
// asset server with the catalog's templates, pictures and clips, a key window for the ad views,
// and a delegate that writes down every call it gets, checking that it came on the main thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "peers/puffin-api/PuffinAdCatalog.h"
#include "peers/puffin-api/PuffinAssetServer.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Window.h"
#include "puffin/core/PuffinDelegate.h"
#include "puffin/networking/PFAPIPeerFixture_test.h"

namespace pftest {

// Every call as "name location" (or "name location value"), in order of arrival.
class RecordingDelegate : public PuffinDelegate {
  public:
    // Returns a copy made under the lock, so a test can walk it while further calls arrive.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Matches the whole entry, location and value included: "didCacheInterstitial" alone does not
    // match "didCacheInterstitial home". The search runs on a copy, after the lock is released.
    bool has(const std::string& call) const {
        auto all = calls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }
    size_t count(const std::string& call) const {
        auto all = calls();
        return static_cast<size_t>(std::count(all.begin(), all.end(), call));
    }
    // Once set it stays set, so one check at the end of a test covers the calls before it.
    bool offMainThread() const { return offMain_; }
    // The answer to the should-questions (yes by default: not answered).
    std::optional<bool> answer;

    void didInitialize(bool success) override { add("didInitialize", success ? "YES" : "NO"); }
    std::optional<bool> shouldRequestInterstitial(const std::string& l) override {
        // The false leaves this question out of the main-thread check; it is still logged before
        // the answer is returned.
        add("shouldRequestInterstitial", l, false);
        return answer;
    }
    std::optional<bool> shouldDisplayInterstitial(const std::string& l) override {
        add("shouldDisplayInterstitial", l, false);
        return answer;
    }
    std::optional<bool> shouldDisplayRewardedVideo(const std::string& l) override {
        add("shouldDisplayRewardedVideo", l, false);
        return answer;
    }
    void didDisplayInterstitial(const std::string& l) override { add("didDisplayInterstitial", l); }
    void didCacheInterstitial(const std::string& l) override { add("didCacheInterstitial", l); }
    // The logged name drops "WithError" and the code follows the location: location "home" with
    // error 5 becomes "didFailToLoadInterstitial home 5".
    void didFailToLoadInterstitialWithError(const std::string& l, uint64_t e) override {
        add("didFailToLoadInterstitial", l + " " + std::to_string(e));
    }
    // Click errors come on the main thread too.
    void didFailToRecordClickWithError(const std::string& l, uint64_t e) override {
        add("didFailToRecordClick", l + " " + std::to_string(e));
    }
    void didClickMoreApps(const std::string& l) override { add("didClickMoreApps", l); }
    std::optional<bool> shouldDisplayMoreApps(const std::string& l) override {
        add("shouldDisplayMoreApps", l, false);
        return answer;
    }
    void didDisplayMoreApps(const std::string& l) override { add("didDisplayMoreApps", l); }
    void didCacheMoreApps(const std::string& l) override { add("didCacheMoreApps", l); }
    void didDismissMoreApps(const std::string& l) override { add("didDismissMoreApps", l); }
    void didCloseMoreApps(const std::string& l) override { add("didCloseMoreApps", l); }
    void didFailToLoadMoreAppsWithError(const std::string& l, uint64_t e) override {
        add("didFailToLoadMoreApps", l + " " + std::to_string(e));
    }
    // No location comes with this call, so the entry is the bare name.
    void didPauseClickForConfirmation() override { add("didPauseClickForConfirmation", ""); }
    void didCompleteAppStoreSheetFlow() override { add("didCompleteAppStoreSheetFlow", ""); }
    void didDismissInterstitial(const std::string& l) override { add("didDismissInterstitial", l); }
    void didCloseInterstitial(const std::string& l) override { add("didCloseInterstitial", l); }
    void didClickInterstitial(const std::string& l) override { add("didClickInterstitial", l); }
    void didPrefetchVideos() override { add("didPrefetchVideos", ""); }
    void didDisplayRewardedVideo(const std::string& l) override {
        add("didDisplayRewardedVideo", l);
    }
    void didCacheRewardedVideo(const std::string& l) override { add("didCacheRewardedVideo", l); }
    void didFailToLoadRewardedVideoWithError(const std::string& l, uint64_t e) override {
        add("didFailToLoadRewardedVideo", l + " " + std::to_string(e));
    }
    void didDismissRewardedVideo(const std::string& l) override {
        add("didDismissRewardedVideo", l);
    }
    void didCloseRewardedVideo(const std::string& l) override { add("didCloseRewardedVideo", l); }
    void didClickRewardedVideo(const std::string& l) override { add("didClickRewardedVideo", l); }
    // The reward follows the location, as in "didCompleteRewardedVideo home 10".
    void didCompleteRewardedVideoWithReward(const std::string& l, int32_t reward) override {
        add("didCompleteRewardedVideo", l + " " + std::to_string(reward));
    }
    // Not a question, yet logged without the main-thread check like the questions.
    void willDisplayVideo(const std::string& l) override { add("willDisplayVideo", l, false); }
    void didFailToLoadInPlayWithError(const std::string& l, uint64_t e) override {
        add("didFailToLoadInPlay", l + " " + std::to_string(e));
    }

  private:
    // Pass onMain as false for callbacks that may come on another thread. An empty argument adds
    // no trailing space, so a call with an empty location is logged as its name only.
    void add(const std::string& name, const std::string& argument, bool onMain = true) {
        // Set before the lock is taken, which is why the flag is atomic.
        if (onMain && !platform::Queue::main()->isCurrent()) offMain_ = true;
        std::lock_guard lock(mutex_);
        calls_.push_back(argument.empty() ? name : name + " " + argument);
    }
    // Mutable because calls() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::atomic<bool> offMain_{false};
};

class AdFixture : public APIPeerFixture {
  protected:
    // The order matters: the base fixture comes first, and the asset server must be running before
    // its base URL goes into the catalog, which the API peer then serves.
    void SetUp() override {
        APIPeerFixture::SetUp();
        // A fatal failure here leaves SetUp at once, and the test body is not run.
        ASSERT_GT(assets.start(0), 0);
        peers::PuffinAdCatalog::install(assets, QEN_TEST_CLIPS_DIR);
        catalog = peers::PuffinAdCatalog(assets.baseURL());
        catalog.serveOn(server);
        manager();  // trusting the peer, online
        window = std::make_shared<platform::ui::Window>();
        window->makeKeyAndVisible();
    }

    // Starts the SDK with the recording delegate.
    void start() { Puffin::startWithAppIdAppSignatureDelegate(kAppId, kAppSignature, delegate); }
    // The paths of the API requests so far, in order of arrival.
    std::vector<std::string> apiPaths(bool withTrack = false) const {
        std::vector<std::string> paths;
        // Tracking requests are left out unless asked for, so expected lists need not allow for
        // them.
        for (const auto& request : server.requests())
            if (withTrack || request.path != "/api/track") paths.push_back(request.path);
        return paths;
    }

    peers::PuffinAssetServer assets;
    // SetUp replaces this with a catalog built on the started asset server's URL.
    peers::PuffinAdCatalog catalog{""};
    // GoogleTest builds a new fixture for each test, so no log carries over to the next.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<platform::ui::Window> window;
};

}  // namespace pftest
