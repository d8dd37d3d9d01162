// The once-per-process messages on stderr, and a host's text made safe to show in them.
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

std::string escapedText(const std::string& bytes)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (b >= 0x20 && b <= 0x7e) {
            out += c;
        } else {
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    return out;
}

}  // namespace udn
