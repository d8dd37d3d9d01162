// Smart render on the GPU path through the entry points, with CUDA devices served by the stand-in driver:
// the launch carries the frame of the GPU worlds, a failed launch falls back to the CPU engine on host copies
// with the same pixels, and every failure ends in its code with the worlds and suites given back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/SmartPreRender.h"
#include "tests/gpu/GpuTestSupport.h"
#include "tests/host/HostFixture.h"
#include "tests/host/RenderReference.h"
#include "tests/host/WorldSwap.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;
using standin::FrameJob;
using standin::Withhold;
using standin::WorldLayout;

// The log text expected in AFallbackWithoutMemoryIsLoggedAndOutOfMemory spells this number out, so
// the two must change together.
constexpr int CUDA_LAUNCH_FAILED = 719;

// Each test starts with a device already set up through the effect's own setup command, and ends
// with the matching setdown. In between, a frame is pre-rendered and rendered against the recorded
// driver, and the checks compare the recorded calls, the log lines and the frame's checkin counts.
class SmartRenderGpuTest : public HostFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.ready()) << "the stand-in CUDA driver is not on the library path (run through ctest)";
        driver.reset();
        setUpParams();
        host.setLayer(patternLayer(40, 30));
        setControls(host.params(), warp);
        host.setTime(12, 1, 240, 24);  // 0.5 s
        host.setPixelFormat(PF_PixelFormat_GPU_BGRA128);

        PF_GPUDeviceInfo info{};
        info.device_framework = PF_GPU_Framework_CUDA;
        info.contextPV = udn_test::fakeHandle<void*>(0xC0);
        info.command_queuePV = stream;
        // The device must be registered with the host before the setup command below, which refers
        // to it by index 0.
        host.worlds().addGpuDevice(info);
        PF_GPUDeviceSetupInput input{};
        input.what_gpu = PF_GPU_Framework_CUDA;
        input.device_index = 0;
        PF_GPUDeviceSetupOutput output{};
        PF_GPUDeviceSetupExtra extra{};
        extra.input = &input;
        extra.output = &output;
        ASSERT_EQ(host.command(PF_Cmd_GPU_DEVICE_SETUP, &extra), PF_Err_NONE);
        ASSERT_NE(output.gpu_data, nullptr) << "device setup against the stand-in driver failed";
        EXPECT_EQ(host.outData().out_flags2, PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
        // This is the effect's own per-device data. The host role is played here: the pointer is
        // kept, passed into every GPU pre-render, and given back at setdown.
        deviceData = output.gpu_data;
        driver.reset();  // from here on only the render's calls are recorded
    }

    void TearDown() override
    {
        PF_GPUDeviceSetdownInput input{};
        input.gpu_data = deviceData;
        input.what_gpu = PF_GPU_Framework_CUDA;
        input.device_index = 0;
        PF_GPUDeviceSetdownExtra extra{};
        extra.input = &input;
        // Setdown must come before the base class teardown because it still sends a command
        // through the host. The module count after it shows that what setup loaded has been
        // unloaded.
        EXPECT_EQ(host.command(PF_Cmd_GPU_DEVICE_SETDOWN, &extra), PF_Err_NONE);
        EXPECT_EQ(driver.liveModules(), 0);
        HostFixture::TearDown();
    }

    // A frame pre-rendered for the GPU device, not rendered yet.
    std::unique_ptr<FrameJob> preRenderedOnGpu(const PF_LRect& request)
    {
        std::unique_ptr<FrameJob> frame = host.newFrame(request);
        // Both fields have to be filled before preRender is called, since the GPU-possible flag
        // checked below is its answer to them.
        frame->preRenderInput.what_gpu = PF_GPU_Framework_CUDA;
        frame->preRenderInput.gpu_data = deviceData;
        frame->preRenderResult = host.preRender(*frame);
        EXPECT_EQ(frame->preRenderResult, PF_Err_NONE);
        EXPECT_EQ(frame->preRenderOutput.flags, PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
        return frame;
    }

    std::unique_ptr<FrameJob> renderOnGpu(const PF_LRect& request)
    {
        std::unique_ptr<FrameJob> frame = preRenderedOnGpu(request);
        // The second argument selects the GPU render command. The result is stored, not checked,
        // because many tests expect a failure.
        frame->renderResult = host.smartRender(*frame, true);
        return frame;
    }

    // Where the frame's buffers sit, as the host handed them out.
    FramePlacement placement(const FrameJob& frame)
    {
        FramePlacement at;
        at.time = 0.5;
        at.layer = host.layerRect();
        // The rectangle comes from the first layer request made in pre-render, so this helper
        // works only on a frame that has made one; at() throws otherwise.
        const PF_LRect& asked = frame.layerRequests.at(0).rect;
        // The host supplies only the part of the request that lies on the layer. With a layer
        // spanning 0 to 40, a request from -10 to 60 becomes 0 to 40.
        at.input = makeRect(std::max(asked.left, at.layer.left), std::max(asked.top, at.layer.top),
                            std::min(asked.right, at.layer.right), std::min(asked.bottom, at.layer.bottom));
        at.output = frame.outputRect();
        return at;
    }

    // Names are matched whole, so the _v2 suffix of the copy entries must be included. The calls
    // keep the order in which they were recorded.
    std::vector<UdnStandinCudaCall> callsNamed(const char* entry)
    {
        std::vector<UdnStandinCudaCall> found;
        for (const UdnStandinCudaCall& call : driver.calls()) {
            if (std::string(call.entry) == entry) {
                found.push_back(call);
            }
        }
        return found;
    }

    udn_test::StandinCuda driver;
    udn_test::LogCapture log;
    // The launch test compares this handle with the stream the launch used, which shows that work
    // is queued on the host's own stream.
    void* stream = udn_test::fakeHandle<void*>(0x5E);
    void* deviceData = nullptr;
    WarpParams warp = busyWarp();
};

TEST_F(SmartRenderGpuTest, LaunchCarriesTheFrameOfTheGpuWorlds)
{
    struct Row {
        const char* name;
        A_long padding;  // pixels
    };
    // Without padding, a pitch taken from the width would look right. Three extra pixels make
    // width and pitch differ: the output is 54 wide but has a pitch of 57.
    const Row rows[] = {{"rows without padding", 0}, {"padded rows", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        driver.reset();
        host.setRowPadding(row.padding);
        // From -7 to 47 and -5 to 35 is 54 x 40 pixels, reaching past the layer's left and top
        // edges so that negative origins are covered.
        std::unique_ptr<FrameJob> frame = renderOnGpu(makeRect(-7, -5, 47, 35));
        ASSERT_EQ(frame->renderResult, PF_Err_NONE);
        ASSERT_NE(frame->output(), nullptr);

        const std::vector<UdnStandinCudaCall> launches = callsNamed("cuLaunchKernel");
        ASSERT_EQ(launches.size(), 1u);
        const UdnStandinCudaCall& launch = launches[0];
        EXPECT_EQ(launch.stream, stream);
        // The kernel writes straight into the host's world, with no intermediate buffer to copy
        // back.
        EXPECT_EQ(launch.output, reinterpret_cast<std::uintptr_t>(frame->output()->world()->data));
        EXPECT_NE(launch.input, 0u);
        // Partial blocks count as whole ones: 54 / 16 = 3.375 gives 4, and 40 / 16 = 2.5 gives 3.
        EXPECT_EQ(launch.grid[0], 4u);  // 54 x 40 pixels in blocks of 16 x 16
        EXPECT_EQ(launch.grid[1], 3u);

        // The frame: the GPU worlds' rectangles, pitches in 16-byte pixels including the padding.
        const FramePlacement at = placement(*frame);
        RenderGeometry g{};
        g.downsampleX = 1.0;
        g.downsampleY = 1.0;
        g.time = 0.5;
        g.layerBounds = at.layer;
        g.srcRect = at.input;
        g.dstRect = at.output;
        g.srcPitch = (at.input.right - at.input.left) + row.padding;
        g.dstPitch = 54 + row.padding;
        UDNFrame expected;
        buildFrame(warp, g, expected);
        // The whole struct is compared byte for byte, so a wrong rectangle, pitch, time or warp
        // value fails here without a check of its own.
        EXPECT_EQ(std::memcmp(launch.frame, &expected, sizeof(expected)), 0);
        // A download would mean the CPU fallback had run, and the frame would then succeed without
        // proving anything about the launch.
        EXPECT_TRUE(callsNamed("cuMemcpyDtoHAsync_v2").empty());
        EXPECT_EQ(frame->layerPixelCheckins, 1);
    }
}

TEST_F(SmartRenderGpuTest, FailedLaunchFallsBackToTheEnginesPixels)
{
    // The launch error does not reach the host: the render still reports success, because the
    // fallback delivers the frame.
    driver.fail("cuLaunchKernel", CUDA_LAUNCH_FAILED);
    std::unique_ptr<FrameJob> frame = renderOnGpu(makeRect(-7, -5, 47, 35));
    ASSERT_EQ(frame->renderResult, PF_Err_NONE);
    ASSERT_NE(frame->output(), nullptr);

    const FramePlacement at = placement(*frame);
    // The input is rebuilt from the same clipped rectangle the render was given, so the reference
    // engine sees identical pixels and edges.
    const std::unique_ptr<standin::PixelWorld> input = host.layerWorld(at.input);
    // The reference is packed into the GPU world's BGRA float layout first, and then the bytes
    // must match exactly, with no tolerance.
    EXPECT_EQ(pixelBytes(*frame->output()),
              packedRows(engineRows(warp, at, unpackedPixels(*input)), WorldLayout::GpuBgraFloat));

    // Whole worlds travel both ways, padding included.
    const std::vector<UdnStandinCudaCall> downloads = callsNamed("cuMemcpyDtoHAsync_v2");
    const std::vector<UdnStandinCudaCall> uploads = callsNamed("cuMemcpyHtoDAsync_v2");
    ASSERT_EQ(downloads.size(), 1u);
    ASSERT_EQ(uploads.size(), 1u);
    // The cast comes before the multiplication so that the product is formed in size_t and not in
    // 32 bits.
    EXPECT_EQ(downloads[0].bytes, static_cast<std::size_t>(input->rowbytes()) * input->height());
    EXPECT_EQ(uploads[0].bytes, frame->output()->byteCount());
    EXPECT_EQ(uploads[0].device, reinterpret_cast<std::uintptr_t>(frame->output()->world()->data));

    bool fallbackLogged = false;
    for (const std::string& line : log.lines()) {
        fallbackLogged = fallbackLogged || line.find("GPU fallback failed") != std::string::npos;
    }
    // The failure line belongs only to a fallback that could not finish. One that succeeds must
    // not write it.
    EXPECT_FALSE(fallbackLogged);
}

TEST_F(SmartRenderGpuTest, FallbackThatCannotCopyIsLoggedAndDamaged)
{
    struct Row {
        const char* name;
        const char* failingCopy;
        bool uploadTried;
    };
    // The fallback downloads the input, renders on the CPU, then uploads. A failed download
    // therefore stops it before any upload, while a failed upload is one that was tried.
    const Row rows[] = {
        {"download fails", "cuMemcpyDtoHAsync_v2", false},
        {"upload fails", "cuMemcpyHtoDAsync_v2", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        driver.reset();
        driver.fail("cuLaunchKernel", CUDA_LAUNCH_FAILED);
        driver.fail(row.failingCopy, 1);
        // A fresh capture for each row keeps the previous row's failure line out of the count
        // below.
        udn_test::LogCapture capture;
        std::unique_ptr<FrameJob> frame = renderOnGpu(makeRect(-7, -5, 47, 35));
        // With both the launch and the fallback gone there are no pixels to deliver, so this is
        // where an error finally reaches the host.
        EXPECT_EQ(frame->renderResult, PF_Err_INTERNAL_STRUCT_DAMAGED);
        EXPECT_EQ(callsNamed("cuMemcpyHtoDAsync_v2").size(), row.uploadTried ? 1u : 0u);
        const std::vector<std::string> lines = capture.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("GPU fallback failed (54x40)")), 1);
        EXPECT_EQ(frame->layerPixelCheckins, 1);
        // Nothing reached the output.
        EXPECT_TRUE(untouched(*frame->output()));
    }
}

// Rows that do not hold the world's width in whole 16-byte pixels cannot be walked at a pitch of rowbytes / 16:
// such a world is refused, and logged, before anything is launched, allocated or copied.
TEST_F(SmartRenderGpuTest, AGpuWorldWhoseRowsCannotHoldItsWidthIsRefusedBeforeAnyCopy)
{
    struct Row {
        const char* name;
        bool input;           // which world; the other keeps the host's rows
        A_long pixelsShort;   // rowbytes = 16 x (width - pixelsShort) + extraBytes
        A_long extraBytes;
        bool negative;        // rowbytes = -16 x width instead
    };
    // The input is 40 pixels wide and needs 640 bytes a row. Two pixels short gives 608. The 8
    // extra bytes give 648, which is long enough but not a multiple of 16. For the 54-pixel
    // output, 16 x 53 + 15 = 863 is one byte under the 864 needed.
    const Row rows[] = {
        {"input rows of 0 bytes", true, 40, 0, false},
        {"input rows two pixels short", true, 2, 0, false},
        {"input rows not whole pixels", true, 0, 8, false},
        {"negative input rows", true, 0, 0, true},
        {"output rows of 0 bytes", false, 54, 0, false},
        {"output rows one byte short", false, 1, 15, false},
        {"negative output rows", false, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        driver.reset();
        // A world let through by mistake would go on to the failing launch and into the fallback,
        // where its copies would show up in the checks below.
        driver.fail("cuLaunchKernel", CUDA_LAUNCH_FAILED);
        udn_test::LogCapture capture;
        std::unique_ptr<FrameJob> frame = preRenderedOnGpu(makeRect(-7, -5, 47, 35));
        A_long width = 0;
        A_long rowbytes = 0;
        // The lambda records the width and row size it used, so the expected log line can be built
        // from them after the render. Both variables are declared outside the swap's block for
        // that reason.
        const WorldSwap::Change shorten = [&](PF_EffectWorld& world, WorldSwap& swap) {
            width = world.width;
            rowbytes = row.negative ? -16 * world.width : 16 * (world.width - row.pixelsShort) + row.extraBytes;
            return swap.withRowbytes(world, rowbytes);
        };
        {
            // The first change applies to the input world and the second to the output. An empty
            // change leaves that world as the host made it.
            WorldSwap swap(host, *frame, row.input ? shorten : WorldSwap::Change{},
                           row.input ? WorldSwap::Change{} : shorten);
            frame->renderResult = host.smartRender(*frame, true);
        }
        EXPECT_EQ(frame->renderResult, PF_Err_UNRECOGNIZED_PARAM_TYPE);
        EXPECT_TRUE(callsNamed("cuLaunchKernel").empty());
        EXPECT_TRUE(callsNamed("cuMemcpyDtoHAsync_v2").empty());
        EXPECT_TRUE(callsNamed("cuMemcpyHtoDAsync_v2").empty());
        const std::string expected = std::string("GPU world refused: ") + (row.input ? "input" : "output") +
                                     " rows of " + std::to_string(rowbytes) + " bytes for " + std::to_string(width) +
                                     " pixels";
        // The whole list is compared, so the refusal must be the only line, with no launch or
        // fallback message beside it. For the 863-byte row it reads "GPU world refused: output
        // rows of 863 bytes for 54 pixels".
        EXPECT_EQ(capture.lines(), std::vector<std::string>{expected});
        EXPECT_EQ(frame->layerPixelCheckins, 1);
        EXPECT_TRUE(untouched(*frame->output()));
    }
}

// Memory the fallback cannot have ends the command as out of memory, as on the CPU path, and the fallback's
// line is written whichever way it failed.
TEST_F(SmartRenderGpuTest, AFallbackWithoutMemoryIsLoggedAndOutOfMemory)
{
    struct Row {
        const char* name;
        bool hugeInputRows;  // rows of 2^31 - 16 bytes: host copies the CPU engine could not index
        bool iteratorThrows;  // the host's iterator runs out of memory while the fallback's bands run
        bool downloadTried;
    };
    // The oversized copy is turned down before the download starts. In the second row the input
    // has already been downloaded when the bands run out of memory.
    const Row rows[] = {
        {"host copy too large", true, false, false},
        {"band out of memory", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        driver.reset();
        driver.fail("cuLaunchKernel", CUDA_LAUNCH_FAILED);
        if (row.iteratorThrows) {
            Fault fault;
            fault.kind = standin::FaultKind::ThrowBadAlloc;
            host.faults().inject(Callback::IterateGeneric, fault);
        }
        udn_test::LogCapture capture;
        std::unique_ptr<FrameJob> frame = preRenderedOnGpu(makeRect(-7, -5, 47, 35));
        {
            const WorldSwap::Change hugeRows = [](PF_EffectWorld& world, WorldSwap& swap) {
                // This is the largest multiple of 16 that fits a signed 32-bit value. It is
                // positive and far above the 640 bytes needed, so the row check accepts it and the
                // size matters only once a host copy is wanted.
                return swap.withRowbytes(world, 2147483632);
            };
            WorldSwap swap(host, *frame, row.hugeInputRows ? hugeRows : WorldSwap::Change{}, WorldSwap::Change{});
            frame->renderResult = host.smartRender(*frame, true);
        }
        host.faults().clear(Callback::IterateGeneric);
        EXPECT_EQ(frame->renderResult, PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(callsNamed("cuMemcpyDtoHAsync_v2").size(), row.downloadTried ? 1u : 0u);
        // Neither row gets as far as a finished CPU frame, so there is nothing to upload.
        EXPECT_TRUE(callsNamed("cuMemcpyHtoDAsync_v2").empty());
        // Order matters in this comparison: the launch failure is logged first, then the
        // fallback's own line, and nothing else.
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{"CUDA: launch failed (719 stand-in error 719), 54x40",
                                                             "GPU fallback failed (54x40)"}));
        EXPECT_EQ(frame->layerPixelCheckins, 1);
    }
}

TEST_F(SmartRenderGpuTest, WrongFormatMissingSuitesAndHostErrors)
{
    struct Row {
        const char* name;
        PF_PixelFormat format;
        const char* withheldSuite;
        A_long withheldVersion;
        // Callback::Count stands for no failing callback, and the loop tests for it before
        // injecting or clearing a fault.
        Callback failing;
        PF_Err expected;
    };
    // A wrong format or an absent suite gives the effect's own choice of code, while an error from
    // a host callback is passed on unchanged as 0x7300.
    const Row rows[] = {
        {"CPU world on the GPU path", PF_PixelFormat_ARGB128, nullptr, 0, Callback::Count,
         PF_Err_UNRECOGNIZED_PARAM_TYPE},
        {"no GPU Device suite", PF_PixelFormat_GPU_BGRA128, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1,
         Callback::Count, PF_Err_BAD_CALLBACK_PARAM},
        {"no World suite", PF_PixelFormat_GPU_BGRA128, kPFWorldSuite, kPFWorldSuiteVersion2, Callback::Count,
         PF_Err_BAD_CALLBACK_PARAM},
        {"device information error", PF_PixelFormat_GPU_BGRA128, nullptr, 0, Callback::GetDeviceInfo, 0x7300},
        {"world data error", PF_PixelFormat_GPU_BGRA128, nullptr, 0, Callback::GetGpuWorldData, 0x7300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        driver.reset();
        host.setPixelFormat(row.format);
        if (row.withheldSuite != nullptr) {
            // The suite is already gone during pre-render, which must still succeed and offer GPU
            // rendering. The problem is reported only by the render itself.
            host.suites().withhold(row.withheldSuite, row.withheldVersion);
        }
        if (row.failing != Callback::Count) {
            Fault fault;
            fault.error = 0x7300;
            host.faults().inject(row.failing, fault);
        }
        std::unique_ptr<FrameJob> frame = renderOnGpu(makeRect(-7, -5, 47, 35));
        EXPECT_EQ(frame->renderResult, row.expected);
        EXPECT_TRUE(callsNamed("cuLaunchKernel").empty());
        // The layer's pixels are checked in once even when the render stops before the launch, so
        // an early return must not skip the checkin.
        EXPECT_EQ(frame->layerPixelCheckins, 1);
        if (row.withheldSuite != nullptr) {
            // The suite is put back so that the next row, and the setdown command in TearDown, run
            // with it available.
            host.suites().withhold(row.withheldSuite, row.withheldVersion, Withhold::No);
        }
        if (row.failing != Callback::Count) {
            host.faults().clear(row.failing);
        }
    }
}

TEST_F(SmartRenderGpuTest, EmptyOutputLaunchesNothing)
{
    // This request lies far outside the layer. An empty result counts as success, not as an error.
    std::unique_ptr<FrameJob> frame = renderOnGpu(makeRect(500, 500, 600, 600));
    EXPECT_EQ(frame->renderResult, PF_Err_NONE);
    EXPECT_TRUE(callsNamed("cuLaunchKernel").empty());
    // The counts are compared with each other, not with 1, so a render that never checks the layer
    // out passes as well, provided the two balance.
    EXPECT_EQ(frame->layerPixelCheckins, frame->layerPixelCheckouts);
}

}  // namespace
}  // namespace udn::test
