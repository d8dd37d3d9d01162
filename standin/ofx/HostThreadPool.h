// The stand-in OpenFX host's threads for the multi-thread suite, kept from call to call as MLT keeps its own
// pool: a render's call costs waking them, not starting them, so a benchmark through the stand-in times the
// plug-in rather than thread starts.
#pragma once

#include "ofx/interface/OfxCore.h"

namespace udn::standin::ofx {

// Runs fn(i, count, arg) for every i below count, i = 0 on the calling thread, and returns when all have
// returned. Calls made while another is running (several instances at once, or a call from a running function)
// start threads of their own for that call instead. kOfxStatFailed when fn is null, count is 0 or the threads
// cannot be had.
OfxStatus runOnHostThreads(OfxThreadFunctionV1* fn, unsigned count, void* arg);

}  // namespace udn::standin::ofx
