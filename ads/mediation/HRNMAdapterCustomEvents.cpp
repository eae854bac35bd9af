/*
 * Runs a custom event, a class named in the network's credentials, as if it were an ad network
 * adapter. A request method reads the class name, looks the class up in the runtime, checks that
 * it can serve the format, creates an instance, becomes its delegate and passes it the parameter
 * and a copy of the request data. The custom event's callbacks then travel back to the connector.
 * takeOutcome() lets one load result through per request, with banner refreshes as the exception,
 * while connectorFor() passes later events from the current custom event. The first part builds
 * the request data, including publisher extras kept by label.
 */
#include "ads/mediation/HRNMAdapterCustomEvents.h"

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/mediation/HRNMBuiltInAdapters.h"
#include "ads/pipeline/HRNRequest.h"

namespace runtime = platform::runtime;

// ---- the request and the extras

std::shared_ptr<const HRNCustomEventRequest> HRNCustomEventRequest::requestWithConnector(
    HRNMediationAdRequest& connector,
    const std::optional<std::string>& label) {
    // Copies the targeting values out of the connector, so the custom event gets a snapshot and
    // holds no reference to the connector. It is filled here and returned as a pointer to const.
    auto request = std::make_shared<HRNCustomEventRequest>();
    request->userHasLocation_ = connector.userHasLocation();
    request->isTesting_ = connector.testMode();
    request->userGender_ = connector.userGender();
    request->userBirthday_ = connector.userBirthday();
    request->userLatitude_ = connector.userLatitude();
    request->userLongitude_ = connector.userLongitude();
    request->userLocationAccuracyInMeters_ = connector.userLocationAccuracyInMeters();
    request->userLocationDescription_ = connector.userLocationDescription();
    request->userKeywords_ = connector.userKeywords();
    // Extras of another type, or an entry without a label, leave additionalParameters_ as
    // constructed. With extras stored under "a" and an entry labelled "b", the lookup runs but
    // yields nullopt.
    if (auto extras = std::dynamic_pointer_cast<HRNCustomEventExtras>(connector.networkExtras());
        extras && label)
        request->additionalParameters_ = extras->extrasForLabel(*label);
    return request;
}

void HRNCustomEventExtras::setExtrasForLabel(const platform::Dictionary& extras,
                                             const std::optional<std::string>& label) {
    // Without a label nothing is stored; the publisher learns of it from the log alone, as there
    // is no return value.
    if (!label) {
        HRNLogger::sharedInstance()->logPublicMessage("Must specify a label for extras.");
        return;
    }
    // Replaces the label's whole dictionary, with no merging: storing {x: 1} and then {y: 2} under
    // one label leaves {y: 2}.
    extras_[*label] = extras;
}

std::optional<platform::Dictionary> HRNCustomEventExtras::extrasForLabel(
    const std::string& label) const {
    auto found = extras_.find(label);
    // nullopt means nothing was stored for the label, which stays distinct from a stored but empty
    // dictionary.
    if (found == extras_.end()) return std::nullopt;
    return found->second;
}

// ---- the adapter

std::string HRNMAdapterCustomEvents::adapterVersion() {
    // The adapter has no version number of its own and answers with the SDK's.
    return HRNRequest::sdkVersion();
}

void HRNMAdapterCustomEvents::registerClass() {
    using A = HRNMAdNetworkAdapter;
    // The list includes the native request and the two handlesUser methods, but not
    // changeAdSizeTo, which HRNMAdURLAdapter does list.
    runtime::registerClass(runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdapterCustomEvents>(); },
        {A::kProtocolName},
        "",
        {A::kInitWithHRNMAdNetworkConnector, A::kGetBannerWithSize, A::kGetInterstitial,
         A::kGetNativeAdWithAdTypesOptions, A::kStopBeingDelegate, A::kIsBannerAnimationOK,
         A::kPresentInterstitialFromRootViewController, A::kHandlesUserClicks,
         A::kHandlesUserImpressions},
        HRNMAdapterClassOperations<HRNMAdapterCustomEvents>()});
}

HRNMAdapterCustomEvents::~HRNMAdapterCustomEvents() {
    // The custom events are shared and may outlive the adapter, so they are detached here too.
    // stopBeingDelegate() must therefore stay free of shared_from_this(), which fails once
    // destruction has begun.
    stopBeingDelegate();
}

void HRNMAdapterCustomEvents::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMAdNetworkConnector>& connector) {
    // Held weakly: every use locks it first, and once the connector is gone the callbacks go
    // nowhere.
    connector_ = connector;
}

// Reads one string from the network's credentials. A missing key, a value that is not a string and
// a vanished connector all give nullopt, so callers cannot tell them apart.
std::optional<std::string> HRNMAdapterCustomEvents::credential(const char* key) {
    auto connector = connector_.lock();
    if (!connector) return std::nullopt;
    // The iterator below points into this local copy, so the copy has to live until the string has
    // been returned.
    const platform::Dictionary credentials = connector->credentials();
    auto found = credentials.find(key);
    if (found == credentials.end() || !found->second.string()) return std::nullopt;
    return *found->second.string();
}

// Returns a name the runtime knows and can create. On nullopt the failure has already been
// reported, so callers just return.
std::optional<std::string> HRNMAdapterCustomEvents::customEventClassWithCredentials() {
    const std::optional<std::string> given = credential("class_name");
    if (!given) {
        callBackToConnectorWithError("No class name for the Custom Event.", false);
        return std::nullopt;
    }
    auto found = runtime::classNamed(*given);
    // A class registered without a factory cannot be instantiated and is treated like an unknown
    // one.
    if (!found || !found->factory) {
        callBackToConnectorWithError("Cannot find Custom Event class named " + *given + ".", true);
        return std::nullopt;
    }
    return given;
}

// The log line is written whether or not the outcome is still open; the connector hears the error
// only if takeOutcome() grants it. Code 1 is used for every message sent from here, so the text is
// what distinguishes them.
void HRNMAdapterCustomEvents::callBackToConnectorWithError(const std::string& message, bool log) {
    if (log) HRNLogger::sharedInstance()->logPublicMessage(message);
    if (auto connector = takeOutcome())
        connector->adapterDidFailAd(
            this, platform::Error::withDescription(kHRNMCustomEventErrorDomain, 1, message));
}

// Gives the connector when the event comes from the custom event now in use. The callers pass the
// address of a reference, which is not null, so an empty current pointer never matches. The
// reported_ flag plays no part, since clicks and screens follow the outcome.
std::shared_ptr<HRNMAdNetworkConnector> HRNMAdapterCustomEvents::connectorFor(
    const void* customEvent,
    const void* current) const {
    return customEvent == current ? connector_.lock() : nullptr;
}

// Claims the request's single outcome. A caller that gets a connector must use it to report,
// because every later call returns null. With no connector the outcome stays unclaimed.
std::shared_ptr<HRNMAdNetworkConnector> HRNMAdapterCustomEvents::takeOutcome() {
    if (reported_) return nullptr;
    auto connector = connector_.lock();
    if (connector) reported_ = true;
    return connector;
}

// Turns the credentials into an instance of the wanted protocol. Each null return follows a call
// to callBackToConnectorWithError(), so the request methods need not report again.
template <typename Protocol>
std::shared_ptr<Protocol> HRNMAdapterCustomEvents::customEventConformingTo() {
    const auto name = customEventClassWithCredentials();
    if (!name) return nullptr;
    // The class is asked before one is made: the server may name any class of the process.
    std::shared_ptr<Protocol> customEvent;
    // Two checks in a row: the runtime's record of the protocol, then the cast of the instance to
    // the C++ type. Failing either leaves customEvent empty and ends in the same error.
    if (runtime::conformsTo(*name, Protocol::kProtocolName))
        customEvent = std::dynamic_pointer_cast<Protocol>(runtime::createInstance(*name));
    if (!customEvent) {
        callBackToConnectorWithError("Custom Event class " + *name + " does not conform to the " +
                                         Protocol::kProtocolName + " protocol.",
                                     true);
        return nullptr;
    }
    return customEvent;
}

void HRNMAdapterCustomEvents::getBannerWithSize(const HRNAdSize& adSize) {
    auto customEvent = customEventConformingTo<HRNCustomEventBanner>();
    // The strong reference keeps the connector alive for the rest of the method, while the custom
    // event is being asked.
    auto connector = connector_.lock();
    if (!customEvent || !connector) return;
    // The label serves twice: it goes to the custom event as an argument and selects the
    // publisher's extras inside requestWithConnector().
    const auto label = credential("label");
    customEvent->setDelegate(
        std::static_pointer_cast<HRNCustomEventBannerDelegate>(shared_from_this()));
    // Stored before the request is made, because a custom event may answer from inside
    // requestBannerAd(); the callbacks compare the sender with this pointer and would ignore such
    // an answer otherwise.
    customEventBanner_ = customEvent;
    customEvent->requestBannerAd(adSize, credential("parameter"), label,
                                 HRNCustomEventRequest::requestWithConnector(*connector, label));
}

void HRNMAdapterCustomEvents::getInterstitial() {
    auto customEvent = customEventConformingTo<HRNCustomEventInterstitial>();
    auto connector = connector_.lock();
    if (!customEvent || !connector) return;
    const auto label = credential("label");
    customEvent->setDelegate(
        std::static_pointer_cast<HRNCustomEventInterstitialDelegate>(shared_from_this()));
    // Also needed beyond the load: presentInterstitialFromRootViewController() shows the ad
    // through this pointer.
    customEventInterstitial_ = customEvent;
    customEvent->requestInterstitialAdWithParameter(
        credential("parameter"), label,
        HRNCustomEventRequest::requestWithConnector(*connector, label));
}

void HRNMAdapterCustomEvents::getNativeAdWithAdTypesOptions(const platform::Array& adTypes,
                                                            const HRNMAdLoaderOptionList& options) {
    auto connector = connector_.lock();
    // The connector's kind is checked before the class is looked up, so a connector that cannot
    // take native ads fails without any custom event being created.
    if (!HRNMConnectorIsKindOfClass(connector.get(), kHRNMNativeAdConnectorClassName)) {
        callBackToConnectorWithError(std::string("Connector used ") +
                                         kHRNMNativeAdConnectorClassName +
                                         " isn't a valid connector for requesting native ad",
                                     false);
        return;
    }
    const auto name = customEventClassWithCredentials();
    if (!name) return;
    std::shared_ptr<HRNCustomEventNativeAd> customEvent;
    // The native path asks whether the class implements the request method, where the banner and
    // interstitial paths ask for protocol conformance.
    if (runtime::instancesRespondTo(*name, HRNCustomEventNativeAd::kRequestNativeAd))
        customEvent =
            std::dynamic_pointer_cast<HRNCustomEventNativeAd>(runtime::createInstance(*name));
    if (!customEvent) {
        callBackToConnectorWithError("Custom event class " + *name + " doesn't implement method " +
                                         HRNCustomEventNativeAd::kRequestNativeAd + ".",
                                     true);
        return;
    }
    customEvent->setDelegate(
        std::static_pointer_cast<HRNCustomEventNativeAdDelegate>(shared_from_this()));
    // As with the other formats, this comes before the request so that an immediate answer is
    // recognised. It also switches on the two handlesUser answers, which are false without it.
    customEventNativeAd_ = customEvent;
    // The native request takes no label, but the publisher's extras still go by the entry's.
    customEvent->requestNativeAdWithParameter(
        credential("parameter"),
        HRNCustomEventRequest::requestWithConnector(*connector, credential("label")), adTypes,
        options, connector->viewControllerForPresentingModalView());
}

// Clearing the delegates asks the custom events to stop calling; dropping the connector makes sure
// of it, because takeOutcome() and connectorFor() then return null even for one that still calls.
// The custom events are kept, so a loaded interstitial can still be presented.
void HRNMAdapterCustomEvents::stopBeingDelegate() {
    if (customEventBanner_) customEventBanner_->setDelegate({});
    if (customEventInterstitial_) customEventInterstitial_->setDelegate({});
    if (customEventNativeAd_) customEventNativeAd_->setDelegate({});
    connector_.reset();
}

void HRNMAdapterCustomEvents::presentInterstitialFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    if (customEventInterstitial_)
        customEventInterstitial_->presentFromRootViewController(rootViewController);
}

bool HRNMAdapterCustomEvents::handlesUserClicks() {
    // Without a native custom event the answer is false, meaning that nobody here claims to handle
    // clicks.
    return customEventNativeAd_ && customEventNativeAd_->handlesUserClicks();
}

bool HRNMAdapterCustomEvents::handlesUserImpressions() {
    return customEventNativeAd_ && customEventNativeAd_->handlesUserImpressions();
}

std::shared_ptr<platform::ui::ViewController>
HRNMAdapterCustomEvents::viewControllerForPresentingModalView() {
    // Asked of the connector at each call rather than stored, so the custom event gets the current
    // controller, or null after stopBeingDelegate().
    auto connector = connector_.lock();
    return connector ? connector->viewControllerForPresentingModalView() : nullptr;
}

// ---- banner custom event → connector

void HRNMAdapterCustomEvents::customEventBannerDidReceiveAd(
    HRNCustomEventBanner& customEvent,
    const std::shared_ptr<platform::ui::View>& view) {
    // A callback from a custom event other than the stored one is ignored before it can claim the
    // outcome.
    if (&customEvent != customEventBanner_.get()) return;
    // The first view ends the request; later ones are the custom event's own refreshes.
    auto connector = bannerDelivered_ ? connector_.lock() : takeOutcome();
    if (!connector) return;
    // Set only once a view has a connector to go to. First view: takeOutcome() sets reported_ and
    // this becomes true. Second view: the connector is locked directly and the view passes. If a
    // failure came first, this is still false and takeOutcome() returns null, so a late view is
    // dropped.
    bannerDelivered_ = true;
    connector->adapterDidReceiveAdView(this, view);
}

void HRNMAdapterCustomEvents::customEventBannerDidFailAd(HRNCustomEventBanner& customEvent,
                                                         const platform::Error& error) {
    if (&customEvent != customEventBanner_.get()) return;
    // Before any view, the first failure ends the request and further ones are dropped. After a
    // view, a failure belongs to a refresh and is passed on each time.
    if (auto connector = bannerDelivered_ ? connector_.lock() : takeOutcome())
        connector->adapterDidFailAd(this, error);
}

void HRNMAdapterCustomEvents::customEventBannerWasClicked(HRNCustomEventBanner& customEvent) {
    if (auto connector = connectorFor(&customEvent, customEventBanner_.get()))
        connector->adapterDidGetAdClick(this);
}

void HRNMAdapterCustomEvents::customEventBannerClickDidOccurInAd(
    HRNCustomEventBanner& customEvent,
    const std::shared_ptr<platform::ui::View>& /*view*/) {
    // The click form that carries a view is reduced to the plain one; the connector is not given
    // the view.
    customEventBannerWasClicked(customEvent);
}

void HRNMAdapterCustomEvents::customEventBannerWillPresentModal(HRNCustomEventBanner& customEvent) {
    // Modal events are relayed as they come; the adapter neither pairs them nor fills in one the
    // custom event leaves out.
    if (auto connector = connectorFor(&customEvent, customEventBanner_.get()))
        connector->adapterWillPresentFullScreenModal(this);
}

void HRNMAdapterCustomEvents::customEventBannerWillDismissModal(HRNCustomEventBanner& customEvent) {
    if (auto connector = connectorFor(&customEvent, customEventBanner_.get()))
        connector->adapterWillDismissFullScreenModal(this);
}

void HRNMAdapterCustomEvents::customEventBannerDidDismissModal(HRNCustomEventBanner& customEvent) {
    if (auto connector = connectorFor(&customEvent, customEventBanner_.get()))
        connector->adapterDidDismissFullScreenModal(this);
}

void HRNMAdapterCustomEvents::customEventBannerWillLeaveApplication(
    HRNCustomEventBanner& customEvent) {
    if (auto connector = connectorFor(&customEvent, customEventBanner_.get()))
        connector->adapterWillLeaveApplication(this);
}

// ---- interstitial custom event → connector

void HRNMAdapterCustomEvents::customEventInterstitialDidReceiveAd(
    HRNCustomEventInterstitial& customEvent) {
    if (&customEvent != customEventInterstitial_.get()) return;
    // Interstitials have no refresh path, so a second ad, or an ad after a failure, finds the
    // outcome taken and is dropped.
    if (auto connector = takeOutcome()) connector->adapterDidReceiveInterstitial(this);
}

void HRNMAdapterCustomEvents::customEventInterstitialDidReceiveAdObject(
    HRNCustomEventInterstitial& customEvent,
    const std::shared_ptr<platform::runtime::Object>& /*ad*/) {
    // The ad object is not kept: showing goes through the custom event itself, so the announcement
    // is enough.
    customEventInterstitialDidReceiveAd(customEvent);
}

void HRNMAdapterCustomEvents::customEventInterstitialDidFailAd(
    HRNCustomEventInterstitial& customEvent,
    const platform::Error& error) {
    if (&customEvent != customEventInterstitial_.get()) return;
    // A failure after the ad was announced is dropped, and the connector keeps the result it
    // already has.
    if (auto connector = takeOutcome()) connector->adapterDidFailAd(this, error);
}

void HRNMAdapterCustomEvents::customEventInterstitialWasClicked(
    HRNCustomEventInterstitial& customEvent) {
    if (auto connector = connectorFor(&customEvent, customEventInterstitial_.get()))
        connector->adapterDidGetAdClick(this);
}

void HRNMAdapterCustomEvents::customEventInterstitialWillPresent(
    HRNCustomEventInterstitial& customEvent) {
    // Presenting does not require a reported load here; the sender's identity and a live connector
    // are enough.
    if (auto connector = connectorFor(&customEvent, customEventInterstitial_.get()))
        connector->adapterWillPresentInterstitial(this);
}

void HRNMAdapterCustomEvents::customEventInterstitialWillDismiss(
    HRNCustomEventInterstitial& customEvent) {
    if (auto connector = connectorFor(&customEvent, customEventInterstitial_.get()))
        connector->adapterWillDismissInterstitial(this);
}

void HRNMAdapterCustomEvents::customEventInterstitialDidDismiss(
    HRNCustomEventInterstitial& customEvent) {
    if (auto connector = connectorFor(&customEvent, customEventInterstitial_.get()))
        connector->adapterDidDismissInterstitial(this);
}

void HRNMAdapterCustomEvents::customEventInterstitialWillLeaveApplication(
    HRNCustomEventInterstitial& customEvent) {
    if (auto connector = connectorFor(&customEvent, customEventInterstitial_.get()))
        connector->adapterWillLeaveApplication(this);
}

// ---- native custom event → connector

void HRNMAdapterCustomEvents::customEventNativeAdDidReceiveMediatedNativeAd(
    HRNCustomEventNativeAd& customEvent,
    const std::shared_ptr<HRNMediatedNativeAd>& mediatedNativeAd) {
    if (&customEvent != customEventNativeAd_.get()) return;
    // The outcome is claimed before the connector's kind is checked, so both branches must report
    // through this connector. Calling callBackToConnectorWithError() in the second branch would
    // find reported_ already set and send nothing.
    auto connector = takeOutcome();
    if (!connector) return;
    if (HRNMConnectorIsKindOfClass(connector.get(), kHRNMNativeAdConnectorClassName)) {
        connector->adapterDidReceiveMediatedNativeAd(this, mediatedNativeAd);
    } else {
        connector->adapterDidFailAd(
            this, HRNRequestError::errorWithCodeCustomMessage(
                      kHRNErrorInternalError,
                      "Native ad response received for connector which can't processed native "
                      "ad."));
    }
}

void HRNMAdapterCustomEvents::customEventNativeAdDidFailToLoadWithError(
    HRNCustomEventNativeAd& customEvent,
    const platform::Error& error) {
    if (&customEvent != customEventNativeAd_.get()) return;
    // The custom event's error is forwarded as it is, without being moved into the adapter's own
    // domain.
    if (auto connector = takeOutcome()) connector->adapterDidFailAd(this, error);
}
