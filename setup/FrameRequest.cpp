// The one place where a render's buffers are placed in the layer.
#include "setup/FrameRequest.h"

#include <algorithm>
#include <limits>

namespace udn {
namespace {

// A start of 2147483600 with size 100 ends at 2147483647, so buildFrame's extent() later counts 47
// pixels.
std::int32_t edge(std::int32_t start, std::int32_t size)
{
    const std::int64_t end = static_cast<std::int64_t>(start) + std::max(0, size);
    // Only the upper limit needs a clamp, since the size added is at least 0 and the end never
    // falls below start.
    return static_cast<std::int32_t>(std::min<std::int64_t>(end, std::numeric_limits<std::int32_t>::max()));
}

// Reads only left and top of `at`; an empty buffer gives right equal to left, which becomes a
// width of 0 in the frame.
PF_LRect placed(const PF_LRect& at, const BufferExtent& buffer)
{
    PF_LRect rect{};  // fields by name: the host's declaration fixes their order
    rect.left = at.left;
    rect.top = at.top;
    rect.right = edge(at.left, buffer.width);
    rect.bottom = edge(at.top, buffer.height);
    return rect;
}

}  // namespace

// Leaves request.warp out, because buildFrame takes the parameters as a separate argument.
RenderGeometry renderGeometry(const FrameRequest& request, bool lowQuality, const BufferExtent& source,
                              const BufferExtent& destination)
{
    RenderGeometry geometry{};
    geometry.downsampleX = request.downsampleX;
    geometry.downsampleY = request.downsampleY;
    geometry.time = request.time;
    geometry.lowQuality = lowQuality ? 1 : 0;
    geometry.layerBounds = request.inputMaxRect;
    geometry.srcRect = placed(request.inputResultRect, source);
    geometry.dstRect = placed(request.outputResultRect, destination);
    geometry.srcPitch = source.pitch;
    geometry.dstPitch = destination.pitch;
    return geometry;
}

}  // namespace udn
