// The first exception of a job whose bands run on several threads, kept until the job's owner rethrows it.
#pragma once

#include <atomic>
#include <exception>

namespace udn {

// Keeps the first exception raised by any thread of a job. Lock-free so that recording it cannot fail itself;
// the owner reads it only after every thread has finished (join, or the host's iterator returning).
class FirstFailure {
public:
    // Call from inside a catch handler.
    void capture() noexcept
    {
        if (claimed_.exchange(true)) return;
        error_ = std::current_exception();
        stored_.store(true, std::memory_order_release);
    }

    // Lets the other threads skip the bands not begun yet: the job has failed anyway.
    bool raised() const noexcept { return claimed_.load(std::memory_order_relaxed); }

    void rethrowIfRaised() const
    {
        if (stored_.load(std::memory_order_acquire)) std::rethrow_exception(error_);
    }

private:
    std::atomic<bool> claimed_{false};
    std::atomic<bool> stored_{false};
    std::exception_ptr error_;
};

}  // namespace udn
