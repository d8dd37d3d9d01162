// A machine without a CUDA driver: every CUDA device stays on the CPU and the loader itself says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/GpuDevice.h"
#include "platform/Platform.h"
#include "tests/gpu/GpuTestSupport.h"

namespace {

// Setup is tried with and without a context, so the null result cannot be put down to a missing
// context. Both calls must give no record, and the driver table must stay marked unavailable.
TEST(CudaDriverAbsent, EveryDeviceSetupReportsTheDriverMissing)
{
    // A machine where the real library loads would not give the results expected below, so the
    // test is skipped there, not failed.
    if (udn::loadLibrary("libcuda.so.1") != nullptr) GTEST_SKIP() << "this machine has a CUDA driver installed";
    udn_test::LogCapture log;

    EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, udn_test::fakeHandle<void*>(0xC0), nullptr), nullptr);
    EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, nullptr, nullptr), nullptr);
    EXPECT_FALSE(udn::cudaDriverApi().available);

    // Two setup calls give two lines; reading the driver table in between adds none.
    EXPECT_EQ(log.lines(), (std::vector<std::string>(2, "CUDA: driver not available")));
}

TEST(CudaDriverAbsent, SetupOfAnotherFrameworkLoadsNothingAndLogsNothing)
{
    udn_test::LogCapture log;
    EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_METAL, nullptr, nullptr), nullptr);
    EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_DIRECTX, nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
