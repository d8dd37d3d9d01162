// Smart render through the entry points on the machine's real OpenCL runtime (PoCL on the CPU in CI): the host
// sets the device up, hands out GPU worlds in OpenCL buffers, and the frame the kernel renders has the bits of
// the CPU engine, also when several frames render on the device at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/SmartPreRender.h"
#include "tests/gpu/GpuTestSupport.h"
#include "tests/host/HostFixture.h"
#include "tests/host/RenderReference.h"

// The system's header defines CL_SUCCESS and friends as macros, so it comes after our own declarations.
#include <CL/cl.h>

namespace udn::test {
namespace {

using standin::FrameJob;
using standin::PixelWorld;
using standin::WorldLayout;

// GPU worlds in buffers of one OpenCL context, read back through the host's queue.
class OpenClMemory : public standin::GpuMemory {
public:
    OpenClMemory(cl_context context, cl_command_queue queue) : context_(context), queue_(queue) {}

    void* upload(const PixelWorld& world) override
    {
        cl_int error = CL_SUCCESS;
        // One byte more than the world, so that even an empty world gets a buffer.
        std::vector<std::uint8_t> bytes(world.byteCount() + 1, 0);
        std::memcpy(bytes.data(), world.bytes(), world.byteCount());
        cl_mem buffer = clCreateBuffer(context_, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes.size(), bytes.data(),
                                       &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return buffer;
    }

    void download(void* buffer, PixelWorld& world) override
    {
        EXPECT_EQ(clFinish(queue_), CL_SUCCESS);
        EXPECT_EQ(clEnqueueReadBuffer(queue_, static_cast<cl_mem>(buffer), CL_TRUE, 0, world.byteCount(), world.bytes(),
                                      0, nullptr, nullptr),
                  CL_SUCCESS);
    }

    void release(void* buffer) override { clReleaseMemObject(static_cast<cl_mem>(buffer)); }

private:
    cl_context context_;
    cl_command_queue queue_;
};

class SmartRenderOpenClTest : public HostFixture {
protected:
    void SetUp() override
    {
        cl_uint platformCount = 0;
        cl_platform_id platform = nullptr;
        if (clGetPlatformIDs(1, &platform, &platformCount) != CL_SUCCESS || platformCount == 0) {
            GTEST_SKIP() << "no OpenCL platform on this machine";
        }
        cl_uint deviceCount = 0;
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &deviceCount) != CL_SUCCESS || deviceCount == 0) {
            GTEST_SKIP() << "no OpenCL device on this machine";
        }
        cl_int error = CL_SUCCESS;
        context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        queue = clCreateCommandQueue(context, device, 0, &error);
        ASSERT_EQ(error, CL_SUCCESS);

        setUpParams();
        host.setLayer(patternLayer(40, 30));
        setControls(host.params(), warp);
        host.setTime(12, 1, 240, 24);  // 0.5 s
        host.setPixelFormat(PF_PixelFormat_GPU_BGRA128);
        host.setGpuMemory(std::make_shared<OpenClMemory>(context, queue));

        PF_GPUDeviceInfo info{};
        info.device_framework = PF_GPU_Framework_OPENCL;
        info.platformPV = platform;
        info.devicePV = device;
        info.contextPV = context;
        info.command_queuePV = queue;
        host.worlds().addGpuDevice(info);
        PF_GPUDeviceSetupInput input{PF_GPU_Framework_OPENCL, 0};
        PF_GPUDeviceSetupOutput output{nullptr};
        PF_GPUDeviceSetupExtra extra{&input, &output};
        ASSERT_EQ(host.command(PF_Cmd_GPU_DEVICE_SETUP, &extra), PF_Err_NONE);
        ASSERT_NE(output.gpu_data, nullptr) << "the kernel did not build on this device; the log says why";
        deviceData = output.gpu_data;
    }

    void TearDown() override
    {
        if (deviceData != nullptr) {
            PF_GPUDeviceSetdownInput input{deviceData, PF_GPU_Framework_OPENCL, 0};
            PF_GPUDeviceSetdownExtra extra{&input};
            EXPECT_EQ(host.command(PF_Cmd_GPU_DEVICE_SETDOWN, &extra), PF_Err_NONE);
        }
        if (queue != nullptr) {
            clReleaseCommandQueue(queue);
        }
        if (context != nullptr) {
            clReleaseContext(context);
        }
        HostFixture::TearDown();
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

    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    void* deviceData = nullptr;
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
        {"full resolution, padded rows", {1, 1}, 3},
        {"half resolution, packed rows", {1, 2}, 0},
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
        at.input = {std::max(asked.left, 0), std::max(asked.top, 0), std::min(asked.right, at.layer.right),
                    std::min(asked.bottom, at.layer.bottom)};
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
    std::vector<std::vector<std::uint8_t>> serial;
    for (A_long time : times) {
        std::unique_ptr<FrameJob> frame = renderAt(time);
        ASSERT_EQ(frame->renderResult, PF_Err_NONE);
        serial.push_back(pixelBytes(*frame->output()));
    }
    EXPECT_NE(serial[0], serial[1]);

    std::unique_ptr<FrameJob> concurrent[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] { concurrent[i] = renderAt(times[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(concurrent[i]->renderResult, PF_Err_NONE);
        const std::vector<std::uint8_t> bytes = pixelBytes(*concurrent[i]->output());
        ASSERT_EQ(bytes.size(), serial[static_cast<std::size_t>(i)].size());
        EXPECT_EQ(std::memcmp(bytes.data(), serial[static_cast<std::size_t>(i)].data(), bytes.size()), 0);
    }
    EXPECT_TRUE(log.lines().empty()) << joinLines(log.lines());
}

}  // namespace
}  // namespace udn::test
