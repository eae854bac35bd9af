/*
 * Puts fake ad-network classes into the platform runtime so that tests can exercise class
 * discovery and rewarded-video mediation without a real network. For rewarded video, registration
 * stores a script under the class name, and the factory later builds an adapter carrying that same
 * name. Each adapter call is logged, then looks up the script by name and answers through the
 * connector received at initialisation. The script map and the call log are shared by the whole
 * process and nothing here clears them, so entries carry over from one test to the next.
 */
#pragma once
// Adapter classes of the tests, registered by name in the test binary only: classes that
// discovery must accept or refuse, and rewarded-video adapters with scripted behaviour that
// record every call they get.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/mediation/HRNAdReward.h"
#include "ads/mediation/HRNMediationProtocols.h"
#include "platform/dispatch/Queue.h"

namespace hrntest {

namespace runtime = platform::runtime;

// ---- Banner and interstitial adapters for the discovery tests ----

class DiscoveryAdapter : public HRNMAdNetworkAdapter {
  public:
    explicit DiscoveryAdapter(std::string name) : name_(std::move(name)) {}
    // Returns the registered name, which lets this one C++ class stand for several runtime
    // classes.
    std::string className() const override { return name_; }
    void initWithHRNMAdNetworkConnector(const std::shared_ptr<HRNMAdNetworkConnector>&) override {}
    void getBannerWithSize(const HRNAdSize&) override {}
    void getInterstitial() override {}
    void stopBeingDelegate() override {}
    bool isBannerAnimationOK(int64_t) override { return true; }
    void presentInterstitialFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>&) override {}
    static std::string adapterVersion() { return "1.0"; }
    static std::optional<std::string> networkExtrasClass() { return std::nullopt; }

  private:
    std::string name_;
};

// Captures the name by value, because the factory is kept by the registration and runs long after
// the argument is gone.
inline runtime::Factory discoveryFactory(const std::string& name) {
    return [name] { return std::make_shared<DiscoveryAdapter>(name); };
}

// Registers:
//  TestInterstitialAdapter  current API, conforms
//  TestBannerSubAdapter     subclass of it: conformance and operations inherited
//  TestOldAdapter           conforms, but answers neither getBannerWithSize: nor getInterstitial
//  TestOtherOldAdapter      the same
//  TestNotAnAdapter         answers getBannerWithSize: without conforming
inline void registerDiscoveryAdapters() {
    // What a class answers is declared by this list, not by its C++ overrides: DiscoveryAdapter
    // implements getBannerWithSize, yet the old adapters below are registered without it.
    const std::set<std::string, std::less<>> current = {
        HRNMAdNetworkAdapter::kInitWithHRNMAdNetworkConnector,
        HRNMAdNetworkAdapter::kGetBannerWithSize,
        HRNMAdNetworkAdapter::kGetInterstitial,
        HRNMAdNetworkAdapter::kStopBeingDelegate,
        HRNMAdNetworkAdapter::kIsBannerAnimationOK,
        HRNMAdNetworkAdapter::kPresentInterstitialFromRootViewController};
    runtime::registerClass(runtime::Class{"TestInterstitialAdapter",
                                          discoveryFactory("TestInterstitialAdapter"),
                                          {HRNMAdNetworkAdapter::kProtocolName},
                                          "",
                                          current,
                                          HRNMAdapterClassOperations<DiscoveryAdapter>()});
    // Protocols and operations are left empty, so a lookup that did not follow the superclass name
    // would find nothing here.
    runtime::registerClass(runtime::Class{"TestBannerSubAdapter",
                                          discoveryFactory("TestBannerSubAdapter"),
                                          {},
                                          "TestInterstitialAdapter",
                                          {},
                                          {}});
    // Conformance without either request operation: the only one listed is "getAdWithSize:", so a
    // check of the protocol alone would let these two through.
    for (const char* name : {"TestOldAdapter", "TestOtherOldAdapter"})
        runtime::registerClass(runtime::Class{name,
                                              discoveryFactory(name),
                                              {HRNMAdNetworkAdapter::kProtocolName},
                                              "",
                                              {"getAdWithSize:"},
                                              {}});
    // The opposite case: the operation is there, but there is neither a protocol nor a superclass
    // to inherit one from.
    runtime::registerClass(runtime::Class{"TestNotAnAdapter",
                                          discoveryFactory("TestNotAnAdapter"),
                                          {},
                                          "",
                                          {HRNMAdNetworkAdapter::kGetBannerWithSize},
                                          {}});
}

// ---- Rewarded-video adapters ----

// What a scripted rewarded adapter does. Delays are seconds on the platform clock; a missing
// answer never comes.
struct RewardedScript {
    bool setUpSucceeds = true;
    // A delay of 0 answers inside the set-up call itself; any other delay goes through the main
    // queue.
    std::optional<double> setUpDelay = 0;  // std::nullopt: never answers set-up
    bool loadSucceeds = true;
    // Unlike set-up, a delay of 0 still goes through the main queue.
    std::optional<double> loadDelay = 0;  // std::nullopt: never answers a request
    std::optional<std::string> rewardType = "coins";
    double rewardAmount = 1;
    // Asked to present, the network cannot show its ad and says so as a load failure.
    bool showFails = false;
};

// Every call of every rewarded test adapter, as "ClassName:operation".
inline std::vector<std::string>& rewardedCalls() {
    // A static local of an inline function is a single object across all translation units, so
    // every test source sees the same log.
    static std::vector<std::string> calls;
    return calls;
}

// Keyed by registered class name. Adapters read it anew on each call, so a test can change an
// entry between set-up and load. Looking up an unknown name with [] inserts a default script,
// which succeeds.
inline std::map<std::string, RewardedScript>& rewardedScripts() {
    static std::map<std::string, RewardedScript> scripts;
    return scripts;
}

// Must be owned by a shared_ptr, as the factory arranges, because delayed answers call
// shared_from_this().
class ScriptedRewardedAdapter : public HRNMRewardBasedVideoAdNetworkAdapter,
                                public std::enable_shared_from_this<ScriptedRewardedAdapter> {
  public:
    explicit ScriptedRewardedAdapter(std::string name) : name_(std::move(name)) {}
    std::string className() const override { return name_; }

    void initWithRewardBasedVideoAdNetworkConnector(
        const std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector>& connector) override {
        record("init");
        connector_ = connector;
    }
    // Logged as "initOld" rather than "init", so a test can tell which initialiser the caller
    // chose.
    void initWithHRNMAdNetworkConnector(
        const std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector>& connector) override {
        record("initOld");
        connector_ = connector;
    }
    void setUp() override {
        record("setUp");
        answerSetUp();
    }
    // The user ID becomes part of the log entry: "u1" on class A gives "A:setUpWithUserID:u1", and
    // no ID gives "A:setUpWithUserID:nil".
    void setUpWithUserID(const std::optional<std::string>& userID) override {
        record(userID ? "setUpWithUserID:" + *userID : "setUpWithUserID:nil");
        answerSetUp();
    }
    void requestRewardBasedVideoAd() override {
        record("request");
        // A copy, so editing the script afterwards does not alter an answer already under way.
        const RewardedScript script = rewardedScripts()[name_];
        // The request is in the log by now, but the caller hears nothing.
        if (!script.loadDelay) return;
        later(*script.loadDelay,
              [succeeds = script.loadSucceeds](ScriptedRewardedAdapter& self,
                                               HRNMRewardBasedVideoAdNetworkConnector& connector) {
                  if (succeeds)
                      connector.adapterDidReceiveRewardBasedVideoAd(&self);
                  else
                      connector.adapterDidFailToLoadRewardBasedVideoAdwithError(
                          &self, platform::Error::withDescription("test.network", 1, "no fill"));
              });
    }
    void presentRewardBasedVideoAdWithRootViewController(
        const std::shared_ptr<platform::ui::ViewController>&) override {
        record("present");
        // The local strong reference keeps the connector alive through the whole sequence, even if
        // one of the callbacks leads to stopBeingDelegate, which resets only the member.
        auto connector = connector_.lock();
        if (!connector) return;
        const RewardedScript script = rewardedScripts()[name_];
        // Uses the load-failure callback with code 3; a failed load has code 1 and a failed set-up
        // code 2, so the errors can be told apart.
        if (script.showFails) {
            connector->adapterDidFailToLoadRewardBasedVideoAdwithError(
                this, platform::Error::withDescription("test.network", 3, "cannot show"));
            return;
        }
        // The whole show runs synchronously, with the reward before the close, and is over when
        // this method returns.
        connector->adapterDidOpenRewardBasedVideoAd(this);
        connector->adapterDidStartPlayingRewardBasedVideoAd(this);
        connector->adapterDidRewardUserWithReward(
            this, HRNAdReward::createWithRewardType(script.rewardType, script.rewardAmount));
        connector->adapterDidCloseRewardBasedVideoAd(this);
    }
    void stopBeingDelegate() override {
        record("stop");
        // Also silences answers still queued, since later() looks the connector up only when the
        // delay has passed.
        connector_.reset();
    }

    // Reports as this adapter's network would on its own (clicks, late answers).
    std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector> connector() const {
        // Null before initialisation, after stopBeingDelegate or once the connector is destroyed,
        // so check it before reporting.
        return connector_.lock();
    }

    static std::string adapterVersion() { return "1.0"; }
    static std::optional<std::string> networkExtrasClass() { return std::nullopt; }

  private:
    void record(const std::string& operation) {
        rewardedCalls().push_back(name_ + ":" + operation);
    }
    // Shared by both set-up operations, so legacy and current classes follow the same script
    // fields.
    void answerSetUp() {
        const RewardedScript script = rewardedScripts()[name_];
        if (!script.setUpDelay) return;
        // Takes the adapter and connector as parameters instead of capturing them, so it can be
        // called at once or stored for later without owning either.
        auto answer = [succeeds = script.setUpSucceeds](
                          ScriptedRewardedAdapter& self,
                          HRNMRewardBasedVideoAdNetworkConnector& connector) {
            if (succeeds)
                connector.adapterDidSetUpRewardBasedVideoAd(&self);
            else
                connector.adapterDidFailToSetUpRewardBasedVideoAdWithError(
                    &self, platform::Error::withDescription("test.network", 2, "no set-up"));
        };
        // The connector is called back before setUp returns, so the caller has to cope with an
        // answer arriving in the middle of its own call.
        if (*script.setUpDelay == 0) {
            if (auto connector = connector_.lock()) answer(*this, *connector);
            return;
        }
        later(*script.setUpDelay, answer);
    }
    // The answer runs on the main queue after the delay, while the adapter and its connector
    // still exist.
    void later(double delay,
               std::function<void(ScriptedRewardedAdapter&,
                                  HRNMRewardBasedVideoAdNetworkConnector&)> answer) {
        // Weak, so that a pending answer does not prolong the adapter's life; it is locked again
        // when the delay ends and stays locked during the callback.
        std::weak_ptr<ScriptedRewardedAdapter> weakSelf = shared_from_this();
        platform::Queue::main()->after(delay, [weakSelf, answer] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (auto connector = self->connector_.lock()) answer(*self, *connector);
        });
    }

    // Both the key into rewardedScripts() and the prefix of each log entry.
    std::string name_;
    // Weak, so the adapter never keeps its connector alive; each use locks it first and does
    // nothing if it is gone.
    std::weak_ptr<HRNMRewardBasedVideoAdNetworkConnector> connector_;
};

// Registers a scripted rewarded adapter class. A `legacy` class answers only the older
// initialiser and set-up and has no networkExtrasClass class operation.
inline void registerRewardedAdapter(const std::string& name,
                                    RewardedScript script,
                                    bool legacy = false) {
    using P = HRNMRewardBasedVideoAdNetworkAdapter;
    // Registering a name again replaces its script, also for adapters that already exist, from
    // their next call on.
    rewardedScripts()[name] = script;
    std::set<std::string, std::less<>> operations = {
        P::kRequestRewardBasedVideoAd, P::kPresentRewardBasedVideoAdWithRootViewController,
        P::kStopBeingDelegate};
    // The C++ class implements both pairs of operations, so this list alone makes a class legacy
    // or current. A legacy class should therefore log "initOld" and "setUpWithUserID:...", a
    // current one "init" and "setUp".
    if (legacy) {
        operations.insert({P::kInitWithHRNMAdNetworkConnector, P::kSetUpWithUserID});
    } else {
        operations.insert({P::kInitWithRewardBasedVideoAdNetworkConnector, P::kSetUp});
    }
    auto classOperations = HRNMAdapterClassOperations<ScriptedRewardedAdapter>();
    // The static function still exists in the C++ class; removing its table entry is what makes
    // the registered class lack it.
    if (legacy) classOperations.erase(P::kNetworkExtrasClass);
    runtime::registerClass(
        runtime::Class{name,
                       [name] { return std::make_shared<ScriptedRewardedAdapter>(name); },
                       {P::kProtocolName},
                       "",
                       std::move(operations),
                       std::move(classOperations)});
}

}  // namespace hrntest
