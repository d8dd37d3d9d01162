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

std::atomic<int> errorStream{-1};

// The message behind a sequence lock: the count is odd while it is being written, and a reader keeps a copy
// only when the count was even and unchanged around it. The characters are atomics so that a reader racing
// the writer sees torn text (and retries) rather than undefined behaviour. Publishing blocks the
// interrupting signals on its thread, so a handler never waits for a write it interrupted.
constexpr std::size_t MESSAGE_CAPACITY = 256;
std::atomic<unsigned> messageSequence{0};
std::atomic<char> messageText[MESSAGE_CAPACITY];
std::atomic<std::size_t> messageSize{0};
std::atomic<bool> messagePublished{false};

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
    if (fd >= 0) {
        char text[MESSAGE_CAPACITY];
        std::size_t size = copyInterruptionMessage(text, sizeof text);
        if (size == 0) {
            static const char plain[] = "interrupted";
            std::memcpy(text, plain, sizeof plain - 1);
            size = sizeof plain - 1;
        }
        writeAll(fd, PREFIX, std::strlen(PREFIX));
        writeAll(fd, text, size);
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
    for (const int sig : INTERRUPTING_SIGNALS) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : INTERRUPTING_SIGNALS) {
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
    const InterruptingSignalsBlocked blocked;
    const std::size_t size = std::min(message.size(), MESSAGE_CAPACITY);
    const unsigned sequence = messageSequence.load(std::memory_order_relaxed);
    messageSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < size; ++i) {
        messageText[i].store(message[i], std::memory_order_relaxed);
    }
    messageSize.store(size, std::memory_order_relaxed);
    messagePublished.store(true, std::memory_order_relaxed);
    messageSequence.store(sequence + 2, std::memory_order_release);
}

std::size_t copyInterruptionMessage(char* out, std::size_t capacity)
{
    // A writer on another thread finishes within a few tries; one that never does leaves the plain line.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const unsigned before = messageSequence.load(std::memory_order_acquire);
        if (before % 2 != 0) {
            continue;
        }
        if (!messagePublished.load(std::memory_order_relaxed)) {
            return 0;
        }
        const std::size_t size = std::min(messageSize.load(std::memory_order_relaxed), capacity);
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = messageText[i].load(std::memory_order_relaxed);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (messageSequence.load(std::memory_order_relaxed) == before) {
            return size;
        }
    }
    return 0;
}

}  // namespace udn::render
