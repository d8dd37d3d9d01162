// The render geometry that both render paths build from a frame request and the buffers they receive.
#include "setup/FrameRequest.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

PF_LRect rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    PF_LRect r{};
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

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
    request.inputMaxRect = rect(0, 0, 200, 100);
    request.inputResultRect = rect(-3, -2, 999, 999);  // only left and top count
    request.outputResultRect = rect(10, 20, 11, 21);

    const udn::RenderGeometry g = udn::renderGeometry(request, true, {40, 30, 43}, {54, 36, 60});
    EXPECT_EQ(g.downsampleX, 0.5);
    EXPECT_EQ(g.downsampleY, 0.25);
    EXPECT_EQ(g.time, 1.75);
    EXPECT_EQ(g.lowQuality, 1);
    expectRect(g.layerBounds, rect(0, 0, 200, 100));
    expectRect(g.srcRect, rect(-3, -2, 37, 28));
    expectRect(g.dstRect, rect(10, 20, 64, 56));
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
        request.inputResultRect = rect(row.left, row.left, 0, 0);
        request.outputResultRect = rect(row.left, row.left, 0, 0);
        const udn::RenderGeometry g = udn::renderGeometry(request, false, {row.width, row.width, 1},
                                                          {row.width, row.width, 1});
        expectRect(g.srcRect, rect(row.left, row.left, row.right, row.right));
        expectRect(g.dstRect, rect(row.left, row.left, row.right, row.right));
    }
}

}  // namespace
