/*
 * Asks the ad networks of a mediation config one after another until one delivers. Each turn takes
 * the next queue entry, builds a connector for it, arms a time-out and asks for an ad; a failure
 * or time-out leads back to makeAdRequest, and an empty queue is reported to the slot as no fill.
 * requestingConnector_ is the network being asked and receivedConnector_ the one that delivered;
 * ad answers from other connectors are dropped. Along the way the slot's statistics and the
 * "load_med" recorder collect the outcome and duration of the attempts.
 */
#include "ads/mediation/HRNMAdManager.h"

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNAdSize.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNCSI.h"
#include "ads/foundation/HRNCSITimeRecorder.h"
#include "ads/foundation/HRNClickTrackerCollection.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNTimerAdditions.h"
#include "ads/mediation/HRNMAdNetworkConnector.h"
#include "ads/mediation/HRNMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/HRNMConfig.h"
#include "ads/mediation/HRNMUtilities.h"
#include "ads/mediation/HRNMediatedAd.h"
#include "ads/mediation/HRNSlotStatistics.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "platform/dispatch/Queue.h"

namespace {

// The tolerance of the per-network time-out.
constexpr double kTimeoutTolerance = 0.01;

// Exit codes and fill statuses of one network attempt.
enum : int64_t {
    kExitDelivered = 0,
    kExitNoFill = 1,
    kExitOtherError = 2,
    kExitTimeout = 3,
    kExitNoAdapterClass = 4,
};
// Numbered differently from the exit codes, so the two cannot stand in for each other: a time-out
// is exit code 3 but fill status 2, and another error is 2 but 6.
enum : int64_t {
    kFillFilled = 0,
    kFillNoFill = 1,
    kFillTimeout = 2,
    kFillNoAdapterClass = 3,
    kFillOtherError = 6,
};

// Without a connector or a config there is no name, and the CSI timing methods then return without
// recording anything.
std::optional<std::string> adapterClassOf(const HRNMAdManager::Connector& connector) {
    if (!connector || !connector->networkConfig()) return std::nullopt;
    return connector->networkConfig()->adapterClass();
}

std::optional<std::string> allocationOf(const HRNMAdManager::Connector& connector) {
    if (!connector || !connector->networkConfig()) return std::nullopt;
    return connector->networkConfig()->allocationIDString();
}

}  // namespace

// Connectors are shared and may outlive the manager, so they are detached from it, and the timer
// is stopped instead of being left to fire.
HRNMAdManager::~HRNMAdManager() {
    if (requestingConnector_) requestingConnector_->setAdManager({});
    if (receivedConnector_) receivedConnector_->setAdManager({});
    stopTimeoutTimer();
}

// ---- Starting, presenting, resizing, cancelling ----

void HRNMAdManager::mediateForAdTypeConfig(const std::shared_ptr<HRNAdType>& adType,
                                           const std::shared_ptr<HRNMConfig>& config) {
    adType_ = adType;
    config_ = config;
    // While a network is being asked, the new type and config are stored, but the queue, the
    // statistics and the recorder of the running waterfall stay as they are.
    if (requestInProgress_) return;
    adNetworkConfigQueue_.clear();
    if (config_) adNetworkConfigQueue_ = config_->adNetworkConfigs();
    if (auto currentSlot = slot()) {
        currentSlot->slotStats()->resetTimingAdapters();
        currentSlot->slotStats()->resetFillStatus();
    }
    timeRecorder_ = HRNCSI::sharedInstance()->timeRecorderForAction("load_med");
    // The list is otherwise emptied only when a success is reported, so failures of a waterfall
    // that ended without fill would show up in this one's report.
    failedAdapterNamesAndDurations_.clear();
    makeAdRequest();
}

// The new type is kept even when the answer is false, so later asks use it. False means that there
// is no winner yet or that its adapter does not offer resizing.
bool HRNMAdManager::changeAdTypeTo(const std::shared_ptr<HRNAdType>& adType) {
    adType_ = adType;
    const auto& adapter = receivedConnector_ ? receivedConnector_->adapter() : nullptr;
    if (!adapter || !platform::runtime::respondsTo(*adapter, HRNMAdNetworkAdapter::kChangeAdSizeTo))
        return false;
    adapter->changeAdSizeTo(adType ? adType->adSize() : HRNAdSize{});
    return true;
}

void HRNMAdManager::presentInterstitialFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    const auto& adapter = receivedConnector_ ? receivedConnector_->adapter() : nullptr;
    if (adapter &&
        platform::runtime::respondsTo(
            *adapter, HRNMAdNetworkAdapter::kPresentInterstitialFromRootViewController)) {
        // Set before the call, because an adapter may report failure from inside it;
        // adRequestFailedFromConnectorWithError then needs the flag to treat that as a failed
        // show.
        presentedInterstitial_ = true;
        adapter->presentInterstitialFromRootViewController(rootViewController);
    }
}

void HRNMAdManager::cancel() {
    auto self = shared_from_this();
    // The block holds the manager strongly, so the cancellation still happens if the caller lets
    // go of it right away.
    HRNDispatchToMainThread([self] {
        self->cancelPendingActions();
        // Dropped connectors tell their adapters too when they go; the adapters hear it now,
        // before anything else can reach them.
        if (self->requestingConnector_) self->requestingConnector_->askAdapterToStopBeingDelegate();
        if (self->receivedConnector_) self->receivedConnector_->askAdapterToStopBeingDelegate();
        // The members are emptied before the connectors are detached, so an ad answer arriving in
        // between matches neither and is dropped. The locals keep the connectors alive until the
        // block ends.
        auto requesting = std::move(self->requestingConnector_);
        auto received = std::move(self->receivedConnector_);
        self->requestingConnector_.reset();
        self->receivedConnector_.reset();
        self->presentedInterstitial_ = false;
        if (requesting) requesting->setAdManager({});
        if (received) received->setAdManager({});
        self->resetRequestingState();
    });
}

// ---- The waterfall ----

void HRNMAdManager::makeAdRequest() {
    if (!platform::Queue::main()->isCurrent()) {
        std::weak_ptr<HRNMAdManager> weak = weak_from_this();
        // The group number is taken when the step is queued. If it is 4 and cancelPendingActions
        // raises it to 5 before the block runs, the block does nothing. The weak pointer keeps a
        // queued step from prolonging the manager's life.
        const int64_t group = pendingActionGroup_.load();
        platform::Queue::main()->async([weak, group] {
            auto self = weak.lock();
            if (self && self->pendingActionGroup_.load() == group)
                self->makeAdRequestOnMainThread();
        });
        return;
    }
    makeAdRequestOnMainThread();
}

void HRNMAdManager::makeAdRequestOnMainThread() {
    // Keeps the manager alive through this turn, since the delegate, slot and adapter calls below
    // may release its last outside owner.
    auto self = shared_from_this();
    auto currentSlot = slot();
    if (!currentSlot) return;
    auto ad = currentSlot->ad();
    auto mediationDelegate = ad ? ad->mediationDelegate() : nullptr;
    const std::string connectorClass =
        mediationDelegate ? mediationDelegate->connectorClassForAd(ad) : std::string();
    // The connector class is named by the ad's mediation delegate, not by the network entry.
    // Without a usable class no entry could be asked, so the load ends at once with the queue
    // untouched.
    if (connectorClass.empty() ||
        !platform::runtime::instancesRespondTo(
            connectorClass, HRNMClass::HRNMAdNetworkConnector::kInitWithConfigNetworkConfig)) {
        stopTimeoutTimer();
        // Comes before the slot is told: the report reads and then clears the slot's statistics,
        // which a new load started from the failure callback would reset.
        reportNoFill();
        notifyDelegateOfFailureToReceiveWithError(
            HRNRequestError::errorWithCode(kHRNErrorMediationAdapterError));
        return;
    }
    auto entry = dequeueAdNetworkConfig();
    // Reached when the last network has failed, and also when the config was missing or held no
    // entry with an adapter class.
    if (!entry) {
        stopTimeoutTimer();
        reportNoFill();
        notifyDelegateOfFailureToReceiveWithError(
            HRNRequestError::errorWithCode(kHRNErrorMediationNoFill));
        return;
    }
    auto connector = std::dynamic_pointer_cast<HRNMClass::HRNMAdNetworkConnector>(
        platform::runtime::createInstance(connectorClass));
    if (!connector) {
        // Registered as answering the initialiser, yet no connector: nothing can ask this
        // network; the next one is tried.
        endCSITimingWithFailedAdapter(entry->adapterClass());
        // Closes the timing that dequeueAdNetworkConfig opened for this entry.
        currentSlot->slotStats()->endTimingAdapterWithExitCode(kExitOtherError);
        currentSlot->slotStats()->endTimingAdapterWithFillStatusAllocationID(
            kFillOtherError, entry->allocationIDString());
        // The recursion ends because each turn takes at least one entry off the queue or stops.
        makeAdRequestOnMainThread();
        return;
    }
    // From here until resetRequestingState, mediateForAdTypeConfig does not start another
    // waterfall.
    requestInProgress_ = true;
    connector->initWithConfigNetworkConfig(config_, entry);
    // A native connector asks its adapter for the ad object's native types and options.
    if (auto express =
            std::dynamic_pointer_cast<HRNMAdNetworkConnectorNativeExpressAd>(connector)) {
        express->setAdLoaderConfiguration(
            mediationDelegate->adLoaderConfigurationForAdNetworkConfiguration(ad, entry));
    } else if (auto native = std::dynamic_pointer_cast<HRNMAdNetworkConnectorNativeAd>(connector)) {
        // This configuration depends on the ad alone and is set only if there is one; the express
        // one above also depends on the network entry.
        if (auto configuration = mediationDelegate->adLoaderConfigurationForAd(ad))
            native->setAdLoaderConfiguration(configuration);
    }
    connector->setUpAdapter();
    connector->setAdManager(weak_from_this());
    // Must be set before the ask below: an adapter may answer from inside that call, and an answer
    // from a connector not yet known here would be dropped.
    requestingConnector_ = connector;

    stopTimeoutTimer();
    std::weak_ptr<HRNMAdManager> weakSelf = self;
    // The timer block holds both weakly, so that the timer, which the manager owns, does not keep
    // its owner alive. The connector goes along so that the handler can tell whose time ran out.
    std::weak_ptr<HRNMClass::HRNMAdNetworkConnector> weakConnector = connector;
    // Armed before the ask, so that an immediate answer finds the timer and stops it. Without a
    // config the interval is 10.0.
    adNetworkTimeoutTimer_ = hrn_scheduledTimerWithTimeIntervalRepeatsToleranceBlock(
        config_ ? config_->adNetworkTimeout() : 10.0, false, kTimeoutTolerance,
        [weakSelf, weakConnector](platform::Timer&) {
            auto manager = weakSelf.lock();
            auto timedOut = weakConnector.lock();
            if (manager && timedOut) manager->adNetworkTimeoutHandler(timedOut);
        });
    connector->getAdFromAdapterWithType(adType_);
}

// Takes entries off the front until one can be asked, and returns it with its timing running. With
// a null entry, one without an adapter class and a complete one in the queue, the first is skipped
// unrecorded, the second gets exit code 4 and fill status 3, and the third is returned.
std::shared_ptr<HRNMAdNetworkConfig> HRNMAdManager::dequeueAdNetworkConfig() {
    auto currentSlot = slot();
    while (!adNetworkConfigQueue_.empty()) {
        auto entry = adNetworkConfigQueue_.front();
        adNetworkConfigQueue_.erase(adNetworkConfigQueue_.begin());
        if (!entry) continue;
        if (currentSlot) currentSlot->slotStats()->startTimingAdapter();
        if (!entry->adapterClass()) {
            if (currentSlot) {
                currentSlot->slotStats()->endTimingAdapterWithExitCode(kExitNoAdapterClass);
                currentSlot->slotStats()->endTimingAdapterWithFillStatusAllocationID(
                    kFillNoAdapterClass, entry->allocationIDString());
            }
            continue;
        }
        // Started only for an entry that will be asked; skipped entries do not appear in the CSI
        // report.
        startCSITiming();
        return entry;
    }
    return nullptr;
}

void HRNMAdManager::adNetworkTimeoutHandler(const Connector& connector) {
    // Only the network being asked can time out: a time-out that outlived its network (a
    // fire already on its way when the waterfall moved on or was cancelled) must not end a
    // later network's healthy ask.
    if (!connector || connector != requestingConnector_) return;
    auto self = shared_from_this();
    if (auto currentSlot = slot()) {
        currentSlot->slotStats()->endTimingAdapterWithExitCode(kExitTimeout);
        currentSlot->slotStats()->endTimingAdapterWithFillStatusAllocationID(
            kFillTimeout, allocationOf(connector));
    }
    endCSITimingWithFailedAdapter(adapterClassOf(connector));
    resetRequestingState();
    // The adapter is cut off before the next network is asked, so that it does not go on reporting
    // to a connector whose turn is over.
    connector->askAdapterToStopBeingDelegate();
    if (connector != receivedConnector_) {
        // Has to precede makeAdRequest: raising the group number afterwards would void a step that
        // call had just queued.
        cancelPendingActions();
        connector->setAdManager({});
    }
    requestingConnector_.reset();
    makeAdRequest();
}

// More than a question: it also stops the time-out and clears the in-progress flag. The winner is
// accepted besides the network being asked, since a network can deliver again after its first ad.
bool HRNMAdManager::shouldProcessResponseFromConnector(const Connector& connector) {
    resetRequestingState();
    return connector && (connector == requestingConnector_ || connector == receivedConnector_);
}

void HRNMAdManager::recordSuccessOfConnector(const Connector& connector, bool newWinner) {
    auto currentSlot = slot();
    if (currentSlot) currentSlot->slotStats()->endTimingAdapterWithExitCode(kExitDelivered);
    endCSITimingWithSucceededAdapter(adapterClassOf(connector));
    // A repeated ad from the current winner only closes the timings; the fill status and the fill
    // report are recorded once per winner.
    if (!newWinner) return;
    if (currentSlot)
        currentSlot->slotStats()->endTimingAdapterWithFillStatusAllocationID(
            kFillFilled, allocationOf(connector));
    if (receivedConnector_) {
        if (auto manager = receivedConnector_->adManager()) manager->cancelPendingActions();
        // The previous winner is detached before it is replaced, so that its later events no
        // longer reach this manager.
        receivedConnector_->setAdManager({});
    }
    receivedConnector_ = connector;
    // The flag spoke of the previous winner's interstitial; left set, it would make an early
    // failure of the new winner look like a failed show.
    presentedInterstitial_ = false;
    connector->reportFill();
}

void HRNMAdManager::adRequestReturnsFromConnectorWithView(
    const Connector& connector,
    const std::shared_ptr<platform::ui::View>& view) {
    if (!shouldProcessResponseFromConnector(connector)) return;
    auto self = shared_from_this();
    // Evaluated before receivedConnector_ changes: the first ad makes the connector the winner,
    // while a further one from it counts as a refresh.
    recordSuccessOfConnector(connector, connector != receivedConnector_);
    if (auto currentSlot = slot()) {
        // The view is put in place before the slot hears of a valid ad. requestingConnector_ is
        // not cleared on this path, so the connector now holds both roles, which the failure path
        // checks for before detaching.
        currentSlot->setViewForAdUsingView(view);
        currentSlot->didReceiveValidAd();
        currentSlot->adFinishedLoadingContent();
    }
}

void HRNMAdManager::adRequestReturnsFromConnectorWithInterstitial(
    const Connector& connector,
    const std::shared_ptr<platform::runtime::Object>&) {
    if (!shouldProcessResponseFromConnector(connector)) return;
    auto self = shared_from_this();
    // A second message from the same winner is passed on to the slot but recorded no further.
    if (connector != receivedConnector_) recordSuccessOfConnector(connector, true);
    if (auto currentSlot = slot()) {
        currentSlot->didReceiveValidAd();
        currentSlot->adFinishedLoadingContent();
    }
    // Clearing it leaves the connector as winner only, which is how
    // adRequestFailedFromConnectorWithError recognises a failure while showing.
    requestingConnector_.reset();
}

void HRNMAdManager::adRequestReturnsFromConnectorWithMediatedAd(
    const Connector& connector,
    const std::shared_ptr<HRNMediatedAd>& mediatedAd) {
    // Once there is a winner, further mediated ads are ignored.
    if (!shouldProcessResponseFromConnector(connector) || receivedConnector_) return;
    auto self = shared_from_this();
    endCSITimingWithSucceededAdapter(adapterClassOf(connector));
    auto currentSlot = slot();
    auto ad = currentSlot ? currentSlot->ad() : nullptr;
    auto mediationDelegate = ad ? ad->mediationDelegate() : nullptr;
    if (!mediationDelegate || !mediatedAd) {
        makeAdRequest();
        return;
    }
    // The ad's handlers hold the connector weakly, so an ad that lives long does not keep its
    // connector alive; clicks and impressions after the connector is gone are not reported.
    std::weak_ptr<HRNMClass::HRNMAdNetworkConnector> weakConnector = connector;
    mediatedAd->addClickHandler([weakConnector] {
        if (auto owner = weakConnector.lock()) owner->reportClick();
    });
    mediatedAd->addImpressionHandler([weakConnector] {
        if (auto owner = weakConnector.lock()) owner->reportImpression();
    });
    std::weak_ptr<HRNMAdManager> weakSelf = self;
    // The connector becomes the winner only in the completion handler, once the delegate has
    // processed the ad without error. The handler holds the connector strongly, so it can still
    // report the fill, but the manager weakly, so a late completion does nothing once the manager
    // is gone.
    const bool answered = mediationDelegate->adProcessMediatedAdWithCompletionHandler(
        ad, mediatedAd, [weakSelf, connector](const std::optional<platform::Error>& error) {
            auto manager = weakSelf.lock();
            if (!manager) return;
            auto owningSlot = manager->slot();
            if (error) {
                if (owningSlot)
                    owningSlot->slotStats()->endTimingAdapterWithFillStatusAllocationID(
                        kFillOtherError, allocationOf(connector));
                // An ad that could not be processed counts as another error, and the next network
                // gets its turn.
                manager->makeAdRequest();
                return;
            }
            if (owningSlot)
                owningSlot->slotStats()->endTimingAdapterWithFillStatusAllocationID(
                    kFillFilled, allocationOf(connector));
            manager->receivedConnector_ = connector;
            manager->presentedInterstitial_ = false;
            if (owningSlot) {
                owningSlot->didReceiveValidAd();
                owningSlot->adFinishedLoadingContent();
            }
            // The captured connector stays valid after this reset, so the fill can be reported
            // last.
            manager->requestingConnector_.reset();
            connector->reportFill();
        });
    if (!answered) makeAdRequest();
}

void HRNMAdManager::adRequestFailedFromConnectorWithError(const Connector& connector,
                                                          const platform::Error& error) {
    auto self = shared_from_this();
    // The connector must be the winner and no longer the one being asked. A failure of the network
    // being asked, even after an interstitial was presented, goes on to the waterfall below.
    if (presentedInterstitial_ && connector && connector == receivedConnector_ &&
        connector != requestingConnector_) {
        // The winner could not show its interstitial: the show ends as a dismiss, and the
        // waterfall, filled, is not run again on an interstitial already used.
        connector->adapterDidDismissInterstitial(connector->adapter().get());
        return;
    }
    endCSITimingWithFailedAdapter(adapterClassOf(connector));
    // Has to run before requestingConnector_ is reset, because it compares the connector with that
    // member.
    if (!shouldProcessResponseFromConnector(connector)) return;
    // A connector that is also the winner keeps its link to the manager, since its ad may still be
    // on screen.
    if (requestingConnector_ && requestingConnector_ != receivedConnector_) {
        cancelPendingActions();
        requestingConnector_->setAdManager({});
    }
    requestingConnector_.reset();
    auto currentSlot = slot();
    const bool interstitial =
        currentSlot && currentSlot->adType() && currentSlot->adType()->isInterstitial();
    if (currentSlot && !interstitial && connector->didNetworkRefresh()) {
        // The network failed on its own refresh after having shown an ad: the load ends here.
        currentSlot->mediatedAdNetworkAutoRefreshed();
        currentSlot->adFailedToReceiveContentWithError(HRNRequestError::errorWithCodeCustomMessage(
            kHRNErrorServerError, error.localizedDescription()));
        return;
    }
    // Closes the statistics of the failed attempt before makeAdRequest starts timing the next
    // entry.
    updateAdapterTimingsForConnectorError(connector, error);
    makeAdRequest();
}

void HRNMAdManager::updateAdapterTimingsForConnectorError(const Connector& connector,
                                                          const platform::Error& error) {
    auto currentSlot = slot();
    if (!currentSlot) return;
    // Both domain and code must match. No fill gives exit code 1 and fill status 1; the same code
    // from a network's own domain gives 2 and 6.
    const bool noFill = error.domain == kHRNErrorDomain && error.code == kHRNErrorNoFill;
    currentSlot->slotStats()->endTimingAdapterWithExitCode(noFill ? kExitNoFill : kExitOtherError);
    currentSlot->slotStats()->endTimingAdapterWithFillStatusAllocationID(
        noFill ? kFillNoFill : kFillOtherError, allocationOf(connector));
}

void HRNMAdManager::reportNoFill() {
    std::optional<std::string> durations;
    std::optional<std::string> exitCodes;
    std::optional<std::string> fillStatus;
    if (auto currentSlot = slot()) {
        auto& stats = currentSlot->slotStats();
        // The texts are taken before the resets, which clear the figures they are made from.
        durations = stats->adapterDurationsParameter();
        exitCodes = stats->adapterExitCodesParameter();
        stats->resetTimingAdapters();
        fillStatus = stats->adapterFillStatusParameter();
        stats->resetFillStatus();
    }
    // Sent even without a slot or config: the missing values are passed as nullopt, next to the
    // default URL template.
    HRNClickTrackerCollection::sharedInstance()->trackMediationURLsFromTemplates(
        config_ ? config_->noFillURLs() : std::nullopt, HRNMDefaultNoFillURLTemplate(),
        std::nullopt, std::nullopt, config_ ? config_->qdata() : std::nullopt,
        config_ ? config_->appKey() : std::nullopt, false, durations, exitCodes, fillStatus);
}

void HRNMAdManager::notifyDelegateOfFailureToReceiveWithError(const platform::Error& error) {
    if (auto currentSlot = slot())
        currentSlot->didFailToReceiveAdWithErrorShouldCancelPendingActions(error, false);
}

// Ends the wait but leaves both connectors in place; callers drop or keep them according to the
// outcome.
void HRNMAdManager::resetRequestingState() {
    stopTimeoutTimer();
    requestInProgress_ = false;
}

void HRNMAdManager::cancelPendingActions() {
    // Voids makeAdRequest steps still queued for the main thread, as they compare this number with
    // the one they were queued under.
    ++pendingActionGroup_;
    stopTimeoutTimer();
}

// Does nothing without a timer, so callers need not know whether one is running.
void HRNMAdManager::stopTimeoutTimer() {
    if (adNetworkTimeoutTimer_) adNetworkTimeoutTimer_->invalidate();
    adNetworkTimeoutTimer_.reset();
}

// ---- The "load_med" CSI report ----

void HRNMAdManager::startCSITiming() {
    if (!timeRecorder_) return;
    // Both clocks start together because the outcome is not yet known: a success reads "mls" and
    // cancels "mlf", a failure does the reverse.
    timeRecorder_->startTimingVariableWithName("mls");
    timeRecorder_->startTimingVariableWithName("mlf");
}

void HRNMAdManager::endCSITimingWithSucceededAdapter(const std::optional<std::string>& name) {
    if (!name || !timeRecorder_) return;
    const int64_t duration = timeRecorder_->durationAfterEndTimingVariableWithName("mls");
    timeRecorder_->cancelTimingVariableWithName("mlf");
    // Name and duration are joined by a dot: adapter "NetC" after 340 gives "NetC.340".
    timeRecorder_->setCustomizedParameterValueForKey(
        platform::Value(*name + "." + std::to_string(duration)), "mediation_network_succeed");
    if (failedAdapterNamesAndDurations_.empty()) return;
    std::string failed;
    // The list alternates names and durations, so "NetA", "120", "NetB", "80" become
    // "NetA.120.NetB.80", in the order the networks failed.
    for (const std::string& part : failedAdapterNamesAndDurations_) {
        if (!failed.empty()) failed += ".";
        failed += part;
    }
    timeRecorder_->setCustomizedParameterValueForKey(platform::Value(failed),
                                                     "mediation_networks_fail");
    // Emptied once reported, so a later success does not list the same failures again.
    failedAdapterNamesAndDurations_.clear();
}

void HRNMAdManager::endCSITimingWithFailedAdapter(const std::optional<std::string>& name) {
    if (!name || !timeRecorder_) return;
    timeRecorder_->cancelTimingVariableWithName("mls");
    const int64_t duration = timeRecorder_->durationAfterEndTimingVariableWithName("mlf");
    // The name goes in directly before its duration; the joining in
    // endCSITimingWithSucceededAdapter relies on that order.
    failedAdapterNamesAndDurations_.push_back(*name);
    failedAdapterNamesAndDurations_.push_back(std::to_string(duration));
}
