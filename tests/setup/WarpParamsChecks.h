// One check of a whole parameter record, field by field, for the tests that follow the controls' values into it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "setup/WarpParams.h"

namespace udn_test {

// A record with every field zero, for a test to fill with the values it expects.
inline udn::WarpParams zeroParams()
{
    udn::WarpParams p;
    std::memset(&p, 0, sizeof p);
    return p;
}

// Expects every field of `got` to hold exactly `expected`'s value; a failure names the field. The values are
// copied or rounded once on their way in, never computed, so nothing needs a tolerance.
inline void expectSameParams(const udn::WarpParams& got, const udn::WarpParams& expected)
{
#define UDN_EXPECT_FIELD(field) EXPECT_EQ(+got.field, +expected.field) << #field
    UDN_EXPECT_FIELD(waveType);
    UDN_EXPECT_FIELD(height);
    UDN_EXPECT_FIELD(width);
    UDN_EXPECT_FIELD(direction);
    UDN_EXPECT_FIELD(speed);
    UDN_EXPECT_FIELD(pinMode);
    UDN_EXPECT_FIELD(phase);
    UDN_EXPECT_FIELD(antialiasing);
    UDN_EXPECT_FIELD(startX);
    UDN_EXPECT_FIELD(startY);
    UDN_EXPECT_FIELD(falloffStart);
    UDN_EXPECT_FIELD(falloffLength);
    UDN_EXPECT_FIELD(falloffCurve);
    UDN_EXPECT_FIELD(pinStrength);
    UDN_EXPECT_FIELD(invertFalloff);
    UDN_EXPECT_FIELD(customFalloffDirection);
    UDN_EXPECT_FIELD(falloffDirection);
    UDN_EXPECT_FIELD(showFalloff);
    UDN_EXPECT_FIELD(edgeMode);
    UDN_EXPECT_FIELD(expandLayerBounds);
    UDN_EXPECT_FIELD(bicubic);
    UDN_EXPECT_FIELD(seed);
#undef UDN_EXPECT_FIELD
}

}  // namespace udn_test
