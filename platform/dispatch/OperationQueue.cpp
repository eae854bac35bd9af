/*
 * Keeps a list of added operations and starts them on an underlying dispatch queue as readiness,
 * width and suspension allow. Adding, resuming, widening and finishing lead to schedule(), which
 * picks the next operations under mutex_ and hands them over once it is unlocked. An entry stays
 * in entries_ from adding until operationFinished() removes it, and that removal frees its slot
 * and wakes those waiting for an empty queue. While entries remain, self_ keeps the queue alive
 * even if no caller holds it.
 */
#include "platform/dispatch/OperationQueue.h"

#include <algorithm>

#include "platform/dispatch/DispatchInternal.h"
#include "platform/dispatch/Operation.h"
#include "platform/dispatch/Queue.h"

namespace platform {

namespace {
// Set only around an operation's start() on this thread; current() and checkMayWait() read it to
// tell whose operation they are called from.
thread_local OperationQueue* startingOn = nullptr;
}  // namespace

OperationQueue::OperationQueue(std::shared_ptr<Queue> queue, int64_t width)
    : queue_(std::move(queue)), width_(width) {}

std::shared_ptr<OperationQueue> OperationQueue::create() {
    return std::shared_ptr<OperationQueue>(
        new OperationQueue(Queue::global(), kDefaultMaxConcurrentOperationCount));
}

const std::shared_ptr<OperationQueue>& OperationQueue::main() {
    // Never destroyed, like the main queue it runs on.
    static auto* queue = new std::shared_ptr<OperationQueue>([] {
        std::shared_ptr<OperationQueue> q(new OperationQueue(Queue::main(), 1));
        q->name_ = "main";
        return q;
    }());
    return *queue;
}

std::shared_ptr<OperationQueue> OperationQueue::current() {
    // An operation's own queue wins over the main thread test, so an operation started there by
    // another queue would still see its own queue.
    if (startingOn) return startingOn->shared_from_this();
    if (detail::isMainThread()) return main();
    return nullptr;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    {
        std::lock_guard lock(operation->mutex_);
        // The flags are tested and enqueued_ is set under one lock, so of two threads adding the
        // same operation just one gets past this point.
        if (operation->enqueued_ || operation->executing_ || operation->finished_)
            detail::fail("OperationQueue::addOperation: operation \"" + operation->name_ +
                         "\" is already in a queue or has started");
        operation->enqueued_ = true;
        operation->queue_ = weak_from_this();
    }
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{std::move(operation)});
        // Taken in the same locked step as the entry, so the queue never holds an entry without
        // holding itself; operationFinished() lets go with the last one.
        if (!self_) self_ = shared_from_this();
    }
    schedule();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(BlockOperation::create(std::move(block)));
}

void OperationQueue::addOperationsWaitUntilFinished(
    std::vector<std::shared_ptr<Operation>> operations,
    bool waitUntilFinished) {
    if (waitUntilFinished) checkMayWait("addOperationsWaitUntilFinished");
    for (auto& operation : operations)
        addOperation(operation);
    if (!waitUntilFinished) return;
    for (auto& operation : operations)
        operation->waitUntilFinished();
}

void OperationQueue::cancelAllOperations() {
    // operations() returns a copy, so mutex_ is free while cancel() runs and entries removed
    // meanwhile do not disturb the loop.
    for (auto& operation : operations())
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    checkMayWait("waitUntilAllOperationsAreFinished");
    std::unique_lock lock(mutex_);
    emptyCv_.wait(lock, [&] { return entries_.empty(); });
}

// Call this before locking mutex_: the second message reads name(), which takes the same
// non-recursive mutex.
void OperationQueue::checkMayWait(const char* what) const {
    if (this == main().get() && detail::isMainThread())
        detail::fail(std::string("OperationQueue::") + what +
                     " on the main operation queue from the main thread would deadlock");
    if (startingOn == this)
        detail::fail(std::string("OperationQueue::") + what + " on queue \"" + name() +
                     "\" from one of its own operations would deadlock");
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Operation>> result;
    for (const auto& entry : entries_)
        result.push_back(entry.operation);
    return result;
}

int64_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int64_t>(entries_.size());
}

int64_t OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return width_;
}

void OperationQueue::setMaxConcurrentOperationCount(int64_t count) {
    {
        std::lock_guard lock(mutex_);
        // Any negative count becomes -1, no limit. Zero is kept as it is and stops new starts
        // until the width is raised.
        width_ = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
    }
    schedule();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    if (!suspended) schedule();
}

std::string OperationQueue::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

// Starts the ready operations while the width allows: the highest queue priority first, and
// among equals the one added first.
void OperationQueue::schedule() {
    // Filled under the lock but started after it, because start() can finish an operation at once
    // and so come back through operationFinished().
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(mutex_);
        if (suspended_) return;
        // A full queue starts nothing: a busy serial queue takes each new operation without
        // looking at those already waiting.
        const size_t slots = width_ < 0            ? entries_.size()
                             : executing_ < width_ ? static_cast<size_t>(width_ - executing_)
                                                   : 0;
        // Width 3 with one executing leaves 2 slots. If the width was lowered to 2 while five
        // execute, there are 0 until enough of them finish.
        if (slots == 0) return;
        // Ready operations by priority, the earlier added first among equals; only as many as
        // the free slots are put in order.
        std::vector<std::pair<int64_t, size_t>> ready;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            // Runs with mutex_ held, so isReady() and queuePriority() must not call back into this
            // queue.
            if (!entry.started && entry.operation->isReady())
                ready.emplace_back(entry.operation->queuePriority(), i);
        }
        const auto before = [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        };
        const size_t starting = std::min(slots, ready.size());
        std::partial_sort(ready.begin(), ready.begin() + static_cast<ptrdiff_t>(starting),
                          ready.end(), before);
        for (size_t i = 0; i < starting; ++i) {
            Entry& entry = entries_[ready[i].second];
            // Marked and counted here, not when the operation really runs, so a schedule() on
            // another thread can neither pick it again nor reuse its slot.
            entry.started = true;
            ++executing_;
            toStart.push_back(entry.operation);
        }
    }
    for (auto& operation : toStart) {
        queue_->async([self = shared_from_this(), operation] {
            // The previous value is put back, not null, so a start nested in another on this
            // thread leaves current() right for the outer one.
            OperationQueue* outer = startingOn;
            startingOn = self.get();
            operation->start();
            startingOn = outer;
        });
    }
}

void OperationQueue::operationFinished(const Operation* operation) {
    std::shared_ptr<OperationQueue> keepAlive;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.operation.get() == operation; });
        if (it == entries_.end()) return;
        // An entry can finish without having been started by schedule(), for example when it was
        // started by hand; it never took a slot, so none is given back.
        if (it->started) --executing_;
        entries_.erase(it);
        if (entries_.empty()) {
            // Moving the self reference into a local delays a possible destruction until the lock
            // is released and schedule() has returned.
            keepAlive.swap(self_);
            emptyCv_.notify_all();
        }
    }
    schedule();
}

}  // namespace platform
