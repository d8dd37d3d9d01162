// An independent double-precision evaluation of the warp's mathematics for the engine tests: the true sine,
// the shapes written from their geometry, plain filters and edge rules, no single-precision grouping. The
// engine is compared with it to a stated tolerance; bit-level rules are tested elsewhere.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/UDNTypes.h"
#include "tests/engine/TestFrame.h"

namespace udn_ref {

constexpr double PI = 3.14159265358979323846;

struct Px {
    double b, g, r, a;
};

// Premultiplied colour and alpha, plus straight colour for a fully transparent result.
struct Acc {
    double pb = 0, pg = 0, pr = 0, pa = 0, sb = 0, sg = 0, sr = 0;
};

struct Disp {
    double dx, dy;
};

// The published lowbias32 steps after a golden-ratio seed mix, each step masked back to 32 bits.
inline double hashSigned(long long k, std::uint32_t seed)
{
    const std::uint64_t mask = 0xFFFFFFFFull;
    std::uint64_t h = (static_cast<std::uint64_t>(k) & mask) ^ ((std::uint64_t{seed} * 0x9E3779B9ull) & mask);
    h ^= h >> 16;
    h = (h * 0x7FEB352Dull) & mask;
    h ^= h >> 15;
    h = (h * 0x846CA68Bull) & mask;
    h ^= h >> 16;
    return static_cast<double>(h >> 8) / 8388608.0 - 1.0;
}

// v moved by whole cycles into [-0.5, 0.5), for the half-circle shapes.
inline double wrapCentred(double v) { return v - std::floor(v + 0.5); }

// The wave at cyc cycles: 0 at cyc = 0 moving towards +1, reached a quarter cycle later.
inline double wave(const UDNFrame& f, double cyc)
{
    if (f.waveType == UDN_WAVE_NOISE || f.waveType == UDN_WAVE_SMOOTH_NOISE) {
        const double u = 2.0 * cyc;
        const double fl = std::floor(u);
        double t = u - fl;
        const long long k = static_cast<long long>(fl) + 2LL * f.phaseInt;
        const double a = hashSigned(k, f.seed);
        const double b = hashSigned(k + 1, f.seed);
        if (f.waveType == UDN_WAVE_SMOOTH_NOISE) t = t * t * (3.0 - 2.0 * t);
        return a + (b - a) * t;
    }
    const double ph = cyc - std::floor(cyc);
    switch (f.waveType) {
    case UDN_WAVE_SQUARE:
        return ph < 0.5 ? 1.0 : -1.0;
    case UDN_WAVE_TRIANGLE:
        if (ph < 0.25) return 4.0 * ph;
        if (ph < 0.75) return 2.0 - 4.0 * ph;
        return 4.0 * ph - 4.0;
    case UDN_WAVE_SAWTOOTH:
        return ph < 0.5 ? 2.0 * ph : 2.0 * ph - 2.0;
    case UDN_WAVE_CIRCLE: {
        const double centre = ph < 0.5 ? 0.25 : 0.75;
        const double u = 4.0 * (ph - centre);
        const double h = std::sqrt(std::max(0.0, 1.0 - u * u));
        return ph < 0.5 ? h : -h;
    }
    case UDN_WAVE_SEMICIRCLE: {
        const double u = 2.0 * wrapCentred(ph - 0.25);  // half circles peaking at ph = 0.25
        return 2.0 * std::sqrt(std::max(0.0, 1.0 - u * u)) - 1.0;
    }
    case UDN_WAVE_UNCIRCLE: {
        const double u = 2.0 * wrapCentred(ph - 0.75);  // hollows bottoming at ph = 0.75
        return 1.0 - 2.0 * std::sqrt(std::max(0.0, 1.0 - u * u));
    }
    default:
        return std::sin(2.0 * PI * ph);
    }
}

inline double curve(int c, double t)
{
    switch (c) {
    case UDN_CURVE_SMOOTH:
        return t * t * (3.0 - 2.0 * t);
    case UDN_CURVE_EASE_IN:
        return t * t;
    case UDN_CURVE_EASE_OUT:
        return 1.0 - (1.0 - t) * (1.0 - t);
    default:
        return t;
    }
}

inline double startDistance(const UDNFrame& f, double rx, double ry)
{
    if (f.pinMode == UDN_PIN_START_RADIAL) return std::hypot(rx, ry);
    const double s = rx * f.falX + ry * f.falY;
    return f.pinMode == UDN_PIN_START_BOTH ? std::fabs(s) : s;
}

inline double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// 0 where the content is held, 1 where the full wave applies, at layer position (lx, ly).
inline double pinWeight(const UDNFrame& f, double lx, double ly)
{
    if (f.pinMode == UDN_PIN_NONE) return 1.0;
    double t;
    if (f.pinMode >= UDN_PIN_START_LINE) {
        const double s = startDistance(f, lx - f.startX, ly - f.startY) - f.falStart;
        if (s <= 0.0)
            t = 0.0;
        else if (f.invFalLength <= 0.0f)
            t = 1.0;
        else
            t = std::min(1.0, s * f.invFalLength);
    } else {
        const double u = clamp01((lx - f.bx0) * f.invBw);  // 0 at the left edge, 1 at the right
        const double v = clamp01((ly - f.by0) * f.invBh);  // 0 at the top, 1 at the bottom
        const double nearX = 2.0 * std::min(u, 1.0 - u);   // 0 on a vertical edge, 1 midway
        const double nearY = 2.0 * std::min(v, 1.0 - v);
        switch (f.pinMode) {
        case UDN_PIN_ALL_EDGES: t = nearX * nearY; break;
        case UDN_PIN_CENTER: t = std::min(1.0, std::hypot(2.0 * u - 1.0, 2.0 * v - 1.0)); break;
        case UDN_PIN_LEFT: t = u; break;
        case UDN_PIN_TOP: t = v; break;
        case UDN_PIN_RIGHT: t = 1.0 - u; break;
        case UDN_PIN_BOTTOM: t = 1.0 - v; break;
        case UDN_PIN_HORIZONTAL: t = nearY; break;
        default: t = nearX; break;
        }
    }
    double w = curve(f.falCurve, t);
    if (f.invertFalloff) w = 1.0 - w;
    return 1.0 - f.pinStrength * (1.0 - w);
}

inline Disp displace(const UDNFrame& f, double lx, double ly)
{
    const double along = (lx - f.startX) * f.dirX + (ly - f.startY) * f.dirY;
    const double amp = f.height * wave(f, along * f.invWidth + f.phaseFrac) * pinWeight(f, lx, ly);
    return {amp * f.nrmX, amp * f.nrmY};
}

// Edge Pixels rule on the layer extent [lo, hi), written as reflections and shifts.
inline int applyEdge(int mode, int i, int lo, int hi)
{
    const int n = hi - lo;
    switch (mode) {
    case UDN_EDGE_REPEAT:
        return std::min(hi - 1, std::max(lo, i));
    case UDN_EDGE_MIRROR:
        while (i < lo || i >= hi) i = i < lo ? 2 * lo - 1 - i : 2 * hi - 1 - i;
        return i;
    case UDN_EDGE_WRAP:
        while (i < lo) i += n;
        while (i >= hi) i -= n;
        return i;
    default:
        return i;
    }
}

inline Px fetch(const UDNFrame& f, const udn_test::Image& img, int ix, int iy)
{
    ix = applyEdge(f.edgeMode, ix, f.domX0, f.domX1);
    iy = applyEdge(f.edgeMode, iy, f.domY0, f.domY1);
    if (ix < 0 || iy < 0 || ix >= f.srcW || iy >= f.srcH) return {0, 0, 0, 0};
    const udn_f4& p = img.at(ix, iy);
    return {p.x, p.y, p.z, p.w};
}

// Catmull-Rom weights of the taps at -1, 0, 1, 2 for fraction t.
inline void catmullRom(double t, double w[4])
{
    const double t2 = t * t, t3 = t2 * t;
    w[0] = 0.5 * (-t3 + 2.0 * t2 - t);
    w[1] = 0.5 * (3.0 * t3 - 5.0 * t2 + 2.0);
    w[2] = 0.5 * (-3.0 * t3 + 4.0 * t2 + t);
    w[3] = 0.5 * (t3 - t2);
}

// Filtered sample at layer ds position (sx, sy), pixel centres on integers.
inline Acc sample(const UDNFrame& f, const udn_test::Image& img, double sx, double sy)
{
    const double flx = std::floor(sx), fly = std::floor(sy);
    const int x0 = static_cast<int>(flx) - f.srcOx, y0 = static_cast<int>(fly) - f.srcOy;
    const double fx = sx - flx, fy = sy - fly;
    Acc s;
    double lo[4] = {1e300, 1e300, 1e300, 1e300}, hi[4] = {-1e300, -1e300, -1e300, -1e300};
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const Px c = fetch(f, img, x0 + i, y0 + j);
            const double w = (i ? fx : 1.0 - fx) * (j ? fy : 1.0 - fy);
            const double p[4] = {c.b * c.a, c.g * c.a, c.r * c.a, c.a};
            s.sb += c.b * w;
            s.sg += c.g * w;
            s.sr += c.r * w;
            s.pb += p[0] * w;
            s.pg += p[1] * w;
            s.pr += p[2] * w;
            s.pa += p[3] * w;
            for (int k = 0; k < 4; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    }
    if (!f.bicubic) return s;
    double wx[4], wy[4];
    catmullRom(fx, wx);
    catmullRom(fy, wy);
    double p[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const Px c = fetch(f, img, x0 - 1 + i, y0 - 1 + j);
            const double w = wx[i] * wy[j];
            p[0] += c.b * c.a * w;
            p[1] += c.g * c.a * w;
            p[2] += c.r * c.a * w;
            p[3] += c.a * w;
        }
    }
    for (int k = 0; k < 4; ++k) p[k] = std::min(hi[k], std::max(lo[k], p[k]));  // no ringing at edges
    s.pb = p[0];
    s.pg = p[1];
    s.pr = p[2];
    s.pa = p[3];
    return s;
}

// A sum of count samples as straight colour; an effectively transparent sum keeps its average straight colour.
inline Px resolve(const Acc& s, double count)
{
    if (s.pa > 1e-20) return {s.pb / s.pa, s.pg / s.pa, s.pr / s.pa, s.pa / count};
    return {s.sb / count, s.sg / count, s.sr / count, 0.0};
}

// Sub-sample offsets in buffer pixels: a rotated 2 x 2 grid, or the sheared 4 x 4 grid.
inline void subOffset(int n, int i, int j, double& ox, double& oy)
{
    if (n == 2) {
        static const double x2[4] = {-0.125, 0.375, -0.375, 0.125};
        static const double y2[4] = {-0.375, -0.125, 0.125, 0.375};
        ox = x2[j * 2 + i];
        oy = y2[j * 2 + i];
        return;
    }
    ox = (8.0 * i + 2.0 * j - 15.0) / 32.0;
    oy = (2.0 * j - 3.0) / 8.0;
}

inline Px overlay(const UDNFrame& f, Px c, double lx, double ly)
{
    double o = 0.6 * (1.0 - pinWeight(f, lx, ly));
    double tint[3] = {0.45, 0.12, 1.0};
    if (f.pinMode >= UDN_PIN_START_LINE) {
        const double s = startDistance(f, lx - f.startX, ly - f.startY);
        if (std::fabs(s - f.falStart) < f.overlayHalfWidth) {
            tint[0] = tint[1] = tint[2] = 1.0;
            o = 0.9;
        } else if (std::fabs(s - (static_cast<double>(f.falStart) + f.falLength)) < f.overlayHalfWidth) {
            tint[0] = 0.1;
            tint[1] = 0.85;
            tint[2] = 1.0;
            o = 0.9;
        }
    }
    if (o <= 0.0) return c;
    const double a = c.a * (1.0 - o) + o;
    const double under = c.a * (1.0 - o);
    return {(c.b * under + tint[0] * o) / a, (c.g * under + tint[1] * o) / a, (c.r * under + tint[2] * o) / a, a};
}

// Output pixel (x, y): the displacement at the centre or at n x n sub-samples, one sample where it hardly
// varies, otherwise the premultiplied average of one sample per sub-sample, all around the pixel centre.
inline Px computePixel(const UDNFrame& f, const udn_test::Image& img, int x, int y)
{
    const double cx = x + f.dstOx + 0.5, cy = y + f.dstOy + 0.5;
    const double px = x + f.dstOx, py = y + f.dstOy;
    const int n = f.samplesPerAxis;
    Px result;
    auto single = [&](Disp d) { return resolve(sample(f, img, px - d.dx * f.dsX, py - d.dy * f.dsY), 1.0); };
    if (n <= 1) {
        result = single(displace(f, cx * f.invDsX, cy * f.invDsY));
    } else {
        Disp d[16];
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300, sumX = 0, sumY = 0;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                double ox, oy;
                subOffset(n, i, j, ox, oy);
                Disp& e = d[j * n + i];
                e = displace(f, (cx + ox) * f.invDsX, (cy + oy) * f.invDsY);
                minX = std::min(minX, e.dx);
                maxX = std::max(maxX, e.dx);
                minY = std::min(minY, e.dy);
                maxY = std::max(maxY, e.dy);
                sumX += e.dx;
                sumY += e.dy;
            }
        }
        const double count = n * n;
        if ((maxX - minX) * f.dsX <= f.spreadLimit && (maxY - minY) * f.dsY <= f.spreadLimit) {
            result = single({sumX / count, sumY / count});
        } else {
            Acc acc;
            for (int k = 0; k < n * n; ++k) {
                const Acc s = sample(f, img, px - d[k].dx * f.dsX, py - d[k].dy * f.dsY);
                acc.pb += s.pb;
                acc.pg += s.pg;
                acc.pr += s.pr;
                acc.pa += s.pa;
                acc.sb += s.sb;
                acc.sg += s.sg;
                acc.sr += s.sr;
            }
            result = resolve(acc, count);
        }
    }
    if (f.showFalloff) result = overlay(f, result, cx * f.invDsX, cy * f.invDsY);
    return result;
}

}  // namespace udn_ref
