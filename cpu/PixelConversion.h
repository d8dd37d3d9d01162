// Host pixels (alpha, red, green, blue at 8, 16 or 32 bits) to the engine's straight float BGRA and back.
// Pure functions: the renderer decides where pixels come from and go to.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/UDNTypes.h"
#include "host/interface/HostWorld.h"

namespace udn {

// The single-precision number nearest to 1/255 (bit pattern 0x3B808081): 255 unpacks to exactly 1.0, and every
// 8-bit value still packs back to itself.
constexpr float UNPACK_8_SCALE = 0x1.010102p-8f;
constexpr float UNPACK_16_SCALE = 1.0f / 32768.0f;  // exact
constexpr std::uint16_t PIXEL16_MAX = 32768;

inline float unpackChannel8(std::uint8_t v)
{
    return static_cast<float>(v) * UNPACK_8_SCALE;
}

// Unpacking does not clamp: host values above 32768 become floats above 1.
inline float unpackChannel16(std::uint16_t v)
{
    return static_cast<float>(v) * UNPACK_16_SCALE;
}

// Packing for both integer depths: negative values and NaN give 0 (the comparison is false for NaN); the
// product and the sum are each rounded to float before the integer part is taken, so the CPU depths agree with
// each other whatever the compiler.
inline int packScaled(float c, float maxValue)
{
    if (!(c >= 0.0f)) return 0;
    const float clamped = c < 1.0f ? c : 1.0f;
    const float scaled = clamped * maxValue;
    const float rounded = scaled + 0.5f;
    return static_cast<int>(rounded);
}

inline std::uint8_t packChannel8(float c)
{
    return static_cast<std::uint8_t>(packScaled(c, 255.0f));
}

inline std::uint16_t packChannel16(float c)
{
    return static_cast<std::uint16_t>(packScaled(c, static_cast<float>(PIXEL16_MAX)));
}

inline udn_f4 unpackPixel8(const PF_Pixel8& p)
{
    udn_f4 c;
    c.x = unpackChannel8(p.blue);
    c.y = unpackChannel8(p.green);
    c.z = unpackChannel8(p.red);
    c.w = unpackChannel8(p.alpha);
    return c;
}

inline PF_Pixel8 packPixel8(const udn_f4& c)
{
    PF_Pixel8 p;
    p.alpha = packChannel8(c.w);
    p.red = packChannel8(c.z);
    p.green = packChannel8(c.y);
    p.blue = packChannel8(c.x);
    return p;
}

inline udn_f4 unpackPixel16(const PF_Pixel16& p)
{
    udn_f4 c;
    c.x = unpackChannel16(p.blue);
    c.y = unpackChannel16(p.green);
    c.z = unpackChannel16(p.red);
    c.w = unpackChannel16(p.alpha);
    return c;
}

inline PF_Pixel16 packPixel16(const udn_f4& c)
{
    PF_Pixel16 p;
    p.alpha = packChannel16(c.w);
    p.red = packChannel16(c.z);
    p.green = packChannel16(c.y);
    p.blue = packChannel16(c.x);
    return p;
}

// Float channels move as bit patterns, so NaN payloads, -0 and out-of-range values pass untouched.
inline udn_f4 unpackPixelFloat(const PF_PixelFloat& p)
{
    udn_f4 c;
    std::memcpy(&c.x, &p.blue, sizeof(float));
    std::memcpy(&c.y, &p.green, sizeof(float));
    std::memcpy(&c.z, &p.red, sizeof(float));
    std::memcpy(&c.w, &p.alpha, sizeof(float));
    return c;
}

inline PF_PixelFloat packPixelFloat(const udn_f4& c)
{
    PF_PixelFloat p;
    std::memcpy(&p.alpha, &c.w, sizeof(float));
    std::memcpy(&p.red, &c.z, sizeof(float));
    std::memcpy(&p.green, &c.y, sizeof(float));
    std::memcpy(&p.blue, &c.x, sizeof(float));
    return p;
}

}  // namespace udn
