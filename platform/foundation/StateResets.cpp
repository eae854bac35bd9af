#include "platform/foundation/StateResets.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {

struct Resets {
    std::mutex mutex;
    std::vector<void (*)()> list;
};

// Made on first use: registrations run from other sources' static initialisers.
Resets& resets() {
    static Resets* made = new Resets;  // never destroyed: registrations may come during exit
    return *made;
}

}  // namespace

StateReset::StateReset(void (*reset)()) {
    std::lock_guard lock(resets().mutex);
    resets().list.push_back(reset);
}

void resetRegisteredState() {
    std::vector<void (*)()> list;
    {
        std::lock_guard lock(resets().mutex);
        list = resets().list;
    }
    for (auto* reset : list)
        reset();
}

}  // namespace platform
