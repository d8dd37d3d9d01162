// Load: eight threads run smart pre-render and smart render of different frames through one plug-in instance
// at once, for a fixed number of renders. Every output must have the bits of a serial render of the same
// frame, the host must get every suite and checkout back, and memory must not grow from the first hundred
// renders to the last.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostFixture.h"
#include "tests/host/RenderReference.h"

namespace udn::test {
namespace {

using standin::FrameJob;

constexpr int THREADS = 8;
constexpr int RENDERS_PER_THREAD = 30;
constexpr int WINDOW = 100;  // renders at the start and at the end whose memory is compared

// Resident memory of this process in bytes (second field of /proc/self/statm, in pages).
std::int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

// Peak resident memory in bytes (VmHWM of /proc/self/status).
std::int64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

// One frame of the stress mix: a time (in host units of 1/24 s) and an output request.
struct FrameSpec {
    A_long time;
    PF_LRect request;
};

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
        if (host.preRender(*frame) == PF_Err_NONE) {
            frame->preRenderResult = PF_Err_NONE;
            frame->renderResult = host.smartRender(*frame);
        }
        return frame;
    }

    void runStress(PF_PixelFormat format)
    {
        host.setPixelFormat(format);
        // Whole frames, tiles and a strip beyond the layer, at different times.
        const std::vector<FrameSpec> specs = {
            {0, {-10, -10, 106, 82}}, {7, {0, 0, 48, 36}},   {13, {48, 36, 96, 72}},
            {-5, {-8, 40, 104, 41}},   {240, {30, 20, 31, 21}}, {100000, {-10, -10, 106, 82}},
        };
        std::vector<std::vector<std::uint8_t>> expected;
        for (const FrameSpec& spec : specs) {
            std::unique_ptr<FrameJob> frame = render(spec);
            ASSERT_EQ(frame->renderResult, PF_Err_NONE);
            ASSERT_NE(frame->output(), nullptr);
            expected.push_back(pixelBytes(*frame->output()));
        }

        std::atomic<int> started{0};
        std::atomic<int> mismatches{0};
        std::atomic<int> failures{0};
        std::atomic<std::int64_t> afterFirstWindow{0};
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < RENDERS_PER_THREAD; ++i) {
                    const std::size_t k = static_cast<std::size_t>(t * 5 + i * 7) % specs.size();
                    std::unique_ptr<FrameJob> frame = render(specs[k]);
                    if (frame->renderResult != PF_Err_NONE || frame->output() == nullptr) {
                        ++failures;
                    } else if (pixelBytes(*frame->output()) != expected[k]) {
                        ++mismatches;
                    }
                    frame.reset();
                    if (++started == WINDOW) afterFirstWindow = residentBytes();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const std::int64_t atEnd = residentBytes();

        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(mismatches.load(), 0);
        // A render that kept its float copy of the input (110 KB at this size) would add 15 MB over the last
        // 140 renders; allocator arenas settle within the first hundred.
        const std::int64_t growth = atEnd - afterFirstWindow.load();
        EXPECT_LT(growth, 8 * 1024 * 1024) << "resident memory grew by " << growth << " bytes";
        std::printf("[ stress ] %d renders on %d threads: %.0f renders/s, resident %.1f MB after %d renders, "
                    "%.1f MB at the end, peak %.1f MB\n",
                    THREADS * RENDERS_PER_THREAD, THREADS, THREADS * RENDERS_PER_THREAD / seconds,
                    static_cast<double>(afterFirstWindow.load()) / 1048576.0, WINDOW,
                    static_cast<double>(atEnd) / 1048576.0, static_cast<double>(peakResidentBytes()) / 1048576.0);
    }
};

TEST_F(StressTest, EightThreadsRenderFloatFramesLikeASerialRender)
{
    runStress(PF_PixelFormat_ARGB128);
}

TEST_F(StressTest, EightThreadsRender8BitFramesLikeASerialRender)
{
    runStress(PF_PixelFormat_ARGB32);
}

}  // namespace
}  // namespace udn::test
