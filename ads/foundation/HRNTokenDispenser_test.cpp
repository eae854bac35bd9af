/*
 * Runs the token dispenser and the signed-in user parsing against a fake sign-in library,
 * registered by class name, and a local ad server that plays the token endpoint. A test registers
 * the library and usually sets its user, creates a dispenser, then turns the main run loop until
 * the server has counted the requests and the token queue has cached the answers. Served tokens
 * read "at-", the request's number, "-" and the refresh token, so an expected string shows which
 * request and which user it came from. The dispenser fixture runs on virtual time, which lets
 * refreshes that are tens of seconds apart happen quickly.
 */
#include "ads/foundation/HRNTokenDispenser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNStubsForIDP.h"
#include "ads/foundation/HRN_GTMStringEncoding.h"
#include "peers/adserver/AdServer.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using peers::AdServer;
using peers::AdServerResponse;
using platform::UserDefaults;

constexpr double kTokenDispenserCap = 20;  // real seconds; only a cap

// Turns the main run loop while waiting, which the refresh timer needs because it fires there.
// Returns what runUntil reports, so a caller that ignores the result has to notice a timeout
// through a later check.
bool spinTokenDispenser(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kTokenDispenserCap);
}

// An ID token whose payload is the given JSON (header and signature are never read).
std::string idToken(const std::string& payloadJSON) {
    // The base64 alphabet has no dot, so the result has exactly three parts whatever the payload
    // is. The malformed cases further down break that count on purpose.
    auto websafe = HRN_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding();
    return "eyJhbGciOiJSUzI1NiJ9." + websafe->encodeString(payloadJSON) + ".c2lnbmF0dXJl";
}

// The identity provider's sign-in library as a test registers it.
struct TestAuthentication : HRNStubsForGTMOAuth2Authentication {
    std::string className() const override { return kHRNIDPAuthenticationClassName; }
    std::optional<std::string> idToken() const override { return id; }
    std::optional<std::string> refreshToken() const override { return refresh; }
    // Both start out empty, and a user who lacks either one does not count as signed in.
    std::optional<std::string> id;
    std::optional<std::string> refresh;
};

struct TestUser : HRNStubsForIDPUser {
    std::string className() const override { return kHRNIDPUserClassName; }
    std::shared_ptr<HRNStubsForGTMOAuth2Authentication> authentication() const override {
        return auth;
    }
    // Typed as the test's own class so that tests can set its fields, and made with the user so
    // that it is not null by default.
    std::shared_ptr<TestAuthentication> auth = std::make_shared<TestAuthentication>();
};

// The mutex guards the client, the user and the observers. Tests assign the user or the client
// directly only while no dispenser exists; with one running, a new user goes through signIn(),
// which takes the lock and notifies.
struct TestSignIn : HRNStubsForIDP {
    std::string className() const override { return kHRNIDPSignInClassName; }
    bool supportsCurrentUserKVO() const override { return kvo; }
    std::optional<std::string> clientID() const override {
        std::lock_guard lock(mutex);
        return client;
    }
    std::shared_ptr<HRNStubsForIDPUser> currentUser() const override {
        std::lock_guard lock(mutex);
        return user;
    }
    uint64_t addObserverForKeyPath(const std::string& keyPath,
                                   std::function<void()> changed) override {
        std::lock_guard lock(mutex);
        // The ID is incremented before use, so the first observer gets 1 and 0 is never handed
        // out.
        observers[++lastID] = {keyPath, std::move(changed)};
        return lastID;
    }
    void removeObserver(uint64_t id) override {
        std::lock_guard lock(mutex);
        observers.erase(id);
    }
    // Signs a user in and tells the "currentUser" observers.
    void signIn(std::shared_ptr<TestUser> next) {
        // The callbacks are copied under the lock and called after it is released. An observer
        // that reads currentUser() or removes itself takes the same non-recursive mutex, so
        // calling it with the lock held would deadlock.
        std::vector<std::function<void()>> toCall;
        {
            std::lock_guard lock(mutex);
            user = std::move(next);
            for (auto& [id, observer] : observers)
                if (observer.first == "currentUser") toCall.push_back(observer.second);
        }
        for (auto& call : toCall)
            call();
    }

    // Read without the lock, so it is set before the object is registered.
    bool kvo = true;
    mutable std::mutex mutex;
    std::optional<std::string> client = "client-7.apps";
    std::shared_ptr<TestUser> user;
    std::map<uint64_t, std::pair<std::string, std::function<void()>>> observers;
    uint64_t lastID = 0;
};

std::shared_ptr<TestUser> makeUser(const std::string& subject, const std::string& refresh) {
    auto user = std::make_shared<TestUser>();
    user->auth->id = idToken(R"({"iss":"https://idp.test","sub":")" + subject + R"("})");
    user->auth->refresh = refresh;
    return user;
}

// The sign-in factory hands out this one captured instance, so whatever a test changes on the
// returned object is what the code under test sees. The other two factories make a new blank
// object per call.
std::shared_ptr<TestSignIn> registerSignIn(bool kvo = true) {
    auto signIn = std::make_shared<TestSignIn>();
    signIn->kvo = kvo;
    using platform::runtime::registerClass;
    registerClass(kHRNIDPSignInClassName, [signIn] { return signIn; }, {"HRNStubsForIDP"});
    registerClass(kHRNIDPUserClassName, [] { return std::make_shared<TestUser>(); },
                  {"HRNStubsForIDPUser"});
    registerClass(kHRNIDPAuthenticationClassName,
                  [] { return std::make_shared<TestAuthentication>(); },
                  {"HRNStubsForGTMOAuth2Authentication"});
    return signIn;
}

class HRNTokenDispenserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The run loop moves this clock, so waiting for a refresh takes little real time.
        platform::Clock::useVirtual();
        // Port 0 lets the system choose a free port. The server has to be running before its base
        // URL is read below, and a failure here keeps the test body from running.
        ASSERT_GT(server_.start(0), 0);
        server_.serveOAuth2TokenEndpoint(peers::kAdServerOAuth2TokenPath, 3600);
        HRNTokenDispenser::setIdentityProviderBaseURL(server_.baseURL());
        // This setting and the tracking permission below are the two conditions for signed-in ads,
        // so each test starts with both met.
        UserDefaults::standard().set(HRNSettingKey("enable_signed_in_ads"), "1");
        platform::device::setAdvertisingTrackingEnabled(true);
        HRNDevice::sharedInstance();
    }

    size_t tokenRequests() const { return server_.requestCount(peers::kAdServerOAuth2TokenPath); }

    // Waits until `requests` token requests were answered and their tokens cached, then asks
    // for the current user's token. (Each token() without a cached token asks the endpoint
    // again, so the wait does not poll it.)
    std::optional<std::string> awaitToken(HRNTokenDispenser& dispenser,
                                          size_t requests = 1,
                                          size_t cached = 1) {
        // Both conditions are needed. The server counts a request before its answer is cached, so
        // the count alone could end the wait too early; the cache size alone could be met by an
        // older entry. On a timeout the caller's check of the returned token fails.
        spinTokenDispenser([&] {
            return tokenRequests() >= requests && dispenser.cachedTokens().size() >= cached;
        });
        return dispenser.token();
    }

    AdServer server_;
};

TEST_F(HRNTokenDispenserTest, FetchesATokenForTheSignedInUserAndKeepsItAcrossRestarts) {
    auto signIn = registerSignIn();
    // The refresh token holds characters that are reserved in forms. Sent unescaped, "&c=d" would
    // arrive as a separate field, and the token served back would not repeat the whole string.
    signIn->user = makeUser("u1", "1/rt:a+b&c=d");
    auto dispenser = HRNTokenDispenser::create();

    auto token = awaitToken(*dispenser);
    EXPECT_EQ(token, "at-1-1/rt:a+b&c=d");
    // One request, as a form with the reserved characters escaped, ordered by key.
    const auto requests = server_.requests(peers::kAdServerOAuth2TokenPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body,
              "client_id=client-7.apps&grant_type=refresh_token&refresh_token=1%2Frt%3Aa%2Bb%26c%"
              "3Dd&scope=" +
                  platform::percentEscape(server_.baseURL() + "/auth/display_ads"));
    // Asking again answers from the cache.
    EXPECT_EQ(dispenser->token(), token);
    EXPECT_EQ(tokenRequests(), 1u);

    // The next start of the app finds the token in the user defaults.
    dispenser.reset();
    // The first dispenser is gone by now, so the entry can only come from the stored cache.
    auto next = HRNTokenDispenser::create();
    auto cached = next->cachedTokens();
    ASSERT_EQ(cached.size(), 1u);
    const auto& [user, entry] = *cached.begin();
    EXPECT_EQ(user.issuer(), "https://idp.test");
    EXPECT_EQ(user.userID(), "u1");
    EXPECT_EQ(user.applicationID(), "client-7.apps");
    EXPECT_EQ(user.refreshToken(), "1/rt:a+b&c=d");
    EXPECT_EQ(entry.token, *token);
    EXPECT_DOUBLE_EQ(entry.lifespanInSeconds, 3600);
    // Seconds since 1970 are large doubles, so their difference is compared with a tolerance.
    EXPECT_NEAR(entry.expiration - entry.lastAccess, 3600, 1e-3);
    EXPECT_EQ(next->token(), token);
    EXPECT_EQ(tokenRequests(), 1u);
}

TEST_F(HRNTokenDispenserTest, NoTokenAndNoRequestUnlessSignedInAdsApply) {
    auto signIn = registerSignIn();
    signIn->user = makeUser("u1", "rt");
    auto dispenser = HRNTokenDispenser::create();
    ASSERT_TRUE(awaitToken(*dispenser));
    ASSERT_EQ(tokenRequests(), 1u);

    // Limited ad tracking: nothing, even with a cached token, and no refresh goes out.
    platform::device::setAdvertisingTrackingEnabled(false);
    EXPECT_EQ(dispenser->token(), std::nullopt);
    // The entry is dropped even though signed-in ads do not apply; only the request for a
    // replacement is held back.
    dispenser->refreshToken("at-1-rt");
    EXPECT_TRUE(dispenser->cachedTokens().empty());  // dropped, but not asked for again
    platform::device::setAdvertisingTrackingEnabled(true);
    // Tracking is allowed again first, so the setting alone accounts for the missing token. The
    // cache is empty here, so with the setting on, this call would have sent a request.
    UserDefaults::standard().set(HRNSettingKey("enable_signed_in_ads"), "NO");
    EXPECT_EQ(dispenser->token(), std::nullopt);
    // The condition is never true, so the loop turns for the full time and a wrongly sent request
    // could still reach the server before the count is checked.
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(tokenRequests(), 1u);
}

TEST_F(HRNTokenDispenserTest, TheServersClearBuysANewTokenAndTheTimerRefreshesBeforeExpiry) {
    server_.serveOAuth2TokenEndpoint(peers::kAdServerOAuth2TokenPath, 30);
    auto signIn = registerSignIn();
    signIn->user = makeUser("u1", "rt");
    auto dispenser = HRNTokenDispenser::create();
    EXPECT_EQ(awaitToken(*dispenser), "at-1-rt");
    // "expires_in" 30 is raised to the 60-second minimum, which now paces the refreshes.
    EXPECT_DOUBLE_EQ(dispenser->cachedTokens().begin()->second.lifespanInSeconds, 60);
    // The shortest lifespan drops from its initial 3600 to 60. The 3600-second tokens of other
    // tests would leave it unchanged.
    EXPECT_DOUBLE_EQ(dispenser->minLifespan(), 60);
    EXPECT_TRUE(dispenser->hasRefreshTimer());

    dispenser->refreshToken("at-1-rt");
    EXPECT_EQ(awaitToken(*dispenser, 2), "at-2-rt");

    // The timer fires every 0.8 x 0.9 x 60 = 43.2 s (the run loop moves the virtual clock) and
    // renews every token that expires within 0.9 x 60 = 54 s, so a fire renews this one.
    ASSERT_TRUE(spinTokenDispenser([&] {
        // A token cached at about 0 s expires at 60 s, so at the 43.2 s fire it has some 16.8 s
        // left, well under the 54 s limit.
        auto cached = dispenser->cachedTokens();
        return cached.size() == 1 && cached.begin()->second.token != "at-2-rt";
    }));
    const auto requests = server_.requests(peers::kAdServerOAuth2TokenPath);
    ASSERT_GE(requests.size(), 3u);
    // Request 0 fetched the first token and request 1 followed refreshToken, so request 2 is the
    // first one sent by the timer.
    const double sinceFirst = requests[2].receivedAt - requests[0].receivedAt;
    EXPECT_GE(sinceFirst, 43.2 - 1e-6);
    // A request at 43.2 s gives 1 and one at 86.4 s gives 2, which both pass; one at 50 s would
    // give about 1.157 and fail.
    const double ticks = sinceFirst / 43.2;
    EXPECT_NEAR(ticks, std::round(ticks), 1e-6) << sinceFirst;  // on a fire of the timer
}

TEST_F(HRNTokenDispenserTest, TheRefreshTimerStartsWithTheSecondCachedToken) {
    auto signIn = registerSignIn();
    signIn->user = makeUser("u1", "rt1");
    auto dispenser = HRNTokenDispenser::create();
    ASSERT_TRUE(awaitToken(*dispenser));
    EXPECT_FALSE(dispenser->hasRefreshTimer());  // 3600 s and an empty cache: nothing scheduled

    // A second user's token is cached beside the first and starts the timer.
    signIn->signIn(makeUser("u2", "rt2"));
    // The server numbers requests across users, so the second user's first token carries a 2.
    EXPECT_EQ(awaitToken(*dispenser, 2, 2), "at-2-rt2");
    EXPECT_EQ(dispenser->cachedTokens().size(), 2u);
    EXPECT_TRUE(dispenser->hasRefreshTimer());
}

TEST_F(HRNTokenDispenserTest, AnAnswerWithoutATokenLeavesTheUserUncached) {
    AdServerResponse bad;
    bad.contentType = "application/json";
    std::vector<AdServerResponse> answers;
    for (std::string body :
         {R"({"error":"invalid_grant"})", R"({"access_token": 42})", "[1]", "not json"}) {
        bad.body = body;
        answers.push_back(bad);
    }
    server_.serveInTurn(peers::kAdServerOAuth2TokenPath, answers);
    auto signIn = registerSignIn();
    signIn->user = makeUser("u1", "rt");
    auto dispenser = HRNTokenDispenser::create();
    for (size_t asked = 1; asked <= answers.size(); ++asked) {
        // Creating the dispenser sends the first request, and each token() call below adds one, so
        // the count must match the round exactly.
        ASSERT_TRUE(spinTokenDispenser([&] { return tokenRequests() == asked; }));
        // Sends the request that the next round waits for. After the last round this is a fifth
        // request, whose outcome is not checked.
        EXPECT_EQ(dispenser->token(), std::nullopt);  // asks again
        EXPECT_TRUE(dispenser->cachedTokens().empty());
    }
}

TEST_F(HRNTokenDispenserTest, TokenOnTheMainThreadNeverWaitsForTheMainThread) {
    // The main thread asks over and over without turning its run loop while the answer is
    // cached and the refreshes rescheduled on the token queue.
    server_.serveOAuth2TokenEndpoint(peers::kAdServerOAuth2TokenPath, 30);
    auto signIn = registerSignIn();
    signIn->user = makeUser("u1", "rt");
    auto dispenser = HRNTokenDispenser::create();
    // Measured in real time, because the main run loop that moves the virtual clock does not turn
    // in this test.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<std::string> token;
    while (!(token = dispenser->token()) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(token);
    // How often the loop asked before an answer was cached depends on timing, so only the prefix
    // can be checked.
    EXPECT_EQ(token->rfind("at-", 0), 0u);  // every call without a token asked again
    // The timer exists although the main run loop has not turned, so scheduling it did not wait
    // for the main thread.
    EXPECT_TRUE(dispenser->hasRefreshTimer());
}

TEST_F(HRNTokenDispenserTest, ASignInReportedToTheObserversReachesTheDispenser) {
    auto signIn = registerSignIn();
    auto dispenser = HRNTokenDispenser::create();
    // Nobody is signed in yet, so there is no user to request a token for. The request counted
    // below therefore comes from the sign-in.
    EXPECT_EQ(dispenser->token(), std::nullopt);
    {
        std::lock_guard lock(signIn->mutex);
        EXPECT_EQ(signIn->observers.size(), 2u);  // "currentUser" and "clientID"
    }
    signIn->signIn(makeUser("u9", "rt9"));
    EXPECT_EQ(awaitToken(*dispenser), "at-1-rt9");
    dispenser.reset();
    std::lock_guard lock(signIn->mutex);
    // Destroying the dispenser must remove both observers, or the library would keep callbacks for
    // an object that is gone.
    EXPECT_TRUE(signIn->observers.empty());
}

TEST(HRNSignedInUser, OnlyAWellFormedIDTokenWithIssuerAndSubjectMakesAUser) {
    // These tests run without the fixture, so each one sets what it depends on itself.
    UserDefaults::standard().set(HRNSettingKey("enable_signed_in_ads"), "1");
    auto signIn = registerSignIn();
    const std::string payload = R"({"iss":"https://idp.test","sub":"u1"})";
    auto websafe = HRN_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding();
    struct Case {
        const char* what;
        std::optional<std::string> id;
        std::optional<std::string> refresh;
        bool user;
    };
    // Each case after the first departs from the well-formed one in a single respect, so a failure
    // points at one rule.
    const std::vector<Case> cases = {
        {"well formed", idToken(payload), "rt", true},
        {"two parts", "h." + websafe->encodeString(payload), "rt", false},
        {"four parts", idToken(payload) + ".x", "rt", false},
        {"no issuer", idToken(R"({"sub":"u1"})"), "rt", false},
        {"no subject", idToken(R"({"iss":"i"})"), "rt", false},
        {"not JSON", idToken("iss sub"), "rt", false},
        {"a JSON array", idToken(R"(["iss","sub"])"), "rt", false},
        {"not base64", "h.@@@.s", "rt", false},
        {"no ID token", std::nullopt, "rt", false},
        {"no refresh token", idToken(payload), std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A new user for each case keeps the tokens of the previous case from leaking in.
        auto user = std::make_shared<TestUser>();
        user->auth->id = c.id;
        user->auth->refresh = c.refresh;
        signIn->user = user;
        EXPECT_EQ(HRNSignedInUser::current().has_value(), c.user) << c.what;
    }
    // The last case left a user without a refresh token, so a complete one is put back before the
    // fields are read.
    signIn->user = makeUser("u1", "rt");
    auto user = HRNSignedInUser::current();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->issuer(), "https://idp.test");
    EXPECT_EQ(user->userID(), "u1");
    EXPECT_EQ(user->applicationID(), "client-7.apps");
    EXPECT_EQ(user->refreshToken(), "rt");
    // Without a client ID or with the setting off there is no user.
    signIn->client.reset();
    EXPECT_FALSE(HRNSignedInUser::current());
    // The client ID is restored first, so that the setting alone explains the missing user in the
    // last check.
    signIn->client = "c";
    UserDefaults::standard().set(HRNSettingKey("enable_signed_in_ads"), "0");
    EXPECT_FALSE(HRNSignedInUser::current());
}

TEST(HRNSignedInUser, NoSignInLibraryMeansNoUser) {
    UserDefaults::standard().set(HRNSettingKey("enable_signed_in_ads"), "1");
    // Relies on no sign-in library being registered in this process, so registrations from other
    // tests must not carry over.
    EXPECT_EQ(HRNIdentitySignInSharedInstance(), nullptr);
    EXPECT_FALSE(HRNSignedInUser::current());
}

TEST(HRNSignedInUser, ALibraryWithoutCurrentUserObservationIsNotUsed) {
    registerSignIn(/*kvo=*/false);
    EXPECT_EQ(HRNIdentitySignInSharedInstance(), nullptr);
}

TEST(HRNSignedInUser, IssuerAndSubjectAloneMakeTheCacheKey) {
    std::unordered_map<HRNSignedInUser, int, HRNSignedInUserHash> cache;
    cache[HRNSignedInUser("iss", "sub", "app1", "refresh1")] = 1;
    // Equal to the first key despite another application and refresh token, so it overwrites the 1
    // with a 2. The map keeps the key object it already holds, so the stored key still carries
    // "refresh1".
    cache[HRNSignedInUser("iss", "sub", "app2", "refresh2")] = 2;
    cache[HRNSignedInUser("iss", "other", "app1", "refresh1")] = 3;
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ((cache[HRNSignedInUser("iss", "sub", "", "")]), 2);
    // The archive has to carry the application ID and refresh token too, although equality ignores
    // them, because a restored user needs them to request a token.
    auto archived = HRNSignedInUser("i", "s", "a", "r").archiveValue();
    auto back = HRNSignedInUser::fromArchiveValue(archived);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->refreshToken(), "r");
    EXPECT_EQ(back->applicationID(), "a");
    EXPECT_FALSE(HRNSignedInUser::fromArchiveValue(platform::Value("x")));
}

}  // namespace
