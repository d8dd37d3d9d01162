/*
 * Turns what an OpenFX host says about an instance into the frame setup shared by the region and
 * identity actions. Handles come first, then the source's aspect and its layer in pixels, and from
 * these ofxFrameSetup derives downsample, warp and time in seconds. ofxSourceNeeded takes such a
 * setup and asks the engine's own reach calculation which source pixels an output rectangle reads.
 * Nothing is kept between calls.
 */
#include "ofx/OfxFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ofx/OfxParams.h"
#include "setup/FrameBuilder.h"
#include "setup/FrameRequest.h"
#include "setup/OutputExtent.h"
#include "setup/SourceReach.h"

namespace udn {
namespace {

// A frame rate the host states: positive and finite. MLT answers none.
bool hostFrameRate(const OfxSuites& s, OfxPropertySetHandle props, double& rate)
{
    double r = 0.0;
    if (!getDouble(s, props, kOfxImageEffectPropFrameRate, 0, r) || !std::isfinite(r) || !(r > 0.0)) return false;
    // Written only on success, so the caller's earlier value stands as the fallback.
    rate = r;
    return true;
}

// Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
std::int32_t within32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::max<std::int64_t>(INT32_MIN, std::min<std::int64_t>(INT32_MAX, v)));
}

}  // namespace

bool ofxInstanceHandles(const OfxSuites& s, OfxImageEffectHandle effect, OfxInstanceHandles& h)
{
    // Cleared first so no handle from an earlier call survives. After a false answer some fields
    // may already be filled and must not be used.
    h = OfxInstanceHandles{};
    const OfxImageEffectSuiteV1& e = *s.effects;
    if (effect == nullptr || e.getPropertySet == nullptr || e.getParamSet == nullptr || e.clipGetHandle == nullptr) {
        return false;
    }
    if (e.getPropertySet(effect, &h.effectProps) != kOfxStatOK || e.getParamSet(effect, &h.params) != kOfxStatOK ||
        h.params == nullptr) {
        return false;
    }
    return e.clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &h.source, &h.sourceProps) == kOfxStatOK &&
           h.source != nullptr;
}

double ofxSourceAspect(const OfxSuites& s, const OfxInstanceHandles& h)
{
    double aspect = 1.0;
    getDouble(s, h.sourceProps, kOfxImagePropPixelAspectRatio, 0, aspect);
    return aspect;
}

bool ofxClipLayer(const OfxSuites& s, const OfxInstanceHandles& h, double time, const OfxPixelScale& scale,
                  OfxRectI& layer)
{
    OfxRectD canonical{};
    if (s.effects->clipGetRegionOfDefinition == nullptr ||
        s.effects->clipGetRegionOfDefinition(h.source, time, &canonical) != kOfxStatOK) {
        return false;
    }
    layer = canonicalToPixels(canonical, scale);
    // An empty layer counts as failure, so later steps can rely on a positive width and height.
    return !rectEmpty(layer);
}

OfxFrameSetup ofxFrameSetup(const OfxSuites& s, const OfxInstanceHandles& h, double time, const OfxRectI& layer,
                            const OfxPixelScale& scale)
{
    OfxFrameSetup f{};
    f.layer = layer;
    f.scale = scale;
    // The host adapter's downsample is the render scale itself: 0.5 at half resolution.
    f.downsampleX = effectiveDownsample(scale.scaleX);
    f.downsampleY = effectiveDownsample(scale.scaleY);
    // The Start Point is a fraction of the layer at full resolution.
    const double fullW = (static_cast<double>(layer.x2) - layer.x1) / f.downsampleX;
    // Widened to double before subtracting, so far-apart edges cannot overflow. 540 rows at a
    // downsample of 0.5 give a full height of 1080.
    const double fullH = (static_cast<double>(layer.y2) - layer.y1) / f.downsampleY;
    const OfxControlReading controls = readOfxControls(s, h.params, time, fullW, fullH);
    f.warp = sanitizeWarpParams(warpParamsFromControls(controls.values));
    double rate = controls.frameRate;
    // The effect's rate wins, then the source clip's, and the controls' rate stays when neither is
    // usable. Time 48 at 24 frames a second gives 2 seconds.
    if (!hostFrameRate(s, h.effectProps, rate)) hostFrameRate(s, h.sourceProps, rate);
    f.seconds = std::isfinite(time) ? time / rate : 0.0;
    return f;
}

PF_LRect ofxSourceNeeded(const OfxFrameSetup& f, const PF_LRect& request)
{
    const PF_LRect layer = toLayerDs(f.layer, f.layer);
    // An empty request reads nothing, so an empty rectangle is the answer.
    if (request.right <= request.left || request.bottom <= request.top) return makeRect(0, 0, 0, 0);
    const std::int32_t width = layer.right;
    const std::int32_t height = layer.bottom;
    // A frame over the whole layer with the request as its output: the engine's bound is in its buffers' indices,
    // which are then the layer ds space less the request's corner.
    FrameRequest r{};
    r.warp = f.warp;
    r.downsampleX = f.downsampleX;
    r.downsampleY = f.downsampleY;
    r.time = f.seconds;
    r.inputMaxRect = layer;
    r.inputResultRect = layer;
    r.outputResultRect = request;
    const std::int32_t rw = within32(static_cast<std::int64_t>(request.right) - request.left);
    const std::int32_t rh = within32(static_cast<std::int64_t>(request.bottom) - request.top);
    UDNFrame frame{};
    buildFrame(f.warp, renderGeometry(r, false, BufferExtent{width, height, width}, BufferExtent{rw, rh, rw}), frame);
    // The window spans the whole output buffer, so the reach covers every requested pixel.
    const SourceReach reach = sourceReach(frame, BufferWindow{0, 0, frame.dstW, frame.dstH});
    const BufferWindow& w = reach.window;
    const bool inside = w.left >= 0 && w.top >= 0 && w.right <= width && w.bottom <= height;
    // Mirror and Wrap fold positions outside the layer back in, possibly far from the window. With
    // a width of 100 and a window from -5 to 40, Wrap also reads columns 95 to 99, so the whole
    // layer is asked for. An unbounded reach gets the same answer.
    if (!reach.bounded || (!inside && (f.warp.edgeMode == UDN_EDGE_MIRROR || f.warp.edgeMode == UDN_EDGE_WRAP))) {
        return layer;
    }
    PF_LRect needed = makeRect(within32(w.left), within32(w.top), within32(w.right), within32(w.bottom));
    if (f.warp.edgeMode == UDN_EDGE_REPEAT && width > 0 && height > 0) {
        // Beyond the layer Repeat reads its nearest edge pixels: the window pulled into the layer, never empty.
        needed.left = std::min(std::max(needed.left, 0), width - 1);
        needed.top = std::min(std::max(needed.top, 0), height - 1);
        needed.right = std::max(std::min(needed.right, width), needed.left + 1);
        needed.bottom = std::max(std::min(needed.bottom, height), needed.top + 1);
    }
    return needed;
}

}  // namespace udn
