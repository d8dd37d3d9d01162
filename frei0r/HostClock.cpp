// Which unit the calling host counts time in, found from the object file that holds the caller's code.
#include "frei0r/HostClock.h"

#include <dlfcn.h>

#include <cstring>

namespace udn {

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
    return objectPassesMilliseconds(info.dli_fname);
}

double frameSeconds(double hostTime, TimeUnit unit, const void* caller)
{
    const bool milliseconds =
        unit == TimeUnit::Milliseconds || (unit == TimeUnit::Auto && callerPassesMilliseconds(caller));
    return milliseconds ? hostTime / 1000.0 : hostTime;
}

}  // namespace udn
