/*
 * Shows an HTML page in a second ad view and relays messages between it and a main ad view.
 * setAdView subscribes to the main view's notifications; a loadHtml one creates the page's view if
 * needed and starts the load. The request waits in loadOverlayUserInfo_ until the load ends. On
 * success its id is kept and the main view hears "htmlLoaded"; that id then marks page messages
 * that carry none. Observer tokens are kept in two lists, one for each ad view, so either side can
 * be dropped alone.
 */
#include "ads/rendering/views/HRNOverlayView.h"

#include <cctype>

#include "ads/pipeline/messages/HRNAdViewDelegate.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"

namespace {

std::string lowercased(std::string text) {
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// scheme://host[:port]/ of an http(s) URL; std::nullopt for any other.
std::optional<platform::net::URL> originOf(const platform::net::URL& url) {
    const std::string scheme = lowercased(url.scheme());
    if ((scheme != "http" && scheme != "https") || url.host().empty()) return std::nullopt;
    std::string host = url.host();
    // A host with a colon is an IPv6 literal and must stand in brackets, or its colons would be
    // read as the start of a port.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string text = scheme + "://" + host;
    if (url.port()) text += ":" + std::to_string(*url.port());
    return platform::net::URL::parse(text + "/");
}

// Lets a URL without a port equal one that spells out the default, as with https and 443. Every
// scheme but https counts as 80, so callers must have settled that the URL is http or https.
int effectivePort(const platform::net::URL& url) {
    if (url.port()) return *url.port();
    return lowercased(url.scheme()) == "https" ? 443 : 80;
}

bool sameOrigin(const platform::net::URL& a, const platform::net::URL& b) {
    return lowercased(a.scheme()) == lowercased(b.scheme()) &&
           lowercased(a.host()) == lowercased(b.host()) && effectivePort(a) == effectivePort(b);
}

}  // namespace

std::shared_ptr<HRNOverlayView> HRNOverlayView::create(const platform::ui::Rect& frame) {
    return std::shared_ptr<HRNOverlayView>(new HRNOverlayView(frame));
}

// Neither call uses self(), which would throw here because no shared_ptr owns the object any more.
HRNOverlayView::~HRNOverlayView() {
    removeOverlaySubview();
    dropMainObservations();
}

// Works only while a shared_ptr owns the overlay, so whatever leads here, such as observe and
// addOverlaySubview, must not run in the constructor.
std::shared_ptr<HRNOverlayView> HRNOverlayView::self() {
    return std::static_pointer_cast<HRNOverlayView>(shared_from_this());
}

platform::NotificationCenter::Token HRNOverlayView::observe(
    const std::string& name,
    const void* sender,
    void (HRNOverlayView::*action)(const platform::Notification&)) {
    // Capturing weakly keeps the notification centre from holding the overlay alive; the lock then
    // keeps it alive while the action runs.
    std::weak_ptr<HRNOverlayView> weak = self();
    return platform::NotificationCenter::defaultCenter().addObserver(
        name, sender, [weak, action](const platform::Notification& notification) {
            if (auto overlay = weak.lock()) ((*overlay).*action)(notification);
        });
}

void HRNOverlayView::dropMainObservations() {
    for (auto token : mainObservations_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    mainObservations_.clear();
}

void HRNOverlayView::setAdView(const std::shared_ptr<HRNAdView>& adView) {
    // Setting the same ad view again leaves the loaded page and its visibility alone.
    if (adView == adView_) return;
    removeOverlaySubview();
    // A new ad view starts with the overlay hidden, and it stays so until a showOverlay
    // notification arrives.
    setHidden(true);
    dropMainObservations();
    adView_ = adView;
    if (!adView_) return;
    // The address is the observer's filter, so notifications of the same name from other ad views
    // are not delivered.
    const void* sender = adView_.get();
    mainObservations_.push_back(observe("loadHtml", sender, &HRNOverlayView::handleLoadHtml));
    mainObservations_.push_back(observe("showOverlay", sender, &HRNOverlayView::handleShowOverlay));
    mainObservations_.push_back(observe("hideOverlay", sender, &HRNOverlayView::handleHideOverlay));
    mainObservations_.push_back(
        observe("sendMessageToNativeJs", sender, &HRNOverlayView::handleMessageToOverlay));
}

void HRNOverlayView::handleShowOverlay(const platform::Notification&) {
    setHidden(false);
}

void HRNOverlayView::handleHideOverlay(const platform::Notification&) {
    setHidden(true);
}

void HRNOverlayView::handleLoadHtml(const platform::Notification& notification) {
    loadOverlayWithUserInfo(notification.userInfo);
}

void HRNOverlayView::handleMessageToOverlay(const platform::Notification& notification) {
    sendMessageToOverlayWithUserInfo(notification.userInfo);
}

void HRNOverlayView::handleMessageFromOverlay(const platform::Notification& notification) {
    platform::Dictionary payload = notification.userInfo;
    // An id given by the page wins; the stored one only fills a gap, and without either the
    // message goes out with no id.
    if (!payload.count("id") && overlayIdentifier_) payload["id"] = *overlayIdentifier_;
    if (adView_) adView_->postJSNotification("sendMessageToNativeJs", payload);
}

// Picks the base URL so that the overlay does not get an http(s) origin other than the main
// page's. With the main page on https host A, a URL on A is returned whole, path included, while
// one on host B is replaced by A's root. Text that is not an absolute URL gives std::nullopt.
std::optional<platform::net::URL> HRNOverlayView::overlayBaseURLForString(
    const std::string& text) const {
    auto given = platform::net::URL::parse(text);
    if (!given || !given->isAbsolute()) return std::nullopt;
    std::optional<platform::net::URL> mainURL;
    if (adView_) {
        mainURL = adView_->URL();
        // Before the main view has a URL of its own, the one it was asked to load stands in.
        if (!mainURL)
            if (auto request = adView_->request()) mainURL = request->url;
    }
    auto origin = mainURL ? originOf(*mainURL) : std::nullopt;
    // Without an http(s) main page there is no origin to share, so even a valid given URL is
    // dropped for a blank one.
    if (!origin) return platform::net::URL::parse("about:blank");
    if (originOf(*given) && sameOrigin(*given, *origin)) return given;
    return origin;
}

void HRNOverlayView::loadOverlayWithUserInfo(const platform::Dictionary& userInfo) {
    auto html = userInfo.find("overlayHtml");
    if (html == userInfo.end() || !html->second.string()) return;
    // This default is not http(s), so the lookup below turns it into the main page's origin when
    // there is one.
    std::string base = "about:blank";
    if (auto given = userInfo.find("baseUrl"); given != userInfo.end() && given->second.string())
        base = *given->second.string();
    auto baseURL = overlayBaseURLForString(base);
    if (!baseURL) return;
    // Later loads reuse the same view and its observers.
    if (!overlayView_) addOverlaySubview();
    overlayView_->loadHTMLStringBaseURL(*html->second.string(), baseURL);
    // Kept so that adViewDidFinishLoad can take the id from it once the page is ready.
    loadOverlayUserInfo_ = userInfo;
}

void HRNOverlayView::addOverlaySubview() {
    removeOverlaySubview();
    overlayView_ = HRNAdView::create(platform::ui::Rect());
    adViewDelegate_ = std::make_shared<HRNAdViewDelegate>();
    // The overlay is the delegate so it can see loads end; it hands each call on to
    // adViewDelegate_ for the usual handling.
    overlayView_->setDelegate(std::static_pointer_cast<HRNAdViewDelegateProtocol>(self()));
    overlayView_->configureAsBannerAdView();
    // The page's view stays unhidden, because showing and hiding act on the overlay around it.
    overlayView_->setHidden(false);
    addSubview(overlayView_);
    // Must follow addSubview: without a superview this does nothing and the page would keep its
    // empty frame.
    hrn_fillSuperview(*overlayView_);
    // The page keeps filling the overlay when the overlay changes size.
    overlayView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    const void* sender = overlayView_.get();
    // The page may hide the overlay itself, with the same handler that serves the main ad view.
    overlayObservations_.push_back(
        observe("hideOverlay", sender, &HRNOverlayView::handleHideOverlay));
    overlayObservations_.push_back(
        observe("sendMessageToSdk", sender, &HRNOverlayView::handleMessageFromOverlay));
}

void HRNOverlayView::removeOverlaySubview() {
    if (!overlayView_) return;
    for (auto token : overlayObservations_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    overlayObservations_.clear();
    overlayView_->removeFromSuperview();
    // Cleared before the release, so a view still held elsewhere no longer reports to this
    // overlay.
    overlayView_->setDelegate({});
    overlayView_.reset();
}

void HRNOverlayView::sendMessageToOverlayWithUserInfo(const platform::Dictionary& userInfo) {
    // A message may come before any HTML, in which case the page's view is created empty to
    // receive it.
    if (!overlayView_) addOverlaySubview();
    overlayView_->postJSNotification("sendMessageToSdk", userInfo);
}

bool HRNOverlayView::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::net::URLRequest& request,
    platform::web::NavigationType type) {
    // adViewDelegate_ first exists when a page view is added; until then loads are allowed.
    if (!adViewDelegate_) return true;
    return adViewDelegate_->adViewShouldStartLoadWithRequestNavigationType(adView, request, type);
}

void HRNOverlayView::adViewDidStartLoad(const std::shared_ptr<HRNAdView>& adView) {
    if (adViewDelegate_) adViewDelegate_->adViewDidStartLoad(adView);
}

void HRNOverlayView::adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) {
    if (adViewDelegate_) adViewDelegate_->adViewDidFinishLoad(adView);
    // Without a waiting request, as after a link followed inside the page, the finish is not
    // announced.
    if (!adView || adView != overlayView_ || !loadOverlayUserInfo_) return;
    // Cleared first so that a load without a text id does not inherit the previous page's.
    overlayIdentifier_.reset();
    if (auto id = loadOverlayUserInfo_->find("id");
        id != loadOverlayUserInfo_->end() && id->second.string())
        overlayIdentifier_ = *id->second.string();
    // Dropped before posting, so one request is announced once.
    loadOverlayUserInfo_.reset();
    platform::Dictionary message{{"messageType", "htmlLoaded"}};
    if (overlayIdentifier_) message["id"] = *overlayIdentifier_;
    if (adView_) adView_->postJSNotification("sendMessageToNativeJs", message);
}

void HRNOverlayView::adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>& adView,
                                                const platform::Error& error) {
    if (adViewDelegate_) adViewDelegate_->adViewDidFailLoadWithError(adView, error);
    // The main ad view gets no message about a failure. With the id gone, later page messages are
    // not marked until another load brings one.
    if (adView && adView == overlayView_) {
        overlayIdentifier_.reset();
        loadOverlayUserInfo_.reset();
    }
}
