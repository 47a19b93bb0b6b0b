/*
 * Loads libcurl on first use, once a process. Load opens it, fills the CurlLibrary table and
 * starts it; Once keeps that one result; and LoadCurl passes out the table, or why there is none.
 */
#include "sources/curl_library.h"

#include <dlfcn.h>

#include <string_view>

#include "sources/web_answer.h"

namespace vellorin::sources {

namespace {

struct Loaded {
    CurlLibrary library;
    std::string problem;  // empty: loaded and started
};

Loaded Load() {
    Loaded loaded;
    // The soname of libcurl's ABI 4, the one the headers describe.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        loaded.problem = "libcurl could not be loaded: " + std::string(why != nullptr ? why : "no reason given");
        return loaded;
    }
    CurlLibrary& library = loaded.library;
    bool missing = false;
// The lookup stops at the first missing function, so the problem names that one and the rest stay
// null.
#define VELLORIN_CURL_LOOK_UP(name)                                                            \
    if (!missing) {                                                                            \
        library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "curl_" #name)); \
        if (library.name == nullptr) {                                                         \
            loaded.problem = "the libcurl loaded lacks curl_" #name " (7.85 or later is needed)"; \
            missing = true;                                                                    \
        }                                                                                      \
    }
    VELLORIN_CURL_FUNCTIONS(VELLORIN_CURL_LOOK_UP)
#undef VELLORIN_CURL_LOOK_UP
    // The library stays loaded for the process: transfers may outlive any
    // one caller, and curl_global_cleanup is never called.
    if (missing) return loaded;
    // Only a complete table reaches curl_global_init, and its failure text comes from the table
    // just filled.
    const CURLcode code = library.global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) loaded.problem = "cannot start libcurl: " + std::string(library.easy_strerror(code));
    return loaded;
}

const Loaded& Once() {
    // A function-local static is initialised once, even under concurrent first calls, so Load runs
    // once a process.
    static const Loaded loaded = Load();
    return loaded;
}

}  // namespace

const CurlLibrary* LoadCurl(std::string& problem) {
    const Loaded& loaded = Once();
    problem = loaded.problem;
    return loaded.problem.empty() ? &loaded.library : nullptr;
}

const CurlLibrary& Curl() { return Once().library; }

std::string CurlWords(CURLcode code, const char* error) {
    const std::string_view detail(error);
    if (!detail.empty() && detail.find("://") == std::string_view::npos && detail.find('@') == std::string_view::npos) {
        return PrintableWords(detail);
    }
    return Curl().easy_strerror(code);
}

}  // namespace vellorin::sources
