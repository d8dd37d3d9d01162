/*
 * Takes the plug-in through load, describe and instance creation in the constructor, after which a
 * test calls setImages, render and output in that order. The images hang on the instance's clips,
 * so render is passed no pixels and output reads what the output clip holds. Callers' rows run top
 * first while OpenFX's y runs upwards, so both copies flip.
 */
#include "tests/ofx/OfxTestPlugin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace udn::test {

OfxTestPlugin::OfxTestPlugin(sx::HostOptions options) : host(std::make_unique<sx::Host>(options))
{
    host->load(UDN_OFX_BINARY);
    EXPECT_EQ(host->call(kOfxActionLoad, nullptr), kOfxStatOK);
    // Starting from an error makes a status that is never written fail its check.
    OfxStatus described = kOfxStatErrUnknown;
    OfxStatus inContext = kOfxStatErrUnknown;
    descriptor = &host->describe(&described, &inContext);
    EXPECT_EQ(described, kOfxStatOK);
    EXPECT_EQ(inContext, kOfxStatOK);
    OfxStatus created = kOfxStatErrUnknown;
    instance = host->createInstance(*descriptor, &created);
    EXPECT_EQ(created, kOfxStatOK);
}

void OfxTestPlugin::setImages(const OfxRectI& bounds, const std::vector<std::uint8_t>& rgba, bool topDown, int pad,
                              const OfxRectI* outputBounds, std::uint8_t fill)
{
    auto in = sx::makeImage(bounds, kOfxBitDepthByte, kOfxImageComponentRGBA, topDown, pad);
    const int w = bounds.x2 - bounds.x1;
    const int h = bounds.y2 - bounds.y1;
    for (int row = 0; row < h; ++row) {
        // With y1 = 0 and y2 = 4, row 0 lands at y = 3 and row 3 at y = 0. `rgba` must hold w * h
        // * 4 bytes, as its size is not checked.
        std::memcpy(sx::pixelAddress(*in, bounds.x1, bounds.y2 - 1 - row), rgba.data() + static_cast<std::size_t>(row) * w * 4,
                    static_cast<std::size_t>(w) * 4);
    }
    source().image = in;
    source().regionOfDefinition = OfxRectD{double(bounds.x1), double(bounds.y1), double(bounds.x2), double(bounds.y2)};
    // The output takes the opposite row order to the source, so one render meets both.
    auto out = sx::makeImage(outputBounds != nullptr ? *outputBounds : bounds, kOfxBitDepthByte, kOfxImageComponentRGBA,
                             !topDown, pad);
    // Pixels the render leaves alone still read `fill`.
    std::memset(out->storage.data(), fill, out->storage.size());
    outputClip().image = out;
}

OfxStatus OfxTestPlugin::render(double time, const OfxRectI& window, double scale)
{
    sx::PropertySet args = sx::renderArgs(time, window, scale);
    return host->call(kOfxImageEffectActionRender, instance.get(), &args);
}

std::vector<std::uint8_t> OfxTestPlugin::output() const
{
    sx::Image& out = *instance->clip(kOfxImageEffectOutputClipName)->image;
    // Bounds come from the image, so a 10 x 5 output gives 200 bytes whatever the source's size.
    const int x1 = out.props.getInt(kOfxImagePropBounds, 0);
    const int y1 = out.props.getInt(kOfxImagePropBounds, 1);
    const int x2 = out.props.getInt(kOfxImagePropBounds, 2);
    const int y2 = out.props.getInt(kOfxImagePropBounds, 3);
    std::vector<std::uint8_t> rgba;
    for (int y = y2 - 1; y >= y1; --y) {
        const std::uint8_t* row = sx::pixelAddress(out, x1, y);
        rgba.insert(rgba.end(), row, row + static_cast<std::size_t>(x2 - x1) * 4);
    }
    return rgba;
}

}  // namespace udn::test
