// Launch configurations and the argument checks that stop a render or copy before any driver is reached.
#include <gtest/gtest.h>

#include <cstdint>

#include "gpu/GpuRender.h"
#include "tests/gpu/GpuTestSupport.h"

namespace {

// Checks the launch arithmetic and the early refusals of the GPU code against fixed expectations.
// Two tests walk tables of output sizes, one row per case with a trace naming the row, and compare
// the computed work sizes or block grid. The last test passes null or Metal device contexts to
// render, download and upload, and expects each to return false without logging.
struct WorkSizeRow {
    const char* name;
    std::uint64_t maxWorkGroupSize;
    int dstW;
    int dstH;
    std::size_t localX, localY, globalX, globalY;
};

TEST(OpenClWorkSize, FollowsTheWorkGroupLimit)
{
    // Expected local sizes are 16 wide from a limit of 16 up, with height limit / 16 rounded down
    // and capped at 16; limits 1 to 15 give 1 by 1, and 0 acts like 256. Global sizes round the
    // output up to whole groups: limit 255 gives 16 by 15, so 100 by 30 becomes 112 by 30.
    const WorkSizeRow rows[] = {
        {"query failed", 0, 100, 30, 16, 16, 112, 32},
        {"one item", 1, 33, 7, 1, 1, 33, 7},
        {"below a row of 16", 8, 33, 7, 1, 1, 33, 7},
        {"15", 15, 5, 3, 1, 1, 5, 3},
        {"exactly one row", 16, 33, 7, 16, 1, 48, 7},
        {"20 keeps one row", 20, 33, 7, 16, 1, 48, 7},
        {"31", 31, 1, 1, 16, 1, 16, 1},
        {"two rows", 32, 17, 3, 16, 2, 32, 4},
        {"64", 64, 100, 30, 16, 4, 112, 32},
        {"255 rounds down", 255, 100, 30, 16, 15, 112, 30},
        {"256 on a single pixel", 256, 1, 1, 16, 16, 16, 16},
        {"above 256", 1024, 1920, 1080, 16, 16, 1920, 1088},
    };
    for (const WorkSizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const udn::OpenClWorkSize size = udn::openClWorkSize(row.maxWorkGroupSize, row.dstW, row.dstH);
        EXPECT_EQ(size.local[0], row.localX);
        EXPECT_EQ(size.local[1], row.localY);
        EXPECT_EQ(size.global[0], row.globalX);
        EXPECT_EQ(size.global[1], row.globalY);
    }
}

TEST(CudaLaunchGrid, CoversTheOutputWithWholeBlocks)
{
    struct Row {
        const char* name;
        int dstW, dstH;
        unsigned x, y;
    };
    // Each count is the output size divided by 16, rounded up: 1080 / 16 = 67.5 gives 68.
    const Row rows[] = {
        {"HD frame", 1920, 1080, 120, 68},
        {"one pixel", 1, 1, 1, 1},
        {"one block exactly", 16, 16, 1, 1},
        {"one past a block", 17, 33, 2, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const udn::CudaGrid grid = udn::cudaLaunchGrid(row.dstW, row.dstH);
        EXPECT_EQ(grid.x, row.x);
        EXPECT_EQ(grid.y, row.y);
        EXPECT_EQ(grid.z, 1u);
    }
    EXPECT_EQ(udn::CUDA_BLOCK_SIZE, 16u);
}

TEST(GpuRenderFrame, RefusesMissingArgumentsAndOtherFrameworks)
{
    // Must precede the calls below, because it reports only lines added after its construction.
    udn_test::LogCapture log;
    UDNFrame frame{};
    frame.dstW = 8;
    frame.dstH = 8;
    udn::GpuDeviceContext metal;
    metal.framework = PF_GPU_Framework_METAL;
    void* buffer = udn_test::fakeHandle<void*>(0x1000);

    EXPECT_FALSE(udn::gpuRenderFrame(nullptr, nullptr, buffer, buffer, &frame));
    EXPECT_FALSE(udn::gpuRenderFrame(&metal, nullptr, buffer, buffer, &frame));
    EXPECT_FALSE(udn::gpuDownload(nullptr, nullptr, buffer, 16, buffer));
    EXPECT_FALSE(udn::gpuUpload(&metal, nullptr, buffer, 16, buffer));
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
