// The rectangle rules of pre-render: which input a requested output needs, and how far the output may
// grow beyond the layer. Rectangles are layer ds pixels, right and bottom exclusive.
#pragma once

#include <cstdint>

#include "host/interface/HostRect.h"
#include "setup/WarpParams.h"

namespace udn {

constexpr std::int64_t COORDINATE_LIMIT = 268435456;    // no grown edge passes +-2^28
constexpr std::int32_t WHOLE_LAYER_REQUEST = 16777216;  // Wrap Around asks for (-2^24, -2^24, 2^24, 2^24)
constexpr double REACH_CAP = 10000000.0;                // a reach in pixels is capped here before rounding
constexpr std::int32_t REQUEST_MARGIN = 3;              // sampling footprint around a displaced position
constexpr std::int32_t OUTPUT_MARGIN = 1;               // added to a non-zero reach when the output grows
constexpr std::int32_t LARGEST_OUTPUT = 30000;          // pixels per axis the output never exceeds

// A host rectangle from its four edges, set by name: the host interface decides the order of the fields (and
// may have more of them, left zero).
constexpr PF_LRect makeRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    PF_LRect r{};
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

// Intersection of a and b; (0, 0, 0, 0) when it is empty.
PF_LRect rectIntersect(const PF_LRect& a, const PF_LRect& b);

// r grown by gx horizontally and gy vertically on every side, clamped to the coordinate limit. An empty
// rectangle comes back unchanged.
PF_LRect rectGrow(const PF_LRect& r, std::int32_t gx, std::int32_t gy);

// Input rectangle to check out for the requested output rectangle.
PF_LRect inputRequestRect(const WarpParams& params, double downsampleX, double downsampleY,
                          const PF_LRect& request);

// Maximum result rectangle of the effect for the input layer's maximum result rectangle.
PF_LRect outputMaxRect(const WarpParams& params, double downsampleX, double downsampleY,
                       const PF_LRect& inputMax);

}  // namespace udn
