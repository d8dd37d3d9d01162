#include "ofx/OfxFrame.h"

#include <cmath>

#include "ofx/OfxParams.h"

namespace udn {
namespace {

// A frame rate the host states: positive and finite. MLT answers none.
bool hostFrameRate(const OfxSuites& s, OfxPropertySetHandle props, double& rate)
{
    double r = 0.0;
    if (!getDouble(s, props, kOfxImageEffectPropFrameRate, 0, r) || !std::isfinite(r) || !(r > 0.0)) return false;
    rate = r;
    return true;
}

}  // namespace

bool ofxInstanceHandles(const OfxSuites& s, OfxImageEffectHandle effect, OfxInstanceHandles& h)
{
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
    const double fullH = (static_cast<double>(layer.y2) - layer.y1) / f.downsampleY;
    const OfxControlReading controls = readOfxControls(s, h.params, time, fullW, fullH);
    f.warp = sanitizeWarpParams(warpParamsFromControls(controls.values));
    double rate = controls.frameRate;
    if (!hostFrameRate(s, h.effectProps, rate)) hostFrameRate(s, h.sourceProps, rate);
    f.seconds = std::isfinite(time) ? time / rate : 0.0;
    return f;
}

}  // namespace udn
