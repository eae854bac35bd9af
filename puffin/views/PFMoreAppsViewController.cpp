/*
 * Hosts a more-apps impression's view: loadView adopts it as the controller's own, and
 * viewWillAppear hands it the current orientation and asks for a new layout before each showing.
 */
#include "puffin/views/PFMoreAppsViewController.h"

#include "platform/ui/View.h"
#include "puffin/core/PFImpression.h"
#include "puffin/core/Puffin.h"

std::shared_ptr<PFMoreAppsViewController> PFMoreAppsViewController::initWithImpression(
    const std::shared_ptr<PFImpression>& impression) {
    auto controller = std::make_shared<PFMoreAppsViewController>();
    controller->impression_ = impression;
    return controller;
}

void PFMoreAppsViewController::loadView() {
    auto adView = impression_ ? impression_->view() : nullptr;
    // Without an impression or its view, the base class supplies the controller's view instead.
    if (!adView) {
        ViewController::loadView();
        return;
    }
    setView(adView->view());
}

void PFMoreAppsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto adView = impression_ ? impression_->view() : nullptr;
    if (!adView) return;
    if (auto pf = Puffin::sharedPuffin()) adView->setOrientation(pf->orientation());
    adView->view()->setNeedsLayout();
}
