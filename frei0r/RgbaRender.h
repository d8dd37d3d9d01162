// Renders one frei0r frame (RGBA, 8 bits a channel, straight alpha, rows packed) through the CPU renderer on
// the process's shared band pool, with the same bits as the host adapter's 8-bit render of the same layer.
#pragma once

#include <cstdint>

#include "cpu/SourceRows.h"
#include "engine/UDNTypes.h"
#include "setup/WarpParams.h"

namespace udn {

class RgbaRender {
public:
    // Each render holds the shared band pool for its life: the pool's threads end with the last instance, before
    // a host can unload the plug-in.
    RgbaRender();
    ~RgbaRender();
    RgbaRender(const RgbaRender&) = delete;
    RgbaRender& operator=(const RgbaRender&) = delete;

    // Warps `in` into `out`, both width x height pixels, at `seconds` on the wave's clock. The frame is the
    // whole layer: nothing is sampled or written outside it. `in` and `out` may be the same buffer. Returns
    // false, with `out` untouched, when the float copy of the input cannot be allocated or the size is beyond
    // what the renderer addresses. Keeps the float copy's memory for the next frame of the same size. One frame
    // at a time.
    bool render(const WarpParams& warp, double seconds, std::uint32_t width, std::uint32_t height,
                const std::uint32_t* in, std::uint32_t* out);

private:
    SourceRows source_;
};

}  // namespace udn
