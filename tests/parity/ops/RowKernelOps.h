// The row kernel's vector words against the engine's scalar functions, lane by lane and bit for bit, for the
// inputs whose results the bits depend on: NaN, both zeros, infinities, subnormals, 2^23 and its neighbours (floor
// without SSE4.1), the int limits (float to int) and the unsigned compare's top bit. A file that defines
// UDN_ROW_KERNEL and UDN_ROW_WIDTH, compiled with its kernel's flags, includes this once. Like the kernels it
// includes nothing of the C++ standard library, so no inline function is kept in a wider instruction set.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cpu/RowKernelVector.h"

namespace udn {
namespace UDN_ROW_KERNEL {
namespace ops {

inline float fromBits(uint32_t u)
{
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

inline uint32_t toBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// Quiet NaNs only: a signalling NaN would come out quieted from any arithmetic, scalar or vector.
const uint32_t FLOAT_CASES[] = {
    0x00000000u, 0x80000000u,                            // +0, -0
    0x3F800000u, 0xBF800000u, 0x3F000000u, 0xBF000000u,  // +-1, +-0.5
    0x3FC00000u, 0xBFC00000u, 0x3EFFFFFFu, 0x407FFFFFu,  // +-1.5, just below 0.5 and 4
    0xC0400001u,                                         // just below -3
    0x4AFFFFFFu, 0xCAFFFFFFu,                            // +-(2^23 - 0.5)
    0x4B000000u, 0xCB000000u, 0x4B000001u, 0xCB000001u,  // +-2^23, +-(2^23 + 1)
    0x4B800000u,                                         // 2^24
    0x4EFFFFFFu, 0x4F000000u, 0xCF000000u, 0xCF000001u,  // around 2^31 and -2^31
    0x7149F2CAu, 0xF149F2CAu,                            // +-1e30
    0x7F7FFFFFu, 0xFF7FFFFFu,                            // +-largest finite
    0x7F800000u, 0xFF800000u,                            // +-infinity
    0x7FC00000u, 0xFFC00000u, 0x7FC00001u,               // NaNs
    0x00000001u, 0x80000001u, 0x007FFFFFu,               // subnormals
};
constexpr int FLOAT_COUNT = sizeof(FLOAT_CASES) / sizeof(FLOAT_CASES[0]);

const uint32_t UINT_CASES[] = {0u, 1u, 2u, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu,
                               0xFFFFFFFFu, 12345u};
constexpr int UINT_COUNT = sizeof(UINT_CASES) / sizeof(UINT_CASES[0]);

// Bounds as the engine passes them to udn_float_to_int: small ranges and the widest exact ones.
const float INT_BOUNDS[][2] = {{0.0f, 3.0f}, {-1.0f, 1.0f}, {-2147483648.0f, 2147483520.0f}};

struct Report {
    char* text;
    int size;
    bool ok;
};

inline void fail(Report& r, const char* op, uint32_t a, uint32_t b, uint32_t want, uint32_t got)
{
    if (!r.ok) return;  // the first mismatch is enough
    r.ok = false;
    snprintf(r.text, static_cast<size_t>(r.size), "%s(0x%08x, 0x%08x): scalar 0x%08x, vector 0x%08x", op, a, b, want,
             got);
}

inline void expectSame(Report& r, const char* op, uint32_t a, uint32_t b, uint32_t want, uint32_t got)
{
    if (want != got) fail(r, op, a, b, want, got);
}

// Every pair of float cases, W pairs a vector.
inline void checkFloatPairs(Report& r)
{
    constexpr int PAIRS = FLOAT_COUNT * FLOAT_COUNT;
    for (int first = 0; first < PAIRS; first += W) {
        alignas(VALIGN) float a[W];
        alignas(VALIGN) float b[W];
        for (int i = 0; i < W; ++i) {
            const int k = (first + i) % PAIRS;
            a[i] = fromBits(FLOAT_CASES[k / FLOAT_COUNT]);
            b[i] = fromBits(FLOAT_CASES[k % FLOAT_COUNT]);
        }
        const VF va = vload(a);
        const VF vb = vload(b);
        alignas(VALIGN) float mn[W], mx[W], lt[W], le[W], gt[W], ge[W], eq[W];
        vstore(mn, vmin(va, vb));
        vstore(mx, vmax(va, vb));
        vstore(lt, select(vlt(va, vb), va, vb));
        vstore(le, select(vle(va, vb), va, vb));
        vstore(gt, select(vgt(va, vb), va, vb));
        vstore(ge, select(vge(va, vb), va, vb));
        vstore(eq, select(veq(va, vb), va, vb));
        const int ltBits = mbits(vlt(va, vb));
        for (int i = 0; i < W; ++i) {
            const uint32_t ab = toBits(a[i]);
            const uint32_t bb = toBits(b[i]);
            expectSame(r, "vmin", ab, bb, toBits(udn_minf(a[i], b[i])), toBits(mn[i]));
            expectSame(r, "vmax", ab, bb, toBits(udn_maxf(a[i], b[i])), toBits(mx[i]));
            expectSame(r, "select(vlt)", ab, bb, toBits(a[i] < b[i] ? a[i] : b[i]), toBits(lt[i]));
            expectSame(r, "select(vle)", ab, bb, toBits(a[i] <= b[i] ? a[i] : b[i]), toBits(le[i]));
            expectSame(r, "select(vgt)", ab, bb, toBits(a[i] > b[i] ? a[i] : b[i]), toBits(gt[i]));
            expectSame(r, "select(vge)", ab, bb, toBits(a[i] >= b[i] ? a[i] : b[i]), toBits(ge[i]));
            expectSame(r, "select(veq)", ab, bb, toBits(a[i] == b[i] ? a[i] : b[i]), toBits(eq[i]));
            expectSame(r, "mbits(vlt)", ab, bb, a[i] < b[i] ? 1u : 0u, static_cast<uint32_t>((ltBits >> i) & 1));
        }
    }
}

// The one-operand words, and float to int under each pair of bounds.
inline void checkSingles(Report& r)
{
    for (int first = 0; first < FLOAT_COUNT; first += W) {
        alignas(VALIGN) float v[W];
        for (int i = 0; i < W; ++i) v[i] = fromBits(FLOAT_CASES[(first + i) % FLOAT_COUNT]);
        const VF vv = vload(v);
        alignas(VALIGN) float fl[W], ab[W];
        vstore(fl, vfloor(vv));
        vstore(ab, vabs(vv));
        for (int i = 0; i < W; ++i) {
            const uint32_t bits = toBits(v[i]);
            expectSame(r, "vfloor", bits, 0, toBits(UDN_FLOOR(v[i])), toBits(fl[i]));
            expectSame(r, "vabs", bits, 0, toBits(udn_absf(v[i])), toBits(ab[i]));
        }
        for (const auto& bounds : INT_BOUNDS) {
            alignas(VALIGN) int32_t n[W];
            vstorei(n, floatToInt(vv, bounds[0], bounds[1]));
            for (int i = 0; i < W; ++i) {
                expectSame(r, "floatToInt", toBits(v[i]), toBits(bounds[1]),
                           static_cast<uint32_t>(udn_float_to_int(v[i], bounds[0], bounds[1])),
                           static_cast<uint32_t>(n[i]));
            }
        }
    }
}

inline void checkUnsignedCompare(Report& r)
{
    constexpr int PAIRS = UINT_COUNT * UINT_COUNT;
    for (int first = 0; first < PAIRS; first += W) {
        alignas(VALIGN) uint32_t a[W];
        alignas(VALIGN) uint32_t b[W];
        for (int i = 0; i < W; ++i) {
            const int k = (first + i) % PAIRS;
            a[i] = UINT_CASES[k / UINT_COUNT];
            b[i] = UINT_CASES[k % UINT_COUNT];
        }
        const int bits = mbits(vltu(vloadi(a), vloadi(b)));
        for (int i = 0; i < W; ++i) {
            expectSame(r, "vltu", a[i], b[i], a[i] < b[i] ? 1u : 0u, static_cast<uint32_t>((bits >> i) & 1));
        }
    }
}

// The per-pixel words on four channels at once.
inline void checkPixelWords(Report& r)
{
    for (int first = 0; first < FLOAT_COUNT * FLOAT_COUNT; first += 4) {
        alignas(16) udn_f4 a;
        alignas(16) udn_f4 b;
        float* pa = &a.x;
        float* pb = &b.x;
        for (int i = 0; i < 4; ++i) {
            const int k = (first + i) % (FLOAT_COUNT * FLOAT_COUNT);
            pa[i] = fromBits(FLOAT_CASES[k / FLOAT_COUNT]);
            pb[i] = fromBits(FLOAT_CASES[k % FLOAT_COUNT]);
        }
        udn_f4 mn, mx;
        pxStore(mn, pxMin(pxLoad(a), pxLoad(b)));
        pxStore(mx, pxMax(pxLoad(a), pxLoad(b)));
        for (int i = 0; i < 4; ++i) {
            expectSame(r, "pxMin", toBits(pa[i]), toBits(pb[i]), toBits(udn_minf(pa[i], pb[i])), toBits((&mn.x)[i]));
            expectSame(r, "pxMax", toBits(pa[i]), toBits(pb[i]), toBits(udn_maxf(pa[i], pb[i])), toBits((&mx.x)[i]));
        }
    }
}

}  // namespace ops

// True when every word agrees with the scalar functions; otherwise false with the first mismatch in text.
bool checkVectorWords(char* text, int size)
{
    ops::Report report{text, size, true};
    if (size > 0) text[0] = '\0';
    ops::checkFloatPairs(report);
    ops::checkSingles(report);
    ops::checkUnsignedCompare(report);
    ops::checkPixelWords(report);
    return report.ok;
}

}  // namespace UDN_ROW_KERNEL
}  // namespace udn
