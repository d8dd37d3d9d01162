// What the tests that run real host programs (ffmpeg, melt, GStreamer) share: the shell helpers, and reading a
// PNG's RGBA bytes as stored.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shared/Shell.h"

namespace udn::test {

// RGBA bytes of a PNG as stored (straight alpha); empty when it cannot be read or is not width x height RGBA.
inline std::vector<unsigned char> readRgba(const std::string& path, int width, int height)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) return {};
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.width != width || spec.height != height || spec.nchannels != 4) return {};
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
    if (!in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, rgba.data())) return {};
    return rgba;
}

}  // namespace udn::test
