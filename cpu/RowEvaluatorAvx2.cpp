// The row evaluator's kernel built for AVX2 with 128-bit vectors (4 pixels per register). This file is compiled
// with -mavx2 and without FMA, so it includes nothing beyond the kernel: an inline function shared with other
// files could otherwise be kept by the linker in its AVX2 form and run on processors without it.
#define UDN_ROW_KERNEL avx2
#define UDN_ROW_WIDTH 4
#include "cpu/RowKernel.h"
