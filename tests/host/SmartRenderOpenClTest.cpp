// Smart render through the entry points on the machine's real OpenCL runtime (PoCL on the CPU in CI): the host
// sets the device up, hands out GPU worlds in OpenCL buffers, and the frame the kernel renders has the bits of
// the CPU engine, also when several frames render on the device at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/SmartPreRender.h"
#include "tests/gpu/GpuTestSupport.h"
#include "tests/host/ConcurrentFrames.h"
#include "tests/host/OpenClHostFixture.h"
#include "tests/host/RenderReference.h"


namespace udn::test {
namespace {

using standin::FrameJob;
using standin::PixelWorld;
using standin::WorldLayout;

class SmartRenderOpenClTest : public OpenClHostFixture {
protected:
    void SetUp() override
    {
        openDevice();
        if (IsSkipped() || HasFatalFailure()) return;

        setUpParams();
        host.setLayer(patternLayer(40, 30));
        setControls(host.params(), warp);
        host.setTime(12, 1, 240, 24);  // 0.5 s
        setUpGpuDevice();
    }

    std::unique_ptr<FrameJob> renderOnGpu(const PF_LRect& request)
    {
        std::unique_ptr<FrameJob> frame = host.newFrame(request);
        frame->preRenderInput.what_gpu = PF_GPU_Framework_OPENCL;
        frame->preRenderInput.gpu_data = deviceData;
        frame->preRenderResult = host.preRender(*frame);
        EXPECT_EQ(frame->preRenderResult, PF_Err_NONE);
        frame->renderResult = host.smartRender(*frame, true);
        return frame;
    }

    WarpParams warp = busyWarp();
};

TEST_F(SmartRenderOpenClTest, KernelFrameHasTheEnginesBits)
{
    struct Row {
        const char* name;
        PF_RationalScale downsample;
        A_long padding;
    };
    const Row rows[] = {
        {"full resolution, padded rows", scaleOf(1, 1), 3},
        {"half resolution, packed rows", scaleOf(1, 2), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setDownsample(row.downsample, row.downsample);
        host.setRowPadding(row.padding);
        std::unique_ptr<FrameJob> probe = host.newFrame(host.layerRect());
        ASSERT_EQ(host.preRender(*probe), PF_Err_NONE);
        udn_test::LogCapture log;
        std::unique_ptr<FrameJob> frame = renderOnGpu(probe->preRenderOutput.max_result_rect);
        ASSERT_EQ(frame->renderResult, PF_Err_NONE);
        // The kernel rendered it: a launch that failed would have been logged before the CPU fallback.
        EXPECT_TRUE(log.lines().empty()) << joinLines(log.lines());
        ASSERT_NE(frame->output(), nullptr);

        FramePlacement at;
        at.downsampleX = downsampleFactor(row.downsample);
        at.downsampleY = at.downsampleX;
        at.time = 0.5;
        at.layer = host.layerRect();
        const PF_LRect& asked = frame->layerRequests.at(0).rect;
        at.input = makeRect(std::max(asked.left, 0), std::max(asked.top, 0), std::min(asked.right, at.layer.right),
                            std::min(asked.bottom, at.layer.bottom));
        at.output = frame->outputRect();
        const std::unique_ptr<PixelWorld> input = host.layerWorld(at.input);
        const std::vector<std::uint8_t> expected =
            packedRows(engineRows(warp, at, unpackedPixels(*input)), WorldLayout::GpuBgraFloat);
        const std::vector<std::uint8_t> got = pixelBytes(*frame->output());
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size()), 0);
    }
}

// Renders on one device share its kernel; four frames at different times on four threads must come out as the
// same frames rendered one after another.
TEST_F(SmartRenderOpenClTest, ConcurrentFramesOnOneDeviceMatchTheSameFramesInTurn)
{
    const A_long times[4] = {0, 7, 19, 40};
    std::unique_ptr<FrameJob> probe = host.newFrame(host.layerRect());
    ASSERT_EQ(host.preRender(*probe), PF_Err_NONE);
    const PF_LRect request = probe->preRenderOutput.max_result_rect;
    auto renderAt = [&](A_long time) {
        std::unique_ptr<FrameJob> frame = host.newFrame(request);
        frame->inData.current_time = time;
        frame->preRenderInput.what_gpu = PF_GPU_Framework_OPENCL;
        frame->preRenderInput.gpu_data = deviceData;
        frame->preRenderResult = host.preRender(*frame);
        if (frame->preRenderResult == PF_Err_NONE) {
            frame->renderResult = host.smartRender(*frame, true);
        }
        return frame;
    };

    udn_test::LogCapture log;
    expectConcurrentFramesMatchSerial(times, renderAt);
    EXPECT_TRUE(log.lines().empty()) << joinLines(log.lines());
}

}  // namespace
}  // namespace udn::test
