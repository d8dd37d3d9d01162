// The sanitised parameter values of one render and the small computations every consumer shares
// (direction vectors, the wave's reach, the phase in cycles, the no-op test, the lengths at another scale).
#pragma once

#include <cstdint>

namespace udn {

// Every effect parameter that changes pixels, captured once per render. Reals are doubles in the units of
// their controls (layer pixels at full resolution, degrees, cycles per second); flags are one byte each and
// count as set when non-zero. Plain value: owns nothing, copied by value.
struct WarpParams {
    std::int32_t waveType;
    double height;
    double width;
    double direction;
    double speed;
    std::int32_t pinMode;
    double phase;
    std::int32_t antialiasing;
    double startX;
    double startY;
    double falloffStart;
    double falloffLength;
    std::int32_t falloffCurve;
    double pinStrength;
    std::uint8_t invertFalloff;
    std::uint8_t customFalloffDirection;
    double falloffDirection;
    std::uint8_t showFalloff;
    std::int32_t edgeMode;
    std::uint8_t expandLayerBounds;
    std::uint8_t bicubic;
    std::int32_t seed;
};

// A pair of doubles: a direction in layer space (y down) or a per-axis length.
struct Vec2 {
    double x;
    double y;
};

// Copy of p with every field in its legal range: non-finite reals take a fixed default before the clamp,
// values already in range (including -0.0) pass bit for bit, flags are copied as they are. Idempotent.
WarpParams sanitizeWarpParams(const WarpParams& p);

// Copy of p for the same picture `factor` times as large: every length (the wave's height and width, the
// falloff's start and length) times factor. Positions are left to the caller, who knows where the picture's
// origin goes.
WarpParams scaledLengths(const WarpParams& p, double factor);

// Unit vector of an angle in degrees, clockwise from straight up with y pointing down. Multiples of 90
// degrees are exact; components below 1e-12 in magnitude are 0.
Vec2 directionVector(double degrees);

// The downsample factor a render actually uses: the given one, or 1 when it is not a positive number whose
// value and reciprocal both fit in a float (the frame stores both).
double effectiveDownsample(double ds);

// Largest horizontal and vertical displacement the wave can cause, in downsampled buffer pixels.
Vec2 waveReach(const WarpParams& p, double downsampleX, double downsampleY);

// Phase of the wave in cycles at `seconds` (a non-finite time counts as 0). Not wrapped.
double phaseCycles(const WarpParams& p, double seconds);

// True when rendering would hand back the input unchanged.
bool warpDoesNothing(const WarpParams& p);

}  // namespace udn
