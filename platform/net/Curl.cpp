#include "platform/net/Curl.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/SharedLibraries.h"

namespace platform::net {

namespace {

constexpr const char* kCurlLibraryFile = "libcurl.so.4";

CurlLibrary open(std::string& error) {
    CurlLibrary library;
    void* handle = openLibrary(kCurlLibraryFile, error);
    if (!handle) return library;
#define QEN_CURL_FIND(name)                                                                  \
    library.name = reinterpret_cast<decltype(&::curl_##name)>(dlsym(handle, "curl_" #name)); \
    if (!library.name && error.empty()) error = "no curl_" #name;
    QEN_CURL_FUNCTIONS(QEN_CURL_FIND)
#undef QEN_CURL_FIND
    // Once, before any other libcurl call and before other threads use it.
    if (error.empty() && library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        error = "curl_global_init failed";
    return library;
}

}  // namespace

const CurlLibrary& libcurl() {
    static const CurlLibrary library = [] {
        CurlLibrary opened;
        std::string error;
        // Its libraries share nothing with the process's finalisers: a worker's first load while
        // the process exits opens it as at any other time.
        openLibraries([&] { opened = open(error); }, OpenAtExit::Open);
        if (!error.empty()) {
            std::fprintf(stderr, "platform/net: %s cannot be used: %s\n", kCurlLibraryFile,
                         error.c_str());
            std::_Exit(127);
        }
        return opened;
    }();
    return library;
}

}  // namespace platform::net
