// The CPU renderer's fast evaluation of output rows: the same bits as computeRow, with the frame's uniform
// settings decided once per call and the work shared across the pixels of a row.
#pragma once

#include "cpu/RowSpanMemo.h"
#include "engine/UDNTypes.h"

namespace udn {

// The CPU renderer works through a band of rows one column tile of ROW_TILE_PIXELS at a time, so the source rows
// the band's rows share stay in the cache while they are used.
constexpr int ROW_TILE_PIXELS = 256;

// Asks the cache for the source pixels that rows yFirst to yEnd - 1, pixels xBegin to xEnd - 1, can read: the
// wave moves the content by at most |height| layer pixels, plus the filter's reach. Only a hint: it reads
// nothing, and its results are the same whether it is called or not.
void prefetchRowSpanSources(const UDNFrame* frame, const udn_f4* src, int yFirst, int yEnd, int xBegin, int xEnd);

// The builds of the row evaluator. PLAIN is computeRow itself.
enum class RowKernel { PLAIN, SSE2, AVX2 };

// Whether this build and this processor can run the kernel.
bool rowKernelAvailable(RowKernel kernel);

// Pixels xBegin to xEnd - 1 of output row y, written at the same indices of row (the row's pixel 0 at row[0]),
// bit for bit what computeRow writes there, with a kernel that must be available and nothing kept between
// calls; 0 <= xBegin <= xEnd <= dstW. The tests hold every kernel to the plain loop this way.
void evaluateRowSpanWith(RowKernel kernel, const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd,
                         udn_f4* row);

// Evaluates rows of one column span, as evaluateRowSpanWith does, keeping what the rows share in a memo: the
// displacements of a column, which without pinning serve every row of the default direction, and the source rows
// its bicubic samples filter, which serve the next rows whenever the displacement is vertical. Rows may come in
// any order; top to bottom finds the most in the memo.
class RowSpanEvaluator {
public:
    // With the fastest kernel this processor runs, or with a chosen one, which must be available.
    RowSpanEvaluator();
    explicit RowSpanEvaluator(RowKernel kernel);

    // Starts on pixels xBegin to xEnd - 1 of frame's rows over src, forgetting the span before; frame and src
    // must stay as they are until the next begin. Throws std::bad_alloc when the memo cannot have its memory.
    void begin(const UDNFrame* frame, const udn_f4* src, int xBegin, int xEnd);

    // Row y of the span into row, at the same indices as evaluateRowSpanWith.
    void evaluate(int y, udn_f4* row);

private:
    RowKernel kernel_;
    const UDNFrame* frame_ = nullptr;
    const udn_f4* src_ = nullptr;
    RowSpanMemo memo_;
};

}  // namespace udn
