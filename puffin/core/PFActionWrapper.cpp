/*
 * Runs a stored block with the sending control, doing nothing when the block is empty.
 */
#include "puffin/core/PFActionWrapper.h"

std::shared_ptr<PFActionWrapper> PFActionWrapper::actionWrapperWithCallback(Callback callback) {
    return std::make_shared<PFActionWrapper>(std::move(callback));
}

void PFActionWrapper::action(platform::ui::Control& sender) {
    if (callback_) callback_(sender);
}
