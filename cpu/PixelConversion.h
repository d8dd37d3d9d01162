// Host pixels (alpha, red, green, blue at 8, 16 or 32 bits) to the engine's straight float BGRA and back.
// Pure functions: the renderer decides where pixels come from and go to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define UDN_PIXEL_SSE2 1
#endif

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

// A run of host pixels to float BGRA and back, as the functions below convert them.
using UnpackRun = void (*)(const unsigned char* in, udn_f4* out, std::size_t count);
using PackRun = void (*)(const udn_f4* in, unsigned char* out, std::size_t count);

// Whole runs of host pixels, as the renderers convert them: the functions above, one pixel's four channels in
// one SSE2 register where the target has it. Every lane does the scalar function's operations in its order:
// max(c, 0) gives 0 for NaN and for -0, as the scalar test does, and min(., 1), the product, the sum and the
// truncation follow. Host pixels need no alignment; float pixels are udn_f4, which are 16-byte aligned.
#if defined(UDN_PIXEL_SSE2)
namespace pixel_sse2 {

// Where a host pixel keeps each channel, in channel-sized lanes, taken from the pixel type itself (a host's
// declarations may order the fields differently), and the lane shuffles between that order and the engine's
// blue, green, red, alpha.
template <class Pixel>
struct HostLanes {
    static constexpr std::size_t CHANNEL = sizeof(Pixel) / 4;
    static constexpr int BLUE = static_cast<int>(offsetof(Pixel, blue) / CHANNEL);
    static constexpr int GREEN = static_cast<int>(offsetof(Pixel, green) / CHANNEL);
    static constexpr int RED = static_cast<int>(offsetof(Pixel, red) / CHANNEL);
    static constexpr int ALPHA = static_cast<int>(offsetof(Pixel, alpha) / CHANNEL);
    // The engine's channel (0 blue to 3 alpha) that the host keeps in lane k.
    static constexpr int engineChannel(int k) { return k == BLUE ? 0 : k == GREEN ? 1 : k == RED ? 2 : 3; }
    static constexpr int TO_ENGINE = (ALPHA << 6) | (RED << 4) | (GREEN << 2) | BLUE;
    static constexpr int TO_HOST =
        (engineChannel(3) << 6) | (engineChannel(2) << 4) | (engineChannel(1) << 2) | engineChannel(0);
};

template <class Pixel>
inline __m128 toEngine(__m128 v)
{
    return _mm_shuffle_ps(v, v, HostLanes<Pixel>::TO_ENGINE);
}

template <class Pixel>
inline __m128 toHost(__m128 v)
{
    return _mm_shuffle_ps(v, v, HostLanes<Pixel>::TO_HOST);
}

template <class Pixel>
inline __m128 unpackLanes(__m128i ints, float scale)
{
    return toEngine<Pixel>(_mm_mul_ps(_mm_cvtepi32_ps(ints), _mm_set1_ps(scale)));
}

// The packing steps of packScaled for four channels, in the host's order.
template <class Pixel>
inline __m128i packLanes(const udn_f4& c, float maxValue)
{
    const __m128 v = toHost<Pixel>(_mm_load_ps(&c.x));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 rounded = _mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(maxValue)), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(rounded);
}

}  // namespace pixel_sse2
#endif

// Pixel is PF_Pixel8, or any four 8-bit channels named alpha, red, green and blue (frei0r's RGBA).
template <class Pixel = PF_Pixel8>
void unpackPixels8(const unsigned char* in, udn_f4* out, std::size_t count)
{
    static_assert(sizeof(Pixel) == 4, "four 8-bit channels");
    for (std::size_t i = 0; i < count; ++i, in += sizeof(Pixel)) {
#if defined(UDN_PIXEL_SSE2)
        std::int32_t bytes;
        std::memcpy(&bytes, in, sizeof bytes);
        const __m128i zero = _mm_setzero_si128();
        const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        _mm_store_ps(&out[i].x, pixel_sse2::unpackLanes<Pixel>(ints, UNPACK_8_SCALE));
#else
        Pixel p;
        std::memcpy(&p, in, sizeof p);
        out[i] = udn_f4{unpackChannel8(p.blue), unpackChannel8(p.green), unpackChannel8(p.red),
                        unpackChannel8(p.alpha)};
#endif
    }
}

template <class Pixel = PF_Pixel8>
void packPixels8(const udn_f4* in, unsigned char* out, std::size_t count)
{
    static_assert(sizeof(Pixel) == 4, "four 8-bit channels");
    for (std::size_t i = 0; i < count; ++i, out += sizeof(Pixel)) {
#if defined(UDN_PIXEL_SSE2)
        const __m128i ints = pixel_sse2::packLanes<Pixel>(in[i], 255.0f);
        // 0 to 255 in every lane: neither pack saturates.
        const __m128i words = _mm_packs_epi32(ints, ints);
        const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out, &bytes, sizeof bytes);
#else
        Pixel p;
        p.alpha = packChannel8(in[i].w);
        p.red = packChannel8(in[i].z);
        p.green = packChannel8(in[i].y);
        p.blue = packChannel8(in[i].x);
        std::memcpy(out, &p, sizeof p);
#endif
    }
}

inline void unpackPixels16(const unsigned char* in, udn_f4* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, in += sizeof(PF_Pixel16)) {
#if defined(UDN_PIXEL_SSE2)
        const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
        const __m128i ints = _mm_unpacklo_epi16(words, _mm_setzero_si128());
        _mm_store_ps(&out[i].x, pixel_sse2::unpackLanes<PF_Pixel16>(ints, UNPACK_16_SCALE));
#else
        PF_Pixel16 p;
        std::memcpy(&p, in, sizeof p);
        out[i] = unpackPixel16(p);
#endif
    }
}

inline void packPixels16(const udn_f4* in, unsigned char* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, out += sizeof(PF_Pixel16)) {
#if defined(UDN_PIXEL_SSE2)
        // 0 to 32768 in every lane, beyond a signed pack's range: moved down by 32768 for the pack and back up
        // by the 16-bit wrap.
        const __m128i scaled = pixel_sse2::packLanes<PF_Pixel16>(in[i], static_cast<float>(PIXEL16_MAX));
        const __m128i ints = _mm_sub_epi32(scaled, _mm_set1_epi32(PIXEL16_MAX));
        const __m128i words = _mm_add_epi16(_mm_packs_epi32(ints, ints), _mm_set1_epi16(-32768));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), words);
#else
        const PF_Pixel16 p = packPixel16(in[i]);
        std::memcpy(out, &p, sizeof p);
#endif
    }
}

inline void unpackPixelsFloat(const unsigned char* in, udn_f4* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, in += sizeof(PF_PixelFloat)) {
#if defined(UDN_PIXEL_SSE2)
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(in));
        _mm_store_ps(&out[i].x, pixel_sse2::toEngine<PF_PixelFloat>(v));
#else
        PF_PixelFloat p;
        std::memcpy(&p, in, sizeof p);
        out[i] = unpackPixelFloat(p);
#endif
    }
}

inline void packPixelsFloat(const udn_f4* in, unsigned char* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, out += sizeof(PF_PixelFloat)) {
#if defined(UDN_PIXEL_SSE2)
        _mm_storeu_ps(reinterpret_cast<float*>(out), pixel_sse2::toHost<PF_PixelFloat>(_mm_load_ps(&in[i].x)));
#else
        const PF_PixelFloat p = packPixelFloat(in[i]);
        std::memcpy(out, &p, sizeof p);
#endif
    }
}

}  // namespace udn
