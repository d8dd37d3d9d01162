// The row evaluator's windows of source pixels (the memo's shared rows, the cache requests) against the reach bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/RowEvaluator.h"
#include "setup/SourceReach.h"
#include "setup/WarpParams.h"
#include "tests/setup/SetupTestSupport.h"

namespace {

bool inside(const udn::BufferWindow& inner, const udn::BufferWindow& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string describe(const udn::BufferWindow& w)
{
    return "columns " + std::to_string(w.left) + " to " + std::to_string(w.right) + ", rows " +
           std::to_string(w.top) + " to " + std::to_string(w.bottom);
}

// Every band of `bandRows` rows and every span of `spanPixels` pixels of the frame's output: the memo's shared
// rows and the cache requests stay within the rows and columns the band's span can reach.
void expectWindowsInsideReach(const UDNFrame& frame, int bandRows, int spanPixels)
{
    udn::RowSpanEvaluator evaluator(udn::RowKernel::PLAIN);
    const std::vector<udn_f4> source(static_cast<std::size_t>(frame.srcPitch) * frame.srcH);
    for (int band = 0; band < frame.dstH; band += bandRows) {
        const int bandEnd = band + bandRows < frame.dstH ? band + bandRows : frame.dstH;
        for (int x = 0; x < frame.dstW; x += spanPixels) {
            const int end = x + spanPixels < frame.dstW ? x + spanPixels : frame.dstW;
            const udn::SourceReach reach = udn::sourceReach(frame, udn::BufferWindow{x, band, end, bandEnd});
            SCOPED_TRACE("pixels " + std::to_string(x) + " to " + std::to_string(end) + ", rows " +
                         std::to_string(band) + " to " + std::to_string(bandEnd) + ", reach " +
                         describe(reach.window) + (reach.bounded ? "" : " (unbounded)"));
            const udn::BufferWindow prefetched = udn::prefetchWindow(frame, band, bandEnd, x, end);
            if (prefetched.right > prefetched.left) {
                EXPECT_TRUE(reach.bounded);
                EXPECT_TRUE(inside(prefetched, reach.window)) << "prefetched " << describe(prefetched);
            }
            evaluator.begin(&frame, source.data(), x, end, band, bandEnd);
            const udn::MemoTileRows* tile = evaluator.memo().view()->tile;
            if (tile != nullptr) {
                EXPECT_TRUE(reach.bounded);
                EXPECT_GE(tile->top, reach.window.top);
                EXPECT_LE(static_cast<std::int64_t>(tile->top) + tile->rows, reach.window.bottom);
            }
        }
    }
}

// Every wave shape, pinning mode, edge rule, antialiasing level and filter at every placement and downsample, with
// the render's bands and column tiles and with spans and bands that end inside the kernels' chunks.
TEST(RowEvaluator, SharedRowsAndCacheRequestsStayWithinTheReach)
{
    udn_test::forEveryWarp(UDN_EDGES_COUNT, [](const UDNFrame& frame, const std::string& name) {
        SCOPED_TRACE(name);
        expectWindowsInsideReach(frame, 16, udn::ROW_TILE_PIXELS);
        expectWindowsInsideReach(frame, 5, 37);
        return !::testing::Test::HasFailure();
    });
}

}  // namespace
