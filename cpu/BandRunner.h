// Runs the row bands of one pass in parallel: on the host's render threads through its iterate suite, else on
// threads of our own that live for that one pass and no longer (there is no pool). Knows nothing of pixels; the
// band functions do the work.
#pragma once

#include <cstdint>
#include <thread>

#include "host/interface/HostInData.h"

namespace udn {

// One band of a job. The context belongs to the caller and only passes through. Band functions must be
// repeatable (a band run twice writes the same result), because a job the host gave up on is run again in full.
using BandFunction = void (*)(void* context, std::int32_t band);

constexpr int MAX_WORKER_THREADS = 64;

// The number of bands of rowsPerBand rows (the last may be shorter) that cover rows; 0 when rows <= 0.
std::int32_t bandCount(std::int32_t rows, std::int32_t rowsPerBand);

// Rows [first, end) of one band, clipped to the given row count; no overflow for the tallest frames.
struct RowRange {
    std::int32_t first;
    std::int32_t end;
};
RowRange bandRows(std::int32_t band, std::int32_t rowsPerBand, std::int32_t rows);

// Both runners call every band inside an IeeeFloatScope, on whichever thread runs it.

// Offers the job to the host's "PF Iterate8 Suite", version 2 and then 1. True when the host ran every band and
// reported success (or there is no band); false when there is no PF_InData, the host has no iterator or it
// reported a failure: the caller then runs the whole job itself. An exception thrown by a band never crosses
// the host's iterator: the first one is kept, later bands are skipped, and it is rethrown here after the
// suite has been released.
bool runBandsWithHost(const PF_InData* in_data, std::int32_t count, void* context, BandFunction fn);

// What runBandsOnThreads takes from the machine; tests pass their own to reach processor counts and thread
// failures that the build machine cannot produce.
struct WorkerLaunch {
    unsigned processors;  // as the operating system reports them; 0 is possible
    // Starts one thread running body(arg); throws std::system_error when the thread cannot be created.
    std::thread (*startThread)(void (*body)(void*), void* arg);
};

// The real processor count and std::thread.
WorkerLaunch machineWorkerLaunch();

// Threads for a job of count bands: 0 when there is no band; otherwise the smaller of count and the processor
// count, taken as 2 when the machine reports none and capped at MAX_WORKER_THREADS. 1 means the calling thread.
int workerThreadCount(std::int32_t count, unsigned processors);

// Runs every band exactly once and returns when all have finished. With more than one worker thread, the
// calling thread only starts and joins them; bands are handed out in increasing order through one atomic
// counter. The first exception thrown by a band, or by a thread start, is rethrown here once every started
// thread has been joined; bands not yet begun are then skipped.
void runBandsOnThreads(std::int32_t count, void* context, BandFunction fn);
void runBandsOnThreads(std::int32_t count, void* context, BandFunction fn, const WorkerLaunch& launch);

}  // namespace udn
