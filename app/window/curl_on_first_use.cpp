// libcurl for the program, loaded when the first website icon is fetched rather than at the start.
// libcurl stands on a tree of libraries of its own (TLS, LDAP, SASL, SSH, RTMP) that nothing else in the
// window uses; linked in, they are loaded before GTK starts, and every one of WebKit's symbol look-ups
// at the start passes them. The program defines the few curl functions the host calls; the linker then
// leaves libcurl out of the program's list of libraries, and the first call loads it.
//
// The definitions are hidden, so that libcurl, once loaded, binds its own calls to itself and not to
// these.
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

#undef curl_easy_setopt

namespace {

// The library's name has stayed the same since 2006.
constexpr const char* kLibrary = "libcurl.so.4";

struct Curl {
    CURLcode (*global_init)(long) = nullptr;
    void (*global_cleanup)() = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    bool ready = false;
};

Curl curl;
std::once_flag loading;
// Set once `curl` is complete, for the clean-up, which must not load the library.
std::atomic<bool> loaded_once{false};
// What the host asked curl_global_init for, applied once the library is there.
long global_flags = CURL_GLOBAL_DEFAULT;
bool global_wanted = false;

template <typename Function> bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// A library that cannot be loaded leaves every call failing as libcurl's own calls fail when they
// cannot go on: no handle, no list.
const Curl& loaded() {
    std::call_once(loading, [] {
        void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        Curl found;
        const bool complete = find(library, "curl_global_init", found.global_init) &&
                              find(library, "curl_global_cleanup", found.global_cleanup) &&
                              find(library, "curl_easy_init", found.easy_init) &&
                              find(library, "curl_easy_setopt", found.easy_setopt) &&
                              find(library, "curl_easy_perform", found.easy_perform) &&
                              find(library, "curl_easy_cleanup", found.easy_cleanup) &&
                              find(library, "curl_slist_append", found.slist_append) &&
                              find(library, "curl_slist_free_all", found.slist_free_all);
        if (!complete || (global_wanted && found.global_init(global_flags) != CURLE_OK)) {
            return;
        }
        found.ready = true;
        curl = found;
        loaded_once.store(true, std::memory_order_release);
    });
    return curl;
}

} // namespace

extern "C" {

// Called once, early, by the host: only noted until the library is needed.
CURLcode curl_global_init(long flags) {
    global_flags = flags;
    global_wanted = true;
    return CURLE_OK;
}

void curl_global_cleanup() {
    // Nothing to undo for a library that was never loaded.
    if (loaded_once.load(std::memory_order_acquire)) {
        curl.global_cleanup();
    }
}

CURL* curl_easy_init() {
    const Curl& library = loaded();
    return library.ready ? library.easy_init() : nullptr;
}

// The one argument after the option is passed on as the type that the option's number range names.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Curl& library = loaded();
    if (!library.ready) {
        return CURLE_FAILED_INIT;
    }
    std::va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = library.easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = library.easy_setopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = library.easy_setopt(handle, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = library.easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = library.easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    const Curl& library = loaded();
    return library.ready ? library.easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    const Curl& library = loaded();
    if (library.ready) {
        library.easy_cleanup(handle);
    }
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Curl& library = loaded();
    return library.ready ? library.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const Curl& library = loaded();
    if (library.ready) {
        library.slist_free_all(list);
    }
}

} // extern "C"
