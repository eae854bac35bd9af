/*
 * Runs an ad from first appearance to close, with the player, the end card and the store sheet all
 * reporting back to one controller. create builds the views and starts loading the store product,
 * the first viewDidAppear starts the clip, and ploverVideoPlayerDidFinish moves on to the end card
 * or dismisses. Clicks from either view go through presentAppStoreWithDelegate. A close reaches
 * finishAdView through viewWillDisappear, or directly when the app enters the background, and its
 * finished_ flag lets the report be completed once. willShowProductView_ ties these paths
 * together: while it is set, a disappearance means the sheet is covering the ad, not that the ad
 * is over.
 */
#include "plover/PloverAdViewController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Digest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/URLOpening.h"
#include "plover/PloverAd.h"
#include "plover/PloverAdPart.h"
#include "plover/PloverCacheManager.h"
#include "plover/PloverSDK.h"
#include "plover/PloverUtil.h"
#include "plover/PloverVideoPlayer.h"
#include "plover/PloverWebView.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// The vendor's privacy page, opened in the browser by the end card's privacy action.
constexpr const char* kPrivacyURL = "https://www.plover-video.com/privacy/";
// The event fired as the video passes each quarter (sub-category 0, 0.25, 0.5, 0.75, 1).
constexpr const char* kProgressEvent = "play_percentage";

// Gives the whole milliseconds used in reports, for example 2.0625 s becomes 2062.5 and then 2063.
int64_t ms(double seconds) {
    return PloverUtil::roundHalfAwayFromZero(seconds * 1000);
}

// A sub-category as the key of the displayed-events count: "(null)" when there is none.
std::string subCategoryText(const std::optional<Value>& value) {
    if (!value || value->isNull()) return "(null)";
    if (const std::string* text = value->string()) return *text;
    if (value->isInteger()) return std::to_string(value->asInteger());
    if (value->isReal() || value->isBool()) {
        char buffer[64];
        // "%g" drops trailing zeros and keeps six significant digits, so the real 1.0 and the
        // integer 1 share the key text "1", while 0.25001 stays distinct from 0.25.
        std::snprintf(buffer, sizeof buffer, "%g", value->asReal());
        return buffer;
    }
    return platform::json::serialize(*value).value_or("");
}

}  // namespace

PloverAdViewController::PloverAdViewController(std::shared_ptr<PloverAdLegacy> bundle)
    : bundle_(std::move(bundle)) {}

// Stops the player so that playback does not outlast the controller that receives its reports.
PloverAdViewController::~PloverAdViewController() {
    if (videoPlayer_) videoPlayer_->stop();
}

std::shared_ptr<PloverAdViewController> PloverAdViewController::create(
    std::shared_ptr<PloverAdLegacy> bundle) {
    // Uses plain new because the constructor is private and std::make_shared could not reach it.
    std::shared_ptr<PloverAdViewController> controller(
        new PloverAdViewController(std::move(bundle)));
    // Must follow the construction above: build calls shared_from_this, which needs an owning
    // shared_ptr to exist already.
    controller->build();
    return controller;
}

void PloverAdViewController::loadView() {
    auto root = std::make_shared<platform::ui::View>(platform::ui::Screen::main().bounds());
    root->setBackgroundColor(platform::ui::Color::black());
    setView(root);
}

// Creates the child views from the bundle's parts and resets the per-play state. The first part of
// each kind wins and later duplicates are ignored. Either view may be missing afterwards, so the
// other methods check both pointers before use.
void PloverAdViewController::build() {
    auto self = std::static_pointer_cast<PloverAdViewController>(shared_from_this());
    auto root = view();
    incentivized_ = bundle_->incentivized() != 0;
    willShowProductView_ = false;
    delegateCloseNotified_ = false;
    didDownload_ = false;
    for (const auto& part : bundle_->parts()) {
        if (part->type() == PloverAdPart::kTypeVideo && !videoPlayer_) {
            videoPlayer_ = PloverVideoPlayer::create(part, self);
        } else if (part->type() == PloverAdPart::kTypePostBundle && !webView_) {
            webView_ = std::make_shared<PloverWebView>(part);
            webView_->setFrame(root->bounds());
            webView_->prepareView();
        }
    }
    if (videoPlayer_) {
        videoPlayer_->setFrame(root->bounds());
        root->addSubview(videoPlayer_);
    }
    // The end card is added after the video, which places it later in the root's list of subviews.
    if (webView_) {
        webView_->setAdViewController(self);
        root->addSubview(webView_);
        webviewAdded_ = true;
    }
    views_.clear();
    // The store id comes from the resolved URL. Without a recognisable id it is empty, no sheet is
    // prepared, and a click opens a URL instead.
    appStoreId_ = validInAppDownloadUrl(bundle_->ctaURLResolved());
    prepareStoreViewControllerWithAppID(appStoreId_);
    events_ = bundle_->tpatEvents();
    eventsDisplayed_.clear();
    firstView_ = true;
    didPlayOnce_ = false;
    clickSequence_.clear();
    storeLoaded_ = false;
}

uint64_t PloverAdViewController::supportedInterfaceOrientations() const {
    return PloverSDK::sharedSDK()->supportedOrientations();
}

bool PloverAdViewController::shouldAutorotateToInterfaceOrientation(int64_t orientation) const {
    // Shifting a 64-bit mask by a negative count or by 64 and more is undefined, so such values
    // are refused first. Otherwise bit n stands for orientation n: a mask of 2 allows orientation
    // 1 and no other.
    if (orientation < 0 || orientation > 63) return false;
    return (supportedInterfaceOrientations() >> orientation) & 1u;
}

std::shared_ptr<platform::store::StoreProductViewController>
PloverAdViewController::storeViewController() const {
    return store_.controller();
}

// ----------------------------------------------------------------------------------------------
// Appearance

void PloverAdViewController::viewWillAppear(bool) {
    auto& app = platform::ui::Application::shared();
    // Remembered as it was before the ad, not as the ad left it when the sheet went away.
    if (!statusBarRemembered_) {
        statusBarHidden_ = app.isStatusBarHidden();
        statusBarRemembered_ = true;
    }
    app.setStatusBarHidden(true);
}

void PloverAdViewController::viewDidAppear(bool) {
    removeLastBundle_ = false;
    // The view can appear again, for instance when the store sheet over it goes away. Without this
    // guard that would restart the clip and reset the start time.
    if (didPlayOnce_) return;
    didPlayOnce_ = true;
    videoIsPlaying_ = true;
    // Set before updateReportAd below, because the report derives both its start time and its
    // duration from this value.
    adStart_ = platform::Clock::wallNow();
    bundle_->setViewed(true);
    if (const auto campaign = bundle_->campaign())
        PloverSDK::sharedSDK()->cacheManager()->markCampaignViewed(*campaign, true,
                                                                   bundle_->expireDate());
    updateReportAd();
    if (videoPlayer_ && videoPlayer_->canPlay()) {
        videoPlayer_->play();
        return;
    }
    if (videoPlayer_) videoPlayer_->stop();
    // Marks the bundle of a clip that cannot play, so that viewWillDisappear removes it from the
    // cache.
    removeLastBundle_ = true;
    // Nothing to watch: on to the end card, or away, as after the video.
    std::weak_ptr<PloverAdViewController> weak =
        std::static_pointer_cast<PloverAdViewController>(shared_from_this());
    // Queued so that the move to the end card happens after this appearance callback has returned.
    // The weak pointer lets the controller go in the meantime.
    platform::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (self && self->videoPlayer_)
            self->ploverVideoPlayerDidFinish(*self->videoPlayer_);
        else if (self)
            self->dismissViewController(true);
    });
}

// Runs both when the store sheet covers the ad and when the ad itself leaves. The delegate hears
// of the first of these only, and its flag says which one it was.
void PloverAdViewController::viewWillDisappear(bool animated) {
    auto sdk = PloverSDK::sharedSDK();
    if (auto target = sdk->delegate(); target && !delegateCloseNotified_) {
        delegateCloseNotified_ = true;
        // The view information and the sheet flag are captured now, because both may have changed
        // by the time the queued call runs.
        const Value info = viewInfo();
        const bool sheet = willShowProductView_;
        platform::Queue::main()->async(
            [target, info, sheet] { target->ploverSDKwillCloseAdWithViewInfo(info, sheet); });
    }
    // Under the sheet the ad is still alive, so the report and the status bar wait.
    // productViewControllerDidFinish clears the flag before dismissing the ad, and the next pass
    // then enters this branch.
    if (!willShowProductView_) {
        // A disappearance without animation is treated as leaving for the background: the report
        // is written but not sent here, and no new ad is requested.
        finishAdView(!animated);
        platform::ui::Application::shared().setStatusBarHidden(statusBarHidden_);
    }
    if (removeLastBundle_)
        if (const auto campaign = bundle_->campaign())
            sdk->cacheManager()->removeBundleByCampaign(*campaign);
}

void PloverAdViewController::takeWatchedTime() {
    // What the viewer saw counts, also when the ad closes before the video reported its end.
    if (!videoPlayer_) return;
    // A length of zero means not known, and it must not overwrite a length learned earlier.
    if (videoPlayer_->videoLength() > 0) videoLength_ = videoPlayer_->videoLength();
    // A finished player is skipped because ploverVideoPlayerDidFinish has taken its position
    // already. The maximum keeps the furthest point: after 3 s watched, a replay left at 1 s still
    // counts as 3.
    if (!videoPlayer_->isFinished())
        timeViewed_ = std::max(timeViewed_, videoPlayer_->currentPosition());
}

Value PloverAdViewController::viewInfo() {
    // Refreshes the watched time first, so a close in the middle of the clip reports the current
    // position rather than an older one.
    takeWatchedTime();
    // A video of unknown length (one that never played) is never a completed view.
    // Compared in single precision, as the factor is: exactly 80 % counts.
    const bool completed = videoLength_ > 0 && static_cast<float>(timeViewed_) >=
                                                   0.8f * static_cast<float>(videoLength_);
    return Dictionary{{"completedView", completed},
                      {"playTime", timeViewed_},
                      {"didDownload", didDownload_},
                      {"videoLength", videoLength_}};
}

void PloverAdViewController::finishAdView(bool leavingForBackground) {
    // Several exits lead here, and a second call does nothing. After a background exit, the later
    // viewWillDisappear therefore cannot send the report.
    if (finished_) return;
    // Has to come before finished_ is set, since updateReportAd writes nothing once that flag is
    // true.
    updateReportAd();
    finished_ = true;
    auto sdk = PloverSDK::sharedSDK();
    if (!leavingForBackground) {
        sdk->sendReportAdRequest();
        sdk->delayNextPlay(bundle_->preventPlayDelay());
        // The bundle just played is not needed again: its folder goes now.
        sdk->cacheManager()->cleanCache();
        sdk->requestAd();
    }
    // Clears the SDK's pointer only while it still refers to this controller, so that another ad's
    // controller is not dropped.
    if (sdk->currentAdViewController().get() == this) sdk->setCurrentAdViewController(nullptr);
}

// ----------------------------------------------------------------------------------------------
// The player's reports

Dictionary PloverAdViewController::playRecord(double startTime) const {
    // Without a player the length and the viewed time are both recorded as zero.
    const double length = videoPlayer_ ? videoPlayer_->videoLength() : 0;
    const double viewed = videoPlayer_ ? videoPlayer_->currentPosition() : 0;
    return Dictionary{
        {"startTime", ms(startTime)}, {"videoLength", ms(length)}, {"videoViewed", ms(viewed)}};
}

// Adds one entry to the report's "plays" each time a viewing ends, by the player's finish or by a
// click on the video. A replay therefore yields a further entry.
void PloverAdViewController::appendPlayRecord(double startTime) {
    views_.emplace_back();
    views_.back() = playRecord(startTime);
}

void PloverAdViewController::ploverVideoPlayerDidFinish(PloverVideoPlayer& player) {
    videoIsPlaying_ = false;
    if (player.videoLength() > 0) videoLength_ = player.videoLength();
    timeViewed_ = std::max(timeViewed_, player.currentPosition());
    appendPlayRecord(player.startTime());
    // The finished viewing now has its entry in views_, so the running copy on disk is removed.
    platform::files::remove(PloverSDK::sharedSDK()->savedLatestPlayInfoPath());
    // The player also reports a finish when it is closed early or could not play. Only a position
    // at the known end counts as 1: closing at 3.2 s of 4 s fires nothing here.
    if (videoLength_ > 0 && player.currentPosition() >= videoLength_) {
        lastCheckpoint_ = 1;
        dispatchEventNamed(kProgressEvent, Value(1.0), 1);
    }
    if (webView_) {
        // firstView_ keeps the end card's view from being tracked again after a replay.
        if (firstView_) dispatchEventNamed("postroll_view", std::nullopt, 1);
        firstView_ = false;
        player.setHidden(true);
        webView_->setHidden(false);
        webView_->load();
        return;
    }
    std::weak_ptr<PloverAdViewController> weak =
        std::static_pointer_cast<PloverAdViewController>(shared_from_this());
    platform::Queue::main()->after(0.1, [weak] {
        if (auto self = weak.lock()) self->dismissViewController(true);
    });
}

void PloverAdViewController::videoCTAClicked(PloverVideoPlayer& player) {
    // Reads the position before the player is paused and hidden, so that the time watched up to
    // the click is kept.
    takeWatchedTime();
    player.pause();
    // Hiding matters beyond the looks: reactToAppEnteringBackground takes a hidden player to mean
    // that the video phase is over.
    player.setHidden(true);
    appendPlayRecord(player.startTime());
    presentAppStoreWithDelegate();
    downloadTime_ = platform::Clock::wallNow();
}

// Overwrites the record of the current viewing on disk, then fires the quarters reached. The null
// check here also covers checkpoint, which uses the player without testing it.
void PloverAdViewController::updateLatestPlayInfo() {
    if (!videoPlayer_) return;
    platform::plist::writeFile(PloverSDK::sharedSDK()->savedLatestPlayInfoPath(),
                               Value(playRecord(videoPlayer_->startTime())));
    checkpoint();
}

void PloverAdViewController::checkpoint() {
    const double length = videoPlayer_->videoLength();
    // Without a known length there is no share to compute, and the division below would be by
    // zero.
    if (length <= 0) return;
    const double share = videoPlayer_->currentPosition() / length;
    for (double point : {0.0, 0.25, 0.5, 0.75}) {
        // Catches up on skipped points: at 2.1 s of 4 s the share is 0.525, so 0, 0.25 and 0.5
        // fire in one call if none has yet. The small tolerance lets a share that rounding left
        // just below a quarter count. lastCheckpoint_ starts at -1 so that 0 can pass, and it only
        // rises, so a replay repeats nothing.
        if (share + 1e-9 < point || point <= lastCheckpoint_) continue;
        lastCheckpoint_ = point;
        dispatchEventNamed(kProgressEvent, Value(point), 1);
    }
}

Dictionary PloverAdViewController::reportAd() const {
    auto sdk = PloverSDK::sharedSDK();
    char seed[96];
    // The id is a hash of the current time and a random number, so each call makes a new one. The
    // id that lasts is that of the final write in finishAdView.
    std::snprintf(seed, sizeof seed, "%f %d", platform::Clock::wallNow(), std::rand());
    // "adDuration" runs up to the moment of this call, so it grows with each rewrite. "ttDownload"
    // holds the time of the latest click in milliseconds since 1970, not a span, and is 0 without
    // a click.
    Dictionary report{{"incentivized", bundle_->incentivized() != 0},
                      {"adStartTime", ms(adStart_)},
                      {"adDuration", ms(platform::Clock::wallNow() - adStart_)},
                      {"ttDownload", ms(downloadTime_)},
                      {"id", platform::security::sha256Hex(std::string(seed))},
                      {"campaign", bundle_->campaign().value_or("")},
                      {"app_id", bundle_->appId().value_or("")},
                      {"url", videoPlayer_ ? videoPlayer_->originalVideoUrl() : std::string()},
                      {"plays", views_},
                      {"clickedThrough", clickSequence_}};
    // These three keys are left out entirely when no value is set, rather than written empty.
    if (auto placement = sdk->placement()) report["placement"] = *placement;
    if (auto extra = sdk->extraInfo()) report["extraInfo"] = *extra;
    if (auto user = bundle_->user()) report["user"] = *user;
    return report;
}

void PloverAdViewController::updateReportAd() {
    // After the final write this controller leaves the file alone, so a late call cannot alter or
    // recreate a report handed over for sending.
    if (finished_) return;
    platform::plist::writeFile(PloverSDK::sharedSDK()->savedReportAdPath(), Value(reportAd()));
}

// ----------------------------------------------------------------------------------------------
// The end card, the background, the sheet

void PloverAdViewController::ploverPostRollAction(int action) {
    switch (action) {
        case 0:
            dismissViewController(true);
            break;
        case 1:
            downloadTime_ = platform::Clock::wallNow();
            presentAppStoreWithDelegate();
            // The limit of 1 means that repeated clicks open the store again but are tracked once.
            dispatchEventNamed("postroll_click", std::nullopt, 1);
            firstView_ = false;
            didDownload_ = true;
            break;
        // Swaps the two views back. The player must be visible again, or going to the background
        // would end the ad instead of pausing the clip.
        case 2:
            firstView_ = false;
            if (webView_) webView_->setHidden(true);
            if (videoPlayer_) {
                videoPlayer_->setHidden(false);
                videoPlayer_->rewindAndPlay();
            }
            videoIsPlaying_ = true;
            break;
        case 3:
            platform::ui::openURL(kPrivacyURL);
            break;
        // Page addresses that match no action arrive as -1 and are ignored.
        default:
            break;
    }
}

// Decides by the player's visibility: a visible video is only paused, while a hidden one means the
// ad is closed for good.
void PloverAdViewController::reactToAppEnteringBackground() {
    auto sheet = store_.controller();
    const bool sheetShown = sheet && presentedViewController() == sheet;
    if (videoPlayer_ && videoPlayer_->isHidden()) {
        // The end card (or the sheet over it) is showing: the ad ends with the app's visit.
        finishAdView(true);
        // Detaches the end card so that its page can no longer send actions to a controller that
        // has finished.
        if (webView_) webView_->setAdViewController(nullptr);
        if (sheetShown) {
            // The user did not close the sheet, so productViewControllerDidFinish is not the one
            // to tell the delegate, and it is told here.
            if (auto target = PloverSDK::sharedSDK()->delegate())
                target->ploverSDKwillCloseProductSheet(sheet);
            // Cleared before the dismissal below, so that viewWillDisappear sees a real close and
            // restores the status bar.
            willShowProductView_ = false;
        }
        // Down to the controller that presented the ad: the sheet goes with it.
        if (auto presenter = presentingViewController()) presenter->dismissViewController(false);
        return;
    }
    if (videoPlayer_) videoPlayer_->pause();
}

void PloverAdViewController::productViewControllerDidFinish(
    platform::store::StoreProductViewController& sheet) {
    std::weak_ptr<PloverAdViewController> weak =
        std::static_pointer_cast<PloverAdViewController>(shared_from_this());
    // Holds the sheet alive until the delegate has been given it, after both dismissals have been
    // started.
    auto shown = std::static_pointer_cast<platform::store::StoreProductViewController>(
        sheet.shared_from_this());
    // Works in two steps: the first dismissal removes the sheet, and its completion removes the
    // ad. The flag is cleared in between, because viewWillDisappear would otherwise skip
    // finishAdView.
    dismissViewController(true, [weak, shown] {
        auto self = weak.lock();
        if (!self) return;
        self->willShowProductView_ = false;
        self->dismissViewController(true);
        auto sdk = PloverSDK::sharedSDK();
        if (sdk->currentAdViewController() == self) sdk->setCurrentAdViewController(nullptr);
        if (auto target = sdk->delegate()) target->ploverSDKwillCloseProductSheet(shown);
    });
}

// ----------------------------------------------------------------------------------------------
// Tracking and the click-through

void PloverAdViewController::dispatchEventNamed(const std::string& name,
                                                const std::optional<Value>& subCategory,
                                                int max) {
    // Events the bundle does not define are not counted either.
    if (!events_.isDictionary() || !events_.find(name)) return;
    const std::string key = name + "-" + subCategoryText(subCategory);
    const auto shown = eventsDisplayed_.find(key);
    const int64_t count = shown == eventsDisplayed_.end() ? 1 : shown->second.asInteger() + 1;
    // The count goes up before the limit is tested, so suppressed calls are included: three calls
    // with a limit of 1 leave a count of 3 and one dispatch. A limit below 1 means no limit.
    eventsDisplayed_[key] = count;
    if (max >= 1 && count > max) return;
    const Value* entry = events_.find(name);
    if (!entry || entry->isNull()) {
        PloverSDK::sharedSDK()->log("Invalid TPAT event: '" + name + "'");
        return;
    }
    if (!entry->isArray() || entry->size() == 0) return;
    const Array& list = *entry->array();
    // The first item decides the shape of the whole list: either plain URLs, or dictionaries that
    // each pair a checkpoint with its URLs.
    if (!list.front().isDictionary()) {
        dispatchEventURLs(*entry);
        return;
    }
    const double wanted = subCategory ? PloverUtil::doubleValue(&*subCategory) : 0;
    for (const Value& item : list) {
        const Value* point = item.find("checkpoint");
        if (!point || point->isNull()) continue;
        // Both sides are compared in single precision with a tolerance. 0.25001 still finds the
        // 0.25 entry, while 0.3 finds neither 0.25 nor 0.5 and fires nothing. The first match ends
        // the search.
        if (std::fabs(PloverUtil::floatValue(point) - static_cast<float>(wanted)) < 0.0001) {
            if (const Value* urls = item.find("urls")) dispatchEventURLs(*urls);
            return;
        }
    }
}

void PloverAdViewController::dispatchEventURLs(const Value& urls) {
    if (!urls.isArray()) return;
    // "%timestamp%" is the seconds since 2001-01-01 00:00:00 UTC, rounded to a whole second.
    constexpr double kPloverSecondsFrom1970To2001 = 978307200;
    const std::string timestamp = std::to_string(PloverUtil::roundHalfAwayFromZero(
        platform::Clock::wallNow() - kPloverSecondsFrom1970To2001));
    auto sdk = PloverSDK::sharedSDK();
    for (const Value& url : *urls.array()) {
        if (!url.isString()) continue;
        std::string text = *url.string();
        // The search resumes behind the inserted digits, so every occurrence is replaced and the
        // new text is not scanned again. The 11 is the length of the placeholder.
        for (size_t at = text.find("%timestamp%"); at != std::string::npos;
             at = text.find("%timestamp%", at + timestamp.size()))
            text.replace(at, 11, timestamp);
        auto op = PloverNetworkOperation::create(text);
        op->setName("Dispatch Ad Event Network Operation");
        sdk->sendRequest(op);
    }
}

// Tries the loaded product sheet first, then the resolved URL, then the plain call-to-action URL.
// The result is true on each path, so it does not tell whether anything opened.
bool PloverAdViewController::presentAppStoreWithDelegate() {
    auto sdk = PloverSDK::sharedSDK();
    const auto ctaURL = bundle_->ctaURL();
    if (storeLoaded_) {
        if (auto sheet = store_.controller()) {
            sheet->setDelegate(
                std::static_pointer_cast<PloverAdViewController>(shared_from_this()));
            // Set before the delayed presentation, so that the disappearance caused by the sheet
            // is not taken for the end of the ad.
            willShowProductView_ = true;
            std::weak_ptr<PloverAdViewController> weak =
                std::static_pointer_cast<PloverAdViewController>(shared_from_this());
            platform::Queue::main()->after(0.1, [weak] {
                if (auto self = weak.lock()) self->presentStoreDelayed();
            });
        }
    } else if (bundle_->hasUsableCTAURLResolved()) {
        // Whether the resolved URL can be opened is this bundle's own fact, not the last reply's.
        const std::string url = *bundle_->ctaURLResolved();
        // Captures a copy of the string and not the controller, so the page opens even if the ad
        // has gone by then.
        platform::Queue::main()->after(0.2, [url] { platform::ui::openURL(url); });
    } else {
        if (ctaURL) {
            const std::string url = *ctaURL;
            platform::Queue::main()->after(0.2, [url] { platform::ui::openURL(url); });
        }
        // Returns early because the browser visits the call-to-action URL itself here. Going on
        // would request the same URL a second time.
        return true;
    }
    // The sheet or the resolved URL bypasses the call-to-action URL, so it is requested in the
    // background to register the click.
    if (ctaURL) {
        auto op = PloverNetworkOperation::create(*ctaURL);
        op->setName("CTA Network Operation (Background)");
        sdk->sendRequest(op);
    }
    return true;
}

void PloverAdViewController::presentStoreDelayed() {
    // Fetches the sheet again after the delay and does nothing if there is none.
    if (auto sheet = store_.controller()) presentViewController(sheet, true);
}

std::optional<int64_t> PloverAdViewController::validInAppDownloadUrl(
    const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    static const std::regex pattern(R"((itms|https?)://itunes\.apple\.com/\S*app\S*/id(\d+))",
                                    std::regex::icase);
    std::smatch match;
    if (!std::regex_search(*url, match, pattern) || match.size() < 3) return std::nullopt;
    const std::string digits = match[2].str();
    // Any 18-digit number fits in a signed 64-bit integer, so std::stoll below cannot throw for
    // being out of range.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    return std::stoll(digits);
}

void PloverAdViewController::prepareStoreViewControllerWithAppID(std::optional<int64_t> appId) {
    // Leaves storeLoaded_ false, which sends later clicks to the URL paths.
    if (!appId || !PloverStoreProductViewController::deviceHasStoreKit()) return;
    store_.buildController();
    std::weak_ptr<PloverAdViewController> weak =
        std::static_pointer_cast<PloverAdViewController>(shared_from_this());
    // The answer may come after the ad has closed, hence the weak pointer. A failure is only
    // logged, and clicks then fall back to a URL.
    store_.loadProduct(*appId, [weak](bool loaded, const std::optional<platform::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (loaded) {
            self->storeLoaded_ = true;
        } else if (error) {
            PloverSDK::sharedSDK()->log("error preparing app store: " +
                                        error->localizedDescription());
        }
    });
}
