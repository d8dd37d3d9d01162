// The vector words of the avx512 row kernel build against the scalar functions.
#define UDN_ROW_KERNEL avx512
#define UDN_ROW_WIDTH 16
// As in the kernel's own build: GCC 12's AVX-512 intrinsics trip its uninitialised-use warnings.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "tests/parity/ops/RowKernelOps.h"
