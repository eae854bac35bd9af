/*
 * Starts the SDK when the host app has launched, then keeps the state that ad requests draw on.
 * load() registers a launch observer whose block creates the shared object and runs its start-up
 * steps on the main operation queue. Pending statistics, the ad a user left through and the
 * viewability number each belong to one of three serial queues, and the methods that touch them
 * hop onto the right queue themselves. Two further observers, for activation and for return to the
 * foreground, complete a pending ad click and schedule a delayed ping.
 */
#include "ads/foundation/HRNApplication.h"

#include <cstdlib>
#include <mutex>

#include "ads/formats/HRNAd.h"
#include "ads/formats/purchase/HRNInAppPurchaseTransactionReporter.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNApplicationContentHashing.h"
#include "ads/foundation/HRNCrashReporter.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNPinger.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNReplaceContentAdditions.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "ads/foundation/HRNStringAdditions.h"
#include "ads/foundation/HRNTokenDispenser.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/pipeline/HRNMRAIDInterceptor.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/HRNSignalQueryParameter.h"
#include "ads/rendering/presentation/HRNInterstitialCache.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Window.h"

namespace {

// Each value is one bit, 1 shifted by UIKit's interface orientation number, so names combine with
// bitwise or. Landscape left is number 4 and gives 16, landscape right is number 3 and gives 8. An
// unknown name gives 0, which leaves a mask unchanged.
uint64_t maskOfOrientationName(const std::string& name) {
    if (name == "UIInterfaceOrientationPortrait") return 2;
    if (name == "UIInterfaceOrientationPortraitUpsideDown") return 4;
    if (name == "UIInterfaceOrientationLandscapeLeft") return 16;
    if (name == "UIInterfaceOrientationLandscapeRight") return 8;
    return 0;
}

constexpr double kDefaultForegroundPingDelay = 10;
constexpr const char* kForegroundPingRetryGroup = "heron_fp";

// Observers that run their block on the main operation queue.
void onMainOperationQueue(std::function<void()> call) {
    platform::OperationQueue::main()->addOperationWithBlock(std::move(call));
}

}  // namespace

// The observers are added after construction because observeApplication() calls
// shared_from_this(), which needs a shared_ptr that already owns the object; inside the
// constructor it would throw std::bad_weak_ptr. The holder is allocated once and not deleted, so
// no static destructor takes it away at process exit.
std::shared_ptr<HRNApplication> HRNApplication::sharedInstance() {
    static auto* shared = new HRNSharedInstance<HRNApplication>([] {
        auto made = std::make_shared<HRNApplication>();
        made->observeApplication();
        return made;
    });
    return shared->get();
}

void HRNApplication::load() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::ui::kApplicationDidFinishLaunchingNotification, nullptr,
            [](const platform::Notification&) {
                // Both calls share one block so that the launch flag is set before the start-up
                // steps run, and code reached from those steps already sees appFinishedLaunching()
                // as true.
                std::shared_ptr<HRNApplication> application = sharedInstance();
                application->appDidFinishLaunching();
                application->runEarlyActivities();
            },
            onMainOperationQueue);
    });
}

const platform::Dictionary& HRNApplication::infoDictionary() {
    return platform::ui::infoDictionary();
}

HRNApplication::HRNApplication()
    : statistics_(HRNStatisticDictionary::create()),
      notificationSerialQueue_(platform::Queue::serial(HRNQueueLabel("application-notification"))),
      statisticsSerialQueue_(platform::Queue::serial(HRNQueueLabel("application-statistics"))),
      lockQueue_(platform::Queue::serial(HRNQueueLabel("application-ivar-lock"))) {
    const platform::Dictionary& info = infoDictionary();
    // The type is checked as well as the key, so an entry that is not a string is treated like a
    // missing one.
    if (auto it = info.find("CFBundleVersion"); it != info.end() && it->second.string()) {
        version_ = *it->second.string();
    }
    if (auto it = info.find("CFBundleIdentifier"); it != info.end() && it->second.string()) {
        mainBundleIdentifier_ = *it->second.string();
    } else {
        mainBundleIdentifier_ = platform::AppHome::bundleIdentifier();
    }
    statistics_->setObjectForKeyedSubscript(platform::Value(currentSession_.uniqueID()),
                                            "session_id");
    // This step down cancels the step up of the first ordinary request, so "preqs" is back at its
    // starting value when that request copies the counters.
    statistics_->decrementNumberForKeyShouldNotifyDelegate("preqs", false);
}

// A token of 0 means that observer was not registered, as for an object built directly through the
// public constructor, so there is nothing to remove.
HRNApplication::~HRNApplication() {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (appBecameActiveObserver_) center.removeObserver(appBecameActiveObserver_);
    if (appWillEnterForegroundObserver_) center.removeObserver(appWillEnterForegroundObserver_);
    statistics_->didFinishModifying();
}

void HRNApplication::observeApplication() {
    // The blocks hold a weak reference. A strong one stored in the notification center would keep
    // the application alive, and the destructor that removes the observers would not run. A block
    // still queued when the object goes finds lock() empty and does nothing.
    std::weak_ptr<HRNApplication> weak = shared_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    appBecameActiveObserver_ = center.addObserver(
        platform::ui::kApplicationDidBecomeActiveNotification, &platform::ui::Application::shared(),
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->didBecomeActive();
        },
        onMainOperationQueue);
    appWillEnterForegroundObserver_ = center.addObserver(
        platform::ui::kApplicationWillEnterForegroundNotification, nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->willEnterForeground();
        },
        onMainOperationQueue);
}

void HRNApplication::runEarlyActivities() {
    if (earlyActivitiesRan_) return;
    HRNDevice::sharedInstance()->cacheStaticParameters();
    HRNMRAIDInterceptor::allow();
    HRNTokenDispenser::sharedInstance();
    HRNPinger::sharedInstance()->start();
    std::shared_ptr<HRNInAppPurchaseTransactionReporter> purchases =
        HRNInAppPurchaseTransactionReporter::sharedInstance();
    if (purchases->shouldBeEnabled()) purchases->enableReporting();
    HRNCrashReporter::sharedInstance()->setReportingEnabled(true);
    if (HRNSettingBoolValue("content_url_enabled")) startContentHashing();
    if (HRNSettingBoolValue("hads:interstitial_ad_pool:enabled")) {
        // The first sharedInstance() call is made on a global queue, so creating the cache does
        // not hold up the launch work on the main thread.
        platform::Queue::global()->async([] { HRNInterstitialCache::sharedInstance(); });
    }
    // Called directly so that the launch itself schedules a ping, without waiting for a foreground
    // notification.
    willEnterForeground();
    // Set last, so earlyActivitiesRan() stays false for any code that the steps above call
    // synchronously.
    earlyActivitiesRan_ = true;
}

bool HRNApplication::earlyActivitiesRan() const {
    return earlyActivitiesRan_;
}

// An app launched straight into the background answers true until appDidFinishLaunching() has run,
// and false from then on while it stays there.
bool HRNApplication::active() const {
    if (platform::ui::Application::shared().state() != platform::ui::ApplicationState::Background)
        return true;
    return !appFinishedLaunching_;
}

bool HRNApplication::backgroundReloadingEnabled() const {
    return backgroundLoadingEnabled_ && HRNSettingBoolValue("bg_reload_enabled");
}

uint64_t HRNApplication::nextViewabilityID() {
    uint64_t next = 0;
    // The block may write to the local by reference because sync returns only after the block has
    // run. The increment comes first, so the first caller gets 1.
    lockQueue_->sync([&] { next = ++viewabilityID_; });
    return next;
}

void HRNApplication::startContentHashing() {
    HRNApplicationContentHashing::sharedInstance()->startContentHashing();
}

void HRNApplication::stopContentHashing() {
    HRNApplicationContentHashing::sharedInstance()->stopContentHashing();
}

std::optional<std::string> HRNApplication::fingerprintWithServedPenaltyDeduction() {
    return HRNApplicationContentHashing::sharedInstance()->fingerprintWithServedPenaltyDeduction();
}

platform::Dictionary HRNApplication::parameters() const {
    std::shared_ptr<HRNDevice> device = HRNDevice::sharedInstance();
    return {
        {"appversion", platform::Value(version_)},
        {"bundleid", platform::Value(mainBundleIdentifier_)},
        {"osversion", platform::Value(device->systemVersion())},
        {"rdid", platform::Value(device->rawDeviceIdentifier())},
        {"lat", platform::Value(device->limitAdTrackingString())},
        {"sdkversion", platform::Value(HRNRequest::sdkVersion())},
    };
}

HRNApplication::AdStatisticsSet HRNApplication::pendingAdStatistics() {
    AdStatisticsSet taken;
    // Swapping with an empty set takes everything in one step on the queue. An update that arrives
    // later lands in the fresh set and waits for the next request, so none is lost between reading
    // and clearing.
    notificationSerialQueue_->sync([&] { taken.swap(adStatistics_); });
    return taken;
}

void HRNApplication::didNotSendAdStatistics(const AdStatisticsSet& statistics) {
    // Inserting merges with whatever became pending in the meantime. The set compares pointers, so
    // a dictionary that was taken, updated again and is now handed back still appears once.
    notificationSerialQueue_->sync(
        [&] { adStatistics_.insert(statistics.begin(), statistics.end()); });
}

HRNApplication::AdStatisticsSet HRNApplication::adStatistics() {
    AdStatisticsSet copy;
    // Only the set is copied; its entries are the same shared dictionaries, so later changes to
    // them show through the copy. Unlike pendingAdStatistics(), this leaves them pending.
    notificationSerialQueue_->sync([&] { copy = adStatistics_; });
    return copy;
}

void HRNApplication::didUpdateStatisticDictionary(
    const std::shared_ptr<HRNStatisticDictionary>& dictionary) {
    if (!dictionary) return;
    // On the notification queue the insert happens at once, so the dictionary is pending before
    // the caller goes on. From elsewhere it is queued without waiting, and the block's own
    // reference keeps the dictionary alive until then.
    if (notificationSerialQueue_->isCurrent()) {
        adStatistics_.insert(dictionary);
        return;
    }
    std::weak_ptr<HRNApplication> weak = shared_from_this();
    notificationSerialQueue_->async([weak, dictionary] {
        if (auto self = weak.lock()) self->adStatistics_.insert(dictionary);
    });
}

void HRNApplication::willLeaveApplicationDueToClickOnAd(std::shared_ptr<HRNAd> ad) {
    std::weak_ptr<HRNApplication> weak = shared_from_this();
    // One ad is remembered at a time, so a second click before the app is active again replaces
    // the first.
    statisticsSerialQueue_->async([weak, ad = std::move(ad)] {
        if (auto self = weak.lock()) self->backgroundingAd_ = ad;
    });
}

void HRNApplication::didBecomeActive() {
    std::shared_ptr<HRNAd> ad;
    // Runs on the same serial queue as the store in willLeaveApplicationDueToClickOnAd(), so a
    // click queued earlier is seen here. The swap also clears the ad, so a later activation
    // without a new click records nothing.
    statisticsSerialQueue_->sync([&] { ad.swap(backgroundingAd_); });
    if (!ad) return;
    const uint64_t now = HRNAbsoluteTime::absoluteTimeInMilliseconds();
    std::optional<platform::Value> clicked =
        ad->statistics()->objectForKeyedSubscript("tclickcurr");
    if (!clicked) return;
    // With "tclickcurr" at 5000 and a return at 12000, the pair [5000, 12000] is appended to
    // "tclick". The final true asks for the delegate to be notified, where the SDK-wide counters
    // pass false.
    ad->statistics()->addObjectToArrayWithKeyShouldNotifyDelegate(
        platform::Value(platform::Array{*clicked, platform::Value(static_cast<int64_t>(now))}),
        "tclick", true);
}

void HRNApplication::willEnterForeground() {
    if (!HRNSettingBoolValue("foreground_ping_enabled")) return;
    // Taken now and carried through the delay, so the ping can report when the app came forward,
    // not when the ping was sent.
    const uint64_t t0 = HRNMonotonicMilliseconds();
    double delay = kDefaultForegroundPingDelay;
    if (std::optional<platform::Value> setting = HRNSettingValue("foreground_ping_delay")) {
        // The -1 stands for no usable value. A setting of "2.5" or 2.5 gives a delay of 2.5, 0 is
        // accepted, and a negative number or another type keeps the default of 10.
        double configured = -1;
        if (setting->string())
            configured = std::strtod(setting->string()->c_str(), nullptr);
        else if (setting->isNumber())
            configured = setting->asReal();
        if (configured >= 0) delay = configured;
    }
    std::weak_ptr<HRNApplication> weak = shared_from_this();
    platform::Queue::main()->after(delay, [weak, t0] {
        if (auto self = weak.lock()) self->sendForegroundPing(t0);
    });
}

void HRNApplication::sendForegroundPing(uint64_t t0) {
    // Read when the delay has passed, so a change made in the meantime counts. Without a text
    // value no ping is sent.
    std::optional<platform::Value> setting = HRNSettingValue("foreground_ping_url");
    if (!setting || !setting->string()) return;
    std::string text = *setting->string();

    std::shared_ptr<HRNDevice> device = HRNDevice::sharedInstance();
    // The moment t0 on the wall clock: now, less the monotonic time elapsed since t0.
    const double elapsed = static_cast<double>(HRNMonotonicMilliseconds() - t0) / 1000.0;
    // If t0 is 50000 and the monotonic clock now reads 60000, elapsed is 10.0; a wall clock of
    // 1700000010.4 then gives 1700000000 after the cast drops the fraction.
    const long moment = static_cast<long>(platform::Clock::wallNow() - elapsed);
    platform::Dictionary expansions{
        {"ts", platform::Value(std::to_string(moment))},
        {"lat", platform::Value(device->limitAdTrackingString())},
        {"id", platform::Value("wfocus")},
        {"app", platform::Value("1")},
        {"package_name",
         platform::Value(hrn_stringByEscapingAsURLParameter(mainBundleIdentifier_))},
    };
    if (const std::string rdid = device->rawDeviceIdentifier(); !rdid.empty())
        expansions["rdid"] = platform::Value(rdid);
    if (std::optional<platform::Dictionary> signal = HRNSignalQueryParameter())
        expansions.insert(signal->begin(), signal->end());
    // The text is expanded in place before it is parsed, so the URL is checked with its final
    // values in it.
    hrn_substituteAtQuotedKeywordsWithExpansionDictionary(text, expansions);

    std::optional<platform::net::URL> url = platform::net::URL::parse(text);
    if (!url) return;
    // The retry address is the same URL plus retry=1, which lets the receiver tell a repeat from a
    // first attempt. If it cannot be built, the first ping is not sent either.
    std::optional<platform::net::URL> retryURL =
        hrn_URLByAppendingQueryParameters(*url, {{"retry", platform::Value("1")}});
    if (!retryURL) return;
    HRNPinger::sharedInstance()->pingWithRetryGroupKeyURLRetryURLString(
        kForegroundPingRetryGroup, url, retryURL->absoluteString());
}

// This and the other counter steps below do not enter the statistics queue themselves. Blocks
// already running on that queue call them, and a sync back onto it from there would deadlock.
void HRNApplication::incrementTotalAdRequestCount() {
    statistics_->incrementNumberForKeyShouldNotifyDelegate("preqs", false);
}

void HRNApplication::decrementTotalAdRequestCount() {
    statistics_->decrementNumberForKeyShouldNotifyDelegate("preqs", false);
}

void HRNApplication::incrementTotalAdClickCount() {
    statistics_->incrementNumberForKeyShouldNotifyDelegate("pclick", false);
}

void HRNApplication::incrementSequenceNumber() {
    statistics_->incrementNumberForKeyShouldNotifyDelegate("seq_num", false);
}

std::string HRNApplication::nextSequenceNumberAsString() {
    std::string text;
    // The increment and the read share one block, so no other counter sequence on this queue can
    // come between them. A missing "preqs" gives an empty text.
    statisticsSerialQueue_->sync([&] {
        incrementSequenceNumber();
        std::optional<platform::Value> requests = statistics_->objectForKeyedSubscript("preqs");
        text = requests ? hrn_description(*requests) : std::string();
    });
    return text;
}

uint64_t HRNApplication::timeSinceFirstAdRequestInMilliseconds() {
    std::optional<platform::Value> first = statistics_->objectForKeyedSubscript("basets");
    if (!first || !first->isNumber()) return 0;
    // "basets" was stamped from the same monotonic clock, so the difference is a plain duration:
    // 4000 then and 9500 now gives 5500.
    return HRNMonotonicMilliseconds() - static_cast<uint64_t>(first->asInteger());
}

platform::Dictionary HRNApplication::nextRequestStatisticsDictionaryForSlot(bool slotIsMediating) {
    platform::Dictionary counters;
    // Stamping, counting and copying happen in one block, so the returned counters belong to this
    // request alone, even when several slots ask at once.
    statisticsSerialQueue_->sync([&] {
        const platform::Value now(static_cast<int64_t>(HRNMonotonicMilliseconds()));
        statistics_->setObjectForKeyedSubscript(now, "currts");
        // Set only while absent, and from the same reading as "currts", so the two are equal on
        // the first request and "basets" stays fixed afterwards.
        if (!statistics_->objectForKeyedSubscript("basets"))
            statistics_->setObjectForKeyedSubscript(now, "basets");
        incrementSequenceNumber();
        // From a "preqs" of n, an ordinary slot leaves n + 1 and a mediating one n - 1, while
        // "seq_num" goes up in both cases.
        if (slotIsMediating)
            decrementTotalAdRequestCount();
        else
            incrementTotalAdRequestCount();
        counters = statistics_->dictionary();
    });
    return counters;
}

std::optional<std::filesystem::path> HRNApplication::iTunesMetadataPath() const {
    const std::filesystem::path documents = platform::AppHome::documents();
    if (documents.empty()) return std::nullopt;
    // The ".." is resolved on the text alone, without touching the disk: /x/Documents becomes
    // /x/iTunesMetadata.plist.
    return (documents / ".." / "iTunesMetadata.plist").lexically_normal();
}

platform::Dictionary HRNApplication::iTunesMetadata() const {
    // The flag and the result are shared by all instances. A failed read is kept too, so a file
    // that appears later in the process is not picked up.
    static std::once_flag once;
    static platform::Dictionary metadata;
    std::call_once(once, [this] {
        std::optional<std::filesystem::path> path = iTunesMetadataPath();
        if (!path) return;
        std::optional<platform::Value> value = platform::plist::readFile(*path);
        if (value && value->dictionary()) metadata = *value->dictionary();
    });
    return metadata;
}

std::shared_ptr<platform::ui::Window> HRNApplication::placeholderWindow() {
    if (!placeholderWindow_) placeholderWindow_ = std::make_shared<platform::ui::Window>();
    return placeholderWindow_;
}

std::shared_ptr<platform::ui::Window> HRNApplication::mainWindow() const {
    platform::ui::Application& application = platform::ui::Application::shared();
    if (auto key = application.keyWindow()) return key;
    auto windows = application.windows();
    return windows.empty() ? nullptr : windows.front();
}

uint64_t HRNApplication::supportedInterfaceOrientationsForWindow(
    const std::shared_ptr<platform::ui::Window>& /*window*/) const {
    const platform::Dictionary& info = infoDictionary();
    if (auto it = info.find("UISupportedInterfaceOrientations");
        it != info.end() && it->second.array()) {
        // Portrait with landscape right gives 2 | 8 = 10. Entries that are not strings or not
        // known add nothing, and an array without any known name answers 0, not the fallback
        // below.
        uint64_t mask = 0;
        for (const platform::Value& name : *it->second.array()) {
            if (name.string()) mask |= maskOfOrientationName(*name.string());
        }
        return mask;
    }
    // 26 is 2 + 8 + 16, portrait and both landscapes; 30 adds the 4 of upside down.
    return platform::device::userInterfaceIdiomIsPhone() ? 26 : 30;
}

uint64_t HRNApplication::mainWindowSupportedInterfaceOrientations() const {
    // This platform's application delegate has no per-window answer, so the application's own
    // mask is the one, with or without split screen.
    return supportedInterfaceOrientationsForWindow(nullptr);
}

bool HRNApplication::isSplitScreenEnabled() const {
    return HRNSettingBoolValue("application_supports_split_screen");
}
