// Picks the row evaluator for the processor: the widest build of the kernel that the processor and the operating
// system support (AVX-512, AVX2 at 256 bits), else the x86-64 baseline build, and the plain row loop where
// neither applies; UDN_ROW_KERNEL may name another.
#include "cpu/RowEvaluator.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "diag/Log.h"
#include "engine/ComputeRow.h"
#include "engine/UDNDevice.h"
#include "platform/Platform.h"

#if defined(__SSE2__) || defined(_M_X64)
#define UDN_ROW_KERNEL sse2
#define UDN_ROW_WIDTH 4
#include "cpu/RowKernel.h"
#define UDN_ROW_HAVE_SSE2 1
#else
#define UDN_ROW_HAVE_SSE2 0
#endif

#if defined(UDN_ROW_HAVE_WIDE)
#include <cpuid.h>
#endif

namespace udn {

// Every build of the kernel has this entry point, in its own namespace.
using SpanKernel = void (*)(const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd, udn_f4* row,
                            const RowSpanMemoView* memo);

#if defined(UDN_ROW_HAVE_WIDE)
namespace avx2 {
void evaluateSpanKernel(const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd, udn_f4* row,
                        const RowSpanMemoView* memo);
}
namespace avx2_256 {
void evaluateSpanKernel(const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd, udn_f4* row,
                        const RowSpanMemoView* memo);
}
namespace avx512 {
void evaluateSpanKernel(const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd, udn_f4* row,
                        const RowSpanMemoView* memo);
}
#endif

namespace {

#if defined(UDN_ROW_HAVE_WIDE)
// What the processor offers and the operating system saves on a context switch, from CPUID and XCR0.
struct VectorSupport {
    bool avx2 = false;
    bool avx512f = false;
    bool ymmSaved = false;  // XCR0 bits 1 and 2: SSE and AVX state
    bool zmmSaved = false;  // XCR0 bits 5 to 7 too: opmask, upper ZMM halves, ZMM16 to ZMM31
};

VectorSupport readVectorSupport()
{
    VectorSupport v;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return v;
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (osxsave) {
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        v.ymmSaved = avx && (lo & 0x6u) == 0x6u;
        v.zmmSaved = v.ymmSaved && (lo & 0xE0u) == 0xE0u;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return v;
    v.avx2 = (b & (1u << 5)) != 0;
    v.avx512f = (b & (1u << 16)) != 0;
    return v;
}

const VectorSupport& vectorSupport()
{
    static const VectorSupport support = readVectorSupport();
    return support;
}

const char* avx2Missing()
{
    const VectorSupport& v = vectorSupport();
    if (!v.avx2) return "the processor has no AVX2";
    if (!v.ymmSaved) return "the operating system does not save the AVX registers";
    return nullptr;
}

const char* avx512Missing()
{
    if (const char* missing = avx2Missing()) return missing;
    const VectorSupport& v = vectorSupport();
    if (!v.avx512f) return "the processor has no AVX-512F";
    if (!v.zmmSaved) return "the operating system does not save the AVX-512 registers";
    return nullptr;
}
#endif

const char* noneMissing()
{
    return nullptr;
}

[[maybe_unused]] const char* notBuilt()
{
    return "not built for this target (x86-64 with GCC or Clang only)";
}

[[maybe_unused]] const char* noSse2()
{
    return "not built for this target (no SSE2)";
}

// One row per kernel, slowest first: its id, its name as UDN_ROW_KERNEL takes it, its entry point (null for the
// plain row loop, and for a build this target leaves out), why it cannot run here (null when it can), and whether
// it may be chosen without being named (the 128-bit AVX2 build never is: wherever it runs, the 256-bit one is
// faster).
struct KernelRow {
    RowKernel id;
    const char* name;
    SpanKernel span;
    const char* (*missing)();
    bool automatic;
};

#if defined(UDN_ROW_HAVE_WIDE)
#define UDN_WIDE_KERNEL(ns, missing) &ns::evaluateSpanKernel, &missing
#else
#define UDN_WIDE_KERNEL(ns, missing) nullptr, &notBuilt
#endif
#if UDN_ROW_HAVE_SSE2
#define UDN_SSE2_KERNEL &sse2::evaluateSpanKernel, &noneMissing
#else
#define UDN_SSE2_KERNEL nullptr, &noSse2
#endif

constexpr KernelRow KERNEL_TABLE[] = {
    {RowKernel::PLAIN, "plain", nullptr, &noneMissing, true},
    {RowKernel::SSE2, "sse2", UDN_SSE2_KERNEL, true},
    {RowKernel::AVX2, "avx2", UDN_WIDE_KERNEL(avx2, avx2Missing), false},
    {RowKernel::AVX2_256, "avx2-256", UDN_WIDE_KERNEL(avx2_256, avx2Missing), true},
    {RowKernel::AVX512, "avx512", UDN_WIDE_KERNEL(avx512, avx512Missing), true},
};
#undef UDN_WIDE_KERNEL
#undef UDN_SSE2_KERNEL

constexpr std::size_t KERNEL_COUNT = sizeof(KERNEL_TABLE) / sizeof(KERNEL_TABLE[0]);

// The ids in the table's order, for callers that walk every kernel.
struct KernelIds {
    RowKernel ids[KERNEL_COUNT];
};

constexpr KernelIds kernelIds()
{
    KernelIds list{};
    for (std::size_t i = 0; i < KERNEL_COUNT; ++i) list.ids[i] = KERNEL_TABLE[i].id;
    return list;
}

constexpr KernelIds KERNEL_IDS = kernelIds();

// The table's rows are in the enumeration's order, so an id is its row's index.
constexpr bool tableFollowsIds()
{
    for (std::size_t i = 0; i < KERNEL_COUNT; ++i) {
        if (static_cast<std::size_t>(KERNEL_TABLE[i].id) != i) return false;
    }
    return true;
}
static_assert(tableFollowsIds(), "one kernel row per RowKernel value, in its order");

const KernelRow* kernelRow(RowKernel kernel)
{
    const std::size_t i = static_cast<std::size_t>(kernel);
    return i < KERNEL_COUNT ? &KERNEL_TABLE[i] : nullptr;
}

// The span through the kernel, with the memo when one is given: a memo prepared for exactly this span.
void evaluateSpan(RowKernel kernel, const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd,
                  udn_f4* row, const RowSpanMemoView* memo)
{
    // The kernels keep up to 4 x 4 displacements per pixel; larger grids, which the frame builder never makes,
    // take the plain evaluation.
    const KernelRow* entry = frame->samplesPerAxis > 4 ? nullptr : kernelRow(kernel);
    if (entry != nullptr && entry->span != nullptr) {
        entry->span(frame, src, y, xBegin, xEnd, row, memo);
        return;
    }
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

// "plain, sse2, ...": every name, for the note on a value that names none.
std::string kernelNames()
{
    std::string names;
    for (const KernelRow& row : KERNEL_TABLE) {
        if (!names.empty()) names += ", ";
        names += row.name;
    }
    return names;
}

// The kernel the renders use, decided from UDN_ROW_KERNEL on first use and changed only by selectRowKernel.
std::atomic<RowKernel>& processKernel()
{
    static std::atomic<RowKernel> kernel{[] {
        std::string value;
        const bool set = readEnvironment("UDN_ROW_KERNEL", value);
        std::string note;
        const RowKernel chosen = chooseRowKernel(set ? value.c_str() : nullptr, note);
        if (!note.empty()) logMessage("%s", note.c_str());
        return chosen;
    }()};
    return kernel;
}

}  // namespace

RowKernelList rowKernels()
{
    return RowKernelList{KERNEL_IDS.ids, KERNEL_IDS.ids + KERNEL_COUNT};
}

const char* rowKernelName(RowKernel kernel)
{
    const KernelRow* row = kernelRow(kernel);
    return row != nullptr ? row->name : "unknown";
}

const char* rowKernelMissing(RowKernel kernel)
{
    const KernelRow* row = kernelRow(kernel);
    return row != nullptr ? row->missing() : "unknown kernel";
}

bool rowKernelAvailable(RowKernel kernel)
{
    return rowKernelMissing(kernel) == nullptr;
}

RowKernel fastestRowKernel()
{
    // The table is slowest first.
    for (std::size_t i = KERNEL_COUNT; i-- > 0;) {
        const KernelRow& row = KERNEL_TABLE[i];
        if (row.automatic && row.missing() == nullptr) return row.id;
    }
    return RowKernel::PLAIN;
}

RowKernel chooseRowKernel(const char* requested, std::string& note)
{
    note.clear();
    const RowKernel fastest = fastestRowKernel();
    if (requested == nullptr) return fastest;
    for (const KernelRow& row : KERNEL_TABLE) {
        if (std::strcmp(requested, row.name) != 0) continue;
        const char* missing = row.missing();
        if (missing == nullptr) return row.id;
        note = std::string("UDN_ROW_KERNEL=") + requested + " cannot run here (" + missing + "): using " +
               rowKernelName(fastest);
        return fastest;
    }
    note = std::string("UDN_ROW_KERNEL=") + requested + " names no row kernel (" + kernelNames() + "): using " +
           rowKernelName(fastest);
    return fastest;
}

RowKernel selectedRowKernel()
{
    return processKernel().load(std::memory_order_relaxed);
}

bool selectRowKernel(RowKernel kernel)
{
    if (!rowKernelAvailable(kernel)) return false;
    processKernel().store(kernel, std::memory_order_relaxed);
    return true;
}

void evaluateRowSpanWith(RowKernel kernel, const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd,
                         udn_f4* row)
{
    evaluateSpan(kernel, frame, src, y, xBegin, xEnd, row, nullptr);
}

BufferWindow prefetchWindow(const UDNFrame& frame, int yFirst, int yEnd, int xBegin, int xEnd)
{
    // More rows than this are left to the processor.
    constexpr std::int64_t MAX_ROWS = 64;
    const BufferWindow none{0, 0, 0, 0};
    const SourceReach reach = sourceReach(frame, BufferWindow{xBegin, yFirst, xEnd, yEnd});
    if (!reach.bounded) return none;
    const BufferWindow w{std::max<std::int64_t>(reach.window.left, 0), std::max<std::int64_t>(reach.window.top, 0),
                         std::min<std::int64_t>(reach.window.right, frame.srcW),
                         std::min<std::int64_t>(reach.window.bottom, frame.srcH)};
    if (w.right <= w.left || w.bottom <= w.top || w.bottom - w.top > MAX_ROWS) return none;
    return w;
}

void prefetchRowSpanSources(const UDNFrame* frame, const udn_f4* src, const BufferWindow& w, int slice, int slices)
{
#if UDN_ROW_HAVE_SSE2
    if (slices < 1 || slice < 0 || slice >= slices) return;
    const long long count = w.bottom - w.top;
    const long long from = w.top + count * slice / slices;
    const long long to = w.top + count * (slice + 1) / slices;
    const long long last = w.right - 1;
    for (long long y = from; y < to; ++y) {
        const char* row = reinterpret_cast<const char*>(src + y * frame->srcPitch);
        // Four pixels to a 64-byte line.
        for (long long x = w.left; x <= last + 3; x += 4) {
            _mm_prefetch(row + (x < last ? x : last) * static_cast<long long>(sizeof(udn_f4)), _MM_HINT_T0);
        }
    }
#else
    (void)frame;
    (void)src;
    (void)w;
    (void)slice;
    (void)slices;
#endif
}

RowSpanEvaluator::RowSpanEvaluator() : kernel_(selectedRowKernel()) {}

RowSpanEvaluator::RowSpanEvaluator(RowKernel kernel) : kernel_(kernel) {}

void RowSpanEvaluator::begin(const UDNFrame* frame, const udn_f4* src, int xBegin, int xEnd, int yFirst, int yEnd)
{
    frame_ = frame;
    src_ = src;
    memo_.prepare(*frame, xBegin, xEnd, yFirst, yEnd);
}

void RowSpanEvaluator::evaluate(int y, udn_f4* row)
{
    evaluateSpan(kernel_, frame_, src_, y, memo_.xBegin(), memo_.xEnd(), row, memo_.view());
}

}  // namespace udn
