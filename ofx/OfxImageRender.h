// One OpenFX render on the CPU: the source image warped into the render window of the output image. Knows
// nothing of properties or parameters: the action hands it plain images, the frame request and the host's
// threads and abort.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ofx/OfxPixels.h"
#include "ofx/interface/OfxImageEffect.h"
#include "setup/FrameRequest.h"

namespace udn {

// An image as the host lays it out: pixel (x, y) of bounds starts at data + (y - bounds.y1) * rowBytes +
// (x - bounds.x1) * pixel bytes; rowBytes may be negative (rows stored top first).
struct OfxImageView {
    void* data;
    OfxRectI bounds;
    std::ptrdiff_t rowBytes;
    OfxPixelFormat format;
};

// Whether an image's fields can be walked: data, a non-empty size the engine indexes and rows at least a row of
// pixels apart.
bool ofxImageUsable(const OfxImageView& image);

// The host's threads, when it offers them, and its abort question.
struct OfxRenderHost {
    const OfxMultiThreadSuiteV1* threads;         // null: the process's shared band pool
    int (*abort)(OfxImageEffectHandle effect);  // null: never aborted
    OfxImageEffectHandle effect;
};

enum class OfxRenderOutcome {
    Done,
    Aborted,     // the host asked to stop; the window may be partly written, which a host that aborts discards
    PassedOver,  // the render failed partway; the window holds the source as it is, never half a warp
    NoMemory,    // the float copy could not be had; nothing was written
};

// Renders `window` (pixels, within destination's bounds; source and destination usable) of the frame that
// `request` describes. request's rectangles are those of the layer's ds space: inputResultRect the source's
// bounds, outputResultRect the window. Bands run on the host's threads where it offers them, else on the
// process's shared pool, and ask the host's abort before each band.
OfxRenderOutcome renderOfxImage(const FrameRequest& request, const OfxImageView& source,
                                const OfxImageView& destination, const OfxRectI& window, const OfxRenderHost& host);

// The source as it is into the window: transparent where the source has no pixel. Needs no memory.
void passOfxSourceThrough(const OfxImageView& source, const OfxImageView& destination, const OfxRectI& window);

}  // namespace udn
