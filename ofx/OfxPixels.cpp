/*
 * Converts runs of interleaved OpenFX pixels to and from the engine's float BGRA, with one
 * template instance for each depth, channel count and alpha state. ofxUnpackRun and ofxPackRun
 * choose the instance from the format and return a plain function pointer, so the loops settle the
 * format at compile time. Straight 8-bit RGBA goes to the shared 8-bit conversion instead. No
 * state is kept between calls, and pixels move through memcpy, so rows need no alignment for T.
 */
#include "ofx/OfxPixels.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cpu/PixelConversion.h"

namespace udn {
namespace {

// OpenFX's 8-bit RGBA pixel, channels named as the host adapter's conversion reads them.
struct Rgba8 {
    std::uint8_t red, green, blue, alpha;
};

// Full scale of an unsigned 16-bit channel: 65535 becomes 1.0 and 13107 becomes 0.2.
constexpr float SHORT_MAX = 65535.0f;

template <class T>
float toFloat(T v)
{
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return unpackChannel8(v);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return static_cast<float>(v) / SHORT_MAX;
    } else {
        // Floats are not clamped here or in fromFloat, so values above 1 or below 0 survive the
        // round trip.
        return v;
    }
}

template <class T>
T fromFloat(float c)
{
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return packChannel8(c);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return static_cast<std::uint16_t>(packScaled(c, SHORT_MAX));
    } else {
        return c;
    }
}

template <class T, int N, bool Premultiplied>
void unpackRun(const unsigned char* in, udn_f4* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, in += N * sizeof(T)) {
        T p[N];
        std::memcpy(p, in, sizeof p);
        float r = toFloat(p[0]);
        float g = toFloat(p[1]);
        float b = toFloat(p[2]);
        // The index is N - 1 and not 3 because this expression is compiled for N == 3 too, where
        // p[3] would lie outside the array.
        const float a = N == 4 ? toFloat(p[N - 1]) : 1.0f;
        if (Premultiplied) {
            // Straight colour for the engine; a transparent pixel has none.
            if (a > 0.0f) {
                // Stored red 0.25 at alpha 0.5 becomes straight red 0.5; packRun multiplies it
                // back to 0.25.
                r /= a;
                g /= a;
                b /= a;
            } else {
                r = g = b = 0.0f;
            }
        }
        out[i] = udn_f4{b, g, r, a};
    }
}

template <class T, int N, bool Premultiplied>
void packRun(const udn_f4* in, unsigned char* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, out += N * sizeof(T)) {
        const udn_f4& c = in[i];
        // RGB has nowhere to keep alpha, so it is multiplied in even when the format is straight:
        // 0.8 at alpha 0.5 is written as 0.4.
        const bool multiply = Premultiplied || N == 3;
        const float k = multiply ? c.w : 1.0f;
        T p[N];
        p[0] = fromFloat<T>(multiply ? c.z * k : c.z);
        p[1] = fromFloat<T>(multiply ? c.y * k : c.y);
        p[2] = fromFloat<T>(multiply ? c.x * k : c.x);
        if (N == 4) p[N - 1] = fromFloat<T>(c.w);
        std::memcpy(out, p, sizeof p);
    }
}

template <class T, int N>
UnpackRun unpackFor(bool premultiplied)
{
    // The premultiplied flag is dropped for RGB.
    return premultiplied && N == 4 ? &unpackRun<T, N, true> : &unpackRun<T, N, false>;
}

template <class T, int N>
PackRun packFor(bool premultiplied)
{
    return premultiplied && N == 4 ? &packRun<T, N, true> : &packRun<T, N, false>;
}

}  // namespace

std::size_t ofxPixelBytes(const OfxPixelFormat& format)
{
    // 16-bit RGB gives 2 * 3 = 6 bytes, float RGBA 4 * 4 = 16. This must agree with the stride N *
    // sizeof(T) in the runs.
    const std::size_t channel = format.depth == OfxDepth::Byte ? 1 : (format.depth == OfxDepth::Short ? 2 : 4);
    return channel * static_cast<std::size_t>(format.channels == 3 ? 3 : 4);
}

UnpackRun ofxUnpackRun(const OfxPixelFormat& f)
{
    const bool rgba = f.channels != 3;
    switch (f.depth) {
    case OfxDepth::Byte:
        if (rgba && !f.premultiplied) return &unpackPixels8<Rgba8>;
        return rgba ? unpackFor<std::uint8_t, 4>(f.premultiplied) : unpackFor<std::uint8_t, 3>(false);
    case OfxDepth::Short:
        return rgba ? unpackFor<std::uint16_t, 4>(f.premultiplied) : unpackFor<std::uint16_t, 3>(false);
    case OfxDepth::Float: break;
    }
    // Float is handled after the switch so that every path returns a function.
    return rgba ? unpackFor<float, 4>(f.premultiplied) : unpackFor<float, 3>(false);
}

PackRun ofxPackRun(const OfxPixelFormat& f)
{
    const bool rgba = f.channels != 3;
    switch (f.depth) {
    case OfxDepth::Byte:
        if (rgba && !f.premultiplied) return &packPixels8<Rgba8>;
        return rgba ? packFor<std::uint8_t, 4>(f.premultiplied) : packFor<std::uint8_t, 3>(false);
    case OfxDepth::Short:
        return rgba ? packFor<std::uint16_t, 4>(f.premultiplied) : packFor<std::uint16_t, 3>(false);
    case OfxDepth::Float: break;
    }
    return rgba ? packFor<float, 4>(f.premultiplied) : packFor<float, 3>(false);
}

}  // namespace udn
