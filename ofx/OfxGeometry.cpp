/*
 * Rectangles pass between canonical units, pixels at the render scale and the layer's y-down
 * space. Results that must be integers are held within a fixed limit instead of overflowing. The
 * canonical conversions divide by fields of the scale without checking them, so a scale has to
 * come through sanePixelScale first.
 */
#include "ofx/OfxGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "setup/OutputExtent.h"

namespace udn {
namespace {

constexpr double EDGE_LIMIT = 1073741824.0;  // 2^30: differences of two edges still fit 32 bits

int edge(double v)
{
    // Only NaN differs from itself; without this test std::min would turn it into the upper limit.
    if (!(v == v)) return 0;
    return static_cast<int>(std::max(-EDGE_LIMIT, std::min(EDGE_LIMIT, v)));
}

int clampedEdge(std::int64_t v)
{
    const auto limit = static_cast<std::int64_t>(EDGE_LIMIT);
    return static_cast<int>(std::max(-limit, std::min(limit, v)));
}

double sane(double v)
{
    return std::isfinite(v) && v > 0.0 ? v : 1.0;
}

}  // namespace

OfxPixelScale sanePixelScale(double scaleX, double scaleY, double aspect)
{
    return OfxPixelScale{sane(scaleX), sane(scaleY), sane(aspect)};
}

OfxRectI canonicalToPixels(const OfxRectD& r, const OfxPixelScale& s)
{
    // Low edges round down and high edges up, so partly covered pixels count: at scaleX 0.5 and
    // aspect 2, x from 10 to 21 becomes 2.5 to 5.25, then 2 to 6.
    const double kx = s.scaleX / s.aspect;
    return OfxRectI{edge(std::floor(r.x1 * kx)), edge(std::floor(r.y1 * s.scaleY)), edge(std::ceil(r.x2 * kx)),
                    edge(std::ceil(r.y2 * s.scaleY))};
}

OfxRectD pixelsToCanonical(const OfxRectI& r, const OfxPixelScale& s)
{
    const double kx = s.aspect / s.scaleX;
    return OfxRectD{r.x1 * kx, r.y1 / s.scaleY, r.x2 * kx, r.y2 / s.scaleY};
}

PF_LRect toLayerDs(const OfxRectI& r, const OfxRectI& layer)
{
    const auto x = [&](int v) { return clampedEdge(static_cast<std::int64_t>(v) - layer.x1); };
    // Turning y over swaps top and bottom: with layer.y2 at 100, y1 10 and y2 30 give top 70 and
    // bottom 90.
    const auto y = [&](int v) { return clampedEdge(static_cast<std::int64_t>(layer.y2) - v); };
    return makeRect(x(r.x1), y(r.y2), x(r.x2), y(r.y1));
}

OfxRectI fromLayerDs(const PF_LRect& r, const OfxRectI& layer)
{
    const auto x = [&](std::int32_t v) { return clampedEdge(static_cast<std::int64_t>(layer.x1) + v); };
    const auto y = [&](std::int32_t v) { return clampedEdge(static_cast<std::int64_t>(layer.y2) - v); };
    return OfxRectI{x(r.left), y(r.bottom), x(r.right), y(r.top)};
}

OfxRectI intersectRects(const OfxRectI& a, const OfxRectI& b)
{
    const OfxRectI r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
    return rectEmpty(r) ? OfxRectI{0, 0, 0, 0} : r;
}

bool rectEmpty(const OfxRectI& r)
{
    return r.x2 <= r.x1 || r.y2 <= r.y1;
}

}  // namespace udn
