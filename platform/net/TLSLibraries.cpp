#include "platform/net/TLSLibraries.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <initializer_list>

namespace platform::net {

namespace {

// A key made and read back as a certificate's key is read (its DER public key through the
// decoders), then a signature made with it and verified.
void useAKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) return;
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length > 0) {
        const unsigned char* p = der;
        EVP_PKEY_free(d2i_PUBKEY(nullptr, &p, length));
    }
    OPENSSL_free(der);
    const unsigned char message[] = "start";
    unsigned char signature[128];
    size_t signatureLength = sizeof signature;
    if (EVP_MD_CTX* sign = EVP_MD_CTX_new()) {
        if (EVP_DigestSignInit(sign, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(sign, signature, &signatureLength, message, sizeof message) == 1) {
            if (EVP_MD_CTX* verify = EVP_MD_CTX_new()) {
                if (EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr, key) == 1)
                    EVP_DigestVerify(verify, signature, signatureLength, message, sizeof message);
                EVP_MD_CTX_free(verify);
            }
        }
        EVP_MD_CTX_free(sign);
    }
    EVP_PKEY_free(key);
}

}  // namespace

void startTLSLibraries() {
    static const bool started = [] {
        // As libcurl's start asks (the configuration file, the built-in engines), with libssl's
        // own tables, and without the exit handler that would free them all.
        OPENSSL_init_ssl(
            OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_ENGINE_ALL_BUILTIN | OPENSSL_INIT_NO_ATEXIT,
            nullptr);
        // The first fetch activates the default provider; each kind of operation's first fetch
        // makes all of that kind's algorithms.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        for (const EVP_MD* md : {EVP_md5(), EVP_sha1(), EVP_sha256()})
            EVP_Digest("", 0, digest, &digestLength, md, nullptr);
        unsigned char random[16];
        RAND_bytes(random, sizeof random);
        useAKey();
        SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
        return true;
    }();
    (void)started;
}

}  // namespace platform::net
