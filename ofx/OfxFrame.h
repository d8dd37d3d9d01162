// What an action needs to know of one frame of an instance: the layer, the sanitised parameters at the frame's
// time, the downsample the render scale makes and the wave's clock.
#pragma once

#include "ofx/OfxGeometry.h"
#include "ofx/OfxSuites.h"
#include "setup/WarpParams.h"

namespace udn {

struct OfxFrameSetup {
    OfxRectI layer;  // the source's region of definition, pixels at the render scale
    OfxPixelScale scale;
    WarpParams warp;  // sanitised
    double downsampleX;  // the host adapter's factor: 1 at full resolution, 0.5 at half
    double downsampleY;
    double seconds;  // the wave's clock: the host's frame time over the frame rate
};

// The instance's handles the actions use; false when the host cannot give them.
struct OfxInstanceHandles {
    OfxPropertySetHandle effectProps;
    OfxParamSetHandle params;
    OfxImageClipHandle source;
    OfxPropertySetHandle sourceProps;
};
bool ofxInstanceHandles(const OfxSuites& s, OfxImageEffectHandle effect, OfxInstanceHandles& handles);

// The source clip's pixel aspect ratio (1 where the host does not say).
double ofxSourceAspect(const OfxSuites& s, const OfxInstanceHandles& h);

// The source's region of definition in pixels, from the clip; false where the host cannot give it.
bool ofxClipLayer(const OfxSuites& s, const OfxInstanceHandles& h, double time, const OfxPixelScale& scale,
                  OfxRectI& layer);

// The frame at `time` for the layer, with the render scale's downsample. The frame rate is the host's (the
// effect's, else the source clip's) where it gives one, else the plug-in's frame-rate parameter.
OfxFrameSetup ofxFrameSetup(const OfxSuites& s, const OfxInstanceHandles& h, double time, const OfxRectI& layer,
                            const OfxPixelScale& scale);

// The layer ds rectangle of source that output rectangle `request` (layer ds) can read at this frame: the engine's
// one reach bound, with the edge rule applied; the whole layer where the wave can reach any of it.
PF_LRect ofxSourceNeeded(const OfxFrameSetup& f, const PF_LRect& request);

}  // namespace udn
