// The demo's test picture has the transparent border and the opaque content it promises.
#include "renderer/demo/DemoPicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace udn::render {
namespace {

TEST(DemoPictureTest, TransparentBorderAroundOpaqueContent)
{
    const HostImage picture = makeDemoPicture(100, 80, 10);
    ASSERT_EQ(picture.width, 100);
    ASSERT_EQ(picture.height, 80);
    for (const auto& [x, y] : {std::pair{0, 0}, {99, 79}, {9, 40}, {50, 9}, {90, 40}, {50, 70}}) {
        EXPECT_EQ(picture.get<std::uint8_t>(x, y, HOST_A), 0) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{10, 10}, {89, 69}, {50, 20}}) {
        EXPECT_EQ(picture.get<std::uint8_t>(x, y, HOST_A), 255) << x << "," << y;
    }
    // The disc at the centre is white.
    for (int c = HOST_R; c <= HOST_B; ++c) {
        EXPECT_EQ(picture.get<std::uint8_t>(50, 40, c), 255);
    }
}

}  // namespace
}  // namespace udn::render
