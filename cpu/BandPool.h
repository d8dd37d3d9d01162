// Threads that stay from one job of bands to the next: for a renderer called frame after frame (the frei0r
// plug-in in a video tool), where starting a thread per processor twice a frame costs more than a band. The
// host adapter's renders keep to runBandsWithHost and runBandsOnThreads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "cpu/BandRunner.h"

namespace udn {

struct BandJob;

class BandPool {
public:
    // Starts no thread yet: the first run starts what its bands need, up to one thread per logical processor the
    // process may use, counting the caller's (at most MAX_WORKER_THREADS).
    BandPool() = default;
    // Stops and joins every thread.
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Runs fn(context, band) once for every band from 0 to count - 1, on the pool's threads and the calling
    // thread, each band inside an IeeeFloatScope, and returns when all have finished. Bands are handed out in
    // increasing order through one counter. A thread that cannot be started leaves its bands to the others.
    // The first exception of a band is rethrown here once every thread is done with the job; bands not yet
    // begun are then skipped. One run at a time: the caller serialises.
    void run(std::int32_t count, void* context, BandFunction fn);

    // Threads started so far, the caller's not counted.
    std::size_t threads() const { return workers_.size(); }

private:
    void startWorkers(std::size_t wanted);
    void workerLoop(std::uint64_t seen);

    std::mutex lock_;
    std::condition_variable wake_;  // a new job, or stop
    std::condition_variable idle_;  // every worker is done with the job
    std::vector<std::thread> workers_;
    BandJob* job_ = nullptr;
    std::uint64_t generation_ = 0;  // jobs handed out so far
    std::size_t busy_ = 0;          // workers not yet done with the current job
    bool stop_ = false;
    unsigned processors_ = 0;  // those this process may use, counted at the first run
    bool counted_ = false;
};

}  // namespace udn
