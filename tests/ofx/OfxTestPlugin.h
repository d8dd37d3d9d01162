// The built OpenFX bundle loaded into the stand-in host, described and instanced, with a source and an output
// image of 8-bit RGBA: what most tests of the plug-in start from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standin/ofx/OfxStandinHost.h"
#include "tests/shared/TestPicture.h"

namespace udn::test {

namespace sx = standin::ofx;

struct OfxTestPlugin {
    std::unique_ptr<sx::Host> host;
    sx::Effect* descriptor = nullptr;
    std::unique_ptr<sx::Effect> instance;

    explicit OfxTestPlugin(sx::HostOptions options = {});

    // Source and output images of the given bounds and layout; the source holds `rgba` (rows top first), the
    // clip's region of definition is the source's bounds, and the output is filled with `fill`.
    void setImages(const OfxRectI& bounds, const std::vector<std::uint8_t>& rgba, bool topDown, int pad = 0,
                   const OfxRectI* outputBounds = nullptr, std::uint8_t fill = 0x5a);

    OfxStatus render(double time, const OfxRectI& window, double scale = 1.0);

    // The output image's bytes as RGBA rows top first, over its bounds.
    std::vector<std::uint8_t> output() const;

    sx::Clip& source() { return *instance->clip(kOfxImageEffectSimpleSourceClipName); }
    sx::Clip& outputClip() { return *instance->clip(kOfxImageEffectOutputClipName); }
};

}  // namespace udn::test
