// The Iterate8 suite's iterate_generic: runs a callback once for every index on the host's worker threads.
#pragma once

#include <string>

#include "host/interface/Host.h"

namespace udn::standin {

// Runs fn(refcon, thread index, i, iterations) for every i in [0, iterations) on up to `threads` threads and
// returns the first error a call returned. An exception escaping fn is a plug-in fault (it would cross the
// host): it is caught on the worker, described in `fault`, and reported as PF_Err_INTERNAL_STRUCT_DAMAGED.
PF_Err iterateOnThreads(int threads, A_long iterations, void* refcon, PF_IterateGenericFunc fn, std::string& fault);

}  // namespace udn::standin
