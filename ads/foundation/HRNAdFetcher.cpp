/*
 * Performs one ad fetch per object and reports the outcome to a weakly held delegate. A fetch
 * starts from a request, or from an ad whose headers have already arrived; response headers are
 * turned into ad properties and app-wide settings, then the body becomes the ad's HTML. Success
 * and empty answers end in completedURLConnection, while errors go through
 * resourceFailedToLoadWithErrorResponseCode, which also cancels. The flags for started, completed
 * and notified keep these paths apart, since callbacks can arrive while the connection is still
 * being started.
 */
#include "ads/foundation/HRNAdFetcher.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNApplicationContentHashing.h"
#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNCSI.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/foundation/HRNLocationService.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNTokenDispenser.h"
#include "ads/foundation/HRNURLRequestAdditions.h"
#include "ads/rendering/opener/HRNSwipeToViewControllerConfigurations.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::Dictionary;
using platform::Value;

std::string lowercased(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The header's value when it is a text.
const std::string* stringHeader(const Dictionary& headers, const char* name) {
    // The result points into the dictionary, so it is valid only while that entry exists.
    auto found = headers.find(name);
    return found == headers.end() ? nullptr : found->second.string();
}

// The header's value as a text (a number in its decimal form); std::nullopt when absent.
std::optional<std::string> textHeader(const Dictionary& headers, const char* name) {
    auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    const Value& value = found->second;
    if (value.string()) return *value.string();
    if (value.isInteger()) return std::to_string(value.asInteger());
    if (value.isReal()) {
        char text[64];
        // Six significant digits are kept: 30.5 becomes "30.5".
        std::snprintf(text, sizeof text, "%g", value.asReal());
        return std::string(text);
    }
    if (value.isBool()) return value.asBool() ? "1" : "0";
    // A value of another kind, such as a list, counts as absent.
    return std::nullopt;
}

// An absent header reads as false. A caller that must tell the two apart has to look for the key
// itself, as the x-hsdk-use-https step does.
bool boolHeader(const Dictionary& headers, const char* name) {
    auto found = headers.find(name);
    return found != headers.end() && HRNValueBoolValue(found->second);
}

// The header split at whitespace into URLs with a non-empty text; std::nullopt when none.
std::optional<std::vector<platform::net::URL>> URLsFromHeader(const std::string& text) {
    std::vector<platform::net::URL> urls;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        // Trailing whitespace leaves end equal to i, so no empty word is parsed. For "u1 u2" the
        // passes take positions 0 to 2 and 3 to 5, end excluded. A word that does not parse is
        // dropped without losing the others.
        if (end > i) {
            auto url = platform::net::URL::parse(text.substr(i, end - i));
            if (url && !url->absoluteString().empty()) urls.push_back(*url);
        }
        i = end;
    }
    if (urls.empty()) return std::nullopt;
    return urls;
}

// Names keep their case here; processHTTPHeaders lowercases them. If a name repeats, the last
// value wins.
Dictionary dictionaryFromHeaderFields(const platform::net::HeaderFields& fields) {
    Dictionary headers;
    for (const auto& [name, value] : fields.entries())
        headers.insert_or_assign(name, value);
    return headers;
}

}  // namespace

std::shared_ptr<HRNAdFetcher> HRNAdFetcher::create() {
    return std::shared_ptr<HRNAdFetcher>(new HRNAdFetcher());
}

HRNAdFetcher::HRNAdFetcher() : adConnection_(std::make_shared<HRNURLConnection>()) {
    char name[64];
    // The address in the name tells the timers of fetchers alive at the same time apart.
    std::snprintf(name, sizeof name, "HRNAdFetcher (%p)", static_cast<const void*>(this));
    timer_ = HRNTiming::create(std::string(name));
}

HRNAdFetcher::~HRNAdFetcher() {
    // The delegate goes first, so nothing that happens during the cancel can reach it.
    delegate_.reset();
    adConnection_->cancel();
}

const std::set<std::string>& HRNAdFetcher::whitelistedDomains() {
    // Built at the first call and kept for the life of the process, so a later change of the
    // setting has no effect. It is never deleted and so stays usable during static destruction.
    static const std::set<std::string>* domains = [] {
        auto* set = new std::set<std::string>();
        auto setting = HRNSettingValue("whitelisted_ad_request_domains");
        // A configured list replaces the default host instead of adding to it. An empty list
        // therefore leaves no host that gets a token.
        if (setting && setting->array()) {
            for (const auto& host : *setting->array())
                if (host.string()) set->insert(*host.string());
        } else {
            set->insert(kDefaultAdRequestHost);
        }
        return set;
    }();
    return *domains;
}

std::optional<platform::net::HeaderFields> HRNAdFetcher::requestHeadersForURL(
    const platform::net::URL& url) {
    // The bearer token goes out only over https and only to a listed host. The scheme is compared
    // without regard to case; the host must equal a listed text exactly, so a subdomain needs its
    // own entry.
    if (lowercased(url.scheme()) != "https" || !whitelistedDomains().contains(url.host()))
        return std::nullopt;
    auto token = HRNTokenDispenser::sharedInstance()->token();
    if (!token) return std::nullopt;
    // Kept so that processHTTPHeaders can refresh the very token that was sent when the server
    // asks for it to be cleared.
    signedInAdsToken_ = token;
    platform::net::HeaderFields headers;
    headers.set("Authorization", "Bearer " + *token);
    return headers;
}

bool HRNAdFetcher::fetchRequestURLDelegateError(
    const std::optional<platform::net::URLRequest>& request,
    std::weak_ptr<HRNAdFetcherDelegate> delegate,
    platform::Error* error) {
    return fetchRequestURLDelegateResponseHeadersResponseAdError(
        request, std::move(delegate), std::nullopt, std::make_shared<HRNAd>(), error);
}

bool HRNAdFetcher::fetchRemainingContentForAdHeadersDelegateError(
    const std::shared_ptr<HRNAd>& ad,
    const Dictionary& headers,
    std::weak_ptr<HRNAdFetcherDelegate> delegate,
    platform::Error* error) {
    std::optional<platform::net::URLRequest> request;
    // An ad that already has its HTML needs no load. The request then stays empty, and the common
    // fetch treats the connection as completed and delivers the ad from its present content.
    if (ad && ad->adHTML().empty()) {
        std::optional<platform::net::HeaderFields> authorization;
        if (ad->adURL()) authorization = requestHeadersForURL(*ad->adURL());
        request = hrn_requestForURL(ad->adURL(), std::nullopt, authorization, std::nullopt);
    }
    return fetchRequestURLDelegateResponseHeadersResponseAdError(request, std::move(delegate),
                                                                 headers, ad, error);
}

bool HRNAdFetcher::fetchRequestURLDelegateResponseHeadersResponseAdError(
    const std::optional<platform::net::URLRequest>& request,
    std::weak_ptr<HRNAdFetcherDelegate> delegate,
    const std::optional<Dictionary>& responseHeaders,
    const std::shared_ptr<HRNAd>& ad,
    platform::Error* error) {
    // An object fetches once. A second call fails before any state changes and does not call the
    // delegate, so a running fetch is not disturbed.
    if (hasStartedFetch_) {
        if (error)
            *error = HRNRequestError::errorWithCodeCustomMessage(
                kHRNErrorNetworkError,
                "Could not start fetch. This object has already been used to fetch.");
        return false;
    }
    // Holds the object for the whole call, as a delegate may drop the last outside reference from
    // within a callback.
    auto self = shared_from_this();
    hasStartedFetch_ = true;
    markFetchStart();
    // Delegate and ad must be set before the connection starts, because callbacks during the start
    // use both.
    delegate_ = std::move(delegate);
    ad_ = ad ? ad : std::make_shared<HRNAd>();
    // The kind starts as an HTML ad before the load starts, so that the headers of an answer
    // delivered from the cache during the start decide it.
    ad_->setResponseType(kHRNAdResponseTypeHTML);

    std::optional<platform::Error> startError;
    if (request) {
        platform::Error connectionError;
        // An ad answer is read whole: small, and over within its deadline.
        platform::net::URLRequest limited = *request;
        limited.limits = kHRNAdAnswerLimits;
        if (!adConnection_->startWithRequestURL(limited, self, &connectionError)) {
            if (error)
                *error = HRNRequestError::errorWithCodeCustomMessage(
                    kHRNErrorNetworkError, "Failed to start ad connection.");
            // The failure is only noted here and reported further down, after the given headers
            // have been applied to the ad.
            adConnectionHasCompleted_ = true;
            startError = connectionError;
        }
    } else {
        // With nothing to load the connection counts as completed, which leads to the posted
        // completion at the end.
        adConnectionHasCompleted_ = true;
    }

    // If these headers make the ad type invalid, that failure is reported first and drops the
    // delegate, so a start error after it is not reported to the delegate as well.
    if (responseHeaders) processHTTPHeaders(*responseHeaders);

    // A failed start is told in two ways: the delegate is called here, before the return, and the
    // caller gets false with its error filled in.
    if (startError) {
        // The transport's own refusal (a request error of code 2) goes to the delegate.
        resourceFailedToLoadWithErrorResponseCode(
            startError->domain == kHRNErrorDomain
                ? HRNRequestError::errorWithCodeCustomMessage(startError->code,
                                                              startError->localizedDescription())
                : HRNRequestError::errorWithCodeUnderlyingError(kHRNErrorNetworkError, *startError),
            0);
        return false;
    }
    if (adConnectionHasCompleted_) {
        // Posting to the main queue keeps this completion out of the current call, and the weak
        // pointer lets a dropped fetcher go without waiting for the block. If an answer already
        // completed during the start, hasNotifiedDelegate_ turns the posted call into a no-op.
        std::weak_ptr<HRNAdFetcher> weak = self;
        platform::OperationQueue::main()->addOperationWithBlock([weak] {
            if (auto fetcher = weak.lock()) fetcher->completedURLConnection();
        });
    }
    return true;
}

void HRNAdFetcher::cancel() {
    // With the delegate dropped, a completion that still runs after this finds nobody to tell.
    delegate_.reset();
    adConnection_->cancel();
    adConnectionHasCompleted_ = true;
}

// The order of the tests is the priority: mediation, then native, then custom rendering, with HTML
// as the fallback. An answer marked as both mediation and native is therefore treated as
// mediation.
int64_t HRNAdFetcher::adResponseTypeFromHeadersRequestError(
    const Dictionary& headers,
    std::optional<HRNRequestError>* error) const {
    if (boolHeader(headers, "x-hsdk-mediation")) {
        const std::string* type = stringHeader(headers, "content-type");
        // A prefix match, so "application/json; charset=utf-8" is accepted too. Mediation with any
        // other content type is the one case that gives the invalid type.
        if (type && type->rfind("application/json", 0) == 0) return kHRNAdResponseTypeMediation;
        if (error)
            *error = HRNRequestError::errorWithCodeRequest(kHRNErrorServerError, request_.get());
        return kHRNAdResponseTypeInvalid;
    }
    auto format = textHeader(headers, "x-hsdk-ad-format");
    if (format && lowercased(*format) == "native") return kHRNAdResponseTypeNative;
    if (boolHeader(headers, "x-hsdk-custom-rendering-allowed"))
        return kHRNAdResponseTypeCustomRendering;
    return kHRNAdResponseTypeHTML;
}

// May run several times in one fetch, for given headers, redirects and cached answers. What a
// header does when absent differs from step to step: some steps keep the earlier value, others
// reset it.
void HRNAdFetcher::processHTTPHeaders(const Dictionary& received) {
    auto self = shared_from_this();
    Dictionary headers;
    // HTTP header names ignore case, and the lookups below use lower case.
    for (const auto& [name, value] : received)
        headers.insert_or_assign(lowercased(name), value);

    // The ad collects headers over all batches, newer values replacing older ones, but the steps
    // below read only the current batch.
    Dictionary merged = ad_->responseHeaders();
    for (const auto& [name, value] : headers)
        merged.insert_or_assign(name, value);
    ad_->setResponseHeaders(std::move(merged));

    std::optional<HRNRequestError> typeError;
    const int64_t type = adResponseTypeFromHeadersRequestError(headers, &typeError);
    ad_->setResponseType(type);
    // Reporting also cancels the fetch and drops the delegate. The method does not return here, so
    // the remaining headers are still applied.
    if (type == kHRNAdResponseTypeInvalid && typeError)
        resourceFailedToLoadWithErrorResponseCode(*typeError, 0);

    if (const std::string* text = stringHeader(headers, "x-hsdk-click-tracking-urls"))
        if (auto urls = URLsFromHeader(*text)) ad_->addClickURLsFromArray(*urls);
    if (const std::string* text = stringHeader(headers, "x-hsdk-tracking-urls"))
        if (auto urls = URLsFromHeader(*text)) ad_->addImpressionURLsFromArray(*urls);
    if (const std::string* text = stringHeader(headers, "x-hsdk-manual-tracking-urls"))
        if (auto urls = URLsFromHeader(*text)) ad_->addManualImpressionURLsFromArray(*urls);

    auto& defaults = platform::UserDefaults::standard();
    const std::string* optedOut = stringHeader(headers, "x-hsdk-content-url-opted-out");
    // Only the exact text "false" turns content hashing on. An absent header or any other value
    // stops it and removes the stored setting.
    if (optedOut && *optedOut == "false") {
        HRNApplicationContentHashing::sharedInstance()->startContentHashing();
        defaults.set(HRNSettingKey("content_url_enabled"), true);
    } else {
        HRNApplicationContentHashing::sharedInstance()->stopContentHashing();
        defaults.remove(HRNSettingKey("content_url_enabled"));
    }

    // Stored in the user defaults, so it outlasts this ad; an absent header leaves the stored
    // choice alone.
    if (const std::string* text = stringHeader(headers, "x-hsdk-render-in-browser"))
        defaults.set(HRNSettingKey("render_in_browser"), HRNValueBoolValue(Value(*text)));

    std::optional<Value> viewability;
    if (const std::string* text = stringHeader(headers, "x-hsdk-viewability"))
        viewability = hrn_decodedJSONObjectError(*text, nullptr);
    // Runs for each batch: without the header it passes std::nullopt, in place of what an earlier
    // batch gave.
    ad_->setViewabilityConfigurations(std::move(viewability));

    if (const std::string* text = stringHeader(headers, "x-hsdk-use-displayed-impression"))
        if (HRNValueBoolValue(Value(*text))) ad_->setImpressionDefinition(1);

    if (auto orientation = textHeader(headers, "x-hsdk-orientation"))
        if (uint64_t mask = HRNInterfaceOrientationMaskFromString(*orientation))
            ad_->setSupportedOrientations(mask);

    // An empty value is skipped because strtod would read it as 0, which passes the check below. A
    // negative interval is ignored, 0 is passed on, and "30" gives 30 seconds.
    if (auto rate = textHeader(headers, "x-hsdk-refresh-rate"); rate && !rate->empty()) {
        const double seconds = std::strtod(rate->c_str(), nullptr);
        if (seconds >= 0) ad_->setReloadInterval(seconds);
    }

    // These three are set from each batch, so a missing header passes on no dialog text and no
    // custom size, and enables scrolling.
    ad_->setDebugDialogString(textHeader(headers, "x-hsdk-debug-dialog"));
    ad_->setCustomAdSizeString(textHeader(headers, "x-hsdk-ad-size"));
    ad_->setScrollEnabled(!boolHeader(headers, "x-hsdk-disable-activation-and-scroll"));

    // A present header overwrites the stored choice. Without it an earlier choice stays, and false
    // is written only if nothing was stored yet.
    if (headers.contains("x-hsdk-use-https"))
        defaults.set(HRNSettingKey("use_https"), boolHeader(headers, "x-hsdk-use-https"));
    else if (!defaults.object(HRNSettingKey("use_https")))
        defaults.set(HRNSettingKey("use_https"), false);

    auto tokenStatus = textHeader(headers, "x-hsdk-oauth-token-status");
    // Acts only if this fetcher sent a token. Forgetting it afterwards keeps a second batch with
    // the same header from refreshing again.
    if (tokenStatus && lowercased(*tokenStatus) == "clear" && signedInAdsToken_) {
        HRNTokenDispenser::sharedInstance()->refreshToken(*signedInAdsToken_);
        signedInAdsToken_.reset();
    }

    auto fluid = textHeader(headers, "x-hsdk-fluid");
    // Only ever switches fluid on; a later batch without the header does not switch it off.
    if (fluid && lowercased(*fluid) == "height") ad_->setFluid(true);

    if (auto queryID = textHeader(headers, "x-hsdk-hws-query-id"))
        HRNCSI::sharedInstance()->setHWSQueryID(*queryID);

    // Set on the shared service for each batch, so an answer without the header withdraws the
    // authorization.
    HRNLocationService::sharedInstance()->setPublisherAuthorized(
        boolHeader(headers, "x-hsdk-auto-collect-location"));

    if (const std::string* text = stringHeader(headers, "x-hsdk-swipe-to-view-controller")) {
        auto configurations = hrn_decodedJSONObjectError(*text, nullptr);
        // An empty dictionary is ignored here, whereas the click protection below accepts one.
        if (configurations && configurations->dictionary() && configurations->size() >= 1)
            ad_->setSwipeToViewControllerConfigurations(
                HRNSwipeToViewControllerConfigurations::initWithSwipeConfigurations(
                    *configurations->dictionary()));
    }

    if (const std::string* text = stringHeader(headers, "x-hsdk-auto-protection-configuration")) {
        auto configuration = hrn_decodedJSONObjectError(*text, nullptr);
        if (configuration && configuration->dictionary())
            ad_->setAutoClickProtection(
                HRNAutoClickProtection::initWithDictionary(*configuration->dictionary()));
    }
}

void HRNAdFetcher::completedURLConnection() {
    // Reached both from the finished load and from the posted block. It goes on only when the
    // connection has completed and no outcome has been delivered from here yet.
    if (!adConnectionHasCompleted_ || hasNotifiedDelegate_) return;
    auto self = shared_from_this();
    markFetchComplete();
    auto delegate = delegate_.lock();
    // Success needs a valid type and some HTML. A valid type with an empty body, such as a 200
    // answer without content, is a no-fill; an invalid type is an internal error.
    if (ad_->responseType() != kHRNAdResponseTypeInvalid && !ad_->adHTML().empty()) {
        if (delegate) delegate->adFetcherDidFetchAd(*this, ad_);
    } else {
        const int64_t code = ad_->responseType() != kHRNAdResponseTypeInvalid
                                 ? kHRNErrorNoFill
                                 : kHRNErrorInternalError;
        if (delegate)
            delegate->adFetcherDidFailToFetchAdWithErrorResponseCode(
                *this, ad_, HRNRequestError::errorWithCode(code), 0);
    }
    hasNotifiedDelegate_ = true;
}

void HRNAdFetcher::resourceFailedToLoadWithErrorResponseCode(const HRNRequestError& error,
                                                             int64_t responseCode) {
    auto self = shared_from_this();
    // The delegate must hear of the failure before cancel, which drops it.
    if (auto delegate = delegate_.lock())
        delegate->adFetcherDidFailToFetchAdWithErrorResponseCode(*this, ad_, error, responseCode);
    cancel();
}

void HRNAdFetcher::markFetchStart() {
    timer_->start();
}

void HRNAdFetcher::markFetchComplete() {
    timer_->end();
}

std::optional<platform::Error> HRNAdFetcher::connectionShouldRedirectToURL(
    HRNURLConnection&,
    const platform::net::URL&) {
    return std::nullopt;
}

void HRNAdFetcher::connectionLoadDidReceiveRedirectResponse(
    HRNURLConnection&,
    const platform::net::HTTPURLResponse& response) {
    // Headers on a redirect hop count too: they are merged into the ad before the final answer
    // arrives.
    if (response.isHTTP())
        processHTTPHeaders(dictionaryFromHeaderFields(response.allHeaderFields()));
}

bool HRNAdFetcher::connectionLoadShouldUseCachedResponse(
    HRNURLConnection&,
    const platform::net::HTTPURLResponse& response) {
    // The headers must be processed first, since they set the type that the next line tests. Only
    // mediation answers are taken from the cache.
    processHTTPHeaders(dictionaryFromHeaderFields(response.allHeaderFields()));
    return ad_->responseType() == kHRNAdResponseTypeMediation;
}

void HRNAdFetcher::connectionLoadDidReceiveCachedResponse(HRNURLConnection&,
                                                          const HRNCachedURLResponse& response) {
    processHTTPHeaders(dictionaryFromHeaderFields(response.response().allHeaderFields()));
}

void HRNAdFetcher::connectionLoadDidFinishBaseURL(
    HRNURLConnection& connection,
    const std::optional<std::string>& body,
    const std::optional<platform::net::URL>& baseURL) {
    auto self = shared_from_this();
    // An error status is a failure whatever body came with it.
    const auto& response = connection.response();
    if (response && response->isHTTP() && response->statusCode() >= 400) {
        connectionLoadDidFailHttpStatusCode(connection, std::nullopt, response->statusCode());
        return;
    }
    // A missing body is stored as empty text, which completedURLConnection reports as a no-fill.
    // HTML and base URL are set before that call because it hands the ad to the delegate.
    ad_->setAdHTML(body.value_or(""));
    ad_->setAdBaseURL(baseURL);
    adConnectionHasCompleted_ = true;
    completedURLConnection();
}

void HRNAdFetcher::connectionLoadDidFailHttpStatusCode(
    HRNURLConnection&,
    const std::optional<platform::Error>& failure,
    int64_t status) {
    auto self = shared_from_this();
    // The ad goes to the delegate along with the error, so its content is emptied first.
    ad_->setAdHTML("");
    ad_->setAdBaseURL(std::nullopt);
    const HRNRequest* request = request_.get();
    std::optional<HRNRequestError> error;
    // The status picks the error: 400 is an invalid request, anything above, such as 503, a server
    // error. Below 400 the load itself failed: -1 means an invalid response, any other value a
    // network error.
    if (status == 400) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "Server rejected ad parameters. Typically this is because the ad unit ID is "
            "incorrect.");
        error = HRNRequestError::errorWithCodeRequest(kHRNErrorInvalidRequest, request);
    } else if (status > 400) {
        error = HRNRequestError::errorWithCodeRequestHTTPStatusCode(kHRNErrorServerError, request,
                                                                    status);
    } else {
        // The load's own failure (an answer too large or too slow, a lost connection) is kept
        // as the underlying error, so that the reason is not lost.
        std::optional<platform::Error> underlying;
        // Only failures in the URL error domain are attached; one from another domain is left out
        // of the reported error.
        if (failure && failure->domain == platform::net::kURLErrorDomain) underlying = failure;
        error = HRNRequestError::errorWithCodeRequestHTTPStatusCodeCustomMessageUnderlyingError(
            status == -1 ? kHRNErrorReceivedInvalidResponse : kHRNErrorNetworkError, request,
            status, std::nullopt, underlying);
    }
    resourceFailedToLoadWithErrorResponseCode(*error, status);
}
