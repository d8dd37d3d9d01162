// A host with a real OpenCL device (PoCL on the CPU in CI): the context and in-order queue a host would hand
// the plug-in, GPU worlds in buffers of that context, and the device set up and set down through the entry
// points. Skips the test when the machine has no OpenCL device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/gpu/GpuTestSupport.h"
#include "tests/host/HostFixture.h"

// Brings the system's OpenCL header, which defines CL_SUCCESS and friends as macros: after our own declarations.
#include "tests/gpu/OpenClTestDevice.h"

namespace udn::test {

// GPU worlds in buffers of one OpenCL context, read back through the host's queue.
class OpenClMemory : public standin::GpuMemory {
public:
    OpenClMemory(cl_context context, cl_command_queue queue) : context_(context), queue_(queue) {}

    void* upload(const standin::PixelWorld& world) override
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

    void download(void* buffer, standin::PixelWorld& world) override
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

class OpenClHostFixture : public HostFixture {
protected:
    // Opens the first device of the first platform; the caller returns when the test was skipped.
    void openDevice()
    {
        std::string failure;
        const std::string missing = udn_test::openOpenClTestDevice(cl, failure);
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_TRUE(failure.empty()) << failure;
        platform = cl.platform;
        device = cl.device;
        context = cl.context;
        queue = cl.queue;
    }

    // Hands out GPU worlds in OpenCL buffers and sends GPU device setup for device 0.
    void setUpGpuDevice()
    {
        host.setPixelFormat(PF_PixelFormat_GPU_BGRA128);
        host.setGpuMemory(std::make_shared<OpenClMemory>(context, queue));
        PF_GPUDeviceInfo info{};
        info.device_framework = PF_GPU_Framework_OPENCL;
        info.platformPV = platform;
        info.devicePV = device;
        info.contextPV = context;
        info.command_queuePV = queue;
        host.worlds().addGpuDevice(info);
        PF_GPUDeviceSetupInput input{};
        input.what_gpu = PF_GPU_Framework_OPENCL;
        input.device_index = 0;
        PF_GPUDeviceSetupOutput output{};
        PF_GPUDeviceSetupExtra extra{};
        extra.input = &input;
        extra.output = &output;
        ASSERT_EQ(host.command(PF_Cmd_GPU_DEVICE_SETUP, &extra), PF_Err_NONE);
        ASSERT_NE(output.gpu_data, nullptr) << "the kernel did not build on this device; the log says why";
        deviceData = output.gpu_data;
    }

    void TearDown() override
    {
        if (deviceData != nullptr) {
            PF_GPUDeviceSetdownInput input{};
            input.gpu_data = deviceData;
            input.what_gpu = PF_GPU_Framework_OPENCL;
            input.device_index = 0;
            PF_GPUDeviceSetdownExtra extra{};
            extra.input = &input;
            EXPECT_EQ(host.command(PF_Cmd_GPU_DEVICE_SETDOWN, &extra), PF_Err_NONE);
        }
        udn_test::closeOpenClTestDevice(cl);
        HostFixture::TearDown();
    }

    udn_test::OpenClTestDevice cl;
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    void* deviceData = nullptr;
};

}  // namespace udn::test
