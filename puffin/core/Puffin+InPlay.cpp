// The facade's in-play calls: the application's class methods and the checked refill that the
// in-play manager asks for when a location runs empty.

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "puffin/core/PFImpression.h"
#include "puffin/core/PFInPlayManager.h"
#include "puffin/core/Puffin.h"

// The session check comes before the account check, and a failed one ends the call before any work
// is queued.
void Puffin::cacheInPlay(const std::optional<std::string>& location) {
    constexpr const char* kMethod = "+[Puffin cacheInPlay:]";
    if (!PFWarnNotStarted(kMethod) || !isPublisherCallAllowed(kMethod)) return;
    // A missing location is only logged here. The call goes on, and checkIfValidLocation decides
    // about the location in the queued block.
    if (!location)
        platform::log(std::string("\n \n Puffin Integration Warning: A valid location parameter is "
                                  "required for ") +
                      kMethod + ": \n \n");
    if (auto puffin = sharedPuffin()) puffin->cacheInPlayInstance(location);
}

bool Puffin::hasInPlay(const std::optional<std::string>& location) {
    if (!PFWarnNotStarted("+[Puffin hasInPlay:]")) return false;
    return PFInPlayManager::shared()->hasInPlay(location);
}

std::shared_ptr<PFInPlay> Puffin::getInPlay(const std::optional<std::string>& location) {
    if (!isPublisherCallAllowed("+[Puffin getInPlay:]")) return nullptr;
    return PFInPlayManager::shared()->getInPlay(location);
}

void Puffin::cacheInPlayInstance(const std::optional<std::string>& location) {
    // The block holds this strong reference, so the facade lives until the queued work has run.
    // The location is copied because the caller's reference may be gone by then.
    auto self = shared_from_this();
    platform::Queue::global()->async([self, location] {
        // A refused location ends the block here, before the manager is asked.
        if (!self->checkIfValidLocation(PFImpression::InPlay, location)) return;
        PFInPlayManager::shared()->startCachingInPlay(location);
    });
}
