#pragma once
// HRNSharedInstance: the slot behind an SDK class's sharedInstance(). The SDK's process-wide
// objects are made on first use and live for the process: their slots are never destroyed, so
// work queued for an object may still run while the process exits. Tests, which run several in
// one process, renew them between tests with HRNRenewSharedInstancesForTesting(): every slot
// lets its object go and makes a new one at its next use, as a fresh process would. An old
// object ends once the blocks and timers holding it strongly are done; those that hold it
// weakly find it gone.
//
// Threading: any thread. make() runs under the slot's lock, so it must not ask for its own
// class's shared instance. Renewing runs on one thread while no slot is being destroyed.

#include <functional>
#include <memory>
#include <mutex>

// Every slot lets its object go (outside the slot's lock) and makes a new one at its next use.
void HRNRenewSharedInstancesForTesting();

namespace hrn_detail {

// A slot on the list the renewal goes through, from its making to its end.
class SharedInstanceSlot {
  public:
    SharedInstanceSlot(const SharedInstanceSlot&) = delete;
    SharedInstanceSlot& operator=(const SharedInstanceSlot&) = delete;

  protected:
    SharedInstanceSlot();
    ~SharedInstanceSlot();

  private:
    friend void ::HRNRenewSharedInstancesForTesting();
    // Takes the object out of the slot.
    virtual std::shared_ptr<void> release() = 0;
};

}  // namespace hrn_detail

template <class T>
class HRNSharedInstance final : public hrn_detail::SharedInstanceSlot {
  public:
    explicit HRNSharedInstance(std::function<std::shared_ptr<T>()> make) : make_(std::move(make)) {}

    // The current object, made now when there is none.
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (!instance_) instance_ = make_();
        return instance_;
    }

    // Whether there is a current object (made since the start or the last renewal).
    bool exists() {
        std::lock_guard lock(mutex_);
        return instance_ != nullptr;
    }

  private:
    std::shared_ptr<void> release() override {
        std::lock_guard lock(mutex_);
        return std::move(instance_);
    }

    std::mutex mutex_;
    std::function<std::shared_ptr<T>()> make_;
    std::shared_ptr<T> instance_;
};
