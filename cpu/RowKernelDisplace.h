// The row kernel's displacements: the frame's values as vectors, udn_wave, udn_pin_weight and udn_displace for
// W layer positions at once, through the span's memo where it keeps them.
// Part of the row kernel: included by RowKernel.h only, once per instruction set.
#pragma once

#include "cpu/RowKernelVector.h"
#include "cpu/RowSpanMemoView.h"

namespace udn {
namespace UDN_ROW_KERNEL {
namespace {

// The frame's values as vectors, made once per row.
struct Uniforms {
    const UDNFrame* frame;
    const udn_f4* src;
    const RowSpanMemoView* memo;  // null when nothing is kept between rows
    VF startX, startY, dirX, dirY, invWidth, phaseFrac, height, nrmX, nrmY;
    VF falX, falY, falStart, invFalLength, pinStrength;
    VF dsX, dsY, invDsX, spreadLimit;
    VI srcOx, srcOy;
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
    u.startX = vset(f->startX);
    u.startY = vset(f->startY);
    u.dirX = vset(f->dirX);
    u.dirY = vset(f->dirY);
    u.invWidth = vset(f->invWidth);
    u.phaseFrac = vset(f->phaseFrac);
    u.height = vset(f->height);
    u.nrmX = vset(f->nrmX);
    u.nrmY = vset(f->nrmY);
    u.falX = vset(f->falX);
    u.falY = vset(f->falY);
    u.falStart = vset(f->falStart);
    u.invFalLength = vset(f->invFalLength);
    u.pinStrength = vset(f->pinStrength);
    u.dsX = vset(f->dsX);
    u.dsY = vset(f->dsY);
    u.invDsX = vset(f->invDsX);
    u.spreadLimit = vset(f->spreadLimit);
    u.srcOx = vseti(f->srcOx);
    u.srcOy = vseti(f->srcOy);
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

// udn_sin_cycle.
UDN_ROW_INLINE VF sinCycle(VF f)
{
    const VF t = vmul(f, vset(4.0f));
    const VI q = floatToInt(t, 0.0f, 3.0f);
    VF r = vsub(t, vtofloat(q));
    const VM flip = vgt(r, vset(0.5f));
    r = select(flip, vsub(vset(1.0f), r), r);
    const VF a = vmul(r, vset(1.57079632679489662f));
    const VF a2 = vmul(a, a);
    VF s = vmul(a2, vset(2.75573192e-6f));
    s = vadd(vset(-0.000198412698f), s);
    s = vadd(vset(0.00833333333f), vmul(a2, s));
    s = vadd(vset(-0.166666667f), vmul(a2, s));
    s = vadd(vset(1.0f), vmul(a2, s));
    s = vmul(a, s);
    VF c = vmul(a2, vset(2.48015873e-5f));
    c = vadd(vset(-0.00138888889f), c);
    c = vadd(vset(0.0416666667f), vmul(a2, c));
    c = vadd(vset(-0.5f), vmul(a2, c));
    c = vadd(vset(1.0f), vmul(a2, c));
    const VF sv = select(flip, c, s);
    const VF cv = select(flip, s, c);
    const VI one = vseti(1);
    const VF v = select(veqi(vandi(q, one), one), cv, sv);
    return select(vgti(q, one), vneg(v), v);
}

// udn_wave; shapes other than the sine go lane by lane through the device function.
UDN_ROW_INLINE VF wave(const Uniforms& u, VF cyc)
{
    if (u.frame->waveType == UDN_WAVE_SINE) {
        VF ph = vsub(cyc, vfloor(cyc));
        ph = select(vge(ph, vset(1.0f)), vzero(), ph);
        return sinCycle(ph);
    }
    alignas(VALIGN) float lanes[W];
    vstore(lanes, cyc);
    for (float& lane : lanes) lane = udn_wave(u.frame, lane);
    return vload(lanes);
}

// udn_pin_weight; pinning at the layer's edges goes lane by lane through the device function.
UDN_ROW_INLINE VF pinWeight(const Uniforms& u, VF lx, VF ly, VF rx, VF ry)
{
    const UDNFrame* f = u.frame;
    const int mode = f->pinMode;
    if (mode == UDN_PIN_NONE) return vset(1.0f);
    if (mode < UDN_PIN_START_LINE) {
        alignas(VALIGN) float l[W], m[W], r[W], s[W], w[W];
        vstore(l, lx);
        vstore(m, ly);
        vstore(r, rx);
        vstore(s, ry);
        for (int k = 0; k < W; ++k) w[k] = udn_pin_weight(f, l[k], m[k], r[k], s[k]);
        return vload(w);
    }
    VF distance;
    if (mode == UDN_PIN_START_RADIAL) {
        distance = vsqrt(vadd(vmul(rx, rx), vmul(ry, ry)));
    } else {
        distance = vadd(vmul(rx, u.falX), vmul(ry, u.falY));
        if (mode == UDN_PIN_START_BOTH) distance = vabs(distance);
    }
    const VF s = vsub(distance, u.falStart);
    VF t;
    if (f->invFalLength <= 0.0f) {
        t = vset(1.0f);
    } else {
        // vmin(a, b) is a < b ? a : b, which is udn_minf.
        t = vmin(vmul(s, u.invFalLength), vset(1.0f));
    }
    t = select(vle(s, vzero()), vzero(), t);
    VF w = t;
    if (f->falCurve == UDN_CURVE_SMOOTH) {
        w = vmul(vmul(t, t), vsub(vset(3.0f), vmul(vset(2.0f), t)));
    } else if (f->falCurve == UDN_CURVE_EASE_IN) {
        w = vmul(t, t);
    } else if (f->falCurve == UDN_CURVE_EASE_OUT) {
        w = vmul(t, vsub(vset(2.0f), t));
    }
    if (f->invertFalloff) w = vsub(vset(1.0f), w);
    return vsub(vset(1.0f), vmul(u.pinStrength, vsub(vset(1.0f), w)));
}

// The height times the wave at a position along the wave: the part of udn_displace that depends on nothing else.
UDN_ROW_INLINE VF waveHeight(const Uniforms& u, VF along)
{
    const VF cyc = vadd(vmul(along, u.invWidth), u.phaseFrac);
    return vmul(u.height, wave(u, cyc));
}

// The rest of udn_displace, from the wave's height hw on: ry is ly - startY, the same for the whole row.
UDN_ROW_INLINE void displaceWith(const Uniforms& u, VF hw, VF lx, VF ly, VF rx, VF ry, float* dx, float* dy)
{
    const VF amp = vmul(hw, pinWeight(u, lx, ly, rx, ry));
    vstore(dx, vmul(amp, u.nrmX));
    vstore(dy, vmul(amp, u.nrmY));
}

// Where the memo keeps sample k's displacements, from the span's first column: null pointers when it keeps none.
struct MemoSampleRow {
    uint32_t* along;
    float* dx;
    float* dy;
    uint8_t* known;  // one flag per four columns
};

UDN_ROW_INLINE MemoSampleRow memoSampleRow(const RowSpanMemoView* memo, int k)
{
    if (memo == nullptr || memo->along == nullptr) return MemoSampleRow{nullptr, nullptr, nullptr, nullptr};
    const size_t at = static_cast<size_t>(k) * memo->stride;
    // stride is a multiple of 16, so the flags of a row start at a whole group.
    return MemoSampleRow{memo->along + at, memo->dx + at, memo->dy + at, memo->known + at / 4};
}

// udn_displace at W layer positions, the columns column to column + W - 1 of the span for one sample, whose kept
// displacements kept says. Through the memo: without pinning the displacements depend on `along` alone, so
// columns whose `along` has the bits it had when they were filled take the displacements kept then; with pinning
// the memo keeps the wave's height (in dx), which still depends on `along` alone, and the pin weight is applied.
// column is a multiple of W.
UDN_ROW_INLINE void displace(const Uniforms& u, const MemoSampleRow& kept, int column, VF lx, VF ly, VF ry, float* dx,
                             float* dy)
{
    const VF rx = vsub(lx, u.startX);
    const VF along = vadd(vmul(rx, u.dirX), vmul(ry, u.dirY));
    if (kept.along == nullptr) {
        displaceWith(u, waveHeight(u, along), lx, ly, rx, ry, dx, dy);
        return;
    }
    const bool pinned = u.frame->pinMode != UDN_PIN_NONE;
    uint32_t* keptAlong = kept.along + column;
    uint8_t* known = kept.known + column / 4;
    const VI bits = vbits(along);
    // The flags are 0 or 1: the groups are all filled when their bytes are all 1, compared at once.
    static constexpr uint8_t FILLED[4] = {1, 1, 1, 1};
    const bool whole = __builtin_memcmp(known, FILLED, W / 4) == 0;
    if (whole && mbits(veqi(bits, vloadi(keptAlong))) == ALL_LANES) {
        if (pinned) {
            displaceWith(u, vloadu(kept.dx + column), lx, ly, rx, ry, dx, dy);
        } else {
            vstore(dx, vloadu(kept.dx + column));
            vstore(dy, vloadu(kept.dy + column));
        }
        return;
    }
    const VF hw = waveHeight(u, along);
    displaceWith(u, hw, lx, ly, rx, ry, dx, dy);
    vstoreui(keptAlong, bits);
    if (pinned) {
        vstoreu(kept.dx + column, hw);
    } else {
        vstoreu(kept.dx + column, vload(dx));
        vstoreu(kept.dy + column, vload(dy));
    }
    for (int g = 0; g < W / 4; ++g) known[g] = 1;
}

}  // namespace
}  // namespace UDN_ROW_KERNEL
}  // namespace udn
