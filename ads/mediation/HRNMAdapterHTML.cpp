/*
 * Turns an HTML snippet from the connector's credentials into a banner, using two signals from the
 * web view: periodic snapshot checks and navigation requests. getBannerWithSize drops the previous
 * view, validates the credentials, loads the HTML and starts the timer. Each tick goes through the
 * checker to webViewIsRendered, while shouldStartLoadWithRequest watches for the passback. Both
 * paths meet at reported_, which lets a single outcome through until the next banner request
 * clears it. The connector is held weakly, so every report locks it first.
 */
#include "ads/mediation/HRNMAdapterHTML.h"

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNAdServer.h"
#include "ads/foundation/HRNAdViewRenderedChecker.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "platform/dispatch/Queue.h"

namespace {

// An absent key and a value that is not text both give nullopt, while an empty string comes back
// as present. The passback check relies on that difference: absent is allowed, empty is a failure.
std::optional<std::string> credentialText(const platform::Dictionary& credentials,
                                          const char* key) {
    auto it = credentials.find(key);
    if (it == credentials.end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
}

}  // namespace

// ---- the checker

void HRNMWebViewRenderedChecker::checkIsContentRenderedInWebView() {
    // Both stay locked for the whole check, because the delegate's answer may stop the timer and
    // detach this checker while it is still running.
    auto webView = webView_.lock();
    auto delegate = delegate_.lock();
    if (!webView || !delegate) return;
    // Strictly below 0.9; a view without pixels (not a number) has not rendered.
    const double share = HRNAdViewRenderedChecker::shareOfBackgroundColorInView(*webView);
    // A negative result is passed on too, since the delegate counts the checks to know when to
    // give up.
    delegate->webViewIsRendered(*webView, share < 0.9);
}

// ---- the adapter

void HRNMAdapterHTML::registerClass() {
    using A = HRNMAdNetworkAdapter;
    // The operation list matches the overrides in the header; native-ad requests are in neither.
    platform::runtime::registerClass(platform::runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdapterHTML>(); },
        {A::kProtocolName},
        "",
        {A::kInitWithHRNMAdNetworkConnector, A::kGetBannerWithSize, A::kGetInterstitial,
         A::kStopBeingDelegate, A::kIsBannerAnimationOK,
         A::kPresentInterstitialFromRootViewController},
        HRNMAdapterClassOperations<HRNMAdapterHTML>()});
}

// The adapter holds its repeating timer only weakly, so the timer has to be invalidated here;
// letting go of the pointer would not stop it.
HRNMAdapterHTML::~HRNMAdapterHTML() {
    connector_.reset();
    clearWebView();
}

void HRNMAdapterHTML::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMAdNetworkConnector>& connector) {
    connector_ = connector;
}

void HRNMAdapterHTML::getBannerWithSize(const HRNAdSize& adSize) {
    clearWebView();
    reported_ = false;
    auto connector = connector_.lock();
    if (!connector) return;
    const platform::Dictionary credentials = connector->credentials();
    // Without this key only the "passback" scheme marks a passback. An address that is given but
    // empty or unparsable fails the whole request before a view is made.
    if (auto passback = credentialText(credentials, "adxtym_passback_url")) {
        if (passback->empty()) {
            failWithCode(2, "Empty passback URL in TYM response.");
            return;
        }
        passbackURL_ = platform::net::URL::parse(*passback);
        if (!passbackURL_) {
            failWithCode(2, "Invalid passback URL in TYM response.");
            return;
        }
    }
    const std::optional<std::string> html = credentialText(credentials, "adxtym_html");
    if (!html || html->empty()) {
        failWithCode(2, "Missing HTML in TYM response.");
        return;
    }
    const platform::render::Size size = HRNAdSizeToCGSize(adSize);
    webView_ =
        std::make_shared<platform::web::WebView>(platform::ui::Rect(0, 0, size.width, size.height));
    webView_->setScalesPageToFit(false);
    webView_->setClipsToBounds(true);
    webView_->setAutoresizingMask(platform::ui::View::kAutoresizingFlexibleWidth |
                                  platform::ui::View::kAutoresizingFlexibleHeight);
    webView_->setOpaque(false);
    webView_->setBackgroundColor(platform::ui::Color::clear());
    webView_->setAllowsInlineMediaPlayback(true);
    webView_->setMediaPlaybackRequiresUserAction(true);
    webView_->setDataDetectorTypes(0);
    // Set before the load, so that the creative's first navigation already passes through
    // shouldStartLoadWithRequest.
    webView_->setDelegate(
        std::static_pointer_cast<platform::web::WebViewDelegate>(shared_from_this()));
    webView_->loadHTMLString(*html, platform::net::URL::parse(HRNAdServerURLString("/")));
    startRenderingTimer();
}

void HRNMAdapterHTML::getInterstitial() {
    failWithCode(0, "Interstitials not supported.");
}

void HRNMAdapterHTML::presentInterstitialFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& /*rootViewController*/) {
    // After a refused getInterstitial this adds no second failure, as failWithCode reports once.
    failWithCode(0, "Interstitials not supported.");
}

// Unlike clearWebView, this keeps the web view itself, which the connector may already have been
// given as the banner.
void HRNMAdapterHTML::stopBeingDelegate() {
    if (webView_) webView_->setDelegate({});
    stopRenderingTimer();
    // Nothing more reaches the connector once the SDK has let go (a time-out among others).
    connector_.reset();
}

// The delegate is cut before the pointer is dropped, because whoever received the banner may keep
// the view alive. The passback address goes too, so it cannot match navigations of the next
// creative.
void HRNMAdapterHTML::clearWebView() {
    if (webView_) webView_->setDelegate({});
    stopRenderingTimer();
    webView_.reset();
    passbackURL_.reset();
}

void HRNMAdapterHTML::startRenderingTimer() {
    // The main queue's timers run on the main thread, where the adapter is driven.
    stopRenderingTimer();
    webViewRenderedChecker_ = std::make_shared<HRNMWebViewRenderedChecker>(
        webView_, std::static_pointer_cast<HRNMWebViewRenderedCheckerDelegate>(shared_from_this()));
    std::weak_ptr<HRNMWebViewRenderedChecker> checker = webViewRenderedChecker_;
    // At 0.2 s a tick, 101 checks span about 20 seconds. The callback holds the checker weakly, so
    // a tick after stopRenderingTimer finds nothing to do.
    checkRenderingTimer_ = platform::Timer::scheduled(kCheckInterval, true, [checker](auto&) {
        if (auto target = checker.lock()) target->checkIsContentRenderedInWebView();
    });
}

// Can run from inside a tick, which then holds its own reference to the checker; detach empties it
// even so. Calling it with no timer running does nothing.
void HRNMAdapterHTML::stopRenderingTimer() {
    if (webViewRenderedChecker_) webViewRenderedChecker_->detach();
    webViewRenderedChecker_.reset();
    if (auto timer = checkRenderingTimer_.lock()) timer->invalidate();
    checkRenderingTimer_.reset();
}

void HRNMAdapterHTML::webViewIsRendered(platform::web::WebView& webView, bool rendered) {
    if (&webView != webView_.get()) return;
    // Counted before the comparison: after the 100th negative check the timer goes on, after the
    // 101st it stops. A positive 101st check still delivers the banner.
    ++checkRenderingCount_;
    if (rendered) {
        stopRenderingTimer();
        auto connector = connector_.lock();
        if (!connector || reported_) return;
        reported_ = true;
        connector->adapterDidReceiveAdView(this, webView_);
    } else if (checkRenderingCount_ >= kMaximumChecks) {
        stopRenderingTimer();
    }
}

bool HRNMAdapterHTML::isPassbackRequest(const platform::net::URL& url) const {
    if (url.scheme() == "passback") return true;
    // Only host and path are compared, so a passback address that comes with another query still
    // matches.
    return passbackURL_ && passbackURL_->host() == url.host() &&
           hrn_isEquivalentToURLString(passbackURL_->path(), url.path());
}

bool HRNMAdapterHTML::shouldStartLoadWithRequest(platform::web::WebView& webView,
                                                 const platform::net::URLRequest& request,
                                                 platform::web::NavigationType /*type*/) {
    if (&webView != webView_.get()) return false;
    if (!isPassbackRequest(request.url)) return true;
    // Once the banner was delivered, a passback is still refused, but failWithCode then reports
    // nothing.
    stopRenderingTimer();
    failWithCode(kHRNErrorNoFill, "Ad network returned no ad.");
    return false;
}

// Leaves the timer alone: getBannerWithSize fails before starting it, and the passback path stops
// it first. The flag is set before the call, so a connector that calls back in cannot cause a
// second report.
void HRNMAdapterHTML::failWithCode(int64_t code, const std::string& text) {
    auto connector = connector_.lock();
    if (!connector || reported_) return;
    reported_ = true;
    connector->adapterDidFailAd(this,
                                platform::Error::withDescription(kHRNErrorDomain, code, text));
}
