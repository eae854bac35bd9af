#pragma once
// HRNCorrelator: ties the ad requests of one screen together. A publisher gives the same
// correlator to the banners and interstitials of a page view; their slots send its ID as
// "correlation_id", and the publisher calls reset() when a new page view begins. A load that
// starts after a reset replaces a load of the same format that is still running.
//
// The ID is never 0: the first lies between 2 and 4294967294, and reset() always changes it.
// Threading: any thread. The ID lives on the correlator's serial queue: reads wait for it,
// resets are queued, so a read right after reset() already sees the new ID.

#include <cstdint>
#include <memory>

namespace platform {
class Queue;
}

class HRNCorrelator {
  public:
    HRNCorrelator();
    ~HRNCorrelator();

    uint32_t correlationID() const;
    void reset();

  private:
    std::shared_ptr<platform::Queue> lockQueue_;
    uint32_t correlationID_ = 0;  // on lockQueue_
};
