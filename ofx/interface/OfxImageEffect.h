// What the plug-in uses of the OpenFX image effect API, declared from the standard's published programming
// reference: the image effect suite, the image effect actions, and the properties of effects, clips and images.
#pragma once

#include "ofx/interface/OfxCore.h"

extern "C" {

// Four separate incomplete types, so a clip cannot be passed where an effect is expected. The
// message suite takes a void pointer and has no such check.
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;

// As with the other suites, the order of the members is the binary contract with the host, so none
// may be moved or dropped.
struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
    OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
    OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
    // renderOfxAction passes null for propertySet because it needs only the clip.
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                               OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
    // The image comes back as a property set whose properties lead to the pixels. Each image
    // obtained must be released once, and its data pointer must not be used after that; ImageHold
    // ties both to a scope.
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    // Takes the property set that clipGetImage returned, not the clip.
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    // The bounds are doubles in canonical coordinates, not pixels: with square pixels and a render
    // scale of 0.5, a width of 1920 here is 960 pixels in the image.
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
    // Returns a flag and not a status: nonzero asks the render to stop.
    int (*abort)(OfxImageEffectHandle imageEffect);
    // Allocation yields only a handle; the address comes from imageMemoryLock and holds until the
    // matching unlock.
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, std::size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
};

}  // extern "C"

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1
#define kOfxImageEffectSuite "OfxImageEffectSuite"

// These actions arrive at the same mainEntry as the generic ones in OfxCore.h and are told apart
// by text alone.
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
// Singular "Region" here, plural "Regions" in the next action; a string spelled the other way
// would match nothing.
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"

#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
// The string is shorter than the macro's name suggests. It is the clip's name as the host knows
// it, so defining and looking up the clip must both use it.
#define kOfxImageEffectSimpleSourceClipName "Source"
#define kOfxImageEffectOutputClipName "Output"

#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropSupportsMultipleClipDepths"
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropFrameRate "OfxImageEffectPropFrameRate"
// Two doubles, x and y; half size is 0.5, 0.5.
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
// Four integers in pixels. renderOfxAction refuses to render without them, then clips them to the
// output's bounds.
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImageEffectPropRegionOfInterest "OfxImageEffectPropRegionOfInterest"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
// Where an image lacks this property, readImage treats its colour as straight.
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
#define kOfxImageEffectFrameVarying "OfxImageEffectFrameVarying"

// A prefix, not a whole name: the clip's name is appended, giving "OfxImageClipPropRoI_Source" for
// the source.
#define kOfxImageClipPropRoI_ "OfxImageClipPropRoI_"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"

// From here to kOfxImageUnPreMultiplied these are values of properties, not property names.
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
// readImage tests only for kOfxImagePreMultiplied, so an image marked opaque is read as straight
// and its stored alpha is kept.
#define kOfxImageOpaque "OfxImageOpaque"
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"

#define kOfxImagePropData "OfxImagePropData"
#define kOfxImagePropBounds "OfxImagePropBounds"
// Integers in pixels, unlike the clip's region of definition. The render uses it as the layer only
// if it contains the image's bounds.
#define kOfxImagePropRegionOfDefinition "OfxImagePropRegionOfDefinition"
// The distance from one row to the next, which may include padding or be negative. A row of 100
// 16-bit RGBA pixels needs at least 800 bytes.
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
// A double; renderOfxAction keeps 1.0, square pixels, when the source image does not give it.
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
