/*
 * Closes a store product sheet when its done button is pressed, through one shared stateless
 * object made on first use.
 */
#include "ads/formats/HRNSKStoreProductViewControllerDelegate.h"

#include "ads/rendering/presentation/HRNOverlayProxy.h"

std::shared_ptr<HRNSKStoreProductViewControllerDelegate>
HRNSKStoreProductViewControllerDelegate::sharedInstance() {
    static const auto shared = std::make_shared<HRNSKStoreProductViewControllerDelegate>();
    return shared;
}

void HRNSKStoreProductViewControllerDelegate::productViewControllerDidFinish(
    platform::store::StoreProductViewController& controller) {
    if (auto proxy = HRNOverlayProxy::overlayProxyForViewController(controller)) {
        proxy->relinquishScreenWithCompletion(nullptr);
        return;
    }
    // Reached only without an overlay proxy; a sheet that has no presenter either is left alone.
    if (auto presenting = controller.presentingViewController())
        presenting->dismissViewController(true);
}
