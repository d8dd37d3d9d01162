// Layout of the shared record and pixel type as the GPU back ends read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/UDNTypes.h"

namespace {

TEST(UDNTypes, PixelArrayIsBlueGreenRedAlphaWithoutPadding)
{
    udn_f4 px[2] = {{1.0f, 2.0f, 3.0f, 4.0f}, {5.0f, 6.0f, 7.0f, 8.0f}};
    float flat[8];
    std::memcpy(flat, px, sizeof flat);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flat[i], float(i + 1));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&px[1]) % 16, 0u);
}

TEST(UDNTypes, EnumerationCountsFollowTheirMembers)
{
    EXPECT_EQ(UDN_WAVE_TYPES_COUNT, UDN_WAVE_SMOOTH_NOISE + 1);
    EXPECT_EQ(UDN_PIN_MODES_COUNT, UDN_PIN_START_RADIAL + 1);
    EXPECT_EQ(UDN_CURVES_COUNT, UDN_CURVE_EASE_OUT + 1);
    EXPECT_EQ(UDN_EDGES_COUNT, UDN_EDGE_WRAP + 1);
}

}  // namespace
