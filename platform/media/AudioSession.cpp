/*
 * Keeps the audio session's state in file-level variables behind one mutex and passes reports of
 * interruptions and route changes on to observers. Adding an observer returns a token that removes
 * it again. A report copies the observers under the lock and calls them after releasing it, so an
 * observer may call back into the session.
 */
#include "platform/media/AudioSession.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/device/DeviceFacts.h"

namespace platform::media {

namespace {
std::mutex sessionMutex;
std::string sessionCategory = kAudioSessionCategorySoloAmbient;
bool shouldResume = false;
// One counter serves both maps, so a token names at most one observer and removeObserver() can
// erase it from both. Tokens only grow, which makes the maps' key order the order of adding.
uint64_t nextToken = 1;
std::map<uint64_t, AudioSession::InterruptionObserver> interruptionObservers;
std::map<uint64_t, AudioSession::RouteChangeObserver> routeObservers;
}  // namespace

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

std::string AudioSession::category() const {
    std::lock_guard lock(sessionMutex);
    return sessionCategory;
}

bool AudioSession::setCategory(const std::string& category, Error* error) {
    if (category != kAudioSessionCategoryAmbient && category != kAudioSessionCategorySoloAmbient &&
        category != kAudioSessionCategoryPlayback && category != kAudioSessionCategoryRecord &&
        category != kAudioSessionCategoryPlayAndRecord) {
        setError(error, Error::withDescription("AudioSessionErrorDomain", 1,
                                               "Unknown audio session category: " + category));
        // The stored category stays as it was when the name is unknown.
        return false;
    }
    std::lock_guard lock(sessionMutex);
    sessionCategory = category;
    return true;
}

float AudioSession::outputVolume() const {
    return device::outputVolume();
}

uint64_t AudioSession::addInterruptionObserver(InterruptionObserver observer) {
    std::lock_guard lock(sessionMutex);
    interruptionObservers[nextToken] = std::move(observer);
    return nextToken++;
}

uint64_t AudioSession::addRouteChangeObserver(RouteChangeObserver observer) {
    std::lock_guard lock(sessionMutex);
    routeObservers[nextToken] = std::move(observer);
    return nextToken++;
}

void AudioSession::removeObserver(uint64_t token) {
    std::lock_guard lock(sessionMutex);
    interruptionObservers.erase(token);
    routeObservers.erase(token);
}

void AudioSession::interruptionBegan() {
    std::vector<InterruptionObserver> observers;
    {
        std::lock_guard lock(sessionMutex);
        for (const auto& [token, observer] : interruptionObservers)
            observers.push_back(observer);
    }
    // These are copies: an observer removed while a report is under way may still be called once
    // more, so what it captured must outlive that.
    for (const auto& observer : observers)
        observer(true);
}

void AudioSession::interruptionEnded(bool resume) {
    std::vector<InterruptionObserver> observers;
    {
        std::lock_guard lock(sessionMutex);
        // Stored before the observers run, so one that asks interruptionShouldResume() gets the
        // answer for this interruption.
        shouldResume = resume;
        for (const auto& [token, observer] : interruptionObservers)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(false);
}

bool AudioSession::interruptionShouldResume() const {
    std::lock_guard lock(sessionMutex);
    return shouldResume;
}

void AudioSession::routeChanged(int reason) {
    std::vector<RouteChangeObserver> observers;
    {
        std::lock_guard lock(sessionMutex);
        for (const auto& [token, observer] : routeObservers)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(reason);
}

}  // namespace platform::media
