// The vector words of the avx2 row kernel build against the scalar functions.
#define UDN_ROW_KERNEL avx2
#define UDN_ROW_WIDTH 4
#include "tests/parity/ops/RowKernelOps.h"
