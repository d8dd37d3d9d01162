// Odd but legal host input through the exported entry points: tiny and empty layers and worlds, padded rows,
// uneven and extreme downsampling, requests at the coordinate limits or far from the layer, a time scale of 0
// and negative times, and every control at both ends of its valid range. Each frame either renders the
// engine's own pixels for what the host checked out or returns without a render; the stand-in host reports
// any suite, parameter or layer the plug-in fails to give back, and any write outside an output's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/ParamDefs.h"
#include "tests/host/HostFixture.h"
#include "tests/host/RenderReference.h"

namespace udn::test {
namespace {

using standin::FrameJob;

// INT_LO and INT_HI are the extremes of A_long. A request spanning both is 2^32 - 1 wide, which no
// longer fits an A_long, so a width taken as right - left in that type would overflow.
constexpr A_long INT_LO = std::numeric_limits<A_long>::min();
constexpr A_long INT_HI = std::numeric_limits<A_long>::max();
// 2^28. The rows below place 4 x 4 requests that touch plus and minus this coordinate, so keep
// their offsets inside it when changing them.
constexpr A_long LIMIT = 268435456;

// Intersection of two half-open rectangles. {-20, 11, 60, 12} and {0, 0, 40, 30} give {0, 11, 40,
// 12}.
PF_LRect meet(const PF_LRect& a, const PF_LRect& b)
{
    PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    // Rectangles that don't overlap come out inverted or flat here. Both cases, on either axis,
    // become the one empty rectangle {0, 0, 0, 0}, so a 0 x 7 layer gives no 7-pixel height to the
    // reference.
    if (r.right <= r.left || r.bottom <= r.top) r = {0, 0, 0, 0};
    return r;
}

// Restates the expected downsample rule for the reference render: {1, 3} gives 0.333 and {3, 4}
// gives 0.75, while {0, 5} and {3, 0} both give 1. Testing den first also keeps the division away
// from zero.
double factor(const PF_RationalScale& s)
{
    return s.num > 0 && s.den != 0 ? static_cast<double>(s.num) / static_cast<double>(s.den) : 1.0;
}

class OddHostInputTest : public HostFixture {
protected:
    // Runs before each test body, and so ahead of the first setControls on host.params().
    void SetUp() override { setUpParams(); }

    // Renders one frame and checks it against the engine's pixels for the input the host checked out.
    void renderAndCheck(const WarpParams& warp, const PF_LRect& request, double seconds)
    {
        // The controls go in before the frame is made and pre-rendered, so both render calls see
        // this warp. A failed ASSERT below leaves only this helper; the calling loop goes on with
        // its next row.
        setControls(host.params(), warp);
        std::unique_ptr<FrameJob> frame = host.newFrame(request);
        ASSERT_EQ(host.preRender(*frame), PF_Err_NONE);
        // Kept from pre-render because it decides below whether a frame without output pixels was
        // legitimate.
        const PF_LRect result = frame->preRenderOutput.result_rect;
        ASSERT_EQ(host.smartRender(*frame), PF_Err_NONE);
        // Checked before the early return, so frames that render nothing must also give back each
        // layer checkout.
        EXPECT_EQ(frame->layerPixelCheckins, frame->layerPixelCheckouts);
        const standin::PixelWorld* out = frame->output();
        if (out == nullptr || out->width() == 0 || out->height() == 0) {
            // Nothing to render: the result rectangle was empty (the host hands out no pixels for it).
            EXPECT_TRUE(result.right <= result.left || result.bottom <= result.top) << rectText(result);
            // Leaves before the code below dereferences out, which may be null here.
            return;
        }
        EXPECT_TRUE(out->paddingIntact());
        FramePlacement at;
        // Taken from the frame's own input data rather than from the table, so the fallback to 1
        // in factor applies to the same numbers the plug-in was given.
        at.downsampleX = factor(frame->inData.downsample_x);
        at.downsampleY = factor(frame->inData.downsample_y);
        // Stated by the caller instead of being divided out of the host time, since a time scale
        // of 0 has no quotient.
        at.time = seconds;
        at.layer = host.layerRect();
        // The reference sees only the pixels the plug-in asked for in its first layer request, cut
        // to the layer. Asking for too little input is therefore not noticed here as a difference.
        // at(0) throws, failing the test, if output was produced without a layer request.
        at.input = meet(frame->layerRequests.at(0).rect, at.layer);
        at.output = frame->outputRect();
        const std::unique_ptr<standin::PixelWorld> input = host.layerWorld(at.input);
        // The engine's rows are packed into the output's own pixel layout and compared byte for
        // byte, with no tolerance, so 8-bit, 16-bit and float frames share one check.
        EXPECT_EQ(pixelBytes(*out), packedRows(engineRows(warp, at, unpackedPixels(*input)), out->layout()));
    }
};

// The table doesn't say which rows must yield pixels: renderAndCheck accepts either an empty
// result rectangle or an exact match.
TEST_F(OddHostInputTest, OddWorldsDownsamplesRequestsAndTimesRenderOrDeclineCleanly)
{
    struct Row {
        const char* name;
        A_long layerW, layerH;
        PF_PixelFormat format;
        A_long padding;
        PF_RationalScale dsX, dsY;
        A_long time, timeScale;
        // The time the engine should see, worked out by hand: 12 / 24 is 0.5, -48 / 24 is -2, and
        // 12 with scale 0 is 0.
        double seconds;
        // The request; a width of -1 asks for the layer's own rectangle.
        PF_LRect request;
    };
    // Only right == -1 is tested below, so a real request in the table must not end at column -1.
    const PF_LRect LAYER{0, 0, -1, 0};
    const Row rows[] = {
        {"1 x 1 layer", 1, 1, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5, LAYER},
        {"1-pixel column", 1, 9, PF_PixelFormat_ARGB32, 3, {1, 1}, {1, 1}, 12, 24, 0.5, LAYER},
        {"1-pixel row", 9, 1, PF_PixelFormat_ARGB64, 3, {1, 1}, {1, 1}, 12, 24, 0.5, LAYER},
        {"empty layer: the input checkout is empty", 0, 0, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5,
         {-5, -5, 5, 5}},
        {"layer of width 0", 0, 7, PF_PixelFormat_ARGB32, 3, {1, 1}, {1, 1}, 12, 24, 0.5, {-5, -5, 5, 5}},
        {"rows without padding", 23, 17, PF_PixelFormat_ARGB128, 0, {1, 1}, {1, 1}, 12, 24, 0.5, LAYER},
        {"8-bit rows padded by 7 pixels", 23, 17, PF_PixelFormat_ARGB32, 7, {1, 1}, {1, 1}, 12, 24, 0.5, LAYER},
        {"16-bit rows padded by 1 pixel", 23, 17, PF_PixelFormat_ARGB64, 1, {1, 1}, {1, 1}, 12, 24, 0.5, LAYER},
        {"downsample 1/3", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 3}, {1, 3}, 12, 24, 0.5, LAYER},
        {"downsample 1/8", 40, 30, PF_PixelFormat_ARGB32, 3, {1, 8}, {1, 8}, 12, 24, 0.5, LAYER},
        {"downsample 1/3 across, 1/8 down", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 3}, {1, 8}, 12, 24, 0.5, LAYER},
        {"downsample 2/6 across, 3/4 down", 40, 30, PF_PixelFormat_ARGB64, 3, {2, 6}, {3, 4}, 12, 24, 0.5, LAYER},
        {"a factor with num 0 counts as 1", 20, 10, PF_PixelFormat_ARGB128, 3, {0, 5}, {1, 1}, 12, 24, 0.5, LAYER},
        {"a factor with den 0 counts as 1", 20, 10, PF_PixelFormat_ARGB128, 3, {1, 1}, {3, 0}, 12, 24, 0.5, LAYER},
        {"one pixel of the layer", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5, {17, 11, 18, 12}},
        {"a 1-pixel strip across the layer", 40, 30, PF_PixelFormat_ARGB32, 3, {1, 1}, {1, 1}, 12, 24, 0.5,
         {-20, 11, 60, 12}},
        {"request of the whole int range", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5,
         {INT_LO, INT_LO, INT_HI, INT_HI}},
        {"request at the coordinate limit", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5,
         {LIMIT - 4, LIMIT - 4, LIMIT, LIMIT}},
        {"request at the negative limit", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5,
         {-LIMIT, -LIMIT, -LIMIT + 4, -LIMIT + 4}},
        {"request far outside the layer", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5,
         {100000, -100000, 100010, -99990}},
        {"empty request", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5, {10, 10, 10, 20}},
        {"inverted request", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 24, 0.5, {20, 20, 10, 10}},
        {"time scale 0 means time 0", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, 12, 0, 0.0, LAYER},
        {"negative time", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, -48, 24, -2.0, LAYER},
        {"time near the end of the int range", 40, 30, PF_PixelFormat_ARGB128, 3, {1, 1}, {1, 1}, INT_LO, 1,
         static_cast<double>(INT_LO), LAYER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setLayer(patternLayer(row.layerW, row.layerH));
        host.setPixelFormat(row.format);
        host.setRowPadding(row.padding);
        host.setDownsample(row.dsX, row.dsY);
        host.setTime(row.time, 1, 240, row.timeScale);
        // Read after the setters above, so that it describes this row's layer and not the previous
        // one's.
        const PF_LRect request = row.request.right == -1 ? host.layerRect() : row.request;
        // Relies on the edge mode constants being consecutive, with Transparent first and Wrap
        // last.
        for (int edge = UDN_EDGE_TRANSPARENT; edge <= UDN_EDGE_WRAP; ++edge) {
            SCOPED_TRACE("edge mode " + std::to_string(edge));
            WarpParams warp = busyWarp();
            warp.edgeMode = edge;
            renderAndCheck(warp, request, row.seconds);
        }
    }
}

// Each row changes a fresh busyWarp. Some set a second control as well, so that the extreme is met
// in a chosen mode: the seed row selects Noise, whose levels are hashed from the seed.
TEST_F(OddHostInputTest, EveryControlAtBothEndsOfItsRangeRenders)
{
    struct Row {
        const char* name;
        std::function<void(WarpParams&)> set;
    };
    const Row rows[] = {
        {"Wave Type first", [](WarpParams& w) { w.waveType = UDN_WAVE_SINE; }},
        {"Wave Type last", [](WarpParams& w) { w.waveType = UDN_WAVE_SMOOTH_NOISE; }},
        {"Wave Height -10000", [](WarpParams& w) { w.height = -10000.0; }},
        {"Wave Height 10000", [](WarpParams& w) { w.height = 10000.0; }},
        {"Wave Height 0", [](WarpParams& w) { w.height = 0.0; }},
        {"Wave Width 1, Noise", [](WarpParams& w) { w.width = 1.0; w.waveType = UDN_WAVE_NOISE; }},
        {"Wave Width 10000", [](WarpParams& w) { w.width = 10000.0; }},
        {"Direction -32000.5", [](WarpParams& w) { w.direction = -32000.5; }},
        {"Direction 32000", [](WarpParams& w) { w.direction = 32000.0; }},
        {"Wave Speed -100", [](WarpParams& w) { w.speed = -100.0; }},
        {"Wave Speed 100, Smooth Noise", [](WarpParams& w) { w.speed = 100.0; w.waveType = UDN_WAVE_SMOOTH_NOISE; }},
        {"Pinning first", [](WarpParams& w) { w.pinMode = UDN_PIN_NONE; }},
        {"Pinning last", [](WarpParams& w) { w.pinMode = UDN_PIN_START_RADIAL; }},
        {"Phase -32000", [](WarpParams& w) { w.phase = -32000.0; }},
        {"Antialiasing Low", [](WarpParams& w) { w.antialiasing = 0; }},
        {"Start Point far up left", [](WarpParams& w) { w.startX = -30000.0; w.startY = -30000.0; w.pinMode = UDN_PIN_START_LINE; }},
        {"Start Point far down right", [](WarpParams& w) { w.startX = 30000.0; w.startY = 30000.0; w.pinMode = UDN_PIN_START_BOTH; }},
        {"Falloff Start and Length 0", [](WarpParams& w) { w.falloffStart = 0.0; w.falloffLength = 0.0; w.pinMode = UDN_PIN_START_RADIAL; }},
        {"Falloff Start and Length 30000", [](WarpParams& w) { w.falloffStart = 30000.0; w.falloffLength = 30000.0; w.pinMode = UDN_PIN_START_RADIAL; }},
        {"Falloff Curve last, inverted", [](WarpParams& w) { w.falloffCurve = UDN_CURVE_EASE_OUT; w.invertFalloff = 1; }},
        {"Pin Strength 0", [](WarpParams& w) { w.pinStrength = 0.0; }},
        {"Pin Strength 100%, overlay", [](WarpParams& w) { w.pinStrength = 1.0; w.showFalloff = 1; }},
        {"custom Falloff Direction 32000", [](WarpParams& w) { w.customFalloffDirection = 1; w.falloffDirection = 32000.0; w.pinMode = UDN_PIN_START_LINE; }},
        {"Edge Pixels last, no expansion", [](WarpParams& w) { w.edgeMode = UDN_EDGE_WRAP; w.expandLayerBounds = 0; }},
        {"Sampling Bilinear", [](WarpParams& w) { w.bicubic = 0; }},
        {"Random Seed 100000, Noise", [](WarpParams& w) { w.seed = 100000; w.waveType = UDN_WAVE_NOISE; }},
    };
    host.setLayer(patternLayer(40, 30));
    host.setPixelFormat(PF_PixelFormat_ARGB128);
    // 12 / 24 is the 0.5 seconds passed to renderAndCheck below; the two must change together.
    host.setTime(12, 1, 240, 24);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so one row's extreme never carries over into the next.
        WarpParams warp = busyWarp();
        row.set(warp);
        // A request a little larger than the layer; with Wave Height 10000 the output may grow far beyond it.
        renderAndCheck(warp, {-6, -6, 46, 36}, 0.5);
    }
}

}  // namespace
}  // namespace udn::test
