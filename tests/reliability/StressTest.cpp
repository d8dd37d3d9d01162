// Load on the CPU path: eight threads run smart pre-render and smart render of different frames through one
// plug-in instance at once, for a fixed number of renders. Every output must have the bits of a serial render
// of the same frame, the host must get every suite and checkout back, and memory must not grow from the first
// hundred renders to the last.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "tests/host/HostFixture.h"
#include "tests/host/RenderReference.h"
#include "tests/reliability/StressRun.h"

namespace udn::test {
namespace {

using standin::FrameJob;

constexpr int THREADS = 8;
constexpr int RENDERS_PER_THREAD = 30;
constexpr int WINDOW = 100;
// A render that kept its float copy of the input (110 KB for this layer) would add 15 MB over the last 140
// renders; allocator arenas settle within the first hundred.
constexpr std::int64_t GROWTH_ALLOWED = 8 * 1024 * 1024;

class StressTest : public HostFixture {
protected:
    void SetUp() override
    {
        setUpParams();
        host.setLayer(patternLayer(96, 72));
        WarpParams warp = busyWarp();
        warp.speed = 1.7;  // every time is a different picture
        setControls(host.params(), warp);
        host.setTime(0, 1, 2400, 24);
    }

    std::unique_ptr<FrameJob> render(const FrameSpec& spec)
    {
        std::unique_ptr<FrameJob> frame = host.newFrame(spec.request);
        frame->inData.current_time = spec.time;
        frame->preRenderResult = host.preRender(*frame);
        if (frame->preRenderResult == PF_Err_NONE) frame->renderResult = host.smartRender(*frame);
        return frame;
    }

    void stress(const char* name)
    {
        // Whole frames, tiles, a strip beyond the layer and a single pixel, at different times.
        const std::vector<FrameSpec> mix = {
            {0, {-10, -10, 106, 82}}, {7, {0, 0, 48, 36}},    {13, {48, 36, 96, 72}},
            {-5, {-8, 40, 104, 41}},  {240, {30, 20, 31, 21}}, {100000, {-10, -10, 106, 82}},
        };
        const StressFigures f =
            runStress(mix, [this](const FrameSpec& spec) { return render(spec); }, THREADS, RENDERS_PER_THREAD, WINDOW);
        ASSERT_EQ(f.serialFailures, 0);
        EXPECT_EQ(f.failures, 0);
        EXPECT_EQ(f.mismatches, 0);
        const std::int64_t growth = f.residentAtEnd - f.residentAfterWindow;
        if (RESIDENT_GROWTH_IS_MEANINGFUL) {
            EXPECT_LT(growth, GROWTH_ALLOWED) << "resident memory grew by " << growth << " bytes";
        }
        std::printf("[ stress ] %s: %d renders on %d threads, %.0f renders/s; resident %.1f MB after %d renders, "
                    "%.1f MB at the end, peak %.1f MB\n",
                    name, f.renders, THREADS, f.rendersPerSecond, f.residentAfterWindow / 1048576.0, WINDOW,
                    f.residentAtEnd / 1048576.0, f.peakResident / 1048576.0);
    }
};

TEST_F(StressTest, EightThreadsRenderFloatFramesLikeASerialRender)
{
    host.setPixelFormat(PF_PixelFormat_ARGB128);
    stress("CPU float");
}

TEST_F(StressTest, EightThreadsRender8BitFramesLikeASerialRender)
{
    host.setPixelFormat(PF_PixelFormat_ARGB32);
    stress("CPU 8-bit");
}

}  // namespace
}  // namespace udn::test
