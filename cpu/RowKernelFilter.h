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

// Where a block of filtered source rows keeps the parts of a row, in udn_f4 from the row's premultiplied sum:
// the next row's sum and the clamp's bounds. A column's rows are MemoFilteredRow after MemoFilteredRow, which
// also keep their two inner taps (COLUMN_INNER0 and COLUMN_INNER1); the rows the columns share are laid out by
// field (MemoTileRows) and keep no inner taps.
struct RowLayout {
    ptrdiff_t row, lo, hi;
};

constexpr RowLayout COLUMN_ROWS = {5, 1, 2};
constexpr ptrdiff_t COLUMN_INNER0 = -2;
constexpr ptrdiff_t COLUMN_INNER1 = -1;
static_assert(sizeof(MemoFilteredRow) == 5 * sizeof(udn_f4) && offsetof(MemoFilteredRow, sum) == 2 * sizeof(udn_f4) &&
                  offsetof(MemoFilteredRow, innerLo) == 3 * sizeof(udn_f4) &&
                  offsetof(MemoFilteredRow, innerHi) == 4 * sizeof(udn_f4) && offsetof(MemoFilteredRow, inner) == 0,
              "COLUMN_ROWS follows MemoFilteredRow");

UDN_ROW_INLINE RowLayout tileLayout(const MemoTileRows& tile)
{
    const ptrdiff_t s = static_cast<ptrdiff_t>(tile.stride);
    return RowLayout{TILE_FIELDS * s, (TILE_LO - TILE_SUM) * s, (TILE_HI - TILE_SUM) * s};
}

// The sum of a block's first row.
UDN_ROW_INLINE const udn_f4* rowSums(const MemoFilteredRow* r)
{
    return &r->sum;
}

// The clamp's bounds for a sample whose rows start at r (rows y0 - 1 to y0 + 2; the inner rows are the second and
// third): lo = min(min(p00, p10), min(p01, p11)) and hi likewise, p00 and p10 being the second row's inner taps
// premultiplied, p01 and p11 the third's. pxMin and pxMax are udn_minf and udn_maxf.
UDN_ROW_INLINE void clampBounds(const udn_f4* r, const RowLayout& l, Px& lo, Px& hi)
{
    const udn_f4* r1 = r + l.row;
    const udn_f4* r2 = r1 + l.row;
    lo = pxMin(pxLoad(r1[l.lo]), pxLoad(r2[l.lo]));
    hi = pxMax(pxLoad(r1[l.hi]), pxLoad(r2[l.hi]));
}

// The premultiplied sums of udn_sample with the bicubic filter for lane `lane` of w, from its four filtered source
// rows starting at r and its clamp bounds: the rows' sums accumulated from zero, clamped.
UDN_ROW_INLINE Px bicubicPremultiplied(const udn_f4* r, const RowLayout& l, const float (*w)[W], int lane, Px lo,
                                       Px hi)
{
    Px p = pxZero();
    for (int j = 0; j < 4; ++j) p = pxAdd(p, pxMul(pxLoad(r[j * l.row]), broadcast(w[WY0 + j][lane])));
    return pxMin(pxMax(p, lo), hi);
}

// The straight sums of the same sample, from the inner taps of the inner rows of a column's block. udn_resolve
// reads them only when the premultiplied alpha is not above 1e-20, so the passes that share rows compute them only
// then: the same values whenever they are computed.
UDN_ROW_INLINE Px bicubicStraight(const udn_f4* r, const float (*w)[W], int lane)
{
    const udn_f4* r1 = r + COLUMN_ROWS.row;
    const udn_f4* r2 = r1 + COLUMN_ROWS.row;
    return weightedSum(pxLoad(r1[COLUMN_INNER0]), broadcast(w[W00][lane]), pxLoad(r1[COLUMN_INNER1]),
                       broadcast(w[W10][lane]), pxLoad(r2[COLUMN_INNER0]), broadcast(w[W01][lane]),
                       pxLoad(r2[COLUMN_INNER1]), broadcast(w[W11][lane]));
}

// The same sums read from the source itself, for the shared rows: the inner taps are fetch's values at the
// sample's first column and the next, rows y0 and y0 + 1, which is what filterRow keeps of them.
UDN_ROW_INLINE Px bicubicStraightFromSource(const Uniforms& u, const Taps& t, int lane)
{
    const int x0 = t.x0[lane];
    const int y0 = t.y0[lane];
    return weightedSum(fetch(u, x0, y0), broadcast(t.w[W00][lane]), fetch(u, x0 + 1, y0), broadcast(t.w[W10][lane]),
                       fetch(u, x0, y0 + 1), broadcast(t.w[W01][lane]), fetch(u, x0 + 1, y0 + 1),
                       broadcast(t.w[W11][lane]));
}

// The whole sample: udn_sample computes the straight sums first, then the premultiplied ones.
UDN_ROW_INLINE Sample bicubicFromRows(const udn_f4* r, const float (*w)[W], int lane, Px lo, Px hi)
{
    Sample out;
    out.s = bicubicStraight(r, w, lane);
    out.p = bicubicPremultiplied(r, COLUMN_ROWS, w, lane, lo, hi);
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
        clampBounds(rowSums(rows), COLUMN_ROWS, lo, hi);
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
        return bicubicFromRows(rowSums(rows.rows), t.w, lane, rows.lo, rows.hi);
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
        const udn_f4* r = rowSums(rows.rows);
        Sample s{bicubicPremultiplied(r, COLUMN_ROWS, t.w, lane, rows.lo, rows.hi), pxZero()};
        if (!resolvesPremultiplied(s.p)) s.s = bicubicStraight(r, t.w, lane);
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

// (b a, g a, r a, a) for each of the P pixels of v: premultiply, several pixels a register.
UDN_ROW_INLINE VF premultiplyPixels(VF v)
{
    return pixelsWithAlpha(vmul(v, pixelsAlpha(v)), v);
}

// Slot `slot` of the shared rows, columns of chunk `chunk`, filtered as filterRow filters a column's row: source row
// tile.top + slot, column c's first tap at c + x0Offset, the tile's horizontal weights. Where a run of P columns
// reads only the direct-read rectangle, tap i of the P columns is P consecutive pixels, so one register holds it
// for all of them and every operation serves P columns.
UDN_ROW_INLINE void fillTileRow(const Uniforms& u, const MemoTileRows& tile, int slot, int chunk)
{
    const int yy = tile.top + slot;
    const int cBegin = chunk * MEMO_TILE_CHUNK;
    const int cEnd = cBegin + MEMO_TILE_CHUNK < tile.columns ? cBegin + MEMO_TILE_CHUNK : tile.columns;
    const ptrdiff_t s = static_cast<ptrdiff_t>(tile.stride);
    udn_f4* out = tile.data + static_cast<ptrdiff_t>(slot) * TILE_FIELDS * s;
    // The columns whose taps c + x0Offset - 1 to c + x0Offset + 2 all lie in the rectangle, in 64 bits.
    long long directBegin = static_cast<long long>(u.readX0) + 1 - tile.x0Offset;
    long long directEnd = static_cast<long long>(u.readX1) - 1 - tile.x0Offset;
    if (directBegin < cBegin) directBegin = cBegin;
    if (directEnd > cEnd) directEnd = cEnd;
    if (yy < u.readY0 || yy > u.readY1 || directEnd < directBegin) directBegin = directEnd = cEnd;
    Px wx[4];
    for (int i = 0; i < 4; ++i) wx[i] = broadcast(tile.wx[i]);
    const auto filterColumn = [&](int c) {
        MemoFilteredRow row;
        filterRow(u, c + tile.x0Offset, yy, wx, row);
        out[TILE_SUM * s + c] = row.sum;
        out[TILE_LO * s + c] = row.innerLo;
        out[TILE_HI * s + c] = row.innerHi;
    };
    int c = cBegin;
    for (; c < directBegin; ++c) filterColumn(c);
    const VF w0 = vset(tile.wx[0]);
    const VF w1 = vset(tile.wx[1]);
    const VF w2 = vset(tile.wx[2]);
    const VF w3 = vset(tile.wx[3]);
    // Whole registers of columns: their taps, source pixels c + x0Offset - 1 on, each premultiplied once into pre
    // (the columns share all but three), then read from there at one, two and three pixels on.
    const int runEnd = c + (static_cast<int>(directEnd) - c) / P * P;
    if (runEnd > c) {
        alignas(VALIGN) udn_f4 pre[MEMO_TILE_CHUNK + 3];
        const udn_f4* at = u.src + (yy * u.frame->srcPitch + c + tile.x0Offset - 1);
        const int pixels = runEnd - c + 3;
        int i = 0;
        for (; i + P <= pixels; i += P) vstore(&pre[i].x, premultiplyPixels(vloadu(&at[i].x)));
        for (; i < pixels; ++i) pxStore(pre[i], premultiply(loadPx(at + i)));
        float* o = &out[TILE_SUM * s + c].x;
        for (const float* t = &pre[0].x; c < runEnd; c += P, t += W, o += W) {
            const VF p1 = vloadu(t + 4);
            const VF p2 = vloadu(t + 8);
            VF sum = vadd(vmul(vload(t), w0), vmul(p1, w1));
            sum = vadd(sum, vmul(p2, w2));
            sum = vadd(sum, vmul(vloadu(t + 12), w3));
            vstoreu(o, sum);
            vstoreu(o + (TILE_LO - TILE_SUM) * 4 * s, vmin(p1, p2));
            vstoreu(o + (TILE_HI - TILE_SUM) * 4 * s, vmax(p1, p2));
        }
    }
    for (; c < cEnd; ++c) filterColumn(c);
}

// The pair bounds of slots first to end - 1 of chunk `chunk`, each from its own and the next slot's bounds (held).
UDN_ROW_INLINE void fillTilePairs(MemoTileRows& tile, int chunk, int first, int end)
{
    const int cBegin = chunk * MEMO_TILE_CHUNK;
    const int cEnd = cBegin + MEMO_TILE_CHUNK < tile.columns ? cBegin + MEMO_TILE_CHUNK : tile.columns;
    const ptrdiff_t s = static_cast<ptrdiff_t>(tile.stride);
    for (int slot = first; slot < end; ++slot) {
        udn_f4* at = tile.data + static_cast<ptrdiff_t>(slot) * TILE_FIELDS * s;
        const udn_f4* next = at + TILE_FIELDS * s;
        int c = cBegin;
        // Each float on its own: P columns a vector, the rest a column at a time.
        for (; c + P <= cEnd; c += P) {
            vstoreu(&at[TILE_PAIR_LO * s + c].x, vmin(vloadu(&at[TILE_LO * s + c].x), vloadu(&next[TILE_LO * s + c].x)));
            vstoreu(&at[TILE_PAIR_HI * s + c].x, vmax(vloadu(&at[TILE_HI * s + c].x), vloadu(&next[TILE_HI * s + c].x)));
        }
        for (; c < cEnd; ++c) {
            pxStore(at[TILE_PAIR_LO * s + c], pxMin(pxLoad(at[TILE_LO * s + c]), pxLoad(next[TILE_LO * s + c])));
            pxStore(at[TILE_PAIR_HI * s + c], pxMax(pxLoad(at[TILE_HI * s + c]), pxLoad(next[TILE_HI * s + c])));
        }
    }
}

// Fills the slots first to end - 1 of chunk `chunk` that it does not hold yet, and the pair bounds that become
// whole. What a chunk holds stays one range: the slots between it and new ones are filled too (a few, within the
// slots).
UDN_ROW_INLINE void holdTileSlots(const Uniforms& u, MemoTileRows& tile, int chunk, int first, int end)
{
    int32_t& held = tile.filled[2 * chunk];
    int32_t& heldEnd = tile.filled[2 * chunk + 1];
    if (held >= heldEnd) {
        for (int slot = first; slot < end; ++slot) fillTileRow(u, tile, slot, chunk);
        fillTilePairs(tile, chunk, first, end - 1);
        held = first;
        heldEnd = end;
        return;
    }
    if (first >= held && end <= heldEnd) return;
    if (first < held) {
        for (int slot = first; slot < held; ++slot) fillTileRow(u, tile, slot, chunk);
        fillTilePairs(tile, chunk, first, held);
        held = first;
    }
    if (end > heldEnd) {
        for (int slot = heldEnd; slot < end; ++slot) fillTileRow(u, tile, slot, chunk);
        fillTilePairs(tile, chunk, heldEnd - 1, end - 1);
        heldEnd = end;
    }
}

// Keys the shared rows with the first column and fraction of lane `lane` of the chunk whose lane 0 is column
// `column`, when every column's first tap then stays within int with room for the filter's reach. The key is
// counted from the lane's own column: the first lane to get here is not lane 0 when lane 0 is on a pixel centre.
UDN_ROW_INLINE void keyTile(MemoTileRows& tile, const Taps& t, int lane, int column)
{
    const long long offset = static_cast<long long>(t.x0[lane]) - column - lane;
    if (offset - 1 < -2147483647 - 1 || offset + tile.columns + 2 > 2147483647) return;
    tile.keyed = 1;
    tile.x0Offset = static_cast<int32_t>(offset);
    __builtin_memcpy(&tile.fxBits, &t.fx[lane], sizeof tile.fxBits);
    for (int i = 0; i < 4; ++i) tile.wx[i] = t.wx[i][lane];
}

// udn_resolve of a pixel's accumulated premultiplied sums p; straight() accumulates its straight sums, which are
// computed only when udn_resolve reads them.
template <class Straight>
UDN_ROW_INLINE Px resolveBlocks(Px p, Straight straight, float invN2)
{
    Sample acc{p, pxZero()};
    if (!resolvesPremultiplied(acc.p)) acc.s = straight();
    return resolve(acc, invN2);
}

// A pixel's straight sums, straightOf(k) being its sample k's, accumulated in the sample order once the samples'
// weights are complete.
template <class StraightOf>
UDN_ROW_INLINE Px straightSums(SampleTaps& samples, StraightOf straightOf)
{
    completeSamples<true>(samples);
    Px s = startPixelSums(samples);
    for (int k = 0; k < samples.count; ++k) s = pxAdd(s, straightOf(k));
    return s;
}

// The straight sums of lane `lane`'s samples from the source: for the shared rows, which keep no inner taps;
// transparent pixels only.
UDN_ROW_COLD Px sharedStraightSums(const Uniforms& u, SampleTaps& samples, int lane)
{
    return straightSums(samples, [&](int k) { return bicubicStraightFromSource(u, samples.taps[k], lane); });
}

// The accumulation of the shared-row pass for the lanes of `lanes`, each of whose rows start at block[lane] (row
// first[lane] - 1, laid out as l says): sample by sample, each sample's premultiplied sums as udn_sample computes
// them, clamped, added in the sample order; the straight sums only when udn_resolve reads them, from the source
// when the blocks are the shared rows (shared not null), else from the columns' blocks. P pixels at a time: where
// all P take part, their sums are accumulated in one vector, each pixel in its own four lanes.
UDN_ROW_INLINE void accumulateBlocks(SampleTaps& samples, int lanes, const udn_f4* const* block, const int* first,
                                     const RowLayout& l, const Uniforms* shared, float invN2, Px* result)
{
    const Taps* taps = samples.taps;
    const int subsamples = samples.count;
    // Where the rows of sample k start in each lane's block: (y0 of k) - first rows on, a product below 2^24 and
    // so exact in a float.
    alignas(VALIGN) int rowOffset[MAX_SUBSAMPLES][W];
    const VI firstRows = vloadi(first);
    const VF rowStep = vset(static_cast<float>(l.row));
    for (int k = 0; k < subsamples; ++k) {
        vstorei(rowOffset[k], vtruncate(vmul(vtofloat(vsubi(vloadi(taps[k].y0), firstRows)), rowStep)));
    }
    for (int group = 0; group < W; group += P) {
        const int groupMask = ((1 << P) - 1) << group;
        if ((lanes & groupMask) == 0) continue;
        Sample acc[P];
        if ((lanes & groupMask) == groupMask) {
            VF sum = startSums(samples);
            for (int k = 0; k < subsamples; ++k) {
                const udn_f4* r[P];
                for (int i = 0; i < P; ++i) {
                    r[i] = block[group + i] + rowOffset[k][group + i];
                }
                VF v = vzero();
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    const float* at[P];
                    for (int i = 0; i < P; ++i) at[i] = &r[i][j * l.row].x;
                    v = vadd(v, vmul(joinPixels(at), spreadPixelValues(&taps[k].w[WY0 + j][group])));
                }
                // The clamp's bounds: udn_minf and udn_maxf of the inner rows' bounds, as clampBounds.
                const float* lo1[P];
                const float* lo2[P];
                const float* hi1[P];
                const float* hi2[P];
                for (int i = 0; i < P; ++i) {
                    lo1[i] = &r[i][l.row + l.lo].x;
                    lo2[i] = &r[i][2 * l.row + l.lo].x;
                    hi1[i] = &r[i][l.row + l.hi].x;
                    hi2[i] = &r[i][2 * l.row + l.hi].x;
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
                if (!(lanes & (1 << lane))) continue;
                acc[i].p = startPixelSums(samples);
                for (int k = 0; k < subsamples; ++k) {
                    const udn_f4* r = block[lane] + rowOffset[k][lane];
                    Px lo;
                    Px hi;
                    clampBounds(r, l, lo, hi);
                    acc[i].p = pxAdd(acc[i].p, bicubicPremultiplied(r, l, taps[k].w, lane, lo, hi));
                }
            }
        }
        for (int i = 0; i < P; ++i) {
            const int lane = group + i;
            if (!(lanes & (1 << lane))) continue;
            const auto straight = [&]() {
                if (shared != nullptr) return sharedStraightSums(*shared, samples, lane);
                return straightSums(samples, [&](int k) {
                    return bicubicStraight(block[lane] + rowOffset[k][lane], samples.taps[k].w, lane);
                });
            };
            result[lane] = resolveBlocks(acc[i].p, straight, invN2);
        }
    }
}

// The full groups of accumulateTile, fullGroups their lanes; STRIDE is tile.stride where it is not 0, so that the
// usual tile's fields lie at distances the compiler knows.
template <int STRIDE>
UDN_ROW_INLINE void accumulateTileGroups(const Uniforms& u, SampleTaps& samples, int fullGroups,
                                         const MemoTileRows& tile, int column, float invN2, Px* result)
{
    const Taps* taps = samples.taps;
    const int subsamples = samples.count;
    const ptrdiff_t s = STRIDE != 0 ? STRIDE : static_cast<ptrdiff_t>(tile.stride);
    const RowLayout l{TILE_FIELDS * s, (TILE_LO - TILE_SUM) * s, (TILE_HI - TILE_SUM) * s};
    // Sample k of lane i reads its first row at float at[k][i] from column0's: 4 ((y0 of k) - the slots' first
    // row - 1) rows on, plus the lane's column; the rows' distance is a float product below 2^24, exact.
    alignas(VALIGN) int at[MAX_SUBSAMPLES][W];
    const VI firstRows = vseti(tile.top + 1);
    const VF rowStep = vset(static_cast<float>(l.row));
    for (int k = 0; k < subsamples; ++k) {
        const VI rows = vaddi(vtruncate(vmul(vtofloat(vsubi(vloadi(taps[k].y0), firstRows)), rowStep)), viota());
        const VI twice = vaddi(rows, rows);
        vstorei(at[k], vaddi(twice, twice));
    }
    const float* base = &tile.data[TILE_SUM * s + column].x;
    for (int group = 0; group < W; group += P) {
        const int groupMask = ((1 << P) - 1) << group;
        if ((fullGroups & groupMask) == 0) continue;
        const GroupSpread spread = groupSpread(group);
        VF sum = startSums(samples);
#pragma GCC unroll 4
        for (int k = 0; k < subsamples; ++k) {
            const float* first[P];
            for (int i = 0; i < P; ++i) first[i] = base + at[k][group + i];
            // The P pixels' floats at distance d from their first row's sum.
            const auto rowsAt = [&first](ptrdiff_t d) {
                const float* p[P];
                for (int i = 0; i < P; ++i) p[i] = first[i] + d;
                return joinPixels(p);
            };
            VF v = vzero();
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                v = vadd(v, vmul(rowsAt(4 * j * l.row), spreadGroupValues(taps[k].w[WY0 + j], spread)));
            }
            const VF lo = rowsAt(4 * (l.row + (TILE_PAIR_LO - TILE_SUM) * s));
            const VF hi = rowsAt(4 * (l.row + (TILE_PAIR_HI - TILE_SUM) * s));
            sum = vadd(sum, vmin(vmax(v, lo), hi));
        }
        // udn_resolve of the P pixels at once where every one takes its premultiplied sums, as it usually does.
        const VF alpha = pixelsAlpha(sum);
        if (mbits(vgt(alpha, vset(1e-20f))) == ALL_LANES) {
            splitPixels(pixelsWithAlpha(vmul(sum, vdiv(vset(1.0f), alpha)), vmul(alpha, vset(invN2))), result + group);
            continue;
        }
        Px p[P];
        splitPixels(sum, p);
        for (int i = 0; i < P; ++i) {
            const int lane = group + i;
            const auto straight = [&]() { return sharedStraightSums(u, samples, lane); };
            result[lane] = resolveBlocks(p[i], straight, invN2);
        }
    }
}

// accumulateBlocks for the lanes of `lanes` whose rows are the shared rows' (lane i in column column + i, every row
// in the held slots). Where all P pixels of a group take part, each sample's rows and clamp bounds are read at fixed
// distances from one float index per pixel and its weights spread from their row in one step; the pair bounds
// hold the clamp's bounds. The others go through accumulateBlocks.
UDN_ROW_INLINE void accumulateTile(const Uniforms& u, SampleTaps& samples, int lanes, const MemoTileRows& tile,
                                   int column, float invN2, Px* result)
{
    int fullGroups = 0;
    for (int group = 0; group < W; group += P) {
        const int groupMask = ((1 << P) - 1) << group;
        if ((lanes & groupMask) == groupMask) fullGroups |= groupMask;
    }
    if (fullGroups != lanes) {
        const udn_f4* column0 = tile.data + TILE_SUM * static_cast<ptrdiff_t>(tile.stride) + column;
        const udn_f4* block[W];
        alignas(VALIGN) int first[W];
        vstorei(first, vseti(tile.top + 1));
        for (int lane = 0; lane < W; ++lane) block[lane] = column0 + lane;
        accumulateBlocks(samples, lanes & ~fullGroups, block, first, tileLayout(tile), &u, invN2, result);
    }
    if (fullGroups == 0) return;
    if (tile.stride == MEMO_TILE_CHUNK) {
        accumulateTileGroups<MEMO_TILE_CHUNK>(u, samples, fullGroups, tile, column, invN2, result);
    } else {
        accumulateTileGroups<0>(u, samples, fullGroups, tile, column, invN2, result);
    }
}

// The bicubic full pass of the pixels (lanes of `lanes`) whose samples all share their first column and
// horizontal fraction, as when the displacement is vertical, and span at most MAX_SHARED_ROWS source rows: they
// filter the same source rows with the same weights, so each row is filtered once and serves every sample that
// reads it. A filtered row is a function of x0, the fraction and the row alone, so rows kept under the same x0 and
// fraction serve again: the span memo's shared rows for the columns under its key, each column's own rows for the
// others. Each sample is the value udn_sample computes, accumulated in the same order (from startSums: udn_single's
// one sample stays as it is). samples.taps[k] holds
// sample k of every lane; column is lane 0's column in the span memo, columns (when not null) the memo's column of
// lane 0. Returns the lanes it evaluated into result; the others are left to the per-sample pass.
UDN_ROW_INLINE int sharedRowsPass(const Uniforms& u, SampleTaps& samples, int lanes, int column, MemoColumn* columns,
                                  float invN2, Px* result)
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
    const udn_f4* block[W] = {};

    // The lanes whose columns the shared rows serve: under the key, with every row in the slots.
    int tileLanes = 0;
    MemoTileRows* tile = columns != nullptr ? u.memo->tile : nullptr;
    VI slot = vseti(0);
    if (tile != nullptr) {
        if (!tile->keyed) keyTile(*tile, taps[0], __builtin_ctz(static_cast<unsigned>(done)), column);
    }
    if (tile != nullptr && tile->keyed) {
        const VI keyX0 = vaddi(vseti(column + tile->x0Offset), viota());
        slot = vsubi(yMin, vseti(tile->top + 1));
        const VM inside = mand(vgti(slot, vseti(-1)), vlti(vaddi(slot, vsubi(yMax, yMin)), vseti(tile->rows - 3)));
        tileLanes = done & mbits(mand(mand(veqi(x0, keyX0), veqi(fxBits, vseti(static_cast<int>(tile->fxBits)))), inside));
    }
    if (tileLanes != 0) {
        // The slots from each lane's first row to its last, filled for the chunk unless it holds them all.
        const int chunk = column / MEMO_TILE_CHUNK;
        const VI slotEnd = vsubi(yMax, vseti(tile->top - 3));
        const int held = tile->filled[2 * chunk];
        const int heldEnd = tile->filled[2 * chunk + 1];
        if ((tileLanes & mbits(mand(vgti(slot, vseti(held - 1)), vlti(slotEnd, vseti(heldEnd + 1))))) != tileLanes) {
            alignas(VALIGN) int slots[W];
            alignas(VALIGN) int ends[W];
            vstorei(slots, slot);
            vstorei(ends, slotEnd);
            int slotFirst = tile->rows;
            int slotLast = 0;
            for (int lane = 0; lane < W; ++lane) {
                if (!(tileLanes & (1 << lane))) continue;
                slotFirst = slots[lane] < slotFirst ? slots[lane] : slotFirst;
                slotLast = ends[lane] > slotLast ? ends[lane] : slotLast;
            }
            holdTileSlots(u, *tile, chunk, slotFirst, slotLast);
        }
        tile->served += static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(tileLanes)));
        accumulateTile(u, samples, tileLanes, *tile, column, invN2, result);
    }

    // The other lanes: each pixel's rows found in its column's memo or filtered on their own.
    const int own = done & ~tileLanes;
    if (own == 0) return done;
    MemoFilteredRow local[W][MAX_SHARED_ROWS];
    for (int lane = 0; lane < W; ++lane) {
        if (!(own & (1 << lane))) continue;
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
            block[lane] = rowSums(holdMemoRows(u, kept, top, rowCount, wx));
        } else {
            for (int r = 0; r < rowCount; ++r) filterRow(u, x0Lane, top + r, wx, local[lane][r]);
            block[lane] = rowSums(local[lane]);
        }
    }
    accumulateBlocks(samples, own, block, first, COLUMN_ROWS, nullptr, invN2, result);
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
