// The Iterate8 suite in the alternative layer: iterate_generic sits elsewhere in a shorter table.
#pragma once

#include "HostTypes.h"

constexpr const char* kPFIterate8Suite = "Alternative Iterate8 Suite";
constexpr A_long kPFIterate8SuiteVersion1 = 61;
constexpr A_long kPFIterate8SuiteVersion2 = 62;

using PF_IterateGenericFunc = PF_Err (*)(void* refconPV, A_long thread_indexL, A_long i, A_long iterationsL);

struct PF_Iterate8Suite {
    void* iterate_lut;
    PF_Err (*iterate_generic)(A_long iterationsL, void* refconPV, PF_IterateGenericFunc fn_func);
    void* iterate;
    void* iterate_origin;
};
using PF_Iterate8Suite1 = PF_Iterate8Suite;
using PF_Iterate8Suite2 = PF_Iterate8Suite;
