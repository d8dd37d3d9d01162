// Signal handlers: only async-signal-safe calls inside them.
#include "renderer/Interruption.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "renderer/files/SafeWrite.h"

namespace udn::render {
namespace {

constexpr const char* PREFIX = "undulon-render: ";
constexpr int INTERRUPTING[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> errorStream{-1};

// Two buffers: the handler reads the one published last while the other is being filled.
struct Message {
    char text[256];
    std::size_t size;
};
Message messages[2];
std::atomic<int> published{-1};

void writeAll(int fd, const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n <= 0) {
            return;
        }
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void onInterrupt(int sig)
{
    removeTemporaryFilesNow();
    const int fd = errorStream.load();
    const int which = published.load();
    if (fd >= 0) {
        writeAll(fd, PREFIX, std::strlen(PREFIX));
        if (which >= 0) {
            writeAll(fd, messages[which].text, messages[which].size);
        } else {
            static const char plain[] = "interrupted";
            writeAll(fd, plain, sizeof plain - 1);
        }
        writeAll(fd, "\n", 1);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void handleInterruptions(int errorFd)
{
    errorStream.store(errorFd);
    struct sigaction action{};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int sig : INTERRUPTING) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : INTERRUPTING) {
        struct sigaction old{};
        // A signal ignored when the program started (nohup) stays ignored, as a shell's child expects.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(sig, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

void setInterruptionMessage(const std::string& message)
{
    // Called from one thread at a time: the buffer not published is free.
    const int slot = published.load() == 0 ? 1 : 0;
    Message& m = messages[slot];
    m.size = std::min(message.size(), sizeof m.text);
    std::memcpy(m.text, message.data(), m.size);
    published.store(slot);
}

}  // namespace udn::render
