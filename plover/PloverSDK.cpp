/*
 * Keeps the one shared SDK object and takes an ad from start-up to the screen. Start-up creates
 * the request queue, listens for its completion notifications and runs a short chain that gets the
 * ifa and then sends the first requests. Finished requests are matched by URL to their handlers,
 * and a change in the cache drives the playable state that the delegate hears about. Threads share
 * the state under mutex_, which nested calls lock again on the same thread, so it has to be
 * recursive. Delayed blocks hold the SDK weakly and may check a generation number to see whether
 * they are stale.
 */
#include "plover/PloverSDK.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/device/DeviceFacts.h"
#include "platform/device/SystemVersion.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Operation.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StateResets.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "plover/PloverAd.h"
#include "plover/PloverAdViewController.h"
#include "plover/PloverCacheManager.h"
#include "plover/PloverFileManager.h"
#include "plover/PloverIFAOperation.h"
#include "plover/PloverNetworkQueue.h"
#include "plover/PloverSDKVersion.h"
#include "plover/PloverURLBuilder.h"
#include "plover/PloverUtil.h"

using platform::Dictionary;
using platform::Value;

const char* const kPloverPlayOptionIncentivized = "incentivized";
const char* const kPloverPlayOptionIncentivizedTitle = "incentivizedTitle";
const char* const kPloverPlayOptionIncentivizedBody = "incentivizedBody";
const char* const kPloverPlayOptionIncentivizedClose = "incentivizedClose";
const char* const kPloverPlayOptionIncentivizedContinue = "incentivizedContinue";
const char* const kPloverPlayOptionShowClose = "showClose";
const char* const kPloverPlayOptionOrientations = "orientations";
const char* const kPloverPlayOptionUser = "user";
const char* const kPloverPlayOptionPlacement = "placement";
const char* const kPloverPlayOptionExtraInfo = "extraInfo";
// These count only inside the extraInfo dictionary; at the top level of the options they are
// reported as unknown.
const char* const kPloverPlayOptionExtraKeys[8] = {"extra1", "extra2", "extra3", "extra4",
                                                   "extra5", "extra6", "extra7", "extra8"};

namespace {

constexpr const char* kMinimumSystemVersion = "7.0";

// Compares dotted version texts numerically, component by component ("8.4" > "7.0").
int compareVersions(const std::string& a, const std::string& b) {
    // A component missing on one side counts as 0, so "7" equals "7.0". Numbers decide, not
    // characters: "10.0" against "7.0" compares 10 with 7 and returns 1.
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        long x = 0, y = 0;
        while (i < a.size() && a[i] != '.')
            x = x * 10 + (std::isdigit(static_cast<unsigned char>(a[i])) ? a[i] - '0' : 0), ++i;
        while (j < b.size() && b[j] != '.')
            y = y * 10 + (std::isdigit(static_cast<unsigned char>(b[j])) ? b[j] - '0' : 0), ++j;
        if (x != y) return x < y ? -1 : 1;
        // Steps over the dot on both sides. An index may end up past the end of its text, which
        // the size tests above allow for.
        ++i, ++j;
    }
    return 0;
}

bool isKnownOption(const std::string& key) {
    for (const char* known : {kPloverPlayOptionIncentivized, kPloverPlayOptionIncentivizedTitle,
                              kPloverPlayOptionIncentivizedBody, kPloverPlayOptionIncentivizedClose,
                              kPloverPlayOptionIncentivizedContinue, kPloverPlayOptionShowClose,
                              kPloverPlayOptionOrientations, kPloverPlayOptionUser,
                              kPloverPlayOptionPlacement, kPloverPlayOptionExtraInfo})
        if (key == known) return true;
    return false;
}

bool isExtraKey(const std::string& key) {
    for (const char* known : kPloverPlayOptionExtraKeys)
        if (key == known) return true;
    return false;
}

}  // namespace

platform::ui::ImageRef PloverAssetLoader::imageNamed(const std::string& fileName) {
    return platform::ui::imageNamed(fileName);
}

// ----------------------------------------------------------------------------------------------
// Singleton and set-up

namespace {
// Never destroyed: the SDK (and an ad it may be showing) lives until the process ends, and its
// objects must not be torn down at exit after the statics they use.
std::shared_ptr<PloverSDK>& sharedInstance() {
    static auto* instance = new std::shared_ptr<PloverSDK>();
    return *instance;
}
// A plain mutex, which one thread may not lock twice: nothing that setup() runs may ask for the
// shared SDK while the first call is still creating it.
std::mutex& sharedMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// A test starts without the SDK of the test before.
const platform::StateReset kPloverSDKReset{[] { PloverSDK::resetSharedForTesting(); }};
}  // namespace

std::shared_ptr<PloverSDK> PloverSDK::sharedSDK() {
    return setupSDKWithAssetLoader(nullptr);
}

// Creates the SDK on the first call and returns the same object afterwards, so a loader passed by
// a later call is not used. setup() is a separate step because weak_from_this() gives nothing
// until a shared_ptr owns the object.
std::shared_ptr<PloverSDK> PloverSDK::setupSDKWithAssetLoader(
    std::shared_ptr<PloverAssetLoader> assetLoader) {
    std::lock_guard lock(sharedMutex());
    if (!sharedInstance()) {
        sharedInstance() = std::shared_ptr<PloverSDK>(new PloverSDK(std::move(assetLoader)));
        sharedInstance()->setup();
    }
    return sharedInstance();
}

// Detaches the shared SDK so that the next call creates a new one, and stops what the old one left
// running: observers, delayed blocks, the timer, requests and the start-up chain. The pointer is
// taken out under the shared lock and the rest is done after it, when no new caller can get the
// old object.
void PloverSDK::resetSharedForTesting() {
    std::shared_ptr<PloverSDK> old;
    {
        std::lock_guard lock(sharedMutex());
        old = std::move(sharedInstance());
        sharedInstance() = nullptr;
    }
    if (!old) return;
    for (auto token : old->observers_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    std::shared_ptr<platform::Timer> configTimer;
    std::shared_ptr<PloverNetworkQueue> queue;
    {
        std::lock_guard lock(old->mutex_);
        old->observers_.clear();
        // Blocks still waiting on the clock find their generation gone.
        ++old->playableGeneration_;
        ++old->expiryGeneration_;
        ++old->sleepGeneration_;
        // Taken out under the lock but stopped after it, so that cancelling does not run other
        // code while mutex_ is held.
        configTimer = std::move(old->configTimer_);
        queue = old->queue_;
    }
    if (configTimer) configTimer->invalidate();
    if (queue) queue->cancelAll();
    if (old->operationQueue_) old->operationQueue_->cancelAllOperations();
}

// The volume starts as NaN, the mark for no play waiting to be reported.
PloverSDK::PloverSDK(std::shared_ptr<PloverAssetLoader> assetLoader)
    : systemVolumeAtLastPlay_(std::numeric_limits<float>::quiet_NaN()),
      assetLoader_(std::move(assetLoader)) {}

PloverSDK::~PloverSDK() {
    for (auto token : observers_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Gives the fields their starting values and builds the helpers needed before start-up: the URL
// builder, the asset loader, the report paths and the cache manager. The request queue is not
// among them, so until startWithAppId() has created it queue() returns null and the request
// methods send nothing.
void PloverSDK::setup() {
    std::lock_guard lock(mutex_);
    // Waits in seconds, shared by the ad and the configuration back-off, which keep separate
    // indexes into the table.
    backoffs_ = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
    currentBackoffIndex_ = 0;
    // The local API peer unless the environment names another; the stored endpoint wins.
    std::string base = "https://127.0.0.1:51740/api/v3";
    if (const char* url = std::getenv("QEN_PLOVER_API_URL"); url && *url) base = url;
    if (auto endpoint = platform::UserDefaults::standard().string("plover.api_endpoint"))
        base = *endpoint;
    urlBuilder_ = std::make_shared<PloverURLBuilder>(base);
    if (!assetLoader_) assetLoader_ = std::make_shared<PloverAssetLoader>();
    streamingFlags_ = 0;
    muted_ = false;
    loggingEnabled_ = false;
    loggers_.clear();
    userData_ = Dictionary{};
    globalOptions_.clear();
    // Reports are kept as files so that one not yet delivered survives the end of the process.
    const auto requests = PloverFileManager::basePathForDirectory(14) / "plover-requests";
    PloverFileManager::createDirectoryAtPath(requests, nullptr);
    savedReportAdPath_ = (requests / "reportAd").string();
    savedLatestPlayInfoPath_ = (requests / "latestPlayInfo").string();
    safariUserAgent_ = platform::web::WebView::userAgent();
    PloverNetworkOperation::setDefaultUserAgent(safariUserAgent_);
    cacheManager_ = std::make_shared<PloverCacheManager>("plover");
    std::weak_ptr<PloverSDK> weak = weak_from_this();
    // The SDK owns the cache manager, so a strong capture in its handler would make the two keep
    // each other alive.
    cacheManager_->setChangeHandler([weak](const std::shared_ptr<PloverAdLegacy>& bundle) {
        if (auto self = weak.lock()) self->cacheManagerChanged(bundle);
    });
}

// ----------------------------------------------------------------------------------------------
// Start-up

void PloverSDK::startWithAppId(const std::optional<std::string>& appId) {
    {
        // The flag is tested and set under one lock, so of two callers only one goes on. It is not
        // taken back when the system turns out too old below, so a later call does not try again.
        std::lock_guard lock(mutex_);
        if (didStartup_) return;
        didStartup_ = true;
    }
    const std::string version = platform::device::systemVersion();
    if (compareVersions(version, kMinimumSystemVersion) < 0) {
        // Written straight to the platform log as well, because log() prints there only when
        // logging has been turned on.
        platform::log(std::string("Trying to start up SDK in app with iOS version lower than ") +
                      kMinimumSystemVersion);
        log(std::string("The Plover SDK will only work with iOS ") + kMinimumSystemVersion +
            " and higher.");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // A sleep ordered in an earlier run still holds; handleRequestAd() stored its end as text.
        if (auto sleep = platform::UserDefaults::standard().object("sleep"))
            sleepUntil_ = PloverUtil::doubleValue(&*sleep);
        // The queue and the completion observer must exist before the initial chain runs, or its
        // requests would be skipped and their replies go unheard.
        queue_ = PloverNetworkQueue::create(urlBuilder_->basePath());
    }
    std::weak_ptr<PloverSDK> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(kPloverNetworkRequestCompleteNotification, nullptr,
                                            [weak](const platform::Notification& notification) {
                                                if (auto self = weak.lock())
                                                    self->networkQueueNotificationReceived(
                                                        notification);
                                            }));
    {
        std::lock_guard lock(mutex_);
        if (appId) {
            appId_ = *appId;
        } else {
            appId_ = "ploverTest";
        }
    }
    if (!appId)
        log("WARNING: No appId passed. Setting appId to 'ploverTest', which will only get test "
            "ads.");
    {
        std::lock_guard lock(mutex_);
        startTime_ = platform::Clock::wallNow();
        numberOfTimeouts_ = 0;
        systemVolumeAtLastPlay_ = std::numeric_limits<float>::quiet_NaN();
        requestingAd_ = false;
    }
    cacheManager_->cleanCache();
    setupInitialOperationChain();
    observers_.push_back(
        center.addObserver(platform::ui::kApplicationDidEnterBackgroundNotification, nullptr,
                           [weak](const platform::Notification&) {
                               if (auto self = weak.lock()) self->applicationDidEnterBackground();
                           }));
    observers_.push_back(
        center.addObserver(platform::ui::kApplicationWillEnterForegroundNotification, nullptr,
                           [weak](const platform::Notification&) {
                               if (auto self = weak.lock()) self->applicationWillEnterForeground();
                           }));
}

bool PloverSDK::didStartup() const {
    std::lock_guard lock(mutex_);
    return didStartup_;
}

// Queues the first work of a run: the ifa, then the report, the configuration and the install
// notice, which depend on it. An existing operationQueue_ shows that the chain was set up before,
// so it is built once.
void PloverSDK::setupInitialOperationChain() {
    std::lock_guard lock(mutex_);
    if (operationQueue_) return;
    operationQueue_ = platform::OperationQueue::create();
    operationQueue_->setName("Plover Initial Kickstart Queue");
    operationQueue_->setMaxConcurrentOperationCount(1);
    std::weak_ptr<PloverSDK> weak = weak_from_this();
    auto ifa = PloverIFAOperation::create();
    std::weak_ptr<PloverIFAOperation> weakIFA = ifa;
    // requestAd() sends nothing while ifa_ is empty, so this assignment is what opens the way for
    // ads. The operation is held weakly because it owns the block.
    ifa->setCompletionBlock([weak, weakIFA] {
        auto self = weak.lock();
        auto op = weakIFA.lock();
        if (!self || !op) return;
        std::lock_guard lock(self->mutex_);
        self->ifa_ = op->result();
    });
    auto report = platform::BlockOperation::create([weak] {
        if (auto self = weak.lock()) self->sendReportAdRequest();
    });
    auto config = platform::BlockOperation::create([weak] {
        if (auto self = weak.lock()) self->fetchConfig();
    });
    // Runs once the configuration request has been queued, not once it has been answered, so the
    // first ad request does not wait for the server's settings.
    config->setCompletionBlock([weak] {
        if (auto self = weak.lock()) self->requestAd();
    });
    auto install = platform::BlockOperation::create([weak] {
        if (auto self = weak.lock()) self->sendNewRequest();
    });
    for (const auto& op : {report, config, install})
        op->addDependency(ifa);
    operationQueue_->addOperation(ifa);
    operationQueue_->addOperation(report);
    operationQueue_->addOperation(config);
    operationQueue_->addOperation(install);
}

// ----------------------------------------------------------------------------------------------
// Simple properties

std::shared_ptr<PloverSDKDelegate> PloverSDK::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void PloverSDK::setDelegate(std::shared_ptr<PloverSDKDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

Value PloverSDK::userData() const {
    std::lock_guard lock(mutex_);
    return userData_;
}

void PloverSDK::setUserData(Value userData) {
    std::lock_guard lock(mutex_);
    userData_ = std::move(userData);
}

bool PloverSDK::muted() const {
    std::lock_guard lock(mutex_);
    return muted_;
}

void PloverSDK::setMuted(bool muted) {
    std::lock_guard lock(mutex_);
    muted_ = muted;
}

Dictionary PloverSDK::globalOptions() const {
    std::lock_guard lock(mutex_);
    return globalOptions_;
}

void PloverSDK::setGlobalOptions(Dictionary options) {
    std::lock_guard lock(mutex_);
    globalOptions_ = std::move(options);
}

bool PloverSDK::isAdPlayable() const {
    std::lock_guard lock(mutex_);
    return isPlayable_;
}

// Can be true while isAdPlayable() is still false, since a play delay holds back only the latter.
bool PloverSDK::isCachedAdAvailable() const {
    return cacheManager_->hasReadyBundle();
}

void PloverSDK::clearCache() {
    cacheManager_->clearCache();
}

// Ends the server's sleep in memory and in the stored copy, so it does not return at the next
// start. The new generation also disarms the waiting block, so no ad request follows from here;
// the next event that calls requestAd() sends one.
void PloverSDK::clearSleep() {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", 0.0);
    platform::UserDefaults::standard().set("sleep", std::string(text));
    std::lock_guard lock(mutex_);
    sleepUntil_ = 0;
    ++sleepGeneration_;
}

// Takes only the listed names and ignores others silently. "unity" with "5.1" is kept as
// "unity/5.1", which goes with the API requests and into the device information.
void PloverSDK::setPluginNameVersion(const std::string& name, const std::string& version) {
    for (const char* known : {"corona", "adobeAir", "unity", "marmalade", "cocos2dx"})
        if (name == known) {
            std::lock_guard lock(mutex_);
            pluginName_ = name + "/" + version;
            return;
        }
}

std::optional<std::string> PloverSDK::pluginName() const {
    std::lock_guard lock(mutex_);
    return pluginName_;
}

// Moves the URLs of later requests and the reachability watch together. Before start-up there is
// no queue yet, but startWithAppId() creates it from the builder's path and so picks up the
// change.
void PloverSDK::setAPIEndpoint(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    if (!urlBuilder_) return;
    urlBuilder_->setBasePath(endpoint);
    if (queue_) queue_->setBaseURL(endpoint);
}

void PloverSDK::attachLogger(std::shared_ptr<PloverLogger> logger) {
    if (!logger) return;
    std::lock_guard lock(mutex_);
    loggers_.push_back(std::move(logger));
}

void PloverSDK::detachLogger(const std::shared_ptr<PloverLogger>& logger) {
    std::lock_guard lock(mutex_);
    std::erase(loggers_, logger);
}

void PloverSDK::setLoggingEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    loggingEnabled_ = enabled;
}

bool PloverSDK::loggingEnabled() const {
    std::lock_guard lock(mutex_);
    return loggingEnabled_;
}

// Works on a copy of the list, so a logger that detaches itself does not disturb the loop.
// Attached loggers get the message even when logging is off; the switch governs the platform log
// alone.
void PloverSDK::log(const std::string& message) {
    std::vector<std::shared_ptr<PloverLogger>> loggers;
    bool enabled;
    {
        std::lock_guard lock(mutex_);
        loggers = loggers_;
        enabled = loggingEnabled_;
    }
    if (enabled) platform::log("[PLOVERSDK] " + message + "\n");
    for (const auto& logger : loggers)
        logger->log(message);
}

Value PloverSDK::debugInfo() const {
    std::lock_guard lock(mutex_);
    return Dictionary{{"version", kPloverSDKVersion},
                      {"cache", cacheManager_->contents()},
                      {"appId", appId_},
                      {"ifa", ifa_}};
}

// Maps the SDK's own image names to file names and asks the loader for the file. An unknown name,
// or no loader, gives null.
platform::ui::ImageRef PloverSDK::getInternalImageNamed(const std::string& name) {
    static const std::pair<const char*, const char*> kFiles[] = {
        {"closeButton", "vg_close.png"},
        {"muteButton-normal", "vg_mute_off.png"},
        {"muteButton-muted", "vg_mute_on.png"},
        {"timerBackground", "vg_timer.png"},
        {"ctaButton", "vg_cta.png"},
        {"privacy", "vg_privacy.png"}};
    std::shared_ptr<PloverAssetLoader> loader;
    {
        std::lock_guard lock(mutex_);
        loader = assetLoader_;
    }
    for (const auto& [key, file] : kFiles)
        if (name == key) return loader ? loader->imageNamed(file) : nullptr;
    return nullptr;
}

// ----------------------------------------------------------------------------------------------
// Lifecycle and completion dispatch

void PloverSDK::networkQueueNotificationReceived(const platform::Notification& notification) {
    const PloverNetworkResponse response =
        PloverNetworkResponse::fromUserInfo(notification.userInfo);
    // Each finished operation names the endpoint it was made for (no query parameters), so
    // the install notice, a GET with a query, is recognised as such.
    const auto builder = urlBuilder();
    // The URL alone picks the handler, so the endpoints' strings must differ. A request without a
    // branch here, such as the session end, falls through with nothing done.
    if (response.requestURL == builder->configString()) {
        handleConfigDownload(response);
    } else if (response.requestURL == builder->ploverNewString()) {
        handleNewRequestComplete(response);
    } else if (response.requestURL == builder->requestAdString()) {
        handleRequestAd(response);
    } else if (response.requestURL == builder->requestStreamingAdString()) {
        handleRequestStreamingAd(response);
    } else if (response.requestURL == builder->reportAdString()) {
        handleReportAdComplete(response);
    }
}

void PloverSDK::applicationDidEnterBackground() {
    // The session end is queued first, on the queue that suspension does not hold, inside a
    // background task that lasts until it was sent (or the system's time ran out).
    auto& app = platform::ui::Application::shared();
    // The expiration handler has to be made before the identifier it ends is known, so the
    // identifier lives behind a shared pointer that both closures read later.
    auto task = std::make_shared<platform::ui::BackgroundTaskIdentifier>(
        platform::ui::kBackgroundTaskInvalid);
    *task = app.beginBackgroundTaskWithExpirationHandler(
        [task] { platform::ui::Application::shared().endBackgroundTask(*task); });
    sendSessionEndRequestThen(
        [task] { platform::ui::Application::shared().endBackgroundTask(*task); });
    if (auto q = queue()) q->suspend();
    if (auto controller = currentAdViewController()) controller->reactToAppEnteringBackground();
}

// The queue is resumed first so that the requests queued after it can start. A report the server
// has not taken is picked up from disk here and may go out again.
void PloverSDK::applicationWillEnterForeground() {
    if (auto q = queue()) q->resume();
    sendReportAdRequest();
    requestAd();
}

// ----------------------------------------------------------------------------------------------
// Playability

void PloverSDK::sendToDelegate(std::function<void(PloverSDKDelegate&)> call) {
    // The block holds the delegate strongly, so it cannot be freed before the main queue makes the
    // call, even if another delegate is set meanwhile.
    auto target = delegate();
    if (!target) return;
    platform::Queue::main()->async([target, call = std::move(call)] { call(*target); });
}

// Seconds left before the next play may start. With preventPlayUntilTime_ at 1000, a clock of 970
// gives 30 and one of 1010 gives 0; a stored 0 means that no delay is set.
double PloverSDK::delayInSeconds() const {
    std::lock_guard lock(mutex_);
    if (preventPlayUntilTime_ <= 0) return 0;
    return std::max(0.0, preventPlayUntilTime_ - platform::Clock::wallNow());
}

// Zero or a negative number removes the delay.
void PloverSDK::delayNextPlay(int seconds) {
    std::lock_guard lock(mutex_);
    preventPlayUntilTime_ = seconds > 0 ? platform::Clock::wallNow() + seconds : 0;
}

// Changes isPlayable_ on the main queue and tells the delegate only when the state really changes.
// A call of either kind takes a new generation, so an announcement still waiting for the play
// delay is dropped by a later call: if it holds 5 and the counter has reached 6, it returns.
void PloverSDK::fireAdPlayable(bool playable) {
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++playableGeneration_;
    }
    std::weak_ptr<PloverSDK> weak = weak_from_this();
    if (playable) {
        watchReadyBundleExpiry();
        platform::Queue::main()->after(delayInSeconds(), [weak, generation] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                if (self->playableGeneration_ != generation || self->isPlayable_) return;
                self->isPlayable_ = true;
            }
            // Called after the block's lock is released, so a delegate that starts a play from
            // here does not do so with mutex_ held.
            if (auto target = self->delegate()) target->ploverSDKAdPlayableChanged(true);
        });
        return;
    }
    platform::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->isPlayable_) return;
            self->isPlayable_ = false;
        }
        if (auto target = self->delegate()) target->ploverSDKAdPlayableChanged(false);
    });
}

// Waits until the ready bundle expires and then has the cache cleaned, so that the ad is not left
// on offer past its date. The generation keeps one watch alive at a time, and a bundle already
// freed ends the watch.
void PloverSDK::watchReadyBundleExpiry() {
    auto bundle = cacheManager_->readyBundle();
    if (!bundle) return;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++expiryGeneration_;
    }
    // A millisecond past the expiry, so that each look is later than the one before.
    const double left = std::max(0.0, bundle->expireDate() - platform::Clock::wallNow()) + 0.001;
    std::weak_ptr<PloverSDK> weak = weak_from_this();
    std::weak_ptr<PloverAdLegacy> watched = bundle;
    platform::Queue::main()->after(left, [weak, watched, generation] {
        auto self = weak.lock();
        auto expiring = watched.lock();
        if (!self || !expiring) return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->expiryGeneration_ != generation) return;
        }
        // Still valid: the wall clock has not quite reached the expiry yet.
        if (expiring->isValid()) {
            self->watchReadyBundleExpiry();
            return;
        }
        // A play under way cleans the cache when it ends.
        if (self->isPlaying()) return;
        self->log("cached bundle expired: " + expiring->campaign().value_or("(no campaign)"));
        self->cacheManager_->cleanCache();
    });
}

// Receives the cache manager's changes. With a bundle the delegate hears that a cached ad is
// available, and the playable state follows unless an ad is playing. With null the playable state
// is withdrawn and a new ad requested, provided the monitor reports a network.
void PloverSDK::cacheManagerChanged(const std::shared_ptr<PloverAdLegacy>& bundle) {
    log("cache manager changed bundle status: " +
        (bundle ? bundle->campaign().value_or("(no campaign)") : std::string("(none)")));
    if (bundle) {
        sendToDelegate([](PloverSDKDelegate& d) { d.ploverSDKhasCachedAdAvailable(); });
        if (!isPlaying()) fireAdPlayable(true);
        return;
    }
    fireAdPlayable(false);
    auto q = queue();
    if (q && q->monitor().isNetworkAvailable()) requestAd();
}

// ----------------------------------------------------------------------------------------------
// Play

bool PloverSDK::playAd(const std::shared_ptr<platform::ui::ViewController>& viewController) {
    return playAdWithOptionsError(viewController, {}, nullptr);
}

bool PloverSDK::playAdWithOptions(
    const std::shared_ptr<platform::ui::ViewController>& viewController,
    const Dictionary& options) {
    return playAdWithOptionsError(viewController, options, nullptr);
}

bool PloverSDK::playAdError(const std::shared_ptr<platform::ui::ViewController>& viewController,
                            platform::Error* error) {
    return playAdWithOptionsError(viewController, {}, error);
}

// Starts a play with the call's options laid over the global ones and returns whether an ad is
// presented. The order is: claim isPlaying_, withdraw the playable state, merge the options, note
// unknown keys, store what the ad view controller reads, then go to presentReadyAd(). Because of
// the unknown keys, `error` can be set although the result is true.
bool PloverSDK::playAdWithOptionsError(
    const std::shared_ptr<platform::ui::ViewController>& viewController,
    const Dictionary& callOptions,
    platform::Error* error) {
    {
        std::lock_guard lock(mutex_);
        // Test and claim share one lock, so two calls at the same moment cannot both start.
        // delayInSeconds() locks mutex_ a second time here.
        if (isPlaying_ || delayInSeconds() > 0) {
            platform::setError(error, platform::Error::withDescription(
                                          kPloverSDKErrorDomain, kPloverPlayErrorCannotPlay,
                                          "an ad is playing, or the delay before the next play has "
                                          "not passed"));
            return false;
        }
        isPlaying_ = true;
    }
    fireAdPlayable(false);

    Dictionary options;
    {
        std::lock_guard lock(mutex_);
        // Back to the defaults first, so that the orientations and texts of the previous play do
        // not carry over.
        supportedOrientations_ = kPloverOrientationMaskAll;
        incentivizedAlertText_ =
            Dictionary{{"title", ""},
                       {"body",
                        "Are you sure you want to skip this ad? If you do, you might not get your "
                        "reward"},
                       {"close", "Close"},
                       {"continue", "Continue"}};
        options = globalOptions_;
    }
    // extraInfo is merged key by key, unlike the other options, where the call's value replaces
    // the global one. A global {extra1: a, extra2: b} and a call's {extra2: c} give {extra1: a,
    // extra2: c}.
    Value extra = Dictionary{};
    if (auto global = options.find(kPloverPlayOptionExtraInfo);
        global != options.end() && global->second.isDictionary())
        extra = global->second;
    for (const auto& [key, value] : callOptions)
        options[key] = value;
    if (auto own = callOptions.find(kPloverPlayOptionExtraInfo);
        own != callOptions.end() && own->second.isDictionary())
        for (const auto& [key, value] : *own->second.dictionary())
            extra[key] = value;
    // Needed because the loop over the call's options put its own extraInfo in place of the global
    // one. A value that is not a dictionary is also replaced by the merged dictionary, which may
    // be empty.
    if (options.count(kPloverPlayOptionExtraInfo) || extra.size() > 0)
        options[kPloverPlayOptionExtraInfo] = extra;

    // Unknown keys do not stop the play: each sets the error beside the yes (the answer says
    // whether the ad plays).
    for (const auto& [key, value] : options)
        if (!isKnownOption(key))
            platform::setError(error, platform::Error::withDescription(
                                          kPloverSDKErrorDomain, kPloverPlayErrorUnknownOption,
                                          "unknown option key \"" + key + "\""));
    const Value merged(options);
    if (const Value* info = merged.find(kPloverPlayOptionExtraInfo); info && info->dictionary())
        for (const auto& [key, value] : *info->dictionary())
            if (!isExtraKey(key))
                platform::setError(error,
                                   platform::Error::withDescription(
                                       kPloverSDKErrorDomain, kPloverPlayErrorUnknownExtraInfoKey,
                                       "unknown extraInfo key \"" + key + "\""));

    {
        std::lock_guard lock(mutex_);
        const Value all(options);
        if (const Value* orientations = all.find(kPloverPlayOptionOrientations))
            supportedOrientations_ = static_cast<uint64_t>(PloverUtil::longLongValue(orientations));
        const std::pair<const char*, const char*> texts[] = {
            {kPloverPlayOptionIncentivizedTitle, "title"},
            {kPloverPlayOptionIncentivizedBody, "body"},
            {kPloverPlayOptionIncentivizedClose, "close"},
            {kPloverPlayOptionIncentivizedContinue, "continue"}};
        // Only text replaces a default, so a value of another kind leaves the default wording in
        // place.
        for (const auto& [option, key] : texts)
            if (const Value* text = all.find(option); text && text->isString())
                incentivizedAlertText_[key] = *text;
        // Cleared first, as a play that names no placement would otherwise keep that of the play
        // before.
        placement_.reset();
        if (const Value* placement = all.find(kPloverPlayOptionPlacement);
            placement && placement->isString())
            placement_ = *placement->string();
        extraInfo_.reset();
        if (const Value* info = all.find(kPloverPlayOptionExtraInfo)) extraInfo_ = *info;
    }
    return presentReadyAd(viewController, options);
}

// Presents the ready bundle on the given view controller. It relies on the caller having set
// isPlaying_ and leaves it set on success. With no bundle or no view controller it clears the
// flag, cleans the cache, asks for a new ad and returns false.
bool PloverSDK::presentReadyAd(const std::shared_ptr<platform::ui::ViewController>& viewController,
                               const Dictionary& options) {
    auto bundle = cacheManager_->readyBundle();
    if (bundle && viewController) {
        const Value all(options);
        if (const Value* user = all.find(kPloverPlayOptionUser); user && user->isString())
            bundle->setUser(*user->string());
        bundle->setIncentivized(PloverUtil::boolValue(all.find(kPloverPlayOptionIncentivized)) ? 1
                                                                                               : 0);
        {
            std::lock_guard lock(mutex_);
            // Noted for sendReportAdRequest(). For systems before 6 it is -1, which is not NaN and
            // so goes into the report as it is.
            systemVolumeAtLastPlay_ = compareVersions(platform::device::systemVersion(), "6") < 0
                                          ? -1.0f
                                          : platform::device::outputVolume();
        }
        // Called directly on the calling thread, before the ad view controller is even created.
        if (auto target = delegate()) target->ploverSDKwillShowAd();
        auto controller = PloverAdViewController::create(bundle);
        // Stored before it is presented, so that applicationDidEnterBackground() can find it as
        // soon as it is on screen.
        setCurrentAdViewController(controller);
        viewController->presentViewController(controller, true);
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        isPlaying_ = false;
    }
    cacheManager_->cleanCache();
    requestAd();
    return false;
}

// ----------------------------------------------------------------------------------------------
// What the ad view controller reads

std::shared_ptr<PloverAdViewController> PloverSDK::currentAdViewController() const {
    std::lock_guard lock(mutex_);
    return currentAdViewController_;
}

void PloverSDK::setCurrentAdViewController(std::shared_ptr<PloverAdViewController> controller) {
    std::lock_guard lock(mutex_);
    currentAdViewController_ = std::move(controller);
}

uint64_t PloverSDK::supportedOrientations() const {
    std::lock_guard lock(mutex_);
    return supportedOrientations_;
}

Dictionary PloverSDK::incentivizedAlertText() const {
    std::lock_guard lock(mutex_);
    return incentivizedAlertText_;
}

std::optional<std::string> PloverSDK::placement() const {
    std::lock_guard lock(mutex_);
    return placement_;
}

std::optional<Value> PloverSDK::extraInfo() const {
    std::lock_guard lock(mutex_);
    return extraInfo_;
}

std::string PloverSDK::savedReportAdPath() const {
    std::lock_guard lock(mutex_);
    return savedReportAdPath_;
}

std::string PloverSDK::savedLatestPlayInfoPath() const {
    std::lock_guard lock(mutex_);
    return savedLatestPlayInfoPath_;
}

bool PloverSDK::validCTAUrlResolved() const {
    std::lock_guard lock(mutex_);
    return validCTAUrlResolved_;
}

// Null until startWithAppId() has created the queue. Callers test the returned pointer once and
// keep it, so the queue stays alive for the length of their work.
std::shared_ptr<PloverNetworkQueue> PloverSDK::queue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

std::string PloverSDK::appId() const {
    std::lock_guard lock(mutex_);
    return appId_;
}

// While this is empty requestAd() sends nothing.
std::string PloverSDK::ifa() const {
    std::lock_guard lock(mutex_);
    return ifa_;
}

bool PloverSDK::isPlaying() const {
    std::lock_guard lock(mutex_);
    return isPlaying_;
}

bool PloverSDK::requestingAd() const {
    std::lock_guard lock(mutex_);
    return requestingAd_;
}

// Wall-clock seconds; a time already past means that no sleep is running.
double PloverSDK::sleepUntil() const {
    std::lock_guard lock(mutex_);
    return sleepUntil_;
}

// Bit 0 is the opt-in and bit 1 the "wifi" connection, as handleConfigDownload() sets them.
uint8_t PloverSDK::streamingFlags() const {
    std::lock_guard lock(mutex_);
    return streamingFlags_;
}

double PloverSDK::streamingRequestTimeout() const {
    std::lock_guard lock(mutex_);
    return streamingRequestTimeout_;
}

double PloverSDK::streamingBufferTimeout() const {
    std::lock_guard lock(mutex_);
    return streamingBufferTimeout_;
}

// Position in backoffs_ of the wait for the next failed ad request; back to 0 after a success or a
// sleep.
uint64_t PloverSDK::currentBackoffIndex() const {
    std::lock_guard lock(mutex_);
    return currentBackoffIndex_;
}

uint64_t PloverSDK::currentConfigBackoffIndex() const {
    std::lock_guard lock(mutex_);
    return currentConfigBackoffIndex_;
}

// NaN when no volume is waiting to go into a report.
float PloverSDK::systemVolumeAtLastPlay() const {
    std::lock_guard lock(mutex_);
    return systemVolumeAtLastPlay_;
}

double PloverSDK::startTime() const {
    std::lock_guard lock(mutex_);
    return startTime_;
}
