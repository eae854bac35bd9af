#include "platform/net/TLSLibraries.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <thread>

namespace platform::net {
namespace {

// What a network thread's first https load asks of OpenSSL: a TLS context, digests, random
// bytes, a certificate's key read, a signature verified.
void useTLSAsALoadDoes() {
    SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest("abc", 3, bytes, &length, EVP_sha256(), nullptr);
    RAND_bytes(bytes, 16);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    const unsigned char* p = der;
    EVP_PKEY_free(d2i_PUBKEY(nullptr, &p, size));
    OPENSSL_free(der);
    EVP_MD_CTX* sign = EVP_MD_CTX_new();
    unsigned char signature[128];
    size_t signatureLength = sizeof signature;
    EXPECT_EQ(EVP_DigestSignInit(sign, nullptr, EVP_sha256(), nullptr, key), 1);
    EXPECT_EQ(EVP_DigestSign(sign, signature, &signatureLength, bytes, 16), 1);
    EVP_MD_CTX_free(sign);
    EVP_PKEY_free(key);
}

// Every test process starts the TLS libraries before its tests and before any thread
// (platform/testing's TestMain), as every program does first. A worker's first load then makes
// none of OpenSSL's tables (its provider's algorithms, the decoders, TLS's ciphers): they were
// all made on the main thread before, so no first use races another. Lazily, the first load
// makes about 400 KB of them on the worker.
TEST(TLSLibraries, AreStartedBeforeAnyThreadSoAWorkersFirstLoadMakesNothing) {
    const auto allocated = [] { return static_cast<int64_t>(mallinfo2().uordblks); };
    const int64_t before = allocated();
    std::thread(useTLSAsALoadDoes).join();
    EXPECT_LT(allocated() - before, 64 * 1024);
    // Started again, from any thread: nothing changes.
    std::thread([] { startTLSLibraries(); }).join();
    const int64_t again = allocated();
    std::thread(useTLSAsALoadDoes).join();
    EXPECT_LT(allocated() - again, 64 * 1024);
}

}  // namespace
}  // namespace platform::net
