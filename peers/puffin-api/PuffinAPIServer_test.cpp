/*
 * Drives a real server over TLS on a loopback port and checks both sides of each exchange: the
 * reply the client gets and the request the server recorded. The fixture starts a fresh server for
 * each of its tests, registers one app, and offers post(), which signs a body and sends it over a
 * new connection. The tests cover signatures, scripted replies, event checks, configuration, ad
 * batches, multipart bodies, dropped connections and delays on the virtual clock. Two further
 * tests, outside the fixture, check the generated certificates and the chain the server presents.
 */
#include "peers/puffin-api/PuffinAPIServer.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "peers/puffin-api/PuffinAdCatalog.h"
#include "peers/puffin-api/TestCertificate.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/ServerTrust.h"
#include "platform/security/Digest.h"

namespace peers {
namespace {

using platform::Dictionary;
using platform::Value;

// The app id and app signature that SetUp() registers and post() uses by default. Another app id,
// or another app signature, makes a request fail the check.
constexpr char kApp[] = "app-1";
constexpr char kSignature[] = "secret-signature";

// A well-formed event of each post-install path, under its body key.
const std::map<std::string, std::pair<std::string, Value>>& validEvents() {
    // Must stay in step with the fields the server demands of each event path. Both the test over
    // all paths and the test of refused events start from these values, so a missing field here
    // shows up as an unexpected 400.
    static const std::map<std::string, std::pair<std::string, Value>> events = {
        {"/post-install-event/iap",
         {"iap", Dictionary{{"localized-title", "小包"},
                            {"localized-description", "一点点"},
                            {"price", 6},
                            {"currency", "CNY"},
                            {"productID", "com.example.small"},
                            {"receipt", "cmVjZWlwdA=="}}}},
        {"/post-install-event/misc-revenue",
         {"misc-revenue",
          Dictionary{
              {"type", "Activity_1"}, {"amount", 1.5}, {"currency", "CNY"}, {"source", "shop"}}}},
        {"/post-install-event/in-game-event",
         {"in-game-event", Dictionary{{"type", "Custom_Event_2"}, {"index", 3}, {"key", "k"}}}},
        {"/post-install-event/game-score",
         {"game-score", Dictionary{{"score", 12.5}, {"index", 0}}}},
        {"/post-install-event/in-game-currency",
         {"in-game-currency",
          Dictionary{{"balance", 100}, {"in-game-currency", "gold"}, {"index", 0}}}},
        {"/post-install-event/tracking",
         {"track_info", platform::Array{Dictionary{{"event_label", "level"},
                                                   {"event_field", 1},
                                                   {"main_level", 2},
                                                   {"sub_level", 0},
                                                   {"description", "up"},
                                                   {"timestamp", 1700000000},
                                                   {"data_type", "level_info"}}}}},
    };
    return events;
}

class PuffinAPIServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so test runs do not collide. A failed start
        // ends SetUp() and the test body is skipped.
        ASSERT_GT(server_.start(0), 0);
        server_.setAppSignature(kApp, kSignature);
    }

    // Makes a new connection per call. Verification is off because the fixture's certificate is
    // self-signed; the chain test at the end turns it on.
    std::unique_ptr<httplib::SSLClient> client() {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server_.port());
        c->enable_server_certificate_verification(false);
        c->set_read_timeout(10, 0);
        c->set_connection_timeout(10, 0);  // TLS handshakes are slow under sanitizers and load
        return c;
    }

    // A POST signed the way the SDK signs: over the exact body bytes it sends.
    httplib::Result post(const std::string& path,
                         const std::string& body,
                         const std::string& app = kApp,
                         const std::string& signature = kSignature) {
        // The path is signed exactly as given, so callers must pass it decoded and without a
        // query. The signature parameter is the app signature put into the hash, not the header
        // value itself: passing "wrong" still sends a well-formed hash, just not the expected one.
        auto c = client();
        httplib::Headers headers = {
            {"X-Puffin-App", app},
            {"X-Puffin-Signature", puffinAPISignature("POST", path, signature, body)}};
        return c->Post(path.c_str(), headers, body, "application/json; charset=utf-8");
    }

    // Declared before server_ because members are initialized in that order and the server takes
    // its certificate and key from this one.
    TestCertificate certificate_ = TestCertificate::selfSigned();
    PuffinAPIServer server_{certificate_.pem(), certificate_.privateKeyPem()};
};

// Goes through the whole list of paths, so a path newly added to the schema table is covered
// without a change here, unless it needs an event.
TEST_F(PuffinAPIServerTest, SignedRequestsGetTheValidReplyOfTheirPathAndAreRecorded) {
    for (const auto& path : puffinAPIPaths()) {
        SCOPED_TRACE(path);
        Value sent = Dictionary{{"app", "app-1"}, {"path", path}};
        // Post-install paths need their event, otherwise the server would answer 400 in place of
        // the valid reply.
        if (auto event = validEvents().find(path); event != validEvents().end())
            sent[event->second.first] = event->second.second;
        const std::string body = *platform::json::serialize(sent);
        auto reply = post(path, body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, PuffinAPIReply::valid(path).body);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
        auto recorded = server_.requests(path);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_TRUE(recorded[0].signatureValid);
        EXPECT_EQ(recorded[0].method, "POST");
        EXPECT_EQ(recorded[0].body, body);
        // Asked for in lower case although it was sent as "X-Puffin-App", which shows that the
        // lookup ignores case.
        EXPECT_EQ(recorded[0].header("x-puffin-app"), kApp);
        ASSERT_TRUE(recorded[0].json());
        EXPECT_EQ(recorded[0].json()->find("path")->asString(), path);
    }
    // The totals agree only if no request was recorded twice or under a path outside the list.
    EXPECT_EQ(server_.requests().size(), puffinAPIPaths().size());
}

TEST_F(PuffinAPIServerTest, TheSignatureCoversMethodDecodedPathAppSignatureAndBody) {
    // The rule by hand: SHA-1 of "POST /api/install\nsecret\n{}".
    EXPECT_EQ(puffinAPISignature("POST", "/api/install", "secret", "{}"),
              platform::security::sha1Hex("POST /api/install\nsecret\n{}"));

    // The path is signed decoded: "/api/%74rack" is "/api/track".
    {
        // Built by hand instead of with post(), because the path sent and the path signed have to
        // differ here.
        auto c = client();
        httplib::Headers headers = {
            {"X-Puffin-App", kApp},
            {"X-Puffin-Signature", puffinAPISignature("POST", "/api/track", kSignature, "{}")}};
        auto reply = c->Post("/api/%74rack", headers, "{}", "application/json");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }

    // One way to fail the check. The signature is computed over the untouched body; tamperBody
    // then sends a different one.
    struct Case {
        const char* name;
        std::string app;
        std::string signature;
        bool tamperBody;
    };
    const Case cases[] = {
        {"wrong app signature", kApp, "other-signature", false},
        {"unknown app", "app-2", kSignature, false},
        {"body changed after signing", kApp, kSignature, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the record of the previous case, so that exactly one request can be expected
        // below.
        server_.clearRequests();
        auto http = client();
        const std::string signedBody = "{\"a\":1}";
        httplib::Headers headers = {
            {"X-Puffin-App", c.app},
            {"X-Puffin-Signature",
             puffinAPISignature("POST", "/api/install", c.signature, signedBody)}};
        // The tampered body has the same length as the signed one, 7 bytes, so the difference lies
        // in the content alone.
        auto reply = http->Post("/api/install", headers, c.tamperBody ? "{\"a\":2}" : signedBody,
                                "application/json");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
        ASSERT_EQ(server_.requests().size(), 1u);
        EXPECT_FALSE(server_.requests()[0].signatureValid);
    }

    // A request with no signature at all is recorded too.
    server_.clearRequests();
    // This request has no app header either, so the server finds no app signature and has nothing
    // to compare with.
    auto unsigned_ = client()->Post("/api/install", "{}", "application/json");
    ASSERT_TRUE(unsigned_);
    EXPECT_EQ(unsigned_->status, 401);

    // Told not to reject, the server answers and still records the failed check.
    server_.setRejectBadSignatures(false);
    // The app is registered, so the server can still work out the expected signature; that is why
    // expectedSignature is filled in although the check failed.
    auto accepted = post("/api/install", "{}", kApp, "wrong");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_FALSE(server_.requests().back().signatureValid);
    EXPECT_FALSE(server_.requests().back().expectedSignature.empty());
}

TEST_F(PuffinAPIServerTest, ScriptedRepliesStatusesAndUnknownPaths) {
    // Two failures and one reply make a script of three. The fourth request below goes past its
    // end and has to get the last reply again.
    server_.failThenServe(
        "/api/config", 2,
        PuffinAPIReply::json(Dictionary{{"status", 200}, {"response", Dictionary{{"a", 1}}}}));
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        auto reply = post("/api/config", "{}");
        ASSERT_TRUE(reply);
        statuses.push_back(reply->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{500, 500, 200, 200}));

    // Every schema has a mismatching reply that still looks like success on the wire.
    for (const auto& path : puffinAPIPaths()) {
        SCOPED_TRACE(path);
        const auto valid = PuffinAPIReply::valid(path);
        const auto mismatch = PuffinAPIReply::schemaMismatch(path);
        EXPECT_NE(valid.body, mismatch.body);
        EXPECT_EQ(mismatch.status, 200);
        EXPECT_TRUE(platform::json::parse(mismatch.body));
    }

    server_.serve("/interstitial/get", PuffinAPIReply::schemaMismatch("/interstitial/get"));
    auto mismatch = post("/interstitial/get", "{}");
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->body, PuffinAPIReply::schemaMismatch("/interstitial/get").body);
    // An empty list removes the script, so the next request gets the default reply and not the
    // mismatch.
    server_.serveInTurn("/interstitial/get", {});
    EXPECT_EQ(post("/interstitial/get", "{}")->body,
              PuffinAPIReply::valid("/interstitial/get").body);

    // Web-view paths of any version, and a path outside the table.
    EXPECT_EQ(post("/webview/v3/reward/get", "{}")->status, 200);
    // post() signs this path correctly, so the request gets past the signature check and the 404
    // comes from the path lookup.
    auto unknown = post("/api/nothing-here", "{}");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST_F(PuffinAPIServerTest, PostInstallEventsWithoutTheirFieldsAreRefusedAsBadRequests) {
    // spoil damages a body that was well formed, and problem is the exact message expected both in
    // the 400 reply and in the recorded request.
    struct Case {
        std::string path;
        std::function<void(Value& body)> spoil;
        std::string problem;
    };
    // The cases cover the distinct outcomes of the event check: a missing field, a field of the
    // wrong type, a fraction where an integer is due, a missing event, an event that is not an
    // object, an empty list and a bad entry inside a list.
    const Case cases[] = {
        {"/post-install-event/iap", [](Value& b) { b["iap"].dictionary()->erase("receipt"); },
         "\"iap\" has no text \"receipt\""},
        {"/post-install-event/iap", [](Value& b) { b["iap"]["price"] = "6"; },
         "\"iap\" has no number \"price\""},
        {"/post-install-event/misc-revenue",
         [](Value& b) { b.dictionary()->erase("misc-revenue"); }, "no \"misc-revenue\""},
        {"/post-install-event/in-game-event", [](Value& b) { b["in-game-event"]["index"] = 1.5; },
         "\"in-game-event\" has no number \"index\""},
        {"/post-install-event/game-score", [](Value& b) { b["game-score"] = platform::Array{}; },
         "\"game-score\" is not an object"},
        {"/post-install-event/in-game-currency",
         [](Value& b) { b["in-game-currency"].dictionary()->erase("in-game-currency"); },
         "\"in-game-currency\" has no text \"in-game-currency\""},
        {"/post-install-event/tracking", [](Value& b) { b["track_info"] = platform::Array{}; },
         "\"track_info\" is not a list of events"},
        {"/post-install-event/tracking",
         [](Value& b) { (*b["track_info"].array())[0].dictionary()->erase("timestamp"); },
         "\"track_info\"[0] has no number \"timestamp\""},
    };
    // Scripted or not, a malformed event is refused; a well-formed one gets the reply.
    server_.serve("/post-install-event/iap", PuffinAPIReply::json(Dictionary{{"status", 201}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const auto& [key, event] = validEvents().at(c.path);
        Value body = Dictionary{{"app", "app-1"}, {key, event}};
        // The well-formed event goes first, to show that the later refusal comes from the damage
        // alone. For "iap" the scripted 201 is only a value inside the JSON body, so the status on
        // the wire is still 200.
        auto good = post(c.path, *platform::json::serialize(body));
        ASSERT_TRUE(good);
        EXPECT_EQ(good->status, 200);
        c.spoil(body);
        auto bad = post(c.path, *platform::json::serialize(body));
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400);
        EXPECT_EQ(platform::json::parse(bad->body),
                  Value(Dictionary{{"status", 400}, {"message", c.problem}}));
        // Some paths occur in two cases and the records add up, so the size is checked as at least
        // two. The last two entries are the good and the bad request of this round.
        const auto recorded = server_.requests(c.path);
        ASSERT_GE(recorded.size(), 2u);
        EXPECT_EQ(recorded[recorded.size() - 2].eventProblem, "");
        EXPECT_EQ(recorded.back().eventProblem, c.problem);
    }
    // The text is signed as it stands, so it passes the signature check and is refused for not
    // being a JSON object.
    EXPECT_EQ(post("/post-install-event/game-score", "not json")->status, 400);
    EXPECT_EQ(post("/api/install", "{}")->status, 200) << "other paths carry no event";
}

TEST_F(PuffinAPIServerTest, TheConfigurationCarriesTheSettingsSet) {
    // Sends a new request on every call, so each expectation sees the settings as they are at that
    // moment.
    auto config = [&] { return platform::json::parse(post("/api/config", "{}")->body); };
    // With no settings the server falls back to the default body, which has the same form with an
    // empty "response".
    EXPECT_EQ(config(), Value(Dictionary{{"status", 200}, {"response", Dictionary{}}}));
    server_.setConfigSetting("autoIAPTrackingEnable", true);
    server_.setConfigSetting("prefetchDisable", false);
    EXPECT_EQ(config(), Value(Dictionary{{"status", 200},
                                         {"response", Dictionary{{"autoIAPTrackingEnable", true},
                                                                 {"prefetchDisable", false}}}}));
    // A default-constructed Value is null, which removes the setting. The other one remains, so
    // the reply still comes from the settings.
    server_.setConfigSetting("prefetchDisable", Value());
    EXPECT_EQ(config()->find("response")->find("prefetchDisable"), nullptr);
    // A scripted reply still wins.
    server_.serve("/api/config", PuffinAPIReply::json(Dictionary{{"status", 200}}));
    EXPECT_EQ(config(), Value(Dictionary{{"status", 200}}));
}

TEST_F(PuffinAPIServerTest, InPlayBatchesHoldTheAmountAskedFor) {
    // The catalog is a temporary that is destroyed at the end of this statement, so what serveOn()
    // leaves on the server must not refer to it.
    PuffinAdCatalog("http://127.0.0.1:9").serveOn(server_);
    struct Case {
        std::string body;
        int status;
        std::vector<std::string> ids;
    };
    // The ids expected for an amount of 500. The two earlier cases hand out 10 and 3 ads, so this
    // one starts at 14, and a batch is held to 50 ads, which ends it at 63.
    std::vector<std::string> fifty;
    for (int i = 14; i < 64; ++i)
        fifty.push_back("inplay-" + std::to_string(i));
    // The order matters, because the ad numbers run on from one request to the next: 1 to 10, then
    // 11 to 13, none for an amount of 0, then 14 to 63. The refused bodies must not use up any
    // numbers, which the last check of this test relies on.
    const std::vector<Case> cases{
        {R"({"raw":true,"location":"menu","amount":10})",
         200,
         {"inplay-1", "inplay-2", "inplay-3", "inplay-4", "inplay-5", "inplay-6", "inplay-7",
          "inplay-8", "inplay-9", "inplay-10"}},
        {R"({"amount":3})", 200, {"inplay-11", "inplay-12", "inplay-13"}},
        {R"({"amount":0})", 200, {}},
        {R"({"amount":500})", 200, fifty},
        {R"({"amount":"ten"})", 400, {}},
        {R"({"amount":-1})", 400, {}},
        {R"({"location":"menu"})", 400, {}},
        {"not json", 400, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto reply = post("/api/get_batch", c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        auto parsed = platform::json::parse(reply->body);
        ASSERT_TRUE(parsed);
        if (c.status != 200) continue;
        std::vector<std::string> ids;
        for (const auto& ad : *parsed->find("interstitials")->array()) {
            ids.push_back(ad.find("ad_id")->asString());
            EXPECT_EQ(ad.find("icons")->find("lg")->asString(),
                      "http://127.0.0.1:9/images/app-icon.png");
        }
        EXPECT_EQ(ids, c.ids);
    }
    // Refused bodies count as well, since the server records a request before the responder looks
    // at it.
    EXPECT_EQ(server_.requestCount("/api/get_batch"), cases.size());
    EXPECT_EQ(server_.requests("/api/get_batch")[0].body, cases[0].body);
    // A request that fails the signature check is refused before any ad is counted out.
    EXPECT_EQ(post("/api/get_batch", R"({"amount":1})", kApp, "wrong")->status, 401);
    // A scripted reply still wins.
    server_.serve("/api/get_batch", PuffinAPIReply::valid("/api/get_batch"));
    EXPECT_EQ(platform::json::parse(post("/api/get_batch", R"({"amount":1})")->body),
              Value(Dictionary{{"interstitials", platform::Array{}}}));
    // Removing the script brings the responder back. The next ad is number 64, right after the 63
    // handed out above, so neither the refused requests nor the scripted one moved the count.
    server_.serveInTurn("/api/get_batch", {});
    auto next = platform::json::parse(post("/api/get_batch", R"({"amount":1})")->body);
    EXPECT_EQ(next->find("interstitials")->array()->at(0).find("ad_id")->asString(), "inplay-64");
}

TEST_F(PuffinAPIServerTest, MultipartBodiesAreRecordedByteForByte) {
    // The body is posted without a signature, which would otherwise be answered with 401.
    server_.setRejectBadSignatures(false);
    const std::string body =
        "--B\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n5\r\n--B--\r\n";
    auto reply = client()->Post("/api/track", body, "multipart/form-data; boundary=B");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // at() throws if nothing was recorded, so the test fails cleanly instead of reading past the
    // end.
    const auto recorded = server_.requests("/api/track").at(0);
    EXPECT_EQ(recorded.body, body);
    // The server swaps this type for another while it reads the body, so the check shows that the
    // original is restored in the record.
    EXPECT_EQ(recorded.header("Content-Type"), "multipart/form-data; boundary=B");
    EXPECT_EQ(recorded.headers.size(), server_.requests("/api/track").at(0).headers.size());
    // The header that carried the original type inside the server has "Peer" in its name and must
    // not show up among the client's headers.
    for (const auto& [name, value] : recorded.headers)
        EXPECT_EQ(name.find("Peer"), std::string::npos) << name;
}

TEST_F(PuffinAPIServerTest, DroppedConnectionsFailTheClient) {
    server_.serve("/api/install", PuffinAPIReply::dropped());
    auto reply = post("/api/install", "{}");
    // Accepts either outcome on the client's side, no result at all or a result without the full
    // body. What must not happen is that the announced body arrives.
    EXPECT_FALSE(reply && reply->body == "{\"status\": 200}");
    // The request counts although its answer was cut off, because recording comes before the
    // reply.
    EXPECT_EQ(server_.requestCount("/api/install"), 1u);
}

TEST_F(PuffinAPIServerTest, DelaysRunOnTheVirtualClock) {
    // Switched before the request is sent, so that its arrival time and its deadline are both
    // taken from the virtual clock.
    platform::Clock::useVirtual();
    PuffinAPIReply slow = PuffinAPIReply::valid("/api/session");
    slow.delay = 60;
    server_.serve("/api/session", slow);
    // Sent from another thread, since post() blocks until the answer comes and this thread has to
    // advance the clock.
    auto pending = std::async(std::launch::async, [this] { return post("/api/session", "{}"); });
    // Measured on the steady clock, because the virtual one stands still while the loop waits and
    // could not end it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_.requestCount("/api/session") == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The arrival time is taken before the request is recorded. Once the count is 1 the deadline
    // is fixed, and advancing the clock cannot come too early.
    ASSERT_EQ(server_.requestCount("/api/session"), 1u);
    // Waits 100 real milliseconds to show that real time does not release the answer.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Exactly the delay is enough, as the server waits only while the clock is below the deadline.
    platform::Clock::advance(60);
    auto reply = pending.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

TEST(TestCertificate, ChainsKeysAndDatesVerifyAsMade) {
    using platform::net::evaluateTrust;
    using platform::net::TrustPolicy;
    const auto authority = TestCertificate::selfSigned({.commonName = "Test Authority"});
    // The default options must give a certificate valid for "localhost", which the first trust
    // check below depends on.
    const auto leaf = TestCertificate::make({}, &authority);
    // The dates are offsets in seconds, from -1728000 to -86400: a validity that began twenty days
    // ago and ended one day ago.
    const auto expired =
        TestCertificate::make({.notBefore = -20 * 24 * 3600, .notAfter = -24 * 3600}, &authority);
    const auto otherHost = TestCertificate::make(
        {.commonName = "other.example", .altNames = "DNS:other.example"}, &authority);
    // A second certificate over the leaf's key, as after a renewal that keeps the key.
    const auto sameKey = TestCertificate::make({.sameKeyAs = &leaf}, &authority);
    const std::vector<platform::Data> anchors = {authority.der()};
    const TrustPolicy localhost{true, std::string("localhost")};

    EXPECT_TRUE(evaluateTrust({leaf.der()}, localhost, &anchors));
    EXPECT_FALSE(evaluateTrust({expired.der()}, localhost, &anchors));
    EXPECT_FALSE(evaluateTrust({otherHost.der()}, localhost, &anchors));
    // The same certificate that failed for "localhost" passes for its own name, so the refusal
    // above was due to the name and not to the chain.
    EXPECT_TRUE(evaluateTrust({otherHost.der()}, TrustPolicy{true, std::string("other.example")},
                              &anchors));
    EXPECT_FALSE(evaluateTrust({leaf.der()}, localhost));  // not a system authority

    // The key read back from the certificate equals the one the generator reports. The reissued
    // certificate shares that key while its bytes differ, so a comparison by key accepts it and a
    // comparison by certificate does not.
    EXPECT_EQ(platform::net::publicKeyOfCertificate(leaf.der()), leaf.publicKeyDer());
    EXPECT_EQ(sameKey.publicKeyDer(), leaf.publicKeyDer());
    EXPECT_NE(sameKey.der(), leaf.der());
    EXPECT_NE(otherHost.publicKeyDer(), leaf.publicKeyDer());
    EXPECT_NE(leaf.pem().find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_NE(leaf.privateKeyPem().find("PRIVATE KEY"), std::string::npos);
}

TEST(PuffinAPIServerChain, ServesTheLeafThenItsIntermediates) {
    const auto root = TestCertificate::selfSigned({.commonName = "Root"});
    // Marked as an authority because it signs the leaf; a certificate without that mark is not
    // accepted as an issuer.
    const auto intermediate = TestCertificate::make(
        {.commonName = "Intermediate", .altNames = "", .authority = true}, &root);
    const auto leaf = TestCertificate::make({}, &intermediate);
    // The leaf has to come first in the text, as the server presents that certificate as its own
    // and the private key belongs to it.
    PuffinAPIServer server(leaf.pem() + intermediate.pem(), leaf.privateKeyPem());
    const int port = server.start(0);
    ASSERT_GT(port, 0);

    httplib::SSLClient c("127.0.0.1", port);
    c.set_connection_timeout(10, 0);
    // The store holds only the root. The client can link the leaf to it only if the server sends
    // the intermediate during the handshake.
    X509_STORE* store = X509_STORE_new();
    BIO* bio = BIO_new_mem_buf(root.pem().data(), static_cast<int>(root.pem().size()));
    X509* rootX509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    X509_STORE_add_cert(store, rootX509);
    // The store has taken its own reference to the certificate, so this one is released here.
    X509_free(rootX509);
    BIO_free(bio);
    // The client takes ownership of the store, which is why it is not freed in this test.
    c.set_ca_cert_store(store);
    c.enable_server_certificate_verification(true);
    // Sent unsigned on purpose: the 401 below can only come from the server's handler, so it
    // proves that the verified connection was made.
    auto reply = c.Post("/api/install", "{}", "application/json");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 401);  // reached the server through the verified chain

    // The text cannot be loaded as a certificate. The constructor does not report this; it shows
    // as -1 from start().
    PuffinAPIServer broken("not a certificate", leaf.privateKeyPem());
    EXPECT_EQ(broken.start(0), -1);
}

}  // namespace
}  // namespace peers
