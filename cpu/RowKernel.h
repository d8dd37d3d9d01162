// The body of the row evaluator, compiled once per instruction set: RowEvaluator.cpp includes it for the x86-64
// baseline (SSE2) and RowEvaluatorAvx2.cpp for AVX2, each inside its own namespace (UDN_ROW_KERNEL). Both builds
// run the same IEEE single-precision operations in the same order; the wider instruction set only encodes them
// more compactly. Neither build may contract: FloatRules forbids it for every target and the AVX2 build is
// compiled without FMA.
//
// Every step mirrors a function of the device source operation by operation: the same operations in the same
// order and grouping, and the same comparison forms, since the operand a false comparison returns decides -0 and
// NaN. Only the amount of shared work changes, never a result:
// - the displacements, sample positions and filter weights of four pixels are computed in one vector each;
// - the n x n displacements of a pixel are kept from the spread test for the full pass instead of evaluated
//   twice: the same function of the same inputs gives the same values;
// - a filtered sample carries its four channels in one register, each lane doing its own channel's operations,
//   or, for four single bilinear samples, each register holds one channel of four pixels;
// - bicubic samples of one pixel that share their columns and horizontal fraction share each source row's
//   horizontal sum;
// - taps inside both the buffer and the layer extent are read directly, since every edge rule is the identity
//   there;
// - with a span's memo, displacements and filtered source rows found there under the same inputs are taken from
//   it (see RowSpanMemo.h). The kernels use only the memo's plain view.
// What has no vector form here (the other wave shapes, pinning at the layer's edges, the overlay, taps near the
// edges) calls the device function itself.
#pragma once

#include <emmintrin.h>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "cpu/RowSpanMemo.h"
#include "engine/UDNDevice.h"

#if defined(__GNUC__)
#define UDN_ROW_INLINE inline __attribute__((always_inline))
#else
#define UDN_ROW_INLINE inline
#endif

namespace udn {
namespace UDN_ROW_KERNEL {
namespace {

constexpr int CHUNK = 64;           // pixels per chunk: a multiple of 4, small enough to keep the cache in L1
constexpr int MAX_SUBSAMPLES = 16;  // n x n for the largest grid the row evaluator takes

// mask ? a : b, lane by lane; every mask here is all ones or all zeros per lane.
UDN_ROW_INLINE __m128 select(__m128 mask, __m128 a, __m128 b)
{
#if defined(__SSE4_1__)
    return _mm_blendv_ps(b, a, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
#endif
}

UDN_ROW_INLINE __m128i selectInt(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// (v.x, v.y, v.z, a): the first three lanes of v with a in the last.
UDN_ROW_INLINE __m128 withLane3(__m128 v, __m128 a)
{
#if defined(__SSE4_1__)
    return _mm_blend_ps(v, a, 8);
#else
    const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, v));
#endif
}

// UDN_FLOOR, the exact IEEE floor, without a library call: one instruction where SSE4.1 has it. Otherwise exact
// below 2^23, where truncation is exact; an integer (-0 included) is its own floor, and so is anything at or
// above 2^23, an infinity or a NaN.
UDN_ROW_INLINE __m128 floor4(__m128 v)
{
#if defined(__SSE4_1__)
    return _mm_floor_ps(v);
#else
    const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    __m128 r = select(_mm_cmpgt_ps(t, v), _mm_sub_ps(t, _mm_set1_ps(1.0f)), t);
    r = select(_mm_cmpeq_ps(t, v), v, r);
    return select(_mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f)), r, v);
#endif
}

// udn_float_to_int, four lanes: maxps and minps return their second operand when a comparison fails, exactly as
// udn_maxf and udn_minf do, so NaN takes lo and every lane converts within the int range.
UDN_ROW_INLINE __m128i floatToInt4(__m128 v, float lo, float hi)
{
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_set1_ps(lo)), _mm_set1_ps(hi)));
}

// udn_sin_cycle, four lanes.
UDN_ROW_INLINE __m128 sinCycle4(__m128 f)
{
    const __m128 t = _mm_mul_ps(f, _mm_set1_ps(4.0f));
    const __m128i q = floatToInt4(t, 0.0f, 3.0f);
    __m128 r = _mm_sub_ps(t, _mm_cvtepi32_ps(q));
    const __m128 flip = _mm_cmpgt_ps(r, _mm_set1_ps(0.5f));
    r = select(flip, _mm_sub_ps(_mm_set1_ps(1.0f), r), r);
    const __m128 a = _mm_mul_ps(r, _mm_set1_ps(1.57079632679489662f));
    const __m128 a2 = _mm_mul_ps(a, a);
    __m128 s = _mm_mul_ps(a2, _mm_set1_ps(2.75573192e-6f));
    s = _mm_add_ps(_mm_set1_ps(-0.000198412698f), s);
    s = _mm_add_ps(_mm_set1_ps(0.00833333333f), _mm_mul_ps(a2, s));
    s = _mm_add_ps(_mm_set1_ps(-0.166666667f), _mm_mul_ps(a2, s));
    s = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(a2, s));
    s = _mm_mul_ps(a, s);
    __m128 c = _mm_mul_ps(a2, _mm_set1_ps(2.48015873e-5f));
    c = _mm_add_ps(_mm_set1_ps(-0.00138888889f), c);
    c = _mm_add_ps(_mm_set1_ps(0.0416666667f), _mm_mul_ps(a2, c));
    c = _mm_add_ps(_mm_set1_ps(-0.5f), _mm_mul_ps(a2, c));
    c = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(a2, c));
    const __m128 sv = select(flip, c, s);
    const __m128 cv = select(flip, s, c);
    const __m128i one = _mm_set1_epi32(1);
    const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, one), one));
    const __m128 v = select(odd, cv, sv);
    const __m128 negative = _mm_castsi128_ps(_mm_cmpgt_epi32(q, one));
    return select(negative, _mm_xor_ps(v, _mm_set1_ps(-0.0f)), v);
}

// udn_absf: v < 0 ? -v : v, which keeps -0 as it is.
UDN_ROW_INLINE __m128 abs4(__m128 v)
{
    return select(_mm_cmplt_ps(v, _mm_setzero_ps()), _mm_xor_ps(v, _mm_set1_ps(-0.0f)), v);
}

// The frame's values as vectors, made once per row.
struct Uniforms {
    const UDNFrame* frame;
    const udn_f4* src;
    const RowSpanMemoView* memo;  // null when nothing is kept between rows
    __m128 startX, startY, dirX, dirY, invWidth, phaseFrac, height, nrmX, nrmY;
    __m128 falX, falY, falStart, invFalLength, pinStrength;
    __m128 dsX, dsY, invDsX, spreadLimit;
    __m128i srcOx, srcOy;
    // The buffer indices, inclusive, at which udn_fetch reads the buffer unchanged: inside the buffer and, for
    // the edge rules that remap, inside the layer extent. Empty when there are none.
    int readX0, readX1, readY0, readY1;
};

Uniforms makeUniforms(const UDNFrame* f, const udn_f4* src, const RowSpanMemoView* memo)
{
    Uniforms u;
    u.frame = f;
    u.src = src;
    u.memo = memo;
    u.startX = _mm_set1_ps(f->startX);
    u.startY = _mm_set1_ps(f->startY);
    u.dirX = _mm_set1_ps(f->dirX);
    u.dirY = _mm_set1_ps(f->dirY);
    u.invWidth = _mm_set1_ps(f->invWidth);
    u.phaseFrac = _mm_set1_ps(f->phaseFrac);
    u.height = _mm_set1_ps(f->height);
    u.nrmX = _mm_set1_ps(f->nrmX);
    u.nrmY = _mm_set1_ps(f->nrmY);
    u.falX = _mm_set1_ps(f->falX);
    u.falY = _mm_set1_ps(f->falY);
    u.falStart = _mm_set1_ps(f->falStart);
    u.invFalLength = _mm_set1_ps(f->invFalLength);
    u.pinStrength = _mm_set1_ps(f->pinStrength);
    u.dsX = _mm_set1_ps(f->dsX);
    u.dsY = _mm_set1_ps(f->dsY);
    u.invDsX = _mm_set1_ps(f->invDsX);
    u.spreadLimit = _mm_set1_ps(f->spreadLimit);
    u.srcOx = _mm_set1_epi32(f->srcOx);
    u.srcOy = _mm_set1_epi32(f->srcOy);
    u.readX0 = 0;
    u.readX1 = f->srcW - 1;
    u.readY0 = 0;
    u.readY1 = f->srcH - 1;
    const int mode = f->edgeMode;
    if (mode == UDN_EDGE_REPEAT || mode == UDN_EDGE_MIRROR || mode == UDN_EDGE_WRAP) {
        if (f->domX0 > u.readX0) u.readX0 = f->domX0;
        if (f->domX1 - 1 < u.readX1) u.readX1 = f->domX1 - 1;
        if (f->domY0 > u.readY0) u.readY0 = f->domY0;
        if (f->domY1 - 1 < u.readY1) u.readY1 = f->domY1 - 1;
    }
    return u;
}

// udn_wave; shapes other than the sine go lane by lane through the device function.
UDN_ROW_INLINE __m128 wave4(const Uniforms& u, __m128 cyc)
{
    if (u.frame->waveType == UDN_WAVE_SINE) {
        __m128 ph = _mm_sub_ps(cyc, floor4(cyc));
        ph = select(_mm_cmpge_ps(ph, _mm_set1_ps(1.0f)), _mm_setzero_ps(), ph);
        return sinCycle4(ph);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, cyc);
    for (float& lane : lanes) lane = udn_wave(u.frame, lane);
    return _mm_load_ps(lanes);
}

// udn_pin_weight; pinning at the layer's edges goes lane by lane through the device function.
UDN_ROW_INLINE __m128 pinWeight4(const Uniforms& u, __m128 lx, __m128 ly, __m128 rx, __m128 ry)
{
    const UDNFrame* f = u.frame;
    const int mode = f->pinMode;
    if (mode == UDN_PIN_NONE) return _mm_set1_ps(1.0f);
    if (mode < UDN_PIN_START_LINE) {
        alignas(16) float l[4], m[4], r[4], s[4], w[4];
        _mm_store_ps(l, lx);
        _mm_store_ps(m, ly);
        _mm_store_ps(r, rx);
        _mm_store_ps(s, ry);
        for (int k = 0; k < 4; ++k) w[k] = udn_pin_weight(f, l[k], m[k], r[k], s[k]);
        return _mm_load_ps(w);
    }
    __m128 distance;
    if (mode == UDN_PIN_START_RADIAL) {
        distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry)));
    } else {
        distance = _mm_add_ps(_mm_mul_ps(rx, u.falX), _mm_mul_ps(ry, u.falY));
        if (mode == UDN_PIN_START_BOTH) distance = abs4(distance);
    }
    const __m128 s = _mm_sub_ps(distance, u.falStart);
    __m128 t;
    if (f->invFalLength <= 0.0f) {
        t = _mm_set1_ps(1.0f);
    } else {
        // _mm_min_ps(a, b) is a < b ? a : b, which is udn_minf.
        t = _mm_min_ps(_mm_mul_ps(s, u.invFalLength), _mm_set1_ps(1.0f));
    }
    t = select(_mm_cmple_ps(s, _mm_setzero_ps()), _mm_setzero_ps(), t);
    __m128 w = t;
    if (f->falCurve == UDN_CURVE_SMOOTH) {
        w = _mm_mul_ps(_mm_mul_ps(t, t), _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), t)));
    } else if (f->falCurve == UDN_CURVE_EASE_IN) {
        w = _mm_mul_ps(t, t);
    } else if (f->falCurve == UDN_CURVE_EASE_OUT) {
        w = _mm_mul_ps(t, _mm_sub_ps(_mm_set1_ps(2.0f), t));
    }
    if (f->invertFalloff) w = _mm_sub_ps(_mm_set1_ps(1.0f), w);
    return _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(u.pinStrength, _mm_sub_ps(_mm_set1_ps(1.0f), w)));
}

// udn_displace from its position along the wave on: ry is ly - startY, the same for the whole row.
UDN_ROW_INLINE void displaceAlong4(const Uniforms& u, __m128 lx, __m128 ly, __m128 rx, __m128 ry, __m128 along,
                                   float* dx, float* dy)
{
    const __m128 cyc = _mm_add_ps(_mm_mul_ps(along, u.invWidth), u.phaseFrac);
    const __m128 amp = _mm_mul_ps(_mm_mul_ps(u.height, wave4(u, cyc)), pinWeight4(u, lx, ly, rx, ry));
    _mm_store_ps(dx, _mm_mul_ps(amp, u.nrmX));
    _mm_store_ps(dy, _mm_mul_ps(amp, u.nrmY));
}

// udn_displace at four layer positions, the columns column to column + 3 of the span for sample k. Through the
// memo when it keeps displacements: without pinning they depend on `along` alone, so four columns whose `along`
// has the bits it had when they were filled take the displacements kept then.
UDN_ROW_INLINE void displace4(const Uniforms& u, int k, int column, __m128 lx, __m128 ly, __m128 ry, float* dx,
                              float* dy)
{
    const __m128 rx = _mm_sub_ps(lx, u.startX);
    const __m128 along = _mm_add_ps(_mm_mul_ps(rx, u.dirX), _mm_mul_ps(ry, u.dirY));
    const RowSpanMemoView* memo = u.memo;
    if (memo == nullptr || memo->along == nullptr) {
        displaceAlong4(u, lx, ly, rx, ry, along, dx, dy);
        return;
    }
    const std::size_t at = static_cast<std::size_t>(k) * memo->stride + static_cast<std::size_t>(column);
    __m128i* keptAlong = reinterpret_cast<__m128i*>(memo->along + at);
    const __m128i bits = _mm_castps_si128(along);
    if (memo->known[at / 4] != 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_loadu_si128(keptAlong))) == 0xFFFF) {
        _mm_store_ps(dx, _mm_loadu_ps(memo->dx + at));
        _mm_store_ps(dy, _mm_loadu_ps(memo->dy + at));
        return;
    }
    displaceAlong4(u, lx, ly, rx, ry, along, dx, dy);
    _mm_storeu_si128(keptAlong, bits);
    _mm_storeu_ps(memo->dx + at, _mm_load_ps(dx));
    _mm_storeu_ps(memo->dy + at, _mm_load_ps(dy));
    memo->known[at / 4] = 1;
}

// udn_cubic_w(i, t) for four fractions.
UDN_ROW_INLINE __m128 cubicWeight4(int i, __m128 t)
{
    if (i == 0) {
        return _mm_mul_ps(
            _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.5f), t), _mm_set1_ps(1.0f)), t),
                       _mm_set1_ps(0.5f)),
            t);
    }
    if (i == 1) {
        return _mm_add_ps(
            _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.5f), t), _mm_set1_ps(2.5f)), t), t),
            _mm_set1_ps(1.0f));
    }
    if (i == 2) {
        return _mm_mul_ps(
            _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-1.5f), t), _mm_set1_ps(2.0f)), t),
                       _mm_set1_ps(0.5f)),
            t);
    }
    return _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.5f), t), _mm_set1_ps(0.5f)), t), t);
}

// Sample positions of four samples (one per lane) and everything udn_sample derives from them before it reads
// a pixel: the floors, the first tap and the filter weights.
struct Taps4 {
    alignas(16) float flx[4];
    alignas(16) float fly[4];
    alignas(16) float sx[4];
    alignas(16) float sy[4];
    alignas(16) float fx[4];
    alignas(16) int x0[4];
    alignas(16) int y0[4];
    alignas(16) float w00[4];
    alignas(16) float w10[4];
    alignas(16) float w01[4];
    alignas(16) float w11[4];
    alignas(16) float wx[4][4];  // wx[i][lane] = udn_cubic_w(i, fx)
    alignas(16) float wy[4][4];
};

// sx = (x + dstOx) - dx dsX and sy = (y + dstOy) - dy dsY, as in udn_single and the full pass.
template <bool BICUBIC>
UDN_ROW_INLINE void prepareTaps(const Uniforms& u, __m128 px, __m128 py, __m128 dx, __m128 dy, Taps4& t)
{
    const __m128 sx = _mm_sub_ps(px, _mm_mul_ps(dx, u.dsX));
    const __m128 sy = _mm_sub_ps(py, _mm_mul_ps(dy, u.dsY));
    const __m128 flx = floor4(sx);
    const __m128 fly = floor4(sy);
    _mm_store_ps(t.sx, sx);
    _mm_store_ps(t.sy, sy);
    _mm_store_ps(t.flx, flx);
    _mm_store_ps(t.fly, fly);
    _mm_store_si128(reinterpret_cast<__m128i*>(t.x0),
                    _mm_sub_epi32(floatToInt4(flx, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT), u.srcOx));
    _mm_store_si128(reinterpret_cast<__m128i*>(t.y0),
                    _mm_sub_epi32(floatToInt4(fly, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT), u.srcOy));
    const __m128 fx = _mm_sub_ps(sx, flx);
    const __m128 fy = _mm_sub_ps(sy, fly);
    _mm_store_ps(t.fx, fx);
    const __m128 one = _mm_set1_ps(1.0f);
    _mm_store_ps(t.w00, _mm_mul_ps(_mm_sub_ps(one, fx), _mm_sub_ps(one, fy)));
    _mm_store_ps(t.w10, _mm_mul_ps(fx, _mm_sub_ps(one, fy)));
    _mm_store_ps(t.w01, _mm_mul_ps(_mm_sub_ps(one, fx), fy));
    _mm_store_ps(t.w11, _mm_mul_ps(fx, fy));
    if (BICUBIC) {
        for (int i = 0; i < 4; ++i) {
            _mm_store_ps(t.wx[i], cubicWeight4(i, fx));
            _mm_store_ps(t.wy[i], cubicWeight4(i, fy));
        }
    }
}

UDN_ROW_INLINE __m128 toVector(UDNPx p)
{
    return _mm_setr_ps(p.b, p.g, p.r, p.a);
}

UDN_ROW_INLINE __m128 loadPixel(const udn_f4* p)
{
    return _mm_loadu_ps(&p->x);
}

// udn_fetch: straight from the buffer inside the direct-read rectangle, else the device function.
UDN_ROW_INLINE __m128 fetch(const Uniforms& u, int ix, int iy)
{
    if (ix >= u.readX0 && ix <= u.readX1 && iy >= u.readY0 && iy <= u.readY1) {
        return loadPixel(u.src + (iy * u.frame->srcPitch + ix));
    }
    return toVector(udn_fetch(u.src, u.frame, ix, iy));
}

// (b a, g a, r a, a): the premultiplied terms of udn_sample; the alpha lane is alpha itself.
UDN_ROW_INLINE __m128 premultiply(__m128 c)
{
    const __m128 alpha = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3));
    return withLane3(_mm_mul_ps(c, alpha), c);
}

// The sums of udn_sample: p holds (pb, pg, pr, pa), s holds (sb, sg, sr) and an unused lane.
struct Sample {
    __m128 p;
    __m128 s;
};

// a0 w0 + a1 w1 + a2 w2 + a3 w3, summed left to right.
UDN_ROW_INLINE __m128 weightedSum(__m128 a0, __m128 w0, __m128 a1, __m128 w1, __m128 a2, __m128 w2, __m128 a3,
                                  __m128 w3)
{
    __m128 sum = _mm_add_ps(_mm_mul_ps(a0, w0), _mm_mul_ps(a1, w1));
    sum = _mm_add_ps(sum, _mm_mul_ps(a2, w2));
    return _mm_add_ps(sum, _mm_mul_ps(a3, w3));
}

// udn_sample for lane `lane` of t. taps[j][i] is the pixel at (x0 - 1 + i, y0 - 1 + j); the bilinear filter reads
// only the inner 2 x 2.
template <bool BICUBIC>
UDN_ROW_INLINE Sample sample(const Uniforms& u, const Taps4& t, int lane)
{
    constexpr int FIRST = BICUBIC ? 0 : 1;
    constexpr int LAST = BICUBIC ? 3 : 2;
    const int x0 = t.x0[lane];
    const int y0 = t.y0[lane];
    __m128 taps[4][4];
    // In 64 bits: a position far outside the buffer must not wrap around into it.
    const long long left = static_cast<long long>(x0) - 1 + FIRST;
    const long long top = static_cast<long long>(y0) - 1 + FIRST;
    if (left >= u.readX0 && left + (LAST - FIRST) <= u.readX1 && top >= u.readY0 &&
        top + (LAST - FIRST) <= u.readY1) {
        const int pitch = u.frame->srcPitch;
        for (int j = FIRST; j <= LAST; ++j) {
            const udn_f4* rowStart = u.src + ((y0 - 1 + j) * pitch + x0 - 1);
            for (int i = FIRST; i <= LAST; ++i) taps[j][i] = loadPixel(rowStart + i);
        }
    } else {
        for (int j = FIRST; j <= LAST; ++j) {
            for (int i = FIRST; i <= LAST; ++i) taps[j][i] = toVector(udn_fetch(u.src, u.frame, x0 - 1 + i, y0 - 1 + j));
        }
    }
    const __m128 c00 = taps[1][1];
    const __m128 c10 = taps[1][2];
    const __m128 c01 = taps[2][1];
    const __m128 c11 = taps[2][2];
    const __m128 w00 = _mm_set1_ps(t.w00[lane]);
    const __m128 w10 = _mm_set1_ps(t.w10[lane]);
    const __m128 w01 = _mm_set1_ps(t.w01[lane]);
    const __m128 w11 = _mm_set1_ps(t.w11[lane]);
    Sample out;
    out.s = weightedSum(c00, w00, c10, w10, c01, w01, c11, w11);
    const __m128 p00 = premultiply(c00);
    const __m128 p10 = premultiply(c10);
    const __m128 p01 = premultiply(c01);
    const __m128 p11 = premultiply(c11);
    if (!BICUBIC) {
        out.p = weightedSum(p00, w00, p10, w10, p01, w01, p11, w11);
        return out;
    }
    const __m128 wx0 = _mm_set1_ps(t.wx[0][lane]);
    const __m128 wx1 = _mm_set1_ps(t.wx[1][lane]);
    const __m128 wx2 = _mm_set1_ps(t.wx[2][lane]);
    const __m128 wx3 = _mm_set1_ps(t.wx[3][lane]);
    // Accumulated from zero, as the device source does.
    __m128 p = _mm_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        const __m128 r = weightedSum(premultiply(taps[j][0]), wx0, premultiply(taps[j][1]), wx1,
                                     premultiply(taps[j][2]), wx2, premultiply(taps[j][3]), wx3);
        p = _mm_add_ps(p, _mm_mul_ps(r, _mm_set1_ps(t.wy[j][lane])));
    }
    // _mm_min_ps(a, b) is a < b ? a : b and _mm_max_ps(a, b) is a > b ? a : b: udn_minf and udn_maxf.
    const __m128 lo = _mm_min_ps(_mm_min_ps(p00, p10), _mm_min_ps(p01, p11));
    const __m128 hi = _mm_max_ps(_mm_max_ps(p00, p10), _mm_max_ps(p01, p11));
    out.p = _mm_min_ps(_mm_max_ps(p, lo), hi);
    return out;
}

// One source row of a bicubic block: its two inner taps straight (x0 and x0 + 1), the premultiplied sum of its
// four taps (x0 - 1 to x0 + 2) with the horizontal weights, the rb, rg, rr, ra of udn_sample, and the udn_minf
// and udn_maxf of the inner taps premultiplied: the first level of the clamp's nesting.
struct FilteredRow {
    __m128 inner[2];
    __m128 sum;
    __m128 innerLo;
    __m128 innerHi;
};

UDN_ROW_INLINE void filterRow(const Uniforms& u, int x0, int yy, __m128 wx0, __m128 wx1, __m128 wx2, __m128 wx3,
                              FilteredRow& out)
{
    __m128 taps[4];
    const long long left = static_cast<long long>(x0) - 1;
    if (left >= u.readX0 && left + 3 <= u.readX1 && yy >= u.readY0 && yy <= u.readY1) {
        const udn_f4* start = u.src + (yy * u.frame->srcPitch + x0 - 1);
        for (int i = 0; i < 4; ++i) taps[i] = loadPixel(start + i);
    } else {
        for (int i = 0; i < 4; ++i) taps[i] = toVector(udn_fetch(u.src, u.frame, x0 - 1 + i, yy));
    }
    out.inner[0] = taps[1];
    out.inner[1] = taps[2];
    const __m128 p1 = premultiply(taps[1]);
    const __m128 p2 = premultiply(taps[2]);
    out.sum = weightedSum(premultiply(taps[0]), wx0, p1, wx1, p2, wx2, premultiply(taps[3]), wx3);
    out.innerLo = _mm_min_ps(p1, p2);
    out.innerHi = _mm_max_ps(p1, p2);
}

UDN_ROW_INLINE void loadFilteredRow(const MemoFilteredRow& kept, FilteredRow& out)
{
    out.inner[0] = _mm_load_ps(&kept.inner[0].x);
    out.inner[1] = _mm_load_ps(&kept.inner[1].x);
    out.sum = _mm_load_ps(&kept.sum.x);
    out.innerLo = _mm_load_ps(&kept.innerLo.x);
    out.innerHi = _mm_load_ps(&kept.innerHi.x);
}

UDN_ROW_INLINE void keepFilteredRow(const FilteredRow& row, int yy, MemoFilteredRow& kept)
{
    _mm_store_ps(&kept.inner[0].x, row.inner[0]);
    _mm_store_ps(&kept.inner[1].x, row.inner[1]);
    _mm_store_ps(&kept.sum.x, row.sum);
    _mm_store_ps(&kept.innerLo.x, row.innerLo);
    _mm_store_ps(&kept.innerHi.x, row.innerHi);
    kept.y = yy;
}

// filterRow straight into a memo slot, which then holds row yy.
UDN_ROW_INLINE void filterRowInto(const Uniforms& u, int x0, int yy, __m128 wx0, __m128 wx1, __m128 wx2, __m128 wx3,
                                  MemoFilteredRow& slot)
{
    FilteredRow row;
    filterRow(u, x0, yy, wx0, wx1, wx2, wx3, row);
    keepFilteredRow(row, yy, slot);
}

// Points column at the filtered rows of first column x0 and fraction fxBits, emptying it when it held others.
UDN_ROW_INLINE void keyMemoColumn(MemoColumn& column, int x0, unsigned fxBits)
{
    if (column.keyed && column.x0 == x0 && column.fxBits == fxBits) return;
    column.keyed = true;
    column.x0 = x0;
    column.fxBits = fxBits;
    for (MemoFilteredRow& row : column.rows) row.y = MEMO_EMPTY_ROW;
}

// The memo slot of source row yy in column, filtered into it first unless it holds that row already.
UDN_ROW_INLINE const MemoFilteredRow& keptRow(const Uniforms& u, MemoColumn& column, int yy, __m128 wx0, __m128 wx1,
                                              __m128 wx2, __m128 wx3)
{
    MemoFilteredRow& slot = column.rows[static_cast<unsigned>(yy) & (MEMO_ROWS - 1)];
    if (slot.y != yy) filterRowInto(u, column.x0, yy, wx0, wx1, wx2, wx3, slot);
    return slot;
}

constexpr int MAX_SHARED_ROWS = 12;  // source rows the bicubic samples of one pixel may span to share them

inline unsigned floatBits(float v)
{
    unsigned bits;
    __builtin_memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The bicubic full pass of one pixel when all its samples have the same first column and the same horizontal
// fraction, as when the displacement is vertical: they then filter the same source rows with the same weights,
// so each row's horizontal sum is computed once and serves every sample that reads it. The sums are the same
// values udn_sample computes, added to the accumulator in the same order. False, doing nothing, when the samples
// differ or span too many rows. `kept`, when not null, is the memo's column of this pixel: a filtered row is a
// function of x0, the fraction and the row alone, so rows kept under the same x0 and fraction serve again.
UDN_ROW_INLINE bool sharedRowsPass(const Uniforms& u, const Taps4* taps, int subsamples, int lane, MemoColumn* kept,
                                   Sample& acc)
{
    const int x0 = taps[0].x0[lane];
    const unsigned fxBits = floatBits(taps[0].fx[lane]);
    int yMin = taps[0].y0[lane];
    int yMax = yMin;
    for (int k = 1; k < subsamples; ++k) {
        if (taps[k].x0[lane] != x0 || floatBits(taps[k].fx[lane]) != fxBits) return false;
        const int y0 = taps[k].y0[lane];
        if (y0 < yMin) yMin = y0;
        if (y0 > yMax) yMax = y0;
    }
    // In 64 bits, and away from the ends of int, so that no row index below wraps around.
    if (static_cast<long long>(yMax) - yMin + 4 > MAX_SHARED_ROWS) return false;
    if (static_cast<long long>(yMin) - 1 < -2147483647LL || static_cast<long long>(yMax) + 2 > 2147483647LL) {
        return false;
    }
    const __m128 wx0 = _mm_set1_ps(taps[0].wx[0][lane]);
    const __m128 wx1 = _mm_set1_ps(taps[0].wx[1][lane]);
    const __m128 wx2 = _mm_set1_ps(taps[0].wx[2][lane]);
    const __m128 wx3 = _mm_set1_ps(taps[0].wx[3][lane]);
    FilteredRow rows[MAX_SHARED_ROWS];
    const int rowCount = yMax - yMin + 4;
    // The memo's slots hold distinct rows only while the block fits in them.
    if (kept != nullptr && rowCount <= MEMO_ROWS) {
        keyMemoColumn(*kept, x0, fxBits);
        for (int r = 0; r < rowCount; ++r) loadFilteredRow(keptRow(u, *kept, yMin - 1 + r, wx0, wx1, wx2, wx3), rows[r]);
    } else {
        for (int r = 0; r < rowCount; ++r) filterRow(u, x0, yMin - 1 + r, wx0, wx1, wx2, wx3, rows[r]);
    }
    for (int k = 0; k < subsamples; ++k) {
        const Taps4& t = taps[k];
        // rows[base + j] is source row y0 - 1 + j of this sample.
        const int base = t.y0[lane] - yMin;
        const __m128 c00 = rows[base + 1].inner[0];
        const __m128 c10 = rows[base + 1].inner[1];
        const __m128 c01 = rows[base + 2].inner[0];
        const __m128 c11 = rows[base + 2].inner[1];
        const __m128 w00 = _mm_set1_ps(t.w00[lane]);
        const __m128 w10 = _mm_set1_ps(t.w10[lane]);
        const __m128 w01 = _mm_set1_ps(t.w01[lane]);
        const __m128 w11 = _mm_set1_ps(t.w11[lane]);
        const __m128 s = weightedSum(c00, w00, c10, w10, c01, w01, c11, w11);
        __m128 p = _mm_setzero_ps();
        for (int j = 0; j < 4; ++j) p = _mm_add_ps(p, _mm_mul_ps(rows[base + j].sum, _mm_set1_ps(t.wy[j][lane])));
        // lo = min(min(p00, p10), min(p01, p11)): p00 and p10 are the inner taps of row base + 1, p01 and p11
        // those of row base + 2; hi likewise.
        const __m128 lo = _mm_min_ps(rows[base + 1].innerLo, rows[base + 2].innerLo);
        const __m128 hi = _mm_max_ps(rows[base + 1].innerHi, rows[base + 2].innerHi);
        acc.p = _mm_add_ps(acc.p, _mm_min_ps(_mm_max_ps(p, lo), hi));
        acc.s = _mm_add_ps(acc.s, s);
    }
    return true;
}

UDN_ROW_INLINE float lane3(__m128 v)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

// udn_resolve.
UDN_ROW_INLINE __m128 resolve(const Sample& s, float invCount)
{
    const float pa = lane3(s.p);
    const float a = pa * invCount;
    if (pa > 1e-20f) {
        const float k = 1.0f / pa;
        return withLane3(_mm_mul_ps(s.p, _mm_set1_ps(k)), _mm_set1_ps(a));
    }
    return withLane3(_mm_mul_ps(s.s, _mm_set1_ps(invCount)), _mm_setzero_ps());
}

// udn_single for lane `lane` of t.
template <bool BICUBIC>
UDN_ROW_INLINE __m128 single(const Uniforms& u, const Taps4& t, int lane)
{
    if (t.sx[lane] == t.flx[lane] && t.sy[lane] == t.fly[lane]) return fetch(u, t.x0[lane], t.y0[lane]);
    return resolve(sample<BICUBIC>(u, t, lane), 1.0f);
}

// udn_single with the bilinear filter for four pixels at once, displaced by (dx, dy), one pixel per lane and the
// channels in separate registers: the same operations per channel as prepareTaps, sample and resolve. False,
// writing nothing, unless every lane's 2 x 2 taps lie in the direct-read rectangle.
UDN_ROW_INLINE bool bilinearSingle4(const Uniforms& u, __m128 px, __m128 py, __m128 dx, __m128 dy, __m128 (&out)[4])
{
    const __m128 sx = _mm_sub_ps(px, _mm_mul_ps(dx, u.dsX));
    const __m128 sy = _mm_sub_ps(py, _mm_mul_ps(dy, u.dsY));
    const __m128 flx = floor4(sx);
    const __m128 fly = floor4(sy);
    const __m128i x0 = _mm_sub_epi32(floatToInt4(flx, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT), u.srcOx);
    const __m128i y0 = _mm_sub_epi32(floatToInt4(fly, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT), u.srcOy);
    const __m128i outside = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi32(x0, _mm_set1_epi32(u.readX0)), _mm_cmpgt_epi32(x0, _mm_set1_epi32(u.readX1 - 1))),
        _mm_or_si128(_mm_cmplt_epi32(y0, _mm_set1_epi32(u.readY0)), _mm_cmpgt_epi32(y0, _mm_set1_epi32(u.readY1 - 1))));
    if (_mm_movemask_epi8(outside) != 0) return false;
    alignas(16) int xs[4];
    alignas(16) int ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), y0);
    const int pitch = u.frame->srcPitch;
    // Straight copies for the lanes that sit exactly on a pixel centre; when all do, nothing is filtered.
    const int exactMask = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(sx, flx), _mm_cmpeq_ps(sy, fly)));
    __m128 c00[4], c10[4], c01[4], c11[4];
    if (exactMask == 15) {
        for (int lane = 0; lane < 4; ++lane) out[lane] = loadPixel(u.src + (ys[lane] * pitch + xs[lane]));
        return true;
    }
    for (int lane = 0; lane < 4; ++lane) {
        const udn_f4* at = u.src + (ys[lane] * pitch + xs[lane]);
        c00[lane] = loadPixel(at);
        c10[lane] = loadPixel(at + 1);
        c01[lane] = loadPixel(at + pitch);
        c11[lane] = loadPixel(at + pitch + 1);
    }
    // Channel registers: after the transposes v00[0] holds the blue of every lane's c00, v00[3] its alpha.
    __m128 v00[4] = {c00[0], c00[1], c00[2], c00[3]};
    __m128 v10[4] = {c10[0], c10[1], c10[2], c10[3]};
    __m128 v01[4] = {c01[0], c01[1], c01[2], c01[3]};
    __m128 v11[4] = {c11[0], c11[1], c11[2], c11[3]};
    _MM_TRANSPOSE4_PS(v00[0], v00[1], v00[2], v00[3]);
    _MM_TRANSPOSE4_PS(v10[0], v10[1], v10[2], v10[3]);
    _MM_TRANSPOSE4_PS(v01[0], v01[1], v01[2], v01[3]);
    _MM_TRANSPOSE4_PS(v11[0], v11[1], v11[2], v11[3]);
    const __m128 fx = _mm_sub_ps(sx, flx);
    const __m128 fy = _mm_sub_ps(sy, fly);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 w00 = _mm_mul_ps(_mm_sub_ps(one, fx), _mm_sub_ps(one, fy));
    const __m128 w10 = _mm_mul_ps(fx, _mm_sub_ps(one, fy));
    const __m128 w01 = _mm_mul_ps(_mm_sub_ps(one, fx), fy);
    const __m128 w11 = _mm_mul_ps(fx, fy);
    // pa, then pb, pg, pr and the straight sums, each summed left to right as in udn_sample.
    const __m128 pa = weightedSum(v00[3], w00, v10[3], w10, v01[3], w01, v11[3], w11);
    const __m128 bright = _mm_cmpgt_ps(pa, _mm_set1_ps(1e-20f));
    // udn_resolve with invCount 1: the division is done in every lane and kept where pa > 1e-20.
    const __m128 k = _mm_div_ps(_mm_set1_ps(1.0f), pa);
    __m128 channel[4];
    for (int c = 0; c < 3; ++c) {
        const __m128 p = weightedSum(_mm_mul_ps(v00[c], v00[3]), w00, _mm_mul_ps(v10[c], v10[3]), w10,
                                     _mm_mul_ps(v01[c], v01[3]), w01, _mm_mul_ps(v11[c], v11[3]), w11);
        const __m128 straight = weightedSum(v00[c], w00, v10[c], w10, v01[c], w01, v11[c], w11);
        channel[c] = select(bright, _mm_mul_ps(p, k), _mm_mul_ps(straight, one));
    }
    channel[3] = select(bright, _mm_mul_ps(pa, one), _mm_setzero_ps());
    _MM_TRANSPOSE4_PS(channel[0], channel[1], channel[2], channel[3]);
    for (int lane = 0; lane < 4; ++lane) out[lane] = (exactMask & (1 << lane)) ? c00[lane] : channel[lane];
    return true;
}

// The smaller and the larger of two signed 32-bit integers, lane by lane, in SSE2 (which has no pminsd).
UDN_ROW_INLINE __m128i minInt4(__m128i a, __m128i b)
{
    return selectInt(_mm_cmplt_epi32(a, b), a, b);
}

UDN_ROW_INLINE __m128i maxInt4(__m128i a, __m128i b)
{
    return selectInt(_mm_cmpgt_epi32(a, b), a, b);
}

// The bicubic full pass of four pixels (lanes) whose samples all share their first column x0 and horizontal
// fraction and whose first rows lie within ROWS - 4 of each other: the usual case when the displacement is
// vertical. Such a pixel's samples filter ROWS source rows, yMin - 1 to yMin + ROWS - 2, with the same
// horizontal weights, so each row is filtered once (or taken from the span's memo) and each sample combines
// four of them: the same values udn_sample computes, accumulated in the same order as the sharing pass above.
// Positions and weights are computed four pixels at a time as in prepareTaps; a row past the samples' last one
// may be filtered and is then not used. Returns the lanes of `lanes` it evaluated into result; the others are
// left to the general pass.
template <int ROWS>
UDN_ROW_INLINE int coherentBicubicPass(const Uniforms& u, __m128 px, __m128 py, const float (*dxs)[CHUNK],
                                       const float (*dys)[CHUNK], int p, int subsamples, int lanes,
                                       int firstColumn, float invN2, __m128 (&result)[4])
{
    __m128i x0s[MAX_SUBSAMPLES];
    __m128i y0s[MAX_SUBSAMPLES];
    __m128 fxs[MAX_SUBSAMPLES];
    __m128 fys[MAX_SUBSAMPLES];
    __m128i same = _mm_set1_epi32(-1);
    for (int k = 0; k < subsamples; ++k) {
        const __m128 sx = _mm_sub_ps(px, _mm_mul_ps(_mm_load_ps(&dxs[k][p]), u.dsX));
        const __m128 sy = _mm_sub_ps(py, _mm_mul_ps(_mm_load_ps(&dys[k][p]), u.dsY));
        const __m128 flx = floor4(sx);
        const __m128 fly = floor4(sy);
        x0s[k] = _mm_sub_epi32(floatToInt4(flx, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT), u.srcOx);
        y0s[k] = _mm_sub_epi32(floatToInt4(fly, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT), u.srcOy);
        fxs[k] = _mm_sub_ps(sx, flx);
        fys[k] = _mm_sub_ps(sy, fly);
        same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi32(x0s[k], x0s[0]),
                                                 _mm_cmpeq_epi32(_mm_castps_si128(fxs[k]), _mm_castps_si128(fxs[0]))));
    }
    __m128i yMin = y0s[0];
    __m128i yMax = y0s[0];
    for (int k = 1; k < subsamples; ++k) {
        yMin = minInt4(yMin, y0s[k]);
        yMax = maxInt4(yMax, y0s[k]);
    }
    // Within the window, and far enough from the ends of int that no row index below wraps around. yMax - yMin
    // is compared unsigned, which it is exactly even where the signed difference would overflow (the flipped top
    // bit turns SSE2's signed compare into an unsigned one).
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i fits = _mm_and_si128(
        _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(yMax, yMin), flip), _mm_xor_si128(_mm_set1_epi32(ROWS - 3), flip)),
        _mm_and_si128(_mm_cmpgt_epi32(yMin, _mm_set1_epi32(-2147483647 + 2)),
                      _mm_cmplt_epi32(yMax, _mm_set1_epi32(2147483647 - ROWS))));
    const int done = lanes & _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(same, fits)));
    if (done == 0) return 0;

    // The weights of every sample, one register per weight across the lanes, for the broadcasts below.
    alignas(16) float w[MAX_SUBSAMPLES][8][4];
    alignas(16) int base[MAX_SUBSAMPLES][4];
    const __m128 one = _mm_set1_ps(1.0f);
    for (int k = 0; k < subsamples; ++k) {
        const __m128 fx = fxs[k];
        const __m128 fy = fys[k];
        _mm_store_ps(w[k][0], _mm_mul_ps(_mm_sub_ps(one, fx), _mm_sub_ps(one, fy)));
        _mm_store_ps(w[k][1], _mm_mul_ps(fx, _mm_sub_ps(one, fy)));
        _mm_store_ps(w[k][2], _mm_mul_ps(_mm_sub_ps(one, fx), fy));
        _mm_store_ps(w[k][3], _mm_mul_ps(fx, fy));
        for (int j = 0; j < 4; ++j) _mm_store_ps(w[k][4 + j], cubicWeight4(j, fy));
        _mm_store_si128(reinterpret_cast<__m128i*>(base[k]), _mm_sub_epi32(y0s[k], yMin));
    }
    alignas(16) float wx[4][4];
    for (int i = 0; i < 4; ++i) _mm_store_ps(wx[i], cubicWeight4(i, fxs[0]));
    alignas(16) int x0[4];
    alignas(16) int top[4];
    alignas(16) unsigned fxBits[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x0), x0s[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(top), _mm_sub_epi32(yMin, _mm_set1_epi32(1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(fxBits), _mm_castps_si128(fxs[0]));

    for (int lane = 0; lane < 4; ++lane) {
        if (!(done & (1 << lane))) continue;
        const __m128 wx0 = _mm_set1_ps(wx[0][lane]);
        const __m128 wx1 = _mm_set1_ps(wx[1][lane]);
        const __m128 wx2 = _mm_set1_ps(wx[2][lane]);
        const __m128 wx3 = _mm_set1_ps(wx[3][lane]);
        // The window's rows, filtered into the memo's slots where there is a memo, else here.
        const MemoFilteredRow* rows[ROWS];
        MemoFilteredRow local[ROWS];
        MemoColumn* kept = u.memo != nullptr ? u.memo->columns : nullptr;
        if (kept != nullptr) {
            kept += firstColumn + lane;
            keyMemoColumn(*kept, x0[lane], fxBits[lane]);
            for (int r = 0; r < ROWS; ++r) rows[r] = &keptRow(u, *kept, top[lane] + r, wx0, wx1, wx2, wx3);
        } else {
            for (int r = 0; r < ROWS; ++r) {
                filterRowInto(u, x0[lane], top[lane] + r, wx0, wx1, wx2, wx3, local[r]);
                rows[r] = &local[r];
            }
        }
        // The clamp's bounds for a sample whose rows start at the window's first row or at its second: the
        // udn_minf and udn_maxf of its two inner rows' inner taps.
        __m128 lo[ROWS - 3];
        __m128 hi[ROWS - 3];
        for (int b = 0; b < ROWS - 3; ++b) {
            lo[b] = _mm_min_ps(_mm_load_ps(&rows[b + 1]->innerLo.x), _mm_load_ps(&rows[b + 2]->innerLo.x));
            hi[b] = _mm_max_ps(_mm_load_ps(&rows[b + 1]->innerHi.x), _mm_load_ps(&rows[b + 2]->innerHi.x));
        }
        Sample acc{_mm_setzero_ps(), _mm_setzero_ps()};
        for (int k = 0; k < subsamples; ++k) {
            const int b = base[k][lane];
            const MemoFilteredRow* const* r = rows + b;
            const float (*wk)[4] = w[k];
            const __m128 s = weightedSum(
                _mm_load_ps(&r[1]->inner[0].x), _mm_set1_ps(wk[0][lane]), _mm_load_ps(&r[1]->inner[1].x),
                _mm_set1_ps(wk[1][lane]), _mm_load_ps(&r[2]->inner[0].x), _mm_set1_ps(wk[2][lane]),
                _mm_load_ps(&r[2]->inner[1].x), _mm_set1_ps(wk[3][lane]));
            __m128 v = _mm_setzero_ps();
            for (int j = 0; j < 4; ++j) {
                v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(&r[j]->sum.x), _mm_set1_ps(wk[4 + j][lane])));
            }
            acc.p = _mm_add_ps(acc.p, _mm_min_ps(_mm_max_ps(v, lo[b]), hi[b]));
            acc.s = _mm_add_ps(acc.s, s);
        }
        result[lane] = resolve(acc, invN2);
    }
    return done;
}

// udn_compute_pixel for pixels xBegin to xBegin + count - 1 of row y; count is at most CHUNK.
template <bool BICUBIC>
void evaluateChunk(const Uniforms& u, int y, int spanBegin, int xBegin, int count, udn_f4* row)
{
    const UDNFrame* frame = u.frame;
    const int n = frame->samplesPerAxis;
    const int subsamples = n <= 1 ? 1 : n * n;
    alignas(16) float dxs[MAX_SUBSAMPLES][CHUNK];
    alignas(16) float dys[MAX_SUBSAMPLES][CHUNK];
    const float cy = static_cast<float>(y + frame->dstOy) + 0.5f;
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    for (int k = 0; k < subsamples; ++k) {
        const int i = n <= 1 ? 0 : k % n;
        const int j = n <= 1 ? 0 : k / n;
        const float ly = n <= 1 ? cy * frame->invDsY : (cy + udn_sub_y(n, i, j)) * frame->invDsY;
        const __m128 ly4 = _mm_set1_ps(ly);
        const __m128 ry4 = _mm_set1_ps(ly - frame->startY);
        const __m128 subX = _mm_set1_ps(n <= 1 ? 0.0f : udn_sub_x(n, i, j));
        for (int p = 0; p < count; p += 4) {
            const __m128i layerX = _mm_add_epi32(_mm_set1_epi32(xBegin + p + frame->dstOx), lanes);
            const __m128 cx = _mm_add_ps(_mm_cvtepi32_ps(layerX), _mm_set1_ps(0.5f));
            const __m128 lx = n <= 1 ? _mm_mul_ps(cx, u.invDsX) : _mm_mul_ps(_mm_add_ps(cx, subX), u.invDsX);
            displace4(u, k, xBegin + p - spanBegin, lx, ly4, ry4, &dxs[k][p], &dys[k][p]);
        }
    }

    const float invN2 = n > 1 ? 1.0f / static_cast<float>(n * n) : 1.0f;
    const __m128 py = _mm_set1_ps(static_cast<float>(y + frame->dstOy));
    for (int p = 0; p < count; p += 4) {
        const int lanesUsed = count - p < 4 ? count - p : 4;
        const __m128 px = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(xBegin + p + frame->dstOx), lanes));
        // The displacement of each pixel that takes one sample; oneMask says which do.
        __m128 oneDx = _mm_load_ps(&dxs[0][p]);
        __m128 oneDy = _mm_load_ps(&dys[0][p]);
        int oneMask = 15;
        if (n > 1) {
            __m128 minX = _mm_set1_ps(3.0e38f);
            __m128 minY = _mm_set1_ps(3.0e38f);
            __m128 maxX = _mm_set1_ps(-3.0e38f);
            __m128 maxY = _mm_set1_ps(-3.0e38f);
            __m128 sumX = _mm_setzero_ps();
            __m128 sumY = _mm_setzero_ps();
            for (int k = 0; k < subsamples; ++k) {
                const __m128 dx = _mm_load_ps(&dxs[k][p]);
                const __m128 dy = _mm_load_ps(&dys[k][p]);
                minX = _mm_min_ps(minX, dx);
                maxX = _mm_max_ps(maxX, dx);
                minY = _mm_min_ps(minY, dy);
                maxY = _mm_max_ps(maxY, dy);
                sumX = _mm_add_ps(sumX, dx);
                sumY = _mm_add_ps(sumY, dy);
            }
            const __m128 one =
                _mm_and_ps(_mm_cmple_ps(_mm_mul_ps(_mm_sub_ps(maxX, minX), u.dsX), u.spreadLimit),
                           _mm_cmple_ps(_mm_mul_ps(_mm_sub_ps(maxY, minY), u.dsY), u.spreadLimit));
            oneMask = _mm_movemask_ps(one);
            const __m128 inv = _mm_set1_ps(invN2);
            oneDx = select(_mm_cmpeq_ps(minX, maxX), minX, _mm_mul_ps(sumX, inv));
            oneDy = select(_mm_cmpeq_ps(minY, maxY), minY, _mm_mul_ps(sumY, inv));
        }
        const int usedMask = (1 << lanesUsed) - 1;
        oneMask &= usedMask;
        int fullMask = ~oneMask & usedMask;

        __m128 result[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        Taps4 taps;
        if (oneMask != 0) {
            if (BICUBIC || oneMask != 15 || !bilinearSingle4(u, px, py, oneDx, oneDy, result)) {
                prepareTaps<BICUBIC>(u, px, py, oneDx, oneDy, taps);
                for (int lane = 0; lane < 4; ++lane) {
                    if (oneMask & (1 << lane)) result[lane] = single<BICUBIC>(u, taps, lane);
                }
            }
        }
        if (BICUBIC && fullMask != 0) {
            const int column = xBegin + p - spanBegin;
            fullMask &= ~(n == 2 ? coherentBicubicPass<5>(u, px, py, dxs, dys, p, subsamples, fullMask, column,
                                                           invN2, result)
                                 : coherentBicubicPass<6>(u, px, py, dxs, dys, p, subsamples, fullMask, column,
                                                           invN2, result));
        }
        if (fullMask != 0) {
            Taps4 all[MAX_SUBSAMPLES];
            for (int k = 0; k < subsamples; ++k) {
                prepareTaps<BICUBIC>(u, px, py, _mm_load_ps(&dxs[k][p]), _mm_load_ps(&dys[k][p]), all[k]);
            }
            for (int lane = 0; lane < 4; ++lane) {
                if (!(fullMask & (1 << lane))) continue;
                Sample acc{_mm_setzero_ps(), _mm_setzero_ps()};
                MemoColumn* kept = nullptr;
                if (u.memo != nullptr && u.memo->columns != nullptr) {
                    kept = u.memo->columns + (xBegin + p + lane - spanBegin);
                }
                if (!BICUBIC || !sharedRowsPass(u, all, subsamples, lane, kept, acc)) {
                    for (int k = 0; k < subsamples; ++k) {
                        const Sample s = sample<BICUBIC>(u, all[k], lane);
                        acc.p = _mm_add_ps(acc.p, s.p);
                        acc.s = _mm_add_ps(acc.s, s.s);
                    }
                }
                result[lane] = resolve(acc, invN2);
            }
        }
        for (int lane = 0; lane < lanesUsed; ++lane) {
            const int x = xBegin + p + lane;
            __m128 value = result[lane];
            if (frame->showFalloff) {
                alignas(16) float c[4];
                _mm_store_ps(c, value);
                const float cx = static_cast<float>(x + frame->dstOx) + 0.5f;
                value = toVector(udn_overlay(frame, udn_px(c[0], c[1], c[2], c[3]), cx * frame->invDsX,
                                             cy * frame->invDsY));
            }
            _mm_storeu_ps(&row[x].x, value);
        }
    }
}

}  // namespace

// Pixels xBegin to xEnd - 1 of row y into row (indexed from the row's pixel 0), with computeRow's values;
// frame->samplesPerAxis is at most 4 and 0 <= xBegin <= xEnd <= dstW.
void evaluateSpanKernel(const UDNFrame* frame, const udn_f4* src, int y, int xBegin, int xEnd, udn_f4* row,
                        const RowSpanMemoView* memo)
{
    const Uniforms u = makeUniforms(frame, src, memo);
    // Memo columns count from the memo's first pixel, which is the span's.
    const int spanBegin = memo != nullptr ? memo->xBegin : xBegin;
    for (int x = xBegin; x < xEnd; x += CHUNK) {
        const int count = xEnd - x < CHUNK ? xEnd - x : CHUNK;
        if (frame->bicubic) {
            evaluateChunk<true>(u, y, spanBegin, x, count, row);
        } else {
            evaluateChunk<false>(u, y, spanBegin, x, count, row);
        }
    }
}

}  // namespace UDN_ROW_KERNEL
}  // namespace udn
