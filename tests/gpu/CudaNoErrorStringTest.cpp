// A CUDA driver without cuGetErrorString: still usable, and its failures are logged with a generic text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/GpuDevice.h"
#include "gpu/GpuRender.h"
#include "gpu/KernelTexts.h"
#include "tests/gpu/GpuTestSupport.h"

namespace {

// The error-text function is optional: without it setup still succeeds, and both failing
// operations fall back to the same fixed text.
TEST(CudaWithoutErrorStrings, WorksAndLogsFailuresAsUnknownErrors)
{
    udn_test::StandinCuda driver;
    ASSERT_TRUE(driver.ready()) << "the stand-in CUDA driver is not on the library path (run through ctest)";
    driver.reset();
    udn_test::LogCapture log;
    void* context = udn_test::fakeHandle<void*>(0xC0);

    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    ASSERT_NE(record, nullptr);
    UDNFrame frame{};
    frame.dstW = 40;
    frame.dstH = 20;
    driver.fail("cuLaunchKernel", 719);
    // The context handle also stands in for the stream and both buffers, as this launch needs only
    // non-null values.
    EXPECT_FALSE(udn::gpuRenderFrame(record, context, context, context, &frame));
    udn::gpuDeviceSetdown(record);

    // The record is gone by now, so this second setup starts afresh and fails at the load.
    driver.fail("cuModuleLoadDataEx", 218);
    driver.setErrorLog("bad PTX");
    EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr), nullptr);

    // The codes 719 and 218 are still given as numbers. The driver's own log text also survives,
    // because it comes from the load call's buffer and not from the missing function.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "CUDA: launch failed (719 unknown CUDA error), 40x20",
                               "CUDA: loading the kernel failed (218 unknown CUDA error, kernels " +
                                   std::string(udn::kernelId) + ") bad PTX",
                           }));
}

}  // namespace
