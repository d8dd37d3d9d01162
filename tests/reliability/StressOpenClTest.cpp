// Load on the GPU path, on the machine's real OpenCL runtime (PoCL on the CPU in CI): eight threads run smart
// pre-render and GPU smart render of different frames through one plug-in instance and one device context at
// once. Every output must have the bits of the same frame rendered in turn, no launch may fall back to the
// CPU (a fallback is logged), and memory must not grow from the first hundred renders to the last.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/gpu/GpuTestSupport.h"
#include "tests/host/OpenClHostFixture.h"
#include "tests/host/RenderReference.h"
#include "tests/reliability/StressRun.h"


namespace udn::test {
namespace {

using standin::FrameJob;
using standin::PixelWorld;

constexpr int THREADS = 8;
constexpr int RENDERS_PER_THREAD = 20;
constexpr int WINDOW = 60;
constexpr std::int64_t GROWTH_ALLOWED = 8 * 1024 * 1024;

class StressOpenClTest : public OpenClHostFixture {
protected:
    void SetUp() override
    {
        openDevice();
        if (IsSkipped() || HasFatalFailure()) return;

        setUpParams();
        host.setLayer(patternLayer(64, 48));
        WarpParams warp = busyWarp();
        warp.speed = 1.7;
        setControls(host.params(), warp);
        host.setTime(0, 1, 2400, 24);
        setUpGpuDevice();
    }

    std::unique_ptr<FrameJob> renderOnGpu(const FrameSpec& spec)
    {
        std::unique_ptr<FrameJob> frame = host.newFrame(spec.request);
        frame->inData.current_time = spec.time;
        frame->preRenderInput.what_gpu = PF_GPU_Framework_OPENCL;
        frame->preRenderInput.gpu_data = deviceData;
        frame->preRenderResult = host.preRender(*frame);
        if (frame->preRenderResult == PF_Err_NONE) frame->renderResult = host.smartRender(*frame, true);
        return frame;
    }

};

TEST_F(StressOpenClTest, EightThreadsOnOneDeviceRenderLikeASerialRender)
{
    const std::vector<FrameSpec> mix = {
        {0, {-10, -10, 74, 58}}, {7, {0, 0, 32, 24}},    {13, {32, 24, 64, 48}},
        {-5, {-8, 20, 72, 21}},  {240, {30, 20, 31, 21}}, {100000, {-10, -10, 74, 58}},
    };
    udn_test::LogCapture log;
    const StressFigures f = runStress(
        mix, [this](const FrameSpec& spec) { return renderOnGpu(spec); }, THREADS, RENDERS_PER_THREAD, WINDOW);
    ASSERT_EQ(f.serialFailures, 0);
    EXPECT_EQ(f.failures, 0);
    EXPECT_EQ(f.mismatches, 0);
    // Every frame came from the kernel: a failed launch is logged before the CPU fallback renders it.
    EXPECT_TRUE(log.lines().empty()) << joinLines(log.lines());
    const std::int64_t growth = f.residentAtEnd - f.residentAfterWindow;
    if (RESIDENT_GROWTH_IS_MEANINGFUL) {
        EXPECT_LT(growth, GROWTH_ALLOWED) << "resident memory grew by " << growth << " bytes";
    }
    std::printf("[ stress ] OpenCL: %d renders on %d threads, %.0f renders/s; resident %.1f MB after %d renders, "
                "%.1f MB at the end, peak %.1f MB\n",
                f.renders, THREADS, f.rendersPerSecond, f.residentAfterWindow / 1048576.0, WINDOW,
                f.residentAtEnd / 1048576.0, f.peakResident / 1048576.0);
}

}  // namespace
}  // namespace udn::test
