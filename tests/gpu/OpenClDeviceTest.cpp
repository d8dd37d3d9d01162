// OpenCL device setup, setdown, frame launch and copies against the stand-in runtime: the calls and arguments
// that reach the runtime, the failure paths a real runtime cannot be made to take, and what they log.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/GpuDevice.h"
#include "gpu/GpuRender.h"
#include "gpu/KernelTexts.h"
#include "tests/gpu/GpuTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// Whether another thread could take the record's kernel lock at the moment each runtime call began.
struct LockWatch {
    // While this is null, onCall records nothing, so the watch must be given its record before the
    // calls of interest are made.
    udn::GpuDeviceContext* record = nullptr;
    std::vector<std::pair<std::string, bool>> heldAt;

    // Runs on the thread that is making the runtime call, before that call does its work. The
    // attempt on the lock is made from a second thread because try_lock on a std::mutex is
    // undefined for the thread that already owns it, and the caller may well own it here.
    static void onCall(const char* entry, void* user)
    {
        auto* watch = static_cast<LockWatch*>(user);
        if (watch->record == nullptr) return;
        bool held = false;
        std::thread probe([&] {
            held = !watch->record->kernelLock.try_lock();
            // A probe that got the lock has to give it back, or the code under test would block
            // when it next takes the lock.
            if (!held) watch->record->kernelLock.unlock();
        });
        // Joining makes the write to held visible here and keeps the runtime call waiting, so the
        // calling thread cannot take or drop the lock while the probe looks at it.
        probe.join();
        watch->heldAt.emplace_back(entry, held);
    }
};

// Googletest builds a new fixture for each test, so a test starts with its own log capture. The
// handles have different values, so that an argument passed in the wrong place shows up in the
// recorded calls.
class OpenClDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.ready()) << "the stand-in OpenCL runtime is not on the library path (run through ctest)";
        runtime.reset();
    }

    udn::GpuDeviceContext* setUpDevice() { return udn::gpuDeviceSetup(PF_GPU_Framework_OPENCL, context, device); }

    // Fills the frame with a byte pattern, then sets the output size the test needs. The factor 11
    // is odd, so the pattern does not repeat within 256 bytes: it starts 5, 16, 27, and byte 23
    // wraps from 258 to 2. A frame copied with a shifted or missing part therefore compares
    // unequal.
    static UDNFrame patternFrame(int dstW, int dstH)
    {
        unsigned char bytes[sizeof(UDNFrame)];
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 11 + 5);
        UDNFrame frame;
        std::memcpy(&frame, bytes, sizeof frame);
        frame.dstW = dstW;
        frame.dstH = dstH;
        return frame;
    }

    udn_test::StandinOpenCl runtime;
    udn_test::LogCapture log;
    void* const context = udn_test::fakeHandle<void*>(0xC7);
    void* const device = udn_test::fakeHandle<void*>(0xDE);
    void* const queue = udn_test::fakeHandle<void*>(0x9E);
};

TEST_F(OpenClDevice, SetupBuildsTheEmbeddedSourceForTheHostDevice)
{
    runtime.setWorkGroupSize(64);
    udn::GpuDeviceContext* record = setUpDevice();
    ASSERT_NE(record, nullptr);

    const auto calls = runtime.calls();
    ASSERT_EQ(runtime.names(calls), (Names{"clCreateProgramWithSource", "clBuildProgram", "clCreateKernel",
                                           "clGetKernelWorkGroupInfo"}));
    const UdnStandinOpenClCall& create = calls[0];
    EXPECT_EQ(create.context, context);
    EXPECT_EQ(create.count, 1u);
    // Compares addresses, not text: the embedded source itself must be handed over, not a copy of
    // it.
    EXPECT_EQ(create.source, static_cast<const char*>(udn::openClKernelSource));
    EXPECT_EQ(create.size, std::strlen(udn::openClKernelSource));
    const UdnStandinOpenClCall& build = calls[1];
    EXPECT_EQ(build.program, create.program);
    EXPECT_EQ(build.count, 1u);
    EXPECT_EQ(build.device, device);
    EXPECT_STREQ(build.text, "-cl-fp32-correctly-rounded-divide-sqrt");
    EXPECT_EQ(build.noNotify, 1);
    EXPECT_EQ(calls[2].program, create.program);
    EXPECT_STREQ(calls[2].text, "udn_warp");
    const UdnStandinOpenClCall& query = calls[3];
    EXPECT_EQ(query.kernel, calls[2].kernel);
    EXPECT_EQ(query.device, device);
    EXPECT_EQ(query.info, 0x11B0u);
    EXPECT_EQ(query.size, 8u);
    EXPECT_EQ(query.noSizeResult, 1);

    EXPECT_EQ(record->framework, PF_GPU_Framework_OPENCL);
    EXPECT_EQ(record->clContext, context);
    EXPECT_EQ(record->clDevice, device);
    EXPECT_EQ(record->clProgram, create.program);
    EXPECT_EQ(record->clKernel, calls[2].kernel);
    EXPECT_EQ(record->maxWorkGroupSize, 64u);
    // The CUDA side of the record stays null when it was set up for OpenCL.
    EXPECT_EQ(record->cuContext, nullptr);
    EXPECT_EQ(record->cuModule, nullptr);
    EXPECT_EQ(record->cuKernel, nullptr);
    // Setup must leave the lock free, or the first frame could not be launched.
    EXPECT_TRUE(record->kernelLock.try_lock());
    record->kernelLock.unlock();
    EXPECT_TRUE(log.lines().empty());

    // Clears the recorded calls so that only those of setdown are seen next. The list in calls is
    // a copy and still gives the handles to compare with.
    runtime.reset();
    udn::gpuDeviceSetdown(record);
    const auto setdown = runtime.calls();
    // The kernel was made from the program, and it is released first.
    ASSERT_EQ(runtime.names(setdown), (Names{"clReleaseKernel", "clReleaseProgram"}));
    EXPECT_EQ(setdown[0].kernel, calls[2].kernel);
    EXPECT_EQ(setdown[1].program, create.program);
    EXPECT_EQ(runtime.live("kernel"), 0);
    EXPECT_EQ(runtime.live("program"), 0);
}

// Without correctly rounded division and square root the device may round them otherwise than the CPU, so
// the build without the option is said once in the log.
TEST_F(OpenClDevice, ADeviceThatRejectsTheRoundingOptionIsBuiltWithoutItAndSaysSo)
{
    // Only a build that passes options gets -43. The first attempt fails and the second, with an
    // empty option text, succeeds, so setup still returns a record.
    runtime.failBuildsWithOptions(-43);
    udn::GpuDeviceContext* record = setUpDevice();
    ASSERT_NE(record, nullptr);

    const auto calls = runtime.calls();
    ASSERT_EQ(runtime.names(calls), (Names{"clCreateProgramWithSource", "clBuildProgram", "clBuildProgram",
                                           "clCreateKernel", "clGetKernelWorkGroupInfo"}));
    EXPECT_EQ(calls[1].result, -43);
    EXPECT_STREQ(calls[2].text, "");
    EXPECT_EQ(calls[2].device, device);
    EXPECT_EQ(log.lines(), Names{"OpenCL: built without -cl-fp32-correctly-rounded-divide-sqrt (-43): division "
                                 "and square root may not give the CPU's bits"});
    udn::gpuDeviceSetdown(record);
}

// The line of a failed build whose log of `length` bytes of 'e' does not fit: as many of its bytes as make the
// line exactly 2047 characters long, and a mark that says how many those are.
std::string cutBuildLogLine(const std::string& id, std::size_t length)
{
    // The kept count is printed inside the line, so its own digits take up room; trying counts
    // downward avoids solving for that. With an id of 12 characters and a length of 9000 the head
    // is 97 characters, so 1950 bytes are kept and 97 + 1950 = 2047.
    for (std::size_t kept = 2047; kept > 0; --kept) {
        const std::string head = "OpenCL: build failed (-11, kernels " + id + ", build log cut to its first " +
                                 std::to_string(kept) + " of " + std::to_string(length) + " bytes): ";
        if (head.size() + kept == 2047) return head + std::string(kept, 'e');
    }
    // Can be reached where the count loses a digit: a head that gives 2048 with 1000 bytes kept
    // gives 2046 with 999. The text returned then matches no log line, so the comparison fails
    // visibly.
    return "no count fills the line";
}

TEST_F(OpenClDevice, SetupFailuresAreLoggedOnceAndLeaveNothingBehind)
{
    const std::string longLog(9000, 'e');
    struct Row {
        const char* name;
        const char* failing;
        int code;
        std::string buildLog;
        Names expected;
    };
    const std::string id = udn::kernelId;
    // The percent signs in the second row must come out unchanged, which they would not if the
    // build log were used as a format string. The 9000 and 3000 byte logs lie on either side of
    // 8191 bytes, and both are too long for the line.
    const Row rows[] = {
        {"program creation", "clCreateProgramWithSource", -6, "", {"OpenCL: clCreateProgramWithSource failed (-6)"}},
        {"both builds", "clBuildProgram", -11, "line 3: error: 100% wrong %d",
         {"OpenCL: build failed (-11, kernels " + id + "): line 3: error: 100% wrong %d"}},
        // The line holds 2047 characters: the mark counts the bytes of the build log that fill the rest of it.
        {"both builds, log longer than 8191 bytes", "clBuildProgram", -11, longLog, {cutBuildLogLine(id, 9000)}},
        {"both builds, log longer than the line", "clBuildProgram", -11, std::string(3000, 'e'),
         {cutBuildLogLine(id, 3000)}},
        {"kernel creation", "clCreateKernel", -46, "", {"OpenCL: clCreateKernel failed (-46)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A capture for each row, so that lines logged by earlier rows are not counted in this
        // one.
        udn_test::LogCapture rowLog;
        runtime.reset();
        // The failure holds for repeated calls to the same entry, which is how one setting makes
        // both builds fail.
        runtime.fail(row.failing, row.code);
        runtime.setBuildLog(row.buildLog.c_str());

        EXPECT_EQ(setUpDevice(), nullptr);
        EXPECT_EQ(rowLog.lines(), row.expected);
        // In the build and kernel rows the program already exists when setup gives up, so it has
        // to be released on the way out.
        EXPECT_EQ(runtime.live("program"), 0);
        EXPECT_EQ(runtime.live("kernel"), 0);
    }
}

TEST_F(OpenClDevice, BothBuildsFailingAskForTheLogsSizeAndReadItWhole)
{
    runtime.fail("clBuildProgram", -11);
    // Twelve characters, so the size to read is 13 with the terminating zero.
    runtime.setBuildLog("error: 12345");
    EXPECT_EQ(setUpDevice(), nullptr);

    const auto calls = runtime.calls();
    ASSERT_EQ(runtime.names(calls), (Names{"clCreateProgramWithSource", "clBuildProgram", "clBuildProgram",
                                           "clGetProgramBuildInfo", "clGetProgramBuildInfo", "clReleaseProgram"}));
    EXPECT_STREQ(calls[1].text, "-cl-fp32-correctly-rounded-divide-sqrt");
    EXPECT_STREQ(calls[2].text, "");
    for (int i : {3, 4}) {
        EXPECT_EQ(calls[i].program, calls[0].program);
        EXPECT_EQ(calls[i].device, device);
        EXPECT_EQ(calls[i].info, 0x1183u);
    }
    EXPECT_EQ(calls[3].noSizeResult, 0);  // the size is asked for first
    EXPECT_EQ(calls[4].size, 13u);        // then the whole log, its terminating zero included
    // The program is released last because the log is read from it.
    EXPECT_EQ(calls[5].program, calls[0].program);
}

TEST_F(OpenClDevice, AFailedWorkGroupQueryLeavesTheDefaultLocalSize)
{
    // This failure does not stop setup: the record is still returned, with 0 for a limit that is
    // not known.
    runtime.fail("clGetKernelWorkGroupInfo", -30);
    udn::GpuDeviceContext* record = setUpDevice();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->maxWorkGroupSize, 0u);
    EXPECT_TRUE(log.lines().empty());

    runtime.reset();
    // 20 is not a multiple of 16, so each side of the launch is rounded up to 32.
    UDNFrame frame = patternFrame(20, 20);
    EXPECT_TRUE(udn::gpuRenderFrame(record, queue, context, context, &frame));
    const auto calls = runtime.calls();
    // The frame buffer, three arguments, the launch and the release; index 4 is the launch.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[4].local[0], 16u);
    EXPECT_EQ(calls[4].local[1], 16u);
    EXPECT_EQ(calls[4].global[0], 32u);
    EXPECT_EQ(calls[4].global[1], 32u);
    udn::gpuDeviceSetdown(record);
}

TEST_F(OpenClDevice, RenderSetsTheArgumentsUnderTheKernelLockAndReleasesTheFrameBuffer)
{
    // A limit of 64 work items does not allow a 16 x 16 group, which has 256. The launch below is
    // expected to use 16 x 4, exactly 64.
    runtime.setWorkGroupSize(64);
    udn::GpuDeviceContext* record = setUpDevice();
    ASSERT_NE(record, nullptr);
    runtime.reset();
    LockWatch watch;
    watch.record = record;
    runtime.setHook(&LockWatch::onCall, &watch);
    // Neither side fits whole groups of 16 x 4: 100 is rounded up to 7 * 16 = 112, and 30 to 8 * 4
    // = 32.
    UDNFrame frame = patternFrame(100, 30);
    void* input = udn_test::fakeHandle<void*>(0x1000);
    void* output = udn_test::fakeHandle<void*>(0x2000);

    EXPECT_TRUE(udn::gpuRenderFrame(record, queue, input, output, &frame));
    // The hook holds a pointer to the local watch, so it is taken off before the watch goes out of
    // scope, and the setdown calls are not recorded in it.
    runtime.setHook(nullptr, nullptr);

    const auto calls = runtime.calls();
    ASSERT_EQ(runtime.names(calls), (Names{"clCreateBuffer", "clSetKernelArg", "clSetKernelArg", "clSetKernelArg",
                                           "clEnqueueNDRangeKernel", "clReleaseMemObject"}));
    const UdnStandinOpenClCall& buffer = calls[0];
    EXPECT_EQ(buffer.context, context);
    EXPECT_EQ(buffer.flags, 0x24u);
    EXPECT_EQ(buffer.size, 204u);
    EXPECT_EQ(std::memcmp(buffer.data, &frame, sizeof frame), 0);
    void* const expectedArguments[] = {input, output, buffer.buffer};
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const UdnStandinOpenClCall& argument = calls[1 + i];
        EXPECT_EQ(argument.kernel, record->clKernel);
        EXPECT_EQ(argument.count, i);
        EXPECT_EQ(argument.size, 8u);
        void* value = nullptr;
        // clSetKernelArg is given the address of a handle, so the recorded bytes are the handle's
        // value and are copied out before comparing.
        std::memcpy(&value, argument.data, sizeof value);
        EXPECT_EQ(value, expectedArguments[i]);
    }
    const UdnStandinOpenClCall& launch = calls[4];
    EXPECT_EQ(launch.queue, queue);
    EXPECT_EQ(launch.kernel, record->clKernel);
    EXPECT_EQ(launch.count, 2u);
    EXPECT_EQ(launch.hasOffset, 0);
    EXPECT_EQ(launch.global[0], 112u);
    EXPECT_EQ(launch.global[1], 32u);
    EXPECT_EQ(launch.local[0], 16u);
    EXPECT_EQ(launch.local[1], 4u);
    EXPECT_EQ(launch.noEvents, 1);
    EXPECT_EQ(calls[5].buffer, buffer.buffer);
    EXPECT_EQ(runtime.live("buffer"), 0);

    // Arguments are state of the one kernel object in the record. If the lock were dropped between
    // the first argument and the enqueue, another thread's frame could replace them and this
    // launch would use the wrong buffers. Creating and releasing the frame buffer does not touch
    // the kernel, so both happen outside the lock.
    const std::vector<std::pair<std::string, bool>> expectedLock = {
        {"clCreateBuffer", false}, {"clSetKernelArg", true},         {"clSetKernelArg", true},
        {"clSetKernelArg", true},  {"clEnqueueNDRangeKernel", true}, {"clReleaseMemObject", false}};
    EXPECT_EQ(watch.heldAt, expectedLock);
    EXPECT_TRUE(log.lines().empty());
    udn::gpuDeviceSetdown(record);
}

TEST_F(OpenClDevice, RenderFailuresAreLoggedAndReleaseTheBufferAndTheLock)
{
    // The rows share one record, so a failed launch must also leave it fit for the next one.
    udn::GpuDeviceContext* record = setUpDevice();
    ASSERT_NE(record, nullptr);
    struct Row {
        const char* name;
        const char* failing;
        int code;
        Names calls;
        std::string message;
    };
    // Each row stops at its failing call: without a frame buffer there is nothing to release, and
    // after a failed first argument neither the other two nor the launch are tried, but the buffer
    // is still released.
    const Row rows[] = {
        {"frame buffer", "clCreateBuffer", -4, {"clCreateBuffer"}, "OpenCL: frame buffer failed (-4)"},
        {"first argument", "clSetKernelArg", -38, {"clCreateBuffer", "clSetKernelArg", "clReleaseMemObject"},
         "OpenCL: launch failed (-38), 33x7"},
        {"enqueue", "clEnqueueNDRangeKernel", -5,
         {"clCreateBuffer", "clSetKernelArg", "clSetKernelArg", "clSetKernelArg", "clEnqueueNDRangeKernel",
          "clReleaseMemObject"},
         "OpenCL: launch failed (-5), 33x7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        udn_test::LogCapture rowLog;
        runtime.reset();
        runtime.fail(row.failing, row.code);
        UDNFrame frame = patternFrame(33, 7);

        EXPECT_FALSE(udn::gpuRenderFrame(record, queue, context, context, &frame));
        EXPECT_EQ(runtime.names(runtime.calls()), row.calls);
        EXPECT_EQ(rowLog.lines(), Names{row.message});
        EXPECT_EQ(runtime.live("buffer"), 0);
        EXPECT_TRUE(record->kernelLock.try_lock());
        record->kernelLock.unlock();
    }
    // Clears the failure set by the last row before setdown calls the runtime.
    runtime.reset();
    udn::gpuDeviceSetdown(record);
}

TEST_F(OpenClDevice, NothingIsLaunchedForAnEmptyOutput)
{
    udn::GpuDeviceContext* record = setUpDevice();
    ASSERT_NE(record, nullptr);
    runtime.reset();
    // Width and height are each tried as zero on their own. The result is false as for a failed
    // launch, but with no runtime call and no log line.
    UDNFrame frame = patternFrame(0, 7);
    EXPECT_FALSE(udn::gpuRenderFrame(record, queue, context, context, &frame));
    frame = patternFrame(7, 0);
    EXPECT_FALSE(udn::gpuRenderFrame(record, queue, context, context, &frame));
    EXPECT_TRUE(runtime.calls().empty());
    EXPECT_TRUE(log.lines().empty());
    udn::gpuDeviceSetdown(record);
}

TEST_F(OpenClDevice, CopiesAreBlockingFromOffsetZeroWithoutTheKernelLock)
{
    udn::GpuDeviceContext* record = setUpDevice();
    ASSERT_NE(record, nullptr);
    runtime.reset();
    LockWatch watch;
    watch.record = record;
    runtime.setHook(&LockWatch::onCall, &watch);
    std::vector<unsigned char> host(64, 0x3C);
    void* deviceBuffer = udn_test::fakeHandle<void*>(0xB0);

    // The calls are made to fail so that the false result can be checked too; their arguments are
    // recorded all the same.
    runtime.fail("clEnqueueWriteBuffer", -5);
    EXPECT_FALSE(udn::gpuUpload(record, queue, deviceBuffer, 64, host.data()));
    runtime.fail("clEnqueueReadBuffer", -5);
    // 48 bytes instead of 64, so the two recorded sizes cannot be mistaken for one another.
    EXPECT_FALSE(udn::gpuDownload(record, queue, deviceBuffer, 48, host.data()));
    runtime.setHook(nullptr, nullptr);
    const std::vector<std::pair<std::string, bool>> lockFree = {{"clEnqueueWriteBuffer", false},
                                                                {"clEnqueueReadBuffer", false}};
    EXPECT_EQ(watch.heldAt, lockFree);

    const auto calls = runtime.calls();
    ASSERT_EQ(runtime.names(calls), (Names{"clEnqueueWriteBuffer", "clEnqueueReadBuffer"}));
    for (const UdnStandinOpenClCall& call : calls) {
        SCOPED_TRACE(call.entry);
        EXPECT_EQ(call.queue, queue);
        EXPECT_EQ(call.buffer, deviceBuffer);
        // With a blocking copy the host memory may be reused or read as soon as the call returns,
        // so no event is needed to wait on.
        EXPECT_EQ(call.blocking, 1u);
        EXPECT_EQ(call.offset, 0u);
        EXPECT_EQ(call.host, static_cast<void*>(host.data()));
        EXPECT_EQ(call.noEvents, 1);
    }
    EXPECT_EQ(calls[0].size, 64u);
    EXPECT_EQ(calls[1].size, 48u);
    // Unlike a failed launch, a failed copy is reported by its return value alone.
    EXPECT_TRUE(log.lines().empty());
    runtime.reset();
    udn::gpuDeviceSetdown(record);
}

}  // namespace
