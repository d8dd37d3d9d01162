// An OpenCL runtime that lacks a required entry point (clEnqueueWriteBuffer): unusable, reported once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/GpuDevice.h"
#include "tests/gpu/GpuTestSupport.h"

namespace {

TEST(OpenClMissingEntryPoint, IsReportedOnceAndEveryDeviceStaysOnTheCpu)
{
    udn_test::StandinOpenCl runtime;
    ASSERT_TRUE(runtime.ready()) << "the stand-in OpenCL runtime is not on the library path (run through ctest)";
    runtime.reset();
    udn_test::LogCapture log;
    void* context = udn_test::fakeHandle<void*>(0xC7);
    void* device = udn_test::fakeHandle<void*>(0xDE);

    EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_OPENCL, context, device), nullptr);
    EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_OPENCL, context, device), nullptr);
    EXPECT_FALSE(udn::openClApi().available);

    // The handles are fakes, so setup has to give up before it passes them to the runtime.
    EXPECT_TRUE(runtime.calls().empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"OpenCL: library found but an entry point is missing",
                                                     "OpenCL: library not available",
                                                     "OpenCL: library not available"}));
}

}  // namespace
