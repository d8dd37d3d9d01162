// Turns one render's parameter snapshot and buffer placement into the frame record every back end reads.
#pragma once

#include <cstdint>

#include "engine/UDNTypes.h"
#include "host/interface/HostRect.h"
#include "setup/WarpParams.h"

namespace udn {

// Where one render's buffers sit. Rectangles are layer ds (host layer coordinates at the current
// downsampling), right and bottom exclusive.
struct RenderGeometry {
    double downsampleX;       // 1 at full resolution, 0.5 at half
    double downsampleY;
    double time;              // render time, seconds
    std::uint8_t lowQuality;  // flag: one sample per pixel and bilinear, whatever the parameters say
    PF_LRect layerBounds;     // whole extent of the input layer; may be empty
    PF_LRect srcRect;         // input buffer: left, top of pixel (0, 0); right, bottom = left, top + size
    PF_LRect dstRect;         // output buffer, the same way
    std::int32_t srcPitch;    // pixels between input rows
    std::int32_t dstPitch;    // pixels between output rows
};

// Writes every field of frame from a sanitised copy of params and from geometry, so a frame never carries a
// value from an earlier render. Maths in double, each field rounded once.
void buildFrame(const WarpParams& params, const RenderGeometry& geometry, UDNFrame& frame);

}  // namespace udn
