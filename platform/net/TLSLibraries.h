#pragma once
// The TLS and crypto libraries (OpenSSL's libssl and libcrypto), started once on the main thread
// before any other thread exists. OpenSSL 3 makes its tables on first use (its configuration,
// its default provider, the algorithms each kind of operation fetches), and a first use on one
// thread while another uses them can free what the other still reads: activating a provider
// flushes the method caches under a concurrent fetch. Started here, no first use is left for two
// threads to race: the configuration and built-in engines libcurl asks for, the digests, the
// random generator, a key's decoders and key managers (reading a certificate), signatures, and
// what a TLS context fetches. The tables are kept to the end of the process, never freed from
// an exit handler: a worker may still open a connection or draw random bytes while the program
// exits.
//
// Every program calls it first: the app's main, every test process (platform/testing's
// TestMain) and every fuzz target (prepareProcess). Later calls do nothing; any thread.
//
// libcurl is not started here: it is opened at the first load (Curl.h) to keep it out of the
// launch, and needs no start of its own on the main thread. Its global initialisation runs once
// (libcurl() is a function-local static) behind libcurl's own lock (thread-safe since 7.84; the
// system's is 7.88), and the OpenSSL start it asks for is this one, done by then.

namespace platform::net {

void startTLSLibraries();

}  // namespace platform::net
