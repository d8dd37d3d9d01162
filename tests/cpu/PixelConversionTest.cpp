// Host pixels to float BGRA and back: the exact factors, rounding and clamping of 8 and 16 bits, float bits
// passing untouched, and the channel order.
#include "cpu/PixelConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Gives the representation, for comparisons where == is too weak or too strict: it takes +0 and -0
// as equal and a NaN as different from itself. Copying the bytes avoids the undefined behaviour of
// reading a float through an integer pointer.
std::uint32_t bitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Builds values that a literal cannot express, such as a NaN with a chosen payload.
float floatOf(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

TEST(PixelConversion, EightBitUnpackUsesTheNearestFloatToOneOver255)
{
    // The scale is pinned by its bits because the expected products below are derived from this
    // same constant; a neighbouring float would shift some of them by a last place.
    EXPECT_EQ(bitsOf(udn::UNPACK_8_SCALE), 0x3B808081u);
    const double scale = static_cast<double>(floatOf(0x3B808081u));
    for (int v = 0; v <= 255; ++v) {
        // The product is exact in double, so one rounding to float gives the single-precision product.
        const float expected = static_cast<float>(v * scale);
        ASSERT_EQ(bitsOf(udn::unpackChannel8(static_cast<std::uint8_t>(v))), bitsOf(expected)) << v;
    }
    // White must come out as exactly 1. The scale is 8421505 / 2^31, so 255 times it is 127 / 2^31
    // above 1. The midpoint to the next float is 128 / 2^31 above, so the product just rounds down
    // to 1.
    EXPECT_EQ(udn::unpackChannel8(255), 1.0f);
}

TEST(PixelConversion, EveryEightBitValuePacksBackToItself)
{
    for (int v = 0; v <= 255; ++v) {
        // The scale is not exactly 1/255, so the unpacked value is slightly off v / 255; packing
        // has to round to nearest, as truncation could lose a step.
        ASSERT_EQ(udn::packChannel8(udn::unpackChannel8(static_cast<std::uint8_t>(v))), v) << v;
    }
}

TEST(PixelConversion, SixteenBitUnpackIsExactAndDoesNotClamp)
{
    for (int v = 0; v <= 65535; ++v) {
        // Equality is fair here: a 16-bit integer fits a float's 24-bit significand and dividing
        // by 2^15 changes only the exponent. The float is widened to double for the comparison,
        // which loses nothing.
        ASSERT_EQ(udn::unpackChannel16(static_cast<std::uint16_t>(v)), std::ldexp(static_cast<double>(v), -15)) << v;
    }
    EXPECT_EQ(udn::unpackChannel16(32768), 1.0f);
    EXPECT_LT(udn::unpackChannel16(65535), 2.0f);
    // 65535 / 32768 is about 1.99997, so a clamp to 1 while unpacking would fail here.
    EXPECT_GT(udn::unpackChannel16(65535), 1.99996f);
}

TEST(PixelConversion, EverySixteenBitValuePacksBackToItself)
{
    // The round trip ends at 32768, which stands for 1.0. Larger values unpack to more than 1 and
    // packing clamps them, so they cannot come back.
    for (int v = 0; v <= 32768; ++v) {
        ASSERT_EQ(udn::packChannel16(udn::unpackChannel16(static_cast<std::uint16_t>(v))), v) << v;
    }
}

TEST(PixelConversion, PackingClampsAndRounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        float c;
        int eight;
        int sixteen;
    };
    // Each input is packed at both depths. NaN compares false with everything, so what a clamp
    // makes of it depends on how its comparisons are written; the three NaN rows fix the result at
    // 0 whatever the sign or payload.
    const Row rows[] = {
        {"above one", 1.5f, 255, 32768},
        {"one", 1.0f, 255, 32768},
        {"infinity", inf, 255, 32768},
        {"negative", -0.25f, 0, 0},
        {"negative zero", -0.0f, 0, 0},
        {"negative infinity", -inf, 0, 0},
        {"NaN", nan, 0, 0},
        {"negative NaN", -nan, 0, 0},
        {"NaN with payload", floatOf(0x7FC12345u), 0, 0},
        {"half rounds up", 0.5f, 128, 16384},  // 127.5 + 0.5 = 128; 16384 + 0.5 truncates to 16384
        {"just below a half step", 0.25f, 64, 8192},  // 63.75 + 0.5 = 64.25
        {"smallest positive", floatOf(1u), 0, 0},
        {"a quarter step", 1.0f / 1024.0f, 0, 32},  // 0.249 + 0.5 truncates; 32 + 0.5 truncates to 32
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(udn::packChannel8(row.c), row.eight);
        EXPECT_EQ(udn::packChannel16(row.c), row.sixteen);
    }
}

TEST(PixelConversion, PixelsSwapHostOrderForBgra)
{
    // The four channels differ, so exchanging any two of them fails at least one check.
    const PF_Pixel8 p8{255, 0, 51, 102};  // alpha, red, green, blue
    const udn_f4 c8 = udn::unpackPixel8(p8);
    EXPECT_EQ(c8.x, udn::unpackChannel8(102));  // blue
    EXPECT_EQ(c8.y, udn::unpackChannel8(51));   // green
    EXPECT_EQ(c8.z, 0.0f);                      // red
    EXPECT_EQ(c8.w, 1.0f);                      // alpha
    // The bytes are compared as a whole, so the way back must restore both the values and the
    // host's field order.
    const PF_Pixel8 back8 = udn::packPixel8(c8);
    EXPECT_EQ(std::memcmp(&back8, &p8, sizeof p8), 0);

    // The same order at 16 bits, with values whose quotients by 32768 are exact floats, so the
    // literals can be compared with ==.
    const PF_Pixel16 p16{32768, 1, 16384, 3};
    const udn_f4 c16 = udn::unpackPixel16(p16);
    EXPECT_EQ(c16.x, 3.0f / 32768.0f);
    EXPECT_EQ(c16.y, 0.5f);
    EXPECT_EQ(c16.z, 1.0f / 32768.0f);
    EXPECT_EQ(c16.w, 1.0f);
    const PF_Pixel16 back16 = udn::packPixel16(c16);
    EXPECT_EQ(std::memcmp(&back16, &p16, sizeof p16), 0);

    // These colours do not come from host pixels, so rounding and channel order are tested
    // together, without unpacking first.
    udn_f4 c;
    c.x = 0.1f;
    c.y = 0.2f;
    c.z = 0.3f;
    c.w = 0.4f;
    const PF_Pixel8 packed8 = udn::packPixel8(c);
    EXPECT_EQ(packed8.alpha, 102);  // 0.4 * 255 = 102
    EXPECT_EQ(packed8.red, 77);     // 76.5 + 0.5
    EXPECT_EQ(packed8.green, 51);
    EXPECT_EQ(packed8.blue, 26);    // 25.5 + 0.5
}

TEST(PixelConversion, FloatChannelsPassBitForBit)
{
    const std::uint32_t patterns[][4] = {
        {0x7FA00001u, 0xFFC12345u, 0x80000000u, 0x3FC00000u},  // signalling NaN, negative NaN payload, -0, 1.5
        {0x7F800000u, 0xFF800000u, 0x00000001u, 0xBE800000u},  // +inf, -inf, smallest denormal, -0.25
        {0x7149F2CAu, 0x3F800001u, 0x00000000u, 0x807FFFFFu},  // 1e30, just above 1, +0, negative denormal
    };
    for (const auto& bits : patterns) {
        PF_PixelFloat host;
        // The bits are copied in rather than assigned as floats, since moving a signalling NaN
        // through a float register can turn it quiet on some platforms.
        std::memcpy(&host.alpha, &bits[0], 4);
        std::memcpy(&host.red, &bits[1], 4);
        std::memcpy(&host.green, &bits[2], 4);
        std::memcpy(&host.blue, &bits[3], 4);
        const udn_f4 c = udn::unpackPixelFloat(host);
        // Host alpha, red, green and blue land in w, z, y and x. Comparing bits is essential, as
        // the NaN patterns would fail any float comparison.
        EXPECT_EQ(bitsOf(c.w), bits[0]);
        EXPECT_EQ(bitsOf(c.z), bits[1]);
        EXPECT_EQ(bitsOf(c.y), bits[2]);
        EXPECT_EQ(bitsOf(c.x), bits[3]);
        const PF_PixelFloat back = udn::packPixelFloat(c);
        EXPECT_EQ(std::memcmp(&back, &host, sizeof host), 0);
    }
}

// The run conversions the renderers use against the per-pixel functions, bit for bit: every 8-bit value, every
// 16-bit value (above 32768 too), and for packing the floats whose bits decide the result (NaN, both zeros,
// infinities, subnormals, the rounding edges) plus random bit patterns. Host pixels start at an odd address.
std::vector<float> packingCases()
{
    std::vector<float> cases = {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -0.25f, 0.5f, 2.0f, 1e30f, -1e30f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(), floatOf(0xFFC00001u), floatOf(0x7F800001u),
                                std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                                std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f)};
    // Both depths run through the whole range. For 255, values of v from 255 up give edges above
    // 1, which exercise the clamp; v = 127 gives 127.5 / 255 = 0.5, where the 8-bit result steps
    // from 127 to 128.
    for (int v = 0; v <= 32768; ++v) {
        // Just below, at and just above each value's rounding edge, for both depths.
        for (const float max : {255.0f, 32768.0f}) {
            const float edge = (static_cast<float>(v) + 0.5f) / max;
            cases.push_back(std::nextafter(edge, 0.0f));
            cases.push_back(edge);
            cases.push_back(std::nextafter(edge, 2.0f));
        }
    }
    // The standard fixes this generator's sequence for a given seed, so a failing case comes back
    // on the next run.
    std::mt19937 random(26);
    // Raw bit patterns spread over both signs and all exponents, which a uniform draw from a
    // numeric range would not do.
    for (int i = 0; i < 200000; ++i) cases.push_back(floatOf(static_cast<std::uint32_t>(random())));
    return cases;
}

// The single-pixel functions serve as the reference for the run functions in both directions. The
// caller's pixels feed only the unpacking half; packing takes its input from packingCases. Whole
// pixels are compared with memcmp, so Pixel must have no padding bytes.
template <class Pixel>
void expectRunsLikePixels(void (*unpackRun)(const unsigned char*, udn_f4*, std::size_t),
                          void (*packRun)(const udn_f4*, unsigned char*, std::size_t),
                          udn_f4 (*unpackOne)(const Pixel&), Pixel (*packOne)(const udn_f4&),
                          const std::vector<Pixel>& hostPixels)
{
    // The spare byte lets the run start one past the vector's aligned storage. An implementation
    // that assumed aligned host pixels could fault or go wrong there.
    std::vector<unsigned char> bytes(hostPixels.size() * sizeof(Pixel) + 1);
    std::memcpy(bytes.data() + 1, hostPixels.data(), hostPixels.size() * sizeof(Pixel));
    std::vector<udn_f4> floats(hostPixels.size());
    // The length is a count of pixels, not of bytes.
    unpackRun(bytes.data() + 1, floats.data(), floats.size());
    for (std::size_t i = 0; i < hostPixels.size(); ++i) {
        const udn_f4 want = unpackOne(hostPixels[i]);
        // memcmp tells the two zeros apart and accepts equal NaNs, which a comparison of the
        // floats would not.
        ASSERT_EQ(std::memcmp(&want, &floats[i], sizeof want), 0) << "unpack of pixel " << i;
    }

    const std::vector<float> cases = packingCases();
    std::vector<udn_f4> values(cases.size());
    // The modulo wraps the last few pixels round to the first cases, so each case still reaches
    // all four channels.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case in every channel, beside its neighbours, so a swapped channel shows.
        values[i] = udn_f4{cases[i], cases[(i + 1) % cases.size()], cases[(i + 2) % cases.size()],
                           cases[(i + 3) % cases.size()]};
    }
    std::vector<unsigned char> packed(values.size() * sizeof(Pixel) + 1);
    packRun(values.data(), packed.data() + 1, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Pixel want = packOne(values[i]);
        // The result sits at an odd address, so it is read as bytes and never through a Pixel
        // pointer.
        ASSERT_EQ(std::memcmp(&want, packed.data() + 1 + i * sizeof(Pixel), sizeof want), 0)
            << "pack of " << values[i].x << ", " << values[i].y << ", " << values[i].z << ", " << values[i].w;
    }
}

TEST(PixelConversion, EightBitRunsGiveThePixelFunctionsBits)
{
    std::vector<PF_Pixel8> pixels;
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        // Multiplying by 7 and keeping 8 bits still visits each value once, because 7 is odd: v =
        // 37 gives 259, stored as 3. Each channel thus sees all 256 values, in differing
        // combinations.
        pixels.push_back(PF_Pixel8{c, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v * 7), c});
    }
    expectRunsLikePixels<PF_Pixel8>(&udn::unpackPixels8<PF_Pixel8>, &udn::packPixels8<PF_Pixel8>,
                                    &udn::unpackPixel8, &udn::packPixel8, pixels);
}

TEST(PixelConversion, SixteenBitRunsGiveThePixelFunctionsBits)
{
    std::vector<PF_Pixel16> pixels;
    // The counter is an int because a 16-bit one would wrap to 0 and never reach 65536.
    for (int v = 0; v < 65536; ++v) {
        const auto c = static_cast<std::uint16_t>(v);
        // As with 8 bits, the product wraps without repeating: v = 9363 gives 65541, stored as 5.
        pixels.push_back(PF_Pixel16{c, static_cast<std::uint16_t>(65535 - v), static_cast<std::uint16_t>(v * 7), c});
    }
    expectRunsLikePixels<PF_Pixel16>(&udn::unpackPixels16, &udn::packPixels16, &udn::unpackPixel16,
                                     &udn::packPixel16, pixels);
}

#if defined(UDN_PIXEL_SSE2)
// The lane shuffles follow the pixel type's field order, which another host's declarations may change.
TEST(PixelConversion, LaneShufflesFollowTheFieldOrder)
{
    // The order matches neither the host's pixels nor the engine's, so a shuffle fixed to one
    // layout fails. Each field's value is its engine position: blue 1, green 2, red 3, alpha 4.
    struct Shuffled {
        float red, blue, alpha, green;
    };
    const Shuffled host{3.0f, 1.0f, 4.0f, 2.0f};
    // Loads four floats starting at red, which must therefore stay the first field. The struct has
    // only float alignment, hence the unaligned load here and the unaligned store below.
    __m128 v = _mm_loadu_ps(&host.red);
    udn_f4 engine;
    // The aligned store needs udn_f4 to lie on a 16-byte boundary, as does the aligned load on the
    // way back.
    _mm_store_ps(&engine.x, udn::pixel_sse2::toEngine<Shuffled>(v));
    EXPECT_EQ(engine.x, 1.0f);
    EXPECT_EQ(engine.y, 2.0f);
    EXPECT_EQ(engine.z, 3.0f);
    EXPECT_EQ(engine.w, 4.0f);
    Shuffled back{};
    _mm_storeu_ps(&back.red, udn::pixel_sse2::toHost<Shuffled>(_mm_load_ps(&engine.x)));
    EXPECT_EQ(std::memcmp(&back, &host, sizeof host), 0);
}
#endif

TEST(PixelConversion, FloatRunsGiveThePixelFunctionsBits)
{
    const std::vector<float> cases = packingCases();
    std::vector<PF_PixelFloat> pixels;
    // Cases are taken four at a time and a remainder too short for a pixel is dropped: 396633
    // cases make 99158 pixels and leave one over.
    for (std::size_t i = 0; i + 3 < cases.size(); i += 4) {
        pixels.push_back(PF_PixelFloat{cases[i], cases[i + 1], cases[i + 2], cases[i + 3]});
    }
    expectRunsLikePixels<PF_PixelFloat>(&udn::unpackPixelsFloat, &udn::packPixelsFloat, &udn::unpackPixelFloat,
                                        &udn::packPixelFloat, pixels);
}

}  // namespace
