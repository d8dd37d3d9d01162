// Which unit the calling host counts time in, found from the object file that holds the caller's code.
#include "frei0r/HostClock.h"

#include <dlfcn.h>

#include <cstring>

namespace udn {

namespace {

// Functions only libavfilter defines; a program with libavfilter built in exports them when it was linked to
// export its symbols.
constexpr const char* AVFILTER_SYMBOLS[] = {"avfilter_version", "avfilter_graph_alloc"};

bool definedIn(void* handle, const char* symbol, const void* base)
{
    void* address = dlsym(handle, symbol);
    Dl_info info;
    return address != nullptr && dladdr(address, &info) != 0 && info.dli_fbase == base;
}

// Whether the object holding the caller defines one of libavfilter's functions: looked up in the global scope
// (where the main program comes first) and in the object itself (a library loaded on its own).
bool carriesAvfilter(const Dl_info& caller)
{
    void* own = caller.dli_fname != nullptr ? dlopen(caller.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    bool found = false;
    for (const char* symbol : AVFILTER_SYMBOLS) {
        found = found || definedIn(RTLD_DEFAULT, symbol, caller.dli_fbase) ||
                (own != nullptr && definedIn(own, symbol, caller.dli_fbase));
    }
    if (own != nullptr) dlclose(own);
    return found;
}

}  // namespace

bool objectPassesMilliseconds(const char* path)
{
    if (path == nullptr) return false;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    return std::strncmp(name, "libavfilter", 11) == 0 || std::strcmp(name, "ffmpeg") == 0 ||
           std::strcmp(name, "ffplay") == 0;
}

bool callerPassesMilliseconds(const void* caller)
{
    Dl_info info;
    if (caller == nullptr || dladdr(caller, &info) == 0) return false;
    return objectPassesMilliseconds(info.dli_fname) || carriesAvfilter(info);
}

bool isFrameTime(double seconds)
{
    constexpr double LIMIT = 1e9;
    return seconds >= -LIMIT && seconds <= LIMIT;  // false for NaN too
}

double frameSeconds(double hostTime, TimeUnit unit, bool callerPassesMilliseconds)
{
    const bool milliseconds = unit == TimeUnit::Milliseconds || (unit == TimeUnit::Auto && callerPassesMilliseconds);
    return milliseconds ? hostTime / 1000.0 : hostTime;
}

}  // namespace udn
