// The CPU renderer's fast evaluation of output rows: the same bits as computeRow, with the frame's uniform
// settings decided once per call and the work shared across the pixels of a row.
#pragma once

#include "engine/UDNTypes.h"

namespace udn {

// Pixels xBegin to xEnd - 1 of output row y, written at the same indices of row (the row's pixel 0 at row[0]),
// bit for bit what computeRow writes there, with the fastest kernel this processor runs; 0 <= xBegin <= xEnd <=
// dstW. The CPU renderer works through a band of rows one column tile of ROW_TILE_PIXELS at a time, so the
// source rows the band's rows share stay in the cache while they are used.
void evaluateRowSpan(const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd, udn_f4* row);

constexpr int ROW_TILE_PIXELS = 256;

// Asks the cache for the source pixels that rows yFirst to yEnd - 1, pixels xBegin to xEnd - 1, can read: the
// wave moves the content by at most |height| layer pixels, plus the filter's reach. Only a hint: it reads
// nothing, and its results are the same whether it is called or not.
void prefetchRowSpanSources(const UDNFrame* frame, const udn_f4* src, int yFirst, int yEnd, int xBegin, int xEnd);

// The builds of the row evaluator. PLAIN is computeRow itself.
enum class RowKernel { PLAIN, SSE2, AVX2 };

// Whether this build and this processor can run the kernel.
bool rowKernelAvailable(RowKernel kernel);

// evaluateRowSpan with a chosen kernel, which must be available; the tests hold every kernel to the plain loop.
void evaluateRowSpanWith(RowKernel kernel, const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd,
                         udn_f4* row);

}  // namespace udn
