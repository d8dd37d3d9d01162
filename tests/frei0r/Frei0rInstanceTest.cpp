// One frei0r instance around its renderer: a frame that fails partway through leaves the host's frame as it
// came, also when the host renders in place; the host's time unit is found once. Allocation failures are injected, so this is a test program of its
// own (ThreadSanitizer's runtime keeps its own operator new and does not run it).
#include "frei0r/Frei0rInstance.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/CpuRender.h"
#include "engine/UDNTypes.h"
#include "tests/cpu/FailingAllocation.h"

namespace udn {
namespace {

// Three bands of rows, each evaluated through a row buffer of its own: sparing the first two buffers and failing
// the third lets two bands write their rows before the frame fails.
constexpr std::uint32_t WIDTH = 48;
constexpr std::uint32_t HEIGHT = 2 * RENDER_BAND_ROWS + RENDER_BAND_ROWS / 2;
constexpr std::size_t ROW_BUFFER_BYTES = std::size_t{WIDTH} * sizeof(udn_f4);
constexpr std::size_t BANDS_THAT_WRITE = 2;

std::vector<std::uint32_t> pattern()
{
    std::vector<std::uint32_t> frame(std::size_t{WIDTH} * HEIGHT);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xff000000u;  // opaque noise: every warp shows
    }
    return frame;
}

// Clears the injected failure on every way out.
struct FailingBand {
    FailingBand(std::size_t bytes, std::size_t spared) { udn_test::failAllocationsOfSize(bytes, spared); }
    ~FailingBand() { udn_test::failAllocationsOfSize(0); }
};

TEST(Frei0rInstanceFailure, AFrameThatFailsPartwayIsPassedThroughUnchanged)
{
    const std::vector<std::uint32_t> original = pattern();
    Frei0rInstance instance(WIDTH, HEIGHT);
    const double height = 0.3;  // 30 pixels: every row moves
    instance.setParam(&height, 1);

    // The same settings render a frame that differs from the input everywhere it is checked below.
    std::vector<std::uint32_t> rendered = original;
    instance.update(0.25, rendered.data(), rendered.data(), nullptr);
    ASSERT_NE(rendered, original);

    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        std::vector<std::uint32_t> in = original;
        std::vector<std::uint32_t> separate(in.size(), 0x12345678u);
        std::uint32_t* out = inPlace ? in.data() : separate.data();
        {
            const FailingBand fail(ROW_BUFFER_BYTES, BANDS_THAT_WRITE);
            instance.update(0.25, in.data(), out, nullptr);
        }
        EXPECT_TRUE(std::vector<std::uint32_t>(out, out + in.size()) == original);
        EXPECT_TRUE(in == original);
        // The instance is whole afterwards.
        instance.update(0.25, in.data(), out, nullptr);
        EXPECT_TRUE(std::vector<std::uint32_t>(out, out + in.size()) == rendered);
    }
}

// Frame at host time `time` from the code at `caller`, by a fresh instance with Time Unit `unit` (null: auto).
std::vector<std::uint32_t> frameAt(double time, const void* caller, const char* unit)
{
    std::vector<std::uint32_t> frame = pattern();
    Frei0rInstance instance(WIDTH, HEIGHT);
    const double height = 0.3;
    instance.setParam(&height, 1);
    if (unit != nullptr) instance.setParam(&unit, 20);
    instance.update(time, frame.data(), frame.data(), caller);
    return frame;
}

// The host's unit is found from the first frame's caller and kept: later frames of the instance do not look
// again, whoever calls.
TEST(Frei0rInstanceClock, TheCallersUnitIsFoundOnceAnInstance)
{
    void* avfilter = dlopen("libavfilter.so.8", RTLD_LAZY | RTLD_LOCAL);
    if (avfilter == nullptr) GTEST_SKIP() << "libavfilter.so.8 is not installed (Debian package libavfilter8)";
    const void* inAvfilter = dlsym(avfilter, "avfilter_version");
    ASSERT_NE(inAvfilter, nullptr);
    const std::vector<std::uint32_t> atQuarterSecond = frameAt(0.25, nullptr, "seconds");
    const std::vector<std::uint32_t> at250Seconds = frameAt(250.0, nullptr, "seconds");
    ASSERT_NE(atQuarterSecond, at250Seconds);
    EXPECT_EQ(frameAt(250.0, inAvfilter, nullptr), atQuarterSecond);  // libavfilter passes milliseconds

    Frei0rInstance instance(WIDTH, HEIGHT);
    const double height = 0.3;
    instance.setParam(&height, 1);
    std::vector<std::uint32_t> frame = pattern();
    instance.update(250.0, frame.data(), frame.data(), nullptr);  // a caller in no object: seconds
    EXPECT_EQ(frame, at250Seconds);
    frame = pattern();
    instance.update(250.0, frame.data(), frame.data(), inAvfilter);
    EXPECT_EQ(frame, at250Seconds) << "the unit was looked up again";
    // libavfilter stays loaded: closing it would drop the roots of what its libraries' initialisers allocated,
    // which LeakSanitizer would then report as our leaks.
}

}  // namespace
}  // namespace udn
