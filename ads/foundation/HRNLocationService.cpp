/*
 * Fetches a single location fix on request and guards it behind a serial queue. A request hops to
 * the main thread, where startUpdatingLocation checks every condition and either starts the
 * manager or wipes the stored fix. A manager callback then queues the new fix for storage and
 * stops the manager, so the next fix needs another updateLocation. Queued blocks hold the service
 * weakly and do nothing once it is gone.
 */
#include "ads/foundation/HRNLocationService.h"

#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNSharedInstance.h"

using platform::device::LocationManager;

HRNLocationService::HRNLocationService()
    : locationDataQueue_(platform::Queue::serial(HRNQueueLabel("location-service"))) {}

std::shared_ptr<HRNLocationService> HRNLocationService::sharedInstance() {
    // The holder is allocated and never deleted, so it is not torn down by static destruction
    // while the process exits.
    static auto* shared = new HRNSharedInstance<HRNLocationService>(
        [] { return std::make_shared<HRNLocationService>(); });
    return shared->get();
}

std::optional<HRNLocation> HRNLocationService::location() const {
    std::optional<HRNLocation> copy;
    // The queue is serial, so this waits for writes queued earlier and sees their result. Calling
    // it from a block on that same queue would wait on itself.
    locationDataQueue_->sync([&] { copy = location_; });
    return copy;
}

void HRNLocationService::updateLocation() {
    std::weak_ptr<HRNLocationService> weak = weak_from_this();
    HRNDispatchToMainThread([weak] {
        if (auto self = weak.lock()) self->startUpdatingLocation();
    });
}

// Switching on only records the permission; a fix is not requested until the next updateLocation.
// The publisher's switch works the same way.
void HRNLocationService::setFeatureEnabled(bool enabled) {
    featureEnabled_ = enabled;
    if (!enabled) disable();
}

void HRNLocationService::setPublisherAuthorized(bool authorized) {
    publisherAuthorized_ = authorized;
    if (!authorized) disable();
}

void HRNLocationService::startUpdatingLocation() {
    if (!locationManager_) {
        locationManager_ = LocationManager::create();
        locationManager_->setDelegate(weak_from_this());
    }
    // Read afresh on each request, so a permission withdrawn since the last one is noticed here
    // and leads to disable().
    const int64_t status = platform::device::locationAuthorizationStatus();
    const bool authorized = status == platform::device::kLocationAuthorizationAlways ||
                            status == platform::device::kLocationAuthorizationWhenInUse;
    if (featureEnabled_ && authorized && publisherAuthorized_ &&
        platform::device::locationServicesEnabled()) {
        locationManager_->startUpdatingLocation();
    } else {
        disable();
    }
}

void HRNLocationService::disable() {
    if (locationManager_) locationManager_->stopUpdatingLocation();
    std::weak_ptr<HRNLocationService> weak = weak_from_this();
    // Goes through the queue like the writes do, so a fix queued before this call is stored first
    // and then cleared, not left behind.
    locationDataQueue_->async([weak] {
        if (auto self = weak.lock()) self->location_.reset();
    });
}

void HRNLocationService::stopUpdatingOnMainThread() {
    std::weak_ptr<HRNLocationService> weak = weak_from_this();
    HRNDispatchToMainThread([weak] {
        auto self = weak.lock();
        if (self && self->locationManager_) self->locationManager_->stopUpdatingLocation();
    });
}

void HRNLocationService::didUpdateLocations(
    LocationManager&,
    const std::vector<platform::device::LocationFix>& fixes) {
    // An empty batch returns without stopping the manager, so the request stays open for a later
    // callback.
    if (fixes.empty()) return;
    const platform::device::LocationFix& last = fixes.back();
    // A fix that is not precise (a point on the equator or the prime meridian) is not kept.
    std::optional<HRNLocation> location = HRNLocation::initWithLatitudeLongitudeAccuracy(
        last.latitude, last.longitude, last.horizontalAccuracy);
    std::weak_ptr<HRNLocationService> weak = weak_from_this();
    locationDataQueue_->async([weak, location] {
        // When the fix was rejected, the earlier one stays in place; the manager is stopped all
        // the same.
        if (auto self = weak.lock(); self && location) self->location_ = location;
    });
    stopUpdatingOnMainThread();
}

// The stored fix is left alone: a failed attempt says nothing against the previous position.
void HRNLocationService::didFailWithError(LocationManager&, const platform::Error&) {
    stopUpdatingOnMainThread();
}

// Gaining permission does not start an update. Any status other than the two granting ones clears
// the fix, not just an outright denial.
void HRNLocationService::didChangeAuthorizationStatus(LocationManager&, int64_t status) {
    if (status == platform::device::kLocationAuthorizationAlways ||
        status == platform::device::kLocationAuthorizationWhenInUse) {
        return;
    }
    std::weak_ptr<HRNLocationService> weak = weak_from_this();
    HRNDispatchToMainThread([weak] {
        if (auto self = weak.lock()) self->disable();
    });
}
