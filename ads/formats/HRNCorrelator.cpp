/*
 * Draws random IDs and guards the current one with a serial queue: resets are queued there, reads
 * and the destructor wait their turn, so a read sees any reset queued before it.
 */
#include "ads/formats/HRNCorrelator.h"

#include <random>

#include "ads/foundation/HRNQueueLabel.h"
#include "platform/dispatch/Queue.h"

namespace {

// A uniformly drawn integer from 0 to 4294967292.
uint32_t drawCorrelationNumber() {
    static thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> draw(0, 4294967292u);
    return draw(engine);
}

}  // namespace

HRNCorrelator::HRNCorrelator()
    : lockQueue_(platform::Queue::serial(HRNQueueLabel("correlator"))),
      correlationID_(2 + drawCorrelationNumber()) {}

HRNCorrelator::~HRNCorrelator() {
    // A queued reset writes the ID: it runs before the ID goes.
    lockQueue_->sync([] {});
}

uint32_t HRNCorrelator::correlationID() const {
    uint32_t identifier = 0;
    lockQueue_->sync([&] { identifier = correlationID_; });
    return identifier;
}

void HRNCorrelator::reset() {
    uint32_t* identifier = &correlationID_;
    lockQueue_->async([identifier] {
        // With a current ID of 8, drawing 7 would repeat it as 7 + 1, so 7 + 2 = 9 is taken.
        const uint32_t drawn = drawCorrelationNumber();
        *identifier = drawn + 1 == *identifier ? drawn + 2 : drawn + 1;
    });
}
