/*
 * Feeds network operations to two operation queues and turns the end of each into a notification
 * and an optional callback on the main queue. Both add methods go through prepare(), which
 * installs the completion block, before they hand the operation over; an operation queued first
 * could finish with no block set. suspend() and resume() act on the normal queue alone, while
 * cancelAll() reaches both.
 */
#include "plover/PloverNetworkQueue.h"

#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URL.h"

const char* const kPloverNetworkRequestCompleteNotification =
    "com.plover.sdk.networkRequest.complete";

namespace {

std::string hostOf(const std::string& url) {
    const auto parsed = platform::net::URL::parse(url);
    // A URL that does not parse yields an empty host, which goes to the monitor as it is.
    return parsed ? parsed->host() : std::string();
}

}  // namespace

PloverNetworkQueue::PloverNetworkQueue(const std::string& baseURL)
    : queue_(platform::OperationQueue::create()),
      urgent_(platform::OperationQueue::create()),
      monitor_(hostOf(baseURL)) {
    queue_->setName("Plover Network Queue");
    queue_->setMaxConcurrentOperationCount(4);
    urgent_->setName("Plover Urgent Network Queue");
}

std::shared_ptr<PloverNetworkQueue> PloverNetworkQueue::create(const std::string& baseURL) {
    return std::shared_ptr<PloverNetworkQueue>(new PloverNetworkQueue(baseURL));
}

void PloverNetworkQueue::prepare(const std::shared_ptr<PloverNetworkOperation>& operation,
                                 std::function<void()> finished) {
    // The operation owns this block, so a strong capture would be a cycle that keeps the operation
    // alive. The sender is a bare address used for identity and not dereferenced here, so the
    // block may outlive the queue.
    std::weak_ptr<PloverNetworkOperation> weak = operation;
    const void* sender = this;
    operation->setCompletionBlock([weak, sender, finished = std::move(finished)] {
        auto done = weak.lock();
        if (!done) return;
        // The user info is read on the completing thread and travels with the block, so the
        // operation may be freed before the main queue gets to it.
        platform::Queue::main()->async([info = done->response().userInfo(), sender, finished] {
            platform::NotificationCenter::defaultCenter().post(
                kPloverNetworkRequestCompleteNotification, sender, info);
            if (finished) finished();
        });
    });
}

void PloverNetworkQueue::addRequest(const std::shared_ptr<PloverNetworkOperation>& operation,
                                    std::function<void()> finished) {
    prepare(operation, std::move(finished));
    queue_->addOperation(operation);
}

void PloverNetworkQueue::addUrgentRequest(const std::shared_ptr<PloverNetworkOperation>& operation,
                                          std::function<void()> finished) {
    prepare(operation, std::move(finished));
    urgent_->addOperation(operation);
}

void PloverNetworkQueue::suspend() {
    queue_->setSuspended(true);
}

void PloverNetworkQueue::resume() {
    queue_->setSuspended(false);
}

bool PloverNetworkQueue::isSuspended() const {
    return queue_->isSuspended();
}

void PloverNetworkQueue::cancelAll() {
    queue_->cancelAllOperations();
    urgent_->cancelAllOperations();
}

void PloverNetworkQueue::setBaseURL(const std::string& baseURL) {
    monitor_.setHost(hostOf(baseURL));
}
