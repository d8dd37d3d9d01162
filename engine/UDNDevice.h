/* Every per-pixel computation of the warp, compiled unchanged for the host, OpenCL C, CUDA and Metal.
 * Arithmetic rule: single precision only, every operation rounded on its own with exactly the grouping
 * written (never a fused multiply-add), floor and square root as the only library calls. That rule, not
 * tolerance, is what makes every back end produce the same bits, so keep each expression's grouping. */
#ifndef UDN_DEVICE_H
#define UDN_DEVICE_H

#include "UDNTypes.h"

/* The one table of portability words, tested in the order Metal, OpenCL, CUDA, host. */
#if defined(UDN_METAL)
#define UDN_FN static inline
#define UDN_FRAME constant UDNFrame*
#define UDN_SRC device const udn_f4*
#define UDN_FLOOR(v) floor(v)
#define UDN_SQRT(v) sqrt(v)
#elif defined(UDN_OPENCL)
#define UDN_FN
#define UDN_FRAME __constant UDNFrame*
#define UDN_SRC __global const udn_f4*
#define UDN_FLOOR(v) floor(v)
#define UDN_SQRT(v) sqrt(v)
#elif defined(__CUDA__) || defined(__CUDACC__)
#define UDN_FN static __device__ __forceinline__
#define UDN_FRAME const UDNFrame*
#define UDN_SRC const udn_f4*
#define UDN_FLOOR(v) __builtin_floorf(v)
#define UDN_SQRT(v) __builtin_sqrtf(v)
#else
/* static inline lets the host build define these functions in a header, not a speed hint. */
#define UDN_FN static inline
#define UDN_FRAME const UDNFrame*
#define UDN_SRC const udn_f4*
#define UDN_FLOOR(v) __builtin_floorf(v)
#define UDN_SQRT(v) __builtin_sqrtf(v)
#endif

/* A straight colour; channel names follow the BGRA pixel layout. */
typedef struct UDNPx {
    float b;
    float g;
    float r;
    float a;
} UDNPx;

/* A filtered or summed sample: premultiplied colour and alpha, plus straight colour that gives a fully
 * transparent result its colour. */
typedef struct UDNAcc {
    float pb;
    float pg;
    float pr;
    float pa;
    float sb;
    float sg;
    float sr;
} UDNAcc;

/* A displacement in layer pixels. */
typedef struct UDNDisp {
    float dx;
    float dy;
} UDNDisp;

/* ---- Helpers. The comparisons are written out because the operand returned on a false comparison
 * decides the result for -0 and NaN; library min/max/abs differ there. ---- */

UDN_FN float udn_minf(float a, float b) { return a < b ? a : b; }

UDN_FN float udn_maxf(float a, float b) { return a > b ? a : b; }

UDN_FN float udn_absf(float v) { return v < 0.0f ? -v : v; }

UDN_FN float udn_clamp01(float v)
{
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

UDN_FN int udn_clampi(int v, int lo, int hi)
{
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

/* A whole-numbered float to int, clamped into [lo, hi] first (both bounds exact in float). Converting NaN or a
 * value outside the int range is undefined and back ends disagree on it (x86 gives INT_MIN, PTX saturates and
 * turns NaN into 0), so the clamp decides instead: NaN gives lo. Values within the bounds convert unchanged. */
UDN_FN int udn_float_to_int(float v, float lo, float hi)
{
    return (int)udn_minf(udn_maxf(v, lo), hi);
}

UDN_FN UDNPx udn_px(float b, float g, float r, float a)
{
    UDNPx p;
    p.b = b;
    p.g = g;
    p.r = r;
    p.a = a;
    return p;
}

UDN_FN UDNAcc udn_acc_zero(void)
{
    UDNAcc s;
    s.pb = 0.0f;
    s.pg = 0.0f;
    s.pr = 0.0f;
    s.pa = 0.0f;
    s.sb = 0.0f;
    s.sg = 0.0f;
    s.sr = 0.0f;
    return s;
}

/* sin(2 pi f) for f in [0, 1): quadrant reduction and Taylor polynomials on [0, pi/4], so that every back
 * end evaluates the same operations instead of its own library sine. */
UDN_FN float udn_sin_cycle(float f)
{
    float t = f * 4.0f;
    /* Clamped before the conversion, not after, so that a NaN f cannot reach it. */
    int q = udn_float_to_int(t, 0.0f, 3.0f);
    float r = t - (float)q;
    int flip = r > 0.5f;
    if (flip) r = 1.0f - r;
    float a = r * 1.57079632679489662f;
    float a2 = a * a;
    float s = a * (1.0f + a2 * (-0.166666667f + a2 * (0.00833333333f + a2 * (-0.000198412698f + a2 * 2.75573192e-6f))));
    float c = 1.0f + a2 * (-0.5f + a2 * (0.0416666667f + a2 * (-0.00138888889f + a2 * 2.48015873e-5f)));
    /* sin and cos of r * pi / 2 before the reflection */
    float sv = flip ? c : s;
    float cv = flip ? s : c;
    float v = (q & 1) ? cv : sv;
    return q >= 2 ? -v : v;
}

/* Integer hash to a float in [-1, 1) (lowbias32 with a seed mix). The result keeps 24 significant bits,
 * so the conversion to float is exact everywhere. */
UDN_FN float udn_hash_signed(int k, udn_u32 seed)
{
    udn_u32 h = ((udn_u32)k) ^ (seed * 0x9E3779B9u);
    h = h ^ (h >> 16);
    h = h * 0x7FEB352Du;
    h = h ^ (h >> 15);
    h = h * 0x846CA68Bu;
    h = h ^ (h >> 16);
    return (float)(h >> 8) * 1.1920928955078125e-7f - 1.0f;
}

/* ---- Wave field ---- */

/* The wave at cyc cycles along it. At cyc = 0 every shape is at the middle of its slope towards +1,
 * reaching +1 (a trough along the displacement vector) a quarter cycle later. */
UDN_FN float udn_wave(UDN_FRAME frame, float cyc)
{
    int type = frame->waveType;
    if (type == UDN_WAVE_NOISE || type == UDN_WAVE_SMOOTH_NOISE) {
        /* Whole phase cycles enter through the hash index, not through cyc, so the pattern stays
         * continuous however far the phase has run. */
        float u = cyc * 2.0f;
        float fl = UDN_FLOOR(u);
        float t = u - fl;
        /* Far out along a fine wave the level index passes the int range: it saturates there (2^31 - 128 is the
         * largest float below 2^31), and the index arithmetic wraps modulo 2^32 like the hash itself. */
        udn_u32 k = (udn_u32)udn_float_to_int(fl, -2147483648.0f, 2147483520.0f) + 2u * (udn_u32)frame->phaseInt;
        float a = udn_hash_signed((int)k, frame->seed);
        float b = udn_hash_signed((int)(k + 1u), frame->seed);
        if (type == UDN_WAVE_SMOOTH_NOISE) t = t * t * (3.0f - 2.0f * t);
        return a + (b - a) * t;
    }
    float ph = cyc - UDN_FLOOR(cyc);
    /* A tiny negative cyc rounds up to a whole cycle. */
    if (ph >= 1.0f) ph = 0.0f;
    if (type == UDN_WAVE_SQUARE) return ph < 0.5f ? 1.0f : -1.0f;
    if (type == UDN_WAVE_TRIANGLE) {
        float t = ph + 0.25f;
        if (t >= 1.0f) t = t - 1.0f;
        return 1.0f - 4.0f * udn_absf(t - 0.5f);
    }
    if (type == UDN_WAVE_SAWTOOTH) {
        float t = ph + 0.5f;
        if (t >= 1.0f) t = t - 1.0f;
        return 2.0f * t - 1.0f;
    }
    if (type == UDN_WAVE_CIRCLE) {
        float u = ph < 0.5f ? 4.0f * ph - 1.0f : 4.0f * ph - 3.0f;
        float h = UDN_SQRT(udn_maxf(0.0f, 1.0f - u * u));
        return ph < 0.5f ? h : -h;
    }
    if (type == UDN_WAVE_SEMICIRCLE) {
        float t = ph + 0.25f;
        if (t >= 1.0f) t = t - 1.0f;
        float u = 2.0f * t - 1.0f;
        return 2.0f * UDN_SQRT(udn_maxf(0.0f, 1.0f - u * u)) - 1.0f;
    }
    if (type == UDN_WAVE_UNCIRCLE) {
        float t = ph + 0.75f;
        if (t >= 1.0f) t = t - 1.0f;
        float u = 2.0f * t - 1.0f;
        return 1.0f - 2.0f * UDN_SQRT(udn_maxf(0.0f, 1.0f - u * u));
    }
    return udn_sin_cycle(ph);
}

UDN_FN float udn_curve(int curve, float t)
{
    if (curve == UDN_CURVE_SMOOTH) return t * t * (3.0f - 2.0f * t);
    if (curve == UDN_CURVE_EASE_IN) return t * t;
    if (curve == UDN_CURVE_EASE_OUT) return t * (2.0f - t);
    return t;
}

/* Distance of the Start Point modes in layer px, before Falloff Start; (rx, ry) is relative to the Start Point. */
UDN_FN float udn_start_distance(UDN_FRAME frame, float rx, float ry)
{
    if (frame->pinMode == UDN_PIN_START_RADIAL) return UDN_SQRT(rx * rx + ry * ry);
    float s = rx * frame->falX + ry * frame->falY;
    if (frame->pinMode == UDN_PIN_START_BOTH) return udn_absf(s);
    return s;
}

/* 0 where the content is pinned, 1 where the full wave applies. (lx, ly) is the layer position,
 * (rx, ry) the same position relative to the Start Point. */
UDN_FN float udn_pin_weight(UDN_FRAME frame, float lx, float ly, float rx, float ry)
{
    int mode = frame->pinMode;
    if (mode == UDN_PIN_NONE) return 1.0f;
    float t;
    if (mode >= UDN_PIN_START_LINE) {
        float s = udn_start_distance(frame, rx, ry) - frame->falStart;
        if (s <= 0.0f) {
            t = 0.0f;
        } else if (frame->invFalLength <= 0.0f) {
            t = 1.0f; /* zero Falloff Length: a hard step */
        } else {
            t = udn_minf(s * frame->invFalLength, 1.0f);
        }
    } else {
        /* Ramps across the layer bounds; positions outside behave as on the nearest edge. */
        float u = udn_clamp01((lx - frame->bx0) * frame->invBw);
        float v = udn_clamp01((ly - frame->by0) * frame->invBh);
        float eu = 2.0f * udn_minf(u, 1.0f - u);
        float ev = 2.0f * udn_minf(v, 1.0f - v);
        if (mode == UDN_PIN_ALL_EDGES) {
            t = eu * ev;
        } else if (mode == UDN_PIN_CENTER) {
            float cu = 2.0f * u - 1.0f;
            float cv = 2.0f * v - 1.0f;
            t = udn_minf(UDN_SQRT(cu * cu + cv * cv), 1.0f);
        } else if (mode == UDN_PIN_LEFT) {
            t = u;
        } else if (mode == UDN_PIN_TOP) {
            t = v;
        } else if (mode == UDN_PIN_RIGHT) {
            t = 1.0f - u;
        } else if (mode == UDN_PIN_BOTTOM) {
            t = 1.0f - v;
        } else if (mode == UDN_PIN_HORIZONTAL) {
            t = ev;
        } else {
            t = eu;
        }
    }
    float w = udn_curve(frame->falCurve, t);
    if (frame->invertFalloff) w = 1.0f - w;
    return 1.0f - frame->pinStrength * (1.0f - w);
}

/* Displacement in layer px of the content found at layer position (lx, ly). */
UDN_FN UDNDisp udn_displace(UDN_FRAME frame, float lx, float ly)
{
    float rx = lx - frame->startX;
    float ry = ly - frame->startY;
    float along = rx * frame->dirX + ry * frame->dirY;
    float cyc = along * frame->invWidth + frame->phaseFrac;
    float amp = frame->height * udn_wave(frame, cyc) * udn_pin_weight(frame, lx, ly, rx, ry);
    UDNDisp d;
    d.dx = amp * frame->nrmX;
    d.dy = amp * frame->nrmY;
    return d;
}

/* ---- Source sampling. Sample positions are absolute layer ds coordinates with pixel centres on integers,
 * so every tile of a frame rounds identically. ---- */

/* Sample positions are clamped to +-2^30 layer ds before they become pixel indices: far beyond any layer
 * (host rectangles stay within +-2^28), yet small enough that the index arithmetic after it cannot overflow.
 * Only a large upsampling factor times the wave height reaches it. */
#define UDN_POSITION_LIMIT 1073741824.0f

/* i folded periodically into [lo, hi); needs hi > lo. C's % truncates, so negative remainders are lifted. */
UDN_FN int udn_wrap_index(int i, int lo, int hi)
{
    int n = hi - lo;
    int k = (i - lo) % n;
    if (k < 0) k = k + n;
    return lo + k;
}

/* i reflected into [lo, hi), repeating the edge pixel; needs hi > lo. */
UDN_FN int udn_mirror_index(int i, int lo, int hi)
{
    int n = hi - lo;
    int p = 2 * n;
    int k = (i - lo) % p;
    if (k < 0) k = k + p;
    if (k >= n) k = p - 1 - k;
    return lo + k;
}

/* Straight colour of input pixel (ix, iy) after the Edge Pixels rule. The rules act on the layer extent;
 * the buffer bounds apply after them, so anything outside the buffer reads as transparent black. */
UDN_FN UDNPx udn_fetch(UDN_SRC src, UDN_FRAME frame, int ix, int iy)
{
    int mode = frame->edgeMode;
    if (mode == UDN_EDGE_REPEAT) {
        ix = udn_clampi(ix, frame->domX0, frame->domX1 - 1);
        iy = udn_clampi(iy, frame->domY0, frame->domY1 - 1);
    } else if (mode == UDN_EDGE_MIRROR) {
        ix = udn_mirror_index(ix, frame->domX0, frame->domX1);
        iy = udn_mirror_index(iy, frame->domY0, frame->domY1);
    } else if (mode == UDN_EDGE_WRAP) {
        ix = udn_wrap_index(ix, frame->domX0, frame->domX1);
        iy = udn_wrap_index(iy, frame->domY0, frame->domY1);
    }
    if (ix < 0 || iy < 0 || ix >= frame->srcW || iy >= frame->srcH) return udn_px(0.0f, 0.0f, 0.0f, 0.0f);
    udn_f4 v = src[iy * frame->srcPitch + ix];
    return udn_px(v.x, v.y, v.z, v.w);
}

/* Catmull-Rom weight of tap i for fraction t. */
UDN_FN float udn_cubic_w(int i, float t)
{
    if (i == 0) return ((-0.5f * t + 1.0f) * t - 0.5f) * t;
    if (i == 1) return (1.5f * t - 2.5f) * t * t + 1.0f;
    if (i == 2) return ((-1.5f * t + 2.0f) * t + 0.5f) * t;
    return (0.5f * t - 0.5f) * t * t;
}

/* Filtered sample at layer ds position (sx, sy), premultiplied. The four nearest pixels serve the straight
 * sums, the bilinear sums and the bicubic clamp, which keeps Catmull-Rom from ringing at edges. */
UDN_FN UDNAcc udn_sample(UDN_SRC src, UDN_FRAME frame, float sx, float sy)
{
    float flx = UDN_FLOOR(sx);
    float fly = UDN_FLOOR(sy);
    int x0 = udn_float_to_int(flx, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT) - frame->srcOx;
    int y0 = udn_float_to_int(fly, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT) - frame->srcOy;
    float fx = sx - flx;
    float fy = sy - fly;
    UDNPx c00 = udn_fetch(src, frame, x0, y0);
    UDNPx c10 = udn_fetch(src, frame, x0 + 1, y0);
    UDNPx c01 = udn_fetch(src, frame, x0, y0 + 1);
    UDNPx c11 = udn_fetch(src, frame, x0 + 1, y0 + 1);
    float w00 = (1.0f - fx) * (1.0f - fy);
    float w10 = fx * (1.0f - fy);
    float w01 = (1.0f - fx) * fy;
    float w11 = fx * fy;
    UDNAcc s = udn_acc_zero();
    s.sb = c00.b * w00 + c10.b * w10 + c01.b * w01 + c11.b * w11;
    s.sg = c00.g * w00 + c10.g * w10 + c01.g * w01 + c11.g * w11;
    s.sr = c00.r * w00 + c10.r * w10 + c01.r * w01 + c11.r * w11;
    if (!frame->bicubic) {
        s.pb = c00.b * c00.a * w00 + c10.b * c10.a * w10 + c01.b * c01.a * w01 + c11.b * c11.a * w11;
        s.pg = c00.g * c00.a * w00 + c10.g * c10.a * w10 + c01.g * c01.a * w01 + c11.g * c11.a * w11;
        s.pr = c00.r * c00.a * w00 + c10.r * c10.a * w10 + c01.r * c01.a * w01 + c11.r * c11.a * w11;
        s.pa = c00.a * w00 + c10.a * w10 + c01.a * w01 + c11.a * w11;
        return s;
    }
    float wx0 = udn_cubic_w(0, fx);
    float wx1 = udn_cubic_w(1, fx);
    float wx2 = udn_cubic_w(2, fx);
    float wx3 = udn_cubic_w(3, fx);
    for (int j = 0; j < 4; j++) {
        int yy = y0 - 1 + j;
        UDNPx a0 = udn_fetch(src, frame, x0 - 1, yy);
        UDNPx a1 = udn_fetch(src, frame, x0, yy);
        UDNPx a2 = udn_fetch(src, frame, x0 + 1, yy);
        UDNPx a3 = udn_fetch(src, frame, x0 + 2, yy);
        float rb = a0.b * a0.a * wx0 + a1.b * a1.a * wx1 + a2.b * a2.a * wx2 + a3.b * a3.a * wx3;
        float rg = a0.g * a0.a * wx0 + a1.g * a1.a * wx1 + a2.g * a2.a * wx2 + a3.g * a3.a * wx3;
        float rr = a0.r * a0.a * wx0 + a1.r * a1.a * wx1 + a2.r * a2.a * wx2 + a3.r * a3.a * wx3;
        float ra = a0.a * wx0 + a1.a * wx1 + a2.a * wx2 + a3.a * wx3;
        float wy = udn_cubic_w(j, fy);
        /* Accumulated from the zeroed record, so a first term of -0 becomes +0 on every back end. */
        s.pb = s.pb + rb * wy;
        s.pg = s.pg + rg * wy;
        s.pr = s.pr + rr * wy;
        s.pa = s.pa + ra * wy;
    }
    float p00 = c00.b * c00.a, p10 = c10.b * c10.a, p01 = c01.b * c01.a, p11 = c11.b * c11.a;
    s.pb = udn_minf(udn_maxf(s.pb, udn_minf(udn_minf(p00, p10), udn_minf(p01, p11))),
                    udn_maxf(udn_maxf(p00, p10), udn_maxf(p01, p11)));
    p00 = c00.g * c00.a;
    p10 = c10.g * c10.a;
    p01 = c01.g * c01.a;
    p11 = c11.g * c11.a;
    s.pg = udn_minf(udn_maxf(s.pg, udn_minf(udn_minf(p00, p10), udn_minf(p01, p11))),
                    udn_maxf(udn_maxf(p00, p10), udn_maxf(p01, p11)));
    p00 = c00.r * c00.a;
    p10 = c10.r * c10.a;
    p01 = c01.r * c01.a;
    p11 = c11.r * c11.a;
    s.pr = udn_minf(udn_maxf(s.pr, udn_minf(udn_minf(p00, p10), udn_minf(p01, p11))),
                    udn_maxf(udn_maxf(p00, p10), udn_maxf(p01, p11)));
    s.pa = udn_minf(udn_maxf(s.pa, udn_minf(udn_minf(c00.a, c10.a), udn_minf(c01.a, c11.a))),
                    udn_maxf(udn_maxf(c00.a, c10.a), udn_maxf(c01.a, c11.a)));
    return s;
}

/* A premultiplied sum of 1 / invCount samples as straight colour. A fully transparent sum keeps the
 * average straight colour of what was sampled instead of turning black. */
UDN_FN UDNPx udn_resolve(UDNAcc s, float invCount)
{
    float a = s.pa * invCount;
    if (s.pa > 1e-20f) {
        float k = 1.0f / s.pa;
        return udn_px(s.pb * k, s.pg * k, s.pr * k, a);
    }
    return udn_px(s.sb * invCount, s.sg * invCount, s.sr * invCount, 0.0f);
}

/* One output sample of output pixel (x, y) for displacement d (layer px). A position exactly on a pixel
 * centre copies that input pixel untouched, so areas that do not move stay bit-identical. */
UDN_FN UDNPx udn_single(UDN_SRC src, UDN_FRAME frame, int x, int y, UDNDisp d)
{
    float sx = (float)(x + frame->dstOx) - d.dx * frame->dsX;
    float sy = (float)(y + frame->dstOy) - d.dy * frame->dsY;
    float flx = UDN_FLOOR(sx);
    float fly = UDN_FLOOR(sy);
    if (sx == flx && sy == fly) {
        return udn_fetch(src, frame, udn_float_to_int(flx, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT) - frame->srcOx,
                         udn_float_to_int(fly, -UDN_POSITION_LIMIT, UDN_POSITION_LIMIT) - frame->srcOy);
    }
    return udn_resolve(udn_sample(src, frame, sx, sy), 1.0f);
}

/* ---- Pixel evaluation ---- */

/* Sub-sample offsets in buffer pixels from the pixel centre: a rotated grid for 2 per axis, otherwise a
 * sheared grid whose 16 columns all differ. Every step is exact in single precision. */
UDN_FN float udn_sub_x(int n, int i, int j)
{
    if (n == 2) {
        int k = j * 2 + i;
        if (k == 0) return -0.125f;
        if (k == 1) return 0.375f;
        if (k == 2) return -0.375f;
        return 0.125f;
    }
    return ((float)i + 0.5f) * 0.25f - 0.5f + ((float)j - 1.5f) * 0.0625f;
}

UDN_FN float udn_sub_y(int n, int i, int j)
{
    if (n == 2) {
        int k = j * 2 + i;
        if (k == 0) return -0.375f;
        if (k == 1) return -0.125f;
        if (k == 2) return 0.125f;
        return 0.375f;
    }
    return ((float)j + 0.5f) * 0.25f - 0.5f;
}

/* Colour c with the falloff overlay at layer position (lx, ly): a pink-red tint over pinned areas, a white
 * line where the warp begins and a yellow one where it reaches full strength (white wins where they meet). */
UDN_FN UDNPx udn_overlay(UDN_FRAME frame, UDNPx c, float lx, float ly)
{
    float rx = lx - frame->startX;
    float ry = ly - frame->startY;
    float o = 0.6f * (1.0f - udn_pin_weight(frame, lx, ly, rx, ry));
    float tb = 0.45f;
    float tg = 0.12f;
    float tr = 1.0f;
    if (frame->pinMode >= UDN_PIN_START_LINE) {
        float s = udn_start_distance(frame, rx, ry);
        float hw = frame->overlayHalfWidth;
        if (udn_absf(s - frame->falStart) < hw) {
            tb = 1.0f;
            tg = 1.0f;
            tr = 1.0f;
            o = 0.9f;
        } else if (udn_absf(s - (frame->falStart + frame->falLength)) < hw) {
            tb = 0.1f;
            tg = 0.85f;
            tr = 1.0f;
            o = 0.9f;
        }
    }
    if (o <= 0.0f) return c;
    float a = c.a * (1.0f - o) + o;
    float k = c.a * (1.0f - o);
    float inv = 1.0f / a;
    return udn_px((c.b * k + tb * o) * inv, (c.g * k + tg * o) * inv, (c.r * k + tr * o) * inv, a);
}

/* Straight colour of output pixel (x, y). Antialiasing supersamples the displacement, not the picture:
 * every sub-sample reads around the pixel centre, moved by the displacement found at the sub-sample. */
UDN_FN UDNPx udn_compute_pixel(UDN_SRC src, UDN_FRAME frame, int x, int y)
{
    /* pixel centre in layer ds */
    float cx = (float)(x + frame->dstOx) + 0.5f;
    float cy = (float)(y + frame->dstOy) + 0.5f;
    int n = frame->samplesPerAxis;
    UDNPx result;
    if (n <= 1) {
        result = udn_single(src, frame, x, y, udn_displace(frame, cx * frame->invDsX, cy * frame->invDsY));
    } else {
        /* First pass: only the spread and the sum of the displacements survive it. */
        float minX = 3.0e38f;
        float minY = 3.0e38f;
        float maxX = -3.0e38f;
        float maxY = -3.0e38f;
        float sumX = 0.0f;
        float sumY = 0.0f;
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                UDNDisp d = udn_displace(frame, (cx + udn_sub_x(n, i, j)) * frame->invDsX,
                                         (cy + udn_sub_y(n, i, j)) * frame->invDsY);
                minX = udn_minf(minX, d.dx);
                maxX = udn_maxf(maxX, d.dx);
                minY = udn_minf(minY, d.dy);
                maxY = udn_maxf(maxY, d.dy);
                sumX = sumX + d.dx;
                sumY = sumY + d.dy;
            }
        }
        float invN2 = 1.0f / (float)(n * n);
        if ((maxX - minX) * frame->dsX <= frame->spreadLimit && (maxY - minY) * frame->dsY <= frame->spreadLimit) {
            /* The exact value when nothing varies keeps the exact-copy rule working for still pixels. */
            UDNDisp d;
            d.dx = minX == maxX ? minX : sumX * invN2;
            d.dy = minY == maxY ? minY : sumY * invN2;
            result = udn_single(src, frame, x, y, d);
        } else {
            UDNAcc acc = udn_acc_zero();
            for (int j = 0; j < n; j++) {
                for (int i = 0; i < n; i++) {
                    UDNDisp d = udn_displace(frame, (cx + udn_sub_x(n, i, j)) * frame->invDsX,
                                             (cy + udn_sub_y(n, i, j)) * frame->invDsY);
                    float sx = (float)(x + frame->dstOx) - d.dx * frame->dsX;
                    float sy = (float)(y + frame->dstOy) - d.dy * frame->dsY;
                    UDNAcc s = udn_sample(src, frame, sx, sy);
                    acc.pb = acc.pb + s.pb;
                    acc.pg = acc.pg + s.pg;
                    acc.pr = acc.pr + s.pr;
                    acc.pa = acc.pa + s.pa;
                    acc.sb = acc.sb + s.sb;
                    acc.sg = acc.sg + s.sg;
                    acc.sr = acc.sr + s.sr;
                }
            }
            result = udn_resolve(acc, invN2);
        }
    }
    if (frame->showFalloff) result = udn_overlay(frame, result, cx * frame->invDsX, cy * frame->invDsY);
    return result;
}

#endif /* UDN_DEVICE_H */
