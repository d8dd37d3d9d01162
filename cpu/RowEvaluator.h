// The CPU renderer's fast evaluation of output rows: the same bits as computeRow, with the frame's uniform
// settings decided once per row and the work shared across the pixels of a row.
#pragma once

#include "engine/UDNTypes.h"

namespace udn {

// Writes output row y, columns 0 to dstW - 1, into row (dstW pixels, BGRA straight colour), bit for bit what
// computeRow writes, with the fastest kernel this processor runs.
void evaluateRow(const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row);

// The builds of the row evaluator. PLAIN is computeRow itself.
enum class RowKernel { PLAIN, SSE2, AVX2 };

// Whether this build and this processor can run the kernel.
bool rowKernelAvailable(RowKernel kernel);

// evaluateRow with a chosen kernel, which must be available; the tests hold every kernel to the plain loop.
void evaluateRowWith(RowKernel kernel, const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row);

}  // namespace udn
