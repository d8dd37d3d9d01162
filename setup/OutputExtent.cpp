// Rectangle growth is computed in 64 bits and clamped, so no host rectangle, however extreme, overflows.
#include "setup/OutputExtent.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/UDNTypes.h"

namespace udn {
namespace {

bool isEmpty(const PF_LRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Stores a clamped edge. The clamp to the coordinate limit keeps every grown edge in range; only a
// negative margin could push an edge past int range, and that saturates.
std::int32_t toEdge(std::int64_t v)
{
    v = std::max<std::int64_t>(v, std::numeric_limits<std::int32_t>::min());
    v = std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(v);
}

// Whole pixels of reach, rounded up after the cap. The reach is never NaN or negative, but a NaN would
// take the cap (asking for more input is always safe) rather than reach an undefined conversion.
std::int32_t roundedReach(double reach)
{
    if (!(reach < REACH_CAP)) return static_cast<std::int32_t>(REACH_CAP);
    if (!(reach > 0.0)) return 0;
    return static_cast<std::int32_t>(std::ceil(reach));
}

// How far each side may grow before the extent [lo, hi) would pass the largest output.
std::int64_t growthLimit(std::int32_t lo, std::int32_t hi)
{
    const std::int64_t d = LARGEST_OUTPUT - (std::int64_t{hi} - lo);
    return d > 1 ? d / 2 : 0;
}

}  // namespace

PF_LRect rectIntersect(const PF_LRect& a, const PF_LRect& b)
{
    PF_LRect r = makeRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                          std::min(a.bottom, b.bottom));
    if (isEmpty(r)) r = makeRect(0, 0, 0, 0);
    return r;
}

PF_LRect rectGrow(const PF_LRect& r, std::int32_t gx, std::int32_t gy)
{
    if (isEmpty(r)) return r;
    return makeRect(toEdge(std::max(std::int64_t{r.left} - gx, -COORDINATE_LIMIT)),
                    toEdge(std::max(std::int64_t{r.top} - gy, -COORDINATE_LIMIT)),
                    toEdge(std::min(std::int64_t{r.right} + gx, COORDINATE_LIMIT)),
                    toEdge(std::min(std::int64_t{r.bottom} + gy, COORDINATE_LIMIT)));
}

PF_LRect inputRequestRect(const WarpParams& params, double downsampleX, double downsampleY,
                          const PF_LRect& request)
{
    const WarpParams p = sanitizeWarpParams(params);
    if (isEmpty(request)) return makeRect(0, 0, 0, 0);
    // A wrapped sample may come from anywhere in the layer, so any moving wave needs all of it.
    if (p.edgeMode == UDN_EDGE_WRAP && !warpDoesNothing(p)) {
        return makeRect(-WHOLE_LAYER_REQUEST, -WHOLE_LAYER_REQUEST, WHOLE_LAYER_REQUEST, WHOLE_LAYER_REQUEST);
    }
    const Vec2 reach = waveReach(p, downsampleX, downsampleY);
    // The margin covers the filter footprint around a displaced position, so it applies even without a wave.
    return rectGrow(request, roundedReach(reach.x) + REQUEST_MARGIN, roundedReach(reach.y) + REQUEST_MARGIN);
}

PF_LRect outputMaxRect(const WarpParams& params, double downsampleX, double downsampleY,
                       const PF_LRect& inputMax)
{
    const WarpParams p = sanitizeWarpParams(params);
    if (isEmpty(inputMax)) return makeRect(0, 0, 0, 0);
    // Only transparent surroundings can be pulled into view; the other edge rules keep the layer's extent.
    if (p.edgeMode != UDN_EDGE_TRANSPARENT || !p.expandLayerBounds) return inputMax;
    const Vec2 reach = waveReach(p, downsampleX, downsampleY);
    std::int64_t gx = reach.x > 0.0 ? roundedReach(reach.x) + OUTPUT_MARGIN : 0;
    std::int64_t gy = reach.y > 0.0 ? roundedReach(reach.y) + OUTPUT_MARGIN : 0;
    // Growth is symmetric, so each side gets half of what is left to the largest output.
    gx = std::min(gx, growthLimit(inputMax.left, inputMax.right));
    gy = std::min(gy, growthLimit(inputMax.top, inputMax.bottom));
    return rectGrow(inputMax, static_cast<std::int32_t>(gx), static_cast<std::int32_t>(gy));
}

}  // namespace udn
