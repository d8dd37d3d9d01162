// The row kernel's chunk driver: a row span in chunks of CHUNK pixels, W pixels at a time. The displacements of
// every sample, the spread test and the sample positions and weights are computed for W pixels at once; each
// pixel then takes one sample (udn_single) or its full pass. Bicubic samples go through the shared-row pass where
// they share their source rows, sample by sample otherwise.
// Part of the row kernel: included by RowKernel.h only, once per instruction set.
#pragma once

#include "cpu/RowKernelFilter.h"

namespace udn {
namespace UDN_ROW_KERNEL {
namespace {

// Pixels per chunk: a multiple of every W, small enough to keep the cache in L1; the span memo's shared rows are
// filled a chunk at a time.
constexpr int CHUNK = MEMO_TILE_CHUNK;
static_assert(CHUNK % W == 0, "a chunk holds whole vectors");

// udn_compute_pixel for pixels xBegin to xBegin + count - 1 of row y; count is at most CHUNK.
template <bool BICUBIC>
void evaluateChunk(const Uniforms& u, int y, int spanBegin, int xBegin, int count, udn_f4* row)
{
    const UDNFrame* frame = u.frame;
    const int n = frame->samplesPerAxis;
    const int subsamples = n <= 1 ? 1 : n * n;
    alignas(VALIGN) float dxs[MAX_SUBSAMPLES][CHUNK];
    alignas(VALIGN) float dys[MAX_SUBSAMPLES][CHUNK];
    const float cy = static_cast<float>(y + frame->dstOy) + 0.5f;
    const VI lanes = viota();
    if (subsamples == 1) {
        const float ly = cy * frame->invDsY;
        const VF lyW = vset(ly);
        const VF ryW = vset(ly - frame->startY);
        const MemoSampleRow kept = memoSampleRow(u.memo, 0);
        for (int p = 0; p < count; p += W) {
            const VI layerX = vaddi(vseti(xBegin + p + frame->dstOx), lanes);
            const VF cx = vadd(vtofloat(layerX), vset(0.5f));
            displace(u, kept, xBegin + p - spanBegin, vmul(cx, u.invDsX), lyW, ryW, &dxs[0][p], &dys[0][p]);
        }
    } else {
        // Each sample's row position and memo row once, then sample by sample for each W pixels.
        VF lyW[MAX_SUBSAMPLES];
        VF ryW[MAX_SUBSAMPLES];
        VF subX[MAX_SUBSAMPLES];
        MemoSampleRow kept[MAX_SUBSAMPLES];
        for (int k = 0; k < subsamples; ++k) {
            const int i = k % n;
            const int j = k / n;
            const float ly = (cy + udn_sub_y(n, i, j)) * frame->invDsY;
            lyW[k] = vset(ly);
            ryW[k] = vset(ly - frame->startY);
            subX[k] = vset(udn_sub_x(n, i, j));
            kept[k] = memoSampleRow(u.memo, k);
        }
        for (int p = 0; p < count; p += W) {
            const VI layerX = vaddi(vseti(xBegin + p + frame->dstOx), lanes);
            const VF cx = vadd(vtofloat(layerX), vset(0.5f));
            for (int k = 0; k < subsamples; ++k) {
                const VF lx = vmul(vadd(cx, subX[k]), u.invDsX);
                displace(u, kept[k], xBegin + p - spanBegin, lx, lyW[k], ryW[k], &dxs[k][p], &dys[k][p]);
            }
        }
    }

    const float invN2 = n > 1 ? 1.0f / static_cast<float>(n * n) : 1.0f;
    const VF py = vset(static_cast<float>(y + frame->dstOy));
    for (int p = 0; p < count; p += W) {
        const int lanesUsed = count - p < W ? count - p : W;
        const VF px = vtofloat(vaddi(vseti(xBegin + p + frame->dstOx), lanes));
        // The displacement of each pixel that takes one sample; oneMask says which do.
        VF oneDx = vload(&dxs[0][p]);
        VF oneDy = vload(&dys[0][p]);
        int oneMask = ALL_LANES;
        if (n > 1) {
            VF minX = vset(3.0e38f);
            VF minY = vset(3.0e38f);
            VF maxX = vset(-3.0e38f);
            VF maxY = vset(-3.0e38f);
            VF sumX = vzero();
            VF sumY = vzero();
            for (int k = 0; k < subsamples; ++k) {
                const VF dx = vload(&dxs[k][p]);
                const VF dy = vload(&dys[k][p]);
                minX = vmin(minX, dx);
                maxX = vmax(maxX, dx);
                minY = vmin(minY, dy);
                maxY = vmax(maxY, dy);
                sumX = vadd(sumX, dx);
                sumY = vadd(sumY, dy);
            }
            oneMask = mbits(mand(vle(vmul(vsub(maxX, minX), u.dsX), u.spreadLimit),
                                 vle(vmul(vsub(maxY, minY), u.dsY), u.spreadLimit)));
            const VF inv = vset(invN2);
            oneDx = select(veq(minX, maxX), minX, vmul(sumX, inv));
            oneDy = select(veq(minY, maxY), minY, vmul(sumY, inv));
        }
        const int usedMask = lanesUsed == W ? ALL_LANES : (1 << lanesUsed) - 1;
        oneMask &= usedMask;
        int fullMask = ~oneMask & usedMask;

        Px result[W];
        // The samples of the shared-row passes: the one-sample pixels' first, then the full passes'.
        SampleTaps samples;
        const int column = xBegin + p - spanBegin;  // lane 0's, in the span memo
        MemoColumn* columns = nullptr;
        if (BICUBIC && u.memo != nullptr && u.memo->columns != nullptr) columns = u.memo->columns + column;
        if (oneMask != 0) {
            const Position one = samplePosition(u, px, py, oneDx, oneDy);
            if (BICUBIC && columns != nullptr) {
                // A bicubic single sample off a pixel centre shares its filtered source rows as the full passes'
                // samples do; the others take udn_single's own path.
                samples.count = 1;
                samples.complete = true;
                samples.single = true;
                prepareTaps<BICUBIC>(one, samples.taps[0]);
                const int offCentre = oneMask & ~mbits(mand(veq(one.sx, one.flx), veq(one.sy, one.fly)));
                if (offCentre != 0) {
                    oneMask &= ~sharedRowsPass(u, samples, offCentre, column, columns, 1.0f, result);
                }
                for (int lane = 0; lane < W; ++lane) {
                    if (oneMask & (1 << lane)) result[lane] = single<BICUBIC>(u, samples.taps[0], lane);
                }
            } else if (BICUBIC || oneMask != ALL_LANES || !bilinearSingle(u, one, result)) {
                Taps taps;
                prepareTaps<BICUBIC>(one, taps);
                for (int lane = 0; lane < W; ++lane) {
                    if (oneMask & (1 << lane)) result[lane] = single<BICUBIC>(u, taps, lane);
                }
            }
        }
        if (fullMask != 0) {
            samples.count = subsamples;
            samples.complete = false;
            samples.single = false;
            for (int k = 0; k < subsamples; ++k) {
                prepareRowTaps<BICUBIC>(samplePosition(u, px, py, vload(&dxs[k][p]), vload(&dys[k][p])),
                                        samples.taps[k]);
            }
            completeTaps<BICUBIC>(samples.taps[0]);
            if (BICUBIC) {
                fullMask &= ~sharedRowsPass(u, samples, fullMask, column, columns, invN2, result);
            }
            if (fullMask != 0) completeSamples<BICUBIC>(samples);
            for (int lane = 0; lane < W; ++lane) {
                if (!(fullMask & (1 << lane))) continue;
                Sample acc{pxZero(), pxZero()};
                for (int k = 0; k < subsamples; ++k) accumulate(acc, sample<BICUBIC>(u, samples.taps[k], lane));
                result[lane] = resolve(acc, invN2);
            }
        }
        for (int lane = 0; lane < lanesUsed; ++lane) {
            const int x = xBegin + p + lane;
            Px value = result[lane];
            if (frame->showFalloff) {
                alignas(16) float c[4];
                pxStore(c, value);
                const float cx = static_cast<float>(x + frame->dstOx) + 0.5f;
                value = toPx(udn_overlay(frame, udn_px(c[0], c[1], c[2], c[3]), cx * frame->invDsX,
                                         cy * frame->invDsY));
            }
            pxStoreu(row[x], value);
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
