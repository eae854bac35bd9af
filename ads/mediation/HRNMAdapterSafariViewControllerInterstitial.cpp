/*
 * Shows a web page in the in-app browser as an interstitial. getInterstitial takes the address
 * from the connector's credentials, keeps the parsed form in tabURL_ and reports its result in the
 * same call; presenting then makes a browser by class name and hands it that URL. The browser's
 * close comes back through browserDidFinish and goes on to the connector, held weakly. reported_
 * lets one load outcome out in the adapter's life, so the connector must be set before a load and
 * a new request needs a new adapter.
 */
#include "ads/mediation/HRNMAdapterSafariViewControllerInterstitial.h"

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"

namespace runtime = platform::runtime;

std::string HRNMAdapterSafariViewControllerInterstitial::adapterVersion() {
    return HRNRequest::sdkVersion();
}

void HRNMAdapterSafariViewControllerInterstitial::registerClass() {
    using A = HRNMAdNetworkAdapter;
    runtime::registerClass(runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdapterSafariViewControllerInterstitial>(); },
        {A::kProtocolName},
        "",
        {A::kInitWithHRNMAdNetworkConnector, A::kGetBannerWithSize, A::kGetInterstitial,
         A::kGetNativeAdWithAdTypesOptions, A::kStopBeingDelegate, A::kIsBannerAnimationOK,
         A::kPresentInterstitialFromRootViewController, A::kChangeAdSizeTo, A::kHandlesUserClicks},
        HRNMAdapterClassOperations<HRNMAdapterSafariViewControllerInterstitial>()});
}

// Inside a destructor the call resolves to this class's own stopBeingDelegate, which unhooks a
// browser that may still be on screen.
HRNMAdapterSafariViewControllerInterstitial::~HRNMAdapterSafariViewControllerInterstitial() {
    stopBeingDelegate();
}

void HRNMAdapterSafariViewControllerInterstitial::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMAdNetworkConnector>& connector) {
    connector_ = connector;
}

void HRNMAdapterSafariViewControllerInterstitial::getBannerWithSize(const HRNAdSize&) {
    reportLoadFailure(0, "Banner load request is not supported.");
}

void HRNMAdapterSafariViewControllerInterstitial::getNativeAdWithAdTypesOptions(
    const platform::Array&,
    const HRNMAdLoaderOptionList&) {
    reportLoadFailure(0, "Native load request is not supported.");
}

void HRNMAdapterSafariViewControllerInterstitial::getInterstitial() {
    // Asks the class table before a browser is made or the credentials are read, so a missing
    // browser wins over a missing address.
    if (!runtime::conformsTo(kHRNMSystemBrowserClassName, HRNMSystemBrowser::kProtocolName)) {
        reportLoadFailure(0, "SFSafariViewController requires iOS 9 or above.");
        return;
    }
    auto connector = connector_.lock();
    if (!connector) return;
    const platform::Dictionary credentials = connector->credentials();
    auto found = credentials.find("tab_url");
    const std::string* text = found == credentials.end() ? nullptr : found->second.string();
    if (!text || text->empty()) {
        reportLoadFailure(3, "tab_url is absent or empty");
        return;
    }
    // Stored ahead of the reported_ check: a repeated call replaces the address, but the connector
    // does not hear of a second ad.
    tabURL_ = platform::net::URL::parse(*text);
    if (reported_) return;
    // Set before the connector is called, so a call back into the adapter from there cannot report
    // again.
    reported_ = true;
    connector->adapterDidReceiveInterstitial(this);
}

void HRNMAdapterSafariViewControllerInterstitial::presentInterstitialFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    auto connector = connector_.lock();
    // No address, no root controller, or a class that is not an HRNMSystemBrowser each leave the
    // browser null, and so end in the one branch below.
    auto browser = tabURL_ && rootViewController
                       ? std::dynamic_pointer_cast<HRNMSystemBrowser>(
                             runtime::createInstance(kHRNMSystemBrowserClassName))
                       : nullptr;
    auto controller = browser ? browser->viewController() : nullptr;
    if (!controller) {
        // Nothing to open: the show ends at once, so the caller hears its end.
        if (connector) {
            connector->adapterWillDismissInterstitial(this);
            connector->adapterDidDismissInterstitial(this);
        }
        return;
    }
    if (connector) connector->adapterWillPresentInterstitial(this);
    // An earlier browser loses its delegate first; otherwise its close would be taken for the end
    // of this show.
    if (safariViewController_) safariViewController_->setBrowserDelegate({});
    safariViewController_ = browser;
    browser->setURL(*tabURL_);
    browser->setBrowserDelegate(
        std::static_pointer_cast<HRNMSystemBrowserDelegate>(shared_from_this()));
    rootViewController->presentViewController(controller, true);
}

void HRNMAdapterSafariViewControllerInterstitial::stopBeingDelegate() {
    if (safariViewController_) safariViewController_->setBrowserDelegate({});
}

// The flag is ignored: a first load that failed removes the setting too.
void HRNMAdapterSafariViewControllerInterstitial::browserDidCompleteInitialLoad(
    bool /*didLoadSuccessfully*/) {
    platform::UserDefaults::standard().remove(HRNSettingKey("render_in_browser"));
}

void HRNMAdapterSafariViewControllerInterstitial::browserDidFinish() {
    if (auto connector = connector_.lock()) {
        connector->adapterWillDismissInterstitial(this);
        connector->adapterDidDismissInterstitial(this);
    }
}

// Shares reported_ with the success path, so a banner request after a failed interstitial adds no
// second failure.
void HRNMAdapterSafariViewControllerInterstitial::reportLoadFailure(int64_t code,
                                                                    const std::string& message) {
    auto connector = connector_.lock();
    if (!connector || reported_) return;
    reported_ = true;
    connector->adapterDidFailAd(this,
                                platform::Error::withDescription(kHRNErrorDomain, code, message));
}
