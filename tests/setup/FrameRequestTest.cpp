// The render geometry that both render paths build from a frame request and the buffers they receive.
#include "setup/FrameRequest.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "setup/OutputExtent.h"

namespace {

void expectRect(const PF_LRect& got, const PF_LRect& want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

TEST(RenderGeometry, CarriesTheRequestAndPlacesEachBufferAtItsSize)
{
    udn::FrameRequest request{};
    request.downsampleX = 0.5;
    request.downsampleY = 0.25;
    request.time = 1.75;
    request.inputMaxRect = udn::makeRect(0, 0, 200, 100);
    request.inputResultRect = udn::makeRect(-3, -2, 999, 999);  // only left and top count
    request.outputResultRect = udn::makeRect(10, 20, 11, 21);

    const udn::RenderGeometry g = udn::renderGeometry(request, true, {40, 30, 43}, {54, 36, 60});
    EXPECT_EQ(g.downsampleX, 0.5);
    EXPECT_EQ(g.downsampleY, 0.25);
    EXPECT_EQ(g.time, 1.75);
    EXPECT_EQ(g.lowQuality, 1);
    expectRect(g.layerBounds, udn::makeRect(0, 0, 200, 100));
    expectRect(g.srcRect, udn::makeRect(-3, -2, 37, 28));
    expectRect(g.dstRect, udn::makeRect(10, 20, 64, 56));
    EXPECT_EQ(g.srcPitch, 43);
    EXPECT_EQ(g.dstPitch, 60);
    EXPECT_EQ(udn::renderGeometry(request, false, {1, 1, 1}, {1, 1, 1}).lowQuality, 0);
}

// Edges past the 32-bit range saturate, so the buffer looks smaller than it is, never larger; a negative size is
// an empty buffer.
TEST(RenderGeometry, EdgesStayWithin32BitsAndNegativeSizesAreEmpty)
{
    struct Row {
        const char* name;
        std::int32_t left;
        std::int32_t width;
        std::int32_t right;
    };
    const Row rows[] = {
        {"ordinary", -5, 10, 5},
        {"edge at the limit", 2147483547, 100, 2147483647},
        {"edge past the limit", 2147483600, 1000, 2147483647},
        {"negative width", 7, -3, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        udn::FrameRequest request{};
        request.inputResultRect = udn::makeRect(row.left, row.left, 0, 0);
        request.outputResultRect = udn::makeRect(row.left, row.left, 0, 0);
        const udn::RenderGeometry g = udn::renderGeometry(request, false, {row.width, row.width, 1},
                                                          {row.width, row.width, 1});
        expectRect(g.srcRect, udn::makeRect(row.left, row.left, row.right, row.right));
        expectRect(g.dstRect, udn::makeRect(row.left, row.left, row.right, row.right));
    }
}

}  // namespace
