// The CPU renderer's fast evaluation of output rows: the same bits as computeRow, with the frame's uniform
// settings decided once per call and the work shared across the pixels of a row.
#pragma once

#include <string>

#include "cpu/RowSpanMemo.h"
#include "engine/UDNTypes.h"
#include "setup/SourceReach.h"

namespace udn {

// The CPU renderer works through a band of rows one column tile at a time, so the source rows the band's rows
// share stay in the cache while they are used: one chunk of the kernels wide, so that the source rows a tile
// reaches, and the filtered rows the memo keeps for it (a band's reach of rows, 80 bytes a pixel each), fit a
// core's first two cache levels while the next tile's are asked for.
constexpr int ROW_TILE_PIXELS = MEMO_TILE_CHUNK;

// The source pixels (input buffer indices) that prefetchRowSpanSources asks for: those that output rows yFirst to
// yEnd - 1, pixels xBegin to xEnd - 1, can read (sourceReach), clipped to the buffer; empty when they are not
// bounded or span more than 64 rows, which are left to the processor.
BufferWindow prefetchWindow(const UDNFrame& frame, int yFirst, int yEnd, int xBegin, int xEnd);

// Asks the cache for the source pixels of window (a prefetchWindow). Only slice `slice` of `slices` equal slices
// of its rows, so that a caller can spread the requests over its work. Only a hint: it reads nothing, and its
// results are the same whether it is called or not.
void prefetchRowSpanSources(const UDNFrame* frame, const udn_f4* src, const BufferWindow& window, int slice = 0,
                            int slices = 1);

// The builds of the row evaluator. PLAIN is computeRow itself; SSE2 is the x86-64 baseline and AVX2 the same
// 4-lane kernel in AVX2's encoding; AVX2_256 and AVX512 compute 8 and 16 pixels per register. Everything else
// about a kernel (its name, its entry point, why it cannot run) is its row in RowEvaluator.cpp's table.
enum class RowKernel { PLAIN, SSE2, AVX2, AVX2_256, AVX512 };

// Every kernel of the table, slowest first, whether it runs here or not.
struct RowKernelList {
    const RowKernel* first;
    const RowKernel* last;
    const RowKernel* begin() const { return first; }
    const RowKernel* end() const { return last; }
};
RowKernelList rowKernels();

// The kernel's name, as UDN_ROW_KERNEL takes it: "plain", "sse2", "avx2", "avx2-256", "avx512".
const char* rowKernelName(RowKernel kernel);

// Whether this build and this processor (with the operating system's saved vector state) can run the kernel.
bool rowKernelAvailable(RowKernel kernel);

// Why the kernel cannot run here ("not built for this target", "the processor has no AVX-512F", ...), or null
// when it can.
const char* rowKernelMissing(RowKernel kernel);

// The fastest kernel this build and processor run.
RowKernel fastestRowKernel();

// The kernel that the environment variable's value names when it is set, and available; otherwise the fastest,
// with why in note (empty when the value was followed or absent). requested is null when the variable is unset.
RowKernel chooseRowKernel(const char* requested, std::string& note);

// The kernel the renderer uses: chooseRowKernel with UDN_ROW_KERNEL as it was at the first call in the process
// (the environment is read once, so a host changing its environment on another thread races with nothing),
// unless selectRowKernel chose another since. A value not followed is logged then, once.
RowKernel selectedRowKernel();

// Makes the renders that start from now on use kernel, when it can run here (else false, nothing changed): how
// a benchmark measures every kernel in one process.
bool selectRowKernel(RowKernel kernel);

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
    // With selectedRowKernel(), or with a chosen kernel, which must be available.
    RowSpanEvaluator();
    explicit RowSpanEvaluator(RowKernel kernel);

    // Starts on pixels xBegin to xEnd - 1 of frame's rows over src, forgetting the span before; frame and src
    // must stay as they are until the next begin. Rows yFirst to yEnd - 1 are those the memo keeps the columns'
    // shared source rows for (a band's rows); any other row is evaluated as well, without them. Throws
    // std::bad_alloc when the memo cannot have its memory.
    void begin(const UDNFrame* frame, const udn_f4* src, int xBegin, int xEnd, int yFirst, int yEnd);

    // Row y of the span into row, at the same indices as evaluateRowSpanWith.
    void evaluate(int y, udn_f4* row);

    RowKernel kernel() const { return kernel_; }
    // The memo of the current span.
    const RowSpanMemo& memo() const { return memo_; }

private:
    RowKernel kernel_;
    const UDNFrame* frame_ = nullptr;
    const udn_f4* src_ = nullptr;
    RowSpanMemo memo_;
};

}  // namespace udn
