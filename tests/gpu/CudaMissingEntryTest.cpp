// A CUDA driver that lacks a required entry point (cuStreamSynchronize): unusable, reported once per process
// however many devices ask and however many threads ask first at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gpu/GpuDevice.h"
#include "tests/gpu/GpuTestSupport.h"

namespace {

TEST(CudaMissingEntryPoint, IsReportedOnceAndEveryDeviceStaysOnTheCpu)
{
    udn_test::StandinCuda driver;
    ASSERT_TRUE(driver.ready()) << "the stand-in CUDA driver is not on the library path (run through ctest)";
    driver.reset();
    udn_test::LogCapture log;

    // Both threads are released together so that they reach the first load at the same moment.
    constexpr int DEVICES_PER_THREAD = 3;
    std::atomic<int> waiting{2};
    std::atomic<int> recordsReturned{0};
    auto setUpDevices = [&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        for (int i = 0; i < DEVICES_PER_THREAD; ++i) {
            if (udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, udn_test::fakeHandle<void*>(0xC0), nullptr) != nullptr) {
                recordsReturned.fetch_add(1);
            }
        }
    };
    std::thread first(setUpDevices);
    std::thread second(setUpDevices);
    first.join();
    second.join();

    EXPECT_EQ(recordsReturned.load(), 0);
    EXPECT_EQ(driver.callCount(), 0);
    std::vector<std::string> expected(1, "CUDA: driver found but an entry point is missing");
    expected.insert(expected.end(), 2 * DEVICES_PER_THREAD, "CUDA: driver not available");
    EXPECT_EQ(log.lines(), expected);
}

}  // namespace
