// The row kernel's taps and weights: what udn_sample derives from a sample position before it reads a pixel (the
// floors, the first tap, the fractions and the filter weights), for W samples at once. The one place that
// arithmetic is written; every pass takes its positions and weights from here.
// Part of the row kernel: included by RowKernel.h only, once per instruction set.
#pragma once

#include "cpu/RowKernelDisplace.h"

namespace udn {
namespace UDN_ROW_KERNEL {
namespace {

// udn_cubic_w(i, t) for W fractions.
UDN_ROW_INLINE VF cubicWeight(int i, VF t)
{
    if (i == 0) {
        return vmul(vsub(vmul(vadd(vmul(vset(-0.5f), t), vset(1.0f)), t), vset(0.5f)), t);
    }
    if (i == 1) {
        return vadd(vmul(vmul(vsub(vmul(vset(1.5f), t), vset(2.5f)), t), t), vset(1.0f));
    }
    if (i == 2) {
        return vmul(vadd(vmul(vadd(vmul(vset(-1.5f), t), vset(2.0f)), t), vset(0.5f)), t);
    }
    return vmul(vmul(vsub(vmul(vset(0.5f), t), vset(0.5f)), t), t);
}

// A sample position of W pixels and its floors, first tap (buffer indices) and fractions: sx = (x + dstOx) -
// dx dsX and sy = (y + dstOy) - dy dsY, as in udn_single and the full pass.
struct Position {
    VF sx, sy, flx, fly, fx, fy;
    VI x0, y0;
};

UDN_ROW_INLINE Position samplePosition(const Uniforms& u, VF px, VF py, VF dx, VF dy)
{
    Position p;
    p.sx = vsub(px, vmul(dx, u.dsX));
    p.sy = vsub(py, vmul(dy, u.dsY));
    p.flx = vfloor(p.sx);
    p.fly = vfloor(p.sy);
    p.x0 = vsubi(floatToInt(p.flx, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT), u.srcOx);
    p.y0 = vsubi(floatToInt(p.fly, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT), u.srcOy);
    p.fx = vsub(p.sx, p.flx);
    p.fy = vsub(p.sy, p.fly);
    return p;
}

// The weights of udn_sample, in the order W_* names them.
enum Weight { W00, W10, W01, W11, WY0, WY1, WY2, WY3, WEIGHTS };

// The bilinear weights w00, w10, w01, w11.
UDN_ROW_INLINE void bilinearWeights(VF fx, VF fy, VF (&w)[4])
{
    const VF one = vset(1.0f);
    w[W00] = vmul(vsub(one, fx), vsub(one, fy));
    w[W10] = vmul(fx, vsub(one, fy));
    w[W01] = vmul(vsub(one, fx), fy);
    w[W11] = vmul(fx, fy);
}

constexpr int MAX_SUBSAMPLES = 16;  // n x n for the largest grid the row evaluator takes

// W samples' positions and weights, kept for the per-pixel passes: lane i is pixel i.
struct Taps {
    alignas(VALIGN) float sx[W];
    alignas(VALIGN) float sy[W];
    alignas(VALIGN) float flx[W];
    alignas(VALIGN) float fly[W];
    alignas(VALIGN) float fx[W];
    alignas(VALIGN) float fy[W];
    alignas(VALIGN) int x0[W];
    alignas(VALIGN) int y0[W];
    alignas(VALIGN) float w[WEIGHTS][W];  // the bilinear weights, then udn_cubic_w(j, fy) (bicubic only)
    alignas(VALIGN) float wx[4][W];       // udn_cubic_w(i, fx) (bicubic only)
};

// What the shared-row pass reads of a sample: its first tap, its fractions and its vertical weights.
template <bool BICUBIC>
UDN_ROW_INLINE void prepareRowTaps(const Position& p, Taps& t)
{
    vstore(t.fx, p.fx);
    vstore(t.fy, p.fy);
    vstorei(t.x0, p.x0);
    vstorei(t.y0, p.y0);
    if (BICUBIC) {
        for (int i = 0; i < 4; ++i) vstore(t.w[WY0 + i], cubicWeight(i, p.fy));
    }
}

// The rest that a sample's own pass reads, from the fractions prepareRowTaps kept: the bilinear weights and the
// horizontal cubic weights.
template <bool BICUBIC>
UDN_ROW_INLINE void completeTaps(Taps& t)
{
    const VF fx = vload(t.fx);
    VF w[4];
    bilinearWeights(fx, vload(t.fy), w);
    for (int i = 0; i < 4; ++i) vstore(t.w[i], w[i]);
    if (BICUBIC) {
        for (int i = 0; i < 4; ++i) vstore(t.wx[i], cubicWeight(i, fx));
    }
}

// Everything: the positions and floors, which the one-sample pass reads, and every weight.
template <bool BICUBIC>
UDN_ROW_INLINE void prepareTaps(const Position& p, Taps& t)
{
    vstore(t.sx, p.sx);
    vstore(t.sy, p.sy);
    vstore(t.flx, p.flx);
    vstore(t.fly, p.fly);
    prepareRowTaps<BICUBIC>(p, t);
    completeTaps<BICUBIC>(t);
}

// The samples of W pixels' full pass. The shared-row pass reads what prepareRowTaps keeps of every sample and the
// horizontal weights of the first, so only the first is completed up front; the others when a pass needs them.
// single marks the one sample of udn_single, whose sums are that sample's own rather than added to a zero.
struct SampleTaps {
    Taps taps[MAX_SUBSAMPLES];
    int count;
    bool complete;
    bool single;
};

// What a pass adds its samples' sums to: zero for a full pass (which makes +0 of a first sample's -0); -0 for
// udn_single's one sample, to which adding it changes no bit of it.
UDN_ROW_INLINE VF startSums(const SampleTaps& s)
{
    return s.single ? vset(-0.0f) : vzero();
}

UDN_ROW_INLINE Px startPixelSums(const SampleTaps& s)
{
    return s.single ? pxSet(-0.0f) : pxZero();
}

template <bool BICUBIC>
UDN_ROW_INLINE void completeSamples(SampleTaps& s)
{
    if (s.complete) return;
    for (int k = 1; k < s.count; ++k) completeTaps<BICUBIC>(s.taps[k]);
    s.complete = true;
}

}  // namespace
}  // namespace UDN_ROW_KERNEL
}  // namespace udn
