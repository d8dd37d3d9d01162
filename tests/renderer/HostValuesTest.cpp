// File sample values to host world values and back, and the alpha conversions at the file boundary.
#include "renderer/files/HostValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace udn::render {
namespace {

TEST(HostValuesTest, SixteenBitHandWorkedValues)
{
    struct Row {
        const char* name;
        std::uint16_t file;
        std::uint16_t host;
    };
    // v × 32768 / 65535: 1 gives 0.500008 (up), 32767 gives 16383.75, 32768 gives 16384.25.
    const Row reading[] = {{"zero", 0, 0},           {"one", 1, 1},           {"two", 2, 1},
                           {"just below half", 32767, 16384}, {"half", 32768, 16384}, {"full", 65535, 32768}};
    for (const Row& row : reading) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fileToHost16(row.file), row.host);
    }
    // h × 65535 / 32768: 16384 gives exactly 32767.5, rounded up; 1 gives 1.99997; 32767 gives 65533.00003.
    const Row writing[] = {{"zero", 0, 0},        {"one", 2, 1},          {"exact half rounds up", 32768, 16384},
                           {"below full", 65533, 32767}, {"full", 65535, 32768}};
    for (const Row& row : writing) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hostToFile16(row.host), row.file);
    }
}

TEST(HostValuesTest, SixteenBitMatchesADoubleReferenceForEveryValue)
{
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        const double reference = std::floor(v * 32768.0 / 65535.0 + 0.5);
        ASSERT_EQ(fileToHost16(static_cast<std::uint16_t>(v)), reference) << "file value " << v;
    }
    for (std::uint32_t h = 0; h <= 32768; ++h) {
        // h × 65535 / 32768 is exact in double, so floor(x + 0.5) is round-half-up without error.
        const double reference = std::floor(h * 65535.0 / 32768.0 + 0.5);
        ASSERT_EQ(hostToFile16(static_cast<std::uint16_t>(h)), reference) << "host value " << h;
    }
}

TEST(HostValuesTest, EveryHostValueSurvivesTheWayOutAndBackIn)
{
    for (std::uint32_t h = 0; h <= 32768; ++h) {
        ASSERT_EQ(fileToHost16(hostToFile16(static_cast<std::uint16_t>(h))), h) << "host value " << h;
    }
}

TEST(HostValuesTest, HostValuesAboveFullAreClampedOnWriting)
{
    EXPECT_EQ(hostToFile16(32769), 65535);
    EXPECT_EQ(hostToFile16(65535), 65535);
}

TEST(HostValuesTest, IntegerAlphaConversions)
{
    struct Row {
        const char* name;
        std::uint32_t colour, alpha, max, premultiplied;
    };
    // 200 × 128 / 255 = 100.39; 255 × 1 / 255 = 1; 65535 × 32768 / 65535 = 32768.
    const Row rows[] = {{"8-bit half alpha", 200, 128, 255, 100},
                        {"8-bit opaque", 77, 255, 255, 77},
                        {"8-bit transparent", 77, 0, 255, 0},
                        {"8-bit faint", 255, 1, 255, 1},
                        {"16-bit half", 65535, 32768, 65535, 32768},
                        {"16-bit full", 40000, 65535, 65535, 40000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(premultiplyInt(row.colour, row.alpha, row.max), row.premultiplied);
    }
    // 100 × 255 / 128 = 199.2; a colour above its alpha is clamped; alpha 0 keeps the stored value.
    EXPECT_EQ(unpremultiplyInt(100, 128, 255), 199u);
    EXPECT_EQ(unpremultiplyInt(200, 100, 255), 255u);
    EXPECT_EQ(unpremultiplyInt(9, 0, 255), 9u);
    EXPECT_EQ(unpremultiplyInt(32768, 32768, 65535), 65535u);
    // 1 × 255 / 2 = 127.5 rounds up.
    EXPECT_EQ(unpremultiplyInt(1, 2, 255), 128u);
}

TEST(HostValuesTest, FloatAlphaConversions)
{
    EXPECT_EQ(premultiplyFloat(0.5f, 0.25f), 0.125f);
    EXPECT_EQ(unpremultiplyFloat(0.125f, 0.25f), 0.5f);
    // Nothing to divide by: the stored colour stays, including colour kept under zero alpha.
    EXPECT_EQ(unpremultiplyFloat(0.3f, 0.0f), 0.3f);
    EXPECT_EQ(unpremultiplyFloat(0.3f, -1.0f), 0.3f);
}

}  // namespace
}  // namespace udn::render
