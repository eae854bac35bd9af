/*
 * Keeps an access token for each signed-in user, fetched from the identity provider with the
 * user's refresh token, and hands out the current user's from a cache. After construction, the
 * cache, the current user, the shortest lifespan and the choice of timer are handled on an
 * operation queue that runs one step at a time and so takes the place of a lock. The sign-in
 * library is called on the main thread and its answers are passed to that queue. Responses arrive
 * there too, replace the user's entry and save the cache, while a repeating timer queues refreshes
 * before tokens expire.
 */
#include "ads/foundation/HRNTokenDispenser.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "ads/foundation/HRNStubsForIDP.h"
#include "ads/foundation/HRNTimerAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Operation.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLLoader.h"

namespace {

constexpr const char* kStoreKey = "/heron/ads/SignedInTokens";
constexpr double kDefaultLifespan = 3600.0;
constexpr double kDefaultMinimumLifespan = 60.0;

std::mutex& baseURLMutex() {
    static std::mutex mutex;
    return mutex;
}

// The storage is shared by all dispensers and returned by reference, so hold baseURLMutex while
// using it. The environment is read once, on first use; an unset or empty variable gives the
// default.
std::string& baseURLStorage() {
    static std::string* base = [] {
        const char* configured = std::getenv("QEN_IDP_URL");
        return new std::string(configured && *configured ? configured
                                                         : "https://accounts.idp.invalid");
    }();
    return *base;
}

// A form value: every byte but letters, digits and "-._~" escaped, so that the reserved
// characters of a query ("!*'();:@&=+$,/?%#[]") never split a field.
std::string formEscape(const std::string& text) {
    return platform::percentEscape(text);
}

// The value as a number of seconds, when it reads as one (a number, or a text that begins with
// one).
std::optional<double> doubleValue(const platform::Value& value) {
    if (value.isNumber() || value.isBool()) return value.asReal();
    // strtod reads the leading number, so "3600s" gives 3600, and a text without one gives 0
    // rather than no value.
    if (const std::string* text = value.string()) return std::strtod(text->c_str(), nullptr);
    return std::nullopt;
}

}  // namespace

platform::Value HRNTokenCacheEntry::archiveValue() const {
    // These names must match the ones fromArchiveValue looks up, or stored tokens are lost on the
    // next launch.
    return platform::Dictionary{{"token", token},
                                {"lastAccess", platform::Date{lastAccess}},
                                {"expiration", platform::Date{expiration}},
                                {"lifespanInSeconds", lifespanInSeconds}};
}

std::optional<HRNTokenCacheEntry> HRNTokenCacheEntry::fromArchiveValue(
    const platform::Value& value) {
    const platform::Value* token = value.find("token");
    const platform::Value* lastAccess = value.find("lastAccess");
    const platform::Value* expiration = value.find("expiration");
    const platform::Value* lifespan = value.find("lifespanInSeconds");
    // Only the token is required. Any other part that is missing keeps the default of its field.
    if (!token || !token->string()) return std::nullopt;
    HRNTokenCacheEntry entry;
    entry.token = *token->string();
    if (lastAccess && lastAccess->asDate())
        entry.lastAccess = lastAccess->asDate()->secondsSince1970;
    if (expiration && expiration->asDate())
        entry.expiration = expiration->asDate()->secondsSince1970;
    if (lifespan) entry.lifespanInSeconds = lifespan->asReal();
    return entry;
}

std::shared_ptr<HRNTokenDispenser> HRNTokenDispenser::sharedInstance() {
    static auto* shared = new HRNSharedInstance<HRNTokenDispenser>([] { return create(); });
    return shared->get();
}

std::shared_ptr<HRNTokenDispenser> HRNTokenDispenser::create() {
    std::shared_ptr<HRNTokenDispenser> dispenser(new HRNTokenDispenser());
    // start() is separate from the constructor because weak_from_this is still empty there; steps
    // queued from the constructor would find no dispenser and be dropped.
    dispenser->start();
    return dispenser;
}

std::string HRNTokenDispenser::identityProviderBaseURL() {
    std::lock_guard lock(baseURLMutex());
    return baseURLStorage();
}

void HRNTokenDispenser::setIdentityProviderBaseURL(std::string baseURL) {
    // A change reaches requests made from now on; one already sent keeps its address.
    std::lock_guard lock(baseURLMutex());
    baseURLStorage() = std::move(baseURL);
}

HRNTokenDispenser::HRNTokenDispenser() : tokenRequestQueue_(platform::OperationQueue::create()) {
    // One operation at a time is what lets the steps touch the cache without a lock. Raising this
    // count would make them race.
    tokenRequestQueue_->setMaxConcurrentOperationCount(1);
    tokenRequestQueue_->setName("com.heron.ads.tokens");

    // An unreadable store starts an empty cache.
    auto stored = platform::UserDefaults::standard().data(kStoreKey);
    std::optional<platform::Value> archived;
    if (stored) archived = platform::archive::unarchive(*stored);
    if (archived && archived->array()) {
        for (const auto& pair : *archived->array()) {
            const platform::Value* user = pair.find("user");
            const platform::Value* entry = pair.find("entry");
            // An incomplete pair is skipped by itself and the rest of the store is still read.
            if (!user || !entry) continue;
            auto cachedUser = HRNSignedInUser::fromArchiveValue(*user);
            auto cachedEntry = HRNTokenCacheEntry::fromArchiveValue(*entry);
            if (cachedUser && cachedEntry)
                cachedTokens_.insert_or_assign(*cachedUser, *cachedEntry);
        }
    }
    if (!cachedTokens_.empty()) {
        // Infinity lets the first entry set the minimum: lifespans of 3600 and 1800 give 1800. An
        // empty cache keeps the field's initial value instead.
        minLifespan_ = std::numeric_limits<double>::infinity();
        for (const auto& [user, entry] : cachedTokens_) {
            // The way back from token to user is not stored; it is rebuilt here from the entries.
            cachedTokenUsers_.insert_or_assign(entry.token, user);
            minLifespan_ = std::min(minLifespan_, entry.lifespanInSeconds);
        }
    }
}

void HRNTokenDispenser::start() {
    // Tokens restored from the store may have run out while the app was closed, so they are
    // checked at once and not only at the first timer tick.
    onTokenQueue([](HRNTokenDispenser& self) {
        self.refreshTokens();
        self.rescheduleRefreshes();
    });
    std::weak_ptr<HRNTokenDispenser> weak = weak_from_this();
    // The sign-in library may be used on the main thread only. The block holds the dispenser
    // weakly, so waiting for the main thread does not keep it alive.
    HRNDispatchToMainThread([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The user is read once directly, because the observers report only later changes.
        self->setCurrentUser(HRNSignedInUser::current());
        auto signIn = HRNIdentitySignInSharedInstance();
        if (!signIn) return;
        for (const char* keyPath : {"currentUser", "clientID"}) {
            self->observerIDs_.push_back(signIn->addObserverForKeyPath(keyPath, [weak] {
                if (auto self = weak.lock()) self->refreshSignedInUser();
            }));
        }
        self->observingIdentitySDK_ = true;
    });
}

HRNTokenDispenser::~HRNTokenDispenser() {
    // A dispenser that goes away before its main-thread step has added observers leaves the
    // library alone.
    if (observingIdentitySDK_) {
        if (auto signIn = HRNIdentitySignInSharedInstance())
            for (uint64_t id : observerIDs_)
                signIn->removeObserver(id);
    }
    // The timer repeats until it is invalidated, and its block holds the dispenser only weakly, so
    // it would go on firing for nothing.
    if (refreshTimer_) refreshTimer_->invalidate();
}

// Queues a step that is dropped if the dispenser is gone by then; while the step runs, the locked
// pointer keeps it alive. A step that calls this again queues another one behind itself and does
// not run it inline.
void HRNTokenDispenser::onTokenQueue(std::function<void(HRNTokenDispenser&)> step) {
    std::weak_ptr<HRNTokenDispenser> weak = weak_from_this();
    tokenRequestQueue_->addOperationWithBlock([weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    });
}

// Asked both before a token is handed out and before one is requested, so turning signed-in ads
// off, or limiting ad tracking, takes effect even while tokens are cached.
bool HRNTokenDispenser::signedInAdsApply() {
    return HRNSettingBoolValue("enable_signed_in_ads") &&
           !HRNDevice::sharedInstance()->limitAdTracking();
}

std::optional<std::string> HRNTokenDispenser::token() {
    if (!signedInAdsApply()) return std::nullopt;
    std::optional<std::string> result;
    // Capturing this and a local by reference works only because the caller waits for the
    // operation below. For the same reason token() must not be called from a step on the token
    // queue: with one operation at a time it would wait for itself.
    auto consult = platform::BlockOperation::create([this, &result] {
        if (!currentUser_) return;
        auto found = cachedTokens_.find(*currentUser_);
        if (found != cachedTokens_.end() && !found->second.token.empty()) {
            found->second.lastAccess = platform::Clock::wallNow();
            result = found->second.token;
        } else {
            // The request is asynchronous, so this call still answers nothing; a later one finds
            // the token once the response is cached.
            requestTokenForUser(*currentUser_);
        }
    });
    tokenRequestQueue_->addOperationsWaitUntilFinished({consult}, true);
    return result;
}

void HRNTokenDispenser::refreshToken(const std::string& token) {
    onTokenQueue([token](HRNTokenDispenser& self) {
        auto found = self.cachedTokenUsers_.find(token);
        // A token that has already been replaced is no longer known here, so reporting it twice
        // does not start a second request.
        if (found == self.cachedTokenUsers_.end()) return;
        // The user is copied because removing the cache entry also erases the element that found
        // points to.
        const HRNSignedInUser user = found->second;
        self.removeCacheEntryForUser(user);
        self.requestTokenForUser(user);
    });
}

void HRNTokenDispenser::refreshSignedInUser() {
    std::weak_ptr<HRNTokenDispenser> weak = weak_from_this();
    // The observer may be called on any thread, while the current user must be read from the
    // library on the main one.
    HRNDispatchToMainThread([weak] {
        if (auto self = weak.lock()) self->setCurrentUser(HRNSignedInUser::current());
    });
}

void HRNTokenDispenser::setCurrentUser(std::optional<HRNSignedInUser> user) {
    onTokenQueue([user = std::move(user)](HRNTokenDispenser& self) {
        self.currentUser_ = user;
        // A user with a cached token needs no request. Signing out clears only the current user
        // and leaves the cached tokens for a later return.
        if (user && !self.cachedTokens_.contains(*user)) self.requestTokenForUser(*user);
    });
}

void HRNTokenDispenser::requestTokenForUser(const HRNSignedInUser& user) {
    // Both values go into the request, so a user without them is passed over without an error.
    if (user.applicationID().empty() || user.refreshToken().empty() || !signedInAdsApply()) return;
    const std::string base = identityProviderBaseURL();
    auto url = platform::net::URL::parse(base + "/oauth2/v3/token");
    if (!url) return;
    // The keys in case-insensitive order.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"client_id", user.applicationID()},
        {"grant_type", "refresh_token"},
        {"refresh_token", user.refreshToken()},
        {"scope", base + "/auth/display_ads"},
    };
    std::string body;
    for (const auto& [key, value] : fields) {
        if (!body.empty()) body += '&';
        body += formEscape(key) + "=" + formEscape(value);
    }
    platform::net::URLRequest request(*url);
    request.httpMethod = "POST";
    request.body = platform::Data::fromString(body);
    request.setValueForHeader("Content-Type", "application/x-www-form-urlencoded");
    std::weak_ptr<HRNTokenDispenser> weak = weak_from_this();
    // The handler is given the token queue, so it may change the cache directly. It keeps its own
    // copy of the user, since another one may have signed in before the answer comes. The status
    // code is not looked at; a body without an access token is turned away when it is read.
    platform::net::sendAsynchronousRequest(
        request, tokenRequestQueue_,
        [weak, user](const std::optional<platform::net::HTTPURLResponse>&,
                     const platform::Data& data, const std::optional<platform::Error>& error) {
            if (error) return;  // the next refresh tick or token() asks again
            if (auto self = weak.lock()) self->cacheTokenFromResponseData(data, user);
        });
}

void HRNTokenDispenser::cacheTokenFromResponseData(const platform::Data& data,
                                                   const HRNSignedInUser& user) {
    // The old entry goes before the answer is read, so an unusable answer leaves the user without
    // a token in memory and the next token() asks again.
    removeCacheEntryForUser(user);
    auto object = hrn_decodedJSONObjectError(data.toString(), nullptr);
    if (!object || !object->isDictionary()) return;
    const platform::Value* accessToken = object->find("access_token");
    if (!accessToken || !accessToken->string()) return;

    const double now = platform::Clock::wallNow();
    HRNTokenCacheEntry entry;
    entry.token = *accessToken->string();
    entry.lastAccess = now;
    double lifespan;
    const platform::Value* expiresIn = object->find("expires_in");
    auto seconds = expiresIn ? doubleValue(*expiresIn) : std::nullopt;
    if (seconds) {
        double minimum = 0;
        if (auto setting = HRNSettingValue("minimum_signed_in_ads_token_lifespan"))
            minimum = doubleValue(*setting).value_or(0);
        // Written as a negated comparison so that a NaN setting, like zero or a negative one, also
        // falls back to 60 seconds.
        if (!(minimum > 0)) minimum = kDefaultMinimumLifespan;
        // With a minimum of 60, an answer of 3599 seconds stays 3599 and one of 30 is raised to
        // 60, which keeps very short lifespans from causing constant refreshes.
        lifespan = std::max(*seconds, minimum);
    } else {
        // Without a stated lifespan the first token is taken to last an hour, and later ones as
        // long as the current minimum.
        lifespan = cachedTokens_.empty() ? kDefaultLifespan : minLifespan_;
    }
    entry.lifespanInSeconds = lifespan;
    entry.expiration = now + lifespan;
    if (lifespan < minLifespan_ || !cachedTokens_.empty()) {
        refreshTokens();
        minLifespan_ = lifespan;
        rescheduleRefreshes();
    }
    // The entry is stored after the refresh above, so that refresh does not consider it. The
    // rescheduling is only queued and runs after this step, when the new entry is already in the
    // cache.
    setCacheEntryForUser(entry, user);
}

void HRNTokenDispenser::setCacheEntryForUser(const HRNTokenCacheEntry& entry,
                                             const std::optional<HRNSignedInUser>& user) {
    // An empty token or a missing user adds nothing, but the cache as it stands is still written
    // out.
    if (!entry.token.empty() && user) {
        cachedTokens_.insert_or_assign(*user, entry);
        cachedTokenUsers_.insert_or_assign(entry.token, *user);
    }
    // The users are objects rather than texts, so the map is stored as an array of user and entry
    // pairs, the form the constructor reads. Each save replaces the whole store.
    platform::Array pairs;
    for (const auto& [cachedUser, cachedEntry] : cachedTokens_)
        pairs.push_back(platform::Dictionary{{"user", cachedUser.archiveValue()},
                                             {"entry", cachedEntry.archiveValue()}});
    platform::UserDefaults::standard().set(kStoreKey,
                                           platform::archive::archive(platform::Value(pairs)));
}

void HRNTokenDispenser::removeCacheEntryForUser(const HRNSignedInUser& user) {
    auto found = cachedTokens_.find(user);
    if (found == cachedTokens_.end()) return;
    // The token is the key of the reverse map and lives in the entry, so it is used before the
    // entry is erased. Both maps must change together, or refreshToken would find a user for a
    // dropped token.
    cachedTokenUsers_.erase(found->second.token);
    cachedTokens_.erase(found);
}

void HRNTokenDispenser::refreshTokens() {
    if (cachedTokens_.empty()) return;
    // With a shortest lifespan of 3600 the deadline lies 3240 seconds ahead: a token with 3000
    // seconds left is renewed and one with 3500 left waits.
    const double deadline = platform::Clock::wallNow() + 0.9 * minLifespan_;
    double smallest = std::numeric_limits<double>::infinity();
    for (const auto& [user, entry] : cachedTokens_)
        smallest = std::min(smallest, entry.lifespanInSeconds);
    // The minimum can rise once the shortest-lived entry is gone, say from 1800 to 3600, and the
    // timer is then set to the longer interval.
    if (smallest > minLifespan_) {
        minLifespan_ = smallest;
        rescheduleRefreshes();
    }
    // The due users are gathered first and asked for afterwards, so no request is made while the
    // map is being walked.
    std::vector<HRNSignedInUser> due;
    for (const auto& [user, entry] : cachedTokens_)
        if (entry.expiration < deadline) due.push_back(user);
    for (const auto& user : due)
        requestTokenForUser(user);
}

void HRNTokenDispenser::rescheduleRefreshes() {
    // Queued even when the caller is already on the token queue. If several calls pile up, each
    // one invalidates the timer of the one before, so a single timer remains.
    onTokenQueue([](HRNTokenDispenser& self) {
        if (self.refreshTimer_) self.refreshTimer_->invalidate();
        self.refreshTimer_.reset();
        // With nothing cached there is nothing to renew, and the dispenser is left without a
        // timer.
        if (self.cachedTokens_.empty()) return;
        // For a lifespan of 3600 the interval is 3240: the timer is set to 2592 seconds with a
        // tolerance of 648, so even a tick that uses all of it comes 360 seconds before a token
        // fetched at scheduling time expires.
        const double interval = 0.9 * self.minLifespan_;
        std::weak_ptr<HRNTokenDispenser> weak = self.weak_from_this();
        // Scheduling on the main run loop never waits for the main thread.
        self.refreshTimer_ = hrn_scheduledTimerWithTimeIntervalRepeatsToleranceBlock(
            0.8 * interval, true, interval - 0.8 * interval, [weak](platform::Timer&) {
                // The timer fires on the main thread, but the cache belongs to the token queue, so
                // the refresh is handed over to it.
                if (auto self = weak.lock())
                    self->onTokenQueue([](HRNTokenDispenser& self) { self.refreshTokens(); });
            });
    });
}

std::unordered_map<HRNSignedInUser, HRNTokenCacheEntry, HRNSignedInUserHash>
HRNTokenDispenser::cachedTokens() {
    std::unordered_map<HRNSignedInUser, HRNTokenCacheEntry, HRNSignedInUserHash> copy;
    // The copy is made on the token queue while the caller waits, so it never shows a
    // half-finished step. Like token(), this and the two getters below must not be called from
    // that queue.
    tokenRequestQueue_->addOperationsWaitUntilFinished(
        {platform::BlockOperation::create([&] { copy = cachedTokens_; })}, true);
    return copy;
}

double HRNTokenDispenser::minLifespan() {
    double value = 0;
    tokenRequestQueue_->addOperationsWaitUntilFinished(
        {platform::BlockOperation::create([&] { value = minLifespan_; })}, true);
    return value;
}

bool HRNTokenDispenser::hasRefreshTimer() {
    bool value = false;
    tokenRequestQueue_->addOperationsWaitUntilFinished({platform::BlockOperation::create([&] {
                                                           // A timer that has been invalidated counts as none.
                                                           value = refreshTimer_ &&
                                                                   refreshTimer_->isValid();
                                                       })},
                                                       true);
    return value;
}
