// The slot's side of in-app purchase ads: which delegate takes a purchase the ad offers.

#include "ads/formats/purchase/HRNDefaultInAppPurchase.h"
#include "ads/formats/purchase/HRNInAppPurchase.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/pipeline/slot/HRNSlot.h"

// The built-in flow wins whenever it is enabled, before the slot's own delegate is asked. The
// result can be null, so callers must check it.
std::shared_ptr<HRNInAppPurchaseDelegate> HRNSlot::inAppPurchaseDelegate() {
    std::shared_ptr<HRNDefaultInAppPurchaseFlow> flow =
        HRNDefaultInAppPurchaseFlow::sharedInstance();
    if (flow->isDefaultPurchaseFlowEnabled()) return flow;
    if (std::shared_ptr<HRNSlotDelegate> delegate = slotDelegate())
        return delegate->inAppPurchaseDelegate();
    return nullptr;
}

void HRNSlot::didReceiveInAppPurchase(const std::shared_ptr<HRNInAppPurchase>& purchase) {
    std::shared_ptr<HRNInAppPurchaseDelegate> delegate = inAppPurchaseDelegate();
    if (!delegate) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "You must set the in-app purchase delegate. Transaction cannot be completed.");
        return;
    }
    // The block captures both shared pointers by value, so the delegate and the purchase stay
    // alive until it has run on the main thread.
    HRNDispatchToMainThread([delegate, purchase] { delegate->didReceiveInAppPurchase(purchase); });
}
