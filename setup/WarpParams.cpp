// Sanitising of the parameter snapshot and the derived values shared by the frame builder and the
// rectangle rules.
#include "setup/WarpParams.h"

#include <cfloat>
#include <cmath>

#include "engine/UDNTypes.h"

namespace udn {
namespace {

// Non-finite first, then a plain compare against the bounds, so a NaN takes the default rather than a
// bound, and a value already inside (-0.0 included) keeps its bits.
double sanitizeReal(double v, double fallback, double lo, double hi)
{
    if (!std::isfinite(v)) return fallback;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

std::int32_t clampInt(std::int32_t v, std::int32_t lo, std::int32_t hi)
{
    if (v <= lo) return lo;
    if (v >= hi) return hi;
    return v;
}

}  // namespace

WarpParams sanitizeWarpParams(const WarpParams& p)
{
    WarpParams s = p;
    s.waveType = clampInt(p.waveType, UDN_WAVE_SINE, UDN_WAVE_SMOOTH_NOISE);
    s.height = sanitizeReal(p.height, 0.0, -32000.0, 32000.0);
    s.width = sanitizeReal(p.width, 40.0, 0.01, 1000000.0);
    s.direction = finiteOr(p.direction, 90.0);
    s.speed = sanitizeReal(p.speed, 0.0, -10000.0, 10000.0);
    s.pinMode = clampInt(p.pinMode, UDN_PIN_NONE, UDN_PIN_START_RADIAL);
    s.phase = finiteOr(p.phase, 0.0);
    s.antialiasing = clampInt(p.antialiasing, 0, 2);
    s.startX = sanitizeReal(p.startX, 0.0, -1000000.0, 1000000.0);
    s.startY = sanitizeReal(p.startY, 0.0, -1000000.0, 1000000.0);
    s.falloffStart = sanitizeReal(p.falloffStart, 0.0, 0.0, 1000000.0);
    s.falloffLength = sanitizeReal(p.falloffLength, 0.0, 0.0, 1000000.0);
    s.falloffCurve = clampInt(p.falloffCurve, UDN_CURVE_LINEAR, UDN_CURVE_EASE_OUT);
    s.pinStrength = sanitizeReal(p.pinStrength, 1.0, 0.0, 1.0);
    s.falloffDirection = finiteOr(p.falloffDirection, 90.0);
    s.edgeMode = clampInt(p.edgeMode, UDN_EDGE_TRANSPARENT, UDN_EDGE_WRAP);
    s.seed = clampInt(p.seed, 0, 1073741824);
    return s;
}

WarpParams scaledLengths(const WarpParams& p, double factor)
{
    WarpParams s = p;
    s.height = p.height * factor;
    s.width = p.width * factor;
    s.falloffStart = p.falloffStart * factor;
    s.falloffLength = p.falloffLength * factor;
    return s;
}

Vec2 directionVector(double degrees)
{
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r = r + 360.0;
    // The four axis directions are exact, so a straight wave has no stray component along the other axis.
    if (r == 0.0) return {0.0, -1.0};
    if (r == 90.0) return {1.0, 0.0};
    if (r == 180.0) return {0.0, 1.0};
    if (r == 270.0) return {-1.0, 0.0};
    const double t = r * 3.141592653589793 / 180.0;
    Vec2 v{std::sin(t), -std::cos(t)};
    if (std::fabs(v.x) < 1e-12) v.x = 0.0;
    if (std::fabs(v.y) < 1e-12) v.y = 0.0;
    return v;
}

double effectiveDownsample(double ds)
{
    // Written so that NaN fails every comparison and falls back to 1. Below FLT_MIN the stored factor would be
    // subnormal and its reciprocal infinite, and a host thread flushing subnormals would store 0.
    if (ds >= static_cast<double>(FLT_MIN) && ds <= static_cast<double>(FLT_MAX)) return ds;
    return 1.0;
}

Vec2 waveReach(const WarpParams& params, double downsampleX, double downsampleY)
{
    const WarpParams p = sanitizeWarpParams(params);
    const Vec2 d = directionVector(p.direction);
    // The displacement is height times a wave value in [-1, 1] along (-d.y, d.x), in full-resolution layer
    // pixels; the downsample factor turns it into buffer pixels.
    return {std::fabs(p.height * -d.y) * effectiveDownsample(downsampleX),
            std::fabs(p.height * d.x) * effectiveDownsample(downsampleY)};
}

double phaseCycles(const WarpParams& params, double seconds)
{
    const WarpParams p = sanitizeWarpParams(params);
    const double t = std::isfinite(seconds) ? seconds : 0.0;
    const double fromPhase = p.phase / 360.0;
    const double travelled = t * p.speed;
    return fromPhase - travelled;
}

bool warpDoesNothing(const WarpParams& params)
{
    const WarpParams p = sanitizeWarpParams(params);
    // The overlay paints pinned areas even where no wave moves anything.
    if (p.showFalloff && p.pinMode != UDN_PIN_NONE) return false;
    return p.height == 0.0;
}

}  // namespace udn
