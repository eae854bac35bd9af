#pragma once
// Banner and interstitial adapter classes of the waterfall tests, registered by name in the
// test binary only. Each class follows a script: fill, fail (no fill or another error), never
// answer, or answer after a delay on the platform clock; one class lacks the request
// operations altogether. Every call they get is recorded as "ClassName:operation". Beside them,
// the front ends the tests load through: an interstitial's delegate that records its events, and
// a banner slot's front end as the public banner object would be.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/HRNInterstitial.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/mediation/HRNMediationProtocols.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/View.h"

namespace hrntest {

struct WaterfallScript {
    enum class Answer { Fill, NoFill, OtherError, Never };
    Answer answer = Answer::Fill;
    double delay = 0;  // seconds on the platform clock before the answer
};

inline std::vector<std::string>& waterfallCalls() {
    static std::vector<std::string> calls;
    return calls;
}

inline std::map<std::string, WaterfallScript>& waterfallScripts() {
    static std::map<std::string, WaterfallScript> scripts;
    return scripts;
}

class ScriptedAdapter : public HRNMAdNetworkAdapter,
                        public std::enable_shared_from_this<ScriptedAdapter> {
  public:
    explicit ScriptedAdapter(std::string name) : name_(std::move(name)) {}
    std::string className() const override { return name_; }

    void initWithHRNMAdNetworkConnector(
        const std::shared_ptr<HRNMAdNetworkConnector>& connector) override {
        record("init");
        connector_ = connector;
    }
    void getBannerWithSize(const HRNAdSize&) override {
        record("getBanner");
        answer(true);
    }
    void getInterstitial() override {
        record("getInterstitial");
        answer(false);
    }
    void stopBeingDelegate() override {
        record("stop");
        connector_.reset();
    }
    bool isBannerAnimationOK(int64_t) override { return true; }
    void presentInterstitialFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>&) override {
        record("present");
        if (auto connector = connector_.lock()) connector->adapterWillPresentInterstitial(this);
    }
    void changeAdSizeTo(const HRNAdSize&) override { record("changeAdSize"); }

    // What the network would report on its own later, while it still has its connector.
    std::shared_ptr<HRNMAdNetworkConnector> connector() const { return connector_.lock(); }
    const std::shared_ptr<platform::ui::View>& bannerView() const { return bannerView_; }

    static std::string adapterVersion() { return "2.5"; }
    static std::optional<std::string> networkExtrasClass() { return std::nullopt; }

    // The adapter objects made so far, by class name (the latest last).
    static std::map<std::string, std::vector<std::weak_ptr<ScriptedAdapter>>>& made() {
        static std::map<std::string, std::vector<std::weak_ptr<ScriptedAdapter>>> adapters;
        return adapters;
    }

  private:
    void record(const std::string& operation) {
        waterfallCalls().push_back(name_ + ":" + operation);
    }
    void answer(bool banner) {
        const WaterfallScript script = waterfallScripts()[name_];
        if (script.answer == WaterfallScript::Answer::Never) return;
        std::weak_ptr<ScriptedAdapter> weakSelf = shared_from_this();
        // The network answers whether or not anyone still listens: the pending answer keeps
        // the connector it was given, even after stopBeingDelegate (a late answer after a
        // time-out must then reach nobody).
        auto connector = connector_.lock();
        if (!connector) return;
        platform::Queue::main()->after(script.delay, [weakSelf, connector, script, banner] {
            auto self = weakSelf.lock();
            if (!self) return;
            switch (script.answer) {
                case WaterfallScript::Answer::Fill:
                    if (banner) {
                        self->bannerView_ =
                            std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 50));
                        connector->adapterDidReceiveAdView(self.get(), self->bannerView_);
                    } else {
                        connector->adapterDidReceiveInterstitial(self.get());
                    }
                    break;
                case WaterfallScript::Answer::NoFill:
                    connector->adapterDidFailAd(self.get(),
                                                HRNRequestError::errorWithCode(kHRNErrorNoFill));
                    break;
                case WaterfallScript::Answer::OtherError:
                    connector->adapterDidFailAd(
                        self.get(),
                        platform::Error::withDescription("test.network", 42, "network broke"));
                    break;
                case WaterfallScript::Answer::Never:
                    break;
            }
        });
    }

    std::string name_;
    std::weak_ptr<HRNMAdNetworkConnector> connector_;
    std::shared_ptr<platform::ui::View> bannerView_;
};

// Registers an adapter class that follows `script`. Without `requests` the class answers
// neither getBannerWithSize: nor getInterstitial (an adapter of an older API).
inline void registerScriptedAdapter(const std::string& name,
                                    WaterfallScript script,
                                    bool requests = true) {
    using A = HRNMAdNetworkAdapter;
    waterfallScripts()[name] = script;
    std::set<std::string, std::less<>> operations = {
        A::kInitWithHRNMAdNetworkConnector, A::kStopBeingDelegate, A::kIsBannerAnimationOK,
        A::kPresentInterstitialFromRootViewController, A::kChangeAdSizeTo};
    if (requests) operations.insert({A::kGetBannerWithSize, A::kGetInterstitial});
    platform::runtime::registerClass(
        platform::runtime::Class{name,
                                 [name] {
                                     auto adapter = std::make_shared<ScriptedAdapter>(name);
                                     ScriptedAdapter::made()[name].push_back(adapter);
                                     return adapter;
                                 },
                                 {A::kProtocolName},
                                 "",
                                 std::move(operations),
                                 HRNMAdapterClassOperations<ScriptedAdapter>()});
}

// The latest adapter object of the class, or null.
inline std::shared_ptr<ScriptedAdapter> latestAdapter(const std::string& name) {
    auto& list = ScriptedAdapter::made()[name];
    return list.empty() ? nullptr : list.back().lock();
}

struct InterstitialRecorder : HRNInterstitialDelegate {
    std::vector<std::string> events;
    std::vector<platform::Error> failures;
    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("receive");
    }
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error& error) override {
        events.push_back("fail");
        failures.push_back(error);
    }
    void interstitialWillPresentScreen(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("willPresent");
    }
    void interstitialWillDismissScreen(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("willDismiss");
    }
    void interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("didDismiss");
    }
    void interstitialWillLeaveApplication(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("willLeave");
    }
};

// A banner's front end, as the public banner object would be: it names the banner connector,
// lets a newer load pre-empt a running one and records what the slot tells it.
struct BannerFrontEnd : HRNSlotDelegate,
                        HRNSlotAdLoadDelegate,
                        HRNSlotAdResponseDelegate,
                        HRNAdMediationDelegate,
                        std::enable_shared_from_this<BannerFrontEnd> {
    std::string connectorClassForAd(const std::shared_ptr<HRNAd>&) override {
        return "HRNMAdNetworkConnectorBanner";
    }
    bool slotShouldProcessAdResponseError(HRNSlot&,
                                          const std::shared_ptr<HRNAd>&,
                                          std::optional<platform::Error>*) override {
        return true;
    }
    bool slotShouldProcessMediatedAdResponseError(HRNSlot&,
                                                  const std::shared_ptr<HRNAd>& ad,
                                                  std::optional<platform::Error>*) override {
        if (ad && setsMediationDelegate) ad->setMediationDelegate(weak_from_this());
        return true;
    }
    std::optional<bool> slotShouldPreemptInProgressRequest(HRNSlot&) override { return true; }
    void slotDidReceiveAdView(HRNSlot&, const std::shared_ptr<platform::ui::View>& view) override {
        views.push_back(view);
    }
    void slotFinishedLoadingAdContent(HRNSlot&) override { ++finished; }
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) override {
        failures.push_back(error);
    }

    bool setsMediationDelegate = true;
    int finished = 0;
    std::vector<platform::Error> failures;
    std::vector<std::shared_ptr<platform::ui::View>> views;
};

// An interstitial of the unit loading the request; returns once its delegate heard the load end
// (or 30 s of real time passed).
inline std::shared_ptr<HRNInterstitial> loadInterstitial(
    const std::string& unit,
    const std::shared_ptr<InterstitialRecorder>& recorder,
    const std::shared_ptr<HRNRequest>& request = HRNRequest::request()) {
    auto interstitial = HRNInterstitial::create(unit);
    interstitial->setDelegate(recorder);
    interstitial->loadRequest(request);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !recorder->events.empty(); }, 30));
    return interstitial;
}

// A 320 x 50 banner slot of the unit that reports to the front end; not loaded yet.
inline std::shared_ptr<HRNSlot> bannerSlot(const std::string& unit,
                                           const std::shared_ptr<BannerFrontEnd>& frontEnd) {
    auto slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 50));
    slot->setAdUnitID(unit);
    slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
    slot->setAdLoadDelegate(frontEnd);
    slot->setSlotDelegate(frontEnd);
    slot->setAdResponseDelegate(frontEnd);
    return slot;
}

}  // namespace hrntest
