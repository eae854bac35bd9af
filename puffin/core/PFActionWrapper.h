#pragma once
// A block as a control's target: the control's action runs the block with the control that
// sent it (the more-apps featured cell's buttons). Added as a target by whoever keeps it:
//   control.addTarget([wrapper](Control& sender, ControlEvent) { wrapper->action(sender); }, ...)

#include <functional>
#include <memory>

#include "platform/ui/Control.h"

class PFActionWrapper {
  public:
    using Callback = std::function<void(platform::ui::Control& sender)>;

    static std::shared_ptr<PFActionWrapper> actionWrapperWithCallback(Callback callback);
    explicit PFActionWrapper(Callback callback) : callback_(std::move(callback)) {}
    // A wrapper without its block is of no use.
    PFActionWrapper() = delete;

    // The action: runs the block with the sender.
    void action(platform::ui::Control& sender);

    const Callback& callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }

  private:
    Callback callback_;
};
