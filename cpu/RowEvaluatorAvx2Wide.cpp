// The row evaluator's kernel built for AVX2 with 256-bit vectors (8 pixels per register), compiled with -mavx2
// and without FMA; like every kernel build it includes nothing beyond the kernel.
#define UDN_ROW_KERNEL avx2_256
#define UDN_ROW_WIDTH 8
#include "cpu/RowKernel.h"
