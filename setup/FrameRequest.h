// What one render is asked for, as pre-render settles it for the matching render, and the render geometry built
// from it and the buffers that render receives: one rule for the CPU and the GPU paths.
#pragma once

#include <cstdint>

#include "host/interface/HostRect.h"
#include "setup/FrameBuilder.h"
#include "setup/WarpParams.h"

namespace udn {

// The parameters and placement of one frame. Begins with the parameters, so a pointer to the record is also a
// pointer to its WarpParams. Rectangles are layer ds.
struct FrameRequest {
    WarpParams warp;            // sanitised
    double downsampleX;         // 1 at full resolution
    double downsampleY;
    double time;                // seconds
    PF_LRect inputMaxRect;      // the whole input layer, as the host answered the input checkout
    PF_LRect inputResultRect;   // left, top: where input buffer pixel (0, 0) lies
    PF_LRect outputResultRect;  // left, top: where output buffer pixel (0, 0) lies
};

// A buffer the render reads or writes: its size and the distance between its rows, in pixels.
struct BufferExtent {
    std::int32_t width;
    std::int32_t height;
    std::int32_t pitch;
};

// The geometry of one render: the request's factors, time and layer bounds; each buffer's rectangle starts where
// the request places it and is as large as the buffer delivered (a negative size counts as 0). Edges are added in
// 64 bits and kept within 32: a saturated edge makes a buffer look smaller than it is, never larger.
RenderGeometry renderGeometry(const FrameRequest& request, bool lowQuality, const BufferExtent& source,
                              const BufferExtent& destination);

}  // namespace udn
