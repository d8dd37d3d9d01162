// The row kernel's filtering: udn_fetch, udn_sample and udn_resolve for one pixel's samples, a sample's four
// channels in one register. A bicubic sample is built from its four filtered source rows (each row's
// premultiplied horizontal sum, its inner taps and their bounds), so that samples which share rows share their
// filtering, and one accumulation serves every pass.
// Part of the row kernel: included by RowKernel.h only, once per instruction set.
#pragma once

#include "cpu/RowKernelTaps.h"

namespace udn {
namespace UDN_ROW_KERNEL {
namespace {

// udn_fetch: straight from the buffer inside the direct-read rectangle, else the device function.
UDN_ROW_INLINE Px fetch(const Uniforms& u, int ix, int iy)
{
    if (ix >= u.readX0 && ix <= u.readX1 && iy >= u.readY0 && iy <= u.readY1) {
        return loadPx(u.src + (iy * u.frame->srcPitch + ix));
    }
    return toPx(udn_fetch(u.src, u.frame, ix, iy));
}

// (b a, g a, r a, a): the premultiplied terms of udn_sample; the alpha lane is alpha itself.
UDN_ROW_INLINE Px premultiply(Px c)
{
    const Px alpha = pxAlpha(c);
    return withLane3(pxMul(c, alpha), c);
}

UDN_ROW_INLINE Px broadcast(float v)
{
    return pxSet(v);
}

// The sums of udn_sample: p holds (pb, pg, pr, pa), s holds (sb, sg, sr) and an unused lane.
struct Sample {
    Px p;
    Px s;
};

UDN_ROW_INLINE void accumulate(Sample& acc, const Sample& s)
{
    acc.p = pxAdd(acc.p, s.p);
    acc.s = pxAdd(acc.s, s.s);
}

// a0 w0 + a1 w1 + a2 w2 + a3 w3, summed left to right.
UDN_ROW_INLINE Px weightedSum(Px a0, Px w0, Px a1, Px w1, Px a2, Px w2, Px a3, Px w3)
{
    Px sum = pxAdd(pxMul(a0, w0), pxMul(a1, w1));
    sum = pxAdd(sum, pxMul(a2, w2));
    return pxAdd(sum, pxMul(a3, w3));
}

// Source row yy of a bicubic sample whose first column is x0 (buffer indices), filtered: its two inner taps
// straight (x0 and x0 + 1), the premultiplied sum of its four taps (x0 - 1 to x0 + 2) with the horizontal
// weights wx (the rb, rg, rr, ra of udn_sample), and the udn_minf and udn_maxf of the inner taps premultiplied:
// the first level of the clamp's nesting.
UDN_ROW_INLINE void filterRow(const Uniforms& u, int x0, int yy, const Px (&wx)[4], MemoFilteredRow& out)
{
    Px taps[4];
    // In 64 bits: a position far outside the buffer must not wrap around into it.
    const long long left = static_cast<long long>(x0) - 1;
    if (left >= u.readX0 && left + 3 <= u.readX1 && yy >= u.readY0 && yy <= u.readY1) {
        const udn_f4* start = u.src + (yy * u.frame->srcPitch + x0 - 1);
        for (int i = 0; i < 4; ++i) taps[i] = loadPx(start + i);
    } else {
        for (int i = 0; i < 4; ++i) taps[i] = toPx(udn_fetch(u.src, u.frame, x0 - 1 + i, yy));
    }
    const Px p1 = premultiply(taps[1]);
    const Px p2 = premultiply(taps[2]);
    pxStore(out.inner[0], taps[1]);
    pxStore(out.inner[1], taps[2]);
    pxStore(out.sum,
                 weightedSum(premultiply(taps[0]), wx[0], p1, wx[1], p2, wx[2], premultiply(taps[3]), wx[3]));
    pxStore(out.innerLo, pxMin(p1, p2));
    pxStore(out.innerHi, pxMax(p1, p2));
}

// The clamp's bounds for a sample whose inner rows are r1 and r2: lo = min(min(p00, p10), min(p01, p11)) and
// hi likewise, p00 and p10 being r1's inner taps premultiplied, p01 and p11 r2's. pxMin and pxMax are udn_minf
// and udn_maxf.
UDN_ROW_INLINE void clampBounds(const MemoFilteredRow& r1, const MemoFilteredRow& r2, Px& lo, Px& hi)
{
    lo = pxMin(pxLoad(r1.innerLo), pxLoad(r2.innerLo));
    hi = pxMax(pxLoad(r1.innerHi), pxLoad(r2.innerHi));
}

// The premultiplied sums of udn_sample with the bicubic filter for lane `lane` of w, from its filtered source rows
// r[0] to r[3] (rows y0 - 1 to y0 + 2) and its clamp bounds: the rows' sums accumulated from zero, clamped.
UDN_ROW_INLINE Px bicubicPremultiplied(const MemoFilteredRow* r, const float (*w)[W], int lane, Px lo, Px hi)
{
    Px p = pxZero();
    for (int j = 0; j < 4; ++j) p = pxAdd(p, pxMul(pxLoad(r[j].sum), broadcast(w[WY0 + j][lane])));
    return pxMin(pxMax(p, lo), hi);
}

// The straight sums of the same sample, from the inner taps of r[1] and r[2]. udn_resolve reads them only when the
// premultiplied alpha is not above 1e-20, so the passes that share rows compute them only then: the same values
// whenever they are computed.
UDN_ROW_INLINE Px bicubicStraight(const MemoFilteredRow* r, const float (*w)[W], int lane)
{
    return weightedSum(pxLoad(r[1].inner[0]), broadcast(w[W00][lane]), pxLoad(r[1].inner[1]),
                       broadcast(w[W10][lane]), pxLoad(r[2].inner[0]), broadcast(w[W01][lane]),
                       pxLoad(r[2].inner[1]), broadcast(w[W11][lane]));
}

// The whole sample: udn_sample computes the straight sums first, then the premultiplied ones.
UDN_ROW_INLINE Sample bicubicFromRows(const MemoFilteredRow* r, const float (*w)[W], int lane, Px lo, Px hi)
{
    Sample out;
    out.s = bicubicStraight(r, w, lane);
    out.p = bicubicPremultiplied(r, w, lane, lo, hi);
    return out;
}

// Whether udn_resolve takes the premultiplied sums of acc (pa > 1e-20) rather than its straight ones.
UDN_ROW_INLINE bool resolvesPremultiplied(Px p)
{
    return lane3(p) > 1e-20f;
}

UDN_ROW_INLINE void horizontalWeights(const Taps& t, int lane, Px (&wx)[4])
{
    for (int i = 0; i < 4; ++i) wx[i] = broadcast(t.wx[i][lane]);
}

// The four source rows of the bicubic sample in lane `lane` of t, filtered, and its clamp bounds.
struct SampleRows {
    MemoFilteredRow rows[4];
    Px lo, hi;

    UDN_ROW_INLINE SampleRows(const Uniforms& u, const Taps& t, int lane)
    {
        Px wx[4];
        horizontalWeights(t, lane, wx);
        for (int j = 0; j < 4; ++j) filterRow(u, t.x0[lane], t.y0[lane] - 1 + j, wx, rows[j]);
        clampBounds(rows[1], rows[2], lo, hi);
    }
};

// udn_sample for lane `lane` of t, on its own.
template <bool BICUBIC>
UDN_ROW_INLINE Sample sample(const Uniforms& u, const Taps& t, int lane)
{
    const int x0 = t.x0[lane];
    const int y0 = t.y0[lane];
    if (BICUBIC) {
        const SampleRows rows(u, t, lane);
        return bicubicFromRows(rows.rows, t.w, lane, rows.lo, rows.hi);
    }
    Px c[2][2];
    const long long right = static_cast<long long>(x0) + 1;
    const long long bottom = static_cast<long long>(y0) + 1;
    if (x0 >= u.readX0 && right <= u.readX1 && y0 >= u.readY0 && bottom <= u.readY1) {
        const udn_f4* at = u.src + (y0 * u.frame->srcPitch + x0);
        c[0][0] = loadPx(at);
        c[0][1] = loadPx(at + 1);
        c[1][0] = loadPx(at + u.frame->srcPitch);
        c[1][1] = loadPx(at + u.frame->srcPitch + 1);
    } else {
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) c[j][i] = toPx(udn_fetch(u.src, u.frame, x0 + i, y0 + j));
        }
    }
    const Px w00 = broadcast(t.w[W00][lane]);
    const Px w10 = broadcast(t.w[W10][lane]);
    const Px w01 = broadcast(t.w[W01][lane]);
    const Px w11 = broadcast(t.w[W11][lane]);
    Sample out;
    out.s = weightedSum(c[0][0], w00, c[0][1], w10, c[1][0], w01, c[1][1], w11);
    out.p = weightedSum(premultiply(c[0][0]), w00, premultiply(c[0][1]), w10, premultiply(c[1][0]), w01,
                        premultiply(c[1][1]), w11);
    return out;
}

// udn_resolve.
UDN_ROW_INLINE Px resolve(const Sample& s, float invCount)
{
    const float pa = lane3(s.p);
    const float a = pa * invCount;
    if (pa > 1e-20f) {
        const float k = 1.0f / pa;
        return withLane3(pxMul(s.p, pxSet(k)), pxSet(a));
    }
    return withLane3(pxMul(s.s, pxSet(invCount)), pxZero());
}

// udn_single for lane `lane` of t.
template <bool BICUBIC>
UDN_ROW_INLINE Px single(const Uniforms& u, const Taps& t, int lane)
{
    if (t.sx[lane] == t.flx[lane] && t.sy[lane] == t.fly[lane]) return fetch(u, t.x0[lane], t.y0[lane]);
    if (BICUBIC) {
        // The straight sums only when udn_resolve reads them.
        const SampleRows rows(u, t, lane);
        Sample s{bicubicPremultiplied(rows.rows, t.w, lane, rows.lo, rows.hi), pxZero()};
        if (!resolvesPremultiplied(s.p)) s.s = bicubicStraight(rows.rows, t.w, lane);
        return resolve(s, 1.0f);
    }
    return resolve(sample<BICUBIC>(u, t, lane), 1.0f);
}

// Points column at the filtered rows of first column x0 and fraction fxBits, emptying it when it held others.
UDN_ROW_INLINE void keyMemoColumn(MemoColumn& column, int x0, unsigned fxBits)
{
    if (column.keyed && column.x0 == x0 && column.fxBits == fxBits) return;
    column.keyed = true;
    column.x0 = x0;
    column.fxBits = fxBits;
    column.count = 0;
}

// Source rows top to top + count - 1 of column, consecutive in its slots, filtering only those it does not hold
// (count at most MEMO_ROWS). When the rows asked for leave the slots, the held rows among them move to the start
// of the slots if the rows move down, to the end if they move up, and the others are let go.
UDN_ROW_INLINE const MemoFilteredRow* holdMemoRows(const Uniforms& u, MemoColumn& column, int top, int count,
                                                   const Px (&wx)[4])
{
    const int end = top + count;
    int heldTop = column.top;
    int heldEnd = column.top + column.count;
    // The usual step from one output row to the next: the same rows or rows further down, within the slots.
    if (column.count != 0 && top >= heldTop && top <= heldEnd && end <= column.base + MEMO_ROWS) {
        for (int y = heldEnd; y < end; ++y) filterRow(u, column.x0, y, wx, column.rows[y - column.base]);
        if (end > heldEnd) column.count = end - heldTop;
        return &column.rows[top - column.base];
    }
    if (column.count == 0 || end < heldTop || top > heldEnd) {
        column.base = top;
        for (int y = top; y < end; ++y) filterRow(u, column.x0, y, wx, column.rows[y - top]);
        column.top = top;
        column.count = count;
        return column.rows;
    }
    // Overlapping or adjacent: every difference below is small.
    if (top < column.base || end > column.base + MEMO_ROWS) {
        const int keepTop = heldTop > top ? heldTop : top;
        const int keepEnd = heldEnd < end ? heldEnd : end;
        const int base = top >= heldTop ? top : end - MEMO_ROWS;
        if (keepEnd > keepTop) {
            __builtin_memmove(&column.rows[keepTop - base], &column.rows[keepTop - column.base],
                              static_cast<unsigned>(keepEnd - keepTop) * sizeof(MemoFilteredRow));
        }
        column.base = base;
        heldTop = keepTop;
        heldEnd = keepEnd > keepTop ? keepEnd : keepTop;
    }
    for (int y = top; y < heldTop; ++y) filterRow(u, column.x0, y, wx, column.rows[y - column.base]);
    for (int y = heldEnd > top ? heldEnd : top; y < end; ++y) {
        filterRow(u, column.x0, y, wx, column.rows[y - column.base]);
    }
    column.top = top < heldTop ? top : heldTop;
    column.count = (end > heldEnd ? end : heldEnd) - column.top;
    return &column.rows[top - column.base];
}

constexpr int MAX_SHARED_ROWS = 12;  // source rows the bicubic samples of one pixel may span to share them
static_assert(MAX_SHARED_ROWS <= MEMO_ROWS, "a memo column holds every block of shared rows");

// The bicubic full pass of the pixels (lanes of `lanes`) whose samples all share their first column and
// horizontal fraction, as when the displacement is vertical, and span at most MAX_SHARED_ROWS source rows: they
// filter the same source rows with the same weights, so each row is filtered once (or taken from the span's
// memo) and serves every sample that reads it. A filtered row is a function of x0, the fraction and the row
// alone, so the memo's rows kept under the same x0 and fraction serve again. Each sample is the value
// udn_sample computes, accumulated in the same order. samples.taps[k] holds sample k of every lane; columns, when
// not null, is the memo's column of lane 0. Returns the lanes it evaluated into result; the others are left to the
// per-sample pass.
UDN_ROW_INLINE int sharedRowsPass(const Uniforms& u, SampleTaps& samples, int lanes, MemoColumn* columns, float invN2,
                                  Px* result)
{
    const Taps* taps = samples.taps;
    const int subsamples = samples.count;
    const VI x0 = vloadi(taps[0].x0);
    const VI fxBits = vloadi(taps[0].fx);
    VM same = veqi(x0, x0);
    VI yMin = vloadi(taps[0].y0);
    VI yMax = yMin;
    for (int k = 1; k < subsamples; ++k) {
        same = mand(same, mand(veqi(vloadi(taps[k].x0), x0), veqi(vloadi(taps[k].fx), fxBits)));
        const VI y0 = vloadi(taps[k].y0);
        yMin = vmini(yMin, y0);
        yMax = vmaxi(yMax, y0);
    }
    // Within MAX_SHARED_ROWS, and far enough from the ends of int that no row index below wraps around. The
    // spread is compared unsigned, which it is exactly even where the signed difference would overflow.
    const VM fits = mand(vltu(vsubi(yMax, yMin), vseti(MAX_SHARED_ROWS - 3)),
                         mand(vgti(yMin, vseti(-2147483647 + 2)), vlti(yMax, vseti(2147483647 - MAX_SHARED_ROWS))));
    const int done = lanes & mbits(mand(same, fits));
    if (done == 0) return 0;
    alignas(VALIGN) int first[W];
    alignas(VALIGN) int spread[W];
    vstorei(first, yMin);
    vstorei(spread, vsubi(yMax, yMin));
    // Where the rows of sample k start in each lane's block, in bytes: (y0 of k) - first rows from its start.
    static_assert(sizeof(MemoFilteredRow) == 80, "the offsets below count rows of 80 bytes");
    alignas(VALIGN) int rowOffset[MAX_SUBSAMPLES][W];
    for (int k = 0; k < subsamples; ++k) {
        const VI rows = vsubi(vloadi(taps[k].y0), yMin);
        const VI twice = vaddi(rows, rows);
        const VI five = vaddi(vaddi(twice, twice), rows);
        const VI ten = vaddi(five, five);
        const VI forty = vaddi(vaddi(ten, ten), vaddi(ten, ten));
        vstorei(rowOffset[k], vaddi(forty, forty));
    }

    // P pixels at a time: each pixel's rows are found or filtered on their own, and where all P are done their
    // premultiplied sums are accumulated in one vector, each pixel in its own four lanes. block[i] is the first
    // row of pixel i, row first - 1; the rows of sample k start (y0 of k) - first rows further on.
    for (int group = 0; group < W; group += P) {
        const int groupMask = ((1 << P) - 1) << group;
        if ((done & groupMask) == 0) continue;
        const MemoFilteredRow* block[P] = {};
        MemoFilteredRow local[P][MAX_SHARED_ROWS];
        for (int i = 0; i < P; ++i) {
            const int lane = group + i;
            if (!(done & (1 << lane))) continue;
            const int x0Lane = taps[0].x0[lane];
            const int top = first[lane] - 1;
            const int rowCount = spread[lane] + 4;
            Px wx[4];
            horizontalWeights(taps[0], lane, wx);
            if (columns != nullptr) {
                MemoColumn& kept = columns[lane];
                unsigned bits;
                __builtin_memcpy(&bits, &taps[0].fx[lane], sizeof bits);
                keyMemoColumn(kept, x0Lane, bits);
                block[i] = holdMemoRows(u, kept, top, rowCount, wx);
            } else {
                for (int r = 0; r < rowCount; ++r) filterRow(u, x0Lane, top + r, wx, local[i][r]);
                block[i] = local[i];
            }
        }
        // Each sum accumulated in the sample order, the straight one only when udn_resolve reads it.
        Sample acc[P];
        if ((done & groupMask) == groupMask) {
            VF sum = vzero();
            for (int k = 0; k < subsamples; ++k) {
                const MemoFilteredRow* r[P];
                for (int i = 0; i < P; ++i) {
                    r[i] = reinterpret_cast<const MemoFilteredRow*>(reinterpret_cast<const char*>(block[i]) +
                                                                    rowOffset[k][group + i]);
                }
                VF v = vzero();
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    const float* at[P];
                    for (int i = 0; i < P; ++i) at[i] = &r[i][j].sum.x;
                    v = vadd(v, vmul(joinPixels(at), spreadPixelValues(&taps[k].w[WY0 + j][group])));
                }
                // The clamp's bounds: udn_minf and udn_maxf of the inner rows' bounds, as clampBounds.
                const float* lo1[P];
                const float* lo2[P];
                const float* hi1[P];
                const float* hi2[P];
                for (int i = 0; i < P; ++i) {
                    lo1[i] = &r[i][1].innerLo.x;
                    lo2[i] = &r[i][2].innerLo.x;
                    hi1[i] = &r[i][1].innerHi.x;
                    hi2[i] = &r[i][2].innerHi.x;
                }
                const VF lo = vmin(joinPixels(lo1), joinPixels(lo2));
                const VF hi = vmax(joinPixels(hi1), joinPixels(hi2));
                sum = vadd(sum, vmin(vmax(v, lo), hi));
            }
            Px p[P];
            splitPixels(sum, p);
            for (int i = 0; i < P; ++i) acc[i].p = p[i];
        } else {
            for (int i = 0; i < P; ++i) {
                const int lane = group + i;
                if (!(done & (1 << lane))) continue;
                acc[i].p = pxZero();
                for (int k = 0; k < subsamples; ++k) {
                    const MemoFilteredRow* r = block[i] + (taps[k].y0[lane] - first[lane]);
                    Px lo;
                    Px hi;
                    clampBounds(r[1], r[2], lo, hi);
                    acc[i].p = pxAdd(acc[i].p, bicubicPremultiplied(r, taps[k].w, lane, lo, hi));
                }
            }
        }
        for (int i = 0; i < P; ++i) {
            const int lane = group + i;
            if (!(done & (1 << lane))) continue;
            acc[i].s = pxZero();
            if (!resolvesPremultiplied(acc[i].p)) {
                completeSamples<true>(samples);
                for (int k = 0; k < subsamples; ++k) {
                    const MemoFilteredRow* r = block[i] + (taps[k].y0[lane] - first[lane]);
                    acc[i].s = pxAdd(acc[i].s, bicubicStraight(r, taps[k].w, lane));
                }
            }
            result[lane] = resolve(acc[i], invN2);
        }
    }
    return done;
}

// udn_single with the bilinear filter for W pixels at once, at position p, one pixel per lane and the channels
// in separate registers: the same operations per channel as sample and resolve. False, writing nothing, unless
// every lane's 2 x 2 taps lie in the direct-read rectangle.
UDN_ROW_INLINE bool bilinearSingle(const Uniforms& u, const Position& p, Px* out)
{
    const VM outside = mor(mor(vlti(p.x0, vseti(u.readX0)), vgti(p.x0, vseti(u.readX1 - 1))),
                           mor(vlti(p.y0, vseti(u.readY0)), vgti(p.y0, vseti(u.readY1 - 1))));
    if (mbits(outside) != 0) return false;
    alignas(VALIGN) int xs[W];
    alignas(VALIGN) int ys[W];
    vstorei(xs, p.x0);
    vstorei(ys, p.y0);
    const int pitch = u.frame->srcPitch;
    // Straight copies for the lanes that sit exactly on a pixel centre; when all do, nothing is filtered.
    const VM exact = mand(veq(p.sx, p.flx), veq(p.sy, p.fly));
    if (mbits(exact) == ALL_LANES) {
        for (int lane = 0; lane < W; ++lane) out[lane] = loadPx(u.src + (ys[lane] * pitch + xs[lane]));
        return true;
    }
    // v[t][channel]: tap t (c00, c10, c01, c11) of every lane, by channel.
    const udn_f4* top[W];
    const udn_f4* bottom[W];
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) {
        top[lane] = u.src + (ys[lane] * pitch + xs[lane]);
        bottom[lane] = top[lane] + pitch;
    }
    VF v[4][4];
    pairsToChannels(top, v[0], v[1]);
    pairsToChannels(bottom, v[2], v[3]);
    VF w[4];
    bilinearWeights(p.fx, p.fy, w);
    // pa, then pb, pg, pr and the straight sums, each summed left to right as in udn_sample.
    const auto sum = [&w](VF a0, VF a1, VF a2, VF a3) {
        VF s = vadd(vmul(a0, w[W00]), vmul(a1, w[W10]));
        s = vadd(s, vmul(a2, w[W01]));
        return vadd(s, vmul(a3, w[W11]));
    };
    const VF pa = sum(v[0][3], v[1][3], v[2][3], v[3][3]);
    const VM bright = vgt(pa, vset(1e-20f));
    // udn_resolve with invCount 1: the division is done in every lane and kept where pa > 1e-20.
    const VF k = vdiv(vset(1.0f), pa);
    const VF one = vset(1.0f);
    // The straight sums only where some lane reads them.
    const bool allBright = mbits(bright) == ALL_LANES;
    VF channel[4];
    for (int ch = 0; ch < 3; ++ch) {
        const VF pre = sum(vmul(v[0][ch], v[0][3]), vmul(v[1][ch], v[1][3]), vmul(v[2][ch], v[2][3]),
                           vmul(v[3][ch], v[3][3]));
        channel[ch] = vmul(pre, k);
        if (!allBright) {
            const VF straight = sum(v[0][ch], v[1][ch], v[2][ch], v[3][ch]);
            channel[ch] = select(bright, channel[ch], vmul(straight, one));
        }
    }
    channel[3] = select(bright, vmul(pa, one), vzero());
    // The lanes on a pixel centre are that pixel, c00, unchanged.
#pragma GCC unroll 4
    for (int ch = 0; ch < 4; ++ch) channel[ch] = select(exact, v[0][ch], channel[ch]);
    channelsToPixels(channel, out);
    return true;
}

}  // namespace
}  // namespace UDN_ROW_KERNEL
}  // namespace udn
