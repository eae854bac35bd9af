/*
 * Runs PFNSecurityPolicy against certificate chains generated by the test peer and compares its
 * verdicts with expected ones, with and without pinning. The fixture builds the certificates first
 * and registers the classes in SetUp; a test then configures a policy, wraps a chain in a
 * ServerTrust and evaluates it for a host. The generated root is no system authority, so the
 * acceptances here depend on allowing invalid certificates. Default pins are read once per
 * process, and the bundle directory and absent framework are set outside the fixture, so the last
 * three tests need a process of their own.
 */
#include "puffin/networking/PFNSecurityPolicy.h"

#include <gtest/gtest.h>

#include "peers/puffin-api/TestCertificate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Bundle.h"
#include "puffin/core/PFPlatformFrameworks.h"

namespace {

using peers::TestCertificate;
using platform::Data;
using platform::net::ServerTrust;

constexpr long kSecurityPolicyDay = 24 * 3600;

// A private authority, an intermediate it signs, and server certificates under it.
struct Chains {
    // Members are initialised in declaration order, and later ones take the address of earlier
    // ones as issuer or key source. Keep root before intermediate, intermediate before the server
    // certificates, and leaf before leafSameKey.
    TestCertificate root = TestCertificate::selfSigned({.commonName = "Root"});
    TestCertificate intermediate =
        TestCertificate::make({.commonName = "Intermediate", .altNames = "", .authority = true},
                              &root);
    // The default options have to give a certificate that is good for "localhost", since the
    // pinning cases expect it to be accepted for that host.
    TestCertificate leaf = TestCertificate::make({}, &intermediate);
    // A different certificate carrying the leaf's key, which separates pinning by key from pinning
    // by whole certificate.
    TestCertificate leafSameKey = TestCertificate::make({.sameKeyAs = &leaf}, &intermediate);
    // Both limits are negative offsets in seconds, so the validity ran from 30 days ago (-2592000)
    // to one day ago (-86400).
    TestCertificate expired = TestCertificate::make(
        {.notBefore = -30 * kSecurityPolicyDay, .notAfter = -kSecurityPolicyDay},
        &intermediate);
    TestCertificate otherHost =
        TestCertificate::make({.commonName = "other.example", .altNames = "DNS:other.example"},
                              &intermediate);
    TestCertificate selfSigned = TestCertificate::selfSigned();

    // The chain is ordered server first, root last. The host stays "localhost" even for otherHost;
    // the cases vary the domain passed to the evaluation instead, and "right host" is accepted for
    // "other.example".
    ServerTrust trust(const TestCertificate& server) const {
        return ServerTrust{"localhost", {server.der(), intermediate.der(), root.der()}};
    }
};

class PFNSecurityPolicyTest : public ::testing::Test {
  protected:
    void SetUp() override { PFRegisterClasses(); }

    // Pinning derives the public keys at once, so whatever affects key extraction, such as an
    // absent framework, has to be arranged before this call.
    std::shared_ptr<PFNSecurityPolicy> pinned(uint64_t mode, std::vector<Data> certificates) {
        auto policy = std::make_shared<PFNSecurityPolicy>();
        policy->setSSLPinningMode(mode);
        policy->setPinnedCertificates(std::move(certificates));
        return policy;
    }

    Chains c;
};

TEST_F(PFNSecurityPolicyTest, DefaultsAndDerivedKeys) {
    auto policy = PFNSecurityPolicy::defaultPolicy();
    EXPECT_FALSE(policy->evaluatePolicies());
    EXPECT_TRUE(policy->validatesCertificateChain());
    EXPECT_FALSE(policy->allowInvalidCertificates());
    EXPECT_TRUE(policy->validatesDomainName());
    EXPECT_EQ(policy->SSLPinningMode(), PFNSSLPinningModeNone);
    EXPECT_FALSE(policy->pinnedCertificates());

    // Data that is no certificate stays pinned but gives no key.
    policy->setPinnedCertificates(
        std::vector<Data>{c.leaf.der(), Data::fromString("not a certificate"), c.root.der()});
    EXPECT_EQ(policy->pinnedCertificates()->size(), 3u);
    EXPECT_EQ(policy->pinnedPublicKeys(),
              (std::vector<Data>{c.leaf.publicKeyDer(), c.root.publicKeyDer()}));
    policy->setPinnedCertificates(std::nullopt);
    EXPECT_TRUE(policy->pinnedPublicKeys().empty());
}

TEST_F(PFNSecurityPolicyTest, WithoutPinningTheSystemsVerdictDecides) {
    // Our private root is no system authority: the platform's evaluation refuses it, and the
    // default policy with it. Allowing invalid certificates accepts anything.
    auto policy = PFNSecurityPolicy::defaultPolicy();
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(c.trust(c.leaf), "localhost"));
    policy->setAllowInvalidCertificates(true);
    EXPECT_TRUE(policy->evaluateServerTrustForDomain(c.trust(c.expired), "localhost"));
    EXPECT_TRUE(policy->evaluateServerTrustForDomain(c.trust(c.otherHost), "localhost"));

    // An unknown pinning mode rejects every server.
    policy->setSSLPinningMode(7);
    // Invalid certificates are still allowed from the lines above, so this rejection comes from
    // the mode and not from the platform's verdict.
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(c.trust(c.leaf), "localhost"));
}

TEST_F(PFNSecurityPolicyTest, CertificatePinningAnchorsOnThePinnedCertificates) {
    struct Case {
        const char* name;
        ServerTrust trust;
        std::vector<Data> pinned;
        // When true, the whole server chain has to be pinned: three pins for three certificates
        // pass, while the root alone covers one of three and fails. When false, the root alone is
        // enough.
        bool validatesChain;
        bool allowInvalid;
        std::optional<std::string> domain;
        bool accepted;
    };
    // Our root is no system authority, so the first, unanchored evaluation fails unless
    // invalid certificates are allowed; then the pinned anchors decide.
    const std::vector<Data> wholeChain = {c.leaf.der(), c.intermediate.der(), c.root.der()};
    // Allowing invalid certificates only gets a case past the first evaluation. The expired and
    // wrong-host servers have it set and a good anchor pinned, and are still refused by the
    // anchored evaluation. The self-signed pair differs in that flag alone, which shows that
    // pinning does not replace the first evaluation.
    const Case cases[] = {
        {"whole chain pinned", c.trust(c.leaf), wholeChain, true, true, "localhost", true},
        {"whole chain pinned, invalid not allowed", c.trust(c.leaf), wholeChain, true, false,
         "localhost", false},
        {"only the root pinned, chain validated",
         c.trust(c.leaf),
         {c.root.der()},
         true,
         true,
         "localhost",
         false},
        {"only the root pinned, chain not validated",
         c.trust(c.leaf),
         {c.root.der()},
         false,
         true,
         "localhost",
         true},
        {"wrong certificate pinned",
         c.trust(c.leaf),
         {c.selfSigned.der()},
         false,
         true,
         "localhost",
         false},
        {"expired server", c.trust(c.expired), {c.root.der()}, false, true, "localhost", false},
        {"wrong host", c.trust(c.otherHost), {c.root.der()}, false, true, "localhost", false},
        {"right host", c.trust(c.otherHost), {c.root.der()}, false, true, "other.example", true},
        {"self-signed, pinned",
         ServerTrust{"localhost", {c.selfSigned.der()}},
         {c.selfSigned.der()},
         true,
         false,
         "localhost",
         false},
        {"self-signed, pinned, invalid allowed",
         ServerTrust{"localhost", {c.selfSigned.der()}},
         {c.selfSigned.der()},
         true,
         true,
         "localhost",
         true},
    };
    // A new policy for each case keeps flags and pins from leaking into the next one.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto policy = pinned(PFNSSLPinningModeCertificate, k.pinned);
        policy->setValidatesCertificateChain(k.validatesChain);
        policy->setAllowInvalidCertificates(k.allowInvalid);
        EXPECT_EQ(policy->evaluateServerTrustForDomain(k.trust, k.domain), k.accepted);
    }
}

TEST_F(PFNSecurityPolicyTest, PublicKeyPinningCountsEachChainCertificateOnce) {
    // Our root is no system authority, so these policies allow invalid certificates to reach
    // the key comparison.
    struct Case {
        const char* name;
        ServerTrust trust;
        std::vector<Data> pinned;
        bool validatesChain;
        bool accepted;
    };
    // Two certificates long on purpose: with two pins that share the leaf's key, counting matching
    // pins would give 2 for a chain of 2 and accept it. Counting covered chain certificates gives
    // 1 and rejects it.
    const auto shortChain = ServerTrust{"localhost", {c.leaf.der(), c.intermediate.der()}};
    // With chain validation off, the leaf's key suffices but the intermediate's alone does not.
    // With it on, three of three keys pass in whatever order they are pinned, and two of three
    // fail.
    const Case cases[] = {
        {"leaf key, chain not validated", c.trust(c.leaf), {c.leaf.der()}, false, true},
        {"re-issued leaf with the same key", c.trust(c.leaf), {c.leafSameKey.der()}, false, true},
        {"only the intermediate, chain not validated",
         c.trust(c.leaf),
         {c.intermediate.der()},
         false,
         false},
        {"all three keys, chain validated",
         c.trust(c.leaf),
         {c.root.der(), c.intermediate.der(), c.leaf.der()},
         true,
         true},
        {"two of three keys, chain validated",
         c.trust(c.leaf),
         {c.leaf.der(), c.intermediate.der()},
         true,
         false},
        // Two pinned certificates with the leaf's key match the leaf twice; the intermediate
        // still matches nothing, so the chain is not covered.
        {"one key pinned twice stands for no other certificate",
         shortChain,
         {c.leaf.der(), c.leafSameKey.der()},
         true,
         false},
        {"wrong key", c.trust(c.leaf), {c.selfSigned.der()}, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto policy = pinned(PFNSSLPinningModePublicKey, k.pinned);
        policy->setValidatesCertificateChain(k.validatesChain);
        policy->setAllowInvalidCertificates(true);
        EXPECT_EQ(policy->evaluateServerTrustForDomain(k.trust, "localhost"), k.accepted);
    }

    // Without allowing invalid certificates, a trust the platform refuses is rejected before
    // any key is compared.
    auto strict = pinned(PFNSSLPinningModePublicKey, {c.leaf.der()});
    strict->setValidatesCertificateChain(false);
    // The pins and chain setting match the first accepted case of the table; only the disallowed
    // invalid certificates make the result differ.
    EXPECT_FALSE(strict->evaluateServerTrustForDomain(c.trust(c.leaf), "localhost"));
}

TEST_F(PFNSecurityPolicyTest, BundleCertificatesAreTheDefaultPins) {
    const auto bundle = platform::AppHome::temporary() / "bundle";
    std::filesystem::create_directories(bundle);
    // Written in the opposite order to the names, so the expected result, root before leaf, shows
    // sorting by file name and not by creation.
    ASSERT_TRUE(platform::files::writeAtomically(bundle / "b-server.cer", c.leaf.der().toString()));
    ASSERT_TRUE(platform::files::writeAtomically(bundle / "a-root.cer", c.root.der().toString()));
    ASSERT_TRUE(platform::files::writeAtomically(bundle / "notes.txt", "not pinned"));
    // Has to come before the first request for the default pins, because they are read once and
    // kept.
    platform::ui::setBundleDirectory(bundle);

    EXPECT_EQ(PFNSecurityPolicy::defaultPinnedCertificates(),
              (std::vector<Data>{c.root.der(), c.leaf.der()}));
    auto policy = PFNSecurityPolicy::policyWithPinningMode(PFNSSLPinningModeCertificate);
    EXPECT_EQ(policy->pinnedCertificates()->size(), 2u);
    EXPECT_EQ(policy->pinnedPublicKeys().size(), 2u);
    EXPECT_TRUE(PFNSecurityPolicy::defaultPolicy()->pinnedCertificates() == std::nullopt);
}

TEST_F(PFNSecurityPolicyTest, AnEmptyBundlePinsNothingAndRejectsEveryServer) {
    const auto bundle = platform::AppHome::temporary() / "empty-bundle";
    std::filesystem::create_directories(bundle);
    platform::ui::setBundleDirectory(bundle);
    EXPECT_TRUE(PFNSecurityPolicy::defaultPinnedCertificates().empty());
    for (uint64_t mode : {PFNSSLPinningModePublicKey, PFNSSLPinningModeCertificate}) {
        auto policy = PFNSecurityPolicy::policyWithPinningMode(mode);
        // Takes the platform's refusal out of the way, so the rejection is down to the empty pin
        // list.
        policy->setAllowInvalidCertificates(true);
        EXPECT_FALSE(policy->evaluateServerTrustForDomain(c.trust(c.leaf), "localhost")) << mode;
    }
}

TEST_F(PFNSecurityPolicyTest, WithoutTheSecurityFrameworkEveryServerIsRejected) {
    // Marked before the policy is built, since extracting keys from the pins already needs the
    // framework; that is why three real certificates give no key below.
    platform::runtime::markFrameworkAbsent("Security");
    auto policy =
        pinned(PFNSSLPinningModeCertificate, {c.leaf.der(), c.intermediate.der(), c.root.der()});
    EXPECT_TRUE(policy->pinnedPublicKeys().empty());
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(c.trust(c.leaf), "localhost"));
}

}  // namespace
