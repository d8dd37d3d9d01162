// The GPU device setup and setdown commands as the dispatcher calls them, with a host that hands out the GPU Device
// suite and counts what is acquired and released. CUDA devices reach the stand-in driver.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu/GpuDevice.h"
#include "gpu/KernelTexts.h"
#include "tests/gpu/GpuTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// The host side of one command: one GPU device, its information, and what the plug-in did with the suites.
struct FakeHost {
    // A non-zero value makes the acquire call fail with it before anything is counted.
    SPErr acquireResult = 0;
    // The acquire call reports success and counts as acquired, yet hands out a null pointer.
    bool handOutNullSuite = false;
    PF_Err deviceInfoResult = PF_Err_NONE;
    PF_GPUDeviceInfo info{};
    int acquired = 0;
    int released = 0;
    int deviceInfoCalls = 0;
    // What the plug-in passed to the device query, kept so that a test can compare it with what
    // the command was given.
    A_u_long deviceIndexAsked = 0;
    PF_ProgPtr effectRefSeen = nullptr;
    // Set when a release names another suite or version than the one handed out.
    bool releasedWrongSuite = false;
    bool releaseThrows = false;
};

// The suite callbacks are plain function pointers with no room for user data, so they reach the
// host's state through this global.
FakeHost host;

PF_Err getDeviceCount(PF_ProgPtr, A_u_long* count)
{
    *count = 1;
    return PF_Err_NONE;
}

PF_Err getDeviceInfo(PF_ProgPtr effectRef, A_u_long index, PF_GPUDeviceInfo* info)
{
    // Counted before the configured error is returned, so a failed query still shows as one call.
    ++host.deviceInfoCalls;
    host.deviceIndexAsked = index;
    host.effectRefSeen = effectRef;
    // On an error the caller's info record is left unwritten.
    if (host.deviceInfoResult != PF_Err_NONE) return host.deviceInfoResult;
    *info = host.info;
    return PF_Err_NONE;
}

PF_Err getWorldData(PF_ProgPtr, PF_EffectWorld*, void** data)
{
    *data = nullptr;
    return PF_Err_NONE;
}

// The order of the functions follows the suite's declaration, as they are assigned by position.
const PF_GPUDeviceSuite1 gpuDeviceSuite = {getDeviceCount, getDeviceInfo, getWorldData};

SPErr acquireSuite(const char* name, A_long version, const void** suite)
{
    if (host.acquireResult != 0) return host.acquireResult;
    // Any other suite or version is refused without being counted, so a non-zero count proves that
    // the right one was asked for.
    if (std::strcmp(name, kPFGPUDeviceSuite) != 0 || version != kPFGPUDeviceSuiteVersion1) return 1;
    ++host.acquired;
    *suite = host.handOutNullSuite ? nullptr : &gpuDeviceSuite;
    return 0;
}

SPErr releaseSuite(const char* name, A_long version)
{
    if (std::strcmp(name, kPFGPUDeviceSuite) != 0 || version != kPFGPUDeviceSuiteVersion1) {
        // A wrong name is only noted here and checked by the test afterwards, because this runs
        // inside the command under test.
        host.releasedWrongSuite = true;
    }
    // The release is counted before it may throw, so a throwing release still shows as made.
    ++host.released;
    if (host.releaseThrows) throw std::runtime_error("release failed");
    return 0;
}

SPBasicSuite basicSuite = {acquireSuite, releaseSuite};

class GpuDeviceCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.ready()) << "the stand-in CUDA driver is not on the library path (run through ctest)";
        driver.reset();
        // The host is global and outlives each test, so it is put back to its defaults before the
        // device information is filled in.
        host = FakeHost{};
        host.info.device_framework = PF_GPU_Framework_CUDA;
        host.info.contextPV = udn_test::fakeHandle<void*>(0xC0);
        host.info.command_queuePV = udn_test::fakeHandle<void*>(0x5E);
        inData.effect_ref = udn_test::fakeHandle<PF_ProgPtr>(0xEF);
        inData.pica_basicP = &basicSuite;
        // A starting value with two bits set shows afterwards whether the command replaced the
        // flags, added to them or left them alone.
        outData.out_flags2 = 0x00000401;
    }

    // Calls the setup command with complete records for the given framework and device index.
    PF_Err setup(PF_GPU_Framework framework, A_u_long deviceIndex)
    {
        setupInput.what_gpu = framework;
        setupInput.device_index = deviceIndex;
        // The GPU data starts as a non-null marker, so a null found later must have been written
        // by the command.
        setupOutput.gpu_data = udn_test::fakeHandle<void*>(0xDA7A);
        PF_GPUDeviceSetupExtra extra{&setupInput, &setupOutput};
        return udn::gpuDeviceSetupCommand(&inData, &outData, nullptr, &extra);
    }

    udn_test::StandinCuda driver;
    udn_test::LogCapture log;
    PF_InData inData{};
    PF_OutData outData{};
    PF_GPUDeviceSetupInput setupInput{};
    PF_GPUDeviceSetupOutput setupOutput{};
};

// The normal path: the suite is acquired, the device queried by its index, the record stored for
// the host and the suite released before the command returns.
TEST_F(GpuDeviceCommand, ASetUpDeviceGetsItsRecordAndOnlyTheGpuRenderFlag)
{
    EXPECT_EQ(setup(PF_GPU_Framework_CUDA, 2), PF_Err_NONE);

    EXPECT_EQ(host.deviceInfoCalls, 1);
    EXPECT_EQ(host.deviceIndexAsked, 2u);
    EXPECT_EQ(host.effectRefSeen, inData.effect_ref);
    auto* record = static_cast<udn::GpuDeviceContext*>(setupOutput.gpu_data);
    // A changed pointer shows that the command stored a record of its own over the marker.
    ASSERT_NE(record, udn_test::fakeHandle<void*>(0xDA7A));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->framework, PF_GPU_Framework_CUDA);
    EXPECT_EQ(record->cuContext, host.info.contextPV);
    // The flags are replaced and not combined: adding the bit to the old value would have given
    // 0x02000401.
    EXPECT_EQ(outData.out_flags2, 0x02000000);
    EXPECT_EQ(host.acquired, 1);
    EXPECT_EQ(host.released, 1);
    EXPECT_FALSE(host.releasedWrongSuite);
    EXPECT_TRUE(log.lines().empty());

    driver.reset();
    // The host hands the stored record back at setdown, and this releases the module loaded during
    // setup.
    PF_GPUDeviceSetdownInput setdownInput{record, PF_GPU_Framework_CUDA, 2};
    PF_GPUDeviceSetdownExtra setdownExtra{&setdownInput};
    EXPECT_EQ(udn::gpuDeviceSetdownCommand(&inData, &outData, nullptr, &setdownExtra), PF_Err_NONE);
    EXPECT_EQ(driver.names(driver.calls()), (Names{"cuCtxPushCurrent_v2", "cuModuleUnload", "cuCtxPopCurrent_v2"}));
    EXPECT_EQ(driver.liveModules(), 0);
}

// The query works in both rows and the device setup after it fails. The command still answers
// without an error, because the effect can render on the CPU.
TEST_F(GpuDeviceCommand, ADeviceThatCannotBeSetUpIsLoggedAndLeftAsTheHostGaveIt)
{
    struct Row {
        const char* name;
        PF_GPU_Framework framework;
        A_u_long deviceIndex;
        bool failModuleLoad;
        Names expected;
    };
    // In the first row the host's information still says CUDA, yet the log names framework 2, so
    // the framework comes from the setup input. In the second the driver leaves no error text, so
    // its line ends right after the bracket and a space.
    const Row rows[] = {
        {"another framework", PF_GPU_Framework_METAL, 5, false,
         {"GPU setup failed for framework 2, device 5: rendering on the CPU"}},
        {"a CUDA module that does not load", PF_GPU_Framework_CUDA, 0, true,
         {"CUDA: loading the kernel failed (300 stand-in error 300, kernels " + std::string(udn::kernelId) +
              ") ",
          "GPU setup failed for framework 3, device 0: rendering on the CPU"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        udn_test::LogCapture rowLog;
        driver.reset();
        if (row.failModuleLoad) driver.fail("cuModuleLoadDataEx", 300);
        // Only the counters are cleared; a fresh host would lose the device information filled in
        // by SetUp.
        host.acquired = host.released = 0;

        EXPECT_EQ(setup(row.framework, row.deviceIndex), PF_Err_NONE);
        EXPECT_EQ(setupOutput.gpu_data, nullptr);
        // The flags keep the host's value, so the GPU render flag is not announced for a device
        // that has no record.
        EXPECT_EQ(outData.out_flags2, 0x00000401);
        EXPECT_EQ(host.acquired, 1);
        EXPECT_EQ(host.released, 1);
        EXPECT_EQ(rowLog.lines(), row.expected);
    }
}

// Whatever the host fails to give, setup answers 0 and the device gets no GPU data, so the host renders the effect
// there on the CPU; the log says why, once. Whatever was acquired is released.
TEST_F(GpuDeviceCommand, HostFailuresAnswerZeroLeaveNoGpuDataAndSayWhy)
{
    struct Row {
        const char* name;
        SPErr acquireResult;
        bool nullSuite;
        PF_Err deviceInfoResult;
        int acquired, released, deviceInfoCalls;
        Names expected;
    };
    // The three counters show how far the command got. A null suite counts as acquired but is not
    // released and no query is made; after a failed query the suite is released, and the error
    // appears in the log as 516.
    const Row rows[] = {
        {"suite unavailable", 7, false, PF_Err_NONE, 0, 0, 0,
         {"GPU setup failed for framework 3, device 1: no GPU Device suite: rendering on the CPU"}},
        {"null suite", 0, true, PF_Err_NONE, 1, 0, 0,
         {"GPU setup failed for framework 3, device 1: no GPU Device suite: rendering on the CPU"}},
        {"device information error", 0, false, PF_Err_BAD_CALLBACK_PARAM, 1, 1, 1,
         {"GPU setup failed for framework 3, device 1: no device information (516): rendering on the CPU"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        udn_test::LogCapture rowLog;
        // The device information is empty after this, which does no harm because each row stops
        // before it is used.
        host = FakeHost{};
        host.acquireResult = row.acquireResult;
        host.handOutNullSuite = row.nullSuite;
        host.deviceInfoResult = row.deviceInfoResult;

        EXPECT_EQ(setup(PF_GPU_Framework_CUDA, 1), PF_Err_NONE);
        EXPECT_EQ(host.acquired, row.acquired);
        EXPECT_EQ(host.released, row.released);
        EXPECT_EQ(host.deviceInfoCalls, row.deviceInfoCalls);
        EXPECT_EQ(setupOutput.gpu_data, nullptr);
        EXPECT_EQ(outData.out_flags2, 0x00000401);
        EXPECT_EQ(rowLog.lines(), row.expected);
    }
    // The driver is left untouched in all three rows, since each failure comes before the CUDA
    // setup.
    EXPECT_EQ(driver.callCount(), 0);
}

// A suite without GetDeviceInfo is a missing function: the same 0, no GPU data and one line.
TEST_F(GpuDeviceCommand, ASuiteWithoutGetDeviceInfoAnswersZero)
{
    static const PF_GPUDeviceSuite1 noDeviceInfo = {getDeviceCount, nullptr, getWorldData};
    // The suite pointer is static so that the lambda below can use it without a capture; only a
    // lambda without captures converts to the plain function pointer that the basic suite holds.
    static const PF_GPUDeviceSuite1* handedOut = nullptr;
    handedOut = &noDeviceInfo;
    SPBasicSuite basic = {[](const char*, A_long, const void** suite) -> SPErr {
                              ++host.acquired;
                              *suite = handedOut;
                              return 0;
                          },
                          releaseSuite};
    inData.pica_basicP = &basic;

    EXPECT_EQ(setup(PF_GPU_Framework_CUDA, 4), PF_Err_NONE);
    EXPECT_EQ(setupOutput.gpu_data, nullptr);
    EXPECT_EQ(host.acquired, 1);
    // The suite itself was valid and acquired, so it must be released although its function is
    // missing.
    EXPECT_EQ(host.released, 1);
    EXPECT_EQ(log.lines(), (Names{"GPU setup failed for framework 3, device 4: the GPU Device suite has no "
                                  "GetDeviceInfo: rendering on the CPU"}));
    EXPECT_EQ(driver.callCount(), 0);
}

// A basic suite without an acquire or a release function, or whose release throws, is the host's fault: the
// command still answers 0 and the process goes on.
TEST_F(GpuDeviceCommand, AMisbehavingBasicSuiteGetsZeroNotACrash)
{
    struct Row {
        const char* name;
        SPBasicSuite basic;
        bool releaseThrows;
        bool setUp;
    };
    // With either function missing nothing is acquired: a suite that could not be released again
    // is not taken in the first place. When the release throws, the device has already been set up
    // and keeps its record.
    const Row rows[] = {
        {"no acquire function", {nullptr, releaseSuite}, false, false},
        {"no release function", {acquireSuite, nullptr}, false, false},
        {"release throws", {acquireSuite, releaseSuite}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host = FakeHost{};
        host.releaseThrows = row.releaseThrows;
        // The input record takes a non-const pointer, so the row's suite is copied into a local
        // that lives through the call.
        SPBasicSuite basic = row.basic;
        inData.pica_basicP = &basic;

        EXPECT_EQ(setup(PF_GPU_Framework_CUDA, 0), PF_Err_NONE);
        EXPECT_EQ(host.acquired, row.setUp ? 1 : 0);
        EXPECT_EQ(host.released, row.setUp ? 1 : 0);
        EXPECT_EQ(setupOutput.gpu_data != nullptr, row.setUp);
        // Only the last row yields a record; it is set down here so that its module does not stay
        // loaded.
        if (row.setUp) udn::gpuDeviceSetdown(static_cast<udn::GpuDeviceContext*>(setupOutput.gpu_data));
    }
}

// A record the host left out is a device that renders on the CPU, not a failed command: 0, one line, nothing
// acquired, and the GPU data null wherever there is an output record to hold it.
TEST_F(GpuDeviceCommand, MissingRecordsAnswerZeroAndSayWhich)
{
    // Three setup records: a complete one, one without input and one without output. Each row then
    // leaves out a single part.
    PF_GPUDeviceSetupExtra whole{&setupInput, &setupOutput};
    PF_GPUDeviceSetupExtra noInput{nullptr, &setupOutput};
    PF_GPUDeviceSetupExtra noOutput{&setupInput, nullptr};
    struct Row {
        const char* name;
        PF_InData* in;
        PF_OutData* out;
        PF_GPUDeviceSetupExtra* extra;
        const char* expected;
    };
    const Row rows[] = {
        {"no in_data", nullptr, &outData, &whole, "GPU setup skipped: the host passed no in_data: rendering on the CPU"},
        {"no out_data", &inData, nullptr, &whole, "GPU setup skipped: the host passed no out_data: rendering on the CPU"},
        {"no extra", &inData, &outData, nullptr,
         "GPU setup skipped: the host passed no setup record: rendering on the CPU"},
        {"no input", &inData, &outData, &noInput,
         "GPU setup skipped: the host passed no setup input: rendering on the CPU"},
        {"no output", &inData, &outData, &noOutput,
         "GPU setup skipped: the host passed no setup output: rendering on the CPU"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        udn_test::LogCapture rowLog;
        // The marker is stored again for each row, or the null from an earlier row would make the
        // check below pass by itself.
        setupOutput.gpu_data = udn_test::fakeHandle<void*>(0xDA7A);
        // The command is called directly because the helper always passes complete records.
        EXPECT_EQ(udn::gpuDeviceSetupCommand(row.in, row.out, nullptr, row.extra), PF_Err_NONE);
        EXPECT_EQ(rowLog.lines(), Names{row.expected});
        // Without a setup record or its output there is nowhere to write, so the marker is checked
        // only in the other three rows.
        if (row.extra != nullptr && row.extra->output != nullptr) EXPECT_EQ(setupOutput.gpu_data, nullptr);
    }
    EXPECT_EQ(host.acquired, 0);
    EXPECT_EQ(outData.out_flags2, 0x00000401);

    // Null GPU data is what setup leaves for a device that renders on the CPU, so its setdown is
    // ordinary and logs nothing.
    PF_GPUDeviceSetdownInput nothingStored{nullptr, PF_GPU_Framework_CUDA, 0};
    PF_GPUDeviceSetdownExtra setdownExtra{&nothingStored};
    PF_GPUDeviceSetdownExtra setdownNoInput{nullptr};
    udn_test::LogCapture setdownLog;
    EXPECT_EQ(udn::gpuDeviceSetdownCommand(&inData, &outData, nullptr, &setdownExtra), PF_Err_NONE);
    EXPECT_TRUE(setdownLog.lines().empty());
    EXPECT_EQ(udn::gpuDeviceSetdownCommand(&inData, &outData, nullptr, &setdownNoInput), PF_Err_NONE);
    EXPECT_EQ(udn::gpuDeviceSetdownCommand(&inData, &outData, nullptr, nullptr), PF_Err_NONE);
    // Missing setdown records are each named in the log, first the input and then the whole
    // record, and the command still answers without an error.
    EXPECT_EQ(setdownLog.lines(), (Names{"GPU setdown skipped: the host passed no setdown input",
                                         "GPU setdown skipped: the host passed no setdown record"}));
    EXPECT_EQ(driver.callCount(), 0);
}

}  // namespace
