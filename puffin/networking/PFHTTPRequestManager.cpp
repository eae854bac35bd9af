/*
 * Sends HTTP requests through operation queues, retries failed API requests after a delay, and
 * keeps those requests in a store until they are settled. The addRequest overloads fill in
 * defaults and end in one method, which either saves the request for later when offline or builds
 * an operation and starts or queues it. The operation's failure wrapper asks the retry rules
 * whether to try again; if so, a new operation is put on the retry queue behind a delay. Changes
 * in reachability suspend or resume the queues and bring stored requests back. An instance has to
 * come from create(), which runs the setup after construction.
 */
#include "puffin/networking/PFHTTPRequestManager.h"

#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PropertyList.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFPersistenceStore.h"
#include "puffin/core/PFTrack.h"
#include "puffin/networking/PFAPIJSONResponseSerializer.h"
#include "puffin/networking/PFConfig.h"
#include "puffin/networking/PFNNetworking.h"

using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// Null for a plain URL request; the code below uses that to tell the two kinds apart.
std::shared_ptr<PFHTTPAPIRequest> asAPIRequest(const PFHTTPRequestManager::RequestRef& request) {
    return request.api;
}

// A plain request is never retryable. For an API request the flag can change: building its first
// operation clears it when no retries are granted.
bool isRetryable(const PFHTTPRequestManager::RequestRef& request) {
    auto api = asAPIRequest(request);
    return api && api->shouldRetry;
}

// If a header name occurs more than once, the last value wins.
Dictionary headerDictionary(const platform::net::HeaderFields& headers) {
    Dictionary out;
    for (const auto& [name, value] : headers.entries())
        out[name] = value;
    return out;
}

}  // namespace

// ---- PFDelayOperation

std::shared_ptr<PFDelayOperation> PFDelayOperation::operationWithDelayInSeconds(int64_t seconds) {
    return std::shared_ptr<PFDelayOperation>(new PFDelayOperation(seconds));
}

// A delay cancelled before its turn still has to report itself finished, or the queue would go on
// waiting for it. The timer holds a weak pointer, so it does not keep a dropped delay alive.
void PFDelayOperation::start() {
    if (isCancelled()) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    std::weak_ptr<PFDelayOperation> weak =
        std::static_pointer_cast<PFDelayOperation>(shared_from_this());
    // The wait holds the queue (it counts as executing) without holding a worker thread.
    platform::Queue::global()->after(static_cast<double>(seconds_), [weak] {
        if (auto self = weak.lock()) self->setFinished(true);
    });
}

void PFDelayOperation::cancel() {
    // Read before the base class cancels, since that call may change the state. A running wait is
    // finished at once, so what depends on it is not held for the remaining seconds; one that has
    // not started is finished by start() instead.
    const bool executing = isExecuting();
    platform::Operation::cancel();
    if (executing) setFinished(true);
}

// ---- PFHTTPRequestManager

std::shared_ptr<PFHTTPRequestManager> PFHTTPRequestManager::shared() {
    // Never destroyed: operations and timers may still reach it while the process exits.
    static const auto* manager =
        new std::shared_ptr<PFHTTPRequestManager>(create(PFHTTPRequestDataManager::shared()));
    return *manager;
}

// Setup is a separate step because weak_from_this() yields nothing until a shared_ptr owns the
// object, which is not yet so inside the constructor.
std::shared_ptr<PFHTTPRequestManager> PFHTTPRequestManager::create(
    std::shared_ptr<PFHTTPRequestDataManager> persistence) {
    auto manager =
        std::shared_ptr<PFHTTPRequestManager>(new PFHTTPRequestManager(std::move(persistence)));
    manager->start();
    return manager;
}

// The retry rules are given the member, as the parameter has already been moved from. This relies
// on persistence_ being declared before retryRules_.
PFHTTPRequestManager::PFHTTPRequestManager(std::shared_ptr<PFHTTPRequestDataManager> persistence)
    : persistence_(std::move(persistence)),
      retryRules_(std::make_shared<PFHTTPRequestRetryRules>(persistence_)) {}

// The order matters: the reachability block uses the store bridge and both queues, so they are set
// up before monitoring starts. Loading stored requests comes last because it can send them through
// this manager straight away.
void PFHTTPRequestManager::start() {
    std::weak_ptr<PFHTTPRequestManager> weak = weak_from_this();
    // The bridge hands stored requests back through this callback. It holds the manager weakly,
    // since the manager owns the bridge and a strong pointer would keep both alive for good. The
    // adapters drop the operation, reply and error, as the bridge's blocks take no arguments.
    storeBridge_ = std::make_shared<PFHTTPRequestStoreBridge>(
        persistence_, retryRules_,
        [weak](std::shared_ptr<PFHTTPAPIRequest> request, std::function<void()> success,
               std::function<void()> failure, int64_t autoRetryOf, bool sendNow) {
            auto self = weak.lock();
            if (!self) return;
            self->addRequestSuccessFailureAutoRetryOfSendNow(
                std::move(request),
                [success](auto, const std::optional<Value>&) {
                    if (success) success();
                },
                [failure](auto, const Error&) {
                    if (failure) failure();
                },
                static_cast<uint64_t>(std::max<int64_t>(autoRetryOf, 0)), sendNow);
        });
    updateApiRetryRules();
    // Requests added without a sendNow argument are therefore queued, not started at once.
    defaultFlush_ = false;
    operationQueue->setMaxConcurrentOperationCount(1);
    operationQueue->setName("MainOperationQueue");
    retryQueue_ = platform::OperationQueue::create();
    // A delay counts as executing, so with one slot the waits run one after another: two retries
    // of 5 seconds each need at least 10 seconds, not 5.
    retryQueue_->setMaxConcurrentOperationCount(1);
    retryQueue_->setName("RetryOperationQueue");
    setupReachabilityManager();
    deleteCache();
    initializeOperationQueueFromCoreData();
}

void PFHTTPRequestManager::updateApiRetryRules() {
    retryRules_->updateApiRetryRules();
}

void PFHTTPRequestManager::addRequestSuccessFailure(RequestRef request,
                                                    SuccessBlock success,
                                                    FailureBlock failure) {
    addRequestSuccessFailureSendNow(std::move(request), std::move(success), std::move(failure),
                                    defaultFlush_);
}

// Asks the retry rules how many retries the request gets. An empty request keeps 0 and is dropped
// further down the chain.
void PFHTTPRequestManager::addRequestSuccessFailureSendNow(RequestRef request,
                                                           SuccessBlock success,
                                                           FailureBlock failure,
                                                           bool sendNow) {
    int64_t times = 0;
    if (auto api = asAPIRequest(request)) {
        times = retryRules_->timesToRetryForRequest(*api);
    } else if (request) {
        times = retryRules_->timesToRetryForRequest(request.request());
    }
    // Clamped before the cast because a negative count would wrap: -1 as uint64_t is
    // 18446744073709551615 retries.
    addRequestSuccessFailureAutoRetryOfSendNow(
        std::move(request), std::move(success), std::move(failure),
        static_cast<uint64_t>(std::max<int64_t>(times, 0)), sendNow);
}

void PFHTTPRequestManager::addRequestSuccessFailureAutoRetryOfSendNow(RequestRef request,
                                                                      SuccessBlock success,
                                                                      FailureBlock failure,
                                                                      uint64_t autoRetryOf,
                                                                      bool sendNow) {
    // From here each overload adds one default (no stream, then priority 0, then operationQueue)
    // until the one that takes a queue does the work.
    addRequestSuccessFailureStreamAutoRetryOfSendNow(
        std::move(request), std::move(success), std::move(failure), nullptr, autoRetryOf, sendNow);
}

void PFHTTPRequestManager::addRequestSuccessFailureStreamAutoRetryOfSendNow(
    RequestRef request,
    SuccessBlock success,
    FailureBlock failure,
    std::shared_ptr<PFNOutputStream> stream,
    uint64_t autoRetryOf,
    bool sendNow) {
    addRequestSuccessFailureStreamAutoRetryOfSendNowPriority(std::move(request), std::move(success),
                                                             std::move(failure), std::move(stream),
                                                             autoRetryOf, sendNow, 0);
}

void PFHTTPRequestManager::addRequestSuccessFailureStreamAutoRetryOfSendNowPriority(
    RequestRef request,
    SuccessBlock success,
    FailureBlock failure,
    std::shared_ptr<PFNOutputStream> stream,
    uint64_t autoRetryOf,
    bool sendNow,
    int64_t priority) {
    addRequestSuccessFailureStreamAutoRetryOfSendNowPriorityWithQueue(
        std::move(request), std::move(success), std::move(failure), std::move(stream), autoRetryOf,
        sendNow, priority, operationQueue);
}

void PFHTTPRequestManager::addRequestSuccessFailureStreamAutoRetryOfSendNowPriorityWithQueue(
    RequestRef request,
    SuccessBlock success,
    FailureBlock failure,
    std::shared_ptr<PFNOutputStream> stream,
    uint64_t autoRetryOf,
    bool sendNow,
    int64_t priority,
    std::shared_ptr<platform::OperationQueue> queue) {
    // An empty request is ignored without running either block.
    if (!request) return;
    // An unknown status counts as offline, so retryable requests made before the first
    // reachability report go to the store as well.
    const int64_t status = reachabilityManager->networkReachabilityStatus();
    const bool offline = status == PFNNetworkReachabilityStatusUnknown ||
                         status == PFNNetworkReachabilityStatusNotReachable;
    // With 3 retries left and shouldRetry set, an offline request is saved, marked as not being in
    // a queue. With 0 retries, or as a plain request, it is sent regardless and fails through the
    // usual path.
    if (offline && autoRetryOf != 0 && isRetryable(request)) {
        // Sent later from the store; neither block of this call will run.
        storeBridge_->saveRequestInCoreDataInOperationQueue(*asAPIRequest(request), false);
        return;
    }
    auto operation = createRequestOperationSuccessFailureStreamAutoRetryOf(
        std::move(request), std::move(success), std::move(failure), std::move(stream), autoRetryOf);
    // Null means that signing failed; the failure block, if given, has already been scheduled.
    if (!operation) return;
    operation->setQueuePriority(priority);
    enqueueOperationSendNowWithQueue(operation, sendNow, std::move(queue));
}

// Prepares the first attempt: signs the request, picks the serializer and settles whether it is
// stored. Retries skip this method and go straight to the operation builder, so they are neither
// signed nor saved again here.
std::shared_ptr<PFNHTTPRequestOperation>
PFHTTPRequestManager::createRequestOperationSuccessFailureStreamAutoRetryOf(
    RequestRef request,
    SuccessBlock success,
    FailureBlock failure,
    std::shared_ptr<PFNOutputStream> stream,
    uint64_t autoRetryOf) {
    std::shared_ptr<PFNHTTPResponseSerializer> serializer = PFNHTTPResponseSerializer::serializer();
    if (auto api = asAPIRequest(request)) {
        if (!api->signRequest()) {
            // A body that is not JSON is never sent: the caller learns of it at once.
            Error error = Error::withDescription(PFNNetworkingErrorDomain, -1016,
                                                 "The request body is not a JSON object");
            if (failure) {
                auto queue = platform::Queue::global();
                // Run asynchronously, so the caller's block is not entered before the add call
                // returns. It receives a null operation and has to cope with that. Nothing has
                // been stored at this point, so there is nothing to remove.
                queue->async([failure, error] { failure(nullptr, error); });
            }
            return nullptr;
        }
        serializer = PFAPIJSONResponseSerializer::serializerForRequest(api);
        // Without retries the flag is cleared, so later checks do not treat the request as
        // retryable. Otherwise it is saved as queued before it is sent, which leaves a copy on
        // disk should the process end during the attempt.
        if (autoRetryOf == 0 || !api->shouldRetry) {
            api->shouldRetry = false;
        } else {
            storeBridge_->saveRequestInCoreDataInOperationQueue(*api, true);
        }
    }
    // A download can be of any content type, so the list meant for ordinary replies is dropped.
    if (stream) serializer->acceptableContentTypes.reset();
    // Computed in its own statement because the call below moves the request away.
    const uint64_t interval = retryRules_->initialRetryIntervalForRequest(request.request());
    return PFHTTPAPIRequestOperationWithRequestSuccessFailureStreamSerializerAutoRetryOfRetryInterval(
        std::move(request), std::move(success), std::move(failure), std::move(stream),
        std::move(serializer), autoRetryOf, interval);
}

// Builds one attempt and wraps the caller's blocks with the bookkeeping for storage, retries and
// logging. The wrappers hold the manager weakly, as its queues hold the operation. If the manager
// is gone, the caller's block still runs but the store is not touched and no retry follows.
std::shared_ptr<PFNHTTPRequestOperation> PFHTTPRequestManager::
    PFHTTPAPIRequestOperationWithRequestSuccessFailureStreamSerializerAutoRetryOfRetryInterval(
        RequestRef request,
        SuccessBlock success,
        FailureBlock failure,
        std::shared_ptr<PFNOutputStream> stream,
        std::shared_ptr<PFNHTTPResponseSerializer> serializer,
        uint64_t autoRetryOf,
        uint64_t retryInterval) {
    std::weak_ptr<PFHTTPRequestManager> weak = weak_from_this();
    auto successWrapper = [weak, request, success](std::shared_ptr<PFNHTTPRequestOperation> op,
                                                   const std::optional<Value>& object) {
        auto self = weak.lock();
        if (self) {
            // The stored copy goes before the caller's block runs, so a request that has succeeded
            // is not picked up from the store again.
            self->removeRequestFromRetrySystem(request);
            self->logSuccessOfRequestResponse(request, *op);
        }
        const std::string url = request.request().url.absoluteString();
        auto api = asAPIRequest(request);
        if (api) {
            PFLogInfo(
                "AutoRetry: Request URL: %s\nRequest ID: %s\nSuccess, running success block...",
                url.c_str(), api->tag.c_str());
        } else {
            PFLogInfo("Request URL: %s\nSuccess, running success block...", url.c_str());
        }
        if (success) success(op, object);
        if (api) {
            PFLogInfo("AutoRetry: Request URL: %s\nRequest ID: %s\nSuccess Done.", url.c_str(),
                      api->tag.c_str());
        } else {
            PFLogInfo("Request URL: %s\nSuccess Done.", url.c_str());
        }
    };
    // Takes everything the next attempt needs, including the success block, stream and serializer,
    // because a retry is a new operation built from the same parts.
    auto failureWrapper = [weak, request, success, failure, stream, serializer, autoRetryOf,
                           retryInterval](std::shared_ptr<PFNHTTPRequestOperation> op,
                                          const Error& error) {
        auto self = weak.lock();
        auto api = asAPIRequest(request);
        // The class name is compared exactly, so an API request with another class name goes to
        // the failure block without asking the rules, just as a plain request does.
        if (self && api &&
            (api->className() == "PFHTTPAPIRequest" || api->className() == "PFPIAHTTPAPIRequest")) {
            const auto object = op ? op->responseObject() : std::nullopt;
            if (self->retryRules_->failedRequestShouldBeRetried(*api, object, &error,
                                                                autoRetryOf)) {
                self->addRetryOperationSuccessFailureStreamSerializerAutoRetryOfRetryIntervalError(
                    api, success, failure, stream, serializer, autoRetryOf, retryInterval, error);
                if (op) self->logFailureOfRequestError(request, *op, error);
                // Leaves before the removal and the failure block below: the stored copy is still
                // needed and the caller should not hear of a failure that is being retried.
                return;
            }
        }
        // No further attempt follows, so the stored copy is removed before the caller is told;
        // otherwise it could be sent again later.
        if (self) self->removeRequestFromRetrySystem(request);
        const std::string url = request.request().url.absoluteString();
        const std::string reason = error.localizedDescription();
        if (api) {
            PFLogInfo(
                "AutoRetry: Request URL: %s\nRequest ID: %s\nRequest failed: %s, no more retries "
                "allowed! executing supplied failure block...",
                url.c_str(), api->tag.c_str(), reason.c_str());
        } else {
            PFLogInfo(
                "Request URL: %s\nRequest failed: %s, no retries allowed for NSURLRequests! "
                "executing supplied failure block...",
                url.c_str(), reason.c_str());
        }
        if (failure) failure(op, error);
        if (api) {
            PFLogInfo("AutoRetry: Request URL: %s\nRequest ID: %s\nFailure Done.", url.c_str(),
                      api->tag.c_str());
        } else {
            PFLogInfo("Request URL: %s\nRequest Failure Done.", url.c_str());
        }
        if (self && op) self->logFailureOfRequestError(request, *op, error);
    };
    // Each kind of request with its limits: a file streamed to disk, an API reply, any other
    // answer read whole.
    platform::net::URLRequest limited = request.request();
    // The stream is tested first, so an API request that streams to disk gets the download limits.
    // The limits are set on a copy; the request held by the wrappers keeps its own.
    limited.limits = stream        ? kPFDownloadLimits
                     : request.api ? kPFAPIReplyLimits
                                   : kPFRequestLimits;
    auto operation =
        HTTPRequestOperationWithRequestSuccessFailure(limited, successWrapper, failureWrapper);
    // The wrappers, and with them the caller's blocks, run on a global queue and must not count on
    // the main thread.
    operation->setCompletionQueue(platform::Queue::global());
    if (stream) operation->setOutputStream(stream);
    if (serializer) operation->setResponseSerializer(serializer);
    return operation;
}

void PFHTTPRequestManager::
    addRetryOperationSuccessFailureStreamSerializerAutoRetryOfRetryIntervalError(
        std::shared_ptr<PFHTTPAPIRequest> request,
        SuccessBlock success,
        FailureBlock failure,
        std::shared_ptr<PFNOutputStream> stream,
        std::shared_ptr<PFNHTTPResponseSerializer> serializer,
        uint64_t autoRetryOf,
        uint64_t retryInterval,
        const Error& error) {
    // The count still includes the retry about to be made. Stopping at 0 also keeps autoRetryOf -
    // 1 below from wrapping around to a huge number.
    if (autoRetryOf == 0 || !retryRules_->requestShouldBeRetried(*request)) return;
    const std::string url = request->url.absoluteString();
    PFLogInfo(
        "AutoRetry: Request URL: %s\nRequest failed: %s, Times left to retry %lu, retry "
        "begining...",
        url.c_str(), error.localizedDescription().c_str(),
        static_cast<unsigned long>(autoRetryOf - 1));
    // Incremented first, so that both the stored copy and the backoff calculation see the new
    // count.
    request->incrementRetryCount();
    storeBridge_->updateRequestInCoreData(*request);
    // This is the wait for the retry after this one; the current retry waits retryInterval. With 3
    // retries left, an interval of 5 and a backoff result of 10, the new operation starts after 5
    // seconds and carries 2 retries and an interval of 10.
    const uint64_t next =
        retryRules_->nextBackoffForRequestIntervalInSeconds(*request, retryInterval);
    auto operation =
        PFHTTPAPIRequestOperationWithRequestSuccessFailureStreamSerializerAutoRetryOfRetryInterval(
            request, std::move(success), std::move(failure), std::move(stream),
            std::move(serializer), autoRetryOf - 1, next);
    delayForWithContinuationOperationQueue(retryInterval, operation, retryQueue_);
    PFLogInfo(
        "%s - Request is being retried, path = %s, timesToRetry = %lu, intervalInSeconds = %lu",
        request->tag.c_str(), request->url.path().c_str(),
        static_cast<unsigned long>(autoRetryOf - 1), static_cast<unsigned long>(retryInterval));
}

// Makes the operation depend on a delay and queues both. The returned delay lets a caller cut the
// wait short by cancelling it.
std::shared_ptr<PFDelayOperation> PFHTTPRequestManager::delayForWithContinuationOperationQueue(
    uint64_t seconds,
    std::shared_ptr<platform::Operation> operation,
    std::shared_ptr<platform::OperationQueue> queue) {
    auto delay = PFDelayOperation::operationWithDelayInSeconds(static_cast<int64_t>(seconds));
    // Set before either is queued; otherwise the operation could start without waiting.
    operation->addDependency(delay);
    // One lock covers both additions, so another request added through this manager cannot slip in
    // between a delay and its operation.
    std::lock_guard lock(lock_);
    queue->addOperation(delay);
    queue->addOperation(std::move(operation));
    return delay;
}

std::shared_ptr<PFNHTTPRequestOperation> PFHTTPRequestManager::enqueueOperationSendNowWithQueue(
    std::shared_ptr<PFNHTTPRequestOperation> operation,
    bool sendNow,
    std::shared_ptr<platform::OperationQueue> queue) {
    if (sendNow) {
        // Started directly, outside the queue, so neither the limit of one at a time nor a
        // suspended queue holds it back. The lock guards queue additions and is not needed here.
        operation->start();
    } else {
        std::lock_guard lock(lock_);
        queue->addOperation(operation);
    }
    return operation;
}

// Ties the queues to the network status. The block holds the manager weakly, so monitoring does
// not keep it alive.
void PFHTTPRequestManager::setupReachabilityManager() {
    std::weak_ptr<PFHTTPRequestManager> weak = weak_from_this();
    reachabilityManager->setReachabilityStatusChangeBlock([weak](int64_t status) {
        auto self = weak.lock();
        if (!self) return;
        if (status == PFNNetworkReachabilityStatusReachableViaWWAN ||
            status == PFNNetworkReachabilityStatusReachableViaWiFi) {
            PFLogInfo("AutoRetry: Internet Status Is Available.");
            // Both queues are resumed before stored requests are brought back, so whatever that
            // adds can run at once.
            self->retryQueue_->setSuspended(false);
            self->operationQueue->setSuspended(false);
            self->populateOperationQueueFromCoreData();
        } else {
            PFLogInfo("AutoRetry: Internet Status Is Unavailable.");
            // Only the retries pause. operationQueue keeps running, while new retryable requests
            // are diverted to the store by the offline check when they are added.
            self->retryQueue_->setSuspended(true);
        }
    });
    // Started after the block is set, so the first status report is not missed.
    reachabilityManager->startMonitoring();
}

void PFHTTPRequestManager::deleteCache() {
    PFPersistenceStore::deleteDirectory("PFRequests");
}

// Describes a request and its reply for the logs. Headers and bodies are included when full is
// set, or else when the tracking levels contain a true "debug" entry; missing levels or a missing
// entry count as false.
platform::Dictionary PFHTTPRequestManager::getDictionaryForLogging(
    const RequestRef& requestRef,
    const PFNHTTPRequestOperation& operation,
    bool full) const {
    bool debug = full;
    if (!full) {
        if (auto levels = PFConfig::trackingLevels()) {
            auto found = levels->find("debug");
            debug = found != levels->end() && found->second.asBool();
        }
    }
    // Taken from the operation, so it shows the request as it was handed over for sending. The
    // retry fields come from the API request, and a plain request has none.
    const auto request = operation.request();
    const auto api = asAPIRequest(requestRef);
    Dictionary r;
    if (debug) r["headers"] = headerDictionary(request.headers);
    r["method"] = request.httpMethod;
    r["url"] = request.url.absoluteString();
    if (api) {
        if (debug) r["body"] = api->body;
        r["should_retry"] = api->shouldRetry;
        r["max_retries"] = static_cast<int64_t>(api->retries);
        r["retry_count"] = static_cast<int64_t>(api->retryCount);
        r["tag"] = api->tag;
    }
    // Stays empty when no response arrived, for example after a failed connection; the "response"
    // key is present all the same.
    Dictionary s;
    if (auto response = operation.response()) {
        if (debug) s["headers"] = headerDictionary(response->allHeaderFields());
        s["status_code"] = response->statusCode();
        if (debug && api) {
            if (auto data = operation.responseData()) {
                // A body that does not parse as JSON is left out.
                if (auto parsed = platform::json::parse(data->toString())) s["body"] = *parsed;
            }
        }
    }
    return Dictionary{{"request", std::move(r)}, {"response", std::move(s)}};
}

namespace {

// The full request and response, headers and bodies included, at the verbose level only.
void logFully(const Dictionary& full) {
    // Gives an empty string when the key is missing or its value cannot be serialized, so the log
    // lines always have something to print.
    const auto text = [&](const char* key) {
        auto found = full.find(key);
        return found == full.end() ? std::string()
                                   : platform::json::serialize(found->second, true).value_or("");
    };
    PFLogVerbose("\"request\" : %s", text("request").c_str());
    PFLogVerbose("\"response\" : %s", text("response").c_str());
}

}  // namespace

void PFHTTPRequestManager::logSuccessOfRequestResponse(const RequestRef& request,
                                                       const PFNHTTPRequestOperation& operation) {
    // Two dictionaries are built on purpose. The full one goes to the verbose log; the tracked one
    // follows the configured level, so headers and bodies are not passed to tracking unless
    // "debug" is on.
    logFully(getDictionaryForLogging(request, operation, true));
    PFTrack::trackRequestEventWithKingdomWithPhylumWithClassWithFamilyWithGenusWithMeta(
        "request_manager", "request", "success", std::nullopt, std::nullopt, std::nullopt,
        getDictionaryForLogging(request, operation));
}

void PFHTTPRequestManager::logFailureOfRequestError(const RequestRef& request,
                                                    const PFNHTTPRequestOperation& operation,
                                                    const Error& error) {
    logFully(getDictionaryForLogging(request, operation, true));
    Dictionary meta = getDictionaryForLogging(request, operation);
    // The error details are added to the tracked dictionary only, not to the verbose log above.
    meta["error"] = error.localizedDescription();
    meta["error_code"] = error.code;
    PFTrack::trackRequestEventWithKingdomWithPhylumWithClassWithFamilyWithGenusWithMeta(
        "request_manager", "request", "failure", std::nullopt, std::nullopt, std::nullopt,
        std::move(meta));
}

void PFHTTPRequestManager::removeRequestFromRetrySystem(const RequestRef& request) {
    // Plain requests are never saved by this class, so there is nothing to remove for them.
    if (auto api = asAPIRequest(request)) storeBridge_->removeRequestFromRetrySystem(*api);
}

// Runs once, as the last step of start(), whereas populateOperationQueueFromCoreData() runs each
// time the network is reported as available.
void PFHTTPRequestManager::initializeOperationQueueFromCoreData() {
    storeBridge_->initializeOperationQueueFromCoreData();
}

void PFHTTPRequestManager::populateOperationQueueFromCoreData() {
    storeBridge_->populateOperationQueueFromCoreData();
}

// Fills the manager with test load: 500 requests of 50 events each, 25000 events in all. The
// events are identical, timestamps included, because one value is built and repeated.
void PFHTTPRequestManager::createDummyData() {
    constexpr int kRequests = 500;
    constexpr int kEventsPerRequest = 50;
    const char* const kPlaceholder = "dummy";
    const auto now = static_cast<int64_t>(std::floor(platform::Clock::wallNow()));
    const Value event(Dictionary{
        {"event", kPlaceholder},
        {"kingdom", kPlaceholder},
        {"phylum", kPlaceholder},
        {"class", kPlaceholder},
        {"family", kPlaceholder},
        {"genus", kPlaceholder},
        {"meta", kPlaceholder},
        {"session_id", kPlaceholder},
        {"clientTimestamp", now},
        {"currentSessionTime", now},
        {"totalSessionTime", now},
    });
    const Value track(Dictionary{{"events", platform::Array(kEventsPerRequest, event)}});
    for (int i = 0; i < kRequests; ++i) {
        auto request = PFHTTPAPIRequest::create("/api/track");
        request->appendBodyArgumentKeyValue("track", track);
        // Has to be set before the request is added, since the offline check and the decision to
        // store it read the flag during that call.
        request->shouldRetry = true;
        addRequestSuccessFailure(
            request, [](auto, const std::optional<Value>&) { PFLogInfo("PFTrack Flush Success"); },
            [](auto, const Error& error) {
                PFLogError("Error:%s \n PFTrack flush request failed",
                           error.localizedDescription().c_str());
            });
    }
}
