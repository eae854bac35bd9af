/*
 * Stores the application's muted flag and volume in atomics and posts one common notification when
 * either changes. The other switches are passed straight on to the objects that own them.
 */
#include "ads/formats/HRNMobileAds.h"

#include "ads/formats/purchase/HRNInAppPurchaseTransactionReporter.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNCrashReporter.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<HRNMobileAds> HRNMobileAds::sharedInstance() {
    static auto* shared =
        new HRNSharedInstance<HRNMobileAds>([] { return std::make_shared<HRNMobileAds>(); });
    return shared->get();
}

float HRNMobileAds::clampedApplicationVolume() const {
    const float volume = volume_.load();
    // Written as a negation because a comparison with NaN is false. So -0.5 and NaN give 0, 1.7
    // gives 1, and 0.25 stays.
    if (!(volume > 0.0f)) return 0.0f;  // also a NaN
    return volume < 1.0f ? volume : 1.0f;
}

void HRNMobileAds::enableBackgroundAdLoading() {
    HRNApplication::sharedInstance()->enableBackgroundAdLoading();
}

void HRNMobileAds::disableSDKCrashReporting() {
    HRNCrashReporter::sharedInstance()->setReportingEnabled(false);
}

void HRNMobileAds::disableAutomatedInAppPurchaseReporting() {
    HRNInAppPurchaseTransactionReporter::sharedInstance()->disableReporting();
}

void HRNMobileAds::setApplicationMuted(bool muted) {
    // The new value is stored before the post, so observers read it; setting the same value again
    // posts nothing.
    if (muted_.exchange(muted) == muted) return;
    platform::NotificationCenter::defaultCenter().post(kApplicationVolumeDidChangeNotification,
                                                       this);
}

void HRNMobileAds::setApplicationVolume(float volume) {
    const float old = volume_.exchange(volume);
    // Compares the values as set, not clamped: going from 1.5 to 2.0 posts although both clamp to
    // 1.
    if (old == volume) return;
    platform::NotificationCenter::defaultCenter().post(kApplicationVolumeDidChangeNotification,
                                                       this);
}
