// A job of bands shared by several threads: the counter that hands the bands out, and the first exception of any
// band, kept until the job's owner rethrows it. Used by our own threads (BandRunner, BandPool).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

#include "cpu/BandRunner.h"
#include "cpu/IeeeFloatScope.h"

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

// One job, on the stack of the thread that owns it. The counter is unsigned so that the one extra increment per
// thread past the last band cannot overflow, whatever the band count.
struct BandJob {
    std::atomic<std::uint32_t> next{0};
    std::int32_t count = 0;
    BandFunction fn = nullptr;
    void* context = nullptr;
    FirstFailure failure;
};

// Takes bands in increasing order until none is left or one has failed, in the engine's floating-point
// environment.
inline void takeBands(BandJob& job) noexcept
{
    const IeeeFloatScope ieee;
    while (!job.failure.raised()) {
        const std::uint32_t band = job.next.fetch_add(1);
        if (band >= static_cast<std::uint32_t>(job.count)) return;
        try {
            job.fn(job.context, static_cast<std::int32_t>(band));
        } catch (...) {
            job.failure.capture();
            return;
        }
    }
}

}  // namespace udn
