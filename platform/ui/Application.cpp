/*
 * Drives one process-wide application through its states and reports the changes to a delegate and
 * to notification observers. launch ends in setState, which loops and crosses one edge per pass:
 * the loop itself handles leaving Active or Background, and step handles leaving Inactive.
 * Entering Background also queues a delayed call to expireBackgroundTasks, which runs and ends the
 * tasks still open by then. The task table, the entry counter and the background start time are
 * guarded by tasksMutex_; state, delegate and windows have no lock and belong to the main thread.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <limits>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StateResets.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

const char* const kApplicationDidFinishLaunchingNotification =
    "ApplicationDidFinishLaunchingNotification";
const char* const kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
const char* const kApplicationWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
const char* const kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
const char* const kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
const char* const kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
const char* const kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

Application& Application::shared() {
    static Application* app = new Application();  // never destroyed: windows outlive statics
    return *app;
}

void Application::resetForTesting() {
    delegate_.reset();
    state_ = ApplicationState::Inactive;
    keyWindow_.reset();
    windows_.clear();
    {
        std::lock_guard lock(tasksMutex_);
        tasks_.clear();
        // Counting on instead of going back to zero voids a pending expiry for good: one scheduled
        // with entry 3 finds 4 now and 5 in the next stay, never 3 again.
        ++backgroundEntries_;
        backgroundSince_ = -1;
    }
    statusBarHidden_ = false;
    statusBarAnimation_ = StatusBarAnimation::None;
    idleTimerDisabled_ = false;
}

namespace {
const StateReset kApplicationReset{[] { Application::shared().resetForTesting(); }};
}  // namespace

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const Dictionary& options) {
    assertMainThread("Application::launch");
    delegate_ = std::move(delegate);
    // Set directly, so relaunching from Active sends no willResignActive. It also gives setState
    // below an edge to cross; with the state still Active its loop would end at once.
    state_ = ApplicationState::Inactive;
    bool result = true;
    if (auto d = delegate_) result = d->didFinishLaunching(options);
    NotificationCenter::defaultCenter().post(kApplicationDidFinishLaunchingNotification, this,
                                             options);
    setState(ApplicationState::Active);
    return result;
}

void Application::step(ApplicationState to) {
    auto d = delegate_;
    auto& center = NotificationCenter::defaultCenter();
    state_ = to;
    switch (to) {
        case ApplicationState::Active:
            if (d) d->didBecomeActive();
            center.post(kApplicationDidBecomeActiveNotification, this);
            break;
        case ApplicationState::Background: {
            uint64_t entry;
            {
                std::lock_guard lock(tasksMutex_);
                entry = ++backgroundEntries_;
                // The start time and the timer are both in place before didEnterBackground runs,
                // so a task the delegate begins there is covered by this stay's expiry.
                backgroundSince_ = Clock::now();
            }
            Queue::main()->after(kBackgroundTaskTimeAllowed,
                                 [this, entry] { expireBackgroundTasks(entry); });
            if (d) d->didEnterBackground();
            center.post(kApplicationDidEnterBackgroundNotification, this);
            break;
        }
        case ApplicationState::Inactive:
            break;
    }
}

void Application::setState(ApplicationState state) {
    assertMainThread("Application::setState");
    auto& center = NotificationCenter::defaultCenter();
    // Active to Background takes two passes, the first to Inactive and the second through step. If
    // a callback calls setState itself, that inner walk finishes first and this loop goes on from
    // the state it left.
    while (state_ != state) {
        auto d = delegate_;
        switch (state_) {
            case ApplicationState::Active:
                state_ = ApplicationState::Inactive;
                if (d) d->willResignActive();
                center.post(kApplicationWillResignActiveNotification, this);
                break;
            case ApplicationState::Background:
                state_ = ApplicationState::Inactive;
                {
                    std::lock_guard lock(tasksMutex_);
                    // Cleared before the delegate is told, so backgroundTimeRemaining already
                    // reports unlimited time in willEnterForeground.
                    backgroundSince_ = -1;
                }
                if (d) d->willEnterForeground();
                center.post(kApplicationWillEnterForegroundNotification, this);
                break;
            case ApplicationState::Inactive:
                step(state);
                break;
        }
    }
}

// Beginning a task starts no timer of its own: one begun 100 seconds into a stay shares the 80
// that are left. Identifiers count up from 1, apart from kBackgroundTaskInvalid.
BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(
    std::function<void()> handler) {
    std::lock_guard lock(tasksMutex_);
    const BackgroundTaskIdentifier identifier = nextTask_++;
    tasks_.emplace(identifier, std::move(handler));
    return identifier;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    // Locals are destroyed in reverse order, so the lock goes first. A capture whose destructor
    // called back into the task functions would otherwise block on tasksMutex_, which is not
    // recursive.
    std::function<void()> handler;  // released outside the lock
    std::lock_guard lock(tasksMutex_);
    auto found = tasks_.find(identifier);
    if (found == tasks_.end()) return;
    handler = std::move(found->second);
    tasks_.erase(found);
}

double Application::backgroundTimeRemaining() const {
    std::lock_guard lock(tasksMutex_);
    if (backgroundSince_ < 0) return std::numeric_limits<double>::max();
    // The clock can run past the allowance: 200 seconds into a stay the difference is -20,
    // reported as 0.
    return std::max(0.0, kBackgroundTaskTimeAllowed - (Clock::now() - backgroundSince_));
}

size_t Application::openBackgroundTaskCount() const {
    std::lock_guard lock(tasksMutex_);
    return tasks_.size();
}

void Application::expireBackgroundTasks(uint64_t backgroundEntry) {
    std::vector<BackgroundTaskIdentifier> open;
    {
        std::lock_guard lock(tasksMutex_);
        // The counter rejects an expiry from an earlier stay once a new one has begun. The
        // negative start time rejects it when the app came back and no new stay followed, as the
        // counter still matches then.
        if (backgroundEntry != backgroundEntries_ || backgroundSince_ < 0) return;
        for (const auto& [identifier, handler] : tasks_)
            open.push_back(identifier);
    }
    // Each handler runs outside the lock (it usually ends its own task); a task it did not end
    // is ended after it.
    for (BackgroundTaskIdentifier identifier : open) {
        std::function<void()> handler;
        {
            std::lock_guard lock(tasksMutex_);
            auto found = tasks_.find(identifier);
            if (found == tasks_.end()) continue;
            // Copied, not moved: the handler can end its own task without destroying the function
            // that is running.
            handler = found->second;
        }
        if (handler) handler();
        endBackgroundTask(identifier);
    }
}

void Application::terminate() {
    assertMainThread("Application::terminate");
    if (auto d = delegate_) d->willTerminate();
    NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, this);
}

void Application::receiveMemoryWarning() {
    assertMainThread("Application::receiveMemoryWarning");
    if (auto d = delegate_) d->didReceiveMemoryWarning();
    NotificationCenter::defaultCenter().post(kApplicationDidReceiveMemoryWarningNotification, this);
}

bool Application::deliverOpenURL(const std::string& url,
                                 const std::string& sourceApplication,
                                 const Value& annotation) {
    assertMainThread("Application::deliverOpenURL");
    auto d = delegate_;
    if (!d) return false;
    // This tests whether there is an answer, not whether it is true: an openURL that returns false
    // is final.
    if (auto answer = d->openURL(url, sourceApplication, annotation)) return *answer;
    return d->handleOpenURL(url).value_or(false);
}

std::shared_ptr<Window> Application::keyWindow() const {
    return keyWindow_.lock();
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> alive;
    for (const auto& w : windows_) {
        if (auto window = w.lock()) alive.push_back(window);
    }
    return alive;
}

// A window made key again keeps its place in the list; only the weak reference in keyWindow_
// changes.
void Application::windowBecameKey(const std::shared_ptr<Window>& window) {
    std::erase_if(windows_, [](const auto& w) { return w.expired(); });
    keyWindow_ = window;
    bool known = std::any_of(windows_.begin(), windows_.end(),
                             [&](const auto& w) { return w.lock() == window; });
    if (!known) windows_.push_back(window);
}

}  // namespace platform::ui
