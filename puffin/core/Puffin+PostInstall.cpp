// The facade's switch of automatic purchase tracking.

#include "puffin/core/PFIAPPaymentObserver.h"
#include "puffin/core/Puffin.h"

void Puffin::setAutoIAPTracking(bool enabled) {
    PFIAPPaymentObserver::sharedPaymentObserver()->setCodePreference(enabled);
}

bool Puffin::getAutoIAPTracking() {
    return PFIAPPaymentObserver::sharedPaymentObserver()->observingTransactions();
}
