// The vector words of the sse2 row kernel build against the scalar functions.
#define UDN_ROW_KERNEL sse2
#define UDN_ROW_WIDTH 4
#include "tests/parity/ops/RowKernelOps.h"
