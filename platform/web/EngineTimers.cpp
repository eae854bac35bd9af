#include "platform/web/Engine.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <vector>

#include "platform/dispatch/RunLoop.h"

namespace platform::web {

GMainContext* preparedTimerContext() {
    static GMainContext* context = g_main_context_new();
    return context;
}

namespace {

// Runs the engine's two GLib contexts (the default one and preparedTimerContext()) from the
// main loop while web views exist: each turn dispatches what is due in them; before the loop
// waits, their descriptors join its poll and their next timeout bounds the wait, so an idle
// page costs no wake-ups. Main thread only.
class GLibPump {
  public:
    static GLibPump& shared() {
        static auto* pump = new GLibPump();  // used until the last view goes, at exit too
        return *pump;
    }
    void attach() {
        if (hook_ >= 0) return;
        hook_ = RunLoop::main().addHook([this] { return dispatch(); }, [this] { return plan(); });
    }
    void detach() {
        if (hook_ < 0) return;
        RunLoop::main().removeHook(hook_);
        hook_ = -1;
        for (const auto& [fd, watch] : watched_)
            RunLoop::main().removeFileDescriptorSource(watch.first);
        watched_.clear();
    }

  private:
    static std::array<GMainContext*, 2> contexts() {
        return {g_main_context_default(), preparedTimerContext()};
    }
    // A context is iterated only when something of it may be due: the loop turns many times a
    // load (every block, every answer), and an idle context's iteration costs as much as a small
    // request. Without this turn's plan (a turn that did not wait), both are iterated.
    bool dispatch() {
        const bool planned = planned_;
        const bool woken = descriptorReady_;
        planned_ = false;
        descriptorReady_ = false;
        const gint64 now = planned && !woken ? g_get_monotonic_time() : 0;
        bool acted = false;
        const auto all = contexts();
        for (size_t i = 0; i < all.size(); ++i) {
            if (planned && !woken && now < due_[i]) continue;
            acted = g_main_context_iteration(all[i], FALSE) != 0 || acted;
        }
        return acted;
    }
    // The seconds the loop may wait before the contexts need another turn; watches their
    // descriptors meanwhile.
    double plan() {
        double wait = std::numeric_limits<double>::infinity();
        std::map<int, short> wanted;
        const auto all = contexts();
        const gint64 now = g_get_monotonic_time();
        for (size_t i = 0; i < all.size(); ++i) {
            GMainContext* context = all[i];
            due_[i] = std::numeric_limits<gint64>::max();
            // The maker thread holds its context for the few milliseconds of making one.
            if (!g_main_context_acquire(context)) {
                wait = std::min(wait, kHeldSlice);
                due_[i] = now;
                continue;
            }
            gint priority = 0;
            if (g_main_context_prepare(context, &priority)) {
                wait = 0;
                due_[i] = now;
            }
            gint timeout = -1;
            gint count = 0;
            while ((count = g_main_context_query(context, priority, &timeout, fds_.data(),
                                                 static_cast<gint>(fds_.size()))) >
                   static_cast<gint>(fds_.size())) {
                fds_.resize(static_cast<size_t>(count));
            }
            g_main_context_release(context);
            if (timeout >= 0) {
                wait = std::min(wait, timeout / 1000.0);
                due_[i] = std::min(due_[i], now + gint64{timeout} * 1000);
            }
            for (gint k = 0; k < count; ++k)
                wanted[fds_[k].fd] |= static_cast<short>(fds_[k].events);
        }
        watch(wanted);
        planned_ = true;
        return wait;
    }
    // The loop's descriptor sources follow the contexts' descriptors. A ready one only wakes the
    // loop: the hook then dispatches.
    void watch(const std::map<int, short>& wanted) {
        for (auto it = watched_.begin(); it != watched_.end();) {
            auto want = wanted.find(it->first);
            if (want == wanted.end()) {
                RunLoop::main().removeFileDescriptorSource(it->second.first);
                it = watched_.erase(it);
                continue;
            }
            if (want->second != it->second.second) {
                RunLoop::main().updateFileDescriptorSource(it->second.first, want->second);
                it->second.second = want->second;
            }
            ++it;
        }
        for (const auto& [fd, events] : wanted) {
            if (watched_.count(fd)) continue;
            const int id = RunLoop::main().addFileDescriptorSource(
                fd, events, [this](short) { descriptorReady_ = true; }, false);
            watched_[fd] = {id, events};
        }
    }

    static constexpr double kHeldSlice = 0.005;
    int hook_ = -1;
    std::vector<GPollFD> fds_ = std::vector<GPollFD>(8);
    std::map<int, std::pair<int, short>> watched_;  // fd: the loop's source id, its events
    // What this turn's plan found: each context's earliest due time (monotonic microseconds),
    // and whether one of their descriptors has been ready since.
    bool planned_ = false;
    bool descriptorReady_ = false;
    std::array<gint64, 2> due_{};
};

int heldViews = 0;  // main thread only

}  // namespace

void holdEngineTimers() {
    if (heldViews++ == 0) GLibPump::shared().attach();
}

void releaseEngineTimers() {
    if (--heldViews == 0) GLibPump::shared().detach();
}

}  // namespace platform::web
