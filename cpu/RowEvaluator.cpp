// Output rows evaluated a chunk of pixels at a time. Every step mirrors a function of the device source operation
// by operation: the same operations in the same order and grouping, and the same comparison forms, since the
// operand a false comparison returns decides -0 and NaN. Only the amount of shared work changes, never a result:
// - the displacements of a chunk are computed four pixels at a time; SSE lanes are IEEE single-precision
//   operations rounded one by one, like the scalar ones, and nothing is contracted;
// - the n x n displacements of a pixel are kept from the spread test for the full pass instead of evaluated
//   twice: the same function of the same inputs gives the same values;
// - a filtered sample carries its four channels in one register, each lane doing its own channel's operations;
// - taps inside both the buffer and the layer extent are read directly, since every edge rule is the identity
//   there.
// What has no vector form here (the other wave shapes, pinning at the layer's edges, the overlay, taps near the
// edges, exact copies) calls the device function itself.
#include "cpu/RowEvaluator.h"

#include "engine/ComputeRow.h"
#include "engine/UDNDevice.h"

#if defined(__SSE2__) || defined(_M_X64)
#define UDN_ROW_SSE2 1
#include <emmintrin.h>
#else
#define UDN_ROW_SSE2 0
#endif

namespace udn {

#if UDN_ROW_SSE2
namespace {

constexpr int CHUNK = 64;           // pixels per chunk: a multiple of 4, small enough to keep the cache in L1
constexpr int MAX_SUBSAMPLES = 16;  // n x n for the largest grid the frame builder makes

inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128i selectInt(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128 lane3Mask()
{
    return _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
}

// UDN_FLOOR without a library call: exact below 2^23, where truncation is exact; an integer (-0 included) is its
// own floor, and so is anything at or above 2^23, an infinity or a NaN.
inline __m128 floor4(__m128 v)
{
    const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    __m128 r = select(_mm_cmpgt_ps(t, v), _mm_sub_ps(t, _mm_set1_ps(1.0f)), t);
    r = select(_mm_cmpeq_ps(t, v), v, r);
    return select(_mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f)), r, v);
}

inline float floor1(float v)
{
    const float magnitude = v < 0.0f ? -v : v;
    if (!(magnitude < 8388608.0f)) return v;
    const float t = static_cast<float>(static_cast<int>(v));
    if (t == v) return v;
    return t > v ? t - 1.0f : t;
}

// udn_sin_cycle, four lanes.
inline __m128 sinCycle4(__m128 f)
{
    const __m128 t = _mm_mul_ps(f, _mm_set1_ps(4.0f));
    __m128i q = _mm_cvttps_epi32(t);
    const __m128i three = _mm_set1_epi32(3);
    q = selectInt(_mm_cmpgt_epi32(q, three), three, q);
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

// udn_wave; shapes other than the sine go lane by lane through the device function.
inline __m128 wave4(const UDNFrame* frame, __m128 cyc)
{
    if (frame->waveType == UDN_WAVE_SINE) {
        __m128 ph = _mm_sub_ps(cyc, floor4(cyc));
        ph = select(_mm_cmpge_ps(ph, _mm_set1_ps(1.0f)), _mm_setzero_ps(), ph);
        return sinCycle4(ph);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, cyc);
    for (float& lane : lanes) lane = udn_wave(frame, lane);
    return _mm_load_ps(lanes);
}

// udn_absf: v < 0 ? -v : v, which keeps -0 as it is.
inline __m128 abs4(__m128 v)
{
    return select(_mm_cmplt_ps(v, _mm_setzero_ps()), _mm_xor_ps(v, _mm_set1_ps(-0.0f)), v);
}

// udn_pin_weight; pinning at the layer's edges goes lane by lane through the device function.
inline __m128 pinWeight4(const UDNFrame* frame, __m128 lx, __m128 ly, __m128 rx, __m128 ry)
{
    const int mode = frame->pinMode;
    if (mode == UDN_PIN_NONE) return _mm_set1_ps(1.0f);
    if (mode < UDN_PIN_START_LINE) {
        alignas(16) float l[4], m[4], r[4], s[4], w[4];
        _mm_store_ps(l, lx);
        _mm_store_ps(m, ly);
        _mm_store_ps(r, rx);
        _mm_store_ps(s, ry);
        for (int k = 0; k < 4; ++k) w[k] = udn_pin_weight(frame, l[k], m[k], r[k], s[k]);
        return _mm_load_ps(w);
    }
    __m128 distance;
    if (mode == UDN_PIN_START_RADIAL) {
        distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry)));
    } else {
        distance = _mm_add_ps(_mm_mul_ps(rx, _mm_set1_ps(frame->falX)), _mm_mul_ps(ry, _mm_set1_ps(frame->falY)));
        if (mode == UDN_PIN_START_BOTH) distance = abs4(distance);
    }
    const __m128 s = _mm_sub_ps(distance, _mm_set1_ps(frame->falStart));
    __m128 t;
    if (frame->invFalLength <= 0.0f) {
        t = _mm_set1_ps(1.0f);
    } else {
        t = _mm_min_ps(_mm_mul_ps(s, _mm_set1_ps(frame->invFalLength)), _mm_set1_ps(1.0f));
    }
    t = select(_mm_cmple_ps(s, _mm_setzero_ps()), _mm_setzero_ps(), t);
    __m128 w = t;
    if (frame->falCurve == UDN_CURVE_SMOOTH) {
        w = _mm_mul_ps(_mm_mul_ps(t, t), _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), t)));
    } else if (frame->falCurve == UDN_CURVE_EASE_IN) {
        w = _mm_mul_ps(t, t);
    } else if (frame->falCurve == UDN_CURVE_EASE_OUT) {
        w = _mm_mul_ps(t, _mm_sub_ps(_mm_set1_ps(2.0f), t));
    }
    if (frame->invertFalloff) w = _mm_sub_ps(_mm_set1_ps(1.0f), w);
    return _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(frame->pinStrength), _mm_sub_ps(_mm_set1_ps(1.0f), w)));
}

// udn_displace at four layer positions.
inline void displace4(const UDNFrame* frame, __m128 lx, __m128 ly, float* dx, float* dy)
{
    const __m128 rx = _mm_sub_ps(lx, _mm_set1_ps(frame->startX));
    const __m128 ry = _mm_sub_ps(ly, _mm_set1_ps(frame->startY));
    const __m128 along = _mm_add_ps(_mm_mul_ps(rx, _mm_set1_ps(frame->dirX)), _mm_mul_ps(ry, _mm_set1_ps(frame->dirY)));
    const __m128 cyc = _mm_add_ps(_mm_mul_ps(along, _mm_set1_ps(frame->invWidth)), _mm_set1_ps(frame->phaseFrac));
    const __m128 amp = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(frame->height), wave4(frame, cyc)),
                                  pinWeight4(frame, lx, ly, rx, ry));
    _mm_store_ps(dx, _mm_mul_ps(amp, _mm_set1_ps(frame->nrmX)));
    _mm_store_ps(dy, _mm_mul_ps(amp, _mm_set1_ps(frame->nrmY)));
}

// The buffer indices, inclusive, at which udn_fetch reads the buffer unchanged: inside the buffer and, for the
// edge rules that remap, inside the layer extent. Empty when there are none.
struct DirectReads {
    int x0, x1, y0, y1;
};

DirectReads directReads(const UDNFrame* frame)
{
    DirectReads r{0, frame->srcW - 1, 0, frame->srcH - 1};
    const int mode = frame->edgeMode;
    if (mode == UDN_EDGE_REPEAT || mode == UDN_EDGE_MIRROR || mode == UDN_EDGE_WRAP) {
        if (frame->domX0 > r.x0) r.x0 = frame->domX0;
        if (frame->domX1 - 1 < r.x1) r.x1 = frame->domX1 - 1;
        if (frame->domY0 > r.y0) r.y0 = frame->domY0;
        if (frame->domY1 - 1 < r.y1) r.y1 = frame->domY1 - 1;
    }
    return r;
}

inline __m128 toVector(UDNPx p)
{
    return _mm_setr_ps(p.b, p.g, p.r, p.a);
}

inline __m128 loadPixel(const udn_f4* p)
{
    return _mm_loadu_ps(&p->x);
}

// (b a, g a, r a, a): the premultiplied terms of udn_sample; the alpha lane is alpha itself.
inline __m128 premultiply(__m128 c)
{
    const __m128 alpha = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3));
    return select(lane3Mask(), c, _mm_mul_ps(c, alpha));
}

// The sums of udn_sample: p holds (pb, pg, pr, pa), s holds (sb, sg, sr) and an unused lane.
struct Sample {
    __m128 p;
    __m128 s;
};

// a0 w0 + a1 w1 + a2 w2 + a3 w3, summed left to right.
inline __m128 weightedSum(__m128 a0, __m128 w0, __m128 a1, __m128 w1, __m128 a2, __m128 w2, __m128 a3, __m128 w3)
{
    __m128 sum = _mm_add_ps(_mm_mul_ps(a0, w0), _mm_mul_ps(a1, w1));
    sum = _mm_add_ps(sum, _mm_mul_ps(a2, w2));
    return _mm_add_ps(sum, _mm_mul_ps(a3, w3));
}

// The taps of one sample, taps[j][i] the pixel at (x0 - 1 + i, y0 - 1 + j); the bilinear filter reads only the
// inner 2 x 2. Inside the direct-read rectangle they come straight from the buffer, elsewhere from udn_fetch.
template <bool BICUBIC>
inline void loadTaps(const UDNFrame* frame, const udn_f4* src, const DirectReads& reads, int x0, int y0,
                     __m128 (&taps)[4][4])
{
    constexpr int FIRST = BICUBIC ? 0 : 1;
    constexpr int LAST = BICUBIC ? 3 : 2;
    // In 64 bits: a position far outside the buffer must not wrap around into it.
    const long long left = static_cast<long long>(x0) - 1 + FIRST;
    const long long top = static_cast<long long>(y0) - 1 + FIRST;
    if (left >= reads.x0 && left + (LAST - FIRST) <= reads.x1 && top >= reads.y0 && top + (LAST - FIRST) <= reads.y1) {
        const int pitch = frame->srcPitch;
        for (int j = FIRST; j <= LAST; ++j) {
            const udn_f4* rowStart = src + ((y0 - 1 + j) * pitch + x0 - 1);
            for (int i = FIRST; i <= LAST; ++i) taps[j][i] = loadPixel(rowStart + i);
        }
    } else {
        for (int j = FIRST; j <= LAST; ++j) {
            for (int i = FIRST; i <= LAST; ++i) taps[j][i] = toVector(udn_fetch(src, frame, x0 - 1 + i, y0 - 1 + j));
        }
    }
}

// udn_sample at (sx, sy), whose floors the caller has already taken.
template <bool BICUBIC>
inline Sample sample(const UDNFrame* frame, const udn_f4* src, const DirectReads& reads, float sx, float sy,
                     float flx, float fly)
{
    const int x0 = static_cast<int>(flx) - frame->srcOx;
    const int y0 = static_cast<int>(fly) - frame->srcOy;
    const float fx = sx - flx;
    const float fy = sy - fly;
    __m128 taps[4][4];
    loadTaps<BICUBIC>(frame, src, reads, x0, y0, taps);
    const __m128 c00 = taps[1][1];
    const __m128 c10 = taps[1][2];
    const __m128 c01 = taps[2][1];
    const __m128 c11 = taps[2][2];
    const __m128 w00 = _mm_set1_ps((1.0f - fx) * (1.0f - fy));
    const __m128 w10 = _mm_set1_ps(fx * (1.0f - fy));
    const __m128 w01 = _mm_set1_ps((1.0f - fx) * fy);
    const __m128 w11 = _mm_set1_ps(fx * fy);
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
    const __m128 wx0 = _mm_set1_ps(udn_cubic_w(0, fx));
    const __m128 wx1 = _mm_set1_ps(udn_cubic_w(1, fx));
    const __m128 wx2 = _mm_set1_ps(udn_cubic_w(2, fx));
    const __m128 wx3 = _mm_set1_ps(udn_cubic_w(3, fx));
    __m128 p = _mm_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        const __m128 r = weightedSum(premultiply(taps[j][0]), wx0, premultiply(taps[j][1]), wx1,
                                     premultiply(taps[j][2]), wx2, premultiply(taps[j][3]), wx3);
        p = _mm_add_ps(p, _mm_mul_ps(r, _mm_set1_ps(udn_cubic_w(j, fy))));
    }
    // _mm_min_ps(a, b) is a < b ? a : b and _mm_max_ps(a, b) is a > b ? a : b: udn_minf and udn_maxf.
    const __m128 lo = _mm_min_ps(_mm_min_ps(p00, p10), _mm_min_ps(p01, p11));
    const __m128 hi = _mm_max_ps(_mm_max_ps(p00, p10), _mm_max_ps(p01, p11));
    out.p = _mm_min_ps(_mm_max_ps(p, lo), hi);
    return out;
}

inline float lane3(__m128 v)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

// udn_resolve.
inline __m128 resolve(const Sample& s, float invCount)
{
    const float pa = lane3(s.p);
    const float a = pa * invCount;
    if (pa > 1e-20f) {
        const float k = 1.0f / pa;
        return select(lane3Mask(), _mm_set1_ps(a), _mm_mul_ps(s.p, _mm_set1_ps(k)));
    }
    return select(lane3Mask(), _mm_setzero_ps(), _mm_mul_ps(s.s, _mm_set1_ps(invCount)));
}

// udn_single.
template <bool BICUBIC>
inline __m128 single(const UDNFrame* frame, const udn_f4* src, const DirectReads& reads, int x, int y, float dx,
                     float dy)
{
    const float sx = static_cast<float>(x + frame->dstOx) - dx * frame->dsX;
    const float sy = static_cast<float>(y + frame->dstOy) - dy * frame->dsY;
    const float flx = floor1(sx);
    const float fly = floor1(sy);
    if (sx == flx && sy == fly) {
        return toVector(
            udn_fetch(src, frame, static_cast<int>(flx) - frame->srcOx, static_cast<int>(fly) - frame->srcOy));
    }
    return resolve(sample<BICUBIC>(frame, src, reads, sx, sy, flx, fly), 1.0f);
}

// udn_compute_pixel for pixels xBegin to xBegin + count - 1 of row y; count is at most CHUNK.
template <bool BICUBIC>
void evaluateChunk(const UDNFrame* frame, const udn_f4* src, const DirectReads& reads, int y, int xBegin, int count,
                   udn_f4* row)
{
    const int n = frame->samplesPerAxis;
    const int subsamples = n <= 1 ? 1 : n * n;
    alignas(16) float dxs[MAX_SUBSAMPLES][CHUNK];
    alignas(16) float dys[MAX_SUBSAMPLES][CHUNK];
    const float cy = static_cast<float>(y + frame->dstOy) + 0.5f;
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    for (int k = 0; k < subsamples; ++k) {
        const int i = n <= 1 ? 0 : k % n;
        const int j = n <= 1 ? 0 : k / n;
        const float subX = n <= 1 ? 0.0f : udn_sub_x(n, i, j);
        const __m128 ly = _mm_set1_ps(n <= 1 ? cy * frame->invDsY : (cy + udn_sub_y(n, i, j)) * frame->invDsY);
        for (int p = 0; p < count; p += 4) {
            const __m128i layerX = _mm_add_epi32(_mm_set1_epi32(xBegin + p + frame->dstOx), lanes);
            const __m128 cx = _mm_add_ps(_mm_cvtepi32_ps(layerX), _mm_set1_ps(0.5f));
            const __m128 lx = n <= 1 ? _mm_mul_ps(cx, _mm_set1_ps(frame->invDsX))
                                     : _mm_mul_ps(_mm_add_ps(cx, _mm_set1_ps(subX)), _mm_set1_ps(frame->invDsX));
            displace4(frame, lx, ly, &dxs[k][p], &dys[k][p]);
        }
    }

    // The spread test of every pixel, and the displacement of the pixels that take one sample.
    alignas(16) float oneDx[CHUNK];
    alignas(16) float oneDy[CHUNK];
    alignas(16) int takesOne[CHUNK];
    const float invN2 = n > 1 ? 1.0f / static_cast<float>(n * n) : 1.0f;
    if (n > 1) {
        for (int p = 0; p < count; p += 4) {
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
            const __m128 limit = _mm_set1_ps(frame->spreadLimit);
            const __m128 one =
                _mm_and_ps(_mm_cmple_ps(_mm_mul_ps(_mm_sub_ps(maxX, minX), _mm_set1_ps(frame->dsX)), limit),
                           _mm_cmple_ps(_mm_mul_ps(_mm_sub_ps(maxY, minY), _mm_set1_ps(frame->dsY)), limit));
            _mm_store_si128(reinterpret_cast<__m128i*>(&takesOne[p]), _mm_castps_si128(one));
            const __m128 inv = _mm_set1_ps(invN2);
            _mm_store_ps(&oneDx[p], select(_mm_cmpeq_ps(minX, maxX), minX, _mm_mul_ps(sumX, inv)));
            _mm_store_ps(&oneDy[p], select(_mm_cmpeq_ps(minY, maxY), minY, _mm_mul_ps(sumY, inv)));
        }
    }

    for (int p = 0; p < count; ++p) {
        const int x = xBegin + p;
        __m128 result;
        if (n <= 1) {
            result = single<BICUBIC>(frame, src, reads, x, y, dxs[0][p], dys[0][p]);
        } else if (takesOne[p]) {
            result = single<BICUBIC>(frame, src, reads, x, y, oneDx[p], oneDy[p]);
        } else {
            Sample acc{_mm_setzero_ps(), _mm_setzero_ps()};
            const float px = static_cast<float>(x + frame->dstOx);
            const float py = static_cast<float>(y + frame->dstOy);
            for (int k = 0; k < subsamples; ++k) {
                const float sx = px - dxs[k][p] * frame->dsX;
                const float sy = py - dys[k][p] * frame->dsY;
                const Sample s = sample<BICUBIC>(frame, src, reads, sx, sy, floor1(sx), floor1(sy));
                acc.p = _mm_add_ps(acc.p, s.p);
                acc.s = _mm_add_ps(acc.s, s.s);
            }
            result = resolve(acc, invN2);
        }
        if (frame->showFalloff) {
            alignas(16) float c[4];
            _mm_store_ps(c, result);
            const float cx = static_cast<float>(x + frame->dstOx) + 0.5f;
            result = toVector(udn_overlay(frame, udn_px(c[0], c[1], c[2], c[3]), cx * frame->invDsX,
                                          cy * frame->invDsY));
        }
        _mm_storeu_ps(&row[x].x, result);
    }
}

}  // namespace

void evaluateRow(const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row)
{
    if (frame->samplesPerAxis > 4) {
        computeRow(frame, src, y, row);
        return;
    }
    const DirectReads reads = directReads(frame);
    for (int x = 0; x < frame->dstW; x += CHUNK) {
        const int count = frame->dstW - x < CHUNK ? frame->dstW - x : CHUNK;
        if (frame->bicubic) {
            evaluateChunk<true>(frame, src, reads, y, x, count, row);
        } else {
            evaluateChunk<false>(frame, src, reads, y, x, count, row);
        }
    }
}

#else

void evaluateRow(const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row)
{
    computeRow(frame, src, y, row);
}

#endif

}  // namespace udn
