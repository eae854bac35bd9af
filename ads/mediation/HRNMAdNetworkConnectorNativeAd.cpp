/*
 * Takes one network adapter's native ad and delivers it to the mediation manager, either wrapped
 * as an object or rendered into an HTML view. A request enters through getAdFromAdapterWithType,
 * and the adapter answers later through adapterDidReceiveMediatedNativeAd or adapterDidFailAd,
 * which drop reports that fail isOwnAdapter. The plain connector passes the wrapped ad straight
 * on. The express connector first turns it into JSON, loads a template and waits for the page,
 * with templateView_, pendingAssets_ and answered_ carrying the state between those callbacks.
 * Adapter, manager and loader configuration have to be set before the request, and on the express
 * connector these are passed on to its inner connector too. The notification functions at the end
 * stand apart and share no state with the connectors.
 */
#include "ads/mediation/HRNMAdNetworkConnectorNativeAd.h"

#include <cstdio>

#include "ads/formats/HRNAdSize.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/native/HRNAdLoader.h"
#include "ads/formats/native/HRNNativeAd.h"
#include "ads/formats/native/HRNNativeAdImage.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/mediation/HRNMAdManager.h"
#include "ads/mediation/HRNMAdNetworkConfig.h"
#include "ads/mediation/HRNMConfig.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/net/URL.h"

namespace {

// Default-constructs T and returns it as the runtime's base Object, which gives both registrations
// below a factory of the same signature.
template <typename T>
std::shared_ptr<platform::runtime::Object> makeNativeConnector() {
    return std::make_shared<T>();
}

// A number as its shortest faithful text ("4", "4.5").
std::string expressNumberText(double number) {
    char text[32];
    // %.15g drops trailing zeros and hides binary rounding noise: 4.0 gives "4" and 0.1 gives
    // "0.1". The longest result, with sign, point and exponent, stays well under 32 characters.
    std::snprintf(text, sizeof text, "%.15g", number);
    return text;
}

// A missing image and an image without a URL give the same empty result, so callers leave the
// asset out in both cases.
std::optional<std::string> expressImageURLText(const std::shared_ptr<HRNNativeAdImage>& image) {
    if (!image || !image->imageURL()) return std::nullopt;
    return image->imageURL()->absoluteString();
}

// The value of `key` in a URL's query, unescaped; std::nullopt without it.
std::optional<std::string> expressQueryItem(const platform::net::URL& url, const std::string& key) {
    const auto query = url.query();
    if (!query) return std::nullopt;
    size_t start = 0;
    // Walks the query one '&' piece at a time. For "a=1&asset=body" and key "asset", the first
    // piece is "a=1", start moves to 4, and the second piece "asset=body" matches and gives
    // "body". On the last piece end equals the size, so start becomes size + 1 and the loop stops.
    while (start <= query->size()) {
        size_t end = query->find('&', start);
        if (end == std::string::npos) end = query->size();
        const std::string pair = query->substr(start, end - start);
        const size_t equals = pair.find('=');
        // The first match wins, and the key is compared as written, without unescaping. A bare
        // "asset" has no '=', so substr takes the whole piece and the value is an empty string. A
        // value that cannot be unescaped also comes back empty, which keeps "present" distinct
        // from "absent".
        if (pair.substr(0, equals) == key)
            return equals == std::string::npos
                       ? std::string()
                       : platform::percentUnescape(pair.substr(equals + 1)).value_or("");
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

// The registered names equal what className() returns for each class, so a rename has to change
// both places.
void HRNMRegisterNativeConnectorClasses() {
    using platform::runtime::Class;
    platform::runtime::registerClass(Class{"HRNMAdNetworkConnectorNativeAd",
                                           makeNativeConnector<HRNMAdNetworkConnectorNativeAd>,
                                           {},
                                           "HRNMAdNetworkConnector",
                                           {},
                                           {}});
    platform::runtime::registerClass(
        Class{"HRNMAdNetworkConnectorNativeExpressAd",
              makeNativeConnector<HRNMAdNetworkConnectorNativeExpressAd>,
              {},
              "HRNMAdNetworkConnector",
              {},
              {}});
}

// ---- Native ads ----

void HRNMAdNetworkConnectorNativeAd::getAdFromAdapterWithType(const std::shared_ptr<HRNAdType>&) {
    const auto& adapter = this->adapter();
    // The capability is tested at run time because an adapter need not implement the native
    // request. Calling the failure through the virtual adapterDidFailAd matters: when the express
    // connector borrows this method, its own override runs and marks the ad answered.
    if (!adapter || !platform::runtime::respondsTo(
                        *adapter, HRNMAdNetworkAdapter::kGetNativeAdWithAdTypesOptions)) {
        adapterDidFailAd(adapter.get(),
                         HRNRequestError::errorWithCodeCustomMessage(
                             kHRNErrorInternalError,
                             (adapter ? adapter->className() : std::string("(null)")) +
                                 " adapter doesn't implement protocol for fetching native ad."));
        return;
    }
    // Without a loader configuration both lists stay empty and the adapter is asked all the same.
    // The options are stored by name, but the adapter receives just the values.
    platform::Array adTypes;
    HRNMAdLoaderOptionList options;
    if (adLoaderConfiguration_) {
        for (const std::string& type : adLoaderConfiguration_->adTypes())
            adTypes.push_back(type);
        if (const auto& byClass = adLoaderConfiguration_->options())
            for (const auto& [name, option] : *byClass)
                options.push_back(option);
    }
    adapter->getNativeAdWithAdTypesOptions(adTypes, options);
}

// Used by both connectors. The adapter's answers about handling clicks and impressions are copied
// when it implements those methods; otherwise the wrapper keeps its own defaults. Without an
// adapter the ad is still wrapped, but with no network class name.
std::shared_ptr<HRNMClass::HRNMediatedNativeAd>
HRNMAdNetworkConnectorNativeAd::wrapMediatedNativeAd(
    const std::shared_ptr<HRNMediatedNativeAd>& ad) const {
    auto wrapper = std::make_shared<HRNMClass::HRNMediatedNativeAd>();
    const auto& adapter = this->adapter();
    if (adapter) {
        wrapper->setAdNetworkClassName(adapter->className());
        if (platform::runtime::respondsTo(*adapter, HRNMAdNetworkAdapter::kHandlesUserClicks))
            wrapper->setAdapterHandlesUserClicks(adapter->handlesUserClicks());
        if (platform::runtime::respondsTo(*adapter, HRNMAdNetworkAdapter::kHandlesUserImpressions))
            wrapper->setAdapterHandlesUserImpressions(adapter->handlesUserImpressions());
    }
    wrapper->setAd(ad);
    return wrapper;
}

void HRNMAdNetworkConnectorNativeAd::adapterDidReceiveMediatedNativeAd(
    HRNMAdNetworkAdapter* reporter,
    const std::shared_ptr<HRNMediatedNativeAd>& mediatedNativeAd) {
    if (!isOwnAdapter(reporter)) return;
    // Holds a reference to this connector for the length of the call, since the manager may let go
    // of it while handling the answer. If the manager is already gone, the answer is dropped
    // silently.
    auto keep = self();
    auto wrapper = wrapMediatedNativeAd(mediatedNativeAd);
    if (auto manager = adManager())
        manager->adRequestReturnsFromConnectorWithMediatedAd(keep, wrapper);
}

void HRNMAdNetworkConnectorNativeAd::adapterDidFailAd(HRNMAdNetworkAdapter* reporter,
                                                      const platform::Error& error) {
    if (!isOwnAdapter(reporter)) return;
    auto keep = self();
    if (auto manager = adManager()) manager->adRequestFailedFromConnectorWithError(keep, error);
}

// This override and the ones below replace the base connector's handling with nothing. The express
// connector inherits them, so it has to call the base class by name for the two click reports it
// wants back; the screen, interstitial and leave-application reports stay ignored there as well.
void HRNMAdNetworkConnectorNativeAd::adapterDidGetAdClick(HRNMAdNetworkAdapter*) {
    logIncorrectAdapterNotificationImplementation();
}

void HRNMAdNetworkConnectorNativeAd::adapterClickDidOccurInBanner(
    HRNMAdNetworkAdapter*,
    const std::shared_ptr<platform::ui::View>&) {
    logIncorrectAdapterNotificationImplementation();
}

void HRNMAdNetworkConnectorNativeAd::adapterWillLeaveApplication(HRNMAdNetworkAdapter*) {
    logIncorrectAdapterNotificationImplementation();
}

void HRNMAdNetworkConnectorNativeAd::adapterWillPresentFullScreenModal(HRNMAdNetworkAdapter*) {
    logIncorrectAdapterNotificationImplementation();
}

void HRNMAdNetworkConnectorNativeAd::adapterWillDismissFullScreenModal(HRNMAdNetworkAdapter*) {
    logIncorrectAdapterNotificationImplementation();
}

void HRNMAdNetworkConnectorNativeAd::adapterDidDismissFullScreenModal(HRNMAdNetworkAdapter*) {
    logIncorrectAdapterNotificationImplementation();
}

void HRNMAdNetworkConnectorNativeAd::adapterWillPresentInterstitial(HRNMAdNetworkAdapter*) {
    logIncorrectAdapterNotificationImplementation();
}

void HRNMAdNetworkConnectorNativeAd::adapterWillDismissInterstitial(HRNMAdNetworkAdapter*) {
    logIncorrectAdapterNotificationImplementation();
}

void HRNMAdNetworkConnectorNativeAd::adapterDidDismissInterstitial(HRNMAdNetworkAdapter*) {
    logIncorrectAdapterNotificationImplementation();
}

// ---- Native express ----

std::optional<std::string> HRNMAdNetworkConnectorNativeExpressAd::assetsFromMediatedNativeAd(
    const std::shared_ptr<HRNMediatedNativeAd>& ad,
    const std::optional<platform::Array>& templateIDs) {
    platform::Dictionary assets;
    std::optional<std::string> headline;
    std::optional<std::string> body;
    std::optional<std::string> callToAction;
    std::vector<std::shared_ptr<HRNNativeAdImage>> images;
    // Fields that belong to one kind of ad go straight into assets, while the shared ones
    // (headline, body, call to action, images) wait in locals until the emptiness test below.
    if (auto appInstall = std::dynamic_pointer_cast<HRNMediatedNativeAppInstallAd>(ad)) {
        if (auto icon = expressImageURLText(appInstall->icon())) assets["icon"] = *icon;
        // The rating is sent as text, so 4.5 becomes "4.5" in the JSON and not a number.
        if (auto rating = appInstall->starRating())
            assets["star_rating"] = expressNumberText(*rating);
        if (auto store = appInstall->store()) assets["store"] = *store;
        if (auto price = appInstall->price()) assets["price"] = *price;
        headline = appInstall->headline();
        body = appInstall->body();
        callToAction = appInstall->callToAction();
        images = appInstall->images();
    }
    if (auto content = std::dynamic_pointer_cast<HRNMediatedNativeContentAd>(ad)) {
        // An ad that is of both kinds counts as a content ad: the app-install assets are cleared
        // and the shared fields overwritten, even by empty ones. The logo travels under the same
        // "icon" key as an app's icon.
        assets.clear();
        if (auto logo = expressImageURLText(content->logo())) assets["icon"] = *logo;
        if (auto advertiser = content->advertiser()) assets["advertiser"] = *advertiser;
        headline = content->headline();
        body = content->body();
        callToAction = content->callToAction();
        images = content->images();
    }
    // Tested before the shared fields are added, so an app-install ad with a headline but no icon,
    // rating, store or price is rejected. Passing this test also proves that one of the casts
    // succeeded, so ad is not null in the next line.
    if (assets.empty()) return std::nullopt;
    if (auto extras = ad->extraAssets(); extras && !extras->empty()) assets["extras"] = *extras;
    if (headline) assets["headline"] = *headline;
    if (body) assets["body"] = *body;
    platform::Array imageURLs;
    // Images without a URL are skipped, and the "images" key is left out altogether when none
    // remain.
    for (const auto& image : images)
        if (auto url = expressImageURLText(image)) imageURLs.push_back(*url);
    if (!imageURLs.empty()) assets["images"] = imageURLs;
    if (callToAction) assets["call_to_action"] = *callToAction;
    // template_id holds the whole list of IDs, or an empty value when the network entry has none;
    // the key is present either way.
    platform::Dictionary wrapped{
        {"template_id", templateIDs ? platform::Value(*templateIDs) : platform::Value()},
        {"assets", assets}};
    return hrn_JSONStringForScript(hrn_JSONSafeDictionary(wrapped));
}

void HRNMAdNetworkConnectorNativeExpressAd::setUpAdapter() {
    // The base call comes first because adapter() is read afterwards. The inner connector then
    // shares that same adapter object instead of setting up a second one.
    HRNMAdNetworkConnector::setUpAdapter();
    nativeAdConnector_->initWithConfigNetworkConfig(mediationConfig(), networkConfig());
    nativeAdConnector_->shareAdapter(adapter());
}

void HRNMAdNetworkConnectorNativeExpressAd::setAdManager(std::weak_ptr<HRNMAdManager> manager) {
    // The manager is copied here and moved in the next line; the other way round, this connector
    // would receive an empty pointer.
    HRNMAdNetworkConnectorNativeAd::setAdManager(manager);
    nativeAdConnector_->setAdManager(std::move(manager));
}

// Hides the base setter, which is not virtual. Called through a reference to
// HRNMAdNetworkConnectorNativeAd, it would set the outer connector alone, and the inner one, which
// does the asking, would send empty lists.
void HRNMAdNetworkConnectorNativeExpressAd::setAdLoaderConfiguration(
    std::shared_ptr<HRNAdLoaderConfiguration> configuration) {
    HRNMAdNetworkConnectorNativeAd::setAdLoaderConfiguration(configuration);
    nativeAdConnector_->setAdLoaderConfiguration(std::move(configuration));
}

void HRNMAdNetworkConnectorNativeExpressAd::getAdFromAdapterWithType(
    const std::shared_ptr<HRNAdType>& adType) {
    // Kept because the ad size is needed later, when the template's view is made.
    adType_ = adType;
    const auto& adapter = this->adapter();
    if (!adapter || !platform::runtime::respondsTo(
                        *adapter, HRNMAdNetworkAdapter::kGetNativeAdWithAdTypesOptions)) {
        // Reported from here: the waterfall hears only this connector.
        HRNMAdNetworkConnectorNativeAd::getAdFromAdapterWithType(adType);
        return;
    }
    nativeAdConnector_->getAdFromAdapterWithType(adType);
}

void HRNMAdNetworkConnectorNativeExpressAd::adapterDidReceiveMediatedNativeAd(
    HRNMAdNetworkAdapter* reporter,
    const std::shared_ptr<HRNMediatedNativeAd>& mediatedNativeAd) {
    if (!isOwnAdapter(reporter)) return;
    auto keep = self();
    const auto& entry = networkConfig();
    // A null ad and an ad whose assets cannot be written take the same path and fail the network.
    // A missing network entry does not fail here; it just means no template IDs.
    auto assets = mediatedNativeAd ? assetsFromMediatedNativeAd(
                                         mediatedNativeAd,
                                         entry ? entry->nativeExpressTemplateIDs() : std::nullopt)
                                   : std::nullopt;
    if (!assets) {
        fail(platform::Error::withDescription(kAssetsErrorDomain, 0,
                                              "Unable to convert native ad assets to JSON."));
        return;
    }
    loadNativeExpressHTMLTemplateForMediatedNativeAd(mediatedNativeAd, *assets);
}

void HRNMAdNetworkConnectorNativeExpressAd::adapterDidFailAd(HRNMAdNetworkAdapter* reporter,
                                                             const platform::Error& error) {
    if (!isOwnAdapter(reporter)) return;
    fail(error);
}

void HRNMAdNetworkConnectorNativeExpressAd::adapterDidGetAdClick(HRNMAdNetworkAdapter* reporter) {
    HRNMClass::HRNMAdNetworkConnector::adapterDidGetAdClick(reporter);
}

void HRNMAdNetworkConnectorNativeExpressAd::adapterClickDidOccurInBanner(
    HRNMAdNetworkAdapter* reporter,
    const std::shared_ptr<platform::ui::View>& view) {
    HRNMClass::HRNMAdNetworkConnector::adapterClickDidOccurInBanner(reporter, view);
}

// The common exit for failures, before and after the page loads. Setting answered_ first makes
// later load events of the template view return early, so one ad is not reported twice.
void HRNMAdNetworkConnectorNativeExpressAd::fail(const platform::Error& error) {
    auto keep = self();
    answered_ = true;
    if (auto manager = adManager()) manager->adRequestFailedFromConnectorWithError(keep, error);
}

void HRNMAdNetworkConnectorNativeExpressAd::loadNativeExpressHTMLTemplateForMediatedNativeAd(
    const std::shared_ptr<HRNMediatedNativeAd>& ad,
    const std::string& assets) {
    const auto& entry = networkConfig();
    const auto html = entry ? entry->nativeExpressHTMLTemplate() : std::nullopt;
    // html is empty when there is no network entry, so past this check entry can be used without
    // another test.
    if (!html) {
        fail(HRNRequestError::errorWithCodeCustomMessage(
            kHRNErrorInternalError, "The native express answer has no HTML template."));
        return;
    }
    std::optional<platform::net::URL> baseURL;
    if (auto base = entry->nativeExpressAdBaseURL()) baseURL = platform::net::URL::parse(*base);
    mediatedAd_ = wrapMediatedNativeAd(ad);
    // The handlers are stored in the wrapped ad, which this connector owns. A strong pointer in
    // them would form a cycle and keep both alive for good.
    std::weak_ptr<HRNMClass::HRNMAdNetworkConnector> weak = self();
    // The network's pings, as the waterfall adds them to a native ad it hands on.
    mediatedAd_->addClickHandler([weak] {
        if (auto owner = weak.lock()) owner->reportClick();
    });
    mediatedAd_->addImpressionHandler([weak] {
        if (auto owner = weak.lock()) owner->reportImpression();
    });
    // Detaches the monitor of an earlier ad before a new view replaces the old one, so a late
    // impression of that ad is not counted for this one.
    if (impressionMonitor_) impressionMonitor_->setDelegate({});
    impressionMonitor_.reset();
    // With no ad type the view starts at zero size.
    const platform::render::Size size =
        adType_ ? HRNAdSizeToCGSize(adType_->adSize()) : platform::render::Size();
    templateView_ = HRNAdView::create(platform::ui::Rect(platform::ui::Point(), size));
    templateView_->configureAsBannerAdView();
    auto me = std::dynamic_pointer_cast<HRNMAdNetworkConnectorNativeExpressAd>(self());
    templateView_->setDelegate(std::static_pointer_cast<HRNAdViewDelegateProtocol>(me));
    // The state is set before the load starts, since the finish and failure callbacks depend on
    // it: they ignore events while answered_ is true, which is also its initial value.
    pendingAssets_ = assets;
    answered_ = false;
    templateView_->loadHTMLStringBaseURL(*html, baseURL);
}

bool HRNMAdNetworkConnectorNativeExpressAd::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::net::URLRequest& request,
    platform::web::NavigationType type) {
    // Lets the template's own load and its other non-tap navigation go ahead; just link taps in
    // the current template view are caught.
    if (adView != templateView_ || type != platform::web::NavigationType::LinkClicked) return true;
    // A tapped link is the ad's click, reported to the network; the page stays.
    if (mediatedAd_) {
        // A link whose query holds asset=headline reports "headline" as the tapped asset. A link
        // without that item still counts as a click, with no asset name.
        auto keep = self();
        mediatedAd_->reportClickOnAssetWithWithNameViewViewController(
            expressQueryItem(request.url, "asset"), adView, viewControllerForPresentingModalView());
    }
    return false;
}

void HRNMAdNetworkConnectorNativeExpressAd::adViewDidFinishLoad(
    const std::shared_ptr<HRNAdView>& adView) {
    // Ignores a view that has since been replaced and any further load after the first answer.
    if (adView != templateView_ || answered_) return;
    auto keep = self();
    answered_ = true;
    // The JSON is pasted in unquoted, so the page's function receives an object and not a string.
    // The comma operator discards the function's return value and yields 'taken'. A page without
    // the function yields an empty string, and one whose function throws never gets as far as
    // 'taken'; both fail the check below.
    const std::string script = std::string("(typeof ") + kRenderFunction + " === 'function') ? (" +
                               kRenderFunction + "(" + pendingAssets_ + "), 'taken') : ''";
    if (adView->stringByEvaluatingJavaScriptFromString(script) != "taken") {
        fail(HRNRequestError::errorWithCodeCustomMessage(
            kHRNErrorInternalError, "The native express template did not take the ad's assets."));
        return;
    }
    // Shown from now on (a banner's ad view is hidden until its ad has rendered).
    adView->setHidden(false);
    if (auto manager = adManager()) manager->adRequestReturnsFromConnectorWithView(keep, adView);
    // Monitoring starts after the manager has received the view. The local monitor keeps the
    // object alive during startMonitoring, because an impression reported at once would reset
    // impressionMonitor_ from inside that call.
    auto monitor = HRNImpressionMonitor::create(
        adView, mediationConfig() ? mediationConfig()->impressionDefinition() : 0);
    impressionMonitor_ = monitor;
    monitor->setDelegate(std::dynamic_pointer_cast<HRNMAdNetworkConnectorNativeExpressAd>(keep));
    monitor->startMonitoring();
}

void HRNMAdNetworkConnectorNativeExpressAd::adViewDidFailLoadWithError(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::Error& error) {
    // Once the page has answered, a later load failure no longer changes the result already given
    // to the manager.
    if (adView != templateView_ || answered_) return;
    fail(error);
}

void HRNMAdNetworkConnectorNativeExpressAd::impressionMonitorDidMonitorImpression(
    HRNImpressionMonitor&) {
    auto keep = self();
    // Goes through the wrapped ad, so the impression handler added at load time can send the
    // network's ping. The monitor is then detached and dropped, which limits it to one impression
    // per ad.
    if (mediatedAd_) mediatedAd_->reportImpression();
    if (impressionMonitor_) impressionMonitor_->setDelegate({});
    impressionMonitor_.reset();
}

// ---- Notifications ----

namespace {
// The adapter's ad is passed as the sender, which lets an observer listen for one particular ad.
void postFromMediatedNativeAd(const char* name, const HRNMediatedNativeAd* ad) {
    platform::NotificationCenter::defaultCenter().post(name, ad);
}
}  // namespace

// This and the functions below differ just in the notification name. They are static and hold no
// state, so nothing here filters repeats: two calls post two notifications.
void HRNMediatedNativeAdNotificationSource::mediatedNativeAdDidRecordImpression(
    const HRNMediatedNativeAd* ad) {
    postFromMediatedNativeAd(HRNNativeAd::kMediatedNativeAdDidRecordImpressionNotification, ad);
}

void HRNMediatedNativeAdNotificationSource::mediatedNativeAdDidRecordClick(
    const HRNMediatedNativeAd* ad) {
    postFromMediatedNativeAd(HRNNativeAd::kMediatedNativeAdDidRecordClickNotification, ad);
}

void HRNMediatedNativeAdNotificationSource::mediatedNativeAdWillPresentScreen(
    const HRNMediatedNativeAd* ad) {
    postFromMediatedNativeAd(HRNNativeAd::kMediatedNativeAdWillPresentScreenNotification, ad);
}

void HRNMediatedNativeAdNotificationSource::mediatedNativeAdWillDismissScreen(
    const HRNMediatedNativeAd* ad) {
    postFromMediatedNativeAd(HRNNativeAd::kMediatedNativeAdWillDismissScreenNotification, ad);
}

void HRNMediatedNativeAdNotificationSource::mediatedNativeAdDidDismissScreen(
    const HRNMediatedNativeAd* ad) {
    postFromMediatedNativeAd(HRNNativeAd::kMediatedNativeAdDidDismissScreenNotification, ad);
}

void HRNMediatedNativeAdNotificationSource::mediatedNativeAdWillLeaveApplication(
    const HRNMediatedNativeAd* ad) {
    postFromMediatedNativeAd(HRNNativeAd::kMediatedNativeAdWillLeaveApplicationNotification, ad);
}
