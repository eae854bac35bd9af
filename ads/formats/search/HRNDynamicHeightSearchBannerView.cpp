/*
 * Runs a search ad from request to tap inside one web view. A load is checked, turned into a URL
 * and handed to the web view; from then on the page drives the code through the navigations it
 * attempts, which are intercepted and turned into delegate calls. adState_ links the steps:
 * loading sets it, and a resize message reads it to decide whether the ad is new. Both page
 * failures and load errors end in didFailLoadWithError, while refused requests are reported
 * separately and leave the state alone.
 */
#include "ads/formats/search/HRNDynamicHeightSearchBannerView.h"

#include <cmath>
#include <cstdlib>

#include "ads/formats/search/HRNDynamicHeightSearchRequest.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSignals.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/pipeline/messages/HRNAdViewTouchGestureRecognizer.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLLoader.h"

namespace {

using platform::ui::Rect;
using platform::ui::Size;

// The URL-loading "cancelled" code.
constexpr int64_t kCancelledCode = -999;
// The code of a load the view refuses (an SDK error's "invalid argument").
constexpr int64_t kLoadRefusedCode = 12;

bool hasSearchMessagePrefix(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can only match at the very start, so the rest of a long
    // URL is not scanned.
    return text.rfind(prefix, 0) == 0;
}

// The page's height as a float; a height that is no finite, positive number is 0.
double pageHeight(const platform::net::URL& url) {
    auto text = hrn_parameterValueForKey(url, "height");
    if (!text) return 0;
    // strtof reads a leading number and ignores what follows, so "120px" gives 120 and "abc" gives
    // 0. It also accepts "inf" and "nan", which is why the result is tested for being finite.
    const double height = std::strtof(text->c_str(), nullptr);
    return std::isfinite(height) && height > 0 ? height : 0;
}

}  // namespace

HRNDynamicHeightSearchBannerView::HRNDynamicHeightSearchBannerView(const Rect& frame)
    : View(frame) {}

std::shared_ptr<HRNDynamicHeightSearchBannerView> HRNDynamicHeightSearchBannerView::create(
    const Rect& frame) {
    // The constructor is private, so make_shared cannot reach it. Setup waits until the shared
    // pointer exists because configureBannerView calls shared_from_this.
    auto view = std::shared_ptr<HRNDynamicHeightSearchBannerView>(
        new HRNDynamicHeightSearchBannerView(frame));
    view->configureBannerView();
    return view;
}

void HRNDynamicHeightSearchBannerView::configureBannerView() {
    auto self = std::static_pointer_cast<HRNDynamicHeightSearchBannerView>(shared_from_this());
    adWebView_ = std::make_shared<platform::web::WebView>(Rect());
    // The web view starts with the banner's width and no height; the height comes later from the
    // page's resize messages.
    adWebView_->setFrame(Rect(0, 0, bounds().size.width, 0));
    adWebView_->scrollView()->setScrollEnabled(false);
    adWebView_->setDelegate(std::static_pointer_cast<platform::web::WebViewDelegate>(self));
    addSubview(adWebView_);
    touchRecognizer_ = std::make_shared<HRNAdViewTouchGestureRecognizer>();
    touchRecognizer_->setDelegate(
        std::static_pointer_cast<platform::ui::GestureRecognizerDelegate>(self));
    addGestureRecognizer(touchRecognizer_);
    setClipsToBounds(true);
}

HRNDynamicHeightSearchBannerView::~HRNDynamicHeightSearchBannerView() {
    if (!adWebView_) return;
    // The web view is shared through adWebView() and may outlive this object. Its delegate is
    // cleared before loading stops, so stopping cannot call back into a view being destroyed.
    adWebView_->setDelegate({});
    adWebView_->stopLoading();
}

bool HRNDynamicHeightSearchBannerView::gestureRecognizerShouldRecognizeSimultaneously(
    platform::ui::GestureRecognizer& recognizer,
    platform::ui::GestureRecognizer&) {
    return dynamic_cast<HRNAdViewTouchGestureRecognizer*>(&recognizer) != nullptr;
}

// ---- Loading ----

void HRNDynamicHeightSearchBannerView::loadRequest(const std::shared_ptr<HRNRequest>& request) {
    // The cast gives null for a null request as well as for one of another type, so both are
    // refused here.
    auto search = std::dynamic_pointer_cast<HRNDynamicHeightSearchRequest>(request);
    if (!search) {
        reportLoadRefusal(
            std::string("Unexpected request type while expecting a request of type: ") +
            HRNDynamicHeightSearchRequest::kClassName);
        return;
    }
    if (search->childDirectedTreatment()) {
        reportLoadRefusal("Child directed treatment is not supported for request type: " +
                          search->className());
        return;
    }
    auto url = search->CSADynamicHeightSearchRequestURLWithAdUnitID(adUnitID_);
    if (!url) {
        // A custom domain that makes no URL: nothing to load, and the publisher hears why.
        reportLoadRefusal("The search ad page has no valid URL with the custom domain.");
        return;
    }
    // Set before the load starts, so the page's first resize finds a state other than 2 and is
    // announced as a new ad, even after an earlier ad was shown.
    adState_ = 1;
    adWebView_->loadRequest(platform::net::URLRequest(*url));
}

void HRNDynamicHeightSearchBannerView::reportLoadRefusal(const std::string& message) {
    HRNLogger::sharedInstance()->logPublicMessage(message);
    std::weak_ptr<HRNDynamicHeightSearchBannerView> weakSelf =
        std::static_pointer_cast<HRNDynamicHeightSearchBannerView>(shared_from_this());
    // The report is queued, so the delegate hears it after loadRequest has returned. The weak
    // pointer keeps the block from extending the view's life, and the delegate is looked up only
    // when the block runs.
    platform::Queue::main()->async([weakSelf, message] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto delegate = self->delegate())
            delegate->bannerViewDidFailToReceiveAdWithError(
                *self, hrn_errorWithCode(kLoadRefusedCode, message));
    });
}

// ---- Sizes ----

void HRNDynamicHeightSearchBannerView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    // Only the width follows the banner; the height stays as the page last set it. With a web view
    // 180 high, a new frame of 320 by 50 makes it 320 by 180.
    if (adWebView_)
        adWebView_->setFrame(Rect(0, 0, frame.size.width, adWebView_->frame().size.height));
}

Size HRNDynamicHeightSearchBannerView::currentAdSize() const {
    return adWebView_->bounds().size;
}

void HRNDynamicHeightSearchBannerView::updateInternalAdViewHeightAndNotifyDelegateWithHeight(
    double height) {
    // The frame changes before the delegate is called, because currentAdSize reads the size back
    // from the web view.
    adWebView_->setFrame(Rect(0, 0, adWebView_->frame().size.width, height));
    if (auto delegate = this->delegate())
        delegate->bannerViewDidUpdateDesiredContentSize(*this, currentAdSize());
}

void HRNDynamicHeightSearchBannerView::handleBannerViewDidReceiveAd() {
    if (auto delegate = this->delegate()) delegate->bannerViewDidReceiveAd(*this);
}

// ---- The page ----

bool HRNDynamicHeightSearchBannerView::shouldStartLoadWithRequest(
    platform::web::WebView& webView,
    const platform::net::URLRequest& request,
    platform::web::NavigationType type) {
    const std::string text = request.url.absoluteString();
    if (hasSearchMessagePrefix(text, "hmsg://adResized")) {
        const double height = pageHeight(request.url);
        // The state is tested before the next line overwrites it. If a load reports 120 and then
        // 180, the first message gives "received" and then a size, the second only a size.
        if (height > 0 && adState_ != 2) handleBannerViewDidReceiveAd();
        adState_ = 2;
        updateInternalAdViewHeightAndNotifyDelegateWithHeight(height);
        return false;
    }
    if (hasSearchMessagePrefix(text, "hmsg://noAdLoaded")) {
        didFailLoadWithError(webView, hrn_errorWithCode(1, "No ads are available"));
        return false;
    }
    if (hasSearchMessagePrefix(text, "hmsg://scriptLoadFailed")) {
        didFailLoadWithError(webView,
                             hrn_errorWithCode(2, "Failed to load resources over the network"));
        return false;
    }
    // Must follow the specific messages above, which share this prefix. It drops unknown ones,
    // which would otherwise be treated as links or loaded as pages.
    if (hasSearchMessagePrefix(text, "hmsg://")) return false;
    if (type == platform::web::NavigationType::LinkClicked) {
        handleUserDidTapAdDestinationURL(request.url);
        return false;
    }
    return true;
}

void HRNDynamicHeightSearchBannerView::didFailLoadWithError(platform::web::WebView&,
                                                            const platform::Error& error) {
    // A cancelled load, such as one replaced by a newer load, is normally not a failure: the
    // state, height and delegate are left untouched unless the setting asks for it.
    if (error.code == kCancelledCode && !HRNSettingBoolValue("use_cancelled_url_error")) return;
    adState_ = 3;
    updateInternalAdViewHeightAndNotifyDelegateWithHeight(0);
    if (auto delegate = this->delegate())
        delegate->bannerViewDidFailToReceiveAdWithError(*this, error);
}

void HRNDynamicHeightSearchBannerView::handleUserDidTapAdDestinationURL(
    const platform::net::URL& url) {
    auto delegate = this->delegate();
    if (!delegate) return;
    const std::string adIdentifier = hrn_parameterValueForKey(url, "ai").value_or("");
    // Starts as the tapped URL, so the delegate still gets a landing page when there is no click
    // entry, the entry is malformed or appending fails.
    platform::net::URL landing = url;
    std::string entry;
    if (HRNSignalsClickEntry(adIdentifier, &entry)) {
        const size_t equals = entry.find('=');
        // Accepts exactly one "=" with text on both sides: "k=abc" splits into "k" and "abc",
        // while "k=", "=abc" and "a=b=c" are not appended.
        if (equals != std::string::npos && entry.find('=', equals + 1) == std::string::npos &&
            equals > 0 && equals + 1 < entry.size()) {
            platform::Dictionary parameter{{entry.substr(0, equals), entry.substr(equals + 1)}};
            if (auto appended = hrn_URLByAppendingQueryParameters(url, parameter))
                landing = *appended;
        }
    }
    delegate->bannerViewDidReceiveLandingPageURL(*this, landing);
}
