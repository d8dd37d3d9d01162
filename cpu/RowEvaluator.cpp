// Picks the row evaluator for the processor: the AVX2 build of the kernel where the processor and the operating
// system support it, else the x86-64 baseline build, and the plain row loop where neither applies.
#include "cpu/RowEvaluator.h"

#include "engine/ComputeRow.h"
#include "engine/UDNDevice.h"

#if defined(__SSE2__) || defined(_M_X64)
#define UDN_ROW_KERNEL sse2
#include "cpu/RowKernel.h"
#define UDN_ROW_HAVE_SSE2 1
#else
#define UDN_ROW_HAVE_SSE2 0
#endif

namespace udn {

#if defined(UDN_ROW_HAVE_AVX2)
namespace avx2 {
void evaluateSpanKernel(const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd, udn_f4* row,
                        const RowSpanMemoView* memo);
}
#endif

namespace {

// The span through the kernel, with the memo when one is given: a memo prepared for exactly this span.
void evaluateSpan(RowKernel kernel, const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd,
                  udn_f4* row, const RowSpanMemoView* memo)
{
    // The kernels keep up to 4 x 4 displacements per pixel; larger grids, which the frame builder never makes,
    // take the plain evaluation.
    if (frame->samplesPerAxis > 4) kernel = RowKernel::PLAIN;
#if defined(UDN_ROW_HAVE_AVX2)
    if (kernel == RowKernel::AVX2) {
        avx2::evaluateSpanKernel(frame, src, y, xBegin, xEnd, row, memo);
        return;
    }
#endif
#if UDN_ROW_HAVE_SSE2
    if (kernel == RowKernel::SSE2) {
        sse2::evaluateSpanKernel(frame, src, y, xBegin, xEnd, row, memo);
        return;
    }
#endif
    (void)memo;
    if (xBegin == 0 && xEnd == frame->dstW) {
        computeRow(frame, src, y, row);
        return;
    }
    for (int x = xBegin; x < xEnd; ++x) {
        const UDNPx p = udn_compute_pixel(src, frame, x, y);
        row[x].x = p.b;
        row[x].y = p.g;
        row[x].z = p.r;
        row[x].w = p.a;
    }
}

}  // namespace

bool rowKernelAvailable(RowKernel kernel)
{
    switch (kernel) {
    case RowKernel::PLAIN:
        return true;
    case RowKernel::SSE2:
        return UDN_ROW_HAVE_SSE2 != 0;
    case RowKernel::AVX2:
#if defined(UDN_ROW_HAVE_AVX2)
        // Checks the operating system's support for the wide registers too, not only the processor's.
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }
    return false;
}

void evaluateRowSpanWith(RowKernel kernel, const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd,
                         udn_f4* row)
{
    evaluateSpan(kernel, frame, src, y, xBegin, xEnd, row, nullptr);
}

namespace {

RowKernel fastestKernel()
{
    if (rowKernelAvailable(RowKernel::AVX2)) return RowKernel::AVX2;
    if (rowKernelAvailable(RowKernel::SSE2)) return RowKernel::SSE2;
    return RowKernel::PLAIN;
}

}  // namespace

void prefetchRowSpanSources(const UDNFrame* frame, const udn_f4* src, int yFirst, int yEnd, int xBegin, int xEnd)
{
#if UDN_ROW_HAVE_SSE2
    // Source buffer rows and columns the span's samples can reach, in 64 bits and clipped to the buffer; a wave
    // so high that the window covers more than MAX_ROWS rows is left to the processor.
    constexpr long long MAX_ROWS = 64;
    const float height = frame->height < 0.0f ? -frame->height : frame->height;
    if (!(height < 1e6f) || yEnd <= yFirst || xEnd <= xBegin) return;
    const long long reachY = static_cast<long long>(height * frame->dsY) + 3;
    const long long reachX = static_cast<long long>(height * frame->dsX) + 3;
    long long top = static_cast<long long>(yFirst) + frame->dstOy - frame->srcOy - reachY;
    long long bottom = static_cast<long long>(yEnd - 1) + frame->dstOy - frame->srcOy + reachY;
    long long left = static_cast<long long>(xBegin) + frame->dstOx - frame->srcOx - reachX;
    long long right = static_cast<long long>(xEnd - 1) + frame->dstOx - frame->srcOx + reachX;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom > frame->srcH - 1) bottom = frame->srcH - 1;
    if (right > frame->srcW - 1) right = frame->srcW - 1;
    if (bottom < top || right < left || bottom - top >= MAX_ROWS) return;
    for (long long y = top; y <= bottom; ++y) {
        const char* row = reinterpret_cast<const char*>(src + y * frame->srcPitch);
        // Four pixels to a 64-byte line.
        for (long long x = left; x <= right + 3; x += 4) {
            _mm_prefetch(row + (x < right ? x : right) * static_cast<long long>(sizeof(udn_f4)), _MM_HINT_T0);
        }
    }
#else
    (void)frame;
    (void)src;
    (void)yFirst;
    (void)yEnd;
    (void)xBegin;
    (void)xEnd;
#endif
}

RowSpanEvaluator::RowSpanEvaluator() : kernel_(fastestKernel()) {}

RowSpanEvaluator::RowSpanEvaluator(RowKernel kernel) : kernel_(kernel) {}

void RowSpanEvaluator::begin(const UDNFrame* frame, const udn_f4* src, int xBegin, int xEnd)
{
    frame_ = frame;
    src_ = src;
    memo_.prepare(*frame, xBegin, xEnd);
}

void RowSpanEvaluator::evaluate(int y, udn_f4* row)
{
    evaluateSpan(kernel_, frame_, src_, y, memo_.xBegin(), memo_.xEnd(), row, memo_.view());
}

}  // namespace udn
