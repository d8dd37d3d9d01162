// The row evaluator's kernel built for AVX-512F with 512-bit vectors (16 pixels per register), compiled with
// -mavx512f and without FMA; like every kernel build it includes nothing beyond the kernel.
#define UDN_ROW_KERNEL avx512
#define UDN_ROW_WIDTH 16
// GCC 12's AVX-512 intrinsics start several results from a self-initialised "undefined" vector, which its own
// uninitialised-use warnings report at every call; the same kernel source is checked without this in the other
// builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "cpu/RowKernel.h"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
