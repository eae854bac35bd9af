/*
 * Turns URLs into running pings and releases each once it has reported. The list overloads pass
 * their URLs one by one to the single-URL method, which creates a tracker, stores it in
 * `trackers_` and starts it. A redirect and a failure are handled alike: both queue a cleanup that
 * sorts finished trackers from running ones.
 */
#include "ads/foundation/HRNClickTrackerCollection.h"

#include "ads/foundation/HRNSharedInstance.h"
#include "platform/dispatch/Queue.h"

std::shared_ptr<HRNClickTrackerCollection> HRNClickTrackerCollection::sharedInstance() {
    // Never destroyed: trackers may be in flight when the process ends.
    static auto* shared = new HRNSharedInstance<HRNClickTrackerCollection>(
        [] { return std::make_shared<HRNClickTrackerCollection>(); });
    return shared->get();
}

HRNClickTrackerCollection::~HRNClickTrackerCollection() {
    for (auto& tracker : trackers_)
        tracker->reset();
}

void HRNClickTrackerCollection::trackURL(const std::optional<platform::net::URL>& url) {
    trackURLCacheEnabled(url, true);
}

void HRNClickTrackerCollection::trackURLCacheEnabled(const std::optional<platform::net::URL>& url,
                                                     bool cacheEnabled) {
    if (!url) return;
    auto tracker = std::make_shared<HRNClickTracker>();
    // The weak pointer is empty unless a shared_ptr owns this collection, and the tracker would
    // then have no delegate to report to.
    tracker->setDelegate(weak_from_this());
    tracker->setCacheEnabled(cacheEnabled);
    // Stored before it starts, so that a cleanup prompted by its report finds it in the list.
    trackers_.push_back(tracker);
    tracker->trackURL(url);
}

void HRNClickTrackerCollection::trackURLsCacheEnabled(const std::vector<platform::net::URL>& urls,
                                                      bool cacheEnabled) {
    for (const auto& url : urls)
        trackURLCacheEnabled(url, cacheEnabled);
}

void HRNClickTrackerCollection::trackURLsCacheEnabled(const platform::Array& urls,
                                                      bool cacheEnabled) {
    for (const auto& element : urls) {
        const std::string* text = element.string();
        if (!text) continue;
        auto url = platform::net::URL::parse(*text);
        // A text that parses but is relative, such as a bare path, is skipped too.
        if (url && url->isAbsolute()) trackURLCacheEnabled(url, cacheEnabled);
    }
}

void HRNClickTrackerCollection::cleanupTrackers() {
    std::vector<std::shared_ptr<HRNClickTracker>> kept;
    for (auto& tracker : trackers_) {
        // The delegate is cleared because someone else may still hold the tracker after it leaves
        // the list.
        if (tracker->hasTracked())
            tracker->setDelegate({});
        else
            kept.push_back(tracker);
    }
    trackers_.swap(kept);
}

void HRNClickTrackerCollection::scheduleCleanup() {
    // Deferred because the report arrives from the tracker itself, and dropping the last reference
    // there could destroy it in the middle of its own call. The weak capture makes the cleanup do
    // nothing if the collection has gone by then.
    platform::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->cleanupTrackers();
    });
}

void HRNClickTrackerCollection::trackerDidRedirect(HRNClickTracker&,
                                                   const std::optional<platform::net::URL>&) {
    scheduleCleanup();
}

void HRNClickTrackerCollection::trackerDidFailWithError(HRNClickTracker&,
                                                        const std::optional<platform::Error>&) {
    scheduleCleanup();
}
