// The vector words of the avx2_256 row kernel build against the scalar functions.
#define UDN_ROW_KERNEL avx2_256
#define UDN_ROW_WIDTH 8
#include "tests/parity/ops/RowKernelOps.h"
