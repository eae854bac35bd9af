/*
 * Records a start and an end time through a serial queue and works out the time between them.
 * Writers take the clock reading first and queue the store; readers first drain the queue with
 * waitForWrites and then load the atomics. Copying, describing and persisting all go through the
 * dictionary form. The category stands apart under its own mutex, so reading it does not wait for
 * the queue.
 */
#include "ads/foundation/HRNTiming.h"

#include <cstdio>

#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNStringAdditions.h"

namespace {

std::string nameOf(const void* object) {
    char text[64];
    std::snprintf(text, sizeof text, "HRNTiming (%p)", object);
    return text;
}

uint64_t unsignedValue(const platform::Dictionary& dictionary, const char* key) {
    // A missing key reads as 0, which for a timestamp means not set.
    auto found = dictionary.find(key);
    if (found == dictionary.end()) return 0;
    // A real is read as its whole part, held to the integer range (converting it directly would
    // overflow on a huge or negative number).
    return static_cast<uint64_t>(found->second.asInteger());
}

}  // namespace

HRNTiming::HRNTiming() : lockQueue_(platform::Queue::serial(HRNQueueLabel("timing"))) {}

std::shared_ptr<HRNTiming> HRNTiming::create(std::optional<std::string> category) {
    std::shared_ptr<HRNTiming> timing(new HRNTiming());
    // The default name holds the object's address, so it can be made only once the object exists.
    timing->category_ = category ? std::move(*category) : nameOf(timing.get());
    return timing;
}

std::shared_ptr<HRNTiming> HRNTiming::createWithDictionaryRepresentation(
    const platform::Dictionary& dictionary) {
    std::shared_ptr<HRNTiming> timing(new HRNTiming());
    auto category = dictionary.find("category");
    // A category that is missing or not a text leaves the name empty; the address name is given by
    // create alone.
    if (category != dictionary.end() && category->second.string())
        timing->category_ = *category->second.string();
    timing->startTimestamp_ = unsignedValue(dictionary, "start");
    timing->endTimestamp_ = unsignedValue(dictionary, "end");
    return timing;
}

platform::Dictionary HRNTiming::dictionaryRepresentation() {
    waitForWrites();
    return {{"category", category()},
            {"start", static_cast<int64_t>(startTimestamp_.load())},
            {"end", static_cast<int64_t>(endTimestamp_.load())}};
}

std::shared_ptr<HRNTiming> HRNTiming::copy() {
    // The explicit-end flag is not part of the dictionary, so a copy starts with it off.
    return createWithDictionaryRepresentation(dictionaryRepresentation());
}

std::string HRNTiming::description() {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "HRNTiming (%p): ", static_cast<const void*>(this));
    return prefix + hrn_description(dictionaryRepresentation());
}

void HRNTiming::start() {
    // The time is read before queueing, so a delay in the queue does not enter the measurement.
    // The block holds the timing alive until the write is done.
    const uint64_t now = HRNMonotonicMilliseconds();
    lockQueue_->async([self = shared_from_this(), now] {
        self->startTimestamp_ = now;
        self->endTimestamp_ = 0;
    });
}

void HRNTiming::end() {
    const uint64_t now = HRNMonotonicMilliseconds();
    lockQueue_->async([self = shared_from_this(), now] {
        // The check runs on the queue, not in the caller, so a start() queued just before this
        // end() already counts.
        if (self->startTimestamp_ != 0) self->endTimestamp_ = now;
    });
}

void HRNTiming::reset() {
    lockQueue_->async([self = shared_from_this()] {
        self->startTimestamp_ = 0;
        self->endTimestamp_ = 0;
    });
}

void HRNTiming::waitForWrites() {
    // The queue is serial, so this empty block runs only after the writes queued before it.
    lockQueue_->sync([] {});
}

uint64_t HRNTiming::startTimestamp() {
    waitForWrites();
    return startTimestamp_;
}

uint64_t HRNTiming::endTimestamp() {
    waitForWrites();
    return endTimestamp_;
}

uint64_t HRNTiming::elapsedMilliseconds() {
    waitForWrites();
    const uint64_t start = startTimestamp_;
    const uint64_t end = endTimestamp_;
    // With start 1000 and end 1250 this gives 250, and an unset timing gives 0 - 0. A running one
    // has end 0, below its start, and must not reach the unsigned subtraction, which would wrap;
    // at time 1400 it gives 400 instead, or 0 with an explicit end.
    if (end >= start) return end - start;
    if (explicitEnd_) return 0;
    return HRNMonotonicMilliseconds() - start;
}

std::string HRNTiming::elapsedMillisecondsString() {
    return std::to_string(elapsedMilliseconds());
}

bool HRNTiming::isActive() {
    waitForWrites();
    return startTimestamp_ != 0 && endTimestamp_ == 0;
}

std::string HRNTiming::category() const {
    std::lock_guard lock(categoryMutex_);
    return category_;
}

void HRNTiming::setCategory(std::string category) {
    std::lock_guard lock(categoryMutex_);
    category_ = std::move(category);
}
