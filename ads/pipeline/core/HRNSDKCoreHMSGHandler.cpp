/*
 * Turns messages from the SDK-core page into calls on a delegate, and makes HTTP(S) requests on
 * the page's behalf. An action table maps each message name to a method; the answer messages copy
 * their parameters and post a delegate call to the main queue. A fetch message is decoded, checked
 * and given a fetcher, which is kept in a map under the page's own request ID until its result
 * comes back. Success and failure both end in one reply, queued as a script command on the page.
 * The map is shared state behind a mutex, and an ID must be registered before its fetch starts,
 * because results find their ID through the map.
 */
#include "ads/pipeline/core/HRNSDKCoreHMSGHandler.h"

#include <cctype>

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/foundation/HRNURLRequestAdditions.h"
#include "ads/pipeline/core/HRNSDKCoreWebView.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PropertyList.h"

namespace {

using platform::Dictionary;
using platform::Value;
using Parameters = HRNHMSGHandler::Parameters;

// Tells a missing key (std::nullopt) from a present but empty value, so a message without
// "request_id" reaches the delegate with no ID rather than an empty one.
std::optional<std::string> parameter(const Parameters& parameters, const char* key) {
    auto found = parameters.find(key);
    if (found == parameters.end()) return std::nullopt;
    return found->second;
}

// The copy keeps every parameter, "request_id" included, and owns its contents, so it can outlive
// the message that brought it.
Dictionary dictionaryOf(const Parameters& parameters) {
    Dictionary dictionary;
    for (const auto& [key, value] : parameters)
        dictionary[key] = value;
    return dictionary;
}

// A JSON value as the text a page's identifier is compared by.
std::optional<std::string> identifierText(const Value* value) {
    // Text passes unchanged, the integer 7 and the real 7.0 both become "7", and a missing value,
    // a boolean, a list or an object gives std::nullopt. The two spellings of 7 must agree,
    // because the result is the key that detects a repeated fetch.
    if (!value) return std::nullopt;
    if (value->string()) return *value->string();
    if (value->isInteger()) return std::to_string(value->asInteger());
    if (value->isNumber()) {
        // The range is tested before the cast, since converting a double outside int64_t is
        // undefined. The upper bound is exclusive because 2^63 itself does not fit. NaN fails the
        // comparisons and goes on to the serializer, whose failure becomes an empty text.
        const double number = value->asReal();
        // A whole number within 64 bits reads as one; any other stays as JSON writes it.
        if (number >= -0x1p63 && number < 0x1p63 &&
            number == static_cast<double>(static_cast<int64_t>(number)))
            return std::to_string(static_cast<int64_t>(number));
        return platform::json::serialize(*value).value_or("");
    }
    return std::nullopt;
}

// std::tolower is undefined for negative values, which a plain char can hold for bytes above 127;
// hence the cast through unsigned char.
std::string lowercased(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The "response" member of a fetch reply.
Dictionary responseOf(const std::shared_ptr<HRNAd>& ad,
                      const std::string& requestID,
                      int64_t responseCode) {
    // Without an ad the list stays empty and the body is an empty text, so the reply has the same
    // four members on success and failure and the page's script need not test for them.
    platform::Array headers;
    if (ad) {
        for (const auto& [key, value] : ad->responseHeaders()) {
            Dictionary header;
            header["key"] = key;
            header["value"] = value;
            headers.emplace_back(std::move(header));
        }
    }
    Dictionary response;
    response["response_code"] = responseCode;
    response["body"] = ad ? ad->adHTML() : std::string();
    response["http_request_id"] = requestID;
    response["headers"] = std::move(headers);
    return response;
}

// Posts the call to the main queue, even from the main thread, so the delegate runs after the
// message handling has returned. Handler and delegate are looked up when the block runs: if either
// is gone by then, the call is skipped. Whatever the call needs must be captured by value.
template <typename Call>
void toDelegate(const std::weak_ptr<HRNSDKCoreHMSGHandler>& weak, Call call) {
    platform::Queue::main()->async([weak, call] {
        auto handler = weak.lock();
        if (!handler) return;
        if (auto delegate = handler->delegate()) call(*handler, *delegate);
    });
}

}  // namespace

// The table is built on first use and shared by every handler of this class, so its entries
// capture nothing and work on the handler passed in. The downcast relies on the table being used
// with a handler of this class; a new message needs an entry here as well as a method.
const HRNHMSGHandler::ActionBlockDictionary& HRNSDKCoreHMSGHandler::actionBlockDictionary() const {
    static const ActionBlockDictionary actions = {
        {"loadAdURL",
         [](HRNHMSGHandler& h, const std::shared_ptr<HRNAdView>&, const Parameters& p) {
             static_cast<HRNSDKCoreHMSGHandler&>(h).adViewDidReceiveLoadAdURLAction(p);
         }},
        {"loadAd",
         [](HRNHMSGHandler& h, const std::shared_ptr<HRNAdView>&, const Parameters& p) {
             static_cast<HRNSDKCoreHMSGHandler&>(h).adViewDidReceiveLoadAdAction(p);
         }},
        {"invalidRequest",
         [](HRNHMSGHandler& h, const std::shared_ptr<HRNAdView>&, const Parameters& p) {
             static_cast<HRNSDKCoreHMSGHandler&>(h).adViewDidReceiveInvalidAdRequestAction(p);
         }},
        {"loadSdkConstants",
         [](HRNHMSGHandler& h, const std::shared_ptr<HRNAdView>&, const Parameters& p) {
             static_cast<HRNSDKCoreHMSGHandler&>(h).adViewDidReceiveLoadSDKConstantsAction(p);
         }},
        {"fetchHttpRequest",
         [](HRNHMSGHandler& h, const std::shared_ptr<HRNAdView>&, const Parameters& p) {
             static_cast<HRNSDKCoreHMSGHandler&>(h).adViewDidReceiveFetchAdAction(p);
         }},
        {"requestReload",
         [](HRNHMSGHandler& h, const std::shared_ptr<HRNAdView>&, const Parameters&) {
             static_cast<HRNSDKCoreHMSGHandler&>(h).adViewDidReceiveSDKCoreReloadRequest();
         }},
    };
    return actions;
}

// Both values are copied before posting, because the parameters are a reference into the message
// and may be gone when the main queue gets to the block.
void HRNSDKCoreHMSGHandler::adViewDidReceiveLoadAdURLAction(const Parameters& parameters) {
    auto requestID = parameter(parameters, "request_id");
    Dictionary dictionary = dictionaryOf(parameters);
    toDelegate(weak_from_this(), [requestID, dictionary](HRNSDKCoreHMSGHandler& handler,
                                                         HRNSDKCoreHMSGHandlerDelegate& delegate) {
        delegate.SDKCoreHMSGHandlerLoadAdURLWithRequestIDParameters(handler, requestID, dictionary);
    });
}

void HRNSDKCoreHMSGHandler::adViewDidReceiveLoadAdAction(const Parameters& parameters) {
    auto requestID = parameter(parameters, "request_id");
    auto text = parameter(parameters, "fetched_ad");
    platform::Error error;
    // A missing "fetched_ad", text that does not decode, and valid JSON of another kind, such as
    // [1, 2], all take the failure branch below.
    auto ad = text ? hrn_decodedJSONObjectError(*text, &error) : std::nullopt;
    if (!ad || !ad->dictionary()) {
        // An answer that cannot be read is a failure for its requester, who would otherwise
        // wait for ever; the page hears of it too.
        const std::string reason = "The ad of the answer is not a JSON object.";
        toDelegate(weak_from_this(), [requestID, reason](HRNSDKCoreHMSGHandler& handler,
                                                         HRNSDKCoreHMSGHandlerDelegate& delegate) {
            delegate.SDKCoreHMSGHandlerDidReceiveInvalidAdWithRequestIDParameters(
                handler, requestID, Dictionary{{"errors", reason}});
        });
        // The page is told directly rather than through the delegate, so it hears of the failure
        // even when no delegate is set. The request ID is left out of the event when the message
        // had none.
        if (auto page = SDKCoreWebView()) {
            Dictionary info{{"reason", reason}};
            if (requestID) info["request_id"] = *requestID;
            page->postJSNotification("loadAdFailed", info);
        }
        return;
    }
    toDelegate(weak_from_this(), [requestID, ad = *ad](HRNSDKCoreHMSGHandler& handler,
                                                       HRNSDKCoreHMSGHandlerDelegate& delegate) {
        delegate.SDKCoreHMSGHandlerLoadAdWithRequestIDParameters(handler, requestID, ad);
    });
}

// The page's refusal goes on unchanged, its whole parameter set included. It ends in the same
// delegate call as an unreadable ad, where the parameters hold just an "errors" text made here.
void HRNSDKCoreHMSGHandler::adViewDidReceiveInvalidAdRequestAction(const Parameters& parameters) {
    auto requestID = parameter(parameters, "request_id");
    Dictionary dictionary = dictionaryOf(parameters);
    toDelegate(weak_from_this(), [requestID, dictionary](HRNSDKCoreHMSGHandler& handler,
                                                         HRNSDKCoreHMSGHandlerDelegate& delegate) {
        delegate.SDKCoreHMSGHandlerDidReceiveInvalidAdWithRequestIDParameters(handler, requestID,
                                                                              dictionary);
    });
}

void HRNSDKCoreHMSGHandler::adViewDidReceiveLoadSDKConstantsAction(const Parameters& parameters) {
    Dictionary constants = dictionaryOf(parameters);
    toDelegate(weak_from_this(), [constants](HRNSDKCoreHMSGHandler& handler,
                                             HRNSDKCoreHMSGHandlerDelegate& delegate) {
        delegate.SDKCoreHMSGHandlerDidLoadSDKConstants(handler, constants);
    });
}

// Nothing is reloaded here; the request is passed on and the delegate decides when a new page is
// loaded.
void HRNSDKCoreHMSGHandler::adViewDidReceiveSDKCoreReloadRequest() {
    toDelegate(weak_from_this(),
               [](HRNSDKCoreHMSGHandler& handler, HRNSDKCoreHMSGHandlerDelegate& delegate) {
                   delegate.SDKCoreHMSGHandlerDidReceiveSDKCoreUpdateNotification(handler);
               });
}

// Every rejection before the fetch starts is answered with response code 0, which tells the page's
// script that no server was reached. A repeated ID is the exception: it returns silently.
void HRNSDKCoreHMSGHandler::adViewDidReceiveFetchAdAction(const Parameters& parameters) {
    auto text = parameter(parameters, "http_request");
    platform::Error decodingError;
    auto request = hrn_decodedJSONObjectError(text.value_or(""), &decodingError);
    if (!request || !request->dictionary()) {
        // Text that decoded to something other than an object leaves no decoding error behind, so
        // one is made to give the reply a reason. No ID could be read at this point, and the reply
        // carries an empty one.
        if (request) decodingError = hrn_errorWithCode(1, "The HTTP request is not a JSON object.");
        failedToFetchAdForRequestIDWithErrorResponseCode(nullptr, std::nullopt, decodingError, 0);
        return;
    }
    const std::string requestID = identifierText(request->find("http_request_id")).value_or("");
    // This test has to come before the fetcher is registered, since registering does not replace
    // an entry. Test and registration take the lock separately, which relies on messages arriving
    // one after another on the main thread. Requests without an ID share the empty one, so one of
    // them runs at a time.
    if (isFetchInProgressForFetchRequestID(requestID)) return;

    const Value* urlValue = request->find("url");
    const std::string urlText = urlValue && urlValue->string() ? *urlValue->string() : "";
    auto url = urlText.empty() ? std::nullopt : platform::net::URL::parse(urlText);
    // The page may reach the web only: no other scheme is fetched for it.
    const std::string scheme = url ? lowercased(url->scheme()) : "";
    // The scheme was lowercased first, so "HTTPS" passes like "https", while "file" or text that
    // does not parse as a URL is answered with a failure that quotes the URL.
    if (!url || (scheme != "http" && scheme != "https")) {
        failedToFetchAdForRequestIDWithErrorResponseCode(
            nullptr, requestID,
            HRNRequestError::errorWithCodeCustomMessage(
                kHRNErrorInternalError, "Invalid URL (" + urlText + ") requested for fetching"),
            0);
        return;
    }
    std::optional<platform::Data> body;
    if (const Value* post = request->find("post_body"); post && post->string())
        body = platform::Data(reinterpret_cast<const uint8_t*>(post->string()->data()),
                              post->string()->size());
    std::optional<std::string> contentType;
    if (const Value* type = request->find("content_type"); type && type->string())
        contentType = *type->string();
    platform::net::HeaderFields headers;
    bool hasHeaders = false;
    if (const Value* list = request->find("headers"); list && list->array()) {
        // An element without a text "key" and a text "value" is skipped and the rest still count.
        // If none is usable, hasHeaders stays false and the request gets std::nullopt instead of
        // an empty set.
        for (const Value& element : *list->array()) {
            const Value* key = element.find("key");
            const Value* value = element.find("value");
            if (!key || !value || !key->string() || !value->string()) continue;
            headers.set(*key->string(), *value->string());
            hasHeaders = true;
        }
    }
    // A POST only with both a body and its type.
    if (!(body && contentType)) {
        // With "post_body" but no "content_type", or the reverse, both are cleared, so the request
        // is built as if neither had been given.
        body.reset();
        contentType.reset();
    }
    auto fetcher = HRNAdFetcher::create();
    // Registered before the start, because a fetcher may report while it is being started. Its
    // callbacks look the ID up in the map and drop a result they cannot find there.
    setAdFetcherForFetchRequestID(fetcher, requestID);
    auto urlRequest = hrn_requestForURL(
        url, body, hasHeaders ? std::optional(headers) : std::nullopt, contentType);
    platform::Error error;
    if (!fetcher->fetchRequestURLDelegateError(urlRequest, weak_from_this(), &error) &&
        isFetchInProgressForFetchRequestID(requestID)) {
        // A fetch that never started (and was not already answered through the delegate)
        // frees its ID, so that the page may ask again.
        removeAdFetcherForFetchRequestID(requestID);
        failedToFetchAdForRequestIDWithErrorResponseCode(nullptr, requestID, error, 0);
    }
}

// "success" is the text "true", not a JSON boolean, and the page's script must compare it as text.
// An error status such as 404 can also arrive here, since success means that the fetch completed.
void HRNSDKCoreHMSGHandler::fetchedAdForFetchRequestIDResponseCode(const std::shared_ptr<HRNAd>& ad,
                                                                   const std::string& requestID,
                                                                   int64_t responseCode) {
    Dictionary reply;
    reply["success"] = "true";
    reply["response"] = responseOf(ad, requestID, responseCode);
    sendFetchReply(reply);
}

// For a rejected URL with ID "7" the reply reads "success": "false", the reason, and a response
// with code 0, an empty body, "http_request_id": "7" and no headers. An ad passed along with the
// failure still supplies its body and headers.
void HRNSDKCoreHMSGHandler::failedToFetchAdForRequestIDWithErrorResponseCode(
    const std::shared_ptr<HRNAd>& ad,
    const std::optional<std::string>& requestID,
    const platform::Error& error,
    int64_t responseCode) {
    Dictionary reply;
    reply["success"] = "false";
    reply["reason"] = error.localizedDescription();
    reply["response"] = responseOf(ad, requestID.value_or(""), responseCode);
    sendFetchReply(reply);
}

// The JSON is pasted into script source as an argument, which is why it is written by the script
// variant of the serializer. The command queue holds the reply while the page is loading. No
// dropped callback is given, so a reply that falls out of the queue is let go.
void HRNSDKCoreHMSGHandler::sendFetchReply(const Dictionary& reply) {
    auto json = hrn_JSONStringForScript(reply);
    // A reply that cannot be written would be broken script: it is not sent.
    if (!json) return;
    if (auto page = SDKCoreWebView())
        page->enqueueJavaScriptCommand("HSDK_ReceiveMessage('fetchHttpRequestCompleted', " + *json +
                                       ")");
}

void HRNSDKCoreHMSGHandler::setAdFetcherForFetchRequestID(
    const std::shared_ptr<HRNAdFetcher>& fetcher,
    const std::string& requestID) {
    std::lock_guard lock(mutex_);
    // emplace leaves an existing entry alone: a second fetcher under the same ID would not be
    // stored and its result would find no ID.
    adFetchers_.emplace(requestID, fetcher);
}

// The entry is taken out under the lock and cancelled after it is released, so that anything
// cancel sets off can use the methods here that lock the same mutex. An unknown ID is ignored,
// which makes a second removal harmless.
void HRNSDKCoreHMSGHandler::removeAdFetcherForFetchRequestID(const std::string& requestID) {
    std::shared_ptr<HRNAdFetcher> fetcher;
    {
        std::lock_guard lock(mutex_);
        auto found = adFetchers_.find(requestID);
        if (found == adFetchers_.end()) return;
        fetcher = std::move(found->second);
        adFetchers_.erase(found);
    }
    fetcher->cancel();
}

bool HRNSDKCoreHMSGHandler::hasFetchesInProgress() const {
    std::lock_guard lock(mutex_);
    return !adFetchers_.empty();
}

bool HRNSDKCoreHMSGHandler::isFetchInProgressForFetchRequestID(const std::string& requestID) const {
    std::lock_guard lock(mutex_);
    return adFetchers_.count(requestID) != 0;
}

// The map is keyed by ID, so this searches by the fetcher's address. std::nullopt means that the
// fetcher was removed, and its late callbacks are then ignored.
std::optional<std::string> HRNSDKCoreHMSGHandler::fetchRequestIDForAdFetcher(
    const HRNAdFetcher& fetcher) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, held] : adFetchers_)
        if (held.get() == &fetcher) return id;
    return std::nullopt;
}

void HRNSDKCoreHMSGHandler::adFetcherDidFetchAd(HRNAdFetcher& fetcher,
                                                const std::shared_ptr<HRNAd>& ad) {
    auto requestID = fetchRequestIDForAdFetcher(fetcher);
    if (!requestID) return;
    // The answer's own status goes back to the page.
    int64_t status = 200;
    // 200 stands when the connection has no HTTP response to take a status from.
    if (const auto& response = fetcher.adConnection()->response(); response && response->isHTTP())
        status = response->statusCode();
    // The map may hold the last reference to the fetcher that is making this call. Without this
    // one, the removal below could destroy it before its own method returns.
    auto keep = fetcher.shared_from_this();
    fetchedAdForFetchRequestIDResponseCode(ad, *requestID, status);
    removeAdFetcherForFetchRequestID(*requestID);
}

void HRNSDKCoreHMSGHandler::adFetcherDidFailToFetchAdWithErrorResponseCode(
    HRNAdFetcher& fetcher,
    const std::shared_ptr<HRNAd>& ad,
    const HRNRequestError& error,
    int64_t responseCode) {
    // Same order as on success: find the ID, hold the fetcher, reply, then free the ID. Once the
    // entry is gone the page may use that ID for a new fetch.
    auto requestID = fetchRequestIDForAdFetcher(fetcher);
    if (!requestID) return;
    auto keep = fetcher.shared_from_this();
    failedToFetchAdForRequestIDWithErrorResponseCode(ad, *requestID, error, responseCode);
    removeAdFetcherForFetchRequestID(*requestID);
}
