#pragma once
// libcurl, opened on first use rather than when the program starts: with the libraries it
// brings (its protocols' and authentication's) it is a fifth of what the program would load
// before main, and nothing of it is needed for the first frame. Every libcurl function is
// called through libcurl(), by its name without the "curl_" prefix.

#include <curl/curl.h>

namespace platform::net {

#define QEN_CURL_FUNCTIONS(F) \
    F(easy_cleanup)           \
    F(easy_getinfo)           \
    F(easy_init)              \
    F(easy_pause)             \
    F(easy_setopt)            \
    F(global_init)            \
    F(multi_add_handle)       \
    F(multi_info_read)        \
    F(multi_init)             \
    F(multi_perform)          \
    F(multi_poll)             \
    F(multi_remove_handle)    \
    F(multi_setopt)           \
    F(multi_socket_action)    \
    F(multi_wakeup)           \
    F(share_init)             \
    F(share_setopt)           \
    F(slist_append)           \
    F(slist_free_all)

// libcurl's functions, found in its library.
struct CurlLibrary {
#define QEN_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    QEN_CURL_FUNCTIONS(QEN_CURL_POINTER)
#undef QEN_CURL_POINTER
};

// libcurl, opened and initialised (curl_global_init) at the first call from any thread. A library
// that cannot be opened, lacks a function or does not initialise ends the program with a message
// naming it, as the dynamic loader would have at start.
const CurlLibrary& libcurl();

}  // namespace platform::net
