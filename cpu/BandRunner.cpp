// The two ways a pass runs its bands: through the host's iterator, or on threads started for this pass alone.
#include "cpu/BandRunner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include "cpu/BandJob.h"
#include "cpu/IeeeFloatScope.h"
#include "host/ScopedSuite.h"
#include "host/interface/HostIterate.h"
#include "platform/Platform.h"

namespace udn {

namespace {

// The host's reference constant: the band function and its context, plus where a band's exception waits.
struct HostJob {
    BandFunction fn;
    void* context;
    FirstFailure failure;
};

// Runs on the host's threads. Nothing may propagate into the host, and a band's failure is ours to report, not
// the host's, so the result is always "no error".
PF_Err iterateBand(void* refcon, A_long /*thread_index*/, A_long i, A_long /*iterations*/) noexcept
{
    HostJob& job = *static_cast<HostJob*>(refcon);
    if (job.failure.raised()) return PF_Err_NONE;
    const IeeeFloatScope ieee;
    try {
        job.fn(job.context, i);
    } catch (...) {
        job.failure.capture();
    }
    return PF_Err_NONE;
}

void workerLoop(void* arg) noexcept
{
    takeBands(*static_cast<BandJob*>(arg));
}

std::thread startStdThread(void (*body)(void*), void* arg)
{
    return std::thread(body, arg);
}

}  // namespace

bool runBandsWithHost(const PF_InData* in_data, std::int32_t count, void* context, BandFunction fn)
{
    if (in_data == nullptr) return false;
    if (count <= 0) return true;
    for (const A_long version : {kPFIterate8SuiteVersion2, kPFIterate8SuiteVersion1}) {
        const ScopedSuite suite(in_data->pica_basicP, kPFIterate8Suite, version);
        const PF_Iterate8Suite* iterate = suite.get<PF_Iterate8Suite>();
        if (iterate == nullptr || iterate->iterate_generic == nullptr) continue;
        HostJob job{fn, context, {}};
        const PF_Err err = iterate->iterate_generic(count, &job, &iterateBand);
        job.failure.rethrowIfRaised();
        return err == PF_Err_NONE;
    }
    return false;
}

WorkerLaunch machineWorkerLaunch()
{
    return WorkerLaunch{logicalProcessorCount(), &startStdThread};
}

int workerThreadCount(std::int32_t count, unsigned processors)
{
    if (count <= 0) return 0;
    const unsigned usable =
        processors == 0 ? 2u : std::min(processors, static_cast<unsigned>(MAX_WORKER_THREADS));
    return static_cast<int>(std::min(static_cast<unsigned>(count), usable));
}

void runBandsOnThreads(std::int32_t count, void* context, BandFunction fn)
{
    runBandsOnThreads(count, context, fn, machineWorkerLaunch());
}

void runBandsOnThreads(std::int32_t count, void* context, BandFunction fn, const WorkerLaunch& launch)
{
    const int threads = workerThreadCount(count, launch.processors);
    if (threads == 0) return;
    if (threads == 1) {
        const IeeeFloatScope ieee;
        for (std::int32_t band = 0; band < count; ++band) fn(context, band);
        return;
    }

    BandJob job;
    job.count = count;
    job.fn = fn;
    job.context = context;
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));  // may throw bad_alloc; nothing runs yet
    try {
        for (int t = 0; t < threads; ++t) workers.push_back(launch.startThread(&workerLoop, &job));
    } catch (...) {
        // The threads already running stop at their next band and are joined below; a joinable std::thread
        // left behind would end the process.
        job.failure.capture();
    }
    for (std::thread& worker : workers) worker.join();
    job.failure.rethrowIfRaised();
}

std::int32_t bandCount(std::int32_t rows, std::int32_t rowsPerBand)
{
    if (rows <= 0) return 0;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(rows) + rowsPerBand - 1) / rowsPerBand);
}

RowRange bandRows(std::int32_t band, std::int32_t rowsPerBand, std::int32_t rows)
{
    const std::int64_t first = static_cast<std::int64_t>(band) * rowsPerBand;
    const std::int64_t end = std::min<std::int64_t>(first + rowsPerBand, rows);
    return RowRange{static_cast<std::int32_t>(first), static_cast<std::int32_t>(std::max(first, end))};
}

}  // namespace udn
