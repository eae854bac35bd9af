/*
 * Wraps the SDK's browser controller and turns its load-end and dismissal callbacks into delegate
 * calls. The factory wires both before returning the object, so the URL setter and the view
 * controller getter can use the browser without a null check.
 */
#include "ads/mediation/HRNMInAppBrowser.h"

#include "ads/rendering/presentation/HRNBrowserViewController.h"
#include "ads/rendering/presentation/HRNModalOverlayPresenter.h"

void HRNMInAppBrowser::registerClass() {
    platform::runtime::registerClass(platform::runtime::Class{
        kHRNMSystemBrowserClassName,
        [] { return std::static_pointer_cast<platform::runtime::Object>(create()); },
        {HRNMSystemBrowser::kProtocolName},
        "",
        {},
        {}});
}

std::shared_ptr<HRNMInAppBrowser> HRNMInAppBrowser::create() {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<HRNMInAppBrowser> self(new HRNMInAppBrowser());
    self->browser_ = HRNBrowserViewController::create();
    // Presented modally by the adapter's root controller: the modal presenter takes it off
    // again when Done relinquishes the screen.
    self->browser_->setPresenter(std::make_shared<HRNModalOverlayPresenter>());
    // The browser is owned by this object and keeps both handlers; a strong capture would form a
    // cycle.
    std::weak_ptr<HRNMInAppBrowser> weak = self;
    self->browser_->setPageLoadEndHandler([weak](bool succeeded) {
        auto me = weak.lock();
        if (!me || me->initialLoadEnded_) return;
        // Set before the delegate lookup, so a first load that fails or finds no delegate still
        // uses up the one report.
        me->initialLoadEnded_ = true;
        if (auto delegate = me->delegate_.lock())
            delegate->browserDidCompleteInitialLoad(succeeded);
    });
    // Runs once, when the browser's dismissal has finished.
    self->browser_->setDismissalCompletion([weak] {
        auto me = weak.lock();
        auto delegate = me ? me->delegate_.lock() : nullptr;
        if (delegate) delegate->browserDidFinish();
    });
    return self;
}

void HRNMInAppBrowser::setURL(const platform::net::URL& url) {
    browser_->loadReferringURL(url, std::nullopt);
}

std::shared_ptr<platform::ui::ViewController> HRNMInAppBrowser::viewController() {
    return browser_;
}
