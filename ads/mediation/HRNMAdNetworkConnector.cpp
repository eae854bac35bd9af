/*
 * Runs one network's adapter on behalf of a slot. The calls build on each other:
 * initWithConfigNetworkConfig supplies the answer and the entry, setUpAdapter makes the adapter
 * from the entry's class, and getAdFromAdapterWithType sends it the request. The adapter then asks
 * back through getters that read the slot's current request and ad, and its reports come in
 * through the adapter... methods, which the banner and interstitial subclasses turn into manager
 * calls, slot calls and pings. Two pieces of state tie these together: the adapter pointer, which
 * decides whose load results count, and the clicked flag, which keeps several reports of one click
 * down to one ping.
 */
#include "ads/mediation/HRNMAdNetworkConnector.h"

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNAdSize.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNClickTrackerCollection.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNStringAdditions.h"
#include "ads/mediation/HRNMAdManager.h"
#include "ads/mediation/HRNMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/HRNMUtilities.h"
#include "ads/mediation/HRNSlotStatistics.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Credentials entry meant for the connector itself: it is read and removed in
// initWithConfigNetworkConfig, so an adapter asking for credentials() does not find it.
constexpr const char* kShareLocationKey = "gwhirl_share_location";
// Posted by both subclasses around full-screen content, before the slot is told, and also when
// there is no slot any more.
constexpr const char* kWillPresentFullScreen = "kAdModalViewControllerWillPresentFullScreen";
constexpr const char* kDidDismissFullScreen = "kAdModalViewControllerDidDismissFullScreen";

// The answer's templates followed by the entry's; std::nullopt when both are empty.
std::optional<platform::Array> joinedTemplates(const std::optional<platform::Array>& first,
                                               const std::optional<platform::Array>& second) {
    // Order and duplicates are kept: two templates from the answer and one from the entry give
    // three, the answer's first. Lists that are present but empty give std::nullopt just as absent
    // ones do, so the callee sees a single form of "no templates".
    platform::Array joined;
    if (first) joined.insert(joined.end(), first->begin(), first->end());
    if (second) joined.insert(joined.end(), second->begin(), second->end());
    if (joined.empty()) return std::nullopt;
    return joined;
}

// A class factory takes no arguments, so the connector starts out empty and is unusable until
// initWithConfigNetworkConfig has run.
template <typename T>
std::shared_ptr<platform::runtime::Object> makeConnector() {
    return std::make_shared<T>();
}

}  // namespace

// Protocols and the init operation are listed on the base class alone; the banner and interstitial
// classes name it as their superclass and leave their own sets empty. Another connector class
// built on this base can be registered the same way.
void HRNMRegisterConnectorClasses() {
    using platform::runtime::Class;
    const std::set<std::string, std::less<>> protocols = {
        HRNMAdNetworkConnector::kProtocolName, HRNMInternalAdNetworkConnector::kProtocolName,
        HRNMediationAdRequest::kProtocolName, HRNMediationAdRequestInternal::kProtocolName};
    const std::set<std::string, std::less<>> operations = {
        HRNMClass::HRNMAdNetworkConnector::kInitWithConfigNetworkConfig};
    platform::runtime::registerClass(Class{"HRNMAdNetworkConnector",
                                           makeConnector<HRNMClass::HRNMAdNetworkConnector>,
                                           protocols,
                                           "",
                                           operations,
                                           {}});
    platform::runtime::registerClass(Class{"HRNMAdNetworkConnectorBanner",
                                           makeConnector<HRNMAdNetworkConnectorBanner>,
                                           {},
                                           "HRNMAdNetworkConnector",
                                           {},
                                           {}});
    platform::runtime::registerClass(Class{"HRNMAdNetworkConnectorInterstitial",
                                           makeConnector<HRNMAdNetworkConnectorInterstitial>,
                                           {},
                                           "HRNMAdNetworkConnector",
                                           {},
                                           {}});
    HRNMRegisterNativeConnectorClasses();
}

namespace HRNMClass {

// The adapter is held by a shared pointer and may outlive the connector if someone else holds it
// too, so it is told to stop reporting before the connector is gone. This applies equally to an
// adapter received through shareAdapter.
HRNMAdNetworkConnector::~HRNMAdNetworkConnector() {
    if (adapter_) adapter_->stopBeingDelegate();
}

void HRNMAdNetworkConnector::initWithConfigNetworkConfig(
    std::shared_ptr<HRNMConfig> config,
    std::shared_ptr<HRNMAdNetworkConfig> networkConfig) {
    mediationConfig_ = std::move(config);
    networkConfig_ = std::move(networkConfig);
    // Cleared first so that a second initialisation with an entry lacking credentials leaves
    // neither old credentials nor an old sharing permission behind.
    strippedCredentials_.clear();
    isLocationShared_ = false;
    if (networkConfig_ && networkConfig_->credentials()) {
        // This is a copy: removing the sharing key below leaves the entry's own credentials as
        // they were, so networkConfig()->credentials() still contains it.
        strippedCredentials_ = *networkConfig_->credentials();
        if (auto share = strippedCredentials_.find(kShareLocationKey);
            share != strippedCredentials_.end()) {
            // Sharing is opt-in: only the text "1" turns it on, while "0", "true" or a missing key
            // leave it off. The value has to be read before the erase, which invalidates the
            // iterator.
            isLocationShared_ = share->second.string() && *share->second.string() == "1";
            strippedCredentials_.erase(share);
        }
    }
}

// Without an entry, a chosen class or an instance that is an adapter, this returns quietly and
// adapter_ keeps its former value, null on a fresh connector. Callers can tell the outcome only by
// looking at adapter().
void HRNMAdNetworkConnector::setUpAdapter() {
    if (!networkConfig_ || !networkConfig_->adapterClass()) return;
    auto adapter = std::dynamic_pointer_cast<::HRNMAdNetworkAdapter>(
        platform::runtime::createInstance(*networkConfig_->adapterClass()));
    if (!adapter) return;
    // Stored before the adapter is initialised, so that a report or question it sends from inside
    // its initialiser already passes isOwnAdapter and gets the right currentAdapterName.
    adapter_ = adapter;
    // self() needs the connector to be owned by a shared_ptr already, otherwise shared_from_this
    // throws. An adapter that kept this pointer strongly would form a cycle with adapter_, and the
    // destructor would not run.
    adapter_->initWithHRNMAdNetworkConnector(
        std::static_pointer_cast<::HRNMAdNetworkConnector>(self()));
}

// Both className and adapterDidFailAd are virtual: a subclass that does not override this method
// gets its own name in the message and the error in its own failure handler.
void HRNMAdNetworkConnector::getAdFromAdapterWithType(const std::shared_ptr<HRNAdType>&) {
    adapterDidFailAd(adapter_.get(),
                     HRNRequestError::errorWithCodeCustomMessage(
                         kHRNErrorInternalError,
                         "Instantiated connector " + className() + " can't request an ad."));
}

void HRNMAdNetworkConnector::askAdapterToStopBeingDelegate() {
    if (adapter_) adapter_->stopBeingDelegate();
}

void HRNMAdNetworkConnector::reportClick() {
    if (clicked_) return;
    // Set before pinging. One tap can arrive as adapterDidGetAdClick and again as
    // adapterWillLeaveApplication; the first sends the ping and the second stops at the check
    // above. The subclasses clear the flag when a new ad is delivered.
    clicked_ = true;
    pingMediationURLs(
        joinedTemplates(mediationConfig_ ? mediationConfig_->clickURLs() : std::nullopt,
                        networkConfig_ ? networkConfig_->clickURLs() : std::nullopt),
        HRNMDefaultClickURLTemplate(), std::nullopt, std::nullopt, std::nullopt);
}

void HRNMAdNetworkConnector::reportImpression() {
    std::optional<std::string> durations;
    std::optional<std::string> exitCodes;
    // The statistics belong to the slot, not to this connector. Without a slot the ping still goes
    // out, just without durations and exit codes.
    if (auto currentSlot = slot()) {
        auto& stats = currentSlot->slotStats();
        durations = stats->adapterDurationsParameter();
        exitCodes = stats->adapterExitCodesParameter();
        // Both parameters must be read before this reset. Clearing them here keeps a later
        // impression in the same slot from sending the same timings again.
        stats->resetTimingAdapters();
    }
    pingMediationURLs(
        joinedTemplates(mediationConfig_ ? mediationConfig_->impressionURLs() : std::nullopt,
                        networkConfig_ ? networkConfig_->impressionURLs() : std::nullopt),
        HRNMDefaultImpressionURLTemplate(), durations, exitCodes, std::nullopt);
}

void HRNMAdNetworkConnector::reportFill() {
    std::optional<std::string> fillStatus;
    // The status is taken and cleared even when the entry has no fill templates and nothing is
    // sent, so it cannot leak into the fill ping of a later network.
    if (auto currentSlot = slot()) {
        auto& stats = currentSlot->slotStats();
        fillStatus = stats->adapterFillStatusParameter();
        stats->resetFillStatus();
    }
    // Fill pings have no default: without the entry's "fill_urls" none goes out.
    if (!networkConfig_ || !networkConfig_->fillURLs()) return;
    pingMediationURLs(networkConfig_->fillURLs(), std::nullopt, std::nullopt, std::nullopt,
                      fillStatus);
}

// Common exit of the click, impression and fill pings. It adds the network, allocation, answer and
// refresh data from the connector's own members and needs neither manager nor slot; a missing
// entry or answer merely leaves its values std::nullopt.
void HRNMAdNetworkConnector::pingMediationURLs(const std::optional<platform::Array>& templates,
                                               const std::optional<std::string>& defaultURL,
                                               const std::optional<std::string>& durations,
                                               const std::optional<std::string>& exitCodes,
                                               const std::optional<std::string>& fillStatus) {
    HRNClickTrackerCollection::sharedInstance()->trackMediationURLsFromTemplates(
        templates, defaultURL,
        networkConfig_ ? std::optional<std::string>(networkConfig_->networkID()) : std::nullopt,
        networkConfig_ ? networkConfig_->allocationIDString() : std::nullopt,
        mediationConfig_ ? mediationConfig_->qdata() : std::nullopt,
        mediationConfig_ ? mediationConfig_->appKey() : std::nullopt, didNetworkRefresh_, durations,
        exitCodes, fillStatus);
}

// The version is asked of the adapter class, not of an instance, so this also works before
// setUpAdapter, using the entry's chosen class name. With neither adapter nor chosen class the
// name reads "(null)".
std::string HRNMAdNetworkConnector::adapterVersion() {
    const std::string name = currentAdapterName().value_or("(null)");
    std::optional<std::string> version;
    // The lookup result and the function inside it are both tested, because calling an empty
    // std::function throws.
    if (auto fromClass = platform::runtime::classOperation<std::function<std::string()>>(
            name, ::HRNMAdNetworkAdapter::kAdapterVersion);
        fromClass && *fromClass)
        version = (*fromClass)();
    return "adapter: " + name + ", version: " + version.value_or("unknown");
}

// Locks the weak manager reference anew on each call, so the result can turn null between two
// calls. Callers keep it in a local variable while they use it.
std::shared_ptr<HRNSlot> HRNMAdNetworkConnector::slot() const {
    auto manager = adManager();
    return manager ? manager->slot() : nullptr;
}

// Nothing of the request is cached in the connector: the getters below answer from whatever
// request the slot is loading when the adapter asks, and fall back to neutral values when there is
// none.
std::shared_ptr<HRNRequest> HRNMAdNetworkConnector::request() const {
    auto currentSlot = slot();
    return currentSlot ? currentSlot->loadingRequest() : nullptr;
}

std::shared_ptr<HRNAd> HRNMAdNetworkConnector::ad() const {
    auto currentSlot = slot();
    return currentSlot ? currentSlot->ad() : nullptr;
}

// ---- What the adapter may ask ----

std::optional<std::string> HRNMAdNetworkConnector::publisherId() {
    return networkConfig_ ? networkConfig_->publisherID() : std::nullopt;
}

// Returned by value, so changes an adapter makes do not reach the connector. Empty when the entry
// has no credentials.
platform::Dictionary HRNMAdNetworkConnector::credentials() {
    return strippedCredentials_;
}

bool HRNMAdNetworkConnector::testMode() {
    auto loading = request();
    return loading && loading->isATestDevice();
}

// Works in two steps: the adapter class names its extras class, and that name then selects the
// publisher's extras in the loading request.
std::shared_ptr<HRNAdNetworkExtras> HRNMAdNetworkConnector::networkExtras() {
    const std::string name = currentAdapterName().value_or("");
    auto extrasClass =
        platform::runtime::classOperation<std::function<std::optional<std::string>()>>(
            name, ::HRNMAdNetworkAdapter::kNetworkExtrasClass);
    // Only an adapter class lacking the operation is logged. One that has it but answers
    // std::nullopt gives null without a message.
    if (!extrasClass || !*extrasClass) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "Adapter class " + (name.empty() ? std::string("(null)") : name) +
            " does not respond to " + ::HRNMAdNetworkAdapter::kNetworkExtrasClass +
            ". Unable to retrieve network extras.");
        return nullptr;
    }
    auto extrasName = (*extrasClass)();
    return extrasName ? networkExtrasForClass(*extrasName) : nullptr;
}

std::shared_ptr<HRNAdNetworkExtras> HRNMAdNetworkConnector::networkExtrasForClass(
    const std::string& extrasClassName) {
    auto loading = request();
    return loading ? loading->adNetworkExtrasFor(extrasClassName) : nullptr;
}

// Three-valued: std::nullopt must not be read as false, since it also covers the case of no
// loading request.
std::optional<bool> HRNMAdNetworkConnector::childDirectedTreatment() {
    auto loading = request();
    return loading ? loading->childDirectedTreatment() : std::nullopt;
}

int64_t HRNMAdNetworkConnector::userGender() {
    auto loading = request();
    return loading ? loading->gender() : kHRNGenderUnknown;
}

std::optional<double> HRNMAdNetworkConnector::userBirthday() {
    auto loading = request();
    return loading ? loading->birthday() : std::nullopt;
}

std::optional<std::vector<std::string>> HRNMAdNetworkConnector::userKeywords() {
    auto loading = request();
    return loading ? loading->keywords() : std::nullopt;
}

// Does not look at isLocationShared_. The permission is enforced in userHasLocation and
// userLocationDescription, so any new getter passing location data to an adapter has to check it
// as well.
std::optional<HRNLocation> HRNMAdNetworkConnector::userLocation() {
    auto loading = request();
    return loading ? loading->location() : std::nullopt;
}

// Needs both the network's sharing permission and a precise location in the request.
bool HRNMAdNetworkConnector::userHasLocation() {
    if (!isLocationShared_) return false;
    auto location = userLocation();
    return location && location->isPreciseLocation();
}

double HRNMAdNetworkConnector::userLatitude() {
    // Dereferencing is allowed here only because userHasLocation has just found a location. As 0.0
    // is also a real coordinate, an adapter should ask userHasLocation before using the numbers.
    return userHasLocation() ? userLocation()->latitude() : 0.0;
}

double HRNMAdNetworkConnector::userLongitude() {
    return userHasLocation() ? userLocation()->longitude() : 0.0;
}

double HRNMAdNetworkConnector::userLocationAccuracyInMeters() {
    return userHasLocation() ? userLocation()->accuracy() : 0.0;
}

// Requires the sharing permission but no precise location, so a description can be returned while
// userHasLocation answers false.
std::optional<std::string> HRNMAdNetworkConnector::userLocationDescription() {
    if (!isLocationShared_) return std::nullopt;
    auto location = userLocation();
    if (!location) return std::nullopt;
    return location->locationDescription();
}

std::optional<platform::Dictionary> HRNMAdNetworkConnector::inlineAd() {
    if (!networkConfig_ || !networkConfig_->ad()) return std::nullopt;
    // The entry's dictionary is copied before keys are added, which keeps the entry unchanged. An
    // added key replaces one of the same name from the answer; the protection flag is a boolean,
    // the other three values are texts.
    platform::Dictionary inline_ = *networkConfig_->ad();
    const platform::render::Size size = adSize();
    inline_["_native_sdk_auto_protection"] = autoClickProtectionEnabled();
    inline_["_native_interstitial_size_width"] = HRNStringFromDoubleTrimmingZeros(size.width);
    inline_["_native_interstitial_size_height"] = HRNStringFromDoubleTrimmingZeros(size.height);
    inline_["_native_cropped_content_threshold"] =
        HRNStringFromDoubleTrimmingZeros(croppedContentThreshold());
    return inline_;
}

std::optional<platform::Dictionary> HRNMAdNetworkConnector::extras() {
    return networkConfig_ ? networkConfig_->extras() : std::nullopt;
}

std::optional<platform::Array> HRNMAdNetworkConnector::adapterNames() {
    if (!mediationConfig_) return std::nullopt;
    // An entry without an "adapters" list contributes an empty one, so that the lists stay in
    // step with the answer's networks.
    platform::Array names;
    // A null entry counts as one without a list. Three networks with two, no and one adapter names
    // give three inner lists of length 2, 0 and 1, so an index here is also the network's index.
    for (const auto& entry : mediationConfig_->adNetworkConfigs())
        names.emplace_back(entry && entry->adapterList() ? *entry->adapterList()
                                                         : platform::Array{});
    return names;
}

// The live adapter wins over the entry's choice, as the two can differ, for instance after
// shareAdapter. The entry's class name serves until an adapter exists.
std::optional<std::string> HRNMAdNetworkConnector::currentAdapterName() {
    if (adapter_) return adapter_->className();
    return networkConfig_ ? networkConfig_->adapterClass() : std::nullopt;
}

std::optional<std::string> HRNMAdNetworkConnector::userRequestAgent() {
    auto loading = request();
    return loading ? loading->requestAgent() : std::nullopt;
}

bool HRNMAdNetworkConnector::autoClickProtectionEnabled() {
    auto fetched = ad();
    return fetched && fetched->autoClickProtection() && fetched->autoClickProtection()->enabled();
}

platform::render::Size HRNMAdNetworkConnector::adSize() {
    auto fetched = ad();
    return fetched ? fetched->size() : platform::render::Size();
}

double HRNMAdNetworkConnector::croppedContentThreshold() {
    auto fetched = ad();
    return fetched ? fetched->croppedContentThreshold() : 0.0;
}

std::shared_ptr<platform::ui::ViewController>
HRNMAdNetworkConnector::viewControllerForPresentingModalView() {
    auto currentSlot = slot();
    return currentSlot ? currentSlot->viewControllerForPresentingModalView() : nullptr;
}

// ---- The base's handling of the adapter's reports ----

void HRNMAdNetworkConnector::adapterDidGetAdClick(::HRNMAdNetworkAdapter* reporter) {
    // Both subclasses inherit this handler. A click from a foreign or null adapter is dropped
    // before it can use up the single click ping.
    if (isOwnAdapter(reporter)) reportClick();
}

void HRNMAdNetworkConnector::adapterDidReceiveInterstitial(
    ::HRNMAdNetworkAdapter* reporter,
    const std::shared_ptr<platform::runtime::Object>&) {
    // Drops the interstitial object and goes on to the virtual one-argument overload, so a
    // subclass needs to override only that one.
    adapterDidReceiveInterstitial(reporter);
}

void HRNMAdNetworkConnector::adapterClickDidOccurInBanner(
    ::HRNMAdNetworkAdapter* reporter,
    const std::shared_ptr<platform::ui::View>&) {
    // Forwarded so that the adapter check and the once-per-ad rule apply to this form of click
    // report too.
    adapterDidGetAdClick(reporter);
}

// Reports without effect in the base. Subclasses override those that fit their format; the rest
// end here, such as an interstitial report sent to a banner connector or a mediated native ad sent
// to either subclass.
void HRNMAdNetworkConnector::adapterDidFailAd(::HRNMAdNetworkAdapter*, const platform::Error&) {}
void HRNMAdNetworkConnector::adapterDidReceiveAdView(::HRNMAdNetworkAdapter*,
                                                     const std::shared_ptr<platform::ui::View>&) {}
void HRNMAdNetworkConnector::adapterDidReceiveInterstitial(::HRNMAdNetworkAdapter*) {}
void HRNMAdNetworkConnector::adapterDidReceiveMediatedNativeAd(
    ::HRNMAdNetworkAdapter*,
    const std::shared_ptr<::HRNMediatedNativeAd>&) {}
void HRNMAdNetworkConnector::adapterWillLeaveApplication(::HRNMAdNetworkAdapter*) {}
void HRNMAdNetworkConnector::adapterWillPresentFullScreenModal(::HRNMAdNetworkAdapter*) {}
void HRNMAdNetworkConnector::adapterWillDismissFullScreenModal(::HRNMAdNetworkAdapter*) {}
void HRNMAdNetworkConnector::adapterDidDismissFullScreenModal(::HRNMAdNetworkAdapter*) {}
void HRNMAdNetworkConnector::adapterWillPresentInterstitial(::HRNMAdNetworkAdapter*) {}
void HRNMAdNetworkConnector::adapterWillDismissInterstitial(::HRNMAdNetworkAdapter*) {}
void HRNMAdNetworkConnector::adapterDidDismissInterstitial(::HRNMAdNetworkAdapter*) {}
void HRNMAdNetworkConnector::adapterDidFailInterstitial(::HRNMAdNetworkAdapter*,
                                                        const platform::Error&) {}

}  // namespace HRNMClass

// ---- Banners ----

void HRNMAdNetworkConnectorBanner::getAdFromAdapterWithType(
    const std::shared_ptr<HRNAdType>& adType) {
    // Failures found before the adapter is asked take the same path as the adapter's own. They
    // carry the adapter's pointer to pass isOwnAdapter; with no adapter the pointer is null and
    // the manager is not called.
    if (adType && adType->isInterstitial()) {
        adapterDidFailAd(adapter().get(),
                         HRNRequestError::errorWithCodeCustomMessage(
                             kHRNErrorInternalError,
                             "Connector " + className() + " doesn't support interstitial"));
        return;
    }
    // A null type skips the interstitial check and is caught here, so adType can be dereferenced
    // safely below.
    if (!adType || !HRNAdSizeValidate(adType->adSize(), nullptr)) {
        adapterDidFailAd(adapter().get(),
                         HRNRequestError::errorWithCodeCustomMessage(
                             kHRNErrorInternalError, "Banner adType requested is invalid."));
        return;
    }
    if (adapter()) adapter()->getBannerWithSize(adType->adSize());
}

void HRNMAdNetworkConnectorBanner::adapterDidReceiveAdView(
    ::HRNMAdNetworkAdapter* reporter,
    const std::shared_ptr<platform::ui::View>& view) {
    if (!isOwnAdapter(reporter)) return;
    // The manager may release this connector while handling the result; the local reference keeps
    // the members used afterwards valid until the method returns.
    auto keep = self();
    // The old value is copied before the flag is raised: the first return gives refresh false, the
    // second and later ones give true. Swapping the two lines would mark even the first banner as
    // a refresh.
    setDidNetworkRefresh(didNetworkReturn_);
    didNetworkReturn_ = true;
    // A new banner gets a click ping of its own, even if the previous one was clicked.
    setClicked(false);
    // The manager receives the view before monitoring starts, so an impression reported at once
    // still comes after the delivery.
    if (auto manager = adManager()) manager->adRequestReturnsFromConnectorWithView(keep, view);
    // Detaches the previous banner's monitor, so that it cannot report an impression for a view
    // that has been replaced.
    if (impressionMonitor_) impressionMonitor_->setDelegate({});
    // The monitor may report at once, and this connector then lets go of it: hold it here.
    auto monitor = HRNImpressionMonitor::create(
        view, mediationConfig() ? mediationConfig()->impressionDefinition() : 0);
    // Stored before monitoring starts, because the impression callback detaches and releases the
    // monitor through this member.
    impressionMonitor_ = monitor;
    // self() yields the base connector type, which is not a monitor delegate, hence the cast back
    // to the banner class.
    monitor->setDelegate(std::dynamic_pointer_cast<HRNMAdNetworkConnectorBanner>(keep));
    monitor->startMonitoring();
}

void HRNMAdNetworkConnectorBanner::adapterDidFailAd(::HRNMAdNetworkAdapter* reporter,
                                                    const platform::Error& error) {
    if (!isOwnAdapter(reporter)) return;
    auto keep = self();
    // A failure also counts as a return: if the first answer fails and a banner follows, that
    // banner is already a refresh. The click flag and the current monitor stay untouched, so a
    // banner delivered earlier can still earn its impression.
    setDidNetworkRefresh(didNetworkReturn_);
    didNetworkReturn_ = true;
    if (auto manager = adManager()) manager->adRequestFailedFromConnectorWithError(keep, error);
}

void HRNMAdNetworkConnectorBanner::impressionMonitorDidMonitorImpression(HRNImpressionMonitor&) {
    auto keep = self();
    reportImpression();
    // Detaching and releasing the monitor limits each delivered banner to one impression; the next
    // delivery creates a new monitor.
    if (impressionMonitor_) impressionMonitor_->setDelegate({});
    impressionMonitor_.reset();
}

void HRNMAdNetworkConnectorBanner::adapterWillPresentFullScreenModal(::HRNMAdNetworkAdapter*) {
    platform::NotificationCenter::defaultCenter().post(kWillPresentFullScreen, nullptr);
    if (auto currentSlot = slot()) currentSlot->adWillPresentScreen();
    // A banner opening full-screen content is taken as a click. If the adapter reports the click
    // separately as well, the clicked flag suppresses the second ping.
    reportClick();
}

void HRNMAdNetworkConnectorBanner::adapterWillDismissFullScreenModal(::HRNMAdNetworkAdapter*) {
    if (auto currentSlot = slot()) currentSlot->adWillDismissScreen();
}

void HRNMAdNetworkConnectorBanner::adapterDidDismissFullScreenModal(::HRNMAdNetworkAdapter*) {
    platform::NotificationCenter::defaultCenter().post(kDidDismissFullScreen, nullptr);
    if (auto currentSlot = slot()) currentSlot->adDidDismissScreen();
}

void HRNMAdNetworkConnectorBanner::adapterWillLeaveApplication(::HRNMAdNetworkAdapter*) {
    if (auto currentSlot = slot()) {
        currentSlot->adWillLeaveApplication();
        // The slot is told of the leaving as such and then of its cause, a click. The ping below
        // does not depend on the slot.
        currentSlot->willLeaveAppDueToClick();
    }
    reportClick();
}

// ---- Interstitials ----

void HRNMAdNetworkConnectorInterstitial::getAdFromAdapterWithType(
    const std::shared_ptr<HRNAdType>& adType) {
    if (adType && adType->isInterstitial()) {
        if (adapter()) adapter()->getInterstitial();
        return;
    }
    // Reached for banner types and for a null type alike; the error goes through the failure
    // handler below, which again needs an own adapter to pass it on.
    adapterDidFailAd(
        adapter().get(),
        HRNRequestError::errorWithCodeCustomMessage(
            kHRNErrorInternalError, "Invalid mediation ad requested from interstitial object."));
}

void HRNMAdNetworkConnectorInterstitial::adapterDidReceiveInterstitial(
    ::HRNMAdNetworkAdapter* reporter) {
    if (!isOwnAdapter(reporter)) return;
    auto keep = self();
    // Allows one click ping for the new interstitial. Unlike the banner connector, this class
    // keeps no refresh state, so its pings carry whatever setDidNetworkRefresh last set, false by
    // default.
    setClicked(false);
    if (auto manager = adManager())
        manager->adRequestReturnsFromConnectorWithInterstitial(keep, nullptr);
}

// Takes load failures as well as those forwarded by adapterDidFailInterstitial, so the manager
// sees one kind of failure call.
void HRNMAdNetworkConnectorInterstitial::adapterDidFailAd(::HRNMAdNetworkAdapter* reporter,
                                                          const platform::Error& error) {
    if (!isOwnAdapter(reporter)) return;
    auto keep = self();
    if (auto manager = adManager()) manager->adRequestFailedFromConnectorWithError(keep, error);
}

void HRNMAdNetworkConnectorInterstitial::adapterWillPresentInterstitial(::HRNMAdNetworkAdapter*) {
    platform::NotificationCenter::defaultCenter().post(kWillPresentFullScreen, nullptr);
    if (auto currentSlot = slot()) currentSlot->adWillPresentScreen();
    // No monitor is involved: presenting is itself the impression. It is not a click here, in
    // contrast to a banner's full-screen modal; clicks come from adapterDidGetAdClick or from
    // leaving the application.
    reportImpression();
}

void HRNMAdNetworkConnectorInterstitial::adapterWillDismissInterstitial(::HRNMAdNetworkAdapter*) {
    // Remembered so that adapterDidDismissInterstitial knows this step has already happened and
    // does not repeat it.
    calledWillDismissInterstitial_ = true;
    if (auto currentSlot = slot()) currentSlot->adWillDismissScreen();
}

void HRNMAdNetworkConnectorInterstitial::adapterDidDismissInterstitial(
    ::HRNMAdNetworkAdapter* reporter) {
    // Some adapters may report only the end of the dismissal. The missing step is supplied first,
    // so the slot gets adWillDismissScreen before adDidDismissScreen; when both reports arrive,
    // the slot still gets each call once.
    if (!calledWillDismissInterstitial_) adapterWillDismissInterstitial(reporter);
    platform::NotificationCenter::defaultCenter().post(kDidDismissFullScreen, nullptr);
    if (auto currentSlot = slot()) currentSlot->adDidDismissScreen();
}

void HRNMAdNetworkConnectorInterstitial::adapterWillLeaveApplication(::HRNMAdNetworkAdapter*) {
    if (auto currentSlot = slot()) {
        currentSlot->adWillLeaveApplication();
        currentSlot->willLeaveAppDueToClick();
    }
    // Often the only sign of a click on an interstitial; after an earlier adapterDidGetAdClick for
    // the same ad it sends nothing more.
    reportClick();
}

void HRNMAdNetworkConnectorInterstitial::adapterDidFailInterstitial(
    ::HRNMAdNetworkAdapter* reporter,
    const platform::Error& error) {
    adapterDidFailAd(reporter, error);
}
