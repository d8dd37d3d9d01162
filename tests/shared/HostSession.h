// What the tests that compare a front end with the host adapter's render share: a host layer from RGBA bytes and
// back, and every control at its default for the plug-in session, which keeps values from render to render.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/session/PluginSession.h"
#include "setup/Controls.h"

namespace udn::test {

// An 8-bit host layer (alpha, red, green, blue) from RGBA bytes, rows top first.
inline render::HostImage hostLayerOf(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    render::HostImage layer(width, height, 8);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height && i * 4 + 3 < rgba.size(); ++i) {
        layer.bytes[i * 4 + 0] = rgba[i * 4 + 3];
        layer.bytes[i * 4 + 1] = rgba[i * 4 + 0];
        layer.bytes[i * 4 + 2] = rgba[i * 4 + 1];
        layer.bytes[i * 4 + 3] = rgba[i * 4 + 2];
    }
    return layer;
}

// RGBA bytes of an 8-bit host image.
inline std::vector<std::uint8_t> rgbaOf(const render::HostImage& image)
{
    std::vector<std::uint8_t> rgba(image.bytes.size());
    for (std::size_t i = 0; i + 3 < image.bytes.size(); i += 4) {
        rgba[i + 0] = image.bytes[i + 1];
        rgba[i + 1] = image.bytes[i + 2];
        rgba[i + 2] = image.bytes[i + 3];
        rgba[i + 3] = image.bytes[i + 0];
    }
    return rgba;
}

// Every control but the Start Point at its default, with Expand Layer Bounds as given.
inline std::vector<render::ControlSetting> defaultControls(bool expand)
{
    std::vector<render::ControlSetting> controls;
    for (const ControlDef& row : CONTROLS) {
        if (row.option != nullptr && row.kind != ControlKind::Point) controls.push_back({row.index, row.dephault});
    }
    controls.push_back({PARAM_EXPAND_LAYER_BOUNDS, expand ? 1.0 : 0.0});
    return controls;
}

}  // namespace udn::test
