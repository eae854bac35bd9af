#pragma once
// A web view's frame clock: the display's refresh (60 Hz) while something on its page moves,
// nothing while nothing does. One clock drives the page's requestAnimationFrame callbacks,
// its transitions and its animations, each frame at one time. Internal to platform/web.
//
// Contract (main thread only):
//  - request() asks for one frame: it runs at the next refresh boundary (multiples of
//    kInterval on the platform clock), on the main queue, as frame(time) with the clock's
//    time then. Requests before it runs make that one frame. Whoever still moves after a
//    frame asks again from inside it.
//  - While hidden (the view in no window) no frame runs; a request waits, and runs at the
//    first boundary after the clock is shown again, its time the time then (what moved while
//    hidden catches up in one step).
//  - It reads the platform clock, so on the virtual clock frames run as the clock advances and
//    a test stands at any moment it advances to.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace platform::web {

class FrameClock {
  public:
    static constexpr double kInterval = 1.0 / 60;

    explicit FrameClock(std::function<void(double time)> frame);
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    void request();
    void setShown(bool shown);
    bool isShown() const { return shown_; }
    // Whether a frame is asked for (and, while shown, its timer runs).
    bool isRequested() const { return requested_; }
    // Frames run so far (for tests).
    uint64_t frameCount() const { return frames_; }

  private:
    void schedule();
    void fire();

    std::function<void(double)> frame_;
    std::shared_ptr<Timer> timer_;
    bool shown_ = false;
    bool requested_ = false;
    bool inFrame_ = false;
    uint64_t frames_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::web
