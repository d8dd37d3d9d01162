// The one place where parameter values become the engine's single-precision frame: reciprocals, vectors
// and the phase split are formed in double and rounded once, so every back end starts from the same bits.
#include "setup/FrameBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace udn {
namespace {

constexpr double PHASE_INT_PERIOD = 16777216.0;  // whole cycles wrap here, so they stay exact in 4 bytes

bool fitsInt32(std::int64_t v)
{
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Buffer size along one axis. Differences are formed in 64 bits; a size beyond int range (no real buffer
// has one) saturates instead of overflowing.
int extent(std::int32_t lo, std::int32_t hi)
{
    if (hi <= lo) return 0;
    const std::int64_t n = std::int64_t{hi} - lo;
    return fitsInt32(n) ? static_cast<int>(n) : std::numeric_limits<std::int32_t>::max();
}

bool isEmpty(const PF_LRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Reciprocal of the bounds extent in layer px; each edge is scaled to layer px before the difference, so
// both edges round exactly as bx0 and by0 do.
float invExtent(double lo, double hi, double ds)
{
    const double a = lo / ds;
    const double b = hi / ds;
    return a < b ? static_cast<float>(1.0 / (b - a)) : 0.0f;
}

// The phase split: whole cycles reach the noise hash as an integer, the fraction the wave shapes. The
// fraction is rounded once, and when that rounding reaches 1 the cycle is carried into the integer so
// phaseFrac stays in [0, 1).
void splitPhase(double cycles, UDNFrame& frame)
{
    if (!std::isfinite(cycles)) {
        // Only a finite but absurd time times the speed overflows; no whole-cycle count means anything there.
        frame.phaseFrac = 0.0f;
        frame.phaseInt = 0;
        return;
    }
    double u = std::floor(cycles);
    const float f = static_cast<float>(cycles - u);
    if (f < 1.0f) {
        frame.phaseFrac = f;
    } else {
        frame.phaseFrac = 0.0f;
        u = u + 1.0;
    }
    // Exact for every finite u (division and product by a power of two), and always in [0, 2^24).
    const double wrapped = u - std::floor(u / PHASE_INT_PERIOD) * PHASE_INT_PERIOD;
    frame.phaseInt = static_cast<int>(wrapped);
}

}  // namespace

void buildFrame(const WarpParams& params, const RenderGeometry& g, UDNFrame& frame)
{
    const WarpParams p = sanitizeWarpParams(params);
    const double dsX = effectiveDownsample(g.downsampleX);
    const double dsY = effectiveDownsample(g.downsampleY);

    frame.srcW = extent(g.srcRect.left, g.srcRect.right);
    frame.srcH = extent(g.srcRect.top, g.srcRect.bottom);
    frame.srcPitch = g.srcPitch;
    frame.dstW = extent(g.dstRect.left, g.dstRect.right);
    frame.dstH = extent(g.dstRect.top, g.dstRect.bottom);
    frame.dstPitch = g.dstPitch;
    frame.dstOx = g.dstRect.left;
    frame.dstOy = g.dstRect.top;
    frame.srcOx = g.srcRect.left;
    frame.srcOy = g.srcRect.top;

    frame.dsX = static_cast<float>(dsX);
    frame.dsY = static_cast<float>(dsY);
    frame.invDsX = static_cast<float>(1.0 / dsX);
    frame.invDsY = static_cast<float>(1.0 / dsY);

    frame.waveType = p.waveType;
    frame.height = static_cast<float>(p.height);
    frame.invWidth = static_cast<float>(1.0 / p.width);  // width >= 0.01 after sanitising

    const Vec2 dir = directionVector(p.direction);
    frame.dirX = static_cast<float>(dir.x);
    frame.dirY = static_cast<float>(dir.y);
    // Turned 90 degrees clockwise from the stored floats: a sign flip, no second rounding.
    frame.nrmX = -frame.dirY;
    frame.nrmY = frame.dirX;

    frame.startX = static_cast<float>(p.startX);
    frame.startY = static_cast<float>(p.startY);

    splitPhase(phaseCycles(p, g.time), frame);

    frame.seed = static_cast<udn_u32>(p.seed);
    frame.pinMode = p.pinMode;

    // Edge pinning ramps are measured in full-resolution layer px.
    const double L = g.layerBounds.left;
    const double T = g.layerBounds.top;
    const double R = g.layerBounds.right;
    const double B = g.layerBounds.bottom;
    frame.bx0 = static_cast<float>(L / dsX);
    frame.by0 = static_cast<float>(T / dsY);
    frame.invBw = invExtent(L, R, dsX);
    frame.invBh = invExtent(T, B, dsY);

    const Vec2 fal = directionVector(p.customFalloffDirection ? p.falloffDirection : p.direction);
    frame.falX = static_cast<float>(fal.x);
    frame.falY = static_cast<float>(fal.y);

    frame.falStart = static_cast<float>(p.falloffStart);
    frame.falLength = static_cast<float>(p.falloffLength);
    frame.invFalLength = p.falloffLength > 0.0 ? static_cast<float>(1.0 / p.falloffLength) : 0.0f;
    frame.falCurve = p.falloffCurve;
    frame.pinStrength = static_cast<float>(p.pinStrength);
    frame.invertFalloff = p.invertFalloff ? 1 : 0;

    static const int SAMPLES_FOR_ANTIALIASING[3] = {1, 2, 4};
    frame.samplesPerAxis = g.lowQuality ? 1 : SAMPLES_FOR_ANTIALIASING[p.antialiasing];
    frame.bicubic = p.bicubic && !g.lowQuality ? 1 : 0;

    // The edge rules act on the layer extent in input-buffer indices. Without a layer extent there is
    // nothing to repeat, mirror or wrap, and Transparent only needs the buffer's own bounds. An extent that
    // cannot be expressed in int indices relative to this buffer is treated as missing.
    const std::int64_t domX0 = std::int64_t{g.layerBounds.left} - frame.srcOx;
    const std::int64_t domY0 = std::int64_t{g.layerBounds.top} - frame.srcOy;
    const std::int64_t domX1 = std::int64_t{g.layerBounds.right} - frame.srcOx;
    const std::int64_t domY1 = std::int64_t{g.layerBounds.bottom} - frame.srcOy;
    const bool domainFits = fitsInt32(domX0) && fitsInt32(domY0) && fitsInt32(domX1) && fitsInt32(domY1);
    frame.edgeMode = p.edgeMode;
    if (isEmpty(g.layerBounds) || !domainFits) frame.edgeMode = UDN_EDGE_TRANSPARENT;
    if (frame.edgeMode == UDN_EDGE_TRANSPARENT) {
        frame.domX0 = 0;
        frame.domY0 = 0;
        frame.domX1 = frame.srcW;
        frame.domY1 = frame.srcH;
    } else {
        frame.domX0 = static_cast<int>(domX0);
        frame.domY0 = static_cast<int>(domY0);
        frame.domX1 = static_cast<int>(domX1);
        frame.domY1 = static_cast<int>(domY1);
    }

    frame.showFalloff = p.showFalloff && p.pinMode != UDN_PIN_NONE ? 1 : 0;
    // 0.75 buffer px along the more strongly downsampled axis, expressed in layer px.
    frame.overlayHalfWidth = static_cast<float>(0.75 / std::min(dsX, dsY));

    frame.spreadLimit = 0.03125f;
    frame.reserved0 = 0;
    frame.reserved1 = 0;
}

}  // namespace udn
