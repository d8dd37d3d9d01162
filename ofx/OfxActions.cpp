// Describing the effect, the rectangles it asks for and produces (the host adapter's rules, through the layer's
// ds space), its identity test and its controls' enabling. The load holds the shared band pool until unload.
#include "ofx/OfxActions.h"

#include <cstring>
#include <mutex>
#include <string>

#include "cpu/SharedBandPool.h"
#include "ofx/OfxFrame.h"
#include "ofx/OfxParams.h"
#include "setup/OutputExtent.h"

namespace udn {

const char* const OFX_PLUGIN_IDENTIFIER = "example.undulon.Undulon";
const char* const OFX_PLUGIN_LABEL = "Undulon";
const char* const OFX_PLUGIN_GROUPING = "Distort";

namespace {

constexpr const char* DESCRIPTION =
    "Displaces the pixels of a layer along a travelling wave, with pinning and falloff controls.";

// Guards poolHeld. Load and unload both take it, so the flag and the hold on the pool change
// together even when a host calls from two threads.
std::mutex poolLock;
bool poolHeld = false;

OfxStatus load()
{
    // A host may load more than once without unloading; the pool is held once.
    const std::lock_guard<std::mutex> hold(poolLock);
    if (!poolHeld) {
        holdSharedBandPool();
        poolHeld = true;
    }
    return kOfxStatOK;
}

OfxStatus unload()
{
    const std::lock_guard<std::mutex> hold(poolLock);
    // Loads are not counted: after two loads the first unload gives the pool up, and a second one
    // finds the flag false and releases nothing.
    if (poolHeld) {
        releaseSharedBandPool();
        poolHeld = false;
    }
    return kOfxStatOK;
}

// Collects the result of steps that all run regardless of each other. The first failure sticks:
// OK, then a failure, then OK still ends as that failure.
struct StatusKeeper {
    OfxStatus first = kOfxStatOK;
    void keep(OfxStatus status)
    {
        if (first == kOfxStatOK && status != kOfxStatOK) first = status;
    }
};

OfxStatus describe(const OfxSuites& s, OfxImageEffectHandle effect)
{
    OfxPropertySetHandle p = nullptr;
    if (s.effects->getPropertySet == nullptr || s.effects->getPropertySet(effect, &p) != kOfxStatOK) {
        return kOfxStatErrMissingHostFeature;
    }
    // A host that refuses a property it does not know still gets the effect: only what it cannot do without
    // (the property set, the clips and the parameters) fails a description.
    setString(s, p, kOfxPropLabel, 0, OFX_PLUGIN_LABEL);
    setString(s, p, kOfxPropVersionLabel, 0, UDN_OFX_VERSION_LABEL);
    setString(s, p, kOfxPropPluginDescription, 0, DESCRIPTION);
    setString(s, p, kOfxImageEffectPluginPropGrouping, 0, OFX_PLUGIN_GROUPING);
    // Each supported value takes the next index of the same property, starting at 0, so a new
    // context or depth goes at the next free index.
    setString(s, p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    setString(s, p, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
    setString(s, p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte);
    setString(s, p, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort);
    setString(s, p, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat);
    setInt(s, p, kOfxImageEffectPropSupportsMultiResolution, 0, 1);
    // The host may ask for part of a frame; regionsOfInterest then tells it how much of the source
    // that part needs.
    setInt(s, p, kOfxImageEffectPropSupportsTiles, 0, 1);
    // Promises that a clip is read only at the time being rendered. Code that fetched other frames
    // would need 1 here.
    setInt(s, p, kOfxImageEffectPropTemporalClipAccess, 0, 0);
    setInt(s, p, kOfxImageEffectPropSupportsMultipleClipDepths, 0, 0);
    // Lets the host run several renders at once, even on one instance, so render code must not
    // change shared state without a lock.
    setString(s, p, kOfxImageEffectPluginRenderThreadSafety, 0, kOfxImageEffectRenderFullySafe);
    // Frames are split into bands by the plug-in itself.
    setInt(s, p, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
    return kOfxStatOK;
}

OfxStatus describeClip(const OfxSuites& s, OfxImageEffectHandle effect, const char* name)
{
    OfxPropertySetHandle p = nullptr;
    if (s.effects->clipDefine == nullptr) return kOfxStatErrMissingHostFeature;
    // A host that refuses the clip has its own status passed on, while refused properties of a
    // defined clip are ignored.
    const OfxStatus defined = s.effects->clipDefine(effect, name, &p);
    if (defined != kOfxStatOK) return defined;
    setString(s, p, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    setString(s, p, kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentRGB);
    setInt(s, p, kOfxImageEffectPropSupportsTiles, 0, 1);
    return kOfxStatOK;
}

// The context itself is not consulted: Filter and General get the same clips and parameters. A
// clip that fails does not stop the later steps, so the host still sees everything that could be
// defined, and the first failure is reported. Only a missing parameter set ends the work at once,
// with its own status.
OfxStatus describeInContext(const OfxSuites& s, OfxImageEffectHandle effect)
{
    StatusKeeper k;
    k.keep(describeClip(s, effect, kOfxImageEffectSimpleSourceClipName));
    k.keep(describeClip(s, effect, kOfxImageEffectOutputClipName));
    OfxParamSetHandle params = nullptr;
    if (s.effects->getParamSet == nullptr || s.effects->getParamSet(effect, &params) != kOfxStatOK) {
        return kOfxStatErrMissingHostFeature;
    }
    k.keep(describeOfxParams(s, params));
    return k.first;
}

// The frame an action about regions asks for, at its time and render scale; false where the host cannot say
// enough, and the host's default then stands.
bool regionFrame(const OfxSuites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxFrameSetup& f)
{
    OfxInstanceHandles h{};
    if (!ofxInstanceHandles(s, effect, h)) return false;
    double time = 0.0;
    getDouble(s, inArgs, kOfxPropTime, 0, time);
    OfxPointD scale{1.0, 1.0};
    getPointD(s, inArgs, kOfxImageEffectPropRenderScale, scale);
    // The steps build on each other: the pixel scale needs the source's aspect, the layer needs
    // that scale, and the setup needs both. f is assigned last, so a false answer leaves the
    // caller's setup untouched.
    const OfxPixelScale pixels = sanePixelScale(scale.x, scale.y, ofxSourceAspect(s, h));
    OfxRectI layer{};
    if (!ofxClipLayer(s, h, time, pixels, layer)) return false;
    f = ofxFrameSetup(s, h, time, layer, pixels);
    return true;
}

OfxStatus setRectD(const OfxSuites& s, OfxPropertySetHandle set, const char* name, const OfxRectD& r)
{
    if (set == nullptr || s.props->propSetDoubleN == nullptr) return kOfxStatErrMissingHostFeature;
    // OpenFX rectangles are four doubles in the order x1, y1, x2, y2, written in one call.
    const double v[4] = {r.x1, r.y1, r.x2, r.y2};
    return s.props->propSetDoubleN(set, name, 4, v);
}

// The layer measured against itself, which gives its full extent in its own ds space.
PF_LRect layerRect(const OfxFrameSetup& f)
{
    return toLayerDs(f.layer, f.layer);
}

OfxStatus regionOfDefinition(const OfxSuites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                             OfxPropertySetHandle outArgs)
{
    OfxFrameSetup f{};
    if (!regionFrame(s, effect, inArgs, f)) return kOfxStatReplyDefault;
    // The layer goes into ds space, is turned into the output's extent by the warp, and comes back
    // through pixels to canonical coordinates. Both directions must use the same f.layer and
    // f.scale, or the region would shift or change size.
    const PF_LRect out = outputMaxRect(f.warp, f.downsampleX, f.downsampleY, layerRect(f));
    const OfxStatus set = setRectD(s, outArgs, kOfxImageEffectPropRegionOfDefinition,
                                   pixelsToCanonical(fromLayerDs(out, f.layer), f.scale));
    return set == kOfxStatOK ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus regionsOfInterest(const OfxSuites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs)
{
    OfxFrameSetup f{};
    OfxRectD asked{};
    // The requested region is read first, so no frame is set up when the host gives none.
    if (!getRectD(s, inArgs, kOfxImageEffectPropRegionOfInterest, asked) || !regionFrame(s, effect, inArgs, f)) {
        return kOfxStatReplyDefault;
    }
    // The reverse question to regionOfDefinition: from a piece of output to the source pixels it
    // reads. The host asks and is answered in canonical coordinates, while ofxSourceNeeded works
    // in layer ds space, hence a conversion on each side.
    const PF_LRect request = toLayerDs(canonicalToPixels(asked, f.scale), f.layer);
    const PF_LRect needed = ofxSourceNeeded(f, request);
    // OpenFX has one such property per clip, named by a prefix and the clip's name: here
    // "OfxImageClipPropRoI_Source".
    const std::string name = std::string(kOfxImageClipPropRoI_) + kOfxImageEffectSimpleSourceClipName;
    const OfxStatus set =
        setRectD(s, outArgs, name.c_str(), pixelsToCanonical(fromLayerDs(needed, f.layer), f.scale));
    return set == kOfxStatOK ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus isIdentity(const OfxSuites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                     OfxPropertySetHandle outArgs)
{
    OfxFrameSetup f{};
    // Judged from the controls at this action's time, so an animated effect can be an identity on
    // some frames and not on others.
    if (!regionFrame(s, effect, inArgs, f) || !warpDoesNothing(f.warp)) return kOfxStatReplyDefault;
    double time = 0.0;
    getDouble(s, inArgs, kOfxPropTime, 0, time);
    // The clip name tells the host which input to pass through, so without it the reply cannot be
    // an identity. The result of setting the time is not checked.
    if (setString(s, outArgs, kOfxPropName, 0, kOfxImageEffectSimpleSourceClipName) != kOfxStatOK) {
        return kOfxStatReplyDefault;
    }
    setDouble(s, outArgs, kOfxPropTime, 0, time);
    return kOfxStatOK;
}

// The output keeps the source's alpha convention; an opaque source's output is straight, since the wave can
// pull transparency in.
OfxStatus clipPreferences(const OfxSuites& s, OfxImageEffectHandle effect, OfxPropertySetHandle outArgs)
{
    OfxInstanceHandles h{};
    if (!ofxInstanceHandles(s, effect, h)) return kOfxStatReplyDefault;
    std::string premultiplication;
    getString(s, h.sourceProps, kOfxImageEffectPropPreMultiplication, 0, premultiplication);
    // Only the premultiplied value counts; opaque and unpremultiplied both compare unequal and end
    // as straight alpha.
    const bool premultiplied = premultiplication == kOfxImagePreMultiplied;
    setString(s, outArgs, kOfxImageEffectPropPreMultiplication, 0,
              premultiplied ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied);
    return kOfxStatOK;
}

OfxStatus instanceChanged(const OfxSuites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs)
{
    std::string type;
    // Only a type that was read and is not a parameter is turned away. When the host does not
    // state the type, the enable rules run anyway.
    if (getString(s, inArgs, kOfxPropType, 0, type) && type != kOfxTypeParameter) return kOfxStatReplyDefault;
    OfxParamSetHandle params = nullptr;
    if (s.effects->getParamSet == nullptr || s.effects->getParamSet(effect, &params) != kOfxStatOK) {
        return kOfxStatReplyDefault;
    }
    // Which control changed is not looked at: the rules are applied to the whole set each time.
    applyOfxEnableRules(s, params);
    return kOfxStatOK;
}

bool is(const char* action, const char* name)
{
    return std::strcmp(action, name) == 0;
}

}  // namespace

// The order of the tests matters. Load and unload come without an effect, so they are handled
// before the effect is checked, and unload also comes before the suites are checked so that the
// pool is given up even without them. Past those checks, handlers can rely on non-null suites and
// a non-null effect, though not on single suite functions, which they test themselves.
OfxStatus dispatchOfxAction(const char* action, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs)
{
    if (action == nullptr) return kOfxStatErrBadHandle;
    const OfxSuites* suites = ofxSuites();
    if (is(action, kOfxActionLoad)) return suites != nullptr ? load() : kOfxStatErrMissingHostFeature;
    if (is(action, kOfxActionUnload)) return unload();
    if (suites == nullptr) return kOfxStatErrMissingHostFeature;
    const OfxSuites& s = *suites;
    if (effect == nullptr) return kOfxStatErrBadHandle;
    if (is(action, kOfxActionDescribe)) return describe(s, effect);
    if (is(action, kOfxImageEffectActionDescribeInContext)) return describeInContext(s, effect);
    // Sets the controls' enabling for the values the instance starts with, before any change is
    // reported. A missing parameter set does not fail the instance.
    if (is(action, kOfxActionCreateInstance)) {
        OfxParamSetHandle params = nullptr;
        if (s.effects->getParamSet != nullptr && s.effects->getParamSet(effect, &params) == kOfxStatOK) {
            applyOfxEnableRules(s, params);
        }
        return kOfxStatOK;
    }
    // Creation attaches no data to the instance, so there is nothing to free.
    if (is(action, kOfxActionDestroyInstance)) return kOfxStatOK;
    if (is(action, kOfxActionInstanceChanged)) return instanceChanged(s, effect, inArgs);
    if (is(action, kOfxImageEffectActionGetRegionOfDefinition)) return regionOfDefinition(s, effect, inArgs, outArgs);
    if (is(action, kOfxImageEffectActionGetRegionsOfInterest)) return regionsOfInterest(s, effect, inArgs, outArgs);
    if (is(action, kOfxImageEffectActionGetClipPreferences)) return clipPreferences(s, effect, outArgs);
    if (is(action, kOfxImageEffectActionIsIdentity)) return isIdentity(s, effect, inArgs, outArgs);
    if (is(action, kOfxImageEffectActionRender)) return renderOfxAction(s, effect, inArgs);
    return kOfxStatReplyDefault;
}

}  // namespace udn
