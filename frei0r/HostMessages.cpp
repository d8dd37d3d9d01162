// The once-per-process messages on stderr.
#include "frei0r/HostMessages.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace udn {

void sayOnce(const std::string& key, const std::string& message) noexcept
{
    static std::mutex lock;
    static std::set<std::string> said;
    try {
        const std::lock_guard<std::mutex> hold(lock);
        if (!said.insert(key).second) return;
        std::fprintf(stderr, "undulon: %s\n", message.c_str());
        std::fflush(stderr);
    } catch (...) {
        // Out of memory: stay silent rather than fail the host's call.
    }
}

}  // namespace udn
