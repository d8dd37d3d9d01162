// Frames through the frei0r entry points: the same bytes as the effect's 8-bit render through the host
// adapter (driven by the stand-in host) at odd sizes, nothing written outside the frame, many instances on
// several threads at once, and frames with nothing in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "setup/Controls.h"
#include "tests/frei0r/Frei0rModule.h"
#include "tests/shared/HostSession.h"
#include "tests/shared/TestPicture.h"
#include "renderer/session/PluginSession.h"

namespace udn {
namespace {

using render::ControlSetting;
using test::Frei0rInstance;
using test::Frei0rModule;
using test::testPicture;

// One setting in both spellings: the frei0r value and the control value a host panel would hold.
struct Setting {
    int param;               // frei0r parameter index
    double a;                // number, or x of a position
    double b;                // y of a position
    const char* word;        // choice word, or null
    ParamIndex control;      // the control it sets in the host render
    double controlValue;     // hand-worked: the control's value for `a` or `word`
};

struct Case {
    const char* name;
    std::vector<Setting> settings;
};

const Setting POINT_AT_QUARTER{8, 0.25, 0.75, nullptr, PARAM_START_POINT, 0};

const Case CASES[] = {
    {"defaults", {}},
    {"triangle pinned to a start point with overlay",
     {{0, 0, 0, "triangle", PARAM_WAVE_TYPE, 3},
      {1, 0.2, 0, nullptr, PARAM_WAVE_HEIGHT, 20},
      {3, 0.125, 0, nullptr, PARAM_DIRECTION, 45},
      {5, 0, 0, "start-point", PARAM_PINNING, 15},
      POINT_AT_QUARTER,
      {10, 0.05, 0, nullptr, PARAM_FALLOFF_LENGTH, 50},
      {12, 0.5, 0, nullptr, PARAM_PIN_STRENGTH, 50},
      {16, 1, 0, nullptr, PARAM_SHOW_FALLOFF, 1}}},
    {"mirror bilinear high",
     {{17, 0, 0, "mirror", PARAM_EDGE_PIXELS, 3},
      {18, 0, 0, "bilinear", PARAM_SAMPLING, 1},
      {7, 0, 0, "high", PARAM_ANTIALIASING, 3},
      {1, 0.3, 0, nullptr, PARAM_WAVE_HEIGHT, 30},
      {2, 0.125, 0, nullptr, PARAM_WAVE_WIDTH, 63.375}}},
    {"noise wrapping around",
     {{0, 0, 0, "noise", PARAM_WAVE_TYPE, 8},
      {17, 0, 0, "wrap-around", PARAM_EDGE_PIXELS, 4},
      {19, 0.5, 0, nullptr, PARAM_RANDOM_SEED, 500},
      {4, 0.75, 0, nullptr, PARAM_WAVE_SPEED, 2.5}}},
    {"sawtooth repeat low, edges pinned",
     {{0, 0, 0, "sawtooth", PARAM_WAVE_TYPE, 4},
      {17, 0, 0, "repeat", PARAM_EDGE_PIXELS, 2},
      {7, 0, 0, "low", PARAM_ANTIALIASING, 1},
      {6, 0.25, 0, nullptr, PARAM_PHASE, 90},
      {13, 1, 0, nullptr, PARAM_INVERT_FALLOFF, 1},
      {5, 0, 0, "all-edges", PARAM_PINNING, 2}}},
};

void apply(const Frei0rInstance& f, const Case& c)
{
    for (const Setting& s : c.settings) {
        if (s.word != nullptr) {
            f.setString(s.param, s.word);
        } else if (s.control == PARAM_START_POINT) {
            f.setPosition(s.param, s.a, s.b);
        } else {
            f.setDouble(s.param, s.a);
        }
    }
}

std::vector<std::uint8_t> renderFrei0r(const Case& c, int width, int height, double seconds,
                                       const std::vector<std::uint8_t>& in)
{
    Frei0rInstance f(static_cast<unsigned>(width), static_cast<unsigned>(height));
    apply(f, c);
    // Guard pixels after the frame catch a write outside it.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint32_t> out(pixels + 16, 0xA5A5A5A5u);
    std::vector<std::uint32_t> input(pixels + 1);
    std::memcpy(input.data(), in.data(), in.size());
    f.update(seconds, input.data(), out.data());
    for (std::size_t i = pixels; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5A5A5A5u) << "wrote past the frame";
    std::vector<std::uint8_t> bytes(pixels * 4);
    std::memcpy(bytes.data(), out.data(), bytes.size());
    return bytes;
}

// The frei0r plug-in's lengths are pixels of a 1080-line picture, scaled to the frame's shorter side (the rule is
// pinned with hand-worked values in Frei0rParamsTest); the host's are the layer's own pixels.
bool isLength(int control)
{
    return control == PARAM_WAVE_HEIGHT || control == PARAM_WAVE_WIDTH || control == PARAM_FALLOFF_START ||
           control == PARAM_FALLOFF_LENGTH;
}

// The 8-bit host render of the same layer at time `units` / 16 seconds, output kept to the layer.
std::vector<std::uint8_t> renderHost(render::PluginSession& session, const Case& c, int width, int height,
                                     int units, const std::vector<std::uint8_t>& in)
{
    session.setLayer(test::hostLayerOf(in, width, height));
    std::vector<ControlSetting> controls = test::defaultControls(false);
    std::optional<std::pair<double, double>> start;
    for (const Setting& s : c.settings) {
        if (s.control == PARAM_START_POINT) {
            start = std::make_pair(s.a * width, s.b * height);
        } else {
            controls.push_back({s.control, s.controlValue});
        }
    }
    const double frameScale = std::min(width, height) / 1080.0;
    for (ControlSetting& control : controls) {
        if (isLength(control.index)) control.value *= frameScale;
    }
    session.setControls(controls, start);
    const render::RenderedFrame frame = session.render({units, 1, 16});
    EXPECT_EQ(frame.image.width, width);
    EXPECT_EQ(frame.image.height, height);
    return test::rgbaOf(frame.image);
}

struct Size {
    int width;
    int height;
};

void expectSameAsHost(render::PluginSession& session, const Case& c, Size size, int units)
{
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                 ", t = " + std::to_string(units) + "/16 s");
    const std::vector<std::uint8_t> in = testPicture(size.width, size.height);
    const std::vector<std::uint8_t> ours = renderFrei0r(c, size.width, size.height, units / 16.0, in);
    const std::vector<std::uint8_t> host = renderHost(session, c, size.width, size.height, units, in);
    ASSERT_EQ(ours.size(), host.size());
    EXPECT_EQ(std::memcmp(ours.data(), host.data(), ours.size()), 0);
    EXPECT_NE(std::memcmp(ours.data(), in.data(), in.size()), 0) << "the wave changed nothing";
}

TEST(Frei0rRender, SameBytesAsTheHostRenderForEverySetting)
{
    render::PluginSession session(UDN_PLUGIN_PATH, render::Device::Cpu);
    for (const Case& c : CASES) {
        // 270 lines: the lengths a quarter of their 1080-line pixels, large enough to move pixels far.
        for (int units : {0, 5}) expectSameAsHost(session, c, {283, 270}, units);
    }
}

TEST(Frei0rRender, SameBytesAsTheHostRenderAtOddSizes)
{
    render::PluginSession session(UDN_PLUGIN_PATH, render::Device::Cpu);
    // Widths that are no multiple of any vector width, a single pixel, and a tall strip of many bands. Lengths
    // follow the shorter side, so frames this small take a wave of thousands of 1080-line pixels to move far:
    // Wave Height 50 (5000 pixels, 4.6 at 1 line), Wave Width 2 (999 pixels, 0.9 at 1 line).
    const Case bigWave{"a wave as large as the frame", {{1, 50, 0, nullptr, PARAM_WAVE_HEIGHT, 5000},
                                                        {2, 2, 0, nullptr, PARAM_WAVE_WIDTH, 999}}};
    const Size sizes[] = {{2, 1}, {3, 5}, {13, 7}, {17, 9}, {33, 3}, {8, 4000}};
    for (const Size size : sizes) {
        expectSameAsHost(session, bigWave, size, 3);
        expectSameAsHost(session, CASES[1], size, 3);
    }
}

TEST(Frei0rRender, OnePixelFrame)
{
    // A 1 x 1 frame: every sample but the pixel's own centre falls outside, so only the edge rules decide.
    render::PluginSession session(UDN_PLUGIN_PATH, render::Device::Cpu);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> in = testPicture(1, 1);
        EXPECT_EQ(renderFrei0r(c, 1, 1, 0.25, in), renderHost(session, c, 1, 1, 4, in));
    }
}

TEST(Frei0rRender, ManyInstancesOnSeveralThreadsAtOnce)
{
    constexpr int W = 67;
    constexpr int H = 45;
    const std::vector<std::uint8_t> in = testPicture(W, H);
    constexpr int CASE_COUNT = static_cast<int>(sizeof(CASES) / sizeof(CASES[0]));
    // Each instance alone first: what every frame must be.
    std::vector<std::vector<std::uint8_t>> expected;
    for (int i = 0; i < 8; ++i) expected.push_back(renderFrei0r(CASES[i % CASE_COUNT], W, H, i * 0.125, in));

    std::vector<std::vector<std::uint8_t>> got(8 * 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Two instances per thread, alive together, their frames interleaved.
            Frei0rInstance a(W, H);
            Frei0rInstance b(W, H);
            const int ia = 2 * t;
            const int ib = 2 * t + 1;
            apply(a, CASES[ia % CASE_COUNT]);
            apply(b, CASES[ib % CASE_COUNT]);
            std::vector<std::uint32_t> input(static_cast<std::size_t>(W) * H);
            std::memcpy(input.data(), in.data(), in.size());
            for (int round = 0; round < 3; ++round) {
                for (int i : {ia, ib}) {
                    std::vector<std::uint32_t> out(input.size());
                    (i == ia ? a : b).update(i * 0.125, input.data(), out.data());
                    std::vector<std::uint8_t>& slot = got[static_cast<std::size_t>(i * 3 + round)];
                    slot.resize(in.size());
                    std::memcpy(slot.data(), out.data(), slot.size());
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8 * 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i / 3)]);
    }
}

TEST(Frei0rRender, InPlaceFrameGivesTheSameBytes)
{
    const std::vector<std::uint8_t> in = testPicture(40, 24);
    const std::vector<std::uint8_t> expected = renderFrei0r(CASES[1], 40, 24, 0.5, in);
    Frei0rInstance f(40, 24);
    apply(f, CASES[1]);
    std::vector<std::uint32_t> frame(40 * 24);
    std::memcpy(frame.data(), in.data(), in.size());
    f.update(0.5, frame.data(), frame.data());
    EXPECT_EQ(std::memcmp(frame.data(), expected.data(), expected.size()), 0);
}

TEST(Frei0rRender, EmptyFramesAndMissingBuffers)
{
    const Frei0rModule& m = Frei0rModule::get();
    {
        Frei0rInstance f(0, 0);
        ASSERT_NE(f.get(), nullptr);
        f.setDouble(1, 0.5);
        EXPECT_EQ(f.getDouble(1), 0.5);
        std::uint32_t guard[4] = {1, 2, 3, 4};
        f.update(0.0, guard, guard + 2);
        f.update(0.0, nullptr, nullptr);
        EXPECT_EQ(guard[2], 3u);
        EXPECT_EQ(guard[3], 4u);
    }
    {
        Frei0rInstance f(0, 7);
        std::uint32_t guard = 9;
        f.update(1.0, &guard, &guard);
        EXPECT_EQ(guard, 9u);
    }
    {
        // No input picture: the layer is transparent, and so is the frame.
        Frei0rInstance f(5, 3);
        std::vector<std::uint32_t> out(15, 0xFFFFFFFFu);
        f.update(0.0, nullptr, out.data());
        EXPECT_EQ(out, std::vector<std::uint32_t>(15, 0u));
        f.update(0.0, out.data(), nullptr);
    }
    {
        // f0r_update2, which a host may call instead, renders the first input.
        const std::vector<std::uint8_t> in = testPicture(24, 16);
        const std::vector<std::uint8_t> expected = renderFrei0r(CASES[0], 24, 16, 0.75, in);
        Frei0rInstance f(24, 16);
        std::vector<std::uint32_t> input(24 * 16);
        std::vector<std::uint32_t> out(24 * 16);
        std::memcpy(input.data(), in.data(), in.size());
        m.update2(f.get(), 0.75, input.data(), nullptr, nullptr, out.data());
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), expected.size()), 0);
    }
}

TEST(Frei0rRender, TimeUnitsAndTimesWithoutMeaning)
{
    const std::vector<std::uint8_t> in = testPicture(32, 16);
    std::vector<std::uint32_t> input(32 * 16);
    std::memcpy(input.data(), in.data(), in.size());
    const auto frameAt = [&](const char* unit, double time) {
        Frei0rInstance f(32, 16);
        if (unit != nullptr) f.setString(20, unit);
        std::vector<std::uint32_t> out(input.size());
        f.update(time, input.data(), out.data());
        return out;
    };
    const std::vector<std::uint32_t> atHalf = frameAt(nullptr, 0.25);
    EXPECT_NE(atHalf, frameAt(nullptr, 0.0)) << "the default wave travels";
    EXPECT_EQ(frameAt("seconds", 0.25), atHalf);
    EXPECT_EQ(frameAt("milliseconds", 250.0), atHalf);
    // A time that is no number renders as time 0; ffmpeg's missing time stamp is a huge negative number,
    // which must give a frame like any other.
    EXPECT_EQ(frameAt(nullptr, std::numeric_limits<double>::quiet_NaN()), frameAt(nullptr, 0.0));
    EXPECT_EQ(frameAt("milliseconds", -384307168202282303488.0).size(), input.size());
}

}  // namespace
}  // namespace udn
