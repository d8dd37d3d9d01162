// Where OpenFX's coordinates meet the engine's. OpenFX counts pixels from the bottom-left with y up, at the render
// scale, and canonical coordinates in full-resolution units widened by the pixel aspect ratio; the engine's layer
// ds space counts from the layer's top-left with y down. The layer is the source's region of definition in pixels.
#pragma once

#include "host/interface/HostRect.h"
#include "ofx/interface/OfxCore.h"

namespace udn {

// Render scale and pixel aspect ratio: pixel x = canonical x * scaleX / aspect, pixel y = canonical y * scaleY.
// Scales that are not positive and finite count as 1, and so does such an aspect ratio.
struct OfxPixelScale {
    double scaleX;
    double scaleY;
    double aspect;
};
OfxPixelScale sanePixelScale(double scaleX, double scaleY, double aspect);

// The smallest pixel rectangle that covers a canonical one, and the canonical extent of a pixel one. Edges beyond
// what 32 bits hold (or NaN) are kept within +-2^30.
OfxRectI canonicalToPixels(const OfxRectD& r, const OfxPixelScale& scale);
OfxRectD pixelsToCanonical(const OfxRectI& r, const OfxPixelScale& scale);

// A pixel rectangle in the layer's ds space, and back.
PF_LRect toLayerDs(const OfxRectI& r, const OfxRectI& layer);
OfxRectI fromLayerDs(const PF_LRect& r, const OfxRectI& layer);

// Intersection; an empty rectangle (x2 <= x1 or y2 <= y1) when they do not meet.
OfxRectI intersectRects(const OfxRectI& a, const OfxRectI& b);
bool rectEmpty(const OfxRectI& r);

}  // namespace udn
