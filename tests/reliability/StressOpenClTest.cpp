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
#include "tests/host/HostFixture.h"
#include "tests/host/RenderReference.h"
#include "tests/reliability/StressRun.h"

// The system's header defines CL_SUCCESS and friends as macros, so it comes after our own declarations.
#include <CL/cl.h>

namespace udn::test {
namespace {

using standin::FrameJob;
using standin::PixelWorld;

constexpr int THREADS = 8;
constexpr int RENDERS_PER_THREAD = 20;
constexpr int WINDOW = 60;
constexpr std::int64_t GROWTH_ALLOWED = 8 * 1024 * 1024;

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
        cl_mem buffer =
            clCreateBuffer(context_, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes.size(), bytes.data(), &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return buffer;
    }

    void download(void* buffer, PixelWorld& world) override
    {
        EXPECT_EQ(clFinish(queue_), CL_SUCCESS);
        EXPECT_EQ(clEnqueueReadBuffer(queue_, static_cast<cl_mem>(buffer), CL_TRUE, 0, world.byteCount(),
                                      world.bytes(), 0, nullptr, nullptr),
                  CL_SUCCESS);
    }

    void release(void* buffer) override { clReleaseMemObject(static_cast<cl_mem>(buffer)); }

private:
    cl_context context_;
    cl_command_queue queue_;
};

class StressOpenClTest : public HostFixture {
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
        host.setLayer(patternLayer(64, 48));
        WarpParams warp = busyWarp();
        warp.speed = 1.7;
        setControls(host.params(), warp);
        host.setTime(0, 1, 2400, 24);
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
        if (queue != nullptr) clReleaseCommandQueue(queue);
        if (context != nullptr) clReleaseContext(context);
        HostFixture::TearDown();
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

    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    void* deviceData = nullptr;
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
