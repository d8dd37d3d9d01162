// The Iterate8 suite, through which the host runs a callback over an index range on its own render threads.
#pragma once

#include "host/interface/HostTypes.h"

constexpr const char* kPFIterate8Suite = "PF Iterate8 Suite";
constexpr A_long kPFIterate8SuiteVersion1 = 1;
constexpr A_long kPFIterate8SuiteVersion2 = 2;

using PF_IterateGenericFunc = PF_Err (*)(void* refconPV, A_long thread_indexL, A_long i, A_long iterationsL);

// Versions 1 and 2 share this layout as far as the plug-in uses it: iterate_generic is the fifth entry,
// after four pixel iterators the plug-in never calls.
struct PF_Iterate8Suite {
    void* iterate;
    void* iterate_origin;
    void* iterate_lut;
    void* iterate_origin_non_clip_src;
    PF_Err (*iterate_generic)(A_long iterationsL, void* refconPV, PF_IterateGenericFunc fn_func);
};
using PF_Iterate8Suite1 = PF_Iterate8Suite;
using PF_Iterate8Suite2 = PF_Iterate8Suite;
