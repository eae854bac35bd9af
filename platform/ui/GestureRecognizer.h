#pragma once
// Gesture recognizers: objects attached to a view that read its touches (before the view does,
// see Window.h) and, when they recognize their gesture, call their actions. The tap recognizer
// is here; an SDK adds its own by subclassing GestureRecognizer, overriding the touch hooks and
// moving the state with setState.
//
// Contract (main thread only):
//  - State machine: Possible -> Ended (a discrete gesture: recognized), or Possible -> Began ->
//    Changed... -> Ended or Cancelled (a continuous one), or Possible -> Failed.
//  - Actions run synchronously inside setState, in the order added, for Began, Changed, Ended
//    and Cancelled. A disabled recognizer gets no touches.
//  - When the touch that the recognizer saw ends or is cancelled and the state is Ended,
//    Cancelled or Failed, the window calls reset() and the state returns to Possible.
//  - Disabling a recognizer whose gesture has begun (Began or Changed) cancels it: its actions
//    hear Cancelled at once, and it sees nothing more of that touch even if enabled again.

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Runtime.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer;

// Optional questions a recognizer's delegate answers; the defaults are the answers without one.
class GestureRecognizerDelegate {
  public:
    virtual ~GestureRecognizerDelegate() = default;
    // false: the recognizer does not see this touch at all.
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& /*recognizer*/,
                                                     const Touch& /*touch*/) {
        return true;
    }
    // false (from either recognizer's delegate): once one of the two recognizes its gesture,
    // the other, still undecided on the same touch, fails.
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& /*recognizer*/,
                                                                GestureRecognizer& /*other*/) {
        return true;
    }
};

class GestureRecognizer : public runtime::Object,
                          public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Action = std::function<void(GestureRecognizer& recognizer)>;

    GestureRecognizer() = default;
    explicit GestureRecognizer(Action action);
    ~GestureRecognizer() override = default;
    std::string className() const override { return "GestureRecognizer"; }

    void addTarget(Action action);

    GestureState state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Whether the view's touch is cancelled once the gesture is recognized (default true).
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Where the gesture's touch was last seen, in `view`'s coordinates (window's when null).
    Point locationInView(const View* view) const;
    // The touches seen since the last reset that are not over.
    size_t numberOfTouches() const;

    virtual void touchesBegan(const Touches& touches);
    virtual void touchesMoved(const Touches& touches);
    virtual void touchesEnded(const Touches& touches);
    virtual void touchesCancelled(const Touches& touches);
    // Back to Possible, forgetting the touches; subclasses extend it.
    virtual void reset();

  protected:
    void setState(GestureState state);
    // Whether the gesture is over for this touch (Ended, Cancelled or Failed).
    bool isOver() const;

  private:
    friend class View;
    friend class Window;
    // The window's bookkeeping around each event and at the end of a touch.
    void remember(const Touches& touches);
    void resetAfterTouch();

    GestureState state_ = GestureState::Possible;
    std::weak_ptr<View> view_;
    std::vector<Action> actions_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    Touches touches_;
    std::shared_ptr<Touch> lastTouch_;
};

// Recognizes a tap: touches down and up within 10 points, `numberOfTapsRequired` times in a row
// (the touch's tap count). Moving farther fails it.
class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "TapGestureRecognizer"; }

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps; }

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;
    void reset() override;

  private:
    int tapsRequired_ = 1;
    Point start_;
};

// Follows a finger that moves: Began once it has moved 10 points from where it went down, then
// Changed with each move, Ended when it lifts (Cancelled when the touch is cancelled). The
// translation and the velocity are in window points (a view's coordinates differ from the
// window's only by an offset here, so the vectors are the same in any view).
class PanGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "PanGestureRecognizer"; }

    // The finger's movement since the gesture began (plus what setTranslation set).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second, from the last two samples a clock tick apart: the finger's speed as it
    // last moved; 0 once it has held still for 0.1 s or more before lifting.
    Point velocityInView(const View* view) const;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;
    void reset() override;

    static constexpr double kHysteresis = 10;

  private:
    void sample(const Touch& touch);

    Point start_;
    Point last_;
    double lastTime_ = 0;
    Point velocity_;
    Point translationOffset_;
};

// Recognizes a quick stroke in one of its directions (a mask; right by default): the finger
// travels at least 50 points along the direction, at most half as far across it, within 0.5 s of
// touching down. A discrete gesture: Possible -> Ended, or Failed.
class SwipeGestureRecognizer : public GestureRecognizer {
  public:
    enum Direction : uint64_t { kRight = 1, kLeft = 2, kUp = 4, kDown = 8 };
    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "SwipeGestureRecognizer"; }

    uint64_t direction() const { return direction_; }
    void setDirection(uint64_t direction) { direction_ = direction; }

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

  private:
    void judge(const Touch& touch, bool lifted);

    uint64_t direction_ = kRight;
    Point start_;
    double startTime_ = 0;
};

}  // namespace platform::ui
