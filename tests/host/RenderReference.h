// What a render through the entry points must produce, worked out beside the plug-in: the controls set from
// an engine-side WarpParams, the host's input world turned into float BGRA and packed back at each depth
// with the conversions written out here, and the engine's own computeRow over a frame that buildFrame makes
// from the same parameters and rectangles.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/ComputeRow.h"
#include "engine/UDNTypes.h"
#include "host/ParamDefs.h"
#include "setup/FrameBuilder.h"
#include "setup/WarpParams.h"
#include "standin/host/ParamStore.h"
#include "standin/host/PixelWorld.h"

namespace udn::test {

// Pinning popup choice that selects an engine pin mode (separators skipped).
inline A_long pinningChoiceFor(int pinMode)
{
    static const A_long CHOICES[12] = {1, 2, 3, 5, 6, 7, 8, 10, 11, 13, 14, 15};
    return CHOICES[pinMode];
}

// Sets every control so that pre-render captures exactly w (w must already be in range).
inline void setControls(standin::ParamStore& params, const WarpParams& w)
{
    params.setValue(PARAM_WAVE_TYPE, w.waveType + 1);
    params.setValue(PARAM_WAVE_HEIGHT, w.height);
    params.setValue(PARAM_WAVE_WIDTH, w.width);
    params.setValue(PARAM_DIRECTION, w.direction);
    params.setValue(PARAM_WAVE_SPEED, w.speed);
    params.setValue(PARAM_PINNING, pinningChoiceFor(w.pinMode));
    params.setValue(PARAM_PHASE, w.phase);
    params.setValue(PARAM_ANTIALIASING, w.antialiasing + 1);
    params.setPoint(PARAM_START_POINT, w.startX, w.startY);  // full resolution: valid at downsample 1 only
    params.setValue(PARAM_FALLOFF_START, w.falloffStart);
    params.setValue(PARAM_FALLOFF_LENGTH, w.falloffLength);
    params.setValue(PARAM_FALLOFF_CURVE, w.falloffCurve + 1);
    params.setValue(PARAM_PIN_STRENGTH, w.pinStrength * 100.0);
    params.setValue(PARAM_INVERT_FALLOFF, w.invertFalloff);
    params.setValue(PARAM_CUSTOM_FALLOFF_DIRECTION, w.customFalloffDirection);
    params.setValue(PARAM_FALLOFF_DIRECTION, w.falloffDirection);
    params.setValue(PARAM_SHOW_FALLOFF, w.showFalloff);
    params.setValue(PARAM_EDGE_PIXELS, w.edgeMode + 1);
    params.setValue(PARAM_EXPAND_LAYER_BOUNDS, w.expandLayerBounds);
    params.setValue(PARAM_SAMPLING, w.bicubic ? 2 : 1);
    params.setValue(PARAM_RANDOM_SEED, w.seed);
}

// A wave that touches most of the engine: oblique, antialiased, bicubic, pinned at the edges with a curve.
inline WarpParams busyWarp()
{
    WarpParams w{};
    w.waveType = UDN_WAVE_SINE;
    w.height = 6.5;
    w.width = 23.0;
    w.direction = 30.0;
    w.speed = 0.5;
    w.pinMode = UDN_PIN_ALL_EDGES;
    w.phase = 45.0;
    w.antialiasing = 2;
    w.startX = 0.0;
    w.startY = 0.0;
    w.falloffStart = 2.0;
    w.falloffLength = 12.0;
    w.falloffCurve = UDN_CURVE_SMOOTH;
    w.pinStrength = 0.75;
    w.invertFalloff = 0;
    w.customFalloffDirection = 0;
    w.falloffDirection = 90.0;
    w.showFalloff = 0;
    w.edgeMode = UDN_EDGE_TRANSPARENT;
    w.expandLayerBounds = 1;
    w.bicubic = 1;
    w.seed = 0;
    return w;
}

// The single-precision number nearest to 1/255, by its bits.
inline float nearestReciprocal255()
{
    const std::uint32_t bits = 0x3B808081u;
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// The world's pixels as the engine reads them: float BGRA, rows packed.
inline std::vector<udn_f4> unpackedPixels(const standin::PixelWorld& world)
{
    std::vector<udn_f4> out(static_cast<std::size_t>(world.width()) * world.height());
    const float k8 = nearestReciprocal255();
    const std::size_t pixelBytes = static_cast<std::size_t>(standin::bytesPerPixel(world.layout()));
    for (A_long y = 0; y < world.height(); ++y) {
        const std::uint8_t* row = world.bytes() + static_cast<std::size_t>(y) * world.rowbytes();
        for (A_long x = 0; x < world.width(); ++x) {
            udn_f4& p = out[static_cast<std::size_t>(y) * world.width() + x];
            switch (world.layout()) {
                case standin::WorldLayout::Argb8: {
                    PF_Pixel8 v;
                    std::memcpy(&v, row + x * pixelBytes, sizeof(v));
                    p = {v.blue * k8, v.green * k8, v.red * k8, v.alpha * k8};
                    break;
                }
                case standin::WorldLayout::Argb16: {
                    PF_Pixel16 v;
                    std::memcpy(&v, row + x * pixelBytes, sizeof(v));
                    const float k = 1.0f / 32768.0f;
                    p = {v.blue * k, v.green * k, v.red * k, v.alpha * k};
                    break;
                }
                case standin::WorldLayout::ArgbFloat: {
                    PF_PixelFloat v;
                    std::memcpy(&v, row + x * pixelBytes, sizeof(v));
                    p = {v.blue, v.green, v.red, v.alpha};
                    break;
                }
                case standin::WorldLayout::GpuBgraFloat:
                    std::memcpy(&p, row + x * pixelBytes, sizeof(p));
                    break;
            }
        }
    }
    return out;
}

// Where one render's buffers sit, in layer ds pixels, and how the host renders it.
struct FramePlacement {
    double downsampleX = 1.0;
    double downsampleY = 1.0;
    double time = 0.0;
    bool lowQuality = false;
    PF_LRect layer{};  // the whole input layer
    PF_LRect input{};  // the input buffer
    PF_LRect output{};  // the output buffer
};

// The engine's output rows for the placement, float BGRA, rows packed.
inline std::vector<udn_f4> engineRows(const WarpParams& warp, const FramePlacement& at,
                                      const std::vector<udn_f4>& source)
{
    RenderGeometry g{};
    g.downsampleX = at.downsampleX;
    g.downsampleY = at.downsampleY;
    g.time = at.time;
    g.lowQuality = at.lowQuality ? 1 : 0;
    g.layerBounds = at.layer;
    g.srcRect = at.input;
    g.dstRect = at.output;
    g.srcPitch = at.input.right - at.input.left;
    g.dstPitch = at.output.right - at.output.left;
    UDNFrame frame;
    buildFrame(warp, g, frame);
    const int width = at.output.right - at.output.left;
    const int height = at.output.bottom - at.output.top;
    std::vector<udn_f4> rows(static_cast<std::size_t>(width) * height);
    const udn_f4 none{0, 0, 0, 0};
    for (int y = 0; y < height; ++y) {
        udn_f4* row = rows.data() + static_cast<std::size_t>(y) * width;
        computeRow(&frame, source.empty() ? &none : source.data(), y, row);
    }
    return rows;
}

// One channel packed at an integer depth: negative and NaN give 0, the rest rounds half up after clamping
// to 1, each step in single precision.
inline std::uint16_t packChannel(float c, float scale)
{
    if (!(c >= 0.0f)) {
        return 0;
    }
    const float scaled = (c < 1.0f ? c : 1.0f) * scale;
    const float rounded = scaled + 0.5f;
    return static_cast<std::uint16_t>(rounded);
}

// The bytes of rows packed into the world's layout (the interface's pixel records), rows packed without padding.
inline std::vector<std::uint8_t> packedRows(const std::vector<udn_f4>& rows, standin::WorldLayout layout)
{
    std::vector<std::uint8_t> out;
    for (const udn_f4& p : rows) {
        switch (layout) {
            case standin::WorldLayout::Argb8: {
                PF_Pixel8 v{};
                v.alpha = static_cast<std::uint8_t>(packChannel(p.w, 255.0f));
                v.red = static_cast<std::uint8_t>(packChannel(p.z, 255.0f));
                v.green = static_cast<std::uint8_t>(packChannel(p.y, 255.0f));
                v.blue = static_cast<std::uint8_t>(packChannel(p.x, 255.0f));
                const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
                out.insert(out.end(), b, b + sizeof(v));
                break;
            }
            case standin::WorldLayout::Argb16: {
                PF_Pixel16 v{};
                v.alpha = packChannel(p.w, 32768.0f);
                v.red = packChannel(p.z, 32768.0f);
                v.green = packChannel(p.y, 32768.0f);
                v.blue = packChannel(p.x, 32768.0f);
                const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
                out.insert(out.end(), b, b + sizeof(v));
                break;
            }
            case standin::WorldLayout::ArgbFloat: {
                const PF_PixelFloat v = standin::argbOf(p.w, p.z, p.y, p.x);
                const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
                out.insert(out.end(), b, b + sizeof(v));
                break;
            }
            case standin::WorldLayout::GpuBgraFloat: {
                const auto* b = reinterpret_cast<const std::uint8_t*>(&p);
                out.insert(out.end(), b, b + sizeof(p));
                break;
            }
        }
    }
    return out;
}

// The world's pixel bytes without the row padding.
inline std::vector<std::uint8_t> pixelBytes(const standin::PixelWorld& world)
{
    std::vector<std::uint8_t> out;
    const std::size_t used = static_cast<std::size_t>(world.width()) * standin::bytesPerPixel(world.layout());
    for (A_long y = 0; y < world.height(); ++y) {
        const std::uint8_t* row = world.bytes() + static_cast<std::size_t>(y) * world.rowbytes();
        out.insert(out.end(), row, row + used);
    }
    return out;
}

// True when every byte of the world still holds the host's fill: nothing was written to it.
inline bool untouched(const standin::PixelWorld& world)
{
    const std::vector<std::uint8_t> bytes = pixelBytes(world);
    for (const std::uint8_t b : bytes) {
        if (b != standin::PixelWorld::PADDING_BYTE) {
            return false;
        }
    }
    return true;
}

}  // namespace udn::test
