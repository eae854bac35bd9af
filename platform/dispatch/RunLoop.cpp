/*
 * Gives a thread its event loop on top of a shared LoopCore, whose turn() does the waiting and
 * running. The entry points that run turns first check that they are on the loop's own thread.
 * Calls that may come from other threads change the core under its mutex, and wake it where a wait
 * in progress would otherwise miss the change. RunLoopThread starts a thread around such a loop
 * and ends it by requesting a stop and then joining.
 */
#include "platform/dispatch/RunLoop.h"

#include <pthread.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchInternal.h"
#include "platform/dispatch/Queue.h"

namespace platform {

namespace {
// Set only while a RunLoopThread's body runs. It stays null on the main thread, which current()
// recognises separately.
thread_local RunLoop* threadLoop = nullptr;
}  // namespace

// core_ is declared before queue_ and so is initialised first. The queue must be built from the
// member, since the parameter has already been moved from.
RunLoop::RunLoop(std::shared_ptr<detail::LoopCore> core, std::string label)
    : core_(std::move(core)), queue_(Queue::forLoop(core_, std::move(label))) {}

RunLoop::~RunLoop() = default;

// The core is owned elsewhere, so the shared_ptr gets a deleter that does nothing.
RunLoop& RunLoop::main() {
    // Never destroyed: workers may post to the main queue while the process exits.
    static RunLoop* loop = new RunLoop(
        std::shared_ptr<detail::LoopCore>(&detail::mainLoopCore(), [](detail::LoopCore*) {}),
        "main");
    return *loop;
}

RunLoop* RunLoop::current() {
    if (threadLoop) return threadLoop;
    if (detail::isMainThread()) return &main();
    return nullptr;
}

void RunLoop::checkThread(const char* what) const {
    if (core_->threadId.load() != detail::currentThreadId())
        detail::fail(std::string("RunLoop::") + what + " called off the loop's own thread");
}

void RunLoop::run() {
    checkThread("run");
    for (;;) {
        {
            std::lock_guard lock(core_->mutex);
            // Looked at before each turn, so a stop() made before run() makes it return at once.
            // Clearing the flag uses up the request: of nested runs only the innermost returns,
            // and the loop can be run again.
            if (core_->stopRequested) {
                core_->stopRequested = false;
                return;
            }
        }
        core_->turn(3600, true);
    }
}

void RunLoop::stop() {
    bool polling;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopRequested = true;
        // Read under the same lock that sets the flag, so both describe one moment of the loop.
        // The signal is sent after unlocking, so the woken thread does not run straight into a
        // held mutex.
        polling = core_->pollWaiting;
    }
    core_->signal(polling);
}

bool RunLoop::runOnce(double timeout) {
    checkThread("runOnce");
    return core_->turn(std::max(timeout, 0.0));
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeout) {
    checkThread("runUntil");
    // The predicate is looked at again at least this often, for conditions that other threads
    // change without posting here.
    constexpr double kSlice = 0.01;
    using Steady = std::chrono::steady_clock;
    const auto deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(
                            std::chrono::duration<double>(std::max(timeout, 0.0)));
    for (;;) {
        if (predicate()) return true;
        const bool didWork = core_->turn(0);
        if (predicate()) return true;
        const auto now = Steady::now();
        // Checked after the turn, so even a timeout of 0 gets one turn and a second look at the
        // predicate.
        if (now >= deadline) return false;
        // Work may have posted more work, so take another turn before waiting or moving the clock.
        if (didWork) continue;
        // A block that calls runUntil is itself outstanding, so comparing with zero would stop the
        // clock for good in nested use. With just that block running, 1 == 1 lets time move; a
        // busy worker makes it 2 against 1. When there is nothing to advance to, the code falls
        // through to the wait.
        if (Clock::isVirtual() && detail::outstandingWork() == detail::workRunningOnThisThread() &&
            detail::scheduler::advanceToNext()) {
            continue;
        }
        // Positive here, because the deadline was checked above. With 3 ms left the wait is 3 ms,
        // otherwise 10 ms at most.
        const double left = std::chrono::duration<double>(deadline - now).count();
        core_->turn(std::min(left, kSlice));
    }
}

int RunLoop::addHook(std::function<bool()> hook, std::function<double()> nextWait) {
    int id;
    {
        std::lock_guard lock(core_->mutex);
        id = core_->nextHookId++;
        core_->hooks.emplace_back(
            id, detail::LoopCore::Hook{
                    std::make_shared<std::function<bool()>>(std::move(hook)),
                    nextWait ? std::make_shared<std::function<double()>>(std::move(nextWait))
                             : nullptr});
    }
    // A loop already asleep chose its wait without this hook, and run() waits up to an hour, so it
    // has to start a new turn to take the hook into account.
    core_->wake();
    return id;
}

void RunLoop::removeHook(int id) {
    std::lock_guard lock(core_->mutex);
    std::erase_if(core_->hooks, [id](const auto& entry) { return entry.first == id; });
}

int RunLoop::addObserver(std::function<void(bool)> observer) {
    // No wake is needed, as observers do not affect how long the loop waits.
    std::lock_guard lock(core_->mutex);
    const int id = core_->nextHookId++;
    core_->observers.emplace_back(id,
                                  std::make_shared<std::function<void(bool)>>(std::move(observer)));
    return id;
}

void RunLoop::removeObserver(int id) {
    std::lock_guard lock(core_->mutex);
    std::erase_if(core_->observers, [id](const auto& entry) { return entry.first == id; });
}

int RunLoop::addFileDescriptorSource(int fd,
                                     short events,
                                     std::function<void(short)> handler,
                                     bool countsAsWork) {
    int id;
    {
        std::lock_guard lock(core_->mutex);
        // Made once, with the first source. A loop waiting in poll cannot be reached through a
        // condition variable, so it needs a descriptor that other threads can make ready.
        if (core_->wakeFd < 0) {
            core_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (core_->wakeFd < 0) detail::fail("RunLoop: no eventfd for file descriptor sources");
        }
        id = core_->nextHookId++;
        core_->fdSources.push_back(
            {id, fd, events, std::make_shared<std::function<void(short)>>(std::move(handler)),
             countsAsWork});
    }
    // The loop's own thread looks at its sources again before it next waits.
    if (core_->threadId.load() != detail::currentThreadId()) core_->wake();
    return id;
}

void RunLoop::updateFileDescriptorSource(int id, short events) {
    {
        std::lock_guard lock(core_->mutex);
        for (auto& source : core_->fdSources)
            if (source.id == id) source.events = events;
    }
    // A poll already in progress still uses the old events, so it has to be ended for the new ones
    // to count.
    if (core_->threadId.load() != detail::currentThreadId()) core_->wake();
}

void RunLoop::removeFileDescriptorSource(int id) {
    std::lock_guard lock(core_->mutex);
    std::erase_if(core_->fdSources, [id](const auto& source) { return source.id == id; });
}

void RunLoop::wake() {
    core_->wake();
}

RunLoopThread::RunLoopThread(std::string name) {
    auto core = std::make_shared<detail::LoopCore>();
    loop_.reset(new RunLoop(core, name));
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    thread_ = std::thread([this, core, name, &mutex, &cv, &started] {
        // Linux allows 15 characters plus the terminator and rejects longer names, so the name is
        // cut to fit.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        // Must be stored before run(), whose thread check would abort otherwise.
        core->threadId.store(detail::currentThreadId());
        threadLoop = loop_.get();
        {
            // Notifying under the lock keeps the constructor from returning, and so from
            // destroying cv, while notify_all is still using it.
            std::lock_guard lock(mutex);
            started = true;
            cv.notify_all();
        }
        loop_->run();
        threadLoop = nullptr;
        core->threadId.store(0);
        core->close();
    });
    std::unique_lock lock(mutex);
    // The flag covers a thread that got going before this wait began, whose notification would
    // otherwise be missed.
    cv.wait(lock, [&] { return started; });
}

RunLoopThread::~RunLoopThread() {
    stop();
}

void RunLoopThread::stop() {
    // Makes a repeated call do nothing, such as the destructor's after an explicit stop().
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        detail::fail("RunLoopThread::stop called from its own thread");
    // If the thread has not reached run() yet, the request stays set and run() returns at once, so
    // the join still ends.
    loop_->stop();
    thread_.join();
}

// Adds work that belongs to no running block, so the totals compared in runUntil differ and the
// virtual clock holds still until the destructor takes it back.
PendingWork::PendingWork() {
    detail::workBegan();
}
PendingWork::~PendingWork() {
    detail::workEnded();
}

}  // namespace platform
