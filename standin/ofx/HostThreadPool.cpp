/*
 * Spreads one function call over several threads, with index 0 on the calling thread and a kept
 * worker for each higher index. The caller publishes the function, count and argument under a
 * lock, raises a generation number to wake the workers, and waits until a pending counter falls to
 * zero. A call that finds the pool busy gets threads of its own, joined before it returns.
 */
#include "standin/ofx/HostThreadPool.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace udn::standin::ofx {
namespace {

class Pool {
public:
    // False when the pool is running another call.
    bool tryRun(OfxThreadFunctionV1* fn, unsigned count, void* arg, OfxStatus& status)
    {
        std::unique_lock<std::mutex> call(callLock_, std::try_to_lock);
        if (!call.owns_lock()) return false;
        std::unique_lock<std::mutex> lock(lock_);
        try {
            // Workers are added and never removed: with 3 workers kept, a call for 6 indices
            // starts workers 4 and 5.
            while (workers_.size() + 1 < count) {
                const unsigned index = static_cast<unsigned>(workers_.size()) + 1;
                workers_.emplace_back([this, index] { work(index); });
            }
        } catch (const std::system_error&) {
            status = kOfxStatFailed;
            return true;
        }
        fn_ = fn;
        count_ = count;
        arg_ = arg;
        pending_ = count - 1;
        // A new number marks new work, so a spurious wake-up, which finds it unchanged, runs
        // nothing.
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        fn(0, count, arg);
        lock.lock();
        done_.wait(lock, [this] { return pending_ == 0; });
        status = kOfxStatOK;
        return true;
    }

private:
    void work(unsigned index)
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            // A worker beyond this call's count is not in pending_, so it must go back to waiting
            // without lowering it.
            if (index >= count_) continue;
            OfxThreadFunctionV1* const fn = fn_;
            const unsigned count = count_;
            void* const arg = arg_;
            // fn runs unlocked, otherwise the indices would run one after another.
            lock.unlock();
            fn(index, count, arg);
            lock.lock();
            if (--pending_ == 0) done_.notify_all();
        }
    }

    std::mutex callLock_;  // one call at a time
    std::mutex lock_;      // the fields below
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;  // worker k - 1 runs index k
    std::uint64_t generation_ = 0;
    OfxThreadFunctionV1* fn_ = nullptr;
    unsigned count_ = 0;
    void* arg_ = nullptr;
    unsigned pending_ = 0;
};

OfxStatus runOnNewThreads(OfxThreadFunctionV1* fn, unsigned count, void* arg)
{
    std::vector<std::thread> threads;
    OfxStatus status = kOfxStatOK;
    try {
        for (unsigned i = 1; i < count; ++i) threads.emplace_back(fn, i, count, arg);
    } catch (const std::system_error&) {
        status = kOfxStatFailed;
    }
    if (status == kOfxStatOK) fn(0, count, arg);
    // Threads already started are joined even after a failure, since destroying a joinable
    // std::thread ends the process.
    for (std::thread& t : threads) t.join();
    return status;
}

}  // namespace

OfxStatus runOnHostThreads(OfxThreadFunctionV1* fn, unsigned count, void* arg)
{
    if (fn == nullptr || count == 0) return kOfxStatFailed;
    // Never destroyed: its threads wait for work until the process ends.
    static Pool* const pool = new Pool;
    OfxStatus status = kOfxStatOK;
    if (pool->tryRun(fn, count, arg, status)) return status;
    return runOnNewThreads(fn, count, arg);
}

}  // namespace udn::standin::ofx
