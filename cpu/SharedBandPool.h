// One band pool for the whole process, for plug-ins whose host makes many instances (an editor with many
// clips, or a host that makes an instance per frame): threads are started once, not per instance or per frame.
// The plug-in holds the pool from the host's load to its unload (frei0r's init and deinit, OpenFX's load and
// unload), so its threads never outlive the plug-in's code.
#pragma once

#include <cstdint>

#include "cpu/BandRunner.h"

namespace udn {

// Counted: the first hold makes the pool (no thread yet), the last release stops and joins its threads.
void holdSharedBandPool();
void releaseSharedBandPool();

// Runs fn(context, band) for every band from 0 to count - 1 and returns when all have finished, as
// BandPool::run does. On the shared pool while it is held and no other job is on it; with a job on it (two
// frames at once, which already keep the processors busy) on the calling thread alone; while it is not held, on
// threads of its own for this job. The first exception of a band is rethrown here.
void runBandsOnSharedPool(std::int32_t count, void* context, BandFunction fn);

}  // namespace udn
