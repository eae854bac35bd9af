#pragma once
// HRNSKStoreProductViewControllerDelegate: the one delegate of every store product sheet an ad
// opens. Its done button closes the sheet: through the sheet's overlay proxy when it has one (so
// the slot's intermission ends with it), else by asking its presenter to dismiss it.
//
// Stateless; main thread only.

#include <memory>

#include "platform/store/StoreProductViewController.h"

class HRNSKStoreProductViewControllerDelegate
    : public platform::store::StoreProductViewControllerDelegate {
  public:
    static std::shared_ptr<HRNSKStoreProductViewControllerDelegate> sharedInstance();

    void productViewControllerDidFinish(
        platform::store::StoreProductViewController& controller) override;
};
