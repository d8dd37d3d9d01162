// The render action: the two images checked out, checked and always released; the frame set up at the render's
// time and scale; the render window clipped to the output image. A failure says why in one line and leaves the
// output as it was or, once writing has begun, holding the source: never half a warp.
#include <cstring>
#include <string>

#include "ofx/OfxActions.h"
#include "ofx/OfxFrame.h"
#include "ofx/OfxImageRender.h"

namespace udn {
namespace {

class ImageHold {
public:
    ImageHold(const OfxSuites& s, OfxImageClipHandle clip, double time) : s_(s)
    {
        if (clip != nullptr && s.effects->clipGetImage != nullptr &&
            s.effects->clipGetImage(clip, time, nullptr, &image_) != kOfxStatOK) {
            image_ = nullptr;
        }
    }
    ~ImageHold()
    {
        if (image_ != nullptr && s_.effects->clipReleaseImage != nullptr) s_.effects->clipReleaseImage(image_);
    }
    ImageHold(const ImageHold&) = delete;
    ImageHold& operator=(const ImageHold&) = delete;

    OfxPropertySetHandle get() const { return image_; }

private:
    const OfxSuites& s_;
    OfxPropertySetHandle image_ = nullptr;
};

// The image's layout and pixel format; false with `why` set for what the plug-in cannot walk or does not render.
bool readImage(const OfxSuites& s, OfxPropertySetHandle image, OfxImageView& view, std::string& why)
{
    int rowBytes = 0;
    std::string depth;
    std::string components;
    if (!getPointer(s, image, kOfxImagePropData, 0, view.data) || !getRectI(s, image, kOfxImagePropBounds, view.bounds) ||
        !getInt(s, image, kOfxImagePropRowBytes, 0, rowBytes) ||
        !getString(s, image, kOfxImageEffectPropPixelDepth, 0, depth) ||
        !getString(s, image, kOfxImageEffectPropComponents, 0, components)) {
        why = "the host's image lacks its data, bounds, row bytes, depth or components";
        return false;
    }
    view.rowBytes = rowBytes;
    if (depth == kOfxBitDepthByte) {
        view.format.depth = OfxDepth::Byte;
    } else if (depth == kOfxBitDepthShort) {
        view.format.depth = OfxDepth::Short;
    } else if (depth == kOfxBitDepthFloat) {
        view.format.depth = OfxDepth::Float;
    } else {
        why = "pixel depth " + depth + " is not supported (8-bit, 16-bit and float are)";
        return false;
    }
    if (components == kOfxImageComponentRGBA) {
        view.format.channels = 4;
    } else if (components == kOfxImageComponentRGB) {
        view.format.channels = 3;
    } else {
        why = "components " + components + " are not supported (RGBA and RGB are)";
        return false;
    }
    std::string premultiplication;
    getString(s, image, kOfxImageEffectPropPreMultiplication, 0, premultiplication);
    view.format.premultiplied = view.format.channels == 4 && premultiplication == kOfxImagePreMultiplied;
    if (!ofxImageUsable(view)) {
        why = "the host's image has no pixels, more than the renderer addresses, or rows closer than a row of pixels";
        return false;
    }
    return true;
}

bool contains(const OfxRectI& outer, const OfxRectI& inner)
{
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && outer.x2 >= inner.x2 && outer.y2 >= inner.y2;
}

OfxStatus fail(const OfxSuites& s, OfxImageEffectHandle effect, OfxStatus status, const std::string& why)
{
    reportError(s, effect, ("the frame was not rendered: " + why).c_str());
    return status;
}

}  // namespace

OfxStatus renderOfxAction(const OfxSuites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs)
{
    double time = 0.0;
    OfxRectI asked{};
    OfxPointD scale{1.0, 1.0};
    if (!getDouble(s, inArgs, kOfxPropTime, 0, time) || !getRectI(s, inArgs, kOfxImageEffectPropRenderWindow, asked)) {
        return fail(s, effect, kOfxStatErrValue, "the host gave no time or render window");
    }
    getPointD(s, inArgs, kOfxImageEffectPropRenderScale, scale);
    OfxInstanceHandles h{};
    OfxImageClipHandle outputClip = nullptr;
    if (!ofxInstanceHandles(s, effect, h) ||
        s.effects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &outputClip, nullptr) != kOfxStatOK ||
        outputClip == nullptr) {
        return fail(s, effect, kOfxStatErrBadHandle, "the host gave no clips or parameters");
    }
    const ImageHold output(s, outputClip, time);
    const ImageHold source(s, h.source, time);
    if (output.get() == nullptr) return fail(s, effect, kOfxStatFailed, "the host gave no output image");
    if (source.get() == nullptr) return fail(s, effect, kOfxStatFailed, "the host gave no source image");
    OfxImageView dst{};
    OfxImageView src{};
    std::string why;
    if (!readImage(s, output.get(), dst, why) || !readImage(s, source.get(), src, why)) {
        return fail(s, effect, kOfxStatErrUnsupported, why);
    }
    // Only what the output image holds is written, whatever the window or the region of definition said.
    const OfxRectI window = intersectRects(asked, dst.bounds);
    if (rectEmpty(window)) return kOfxStatOK;

    double aspect = 1.0;
    getDouble(s, source.get(), kOfxImagePropPixelAspectRatio, 0, aspect);
    const OfxPixelScale pixelScale = sanePixelScale(scale.x, scale.y, aspect);
    // The layer is the source's region of definition: the image's own where it says it, else the clip's; the
    // source as given where neither holds it (MLT at a reduced scale answers the clip's in the wrong units).
    OfxRectI layer = src.bounds;
    OfxRectI defined{};
    if (getRectI(s, source.get(), kOfxImagePropRegionOfDefinition, defined) && contains(defined, src.bounds)) {
        layer = defined;
    } else if (ofxClipLayer(s, h, time, pixelScale, defined) && contains(defined, src.bounds)) {
        layer = defined;
    }
    const OfxFrameSetup f = ofxFrameSetup(s, h, time, layer, pixelScale);

    FrameRequest request{};
    request.warp = f.warp;
    request.downsampleX = f.downsampleX;
    request.downsampleY = f.downsampleY;
    request.time = f.seconds;
    request.inputMaxRect = toLayerDs(layer, layer);
    request.inputResultRect = toLayerDs(src.bounds, layer);
    request.outputResultRect = toLayerDs(window, layer);
    const OfxRenderHost host{s.threads, s.effects->abort, effect};
    switch (renderOfxImage(request, src, dst, window, host)) {
    case OfxRenderOutcome::Done: clearError(s, effect); return kOfxStatOK;
    case OfxRenderOutcome::Aborted: return kOfxStatFailed;
    case OfxRenderOutcome::NoMemory:
        return fail(s, effect, kOfxStatErrMemory, "there is not enough memory for the float copy of the source");
    case OfxRenderOutcome::PassedOver: break;
    }
    return fail(s, effect, kOfxStatFailed, "the render stopped partway (out of memory); the source passes through");
}

}  // namespace udn
