/*
 * Takes the application's static calls and passes them to the one facade object or to units such
 * as PFRewarded and PFMoreApps. The cache and show calls run their guards first, then fetch the
 * singleton where they need it and skip the work when it is null. Starting a session raises the
 * session flag, then tracks the start and requests the configuration on a background queue; the
 * answer triggers the install request and a video prefetch. Initialization is reported to the
 * delegate once phase 1 completes or a failure comes in. The process-wide flags are atomics, the
 * wrapper strings have their own mutex, and the instance fields sit behind mutex_, except the
 * visible impression, which lock_ guards.
 */
#include "puffin/core/Puffin.h"

#include <cstdlib>

#include "platform/device/DeviceFacts.h"
#include "platform/device/SystemVersion.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Description.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "puffin/core/PFAppCall.h"
#include "puffin/core/PFDynamicallyLoadedDependencies.h"
#include "puffin/core/PFIdentity.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFMoreApps.h"
#include "puffin/core/PFRewarded.h"
#include "puffin/core/PFSmallStores.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/PFUtilities.h"
#include "puffin/core/PFVideoPrefetcher.h"
#include "puffin/networking/PFConfig.h"
#include "puffin/networking/PFHTTPAPIRequest.h"
#include "puffin/networking/PFHTTPRequestManager.h"

namespace {

// The oldest system the singleton is made on; a device at exactly this version still passes, since
// only a negative comparison is refused.
constexpr const char* kMinimumSystemVersion = "5.1.1";
// Takes the place of the phase bits once the outcome has been reported. A later phase 1 gives
// 0x40000001, which is not 1, so success is not reported again.
constexpr uint64_t kInitializationReported = 0x40000000;

// These flags live outside the singleton, so reading them neither creates it nor depends on the
// system version. They are atomic because the callers and the configuration's answer touch them on
// different threads.
std::atomic<bool> gViewVisible{false};
std::atomic<bool> gSessionStarted{false};
std::atomic<bool> gInitialized{false};

// The strings describing the wrapper and the mediation layer. Read or write them only with the
// mutex held.
struct WrapperStrings {
    std::mutex mutex;
    // The bare name, kept apart from wrapperVersion so that a version can be appended to it
    // afresh.
    std::string frameworkName;
    // Either the bare framework name or that name, a space and the shortened version.
    std::string wrapperVersion;
    std::string frameworkVersion;
    std::string mediation;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so the setters work however early the application calls them.
WrapperStrings& wrapper() {
    static WrapperStrings strings;
    return strings;
}

// The first 20 characters of a version text.
std::string cutVersion(const std::string& version) {
    // Here count runs over characters and end over bytes, so the cut never falls inside a
    // well-formed multi-byte UTF-8 character.
    size_t count = 0, end = 0;
    while (end < version.size() && count < 20) {
        const auto lead = static_cast<unsigned char>(version[end]);
        // The lead byte tells how many bytes the character takes: 0x41 gives 1, 0xC3 gives 2, 0xE2
        // gives 3 and 0xF0 gives 4. A stray continuation byte such as 0x80 counts as a character
        // of one byte.
        end += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        ++count;
    }
    // If the text breaks off inside a character, end can lie past the size; substr then stops at
    // the end of the text. A short version such as "3.0.1" comes back whole.
    return version.substr(0, end);
}

// An unknown value gets the name stored under the fallback key. That key must be in the table,
// because at() throws when it is missing.
std::string nameOf(const std::map<uint64_t, std::string>& table, uint64_t value, uint64_t other) {
    auto it = table.find(value);
    return it != table.end() ? it->second : table.at(other);
}

// The Info.plist "UISupportedInterfaceOrientations".
std::vector<std::string> bundleOrientations() {
    // The list stays empty when the plist cannot be read or the entry is missing or not an array.
    // The mask built from it is then 0, and customSupportedInterfaceOrientations falls back to 30,
    // which is 2 + 4 + 8 + 16.
    std::vector<std::string> names;
    auto info = platform::plist::readFile(platform::ui::bundleDirectory() / "Info.plist");
    if (!info) return names;
    if (const platform::Value* list = info->find("UISupportedInterfaceOrientations");
        list && list->isArray())
        for (const auto& entry : *list->array())
            if (entry.isString()) names.push_back(*entry.string());
    return names;
}

// Before start-up: the integration warning; a location missing: another one.
bool guardedCall(const char* method, const std::optional<std::string>& location, bool publisher) {
    // The session is checked first, so a call made too early logs only that warning, not the
    // account or location one as well.
    if (!PFWarnNotStarted(method)) return false;
    if (publisher && !Puffin::isPublisherCallAllowed(method)) return false;
    // A missing location is logged but still passes the guard, so whatever runs after a true
    // answer must cope with an empty optional.
    if (!location)
        platform::log(std::string("\n \n Puffin Integration Warning: A valid location parameter is "
                                  "required for ") +
                      method + ": \n \n");
    return true;
}

}  // namespace

// ---- the singleton

std::shared_ptr<Puffin> Puffin::sharedPuffin() {
    // Tested on each call, ahead of the static below, so an unsupported system never builds the
    // object or registers its observers. Callers have to handle the null.
    if (PFCompareVersions(platform::device::systemVersion(), kMinimumSystemVersion) < 0) {
        PFLogWarn("WARNING: Puffin Requires IOS OS Version Of Atleast %s. Initialization Failed.",
                  kMinimumSystemVersion);
        return nullptr;
    }
    // The shared pointer is allocated and never freed, so the facade is not torn down by static
    // destructors at exit while queued blocks may still use it.
    static const auto& instance = *new std::shared_ptr<Puffin>([] {
        std::shared_ptr<Puffin> made(new Puffin());
        // Run after construction because weak_from_this gives an empty pointer until a shared_ptr
        // owns the object.
        made->init();
        return made;
    }());
    return instance;
}

Puffin::Puffin() = default;

Puffin::~Puffin() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(activeToken_);
    center.removeObserver(orientationToken_);
}

void Puffin::init() {
    // Filled before any other thread can see the object, since supportedOrientations() hands out a
    // reference without taking a lock.
    supportedOrientations_ = bundleOrientations();
    // The log level from the environment; anything else leaves it as it is.
    if (const char* level = std::getenv("PF_LOG_LEVEL")) {
        const std::string text = level;
        const std::map<std::string, int> levels = {
            {"off", 0}, {"verbose", 15}, {"info", 7}, {"error", 1}, {"warn", 3}};
        // The match is exact and case-sensitive: "warn" sets 3, while "WARN" changes nothing.
        if (auto it = levels.find(text); it != levels.end()) PFLog::setLogLevel(it->second);
    }
    // Dictionaries and arrays read as pretty JSON wherever the process describes them.
    platform::setCollectionDescriber(
        [](const platform::Value& collection) -> std::optional<std::string> {
            return PFJSONCollectionDescription(collection);
        });
    // The observers capture a weak pointer, so the notification center does not keep the facade
    // alive; each callback locks it and does nothing once the object is gone.
    std::weak_ptr<Puffin> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    activeToken_ = center.addObserver(platform::ui::kApplicationDidBecomeActiveNotification,
                                      nullptr, [weak](const platform::Notification&) {
                                          if (auto self = weak.lock()) self->appDidBecomeActive();
                                      });
    orientationToken_ =
        center.addObserver(platform::device::kDeviceOrientationDidChangeNotification, nullptr,
                           [weak](const platform::Notification&) {
                               if (auto self = weak.lock()) self->orientationChanged();
                           });
}

bool Puffin::isSessionStarted() {
    return gSessionStarted.load();
}
bool Puffin::isInitialized() {
    return gInitialized.load();
}
bool Puffin::isViewVisible() {
    return gViewVisible.load();
}
void Puffin::setViewIsVisible(bool visible) {
    gViewVisible.store(visible);
}
void Puffin::setSessionStarted(bool started) {
    gSessionStarted.store(started);
}
void Puffin::setInitialized(bool initialized) {
    gInitialized.store(initialized);
}

// ---- the application's calls

void Puffin::startWithAppIdAppSignatureDelegate(const std::string& appId,
                                                const std::string& appSignature,
                                                std::weak_ptr<PuffinDelegate> delegate) {
    auto puffin = sharedPuffin();
    if (!puffin) return;
    {
        // The inner scope releases mutex_ before setAppId takes it again; the mutex is not
        // recursive, so holding it across that call would deadlock.
        std::lock_guard guard(puffin->mutex_);
        puffin->delegate_ = std::move(delegate);
    }
    puffin->setAppId(appId);
    puffin->setAppSignature(appSignature);
    if (isSessionStarted()) return;  // a second call only replaces delegate and credentials
    PFVideoPrefetcher::shared();
    puffin->startSessionInternal();
}

void Puffin::setDelegate(std::weak_ptr<PuffinDelegate> delegate) {
    if (auto puffin = sharedPuffin()) {
        std::lock_guard guard(puffin->mutex_);
        puffin->delegate_ = std::move(delegate);
    }
}

void Puffin::setAutoCacheAds(bool autoCacheAds) {
    if (auto puffin = sharedPuffin()) puffin->setAutoCacheAdsInstance(autoCacheAds);
}

bool Puffin::isPublisherCallAllowed(const char* method) {
    if (!PFConfig::publisherDisabled()) return true;
    platform::log(std::string("\n \n Puffin Integration Warning: your account has been set to "
                              "advertiser only. ") +
                  method +
                  " has been disabled. Please contact support if you expect this call to "
                  "function. \n \n \n");
    return false;
}

bool Puffin::hasInterstitial(const std::optional<std::string>& location) {
    if (!PFWarnNotStarted("+[Puffin hasInterstitial:]")) return false;
    auto puffin = sharedPuffin();
    return puffin && puffin->hasInterstitialInstance(location);
}

void Puffin::cacheInterstitial(const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin cacheInterstitial:]", location, true)) return;
    if (auto puffin = sharedPuffin()) puffin->cacheInterstitialSendNowWithDelay(location, true, 0);
}

void Puffin::showInterstitial(const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin showInterstitial:]", location, true)) return;
    // The null controller stands for a show in which the application named no controller of its
    // own.
    if (auto puffin = sharedPuffin()) puffin->showInterstitialLocationInstance(nullptr, location);
}

void Puffin::showInterstitialLocation(std::shared_ptr<platform::ui::ViewController> controller,
                                      const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin showInterstitial:location:]", location, true)) return;
    if (auto puffin = sharedPuffin())
        puffin->showInterstitialLocationInstance(std::move(controller), location);
}

bool Puffin::hasRewardedVideo(const std::optional<std::string>& location) {
    if (!PFWarnNotStarted("+[Puffin hasRewardedVideo:]")) return false;
    return PFRewarded::shared()->hasRewardedVideo(location);
}

bool Puffin::hasMoreApps(const std::optional<std::string>& location) {
    if (!PFWarnNotStarted("+[Puffin hasMoreApps:]")) return false;
    return PFMoreApps::shared()->hasMoreApps(location);
}

void Puffin::cacheMoreApps(const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin cacheMoreApps:]", location, true)) return;
    PFMoreApps::shared()->cacheMoreApps(location);
}

void Puffin::showMoreApps(const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin showMoreApps:]", location, true)) return;
    if (auto puffin = sharedPuffin()) puffin->showMoreAppsLocationInstance(nullptr, location);
}

void Puffin::showMoreAppsLocation(std::shared_ptr<platform::ui::ViewController> controller,
                                  const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin showMoreApps:location:]", location, true)) return;
    if (auto puffin = sharedPuffin())
        puffin->showMoreAppsLocationInstance(std::move(controller), location);
}

void Puffin::airShowMoreAppsShow(const std::optional<std::string>& location, bool show) {
    // Unlike the cache and show calls, a missing location ends this one without a warning, and
    // there is no session check.
    if (!location || !isPublisherCallAllowed("+[Puffin airShowMoreApps:show:]")) return;
    // The hop to the main queue is made here because PFMoreApps is called directly; the two calls
    // below leave it to airShowParked. The location is captured by value, as the block outlives
    // this call.
    platform::Queue::main()->async(
        [location, show] { PFMoreApps::shared()->airAttemptShowingMoreAppsShow(location, show); });
}

void Puffin::airShowInterstitialShow(const std::optional<std::string>& location, bool show) {
    if (!location || !isPublisherCallAllowed("+[Puffin airShowInterstitial:show:]")) return;
    // The location can be dereferenced here because the check above has already turned away an
    // empty one.
    if (auto puffin = sharedPuffin())
        puffin->airShowParked(PFImpression::Interstitial, *location, show);
}

void Puffin::airShowRewardedVideoShow(const std::optional<std::string>& location, bool show) {
    if (!location || !isPublisherCallAllowed("+[Puffin airShowRewardedVideo:show:]")) return;
    if (auto puffin = sharedPuffin())
        puffin->airShowParked(PFImpression::RewardedVideo, *location, show);
}

void Puffin::dismissPuffinView() {
    if (auto puffin = sharedPuffin()) puffin->dismissPuffinViewInstance();
}

void Puffin::didPassAgeGate(bool passed) {
    if (!PFWarnNotStarted("+[Puffin didPassAgeGate:]")) return;
    if (auto puffin = sharedPuffin()) puffin->didPassAgeGateInstance(passed);
}

bool Puffin::isAnyViewVisible() {
    if (!PFWarnNotStarted("+[Puffin isAnyViewVisible]")) return false;
    return isViewVisible();
}

bool Puffin::handleOpenURLSourceApplicationAnnotation(
    const std::string& url,
    const std::optional<std::string>& sourceApplication,
    const std::optional<platform::Value>& annotation) {
    return PFAppCall::handleOpenURLSourceApplicationAnnotation(url, sourceApplication, annotation);
}

bool Puffin::handleOpenURLSourceApplication(const std::string& url,
                                            const std::optional<std::string>& sourceApplication) {
    return handleOpenURLSourceApplicationAnnotation(url, sourceApplication, std::nullopt);
}

bool Puffin::getAutoCacheAds() {
    auto puffin = sharedPuffin();
    // Without a singleton the answer is false, although the field itself starts as true.
    return puffin && puffin->autoCacheAds();
}

void Puffin::setStatusBarBehavior(uint64_t behavior) {
    if (auto puffin = sharedPuffin()) puffin->setStatusBarBehaviorInstance(behavior);
}

void Puffin::setShouldRequestInterstitialsInFirstSession(bool value) {
    if (auto puffin = sharedPuffin())
        puffin->setShouldRequestInterstitialsInFirstSessionInstance(value);
}

bool Puffin::getShouldRequestInterstitialsInFirstSession() {
    auto puffin = sharedPuffin();
    return puffin && puffin->shouldRequestInterstitialsInFirstSession();
}

void Puffin::setShouldPauseClickForConfirmation(bool value) {
    if (auto puffin = sharedPuffin()) puffin->setShouldPauseClickForConfirmationInstance(value);
}

bool Puffin::getShouldPauseClickForConfirmation() {
    auto puffin = sharedPuffin();
    return puffin && puffin->shouldPauseClickForConfirmation();
}

void Puffin::setShouldPrefetchVideoContent(bool value) {
    auto puffin = sharedPuffin();
    if (!puffin) return;
    // Stored before the checks, so the setting holds even when no run starts now, and a run
    // started below already finds the new value.
    puffin->setShouldPrefetchVideoContentInstance(value);
    // Checked silently: the setting itself needs no session.
    if (value && isSessionStarted() &&
        isPublisherCallAllowed("+[Puffin setShouldPrefetchVideoContent:]"))
        puffin->prefetchVideos();
}

std::string Puffin::getDeviceIdentifier() {
    return PFIdentity::hexIdentifier();
}

std::string Puffin::getSDKVersion() {
    return PFHTTPAPIRequest::kSDKVersion;
}

void Puffin::setShouldDisplayLoadingViewForMoreApps(bool value) {
    if (auto puffin = sharedPuffin()) puffin->setShouldDisplayLoadingViewForMoreAppsInstance(value);
}

bool Puffin::getShouldDisplayLoadingViewForMoreApps() {
    auto puffin = sharedPuffin();
    return puffin && puffin->shouldDisplayLoadingViewForMoreApps();
}

void Puffin::cacheRewardedVideo(const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin cacheRewardedVideo:]", location, true)) return;
    PFRewarded::shared()->cacheRewardedVideo(location);
}

void Puffin::showRewardedVideo(const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin showRewardedVideo:]", location, true)) return;
    if (auto puffin = sharedPuffin()) puffin->showRewardedVideoLocationInstance(nullptr, location);
}

void Puffin::showRewardedVideoLocation(std::shared_ptr<platform::ui::ViewController> controller,
                                       const std::optional<std::string>& location) {
    if (!guardedCall("+[Puffin showRewardedVideo:location:]", location, true)) return;
    if (auto puffin = sharedPuffin())
        puffin->showRewardedVideoLocationInstance(std::move(controller), location);
}

// ---- credentials and wrapper strings

std::optional<std::string> Puffin::appId() {
    // Held while PFConfig is read, so PFConfig::appId() must not call back into an accessor that
    // takes mutex_.
    std::lock_guard guard(mutex_);
    // The stored value is kept in the field after the first successful lookup. When PFConfig has
    // none either, the field stays empty and the next call asks again.
    if (!appId_) appId_ = PFConfig::appId();
    return appId_;
}

void Puffin::setAppId(const std::optional<std::string>& appId) {
    {
        std::lock_guard guard(mutex_);
        appId_ = appId;
    }
    // Called after the lock is released. With an empty argument the field is cleared too, so the
    // next appId() goes back to PFConfig for its answer.
    PFConfig::setAppId(appId);
}

std::optional<std::string> Puffin::appSignature() {
    std::lock_guard guard(mutex_);
    // The same fallback and the same locking rule as in appId().
    if (!appSignature_) appSignature_ = PFConfig::appSignature();
    return appSignature_;
}

void Puffin::setAppSignature(const std::optional<std::string>& appSignature) {
    {
        std::lock_guard guard(mutex_);
        appSignature_ = appSignature;
    }
    PFConfig::setAppSignature(appSignature);
}

void Puffin::setCustomId(const std::optional<std::string>& customId) {
    if (auto puffin = sharedPuffin()) {
        // A static method has no object of its own, so it locks the singleton's mutex.
        std::lock_guard guard(puffin->mutex_);
        puffin->customIdentifier_ = customId;
    }
}

std::optional<std::string> Puffin::getCustomId() {
    auto puffin = sharedPuffin();
    if (!puffin) return std::nullopt;
    std::lock_guard guard(puffin->mutex_);
    return puffin->customIdentifier_;
}

void Puffin::setMediationWithVersion(uint64_t mediation, const std::string& version) {
    // A mediation value that is not in the table takes the name under key 0. With version "1.2"
    // the stored text is that name followed by " 1.2".
    const std::string name = nameOf(PFMediationNameForMediation(), mediation, 0);
    std::lock_guard guard(wrapper().mutex);
    wrapper().mediation = name + " " + cutVersion(version);
}

void Puffin::setFramework(uint64_t framework) {
    // A framework value that is not in the table takes the name under key 9.
    const std::string name = nameOf(PFFrameworkNameForFramework(), framework, 9);
    std::lock_guard guard(wrapper().mutex);
    wrapper().frameworkName = name;
    // Resets the combined text to the bare name, so a version appended earlier is dropped until
    // setFrameworkWithVersion runs again.
    wrapper().wrapperVersion = name;
}

void Puffin::setFrameworkWithVersion(uint64_t framework, const std::string& version) {
    // Must come before the guard below, because setFramework locks the same non-recursive mutex.
    // It also leaves in frameworkName the name that the next step builds on.
    setFramework(framework);
    std::lock_guard guard(wrapper().mutex);
    wrapper().wrapperVersion = wrapper().frameworkName + " " + cutVersion(version);
}

void Puffin::setFrameworkVersion(const std::string& version) {
    std::lock_guard guard(wrapper().mutex);
    // Kept at full length, unlike the versions put into the wrapper and mediation texts, which are
    // cut to 20 characters.
    wrapper().frameworkVersion = version;
}

std::string Puffin::getFramework() {
    return frameworkName();
}

std::string Puffin::frameworkName() {
    // The returned copy is made before the guard is released, so the caller's string is unaffected
    // by a later setter. The three getters below work the same way.
    std::lock_guard guard(wrapper().mutex);
    return wrapper().frameworkName;
}

std::string Puffin::frameworkVersion() {
    std::lock_guard guard(wrapper().mutex);
    return wrapper().frameworkVersion;
}

std::string Puffin::wrapperVersion() {
    std::lock_guard guard(wrapper().mutex);
    return wrapper().wrapperVersion;
}

std::string Puffin::mediationString() {
    std::lock_guard guard(wrapper().mutex);
    return wrapper().mediation;
}

// ---- start-up and session

void Puffin::startSessionInternal() {
    setSessionStarted(true);  // first: the public calls pass their guard at once
    auto self = shared_from_this();
    // The session start is tracked before the configuration is requested, while the install
    // request and the prefetch wait for the configuration's answer. The captured self keeps the
    // facade alive through both steps.
    platform::Queue::global()->async([self] {
        PFTrack::trackSessionStart();
        // The answer's bool is ignored, so start-up goes on the same way whether it is true or
        // false.
        PFConfig::requestConfig([self](bool) {
            // From here on appDidBecomeActive may start further sessions.
            setInitialized(true);
            self->install();
            auto prefetcher = PFVideoPrefetcher::shared();
            // A run that cannot start would never report its end, and the application would
            // never hear didInitialize: phase 1 counts as done then.
            if (!prefetcher->canPrefetch()) self->completeInitializationPhase(1);
            prefetcher->prefetchVideos();
        });
        // Does not wait for the configuration, and has an effect only on the first session start
        // of the process.
        self->initializeAudioSessionMonitoring();
    });
}

void Puffin::appDidBecomeActive() {
    // Becoming active while the first configuration request is still open starts nothing, so a
    // launch does not begin two sessions. After that, each activation runs the whole start again:
    // tracking, configuration, install and prefetch.
    if (isSessionStarted() && isInitialized()) startSessionInternal();
}

void Puffin::completeInitializationPhase(uint64_t phase) {
    {
        std::lock_guard guard(mutex_);
        initializationFlags_ |= phase;
        // Only a value of exactly 1 is reported. The first phase 1 turns 0 into 1 and goes on; a
        // second one turns 0x40000000 into 0x40000001 and returns.
        if (initializationFlags_ != 1) return;
        // Written under the same lock as the test, so when two threads complete phase 1 together
        // only one of them goes on to report.
        initializationFlags_ = kInitializationReported;
    }
    // Called with the lock released, because mutex_ is not recursive and the delegate's code may
    // call back into accessors that take it.
    didInitialize(true);
}

void Puffin::failInitializationReason(uint64_t phase, const std::string& reason) {
    PFLogWarn("initializationFailed phase=%lu reason=%s", static_cast<unsigned long>(phase),
              reason.c_str());
    {
        std::lock_guard guard(mutex_);
        if (initializationFlags_ == kInitializationReported) return;
        // Replaces the phase bits gathered so far, so a phase 1 that completes after a failure no
        // longer reports success. The phase passed in is only logged.
        initializationFlags_ = kInitializationReported;
    }
    didInitialize(false);
}

// Once an outcome has been reported the value carries the marker bit, so test single bits and do
// not compare the whole value with a phase.
uint64_t Puffin::initializationFlags() const {
    std::lock_guard guard(mutex_);
    return initializationFlags_;
}

void Puffin::install() {
    auto request = PFHTTPAPIRequest::create("/api/install");
    // Set before the request is handed over. Both handlers are null, so nothing here learns the
    // outcome and start-up does not depend on it.
    request->shouldRetry = true;
    PFHTTPRequestManager::shared()->addRequestSuccessFailure(request, nullptr, nullptr);
}

void Puffin::initializeAudioSessionMonitoring() {
    // Listeners outlive sessions: registered once, not again at each session start.
    static std::once_flag once;
    // Capturing this is enough here, because call_once runs the lambda before it returns. Only the
    // listeners, which stay registered, need the weak pointer made below.
    std::call_once(once, [this] {
        using Interruption = std::function<void(uint32_t)>;
        using Route = std::function<void(uint32_t, const platform::Dictionary&)>;
        // The audio functions are looked up by name at run time, so this code does not link
        // against AudioToolbox directly.
        const auto* initialize = PFDynamicallyLoadedDependencies::loadSymbolWithFramework<
            std::function<int32_t(Interruption)>>("AudioSessionInitialize", "AudioToolbox");
        const auto* addListener = PFDynamicallyLoadedDependencies::loadSymbolWithFramework<
            std::function<int32_t(uint32_t, Route)>>("AudioSessionAddPropertyListener",
                                                     "AudioToolbox");
        // Both functions are needed, so nothing is registered when one is missing. The once flag
        // is used up all the same, and later sessions do not try again.
        if (!initialize || !addListener) return;
        std::weak_ptr<Puffin> weak = weak_from_this();
        (*initialize)([weak](uint32_t) {
            if (auto self = weak.lock()) self->audioInterruption();
        });
        // Audio session properties are identified by four-character codes: the bytes 72 6f 63 68
        // are the letters r, o, c, h.
        constexpr uint32_t kRouteChange = 0x726f6368;  // 'roch'
        (*addListener)(kRouteChange, [weak](uint32_t, const platform::Dictionary& change) {
            if (auto self = weak.lock()) self->audioRouteChange(change);
        });
    });
}

void Puffin::audioInterruption() {
    const auto* getProperty = PFDynamicallyLoadedDependencies::loadSymbolWithFramework<
        std::function<std::optional<uint32_t>(uint32_t)>>("AudioSessionGetProperty",
                                                          "AudioToolbox");
    if (!getProperty) return;
    constexpr uint32_t kInterruptionType = 0x74797065;  // 'type'
    constexpr uint32_t kShouldResume = 0x6972736d;      // 'irsm'
    // The callback's own argument is ignored and the kind of interruption is asked for here. An
    // empty answer equals no value, so the comparison below is then false.
    const auto type = (*getProperty)(kInterruptionType);
    auto impression = visibleImpression();
    auto view = impression ? impression->view() : nullptr;
    // Only an interruption that ended with leave to resume reaches the view; its beginning, or an
    // end without that leave, is passed over.
    if (view && type == kShouldResume) view->audioInterruptShouldResume();
}

void Puffin::audioRouteChange(const platform::Dictionary& change) {
    auto impression = visibleImpression();
    // An impression can be visible without having a view, so both are tested before the change is
    // passed on.
    auto view = impression ? impression->view() : nullptr;
    if (!view) return;
    auto it = change.find("OutputDeviceDidChange_Reason");
    // A change without a reason counts as 0, which matches neither branch below, so the view hears
    // nothing. A reason of 4 ends the same way.
    const int64_t reason = it == change.end() ? 0 : it->second.asInteger();
    if (reason == 1 || reason == 2)
        view->audioRouteHeadphones();
    else if (reason == 3)
        view->audioRoutePhoneCall();
}

// ---- settings

bool Puffin::autoCacheAds() const {
    // The settings accessors lock mutex_ one call at a time. It is not recursive, so code that
    // already holds it must use the fields directly instead of calling them.
    std::lock_guard guard(mutex_);
    return autoCacheAds_;
}
void Puffin::setAutoCacheAdsInstance(bool value) {
    std::lock_guard guard(mutex_);
    autoCacheAds_ = value;
}
bool Puffin::shouldRequestInterstitialsInFirstSession() const {
    std::lock_guard guard(mutex_);
    return shouldRequestInterstitialsInFirstSession_;
}
void Puffin::setShouldRequestInterstitialsInFirstSessionInstance(bool value) {
    std::lock_guard guard(mutex_);
    shouldRequestInterstitialsInFirstSession_ = value;
}
bool Puffin::shouldPauseClickForConfirmation() const {
    std::lock_guard guard(mutex_);
    return shouldPauseClickForConfirmation_;
}
void Puffin::setShouldPauseClickForConfirmationInstance(bool value) {
    std::lock_guard guard(mutex_);
    shouldPauseClickForConfirmation_ = value;
}
bool Puffin::shouldPrefetchVideoContent() const {
    std::lock_guard guard(mutex_);
    // The result can be false right after the setting was turned on, when the configuration
    // disables prefetching. PFConfig is asked with mutex_ held, so it must not call an accessor
    // that takes the same mutex.
    return shouldPrefetchVideoContent_ && !PFConfig::prefetchDisabled();
}
void Puffin::setShouldPrefetchVideoContentInstance(bool value) {
    std::lock_guard guard(mutex_);
    shouldPrefetchVideoContent_ = value;
}
bool Puffin::appSheetVisible() const {
    std::lock_guard guard(mutex_);
    return appSheetVisible_;
}
void Puffin::setAppSheetVisible(bool value) {
    std::lock_guard guard(mutex_);
    appSheetVisible_ = value;
}
bool Puffin::shouldDisplayLoadingViewForMoreApps() const {
    std::lock_guard guard(mutex_);
    return shouldDisplayLoadingViewForMoreApps_;
}
void Puffin::setShouldDisplayLoadingViewForMoreAppsInstance(bool value) {
    std::lock_guard guard(mutex_);
    shouldDisplayLoadingViewForMoreApps_ = value;
}
bool Puffin::clickHandlingInProgress() const {
    // An atomic needs no lock, so this pair can also be called by code that holds mutex_.
    return clickHandlingInProgress_.load();
}
void Puffin::setClickHandlingInProgress(bool value) {
    clickHandlingInProgress_.store(value);
}
uint64_t Puffin::statusBarBehavior() const {
    std::lock_guard guard(mutex_);
    return statusBarBehavior_;
}
void Puffin::setStatusBarBehaviorInstance(uint64_t value) {
    std::lock_guard guard(mutex_);
    statusBarBehavior_ = value;
}
std::shared_ptr<PFImpression> Puffin::visibleImpression() const {
    // This is the recursive lifecycle lock, not mutex_, so a step that already holds it on the
    // same thread can call in here. The returned pointer keeps the impression alive even if
    // another replaces it right afterwards.
    std::lock_guard guard(lock_);
    return visibleImpression_;
}
void Puffin::setVisibleImpression(std::shared_ptr<PFImpression> impression) {
    std::lock_guard guard(lock_);
    visibleImpression_ = std::move(impression);
}

bool PFWarnNotStarted(const char* method) {
    // The flag is raised before the configuration arrives, so passing this check does not mean
    // that initialization is complete.
    if (Puffin::isSessionStarted()) return true;
    platform::log(
        std::string("\n \n Puffin Integration Warning: startWithAppId:appSignature:delegate "
                    "must be called before ") +
        method + " \n \n \n");
    return false;
}

bool PFUsesPreIOS8Layout() {
    // As plain text "10.0" would sort before "8.0", so the versions go through PFCompareVersions.
    // A system at exactly "8.0" is not below it and gets the newer layout.
    return PFCompareVersions(platform::device::systemVersion(), "8.0") < 0;
}
