// The rewarded video's own mediation run: decodes a mediation answer, keeps one connector per
// adapter class across loads, sets adapters up ahead of use, asks the networks one after
// another with a time-out each, and forwards the winner's events to the delegate.

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/HRNRewardBasedVideoAd.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNClickTrackerCollection.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/mediation/HRNAdReward.h"
#include "ads/mediation/HRNMUtilities.h"

using platform::Dictionary;

namespace {

// Goes through HRNRequestError to get the SDK's domain and the message as both description and
// failure reason, then reduces the result to the plain error type.
platform::Error requestError(int64_t code, const std::string& message) {
    return HRNRequestError::errorWithCodeCustomMessage(code, message).error();
}

}  // namespace

// Tests the answer in three steps: headers, JSON syntax, then a dictionary at the top. Unfit
// headers give code 13, a body that does not decode gives code 7, and a body that decodes to
// something else, such as an array, gives 13 again. Each failing path fills error if the caller
// passed one, which processMediationAd relies on.
std::optional<Dictionary> HRNRewardBasedVideoAd::decodedJSONResponseFromAd(
    const std::shared_ptr<HRNAd>& ad,
    std::optional<platform::Error>* error) {
    const Dictionary empty;
    // A null ad counts as one without headers. It fails the check below, which returns before ad
    // is dereferenced for its HTML.
    const Dictionary& headers = ad ? ad->responseHeaders() : empty;
    auto mediation = headers.find("x-hsdk-mediation");
    auto type = headers.find("content-type");
    // The content type is matched as a prefix, so "application/json; charset=utf-8" passes and
    // "text/json" does not.
    const bool isMediation = mediation != headers.end() && HRNValueBoolValue(mediation->second) &&
                             type != headers.end() && type->second.string() &&
                             type->second.string()->rfind("application/json", 0) == 0;
    if (!isMediation) {
        if (error)
            *error = requestError(kHRNErrorReceivedInvalidResponse, "Invalid server response.");
        return std::nullopt;
    }
    platform::Error decodeError;
    std::optional<platform::Value> body = hrn_decodedJSONObjectError(ad->adHTML(), &decodeError);
    if (!body) {
        if (error) *error = requestError(kHRNErrorMediationDataError, "Invalid server response.");
        return std::nullopt;
    }
    if (!body->dictionary()) {
        if (error)
            *error = requestError(kHRNErrorReceivedInvalidResponse, "Invalid server response.");
        return std::nullopt;
    }
    return *body->dictionary();
}

// Takes the answer from loadAd to the first network ask; a failed check ends the load and returns.
// The order of the last three calls matters: the list is built only from connectors that
// setUpAdapters has left in connectors_, and makeNextAdRequest takes its connector from that list.
void HRNRewardBasedVideoAd::processMediationAd(const std::shared_ptr<HRNAd>& ad) {
    std::optional<platform::Error> error;
    std::optional<Dictionary> answer = decodedJSONResponseFromAd(ad, &error);
    if (!answer) {
        failedToLoadAdWithError(*error);
        return;
    }
    const platform::Value body(*answer);
    std::optional<platform::Error> configError;
    mediationConfig_ = HRNMConfig::initWithAppKeyConfigDictError(adUnitID_, &body, &configError);
    if (configError) {
        failedToLoadAdWithError(*configError);
        return;
    }
    // A null config without an error must stop here too, because the set-up and the asks
    // dereference mediationConfig_ without a check.
    if (!mediationConfig_) {
        failedToLoadAdWithError(
            requestError(kHRNErrorMediationDataError, "Failed to parse mediation config."));
        return;
    }
    if (!mediationConfig_->adType() || !mediationConfig_->adType()->isInterstitial()) {
        failedToLoadAdWithError(
            requestError(kHRNErrorMediationDataError, "Invalid mediation adtype returned."));
        return;
    }
    // The answer is here: from now on each network's own time-out bounds its ask, and the run
    // ends when the last one has answered or timed out. The load's cap would cut that short.
    if (loadTimer_) loadTimer_->invalidate();
    loadTimer_.reset();
    setUpAdapters();
    buildPendingAdRequestConnectorsList();
    makeNextAdRequest();
}

// Drops connectors whose set-up has run longer than one network time-out, so that setUpAdapters
// can make new ones for their classes. With a time-out of 10 seconds the limit is 10000 ms: a
// set-up started 10001 ms ago goes, one started 10000 ms ago stays. A connector that has finished
// its set-up has no timestamp and is kept whatever its age.
void HRNRewardBasedVideoAd::removeStaleConnectors() {
    const uint64_t now = HRNAbsoluteTime::absoluteTimeInMilliseconds();
    const double limit = mediationConfig_->adNetworkTimeout() * 1000.0;
    // The names are gathered first because erasing from the map inside the range loop would
    // invalidate its iterator.
    std::vector<std::string> stale;
    for (const auto& [name, started] : pendingSetUpConnectorsTimestamp_)
        if (static_cast<double>(now - started) > limit) stale.push_back(name);
    for (const std::string& name : stale) {
        if (auto found = connectors_.find(name); found != connectors_.end()) {
            // Something else may still hold the connector, so it is detached before it is dropped.
            // Timestamps are keyed by class name: a late set-up report would otherwise erase the
            // one of its replacement.
            found->second->askAdapterToStopBeingDelegate();
            found->second->setDelegate({});
            connectors_.erase(found);
        }
        pendingSetUpConnectorsTimestamp_.erase(name);
    }
}

// Makes a connector for each resolved adapter class that has none yet; those of earlier loads are
// reused without a second set-up. Two networks with the same adapter class share one connector.
void HRNRewardBasedVideoAd::setUpAdapters() {
    removeStaleConnectors();
    for (const auto& network : mediationConfig_->adNetworkConfigs()) {
        if (!network) continue;
        std::optional<platform::Error> error;
        // A network that cannot be resolved is logged and passed over; the load goes on with the
        // others.
        if (!network->resolveAdNetworkClassForCustomEventWithError(&error)) {
            HRNLogger::sharedInstance()->logPublicMessage(error->localizedDescription());
            continue;
        }
        const std::optional<std::string>& name = network->adapterClass();
        if (!name || connectors_.count(*name)) continue;
        auto connector = std::make_shared<Connector>();
        connector->setAdNetworkConfig(network);
        connector->setMediationConfig(mediationConfig_);
        connector->setDelegate(weak_from_this());
        // Connector and timestamp are stored before the set-up starts because the reports look
        // them up by class name. Stored afterwards, a set-up that ended inside the call would stay
        // marked as pending.
        connectors_[*name] = connector;
        pendingSetUpConnectorsTimestamp_[*name] = HRNAbsoluteTime::absoluteTimeInMilliseconds();
        connector->setRequest(request_);
        // Set-up may end (or fail) inside this call.
        connector->setUpAdapter();
    }
}

// Keeps the order of the answer's networks, which becomes the order of the asks. A network without
// a connector, for example because its set-up failed at once, drops out here.
void HRNRewardBasedVideoAd::buildPendingAdRequestConnectorsList() {
    pendingAdRequestConnectors_.clear();
    for (const auto& network : mediationConfig_->adNetworkConfigs()) {
        if (!network || !network->adapterClass()) continue;
        if (auto found = connectors_.find(*network->adapterClass()); found != connectors_.end())
            pendingAdRequestConnectors_.push_back(found->second);
    }
}

// Ends the previous time-out, then asks the next network or, when none is left, ends the load with
// code 9. Failure reports lead back here, so the networks form a chain: with A, B and C listed, B
// is asked when A fails, and C only when B fails too.
void HRNRewardBasedVideoAd::makeNextAdRequest() {
    if (networkTimer_) networkTimer_->invalidate();
    networkTimer_.reset();
    if (pendingAdRequestConnectors_.empty()) {
        pingNoFillURLs();
        failedToLoadAdWithError(
            requestError(kHRNErrorMediationNoFill, "No ad returned from any ad server."));
        return;
    }
    std::shared_ptr<Connector> connector = pendingAdRequestConnectors_.front();
    pendingAdRequestConnectors_.erase(pendingAdRequestConnectors_.begin());
    // Set before the ask, since an ad or failure reported from inside that call would otherwise be
    // ignored.
    requestingConnector_ = connector;
    const std::string name = connector->adNetworkConfig()
                                 ? connector->adNetworkConfig()->adapterClass().value_or("")
                                 : "";
    // The time-out of this ask alone: it is invalidated when the ask ends, and checks that the
    // running ask is still its own, so an old one cannot end a later ask of the same connector.
    std::weak_ptr<HRNRewardBasedVideoAd> weakSelf = weak_from_this();
    // The block has to know its own timer, which exists only once scheduled() has returned, so
    // both share a slot that is filled right after. The slot holds a weak pointer because a strong
    // one would let timer and block keep each other alive.
    auto timer = std::make_shared<std::weak_ptr<platform::Timer>>();
    networkTimer_ = platform::Timer::scheduled(
        mediationConfig_->adNetworkTimeout(), false,
        [weakSelf, connector, name, timer](platform::Timer&) {
            auto self = weakSelf.lock();
            if (!self || self->requestingConnector_ != connector ||
                self->networkTimer_ != timer->lock())
                return;
            // A time-out takes the same path as a failure reported by the adapter, so the next
            // network gets its turn.
            self->connectorDidFailToReceiveRewardBasedVideoAdWithError(
                connector,
                requestError(kHRNErrorTimeout, "Ad request from adapter " + name + " timed out."));
        });
    *timer = networkTimer_;
    // With the set-up still pending, the ask waits for connectorDidSetUpRewardBasedVideoAd. The
    // timer already runs, so waiting for set-up and waiting for the ad share one time-out.
    if (!pendingSetUpConnectorsTimestamp_.count(name)) requestAdFromConnector(connector);
}

// The connector may come from an earlier load, so request, mediation config and ad are replaced by
// those of this run. Its network config is also taken anew from the current answer, found through
// the adapter class.
void HRNRewardBasedVideoAd::requestAdFromConnector(const std::shared_ptr<Connector>& connector) {
    connector->setRequest(request_);
    connector->setMediationConfig(mediationConfig_);
    connector->setAd(ad_);
    for (const auto& network : mediationConfig_->adNetworkConfigs()) {
        if (!network || !network->adapterClass()) continue;
        auto found = connectors_.find(*network->adapterClass());
        if (found != connectors_.end() && found->second == connector) {
            connector->setAdNetworkConfig(network);
            break;
        }
    }
    connector->requestRewardBasedVideoAd();
}

void HRNRewardBasedVideoAd::pingNoFillURLs() {
    HRNClickTrackerCollection::sharedInstance()->trackMediationURLsFromTemplates(
        mediationConfig_->noFillURLs(), HRNMDefaultNoFillURLTemplate(), std::nullopt, std::nullopt,
        mediationConfig_->qdata(), mediationConfig_->appKey(), false, std::nullopt, std::nullopt,
        std::nullopt);
}

// With requestingConnector_ empty, a late ad or failure no longer moves the run on, and a finished
// set-up sends no ask. connectors_ is left alone, so adapters already set up can serve the next
// load.
void HRNRewardBasedVideoAd::stopMediationRun() {
    if (networkTimer_) networkTimer_->invalidate();
    networkTimer_.reset();
    requestingConnector_.reset();
    pendingAdRequestConnectors_.clear();
}

void HRNRewardBasedVideoAd::presentMediatedRewardBasedVideoAdFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& viewController) {
    if (!receivedConnector_) return;
    // Set before presenting, so that a failure reported from inside the call already counts as the
    // end of this show.
    mediatedShowOpen_ = true;
    receivedConnector_->presentRewardBasedVideoAdFromRootViewController(viewController);
}

// ---- Connector reports ----

namespace {
std::string classNameOf(
    const std::shared_ptr<HRNMClass::HRNMRewardBasedVideoAdNetworkConnector>& c) {
    return c && c->adNetworkConfig() ? c->adNetworkConfig()->adapterClass().value_or("") : "";
}
}  // namespace

void HRNRewardBasedVideoAd::connectorDidSetUpRewardBasedVideoAd(
    const std::shared_ptr<Connector>& connector) {
    // The timestamp goes in any case, so a later ask does not wait. The ask follows here only if
    // this connector's turn has already come; otherwise makeNextAdRequest sends it.
    pendingSetUpConnectorsTimestamp_.erase(classNameOf(connector));
    if (connector && connector == requestingConnector_) requestAdFromConnector(connector);
}

void HRNRewardBasedVideoAd::connectorDidFailToSetUpRewardBasedVideoAdWithError(
    const std::shared_ptr<Connector>& connector,
    const platform::Error&) {
    const std::string name = classNameOf(connector);
    pendingSetUpConnectorsTimestamp_.erase(name);
    // The pointer is compared as well as the name, because a stale connector may have been
    // replaced under the same class name and the new one must stay. Erasing the failed one lets a
    // later load try the set-up again.
    if (auto found = connectors_.find(name);
        found != connectors_.end() && found->second == connector)
        connectors_.erase(found);
    if (connector && connector == requestingConnector_) {
        requestingConnector_.reset();
        makeNextAdRequest();
    }
}

void HRNRewardBasedVideoAd::connectorDidReceiveRewardBasedVideoAd(
    const std::shared_ptr<Connector>& connector) {
    // Drops an ad that comes after its ask has timed out and the run has moved on or ended.
    if (!requestingConnector_ || requestingConnector_ != connector) return;
    if (networkTimer_) networkTimer_->invalidate();
    networkTimer_.reset();
    requestingConnector_.reset();
    // Set before adLoadedSuccessfully, whose delegate may present the ad from inside its callback
    // and then needs this connector.
    receivedConnector_ = connector;
    mediatedShowOpen_ = false;
    pendingAdRequestConnectors_.clear();
    adLoadedSuccessfully();
    connector->pingFillURLs();
}

// Handles a failed ask and also a failed show of the winning ad. The adapter's own error is not
// passed on: when the last network fails, the application gets the general error of
// makeNextAdRequest.
void HRNRewardBasedVideoAd::connectorDidFailToReceiveRewardBasedVideoAdWithError(
    const std::shared_ptr<Connector>& connector,
    const platform::Error&) {
    if (!connector) return;
    if (connector != requestingConnector_) {
        // The network whose ad is being shown could not show it: that show is over, and the
        // application hears its close, so it loads again.
        if (connector == receivedConnector_ && mediatedShowOpen_)
            connectorDidCloseRewardBasedVideoAd(connector);
        return;
    }
    requestingConnector_.reset();
    makeNextAdRequest();
}

void HRNRewardBasedVideoAd::connectorDidRewardUserWithReward(
    const std::shared_ptr<Connector>& connector,
    const std::shared_ptr<const HRNAdReward>& reward) {
    if (!connector || connector != receivedConnector_) return;
    auto listener = delegate();
    if (!listener) return;
    // The answer's reward list, when not empty, speaks for the reward: its first entry replaces
    // the adapter's, and an entry that is no reward is passed on as none.
    if (mediationConfig_ && mediationConfig_->rewards() && !mediationConfig_->rewards()->empty()) {
        listener->rewardBasedVideoAdDidRewardUserWithReward(
            shared_from_this(),
            HRNAdReward::createWithRewardDictionary(&mediationConfig_->rewards()->front()));
        return;
    }
    // Without a reward list, a missing adapter reward means the delegate is not called at all.
    if (reward) listener->rewardBasedVideoAdDidRewardUserWithReward(shared_from_this(), reward);
}

void HRNRewardBasedVideoAd::connectorDidOpenRewardBasedVideoAd(
    const std::shared_ptr<Connector>& connector) {
    // As in the reports around it, only the connector whose ad won the run may speak to the
    // delegate; adapters that lost stay silent.
    if (!connector || connector != receivedConnector_) return;
    if (auto listener = delegate()) listener->rewardBasedVideoAdDidOpen(shared_from_this());
}

void HRNRewardBasedVideoAd::connectorDidStartPlayingRewardBasedVideoAd(
    const std::shared_ptr<Connector>& connector) {
    if (!connector || connector != receivedConnector_) return;
    if (auto listener = delegate()) listener->rewardBasedVideoAdDidStartPlaying(shared_from_this());
}

void HRNRewardBasedVideoAd::connectorDidCloseRewardBasedVideoAd(
    const std::shared_ptr<Connector>& connector) {
    if (!connector || connector != receivedConnector_) return;
    // Cleared before the delegate is told, so a failure report that follows the close does not
    // cause a second close.
    mediatedShowOpen_ = false;
    if (auto listener = delegate()) listener->rewardBasedVideoAdDidClose(shared_from_this());
}

void HRNRewardBasedVideoAd::connectorWillLeaveApplication(
    const std::shared_ptr<Connector>& connector) {
    if (!connector || connector != receivedConnector_) return;
    if (auto listener = delegate())
        listener->rewardBasedVideoAdWillLeaveApplication(shared_from_this());
}
