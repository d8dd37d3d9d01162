// The row evaluator's windows of source pixels (the memo's shared rows, the cache requests) against the reach bound,
// and how well the memo's shared rows serve a span.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// A vertical wave (direction 90) over a frame pinned left of x = 1 layer pixel by Start Line pinning: column 0
// is pinned, so its samples stay on its pixel centre and it copies a source pixel, while every other column is
// displaced by a fraction of a pixel and filters its source rows. The span's shared rows serve every pixel
// that filters, in every band row, whether or not the span's first pixel does.
TEST(RowEvaluator, SharedRowsServeEveryFilteredPixelOfASpan)
{
    // The defaults' vertical wave, direction 90, filtered.
    udn::WarpParams p = udn_test::defaultParams();
    p.height = 3.0;
    p.pinMode = UDN_PIN_START_LINE;
    p.falloffStart = 1.0;
    p.falloffLength = 4.0;
    p.bicubic = 1;
    const UDNFrame frame = udn_test::frameOver(p, udn_test::PLACEMENTS[0]);
    std::vector<udn_f4> source(static_cast<std::size_t>(frame.srcPitch) * frame.srcH);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const float v = static_cast<float>(i % 97) / 97.0f;
        source[i] = udn_f4{v, 1.0f - v, 0.5f, 0.25f + 0.5f * v};
    }
    constexpr int BAND_FIRST = 8;
    constexpr int BAND_END = 24;
    struct Row {
        const char* name;
        int xBegin;
        std::uint32_t served;  // the span's 64 pixels but the pinned, over the band's 16 rows
    };
    const Row rows[] = {
        {"first pixel on its centre", 0, 63 * 16},
        {"first pixel off its centre", 8, 64 * 16},
    };
    std::vector<udn_f4> out(static_cast<std::size_t>(frame.dstW));
    for (const udn::RowKernel kernel : udn::rowKernels()) {
        if (kernel == udn::RowKernel::PLAIN) continue;
        if (udn::rowKernelMissing(kernel) != nullptr) {
            std::printf("%s kernel not run: %s\n", udn::rowKernelName(kernel), udn::rowKernelMissing(kernel));
            continue;
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(udn::rowKernelName(kernel)) + ", " + row.name);
            udn::RowSpanEvaluator evaluator(kernel);
            evaluator.begin(&frame, source.data(), row.xBegin, row.xBegin + 64, BAND_FIRST, BAND_END);
            for (int y = BAND_FIRST; y < BAND_END; ++y) evaluator.evaluate(y, out.data());
            EXPECT_EQ(evaluator.memo().sharedRowsServed(), row.served);
        }
    }
}

}  // namespace
