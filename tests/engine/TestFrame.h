// Frame records, input buffers and bit helpers shared by the engine tests, so that each test states only the
// fields it is about.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/UDNTypes.h"

namespace udn_test {

// A zeroed record with neutral settings: full resolution, one sample per pixel, bilinear, transparent edges,
// no pinning (strength 1 once a mode is chosen), no overlay, a Sine of height 0 travelling right and
// displacing down with a wavelength of one layer pixel, layer bounds [0, 1) x [0, 1).
inline UDNFrame makeFrame()
{
    UDNFrame f;
    std::memset(&f, 0, sizeof f);
    f.dsX = 1.0f;
    f.dsY = 1.0f;
    f.invDsX = 1.0f;
    f.invDsY = 1.0f;
    f.waveType = UDN_WAVE_SINE;
    f.invWidth = 1.0f;
    f.dirX = 1.0f;
    f.nrmY = 1.0f;
    f.pinMode = UDN_PIN_NONE;
    f.invBw = 1.0f;
    f.invBh = 1.0f;
    f.falX = 1.0f;
    f.falCurve = UDN_CURVE_LINEAR;
    f.pinStrength = 1.0f;
    f.samplesPerAxis = 1;
    f.edgeMode = UDN_EDGE_TRANSPARENT;
    f.overlayHalfWidth = 0.75f;
    f.spreadLimit = 0.03125f;
    return f;
}

// An input buffer of w x h pixels in rows of pitch pixels; the padding after each row holds a marker
// colour that no read may ever return.
struct Image {
    int w = 0;
    int h = 0;
    int pitch = 0;
    std::vector<udn_f4> px;

    Image(int width, int height, int rowPitch) : w(width), h(height), pitch(rowPitch)
    {
        px.assign(static_cast<size_t>(height) * static_cast<size_t>(rowPitch), udn_f4{9.0f, 9.0f, 9.0f, 9.0f});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = udn_f4{0.0f, 0.0f, 0.0f, 0.0f};
    }
    udn_f4& at(int x, int y) { return px[static_cast<size_t>(y) * pitch + x]; }
    const udn_f4& at(int x, int y) const { return px[static_cast<size_t>(y) * pitch + x]; }
    const udn_f4* data() const { return px.data(); }
};

// A picture with no flat areas: colour and alpha vary from pixel to pixel without a linear trend, alpha
// ranges from 0.25 to 1 with one pixel in five fully transparent (which keeps its colour).
inline Image patternImage(int w, int h)
{
    Image img(w, h, w + 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = ((x * 7 + y * 3) % 5 == 0) ? 0.0f
                                                       : 0.25f + 0.75f * static_cast<float>((x * 5 + y * 11) % 7) / 6.0f;
            img.at(x, y) = udn_f4{static_cast<float>((x * 13 + y * 7) % 17) / 16.0f,
                                  static_cast<float>((x * x + 3 * y) % 11) / 10.0f,
                                  static_cast<float>((x * 3 + y * y) % 13) / 12.0f, a};
        }
    return img;
}

// Points the frame at img, whose pixel (0, 0) lies at layer ds (ox, oy); the layer extent is the whole buffer.
inline void attachSource(UDNFrame& f, const Image& img, int ox = 0, int oy = 0)
{
    f.srcW = img.w;
    f.srcH = img.h;
    f.srcPitch = img.pitch;
    f.srcOx = ox;
    f.srcOy = oy;
    f.domX0 = 0;
    f.domY0 = 0;
    f.domX1 = img.w;
    f.domY1 = img.h;
}

inline void setOutput(UDNFrame& f, int w, int h, int ox = 0, int oy = 0)
{
    f.dstW = w;
    f.dstH = h;
    f.dstPitch = w;
    f.dstOx = ox;
    f.dstOy = oy;
}

inline void setDownsample(UDNFrame& f, float dsX, float dsY)
{
    f.dsX = dsX;
    f.dsY = dsY;
    f.invDsX = 1.0f / dsX;
    f.invDsY = 1.0f / dsY;
}

inline std::uint32_t bitsOf(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline float fromBits(std::uint32_t u)
{
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Distance in units in the last place between two finite floats of any sign.
inline std::int64_t ulpDistance(float a, float b)
{
    auto ordered = [](float v) {
        const std::int64_t u = bitsOf(v);
        return (u & 0x80000000) ? -(u & 0x7FFFFFFF) : u;
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

}  // namespace udn_test
