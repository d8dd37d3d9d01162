// The pool's threads wait for a job under one lock; a job's bands are handed out through an atomic counter, as
// runBandsOnThreads does, and the caller takes bands too.
#include "cpu/BandPool.h"

#include <atomic>
#include <new>
#include <system_error>

#include "cpu/BandJob.h"
#include "platform/Platform.h"

namespace udn {

BandPool::~BandPool()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void BandPool::workerLoop(std::uint64_t seen)
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        BandJob& job = *job_;
        hold.unlock();
        takeBands(job);
        hold.lock();
        // The caller waits for every worker, so none can miss a job or see the next one's before this.
        if (--busy_ == 0) idle_.notify_one();
    }
}

void BandPool::startWorkers(std::size_t wanted)
{
    // Started between jobs: a new thread waits for the job after the last one handed out.
    try {
        workers_.reserve(wanted);
        while (workers_.size() < wanted) {
            workers_.emplace_back([this, last = generation_] { workerLoop(last); });
        }
    } catch (const std::system_error&) {
        // No more threads: the ones there, and the caller, take every band.
    } catch (const std::bad_alloc&) {
    }
}

void BandPool::run(std::int32_t count, void* context, BandFunction fn)
{
    if (count <= 0) return;
    // One thread per processor counting the caller, never more than the bands.
    // The processors are counted once: a pool lives for many frames, and the count asks the system each time.
    if (!counted_) {
        processors_ = logicalProcessorCount();
        counted_ = true;
    }
    const int threads = workerThreadCount(count, processors_);
    const std::size_t wanted = static_cast<std::size_t>(threads - 1);
    if (workers_.size() < wanted) startWorkers(wanted);

    BandJob job;
    job.count = count;
    job.fn = fn;
    job.context = context;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        job_ = &job;
        busy_ = workers_.size();
        ++generation_;
    }
    wake_.notify_all();
    takeBands(job);
    {
        std::unique_lock<std::mutex> hold(lock_);
        idle_.wait(hold, [&] { return busy_ == 0; });
        job_ = nullptr;
    }
    job.failure.rethrowIfRaised();
}

}  // namespace udn
