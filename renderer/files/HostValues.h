// The one place where file sample values become host world values and back, and where alpha conventions
// are converted. The host's 16-bit worlds hold 0 to 32768, files 0 to 65535; 8-bit values and floats pass
// unchanged. Colour in host worlds is straight (un-premultiplied).
#pragma once

#include <cstdint>

namespace udn::render {

constexpr std::uint32_t HOST16_MAX = 32768;
constexpr std::uint32_t FILE16_MAX = 65535;

// round(v × 32768 / 65535) with halves rounded up, in exact integer arithmetic.
constexpr std::uint16_t fileToHost16(std::uint16_t v)
{
    return static_cast<std::uint16_t>((2u * v * HOST16_MAX + FILE16_MAX) / (2u * FILE16_MAX));
}

// round(h × 65535 / 32768) with halves rounded up; h above 32768 is clamped to it first.
constexpr std::uint16_t hostToFile16(std::uint16_t h)
{
    const std::uint32_t clamped = h > HOST16_MAX ? HOST16_MAX : h;
    return static_cast<std::uint16_t>((2u * clamped * FILE16_MAX + HOST16_MAX) / (2u * HOST16_MAX));
}

// Integer colour c of full scale `maxValue` with alpha a: premultiplied is round(c × a / max), halves up.
constexpr std::uint32_t premultiplyInt(std::uint32_t c, std::uint32_t a, std::uint32_t maxValue)
{
    return static_cast<std::uint32_t>((2ull * c * a + maxValue) / (2ull * maxValue));
}

// Back to straight colour: round(c × max / a), halves up, clamped to max. With alpha 0 there is no colour to
// recover and the stored value is kept.
constexpr std::uint32_t unpremultiplyInt(std::uint32_t c, std::uint32_t a, std::uint32_t maxValue)
{
    if (a == 0) {
        return c;
    }
    const std::uint64_t v = (2ull * c * maxValue + a) / (2ull * a);
    return v > maxValue ? maxValue : static_cast<std::uint32_t>(v);
}

inline float premultiplyFloat(float c, float a) { return c * a; }

// Alpha 0 (or below) keeps the stored colour, as in the integer case.
inline float unpremultiplyFloat(float c, float a) { return a > 0.0f ? c / a : c; }

}  // namespace udn::render
