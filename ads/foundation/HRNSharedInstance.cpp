#include "ads/foundation/HRNSharedInstance.h"

#include <vector>

namespace {

struct Slots {
    std::mutex mutex;
    std::vector<hrn_detail::SharedInstanceSlot*> all;
};

// Never destroyed, as the SDK's slots themselves.
Slots& slots() {
    static auto* slots = new Slots();
    return *slots;
}

}  // namespace

namespace hrn_detail {

SharedInstanceSlot::SharedInstanceSlot() {
    std::lock_guard lock(slots().mutex);
    slots().all.push_back(this);
}

SharedInstanceSlot::~SharedInstanceSlot() {
    std::lock_guard lock(slots().mutex);
    std::erase(slots().all, this);
}

}  // namespace hrn_detail

void HRNRenewSharedInstancesForTesting() {
    // The list is copied first: a slot's make() may add a slot (its class's first use) while
    // holding its own lock, which must not wait for this one.
    std::vector<hrn_detail::SharedInstanceSlot*> all;
    {
        std::lock_guard lock(slots().mutex);
        all = slots().all;
    }
    // Taken from every slot before any is let go: an object's end may ask for another.
    std::vector<std::shared_ptr<void>> old;
    for (auto* slot : all)
        old.push_back(slot->release());
}
