/*
 * Tests trust decisions from end to end: certificates are made in memory, shown by a loopback
 * HTTPS server, and judged by a loader's delegate or by evaluateTrust directly. Most loads go
 * through loadServerTrust, which runs the main run loop until the recorder has heard the end. The
 * server's request count then tells whether a refused load stopped before its request was sent.
 * The last tests change the device's trust store, which is shared state, so what they expect
 * depends on the order of their steps.
 */
#include "platform/net/ServerTrust.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/net/TrustStore.h"
#include "platform/net/URLLoader.h"

namespace platform::net {
namespace {

constexpr long kDay = 24 * 3600;

// A test certificate made here with OpenSSL, with its key.
struct Cert {
    std::shared_ptr<X509> x509;
    std::shared_ptr<EVP_PKEY> key;
    // The encoded form of x509, used for pins, anchors and comparisons with what a server sent.
    Data der;
};

// The tests fill this by position, so the order of the fields matters: {"localhost",
// "DNS:localhost", true, -10 * kDay, -kDay} is an authority whose validity ended a day ago.
struct CertSpec {
    std::string name;
    std::string altNames = "DNS:localhost,IP:127.0.0.1";
    bool ca = false;
    long notBefore = -kDay;  // seconds from now
    long notAfter = 30 * kDay;
    std::shared_ptr<EVP_PKEY> key = nullptr;  // a new one when null
};

// A failed ASSERT leaves this function but not its caller, so makeCert goes on and the test is
// marked as failed. X509_add_ext stores a copy, at the end for position -1, so the extension is
// freed here.
void addExtension(X509* x, X509V3_CTX* ctx, int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// Signed by `issuer`, or by itself when null.
Cert makeCert(const CertSpec& spec, const Cert* issuer = nullptr) {
    // Gives certificates of the same name and issuer different serial numbers.
    static std::atomic<long> serial{1};
    Cert cert;
    cert.key = spec.key ? spec.key : std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free);
    cert.x509 = std::shared_ptr<X509>(X509_new(), X509_free);
    X509* x = cert.x509.get();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Both limits are offsets from the current time, so a negative one lies in the past.
    X509_gmtime_adj(X509_getm_notBefore(x), spec.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(x), spec.notAfter);
    // Must come before the subject key identifier below, whose "hash" value is computed from this
    // key.
    X509_set_pubkey(x, cert.key.get());
    // The name still belongs to the certificate, so adding an entry changes the certificate
    // itself. It has to be filled before it is copied as the issuer of a self-signed one.
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.name.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->x509.get()) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer ? issuer->x509.get() : x, x, nullptr, nullptr, 0);
    addExtension(x, &ctx, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(x, &ctx, NID_subject_key_identifier, "hash");
    if (spec.ca) {
        // keyCertSign lets the certificate sign others. No extended key usage is set here, so an
        // authority is not barred from serving as a TLS server either.
        addExtension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    } else {
        addExtension(x, &ctx, NID_key_usage, "critical,digitalSignature");
        addExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    }
    if (!spec.altNames.empty()) addExtension(x, &ctx, NID_subject_alt_name, spec.altNames);
    // The signature covers everything set above, so signing comes last. A self-signed certificate
    // uses its own key, others their issuer's.
    X509_sign(x, issuer ? issuer->key.get() : cert.key.get(), EVP_sha256());
    unsigned char* out = nullptr;
    const int n = i2d_X509(x, &out);
    cert.der = Data(out, static_cast<size_t>(n));
    OPENSSL_free(out);
    return cert;
}

// A self-signed server certificate, the way a developer makes one for a test server.
Cert selfSigned(CertSpec spec) {
    // Marks the certificate as an authority, so it has the right to sign that a self-signed
    // certificate uses on itself.
    spec.ca = true;
    return makeCert(spec);
}

// A loopback HTTPS server showing `leaf` and then `intermediates`; it counts the requests
// that reached it.
class TlsServer {
  public:
    TlsServer(const Cert& leaf, std::vector<Cert> intermediates = {}) {
        // The setup callback runs inside the SSLServer constructor, so the captured references
        // need not outlive this call. OpenSSL takes its own references to the certificates and the
        // key.
        server_ = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
            SSL_CTX_use_certificate(&ctx, leaf.x509.get());
            SSL_CTX_use_PrivateKey(&ctx, leaf.key.get());
            for (const auto& c : intermediates)
                SSL_CTX_add1_chain_cert(&ctx, c.x509.get());
            return true;
        });
        server_->Get("/secret", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("the body", "text/plain");
        });
        // Binding happens before the thread starts, so the port is known by the time url() can be
        // called.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    ~TlsServer() {
        // listen_after_bind returns only once the server is stopped. Joining first would wait
        // forever.
        server_->stop();
        thread_.join();
    }
    URL url(const std::string& host = "127.0.0.1") const {
        return *URL::parse("https://" + host + ":" + std::to_string(port_) + "/secret");
    }
    // Atomic because the server's threads add to it while the test reads it.
    std::atomic<int> hits{0};

  private:
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
};

// A delegate that takes over trust when given a decision, and records what it heard.
class ServerTrustRecorder : public URLLoaderDelegate {
  public:
    using Decide = std::function<void(const ServerTrust&, std::function<void(TrustDecision)>)>;
    explicit ServerTrustRecorder(Decide decide = nullptr) : decide_(std::move(decide)) {}

    // Without a decision function the delegate declines, and the load is left to the system's
    // verification.
    bool handlesServerTrust(URLLoader&) override { return decide_ != nullptr; }
    void didReceiveServerTrust(URLLoader&,
                               const ServerTrust& trust,
                               std::function<void(TrustDecision)> decide) override {
        // Recorded before the decision is made, since decide_ may answer within the call.
        trusts.push_back(trust);
        decide_(trust, std::move(decide));
    }
    void didReceiveResponse(URLLoader&, const HTTPURLResponse& r) override {
        status = r.statusCode();
    }
    void didReceiveData(URLLoader&, const Data& data) override { body += data.toString(); }
    void didFinishLoading(URLLoader&) override { ended = true; }
    void didFailWithError(URLLoader&, const Error& e) override {
        error = e;
        ended = true;
    }

    std::vector<ServerTrust> trusts;
    int64_t status = 0;
    std::string body;
    std::optional<Error> error;
    bool ended = false;

  private:
    Decide decide_;
};

// Answers at once, inside the delegate's callback, whatever the server showed.
ServerTrustRecorder::Decide always(TrustDecision d) {
    return [d](const ServerTrust&, std::function<void(TrustDecision)> decide) { decide(d); };
}

// Accepts the chain when it verifies for the request's host up to `pinned`.
ServerTrustRecorder::Decide pinning(std::vector<Data> pinned) {
    // The lambda keeps its own copy of the pins, so the address handed to evaluateTrust stays
    // valid for as long as the delegate lives.
    return [pinned](const ServerTrust& trust, std::function<void(TrustDecision)> decide) {
        decide(evaluateTrust(trust.certificateChain, TrustPolicy{true, trust.host}, &pinned)
                   ? TrustDecision::Accept
                   : TrustDecision::Refuse);
    };
}

std::shared_ptr<ServerTrustRecorder> loadServerTrust(const URL& url,
                                                     ServerTrustRecorder::Decide decide = nullptr) {
    auto recorder = std::make_shared<ServerTrustRecorder>(std::move(decide));
    URLRequest request(url);
    URLLoader::start(request, recorder);
    // The 20 bounds the wait. A load that does not end fails here but still returns its recorder,
    // so the caller's checks run as well.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return recorder->ended; }, 20));
    return recorder;
}

// Status 0 and an empty body are the recorder's starting values, so they show that no part of a
// response reached the delegate.
void expectUntrusted(const ServerTrustRecorder& r, const char* what) {
    ASSERT_TRUE(r.error) << what;
    EXPECT_EQ(r.error->domain, kURLErrorDomain) << what;
    EXPECT_EQ(r.error->code, kURLErrorServerCertificateUntrusted) << what;
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.body, "") << what;
}

TEST(ServerTrust, TheSystemsVerificationRefusesASelfSignedServer) {
    auto cert = selfSigned({"localhost"});
    TlsServer server(cert);
    // The null function means the delegate is not asked, while UseDefault means it is asked and
    // hands the question back. Both have to end in the same error.
    for (auto decide : {ServerTrustRecorder::Decide(nullptr), always(TrustDecision::UseDefault)})
        expectUntrusted(*loadServerTrust(server.url(), decide),
                        decide ? "UseDefault" : "no decision");
    // The handshake was given up before the request was sent, so the handler did not run.
    EXPECT_EQ(server.hits.load(), 0);
}

TEST(ServerTrust, APinnedCertificateIsAcceptedAndItsConnectionServesNoOtherLoad) {
    auto cert = selfSigned({"localhost"});
    TlsServer server(cert);
    auto pinned = loadServerTrust(server.url(), pinning({cert.der}));
    // The message after << is evaluated only when the check fails, and then there is an error to
    // read.
    EXPECT_FALSE(pinned->error) << pinned->error->localizedDescription();
    EXPECT_EQ(pinned->status, 200);
    EXPECT_EQ(pinned->body, "the body");
    ASSERT_EQ(pinned->trusts.size(), 1u);
    EXPECT_EQ(pinned->trusts[0].host, "127.0.0.1");
    EXPECT_EQ(pinned->trusts[0].certificateChain, std::vector<Data>{cert.der});

    // Right after, a load that leaves trust to the system gets no pinned connection, and one
    // that decides for itself is asked again.
    expectUntrusted(*loadServerTrust(server.url()), "after a pinned load");
    auto refusing = loadServerTrust(server.url(), always(TrustDecision::Refuse));
    // One entry shows that the delegate was consulted again, although the same server had just
    // been accepted.
    EXPECT_EQ(refusing->trusts.size(), 1u);
    expectUntrusted(*refusing, "refusing after a pinned load");
    // The one hit is the pinned load's. Neither of the two later loads got a request through.
    EXPECT_EQ(server.hits.load(), 1);
}

TEST(ServerTrust, DecisionsOnServersThatShouldNotBeTrusted) {
    auto right = selfSigned({"localhost"});
    auto otherHost = selfSigned({"elsewhere", "DNS:elsewhere.test"});
    // Valid from ten days ago until one day ago, with names that match, so the date alone can
    // refuse it.
    auto expired = selfSigned({"localhost", "DNS:localhost,IP:127.0.0.1", true, -10 * kDay, -kDay});
    auto stranger = selfSigned({"localhost"});
    struct Case {
        const char* name;
        // A reference, so the certificates above must outlive the table.
        const Cert& served;
        ServerTrustRecorder::Decide decide;
        bool accepted;
    };
    // In the wrong host and expired cases the served certificate is itself the pin, so the refusal
    // must come from the host or the date. The last case shows that Accept overrides the host
    // check altogether.
    const std::vector<Case> cases = {
        {"pinned, right host", right, pinning({right.der}), true},
        {"pinned, wrong host", otherHost, pinning({otherHost.der}), false},
        {"pinned, expired", expired, pinning({expired.der}), false},
        {"another certificate pinned", stranger, pinning({right.der}), false},
        {"refused outright", right, always(TrustDecision::Refuse), false},
        {"accepted outright, wrong host", otherHost, always(TrustDecision::Accept), true},
    };
    for (const auto& c : cases) {
        // A new server for each case starts the hit count at 0, so the counts below belong to one
        // load.
        TlsServer server(c.served);
        auto r = loadServerTrust(server.url(), c.decide);
        EXPECT_EQ(r->trusts.size(), 1u) << c.name;
        if (c.accepted) {
            EXPECT_FALSE(r->error) << c.name;
            EXPECT_EQ(r->body, "the body") << c.name;
            EXPECT_EQ(server.hits.load(), 1) << c.name;
        } else {
            expectUntrusted(*r, c.name);
            EXPECT_EQ(server.hits.load(), 0) << c.name << ": the request reached the server";
        }
    }
}

TEST(ServerTrust, TheDecisionMayComeLaterFromAnotherThreadOrNever) {
    auto cert = selfSigned({"localhost"});
    TlsServer server(cert);
    auto later = loadServerTrust(
        server.url(), [](const ServerTrust&, std::function<void(TrustDecision)> decide) {
            // The thread holds its own copy of decide, which therefore remains callable after the
            // delegate's callback has returned.
            std::thread([decide] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                decide(TrustDecision::Accept);
                decide(TrustDecision::Refuse);  // only the first answer counts
            }).detach();
        });
    EXPECT_FALSE(later->error);
    EXPECT_EQ(later->body, "the body");

    // A delegate that drops the question refuses.
    auto dropped = loadServerTrust(server.url(),
                                   [](const ServerTrust&, std::function<void(TrustDecision)>) {});
    expectUntrusted(*dropped, "dropped");
    // The hit is that of the first load; the dropped one added none.
    EXPECT_EQ(server.hits.load(), 1);
}

TEST(ServerTrust, CancellingWhileTheDecisionIsPendingEndsTheLoadQuietly) {
    auto cert = selfSigned({"localhost"});
    TlsServer server(cert);
    std::function<void(TrustDecision)> held;
    // Storing decide keeps the question open, so the handshake is still waiting when the test
    // cancels.
    auto recorder = std::make_shared<ServerTrustRecorder>(
        [&](const ServerTrust&, std::function<void(TrustDecision)> decide) { held = decide; });
    auto loader = URLLoader::start(URLRequest(server.url()), recorder);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return held != nullptr; }, 20));
    loader->cancel();
    // An answer after the cancel must be harmless and must not bring the load back.
    held(TrustDecision::Accept);
    // The network goes on with other loads; the cancelled one reports nothing.
    auto next = loadServerTrust(server.url(), pinning({cert.der}));
    EXPECT_EQ(next->body, "the body");
    // Checked after the next load, whose turns of the main run loop gave any late report from the
    // cancelled one time to arrive.
    EXPECT_FALSE(recorder->ended);
    EXPECT_EQ(recorder->status, 0);
}

TEST(ServerTrust, ADecisionThatNeverComesTimesTheLoadOut) {
    // On a virtual clock the 30 seconds of the timeout pass through advance(), without a real
    // wait.
    Clock::useVirtual();
    auto cert = selfSigned({"localhost"});
    TlsServer server(cert);
    std::function<void(TrustDecision)> held;
    auto recorder = std::make_shared<ServerTrustRecorder>(
        [&](const ServerTrust&, std::function<void(TrustDecision)> decide) { held = decide; });
    URLRequest request(server.url());
    request.timeoutInterval = 30;
    URLLoader::start(request, recorder);
    // The clock may move only once the decision is pending. Otherwise the timeout could strike in
    // an earlier phase of the load and the test would prove something else.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return held != nullptr; }, 20));
    // 29 is still short of the timeout of 30. The brief run of the loop afterwards lets a
    // premature end show itself.
    Clock::advance(29);
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return recorder->ended; }, 0.2));
    // Brings the total to 31, past the limit of 30.
    Clock::advance(2);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder->ended; }, 20));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, kURLErrorTimedOut);
    held(TrustDecision::Accept);  // too late: changes nothing
    EXPECT_EQ(server.hits.load(), 0);
    // A further load from the same server shows that the timed-out handshake does not hold up
    // later ones.
    EXPECT_EQ(loadServerTrust(server.url(), pinning({cert.der}))->body, "the body");
}

TEST(ServerTrust, ChainsVerifyUpToTheirAnchorsForTheirHost) {
    auto root = makeCert({"Test Root", "", true, -kDay, 365 * kDay});
    // The root signs the intermediate, which signs the leaf. The root is left out of the chain
    // below, so it has to come from the anchors.
    auto intermediate = makeCert({"Test Intermediate", "", true, -kDay, 365 * kDay}, &root);
    auto leaf = makeCert({"localhost"}, &intermediate);
    auto stranger = makeCert({"Other Root", "", true});
    auto expiredLeaf = makeCert(
        {"localhost", "DNS:localhost,IP:127.0.0.1", false, -10 * kDay, -kDay}, &intermediate);
    // Valid from tomorrow, the opposite case to expiredLeaf.
    auto futureLeaf = makeCert({"localhost", "DNS:localhost,IP:127.0.0.1", false, kDay, 10 * kDay},
                               &intermediate);
    const std::vector<Data> chain = {leaf.der, intermediate.der};
    const std::vector<Data> rootOnly = {root.der};
    // Neither this certificate nor the leaf is self-signed. They can end a chain because
    // evaluateTrust allows partial chains when the caller gives anchors.
    const std::vector<Data> intermediateOnly = {intermediate.der};
    const std::vector<Data> strangerOnly = {stranger.der};
    const std::vector<Data> leafOnly = {leaf.der};
    const TrustPolicy localhost{true, "localhost"}, address{true, "127.0.0.1"};
    const TrustPolicy wrongHost{true, "elsewhere.test"}, anyHost{true, std::nullopt};
    // With sslServer false the host is not looked at, so this name must do no harm.
    const TrustPolicy basicWrongHost{false, "elsewhere.test"};
    struct Case {
        const char* name;
        std::vector<Data> chain;
        TrustPolicy policy;
        const std::vector<Data>* anchors;
        bool trusted;
    };
    // Each refused case departs from an accepted one in a single respect, such as the anchor, the
    // host, the dates or the missing intermediate. An empty chain and one whose leaf does not
    // parse are turned down before any store is built.
    const std::vector<Case> cases = {
        {"to the root, by name", chain, localhost, &rootOnly, true},
        {"to the root, by address", chain, address, &rootOnly, true},
        {"to the intermediate", chain, localhost, &intermediateOnly, true},
        {"to the leaf itself", {leaf.der}, localhost, &leafOnly, true},
        {"without the intermediate", {leaf.der}, localhost, &rootOnly, false},
        {"to a stranger", chain, localhost, &strangerOnly, false},
        {"to the system's authorities", chain, localhost, nullptr, false},
        {"wrong host", chain, wrongHost, &rootOnly, false},
        {"no host named", chain, anyHost, &rootOnly, true},
        {"basic policy ignores the host", chain, basicWrongHost, &rootOnly, true},
        {"expired", {expiredLeaf.der, intermediate.der}, localhost, &rootOnly, false},
        {"not yet valid", {futureLeaf.der, intermediate.der}, localhost, &rootOnly, false},
        {"a certificate authority as a server", {intermediate.der}, anyHost, &rootOnly, true},
        {"no chain", {}, localhost, &rootOnly, false},
        {"garbage", {Data::fromString("not a certificate")}, localhost, &rootOnly, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluateTrust(c.chain, c.policy, c.anchors), c.trusted) << c.name;

    // The chain a server sends reaches the decision as sent, leaf first.
    TlsServer server(leaf, {intermediate});
    auto r = loadServerTrust(server.url("localhost"), pinning(rootOnly));
    EXPECT_FALSE(r->error);
    ASSERT_EQ(r->trusts.size(), 1u);
    EXPECT_EQ(r->trusts[0].host, "localhost");
    EXPECT_EQ(r->trusts[0].certificateChain, chain);
}

TEST(ServerTrust, PublicKeysCompareByKeyNotByCertificate) {
    auto key = std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free);
    auto first = selfSigned({"one", "DNS:one.test", true, -kDay, kDay, key});
    // Same name and key as first but a later end and another serial number, so the certificate's
    // bytes differ while its key does not.
    auto renewed = selfSigned({"one", "DNS:one.test", true, -kDay, 90 * kDay, key});
    // No key is given, so a new one is made. The name is the same, which shows that the comparison
    // rests on the key.
    auto other = selfSigned({"one", "DNS:one.test"});
    ASSERT_NE(first.der, renewed.der);
    auto k1 = publicKeyOfCertificate(first.der);
    ASSERT_TRUE(k1);
    EXPECT_EQ(publicKeyOfCertificate(renewed.der), k1);
    EXPECT_NE(publicKeyOfCertificate(other.der), k1);
    EXPECT_EQ(publicKeyOfCertificate(Data::fromString("not a certificate")), std::nullopt);
    EXPECT_EQ(publicKeyOfCertificate(Data()), std::nullopt);
}

std::string pemOf(const Cert& cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(out.get(), cert.x509.get());
    char* bytes = nullptr;
    // BIO_get_mem_data points into the BIO's own memory, so the bytes are copied into the string
    // before the BIO is freed.
    const long length = BIO_get_mem_data(out.get(), &bytes);
    return std::string(bytes, static_cast<size_t>(length));
}

TEST(ServerTrust, TheDevicesOwnAuthoritiesAreTrustedBesideTheSystems) {
    auto root = makeCert({"Device Test Root", "", true, -kDay, 365 * kDay});
    auto leaf = makeCert({"localhost"}, &root);
    TlsServer server(leaf);
    // Must run before the root is added, to show that it is the store that makes the difference
    // later.
    expectUntrusted(*loadServerTrust(server.url()), "before the store holds the authority");
    EXPECT_FALSE(evaluateTrust({leaf.der}, TrustPolicy{true, "localhost"}, nullptr));

    EXPECT_FALSE(addDeviceTrustAnchor("not a certificate"));
    ASSERT_TRUE(addDeviceTrustAnchor(pemOf(root)));
    // Adding a certificate that is already held succeeds too, and the count below shows that it is
    // not stored a second time.
    ASSERT_TRUE(addDeviceTrustAnchor(pemOf(root)));  // held once
    const auto anchors = deviceTrustAnchors();
    EXPECT_EQ(std::count(anchors.begin(), anchors.end(), root.der), 1);
    EXPECT_NE(deviceTrustAnchorsPem().find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(deviceTrustStorePath().filename(), "TrustStore.pem");

    // No decision function is passed, so the system's verification accepts the server on the
    // strength of the device's root. The leaf's default names cover the address in the URL.
    auto trusted = loadServerTrust(server.url());
    EXPECT_FALSE(trusted->error) << trusted->error->localizedDescription();
    EXPECT_EQ(trusted->body, "the body");
    EXPECT_TRUE(evaluateTrust({leaf.der}, TrustPolicy{true, "localhost"}, nullptr));
    // Pinned anchors are the only ones: the store does not widen them.
    auto stranger = makeCert({"Other Root", "", true});
    const std::vector<Data> strangerOnly = {stranger.der};
    // With anchors given, the device's store is not consulted, though it holds the very root that
    // signed this leaf.
    EXPECT_FALSE(evaluateTrust({leaf.der}, TrustPolicy{true, "localhost"}, &strangerOnly));
    // Nor the host check.
    EXPECT_FALSE(evaluateTrust({leaf.der}, TrustPolicy{true, "elsewhere.test"}, nullptr));
    // Of the two loads, only the one made after the root was added reached the handler.
    EXPECT_EQ(server.hits.load(), 1);
}

// The store is kept as read only while its file stays as it was: another process replacing or
// removing it, or the device root removed, is seen by the next read.
TEST(ServerTrust, TheDeviceStoreIsReadAgainWhenItsFileChanges) {
    auto first = makeCert({"Device Root One", "", true, -kDay, 365 * kDay});
    auto second = makeCert({"Device Root Two", "", true, -kDay, 365 * kDay});
    ASSERT_TRUE(addDeviceTrustAnchor(pemOf(first)));
    // Equality with a single entry also requires that the store held no other authority when this
    // test began.
    EXPECT_EQ(deviceTrustAnchors(), std::vector<Data>{first.der});

    // Writes the file directly, past addDeviceTrustAnchor, as another process would. An answer
    // kept from the read above would still name the first root.
    ASSERT_TRUE(files::writeAtomically(deviceTrustStorePath(), std::string_view(pemOf(second))));
    EXPECT_EQ(deviceTrustAnchors(), std::vector<Data>{second.der});

    ASSERT_TRUE(files::remove(deviceTrustStorePath()));
    // A missing file reads as an empty store, not as the last contents known.
    EXPECT_TRUE(deviceTrustAnchors().empty());
    EXPECT_TRUE(deviceTrustAnchorsPem().empty());

    ASSERT_TRUE(addDeviceTrustAnchor(pemOf(first)));
    // Takes away the directory along with the file, so the add that follows must succeed without
    // either and bring back nothing of the first root.
    std::filesystem::remove_all(AppHome::deviceRoot());
    EXPECT_TRUE(deviceTrustAnchors().empty());
    ASSERT_TRUE(addDeviceTrustAnchor(pemOf(second)));
    EXPECT_EQ(deviceTrustAnchors(), std::vector<Data>{second.der});
}

}  // namespace
}  // namespace platform::net
