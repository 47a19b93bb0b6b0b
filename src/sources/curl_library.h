// libcurl, loaded when a run first needs it: a run of local files neither
// maps it nor the TLS libraries it brings, whose start-up alone may fail
// where address space is scarce. Only curl's headers are built in; each
// function is looked up once, by name, from the one table below.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vellorin::sources {

// The functions of libcurl the web sources call: one line each to add one.
#define VELLORIN_CURL_FUNCTIONS(X) \
    X(global_init)                 \
    X(easy_init)                   \
    X(easy_cleanup)                \
    X(easy_setopt)                 \
    X(easy_perform)                \
    X(easy_getinfo)                \
    X(easy_header)                 \
    X(easy_strerror)               \
    X(multi_init)                  \
    X(multi_cleanup)               \
    X(multi_setopt)                \
    X(multi_add_handle)            \
    X(multi_remove_handle)         \
    X(multi_perform)               \
    X(multi_poll)                  \
    X(multi_wakeup)                \
    X(multi_info_read)             \
    X(multi_strerror)              \
    X(slist_append)                \
    X(slist_free_all)

struct CurlLibrary {
#define VELLORIN_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    VELLORIN_CURL_FUNCTIONS(VELLORIN_CURL_POINTER)
#undef VELLORIN_CURL_POINTER
};

// libcurl loaded and started (curl_global_init) the first time it is asked
// for, once a process; nothing, and why in plain words, where it cannot be.
[[nodiscard]] const CurlLibrary* LoadCurl(std::string& problem);

// The library LoadCurl loaded: only once it said so.
[[nodiscard]] const CurlLibrary& Curl();

// curl's words for a failed transfer: its error buffer where it names no
// address (it may carry the address, or a proxy's, with a password in it),
// else the code's own text. Only once LoadCurl loaded the library.
[[nodiscard]] std::string CurlWords(CURLcode code, const char* error);

}  // namespace vellorin::sources
