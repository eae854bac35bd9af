/*
 * Lets a test drive an adapter through connector interfaces and afterwards read what it reported.
 * The test fills credentialsValue and extrasValue before the adapter asks for them; the other
 * request getters give fixed answers. Each report callback turns its event into one text and
 * passes it to add(), which appends it to calls and marks offMain if the thread was wrong.
 * Assertions then use has(), count() or the list itself, whose order is the order of arrival.
 */
#pragma once
// Connectors of the tests: they hand an adapter its credentials and extras and write down every
// report, as "report" or "report argument", checking that each came on the main thread.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ads/mediation/HRNAdReward.h"
#include "ads/mediation/HRNMediationProtocols.h"
#include "ads/pipeline/HRNAdNetworkExtras.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"

namespace adapterstest {

// The base is virtual so that a connector interface which also derives virtually from it shares
// one request object with this class, and the getters below answer for both.
class TestRequest : public virtual HRNMediationAdRequest {
  public:
    platform::Dictionary credentialsValue;
    // Null until a test sets it, and networkExtras() then answers null.
    std::shared_ptr<HRNAdNetworkExtras> extrasValue;

    std::optional<std::string> publisherId() override { return std::nullopt; }
    platform::Dictionary credentials() override { return credentialsValue; }
    bool testMode() override { return true; }
    std::shared_ptr<HRNAdNetworkExtras> networkExtras() override { return extrasValue; }
    std::optional<bool> childDirectedTreatment() override { return std::nullopt; }
    int64_t userGender() override { return 0; }
    std::optional<double> userBirthday() override { return std::nullopt; }
    bool userHasLocation() override { return false; }
    double userLatitude() override { return 0; }
    double userLongitude() override { return 0; }
    double userLocationAccuracyInMeters() override { return 0; }
    std::optional<std::string> userLocationDescription() override { return std::nullopt; }
    std::optional<std::vector<std::string>> userKeywords() override { return std::nullopt; }

    std::vector<std::string> calls;
    // Sticky: one report off the main thread sets it and nothing here clears it. It stops no test
    // by itself, so a test has to look at it.
    bool offMain = false;
    // Compares the whole text, argument included: has("failed") is false when the list holds
    // "failed timeout".
    bool has(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Shows repeated reports, which has() cannot: two clicks give count("click") == 2.
    size_t count(const std::string& call) const {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

  protected:
    // Checks the thread before storing, and stores the report in either case, so calls stays
    // complete even when offMain is set.
    void add(std::string call) {
        if (!platform::Queue::main()->isCurrent()) offMain = true;
        calls.push_back(std::move(call));
    }
};

class TestRewardedConnector : public HRNMRewardBasedVideoAdNetworkConnector, public TestRequest {
  public:
    using Adapter = HRNMRewardBasedVideoAdNetworkAdapter;
    void adapterDidSetUpRewardBasedVideoAd(Adapter*) override { add("setUp"); }
    void adapterDidFailToSetUpRewardBasedVideoAdWithError(Adapter*,
                                                          const platform::Error& e) override {
        // A separate word from "failed" below, so a test can tell a failed set-up from a failed
        // load.
        add("setUpFailed " + e.localizedDescription());
    }
    void adapterDidGetAdClick(Adapter*) override { add("click"); }
    void adapterDidReceiveRewardBasedVideoAd(Adapter*) override { add("received"); }
    void adapterDidOpenRewardBasedVideoAd(Adapter*) override { add("open"); }
    void adapterDidStartPlayingRewardBasedVideoAd(Adapter*) override { add("startPlaying"); }
    void adapterDidCloseRewardBasedVideoAd(Adapter*) override { add("close"); }
    void adapterDidRewardUserWithReward(Adapter*,
                                        const std::shared_ptr<const HRNAdReward>& r) override {
        // %g drops trailing zeros, so type "coins" with amount 10.0 is written as "reward
        // coins:10", and 0.5 as "0.5". It keeps six significant digits, so 1000000 becomes
        // "1e+06"; expected texts must follow that form.
        char amount[32];
        std::snprintf(amount, sizeof amount, "%g", r->amount());
        add("reward " + r->type() + ":" + amount);
    }
    void adapterWillLeaveApplication(Adapter*) override { add("leave"); }
    void adapterDidFailToLoadRewardBasedVideoAdwithError(Adapter*,
                                                         const platform::Error& e) override {
        add("failed " + e.localizedDescription());
    }
};

class TestInterstitialConnector : public virtual HRNMAdNetworkConnector, public TestRequest {
  public:
    using Adapter = HRNMAdNetworkAdapter;
    // There is no screen to present from, so an adapter under test gets null here.
    std::shared_ptr<platform::ui::ViewController> viewControllerForPresentingModalView() override {
        return nullptr;
    }
    void adapterDidFailAd(Adapter*, const platform::Error& e) override {
        add("failed " + e.localizedDescription());
    }
    void adapterDidReceiveAdView(Adapter*, const std::shared_ptr<platform::ui::View>&) override {
        add("receivedView");
    }
    void adapterDidReceiveInterstitial(Adapter*) override { add("received"); }
    void adapterDidReceiveMediatedNativeAd(Adapter*,
                                           const std::shared_ptr<HRNMediatedNativeAd>&) override {
        add("receivedNative");
    }
    void adapterDidGetAdClick(Adapter*) override { add("click"); }
    void adapterWillLeaveApplication(Adapter*) override { add("leave"); }
    void adapterWillPresentFullScreenModal(Adapter*) override { add("willPresentModal"); }
    void adapterWillDismissFullScreenModal(Adapter*) override { add("willDismissModal"); }
    void adapterDidDismissFullScreenModal(Adapter*) override { add("didDismissModal"); }
    void adapterWillPresentInterstitial(Adapter*) override { add("willPresent"); }
    void adapterWillDismissInterstitial(Adapter*) override { add("willDismiss"); }
    void adapterDidDismissInterstitial(Adapter*) override { add("didDismiss"); }
    // Writes the same word as the overload without an object, so an adapter that calls both yields
    // count("received") == 2.
    void adapterDidReceiveInterstitial(Adapter*,
                                       const std::shared_ptr<platform::runtime::Object>&) override {
        add("received");
    }
    void adapterClickDidOccurInBanner(Adapter*,
                                      const std::shared_ptr<platform::ui::View>&) override {
        add("click");
    }
    // Same text as adapterDidFailAd, so the list does not show which of the two callbacks was
    // used.
    void adapterDidFailInterstitial(Adapter*, const platform::Error& e) override {
        add("failed " + e.localizedDescription());
    }
};

}  // namespace adapterstest
