/*
 * Passes one in-play ad's show and click on to its manager; both do nothing once that manager is
 * gone.
 */
#include "puffin/core/PFInPlay.h"

#include "puffin/core/PFInPlayManager.h"

void PFInPlay::show() {
    if (inPlayState != kReady) return;
    if (auto manager = inPlayManager.lock())
        manager->showLocationSuccessFailure(metaData, location, nullptr, nullptr);
}

void PFInPlay::click() {
    if (auto manager = inPlayManager.lock()) manager->clickWithLocation(metaData, location);
}

void PFInPlay::clearCache() {
    PFInPlayManager::shared()->clearCache();
}
