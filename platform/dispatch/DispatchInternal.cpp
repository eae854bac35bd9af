/*
 * Carries blocks from the code that posts them to the thread that runs them. A block with a
 * deadline waits in the scheduler's ordered map until the real or virtual clock reaches it, and
 * then goes to its queue through async. LoopCore keeps a locked FIFO that its turns drain, while
 * the pool hands jobs to detached worker threads by level. A block posted to a LoopCore counts as
 * outstanding work from before it is visible until it has run or been dropped. Mutexes are
 * released before a block, hook, observer or queue is called, so that these can post again.
 */
#include "platform/dispatch/DispatchInternal.h"

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

namespace platform::detail {

void setVirtualNow(double t);  // Clock.cpp
double virtualTime();          // Clock.cpp

void fail(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

pid_t currentThreadId() {
    thread_local const pid_t id = static_cast<pid_t>(::syscall(SYS_gettid));
    return id;
}

bool isMainThread() {
    // On Linux the main thread's kernel thread id equals the process id.
    return currentThreadId() == ::getpid();
}

// ---- outstanding work

namespace {
std::atomic<int64_t> outstanding{0};
// Needs no atomic, being per thread. Nested turns can raise it above 1.
thread_local int64_t runningHere = 0;
}  // namespace

void workBegan() {
    outstanding.fetch_add(1);
}

void workEnded() {
    // fetch_sub returns the value before the subtraction, so 1 means that this call brought the
    // count to zero.
    if (outstanding.fetch_sub(1) == 1 && Clock::isVirtual()) mainLoopCore().wake();
}

int64_t outstandingWork() {
    return outstanding.load();
}
int64_t workRunningOnThisThread() {
    return runningHere;
}

RunningWork::RunningWork() {
    ++runningHere;
}
RunningWork::~RunningWork() {
    --runningHere;
}

// ---- queue stack

namespace {
thread_local std::vector<const Queue*> stack;
}

const std::vector<const Queue*>& queueStack() {
    return stack;
}

QueueScope::QueueScope(const Queue* queue) : count_(1) {
    stack.push_back(queue);
}

// count_ records how many entries this scope pushed. With one entry on the stack, a scope of three
// makes four, and its destructor cuts the stack back to one. Scopes must therefore end in the
// reverse order of their creation.
QueueScope::QueueScope(std::vector<const Queue*> queues) : count_(queues.size()) {
    stack.insert(stack.end(), queues.begin(), queues.end());
}

QueueScope::~QueueScope() {
    stack.resize(stack.size() - count_);
}

// ---- run loop core

bool LoopCore::post(std::function<void()> block) {
    bool polling;
    {
        std::lock_guard lock(mutex);
        if (closed) return false;
        // Counted before the block can be popped, so its workEnded cannot come first. A refused
        // block returned above and is not counted.
        workBegan();
        items.push_back(std::move(block));
        polling = pollWaiting;
    }
    signal(polling);
    return true;
}

void LoopCore::wake() {
    bool polling;
    {
        std::lock_guard lock(mutex);
        // Stays set until a turn consumes it, so a wake that comes before the loop starts waiting
        // is not lost.
        woken = true;
        polling = pollWaiting;
    }
    signal(polling);
}

void LoopCore::signal(bool polling) {
    cv.notify_all();
    if (polling) {
        // An eventfd takes writes of eight bytes. It stays readable until it is read, so a write
        // that lands just before poll(2) still ends that poll.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

void LoopCore::close() {
    // Blocks are moved out under the lock but destroyed after it, because releasing what they hold
    // may run code that posts here.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex);
        closed = true;
        dropped.swap(items);
    }
    // Gives back the count that post() took for the blocks that will not run.
    for (size_t i = 0; i < dropped.size(); ++i)
        workEnded();
}

bool LoopCore::turn(double maxWait, bool forRun) {
    // A hook that does not say how long the loop may wait is polled at least this often.
    constexpr double kHookSlice = 0.01;
    size_t pending;
    std::vector<std::pair<int, Hook>> turnHooks;
    std::vector<std::pair<int, std::shared_ptr<std::function<void(bool)>>>> turnObservers;
    std::vector<pollfd> polled;
    std::vector<int> polledIds;
    // The hooks' bound on this turn's wait, asked outside the lock (they look at their sources).
    double hooksWait = maxWait;
    if (maxWait > 0) {
        {
            std::lock_guard lock(mutex);
            turnHooks = hooks;
        }
        for (const auto& entry : turnHooks) {
            const Hook& hook = entry.second;
            // The shortest bound wins: with maxWait 0.5, a hook without nextWait (0.01) and one
            // answering 0.2, the turn waits at most 0.01. A negative answer counts as 0.
            const double bound = hook.nextWait ? (*hook.nextWait)() : kHookSlice;
            hooksWait = std::min(hooksWait, std::max(bound, 0.0));
        }
    }
    {
        std::unique_lock lock(mutex);
        const auto ready = [&] { return !items.empty() || woken || (forRun && stopRequested); };
        const double wait = maxWait > 0 && !ready() ? hooksWait : 0;
        if (!fdSources.empty()) {
            // Looked at every turn, also when there is no time to wait.
            polled.push_back({wakeFd, POLLIN, 0});
            for (const auto& source : fdSources) {
                polled.push_back({source.fd, source.events, 0});
                polledIds.push_back(source.id);
            }
            // Set under the same lock hold that evaluated ready(). A later post sees the flag and
            // writes to wakeFd; an earlier one has already made the wait 0.
            pollWaiting = wait > 0;
            lock.unlock();
            // Rounded up so that a wait of 0.0004 s becomes 1 ms instead of a 0 that would spin.
            // The cap of 3600 s keeps the product at 3,600,000, well inside an int.
            const int ms =
                wait > 0 ? static_cast<int>(std::ceil(std::min(wait, 3600.0) * 1000)) : 0;
            // On a time-out or an error there are no results to read; the empty list skips the
            // sources, and the turn goes on with blocks and hooks.
            if (::poll(polled.data(), polled.size(), ms) <= 0) polled.clear();
            lock.lock();
            pollWaiting = false;
            if (!polled.empty() && polled[0].revents) {
                // Drains the eventfd, which would otherwise end the next poll at once.
                uint64_t count;
                [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
            }
        } else if (wait > 0) {
            cv.wait_for(lock, std::chrono::duration<double>(wait), ready);
        }
        woken = false;
        // Bounds the loop below. If three blocks are pending and one posts a fourth, the fourth is
        // left for a later turn, so a block that keeps reposting itself cannot hold off the hooks.
        pending = items.size();
        // Copied again because the lists may have changed during the wait. The shared pointers
        // keep a hook or observer alive even if it is removed during its own call.
        turnHooks = hooks;
        turnObservers = observers;
    }
    bool didWork = false;
    for (size_t i = 0; i < pending; ++i) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex);
            if (items.empty()) break;  // a nested turn ran it
            block = std::move(items.front());
            items.pop_front();
        }
        {
            RunningWork running;
            block();
            block = nullptr;  // release what the block held while still counted
        }
        // Comes after the block is destroyed, so anything posted by the destructors of its
        // captures is counted before this count drops.
        workEnded();
        didWork = true;
    }
    // Sources that became ready, unless removed by a block of this turn.
    for (size_t i = 1; i < polled.size(); ++i) {
        if (!polled[i].revents) continue;
        std::shared_ptr<std::function<void(short)>> handler;
        bool counts = true;
        {
            std::lock_guard lock(mutex);
            // Matched by id, since a descriptor number can be reused once its source is gone. The
            // copied handler survives removal during its own call.
            for (const auto& source : fdSources) {
                if (source.id != polledIds[i - 1]) continue;
                handler = source.handler;
                counts = source.countsAsWork;
            }
        }
        if (!handler) continue;
        (*handler)(polled[i].revents);
        if (counts) didWork = true;
    }
    for (auto& [id, hook] : turnHooks) {
        {
            // A hook removed earlier in this turn (by a block or another hook) is not called.
            std::lock_guard lock(mutex);
            const auto hookId = id;  // a structured binding is not captured by clang 14
            if (std::none_of(hooks.begin(), hooks.end(),
                             [&](auto& h) { return h.first == hookId; }))
                continue;
        }
        if ((*hook.poll)()) didWork = true;
    }
    // Observers come last, so didWork already covers the blocks, the counting sources and the
    // hooks.
    for (auto& [observerId, observer] : turnObservers) {
        {
            const auto id = observerId;  // clang 14 cannot capture a structured binding
            std::lock_guard lock(mutex);
            if (std::none_of(observers.begin(), observers.end(),
                             [&](auto& o) { return o.first == id; }))
                continue;
        }
        (*observer)(didWork);
    }
    return didWork;
}

LoopCore& mainLoopCore() {
    static LoopCore* core = [] {
        auto* c = new LoopCore;  // never destroyed: workers may post to it during exit
        // The main thread's id is the process id, so this holds whichever thread calls first.
        c->threadId.store(::getpid());
        return c;
    }();
    return *core;
}

// ---- scheduler

namespace scheduler {
namespace {

struct Entry {
    std::shared_ptr<Queue> queue;
    std::function<void()> block;
    double interval = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    // Ids grow, so entries with equal deadlines come out in registration order.
    std::map<std::pair<double, uint64_t>, Entry> entries;  // (deadline, id)
    // Maps an id to its current deadline, which cancel() needs to rebuild the key. Both maps must
    // change together under the mutex.
    std::unordered_map<uint64_t, double> deadlines;
    uint64_t nextId = 1;
    bool threadStarted = false;
    // Taken before `mutex`, and held while `mutex` is released between steps.
    std::mutex advanceMutex;  // one advance at a time
};

State& state() {
    static State* s = new State;  // never destroyed: its thread outlives static destruction
    return *s;
}

using Due = std::vector<std::pair<std::shared_ptr<Queue>, std::function<void()>>>;

// Takes the entries due at `now` (lock held), re-registering repeating ones at their next
// deadline after `now`.
void takeDue(State& s, double now, Due& due) {
    while (!s.entries.empty() && s.entries.begin()->first.first <= now) {
        auto node = s.entries.extract(s.entries.begin());
        const auto [deadline, id] = node.key();
        Entry& entry = node.mapped();
        if (entry.interval > 0) {
            // A repeating entry keeps its block for the next fire, so the block is copied here; a
            // single one is moved out below.
            due.emplace_back(entry.queue, entry.block);
            double next = deadline + entry.interval;
            if (next <= now)
                next += std::ceil((now - next) / entry.interval + 1e-9) * entry.interval;
            if (next <= now) next = now + entry.interval;
            node.key() = {next, id};
            s.deadlines[id] = next;
            s.entries.insert(std::move(node));
        } else {
            s.deadlines.erase(id);
            due.emplace_back(std::move(entry.queue), std::move(entry.block));
        }
    }
}

// Called with the scheduler's mutex released, because async runs the queue's own code.
void post(Due& due) {
    for (auto& [queue, block] : due)
        queue->async(std::move(block));
    due.clear();
}

void threadMain() {
    pthread_setname_np(pthread_self(), "qen.timers");
    State& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        // In virtual mode advance() posts the due blocks, so this thread just sleeps until add()
        // or clockModeChanged() notifies it.
        if (Clock::isVirtual() || s.entries.empty()) {
            s.cv.wait(lock);
            continue;
        }
        const double deadline = s.entries.begin()->first.first;
        const double now = Clock::now();
        if (deadline > now) {
            using namespace std::chrono;
            // Needs no predicate: whatever ends the wait, the loop reads the mode and the earliest
            // deadline afresh, so a new earlier entry shortens the wait.
            s.cv.wait_for(lock, duration<double>(deadline - now));
            continue;
        }
        Due due;
        takeDue(s, now, due);
        lock.unlock();
        post(due);
        lock.lock();
    }
}

}  // namespace

uint64_t add(double deadline,
             std::shared_ptr<Queue> queue,
             std::function<void()> block,
             double interval) {
    State& s = state();
    uint64_t id;
    Due due;
    {
        std::lock_guard lock(s.mutex);
        id = s.nextId++;
        s.entries.emplace(std::pair{deadline, id},
                          Entry{std::move(queue), std::move(block), interval});
        s.deadlines[id] = deadline;
        if (Clock::isVirtual()) {
            // Nobody steps a virtual clock for a deadline that has already come.
            takeDue(s, Clock::now(), due);
        } else if (!s.threadStarted) {
            // The timer thread is started by the first add() made on the real clock.
            s.threadStarted = true;
            std::thread(threadMain).detach();
        }
    }
    s.cv.notify_one();
    post(due);
    return id;
}

void cancel(uint64_t id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.deadlines.find(id);
    // An unknown id is one that was cancelled or has fired for the last time. A block already
    // taken by takeDue is still posted.
    if (it == s.deadlines.end()) return;
    s.entries.erase({it->second, id});
    s.deadlines.erase(it);
}

namespace {

// Steps the virtual clock to `target` (or `target` relative to now, computed under the lock).
void advance(double target, bool relative) {
    State& s = state();
    // Without this, a second advance could move the clock while the lock is dropped for posting.
    std::lock_guard advancing(s.advanceMutex);
    std::unique_lock lock(s.mutex);
    // Two concurrent advances of 5 from time 0 therefore end at 10, not both at 5.
    if (relative) target += virtualTime();
    for (;;) {
        if (s.entries.empty() || s.entries.begin()->first.first > target) break;
        // From time 0 with a timer every 2 seconds, advancing by 5 steps to 2, then 4, and ends at
        // 5. The max keeps an overdue deadline from turning the clock back.
        const double step = std::max(virtualTime(), s.entries.begin()->first.first);
        setVirtualNow(step);
        Due due;
        takeDue(s, step, due);
        lock.unlock();
        post(due);
        // The map is read again after this, so entries added meanwhile are also served if they
        // fall within the target.
        lock.lock();
    }
    setVirtualNow(std::max(virtualTime(), target));
}

}  // namespace

void advanceBy(double seconds) {
    advance(seconds, true);
}

bool advanceToNext() {
    double next;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (s.entries.empty()) return false;
        next = s.entries.begin()->first.first;
    }
    // The lock was dropped, so another advance may have passed `next` already; the max in
    // advance() then leaves the clock where it is.
    advance(next, false);
    return true;
}

void clockModeChanged() {
    state().cv.notify_all();
}

}  // namespace scheduler

// ---- worker pool

namespace pool {
namespace {

constexpr int kLevels = 4;
// Workers are added while jobs wait and every worker is busy (a blocked block must not starve
// the others), up to this many.
constexpr int kMaxWorkers = 64;

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs[kLevels];
    // Equals the total size of the job lists, as both change under one lock.
    size_t queued = 0;
    int workers = 0;
    int idle = 0;
};

State& state() {
    static State* s = new State;  // never destroyed: detached workers wait on it at exit
    return *s;
}

void workerMain() {
    pthread_setname_np(pthread_self(), "qen.worker");
    State& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.queued == 0) {
            ++s.idle;
            s.cv.wait(lock, [&] { return s.queued > 0; });
            --s.idle;
        }
        std::function<void()> job;
        // Lower indexes go first: a job at level 2 is taken only when levels 0 and 1 are empty.
        for (auto& level : s.jobs) {
            if (!level.empty()) {
                job = std::move(level.front());
                level.pop_front();
                break;
            }
        }
        --s.queued;
        lock.unlock();
        job();
        // Releases the job's captures before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
}

}  // namespace

void submit(int level, std::function<void()> job) {
    State& s = state();
    bool spawn = false;
    {
        std::lock_guard lock(s.mutex);
        // Out-of-range levels go to the nearest end: -1 becomes 0 and 9 becomes 3.
        s.jobs[std::clamp(level, 0, kLevels - 1)].push_back(std::move(job));
        ++s.queued;
        // A notified worker counts as idle until it wakes, but its job also stays in `queued`.
        // With one idle worker and two quick submits, the second sees 2 > 1 and adds a worker.
        if (s.queued > static_cast<size_t>(s.idle) && s.workers < kMaxWorkers) {
            // Counted before the thread exists, so concurrent submits cannot exceed the limit.
            ++s.workers;
            spawn = true;
        }
    }
    if (spawn) std::thread(workerMain).detach();
    s.cv.notify_one();
}

}  // namespace pool

// The caller passes `lock` held; done() runs under it, and it is held again on return. A timeout
// of 0 still tests done() before giving up.
bool clockWait(std::unique_lock<std::mutex>& lock,
               std::condition_variable& cv,
               double timeout,
               const std::function<bool()>& done) {
    const double deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        const double left = deadline - Clock::now();
        if (left <= 0) return done();
        // The virtual clock moves without notifying anyone: look again every few milliseconds.
        const double slice = Clock::isVirtual() ? std::min(left, 0.005) : left;
        cv.wait_for(lock, std::chrono::duration<double>(slice));
    }
}

}  // namespace platform::detail
