// CUDA device setup, setdown, frame launch and copies against the stand-in driver: what reaches the driver, in
// which order and with which arguments, and what is logged when the driver fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gpu/GpuDevice.h"
#include "gpu/GpuRender.h"
#include "gpu/KernelTexts.h"
#include "tests/gpu/GpuTestSupport.h"

namespace {

using Names = std::vector<std::string>;

class CudaDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.ready()) << "the stand-in CUDA driver is not on the library path (run through ctest)";
        driver.reset();
    }

    // A frame whose every byte is distinct from its neighbours, so a partial or shifted copy shows.
    static UDNFrame patternFrame(int dstW, int dstH)
    {
        // Byte i holds i * 7 + 3 cut to eight bits: 3, 10, 17 and so on. As 7 is odd, the values
        // repeat only after 256 bytes, so data moved by a few bytes cannot match by chance.
        unsigned char bytes[sizeof(UDNFrame)];
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        UDNFrame frame;
        std::memcpy(&frame, bytes, sizeof frame);
        // The output size is set after the pattern because it decides the launch grid and must
        // hold a sensible number.
        frame.dstW = dstW;
        frame.dstH = dstH;
        return frame;
    }

    udn_test::StandinCuda driver;
    udn_test::LogCapture log;
    // These handles are plain numbers that are only passed on and compared. Context and stream
    // differ, so an exchange of the two would show.
    void* const context = udn_test::fakeHandle<void*>(0xC0);
    void* const stream = udn_test::fakeHandle<void*>(0x5E);
};

// Follows one device through its whole life. The driver calls must come in this order on one
// thread, and the record must keep what setdown needs later: the context and the module.
TEST_F(CudaDevice, SetupLoadsTheModuleAndFindsTheKernelInsideOnePushPopPair)
{
    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    ASSERT_NE(record, nullptr);

    const auto calls = driver.calls();
    // This check is fatal because the indexed checks below read calls[0] to calls[3] and rely on
    // both the length and the order.
    ASSERT_EQ(driver.names(calls),
              (Names{"cuCtxPushCurrent_v2", "cuModuleLoadDataEx", "cuModuleGetFunction", "cuCtxPopCurrent_v2"}));
    EXPECT_EQ(calls[0].context, context);
    const UdnStandinCudaCall& load = calls[1];
    EXPECT_EQ(load.image, static_cast<const void*>(udn::cudaKernelPtx));
    ASSERT_EQ(load.optionCount, 2u);
    EXPECT_EQ(load.options[0], 5);  // error-log buffer
    EXPECT_NE(load.optionValues[0], nullptr);
    EXPECT_EQ(load.options[1], 6);  // its size, carried as the value itself
    // The driver takes option values as an array of pointers, so the size 4096 travels in the
    // pointer itself and is cast back here; it is not the address of a number.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(load.optionValues[1]), 4096u);
    // The buffer must be zeroed before the load: if the driver writes no error text, it then reads
    // as an empty string and not as leftover memory.
    EXPECT_EQ(load.logBufferWasZero, 1);
    EXPECT_EQ(calls[2].module, load.module);
    EXPECT_STREQ(calls[2].name, "udn_warp");
    EXPECT_EQ(calls[3].context, context);
    // CUDA keeps its stack of current contexts per thread, so a push, the work and the pop belong
    // together only when they run on the same thread.
    for (const UdnStandinCudaCall& call : calls) EXPECT_EQ(call.thread, calls[0].thread);
    EXPECT_EQ(driver.contextDepth(), 0);

    EXPECT_EQ(record->framework, PF_GPU_Framework_CUDA);
    EXPECT_EQ(record->cuContext, context);
    EXPECT_EQ(record->cuModule, load.module);
    EXPECT_EQ(record->cuKernel, calls[2].function);
    // The OpenCL half of the record stays empty for a CUDA device.
    EXPECT_EQ(record->clContext, nullptr);
    EXPECT_EQ(record->clDevice, nullptr);
    EXPECT_EQ(record->clProgram, nullptr);
    EXPECT_EQ(record->clKernel, nullptr);
    EXPECT_EQ(record->maxWorkGroupSize, 0u);
    EXPECT_TRUE(log.lines().empty());

    // Clearing the call list makes the setdown sequence start at index 0.
    driver.reset();
    udn::gpuDeviceSetdown(record);
    const auto setdown = driver.calls();
    // Unloading needs the context current as well, so setdown makes its own push and pop around
    // it.
    ASSERT_EQ(driver.names(setdown), (Names{"cuCtxPushCurrent_v2", "cuModuleUnload", "cuCtxPopCurrent_v2"}));
    EXPECT_EQ(setdown[0].context, context);
    EXPECT_EQ(setdown[1].module, load.module);
    EXPECT_EQ(driver.liveModules(), 0);
    EXPECT_EQ(driver.contextDepth(), 0);
}

// Two threads set up a device each with the same context. Loading the driver table must cope with
// both arriving together, and a module must never be shared between records, since each setdown
// unloads its own.
TEST_F(CudaDevice, TwoDevicesSetUpAtOnceOnTheFirstUseBothGetTheirOwnModule)
{
    // Released together, so both threads reach the driver table's first load at the same moment.
    std::atomic<int> waiting{2};
    // Each thread writes only its own slot and the slots are read after both joins, so no lock is
    // needed.
    udn::GpuDeviceContext* records[2] = {nullptr, nullptr};
    auto setUp = [&](int index) {
        // The counter goes from 2 to 1 to 0; the thread that arrives first spins until the other
        // has counted down too.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        records[index] = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    };
    std::thread first(setUp, 0);
    std::thread second(setUp, 1);
    first.join();
    second.join();

    ASSERT_NE(records[0], nullptr);
    ASSERT_NE(records[1], nullptr);
    EXPECT_NE(records[0]->cuModule, records[1]->cuModule);
    // Two live modules show that neither load was dropped or reused; after both setdowns the count
    // must be back at 0.
    EXPECT_EQ(driver.liveModules(), 2);
    EXPECT_TRUE(log.lines().empty());
    udn::gpuDeviceSetdown(records[0]);
    udn::gpuDeviceSetdown(records[1]);
    EXPECT_EQ(driver.liveModules(), 0);
}

// Without a context in the record, setup, launch, copy and setdown must all work with whatever
// context the host has made current, and must leave the context stack alone.
TEST_F(CudaDevice, ANullContextIsNeverPushedOrPopped)
{
    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    UDNFrame frame = patternFrame(32, 32);
    // The context handle doubles as input and output buffer here; it only has to be non-null for
    // the launch to go ahead.
    EXPECT_TRUE(udn::gpuRenderFrame(record, stream, context, context, &frame));
    std::vector<unsigned char> device(64, 1), host(64, 0);
    EXPECT_TRUE(udn::gpuDownload(record, stream, device.data(), device.size(), host.data()));
    udn::gpuDeviceSetdown(record);

    // Six calls in all: two from setup, one launch, two from the download and one from setdown.
    EXPECT_EQ(driver.names(driver.calls()),
              (Names{"cuModuleLoadDataEx", "cuModuleGetFunction", "cuLaunchKernel", "cuMemcpyDtoHAsync_v2",
                     "cuStreamSynchronize", "cuModuleUnload"}));
}

// A pop after a failed push would take away a context that somebody else had pushed, so each
// operation must remember whether its own push worked.
TEST_F(CudaDevice, AFailedPushIsNotPoppedAndTheWorkGoesOn)
{
    // The failure stays in force for the rest of the test, so the pushes of setup, launch, upload
    // and setdown all fail.
    driver.fail("cuCtxPushCurrent_v2", 201);
    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    ASSERT_NE(record, nullptr);
    UDNFrame frame = patternFrame(32, 32);
    EXPECT_TRUE(udn::gpuRenderFrame(record, stream, context, context, &frame));
    std::vector<unsigned char> device(64, 1), host(64, 0);
    EXPECT_TRUE(udn::gpuUpload(record, stream, device.data(), host.size(), host.data()));
    udn::gpuDeviceSetdown(record);

    // Four pushes and no pop. The work between them is still attempted, as the host may already
    // have the right context current.
    EXPECT_EQ(driver.names(driver.calls()),
              (Names{"cuCtxPushCurrent_v2", "cuModuleLoadDataEx", "cuModuleGetFunction", "cuCtxPushCurrent_v2",
                     "cuLaunchKernel", "cuCtxPushCurrent_v2", "cuMemcpyHtoDAsync_v2", "cuStreamSynchronize",
                     "cuCtxPushCurrent_v2", "cuModuleUnload"}));
    // A failed push is not logged, since the work itself succeeded.
    EXPECT_TRUE(log.lines().empty());
}

// The log line is built from the error code, the driver's name for it or a fallback, the kernel id
// and the text the driver left in the error-log buffer.
TEST_F(CudaDevice, AModuleThatFailsToLoadIsLoggedWithCodeTextKernelIdAndDriverLog)
{
    struct Row {
        const char* name;
        int code;
        const char* text;
    };
    const Row rows[] = {
        {"a code the driver can name", 218, "stand-in error 218"},
        {"a code the driver cannot name", 4000, "unknown CUDA error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A capture for each row keeps the lines of one row out of the comparison for the next.
        udn_test::LogCapture rowLog;
        driver.reset();
        driver.fail("cuModuleLoadDataEx", row.code);
        // The text holds a percent directive on purpose. It must reach the log unchanged, which
        // works only if the driver's text is passed as data and never used as a format string.
        driver.setErrorLog("ptxas fatal : sm_50 rejected 100%d");

        EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr), nullptr);
        EXPECT_EQ(rowLog.lines(), (Names{"CUDA: loading the kernel failed (" + std::to_string(row.code) + " " +
                                         row.text + ", kernels " + udn::kernelId +
                                         ") ptxas fatal : sm_50 rejected 100%d"}));
        // No unload follows, because a failed load leaves no module to release, but the pushed
        // context is still popped.
        EXPECT_EQ(driver.names(driver.calls()),
                  (Names{"cuCtxPushCurrent_v2", "cuModuleLoadDataEx", "cuCtxPopCurrent_v2"}));
        EXPECT_EQ(driver.liveModules(), 0);
        EXPECT_EQ(driver.contextDepth(), 0);
    }
}

// The load has succeeded by the time the lookup fails, so setup owns a module that it must give
// back before it returns null.
TEST_F(CudaDevice, AModuleWithoutTheKernelIsUnloadedAndLogged)
{
    driver.fail("cuModuleGetFunction", 500);
    EXPECT_EQ(udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr), nullptr);

    const auto calls = driver.calls();
    // The unload comes before the pop, while the context the module was loaded in is still
    // current.
    ASSERT_EQ(driver.names(calls), (Names{"cuCtxPushCurrent_v2", "cuModuleLoadDataEx", "cuModuleGetFunction",
                                          "cuModuleUnload", "cuCtxPopCurrent_v2"}));
    // The module unloaded in call 3 must be the one loaded in call 1.
    EXPECT_EQ(calls[3].module, calls[1].module);
    EXPECT_EQ(driver.liveModules(), 0);
    EXPECT_EQ(log.lines(), (Names{"CUDA: kernel udn_warp not found (500 stand-in error 500)"}));
}

TEST_F(CudaDevice, SetdownOfARecordWithoutAModuleOnlyFreesIt)
{
    // The record is built by hand with new and is not deleted here, because setdown takes it over.
    auto* record = new udn::GpuDeviceContext();
    record->framework = PF_GPU_Framework_CUDA;
    record->cuContext = static_cast<udn::CUcontext>(context);
    udn::gpuDeviceSetdown(record);
    udn::gpuDeviceSetdown(nullptr);
    // The context alone is no reason for a push: with no module to unload there is no driver work,
    // and a null record is accepted too.
    EXPECT_EQ(driver.callCount(), 0);
}

TEST_F(CudaDevice, LaunchUsesTheGridTheHostStreamAndTheFrameAsItWasAtLaunch)
{
    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    ASSERT_NE(record, nullptr);
    driver.reset();
    UDNFrame frame = patternFrame(1920, 1080);
    // Input and output get different addresses, so swapped kernel arguments would be noticed.
    void* input = udn_test::fakeHandle<void*>(0x10000);
    void* output = udn_test::fakeHandle<void*>(0x20000);

    EXPECT_TRUE(udn::gpuRenderFrame(record, stream, input, output, &frame));

    const auto calls = driver.calls();
    ASSERT_EQ(driver.names(calls), (Names{"cuCtxPushCurrent_v2", "cuLaunchKernel", "cuCtxPopCurrent_v2"}));
    const UdnStandinCudaCall& launch = calls[1];
    EXPECT_EQ(launch.function, record->cuKernel);
    // Blocks are 16 by 16 and the grid is rounded up: 1920 / 16 is exactly 120, while 1080 / 16 is
    // 67.5 and becomes 68. Rounding down would leave the last 8 rows without a block.
    EXPECT_EQ(launch.grid[0], 120u);
    EXPECT_EQ(launch.grid[1], 68u);
    EXPECT_EQ(launch.grid[2], 1u);
    EXPECT_EQ(launch.block[0], 16u);
    EXPECT_EQ(launch.block[1], 16u);
    EXPECT_EQ(launch.block[2], 1u);
    EXPECT_EQ(launch.sharedBytes, 0u);
    EXPECT_EQ(launch.stream, stream);
    // The kernel arguments must arrive through the parameter array and not through the launch
    // call's alternative extra list.
    EXPECT_EQ(launch.hasExtra, 0);
    EXPECT_EQ(launch.input, 0x10000u);
    EXPECT_EQ(launch.output, 0x20000u);
    EXPECT_EQ(std::memcmp(launch.frame, &frame, sizeof frame), 0);
    EXPECT_TRUE(log.lines().empty());
    udn::gpuDeviceSetdown(record);
}

// The failure must end in false and one log line, and must not leave the context on the host's
// stack.
TEST_F(CudaDevice, AFailedLaunchIsLoggedWithTheOutputSizeAndStillPops)
{
    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    ASSERT_NE(record, nullptr);
    driver.reset();
    driver.fail("cuLaunchKernel", 719);
    UDNFrame frame = patternFrame(1920, 1080);

    EXPECT_FALSE(udn::gpuRenderFrame(record, stream, context, context, &frame));
    EXPECT_EQ(driver.names(driver.calls()), (Names{"cuCtxPushCurrent_v2", "cuLaunchKernel", "cuCtxPopCurrent_v2"}));
    // The size comes from dstW and dstH of the frame, here 1920 and 1080.
    EXPECT_EQ(log.lines(), (Names{"CUDA: launch failed (719 stand-in error 719), 1920x1080"}));
    udn::gpuDeviceSetdown(record);
}

// The size and the buffers are checked before the driver is touched, so a rejected frame costs not
// even a push.
TEST_F(CudaDevice, NothingIsLaunchedForAnEmptyOutputOrMissingBuffers)
{
    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    ASSERT_NE(record, nullptr);
    driver.reset();
    void* buffer = udn_test::fakeHandle<void*>(0x10000);
    struct Row {
        const char* name;
        int dstW, dstH;
        void* input;
        void* output;
    };
    // Each row breaks one condition and keeps the others valid, so a false result can only come
    // from the condition it names.
    const Row rows[] = {
        {"zero width", 0, 10, buffer, buffer},
        {"negative height", 10, -1, buffer, buffer},
        {"no input", 10, 10, nullptr, buffer},
        {"no output", 10, 10, buffer, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UDNFrame frame = patternFrame(row.dstW, row.dstH);
        EXPECT_FALSE(udn::gpuRenderFrame(record, stream, row.input, row.output, &frame));
    }
    // One check after the loop covers all four rows, as neither the call list nor the log is
    // cleared between them.
    EXPECT_EQ(driver.callCount(), 0);
    EXPECT_TRUE(log.lines().empty());
    udn::gpuDeviceSetdown(record);
}

TEST_F(CudaDevice, CopiesQueueOnTheHostStreamAndReturnOnlyAfterSynchronising)
{
    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    ASSERT_NE(record, nullptr);
    driver.reset();
    // The stand-in's device memory is host memory; it copies only when the stream is synchronised.
    std::vector<unsigned char> device(1000), host(1000, 0), expected(1000);
    for (std::size_t i = 0; i < device.size(); ++i) device[i] = static_cast<unsigned char>(i * 13 + 1);
    // The reference is a separate copy, so the download is compared with the bytes as they were
    // even if the device buffer were changed.
    expected = device;

    // One byte less than the buffer holds is asked for. The last device byte is 999 * 13 + 1 =
    // 12988, or 188 in eight bits, so a copy that ran one byte too far would replace the 0 in
    // host[999].
    ASSERT_TRUE(udn::gpuDownload(record, stream, device.data(), 999, host.data()));
    EXPECT_EQ(std::memcmp(host.data(), expected.data(), 999), 0);
    EXPECT_EQ(host[999], 0);
    EXPECT_EQ(driver.pendingCopies(stream), 0);

    // The exclusive-or changes every host byte, so no byte equals its device counterpart before
    // the upload and a skipped byte would show.
    for (unsigned char& byte : host) byte = static_cast<unsigned char>(byte ^ 0x5A);
    ASSERT_TRUE(udn::gpuUpload(record, stream, device.data(), 1000, host.data()));
    EXPECT_EQ(std::memcmp(device.data(), host.data(), 1000), 0);

    const auto calls = driver.calls();
    ASSERT_EQ(driver.names(calls),
              (Names{"cuCtxPushCurrent_v2", "cuMemcpyDtoHAsync_v2", "cuStreamSynchronize", "cuCtxPopCurrent_v2",
                     "cuCtxPushCurrent_v2", "cuMemcpyHtoDAsync_v2", "cuStreamSynchronize", "cuCtxPopCurrent_v2"}));
    // Calls 0 to 3 belong to the download and 4 to 7 to the upload, so the copies are calls 1 and
    // 5 and their synchronisations 2 and 6.
    EXPECT_EQ(calls[1].host, static_cast<void*>(host.data()));
    EXPECT_EQ(calls[1].device, reinterpret_cast<std::uintptr_t>(device.data()));
    EXPECT_EQ(calls[1].bytes, 999u);
    EXPECT_EQ(calls[1].stream, stream);
    EXPECT_EQ(calls[2].stream, stream);
    EXPECT_EQ(calls[5].device, reinterpret_cast<std::uintptr_t>(device.data()));
    EXPECT_EQ(calls[5].bytes, 1000u);
    EXPECT_EQ(calls[5].stream, stream);
    EXPECT_TRUE(log.lines().empty());
    udn::gpuDeviceSetdown(record);
}

// Both directions are tried with each of their two steps failing. The caller learns of the failure
// only from the false result.
TEST_F(CudaDevice, AFailedCopyOrSynchronisationFailsSilently)
{
    udn::GpuDeviceContext* record = udn::gpuDeviceSetup(PF_GPU_Framework_CUDA, context, nullptr);
    ASSERT_NE(record, nullptr);
    struct Row {
        const char* name;
        const char* failing;
        bool download;
        Names expected;
    };
    // A failed copy skips the synchronisation, since nothing was queued; a failed synchronisation
    // comes after the copy. The pop follows in all four cases.
    const Row rows[] = {
        {"download copy", "cuMemcpyDtoHAsync_v2", true,
         {"cuCtxPushCurrent_v2", "cuMemcpyDtoHAsync_v2", "cuCtxPopCurrent_v2"}},
        {"upload copy", "cuMemcpyHtoDAsync_v2", false,
         {"cuCtxPushCurrent_v2", "cuMemcpyHtoDAsync_v2", "cuCtxPopCurrent_v2"}},
        {"download synchronisation", "cuStreamSynchronize", true,
         {"cuCtxPushCurrent_v2", "cuMemcpyDtoHAsync_v2", "cuStreamSynchronize", "cuCtxPopCurrent_v2"}},
        {"upload synchronisation", "cuStreamSynchronize", false,
         {"cuCtxPushCurrent_v2", "cuMemcpyHtoDAsync_v2", "cuStreamSynchronize", "cuCtxPopCurrent_v2"}},
    };
    // Each row uses its own stream, so copies left queued by a failed synchronisation stay with that row.
    std::uintptr_t streamNumber = 0x100;
    // One record serves all rows, so a failed copy must not make it unusable for the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset comes before the new failure is set: the third row needs the download copy to
        // succeed that the first row made fail.
        driver.reset();
        driver.fail(row.failing, 700);
        std::vector<unsigned char> device(16, 1), host(16, 2);
        void* rowStream = udn_test::fakeHandle<void*>(streamNumber++);
        const bool copied = row.download
                                ? udn::gpuDownload(record, rowStream, device.data(), 16, host.data())
                                : udn::gpuUpload(record, rowStream, device.data(), 16, host.data());
        EXPECT_FALSE(copied);
        EXPECT_EQ(driver.names(driver.calls()), row.expected);
        EXPECT_EQ(driver.contextDepth(), 0);
    }
    EXPECT_TRUE(log.lines().empty());
    driver.reset();
    udn::gpuDeviceSetdown(record);
}

}  // namespace
