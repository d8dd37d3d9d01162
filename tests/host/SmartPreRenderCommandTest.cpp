// Smart pre-render through the entry point: what it stores for smart render, the rectangles it asks for and
// reports, the cache-key mix-in, and its failures.
#include <cstring>
#include <string>

#include "engine/UDNTypes.h"
#include "host/ParamDefs.h"
#include "host/SmartPreRender.h"
#include "tests/host/HostFixture.h"
#include "tests/setup/WarpParamsChecks.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;
using standin::FaultKind;
using standin::FrameJob;

constexpr PF_LRect LAYER = makeRect(0, 0, 64, 48);

// Each test begins with default parameters and a 64 by 48 layer, the same extent as LAYER, so
// requesting LAYER means requesting the whole input.
class SmartPreRenderCommandTest : public HostFixture {
protected:
    void SetUp() override
    {
        setUpParams();
        host.setLayer(patternLayer(64, 48));
    }

    // Follows the untyped pointer without a null check, so use it only after a pre-render that
    // succeeded. The reference points to data held for the frame, so keep the frame while using
    // it.
    const PreRenderData& stored(const FrameJob& frame)
    {
        return *static_cast<const PreRenderData*>(frame.preRenderOutput.pre_render_data);
    }

    // Checks the result with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The frame is therefore returned even on a mismatch, and tests of failures can look at
    // its output.
    std::unique_ptr<FrameJob> preRendered(const PF_LRect& request, PF_Err expected = PF_Err_NONE)
    {
        std::unique_ptr<FrameJob> frame = host.newFrame(request);
        EXPECT_EQ(host.preRender(*frame), expected);
        return frame;
    }
};

// Copies the number's object bytes, so a comparison is exact to the bit. It tells 0.0 from -0.0,
// which == does not.
std::vector<std::uint8_t> bytesOf(double value)
{
    std::vector<std::uint8_t> bytes(sizeof(value));
    std::memcpy(bytes.data(), &value, sizeof(value));
    return bytes;
}

// Defaults: Sine, height 10 travelling right, so the wave moves pixels only vertically, by up to 10.
TEST_F(SmartPreRenderCommandTest, DefaultsAskForTheReachAndReportTheGrownOutput)
{
    host.setTime(60, 2, 240, 24);
    std::unique_ptr<FrameJob> frame = host.newFrame(LAYER);
    // Settings unlike a zeroed request, so that a rectangle sent on without the rest of the host's
    // request would be noticed.
    frame->preRenderInput.output_request.field = 2;
    frame->preRenderInput.output_request.channel_mask = 0x5;
    frame->preRenderInput.output_request.preserve_rgb_of_zero_alpha = 1;
    ASSERT_EQ(host.preRender(*frame), PF_Err_NONE);

    // The request: the output rectangle grown by the vertical reach 10 plus 3, and by 3 sideways; the rest
    // of the host's request is passed on as it came.
    ASSERT_EQ(frame->layerRequests.size(), 1u);
    const PF_RenderRequest& request = frame->layerRequests[0];
    // Top is 0 - 10 - 3 = -13 and bottom is 48 + 10 + 3 = 61; the sides move by 3 alone, to -3 and
    // 67.
    EXPECT_TRUE(sameRect(request.rect, makeRect(-3, -13, 67, 61))) << rectText(request.rect);
    EXPECT_EQ(request.field, 2);
    EXPECT_EQ(request.channel_mask, 0x5);
    EXPECT_EQ(request.preserve_rgb_of_zero_alpha, 1);
    // The input layer, checkout id 0, at the render time.
    ASSERT_EQ(frame->layerCheckoutCalls.size(), 1u);
    const standin::LayerCheckoutCall& call = frame->layerCheckoutCalls[0];
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.checkoutId, 0);
    EXPECT_EQ(call.time, 60);
    EXPECT_EQ(call.timeStep, 2);
    EXPECT_EQ(call.timeScale, 24u);

    // Expand Layer Bounds is on with transparent edges: the output may grow by 10 + 1 above and below.
    const PF_PreRenderOutput& out = frame->preRenderOutput;
    EXPECT_TRUE(sameRect(out.max_result_rect, makeRect(0, -11, 64, 59))) << rectText(out.max_result_rect);
    // The result is the request cut to the maximum. The host asked for the layer and no more, so
    // the extra 11 rows above and below appear in the maximum but not here.
    EXPECT_TRUE(sameRect(out.result_rect, LAYER)) << rectText(out.result_rect);
    EXPECT_EQ(out.solid, 0);
    EXPECT_EQ(out.flags, 0);
    // Must hold before stored() is called below, which would otherwise follow a null pointer.
    ASSERT_NE(out.pre_render_data, nullptr);
    EXPECT_NE(out.delete_pre_render_data_func, nullptr);

    const PreRenderData& data = stored(*frame);
    EXPECT_EQ(data.downsampleX, 1.0);
    EXPECT_EQ(data.downsampleY, 1.0);
    // Tick 60 at 24 per second is 2.5 s.
    EXPECT_EQ(data.time, 2.5);
    EXPECT_TRUE(sameRect(data.inputMaxRect, LAYER));
    EXPECT_TRUE(sameRect(data.inputResultRect, LAYER));
    EXPECT_TRUE(sameRect(data.outputResultRect, LAYER));
    EXPECT_EQ(data.warp.height, 10.0);
    EXPECT_EQ(data.warp.width, 40.0);
    EXPECT_EQ(data.warp.falloffLength, 200.0);
    EXPECT_EQ(data.warp.pinStrength, 1.0);
    EXPECT_EQ(data.warp.expandLayerBounds, 1);
    EXPECT_EQ(data.warp.bicubic, 1);
    // Every parameter was read at the render time and given back.
    EXPECT_EQ(host.checkoutTimes(PARAM_RANDOM_SEED), (std::vector<A_long>{60}));
}

// The values differ from the defaults in each field, so a control that is not read, or lands in
// another's field, changes the outcome. Popup choices count from 1 and engine values from 0:
// Triangle is choice 3 and engine value 2. The percentage becomes a fraction, 37.5 to 0.375. The
// numbers have exact binary forms, so conversion adds no rounding.
TEST_F(SmartPreRenderCommandTest, EveryControlLandsInItsFieldInEngineTerms)
{
    host.params().setValue(PARAM_WAVE_TYPE, 3);  // Triangle
    host.params().setValue(PARAM_WAVE_HEIGHT, 25.5);
    host.params().setValue(PARAM_WAVE_WIDTH, 80.25);
    host.params().setValue(PARAM_DIRECTION, 45.5);
    host.params().setValue(PARAM_WAVE_SPEED, -2.5);
    host.params().setValue(PARAM_PINNING, 14);  // Start Line (Both Sides)
    host.params().setValue(PARAM_PHASE, 30.25);
    host.params().setValue(PARAM_ANTIALIASING, 3);  // High
    host.params().setPoint(PARAM_START_POINT, 12.5, -7.25);
    host.params().setValue(PARAM_FALLOFF_START, 5.5);
    host.params().setValue(PARAM_FALLOFF_LENGTH, 50.75);
    host.params().setValue(PARAM_FALLOFF_CURVE, 4);  // Ease Out
    host.params().setValue(PARAM_PIN_STRENGTH, 37.5);
    host.params().setValue(PARAM_INVERT_FALLOFF, 1);
    host.params().setValue(PARAM_CUSTOM_FALLOFF_DIRECTION, 1);
    host.params().setValue(PARAM_FALLOFF_DIRECTION, 180.5);
    host.params().setValue(PARAM_SHOW_FALLOFF, 1);
    host.params().setValue(PARAM_EDGE_PIXELS, 3);  // Mirror
    host.params().setValue(PARAM_EXPAND_LAYER_BOUNDS, 0);
    host.params().setValue(PARAM_SAMPLING, 1);  // Bilinear
    host.params().setValue(PARAM_RANDOM_SEED, 4321);

    std::unique_ptr<FrameJob> frame = preRendered(LAYER);
    const WarpParams& w = stored(*frame).warp;
    udn::WarpParams expected = udn_test::zeroParams();
    expected.waveType = UDN_WAVE_TRIANGLE;
    expected.height = 25.5;
    expected.width = 80.25;
    expected.direction = 45.5;
    expected.speed = -2.5;
    expected.pinMode = UDN_PIN_START_BOTH;
    expected.phase = 30.25;
    expected.antialiasing = 2;
    expected.startX = 12.5;
    expected.startY = -7.25;
    expected.falloffStart = 5.5;
    expected.falloffLength = 50.75;
    expected.falloffCurve = UDN_CURVE_EASE_OUT;
    expected.pinStrength = 0.375;
    expected.invertFalloff = 1;
    expected.customFalloffDirection = 1;
    expected.falloffDirection = 180.5;
    expected.showFalloff = 1;
    expected.edgeMode = UDN_EDGE_MIRROR;
    expected.expandLayerBounds = 0;
    expected.bicubic = 0;
    expected.seed = 4321;
    udn_test::expectSameParams(w, expected);
}

// Choices 4, 9 and 12 are separators and 16 lies past the last entry; they all mean no pinning.
// Real entries must skip the separators before them: choice 10 has two in front, so its engine
// mode is 10 - 1 - 2 = 7.
TEST_F(SmartPreRenderCommandTest, PinningChoicesIncludingSeparators)
{
    struct Row {
        A_long choice;
        int pinMode;
    };
    const Row rows[] = {{1, UDN_PIN_NONE},  {4, UDN_PIN_NONE},       {9, UDN_PIN_NONE},
                        {12, UDN_PIN_NONE}, {3, UDN_PIN_CENTER},     {15, UDN_PIN_START_RADIAL},
                        {16, UDN_PIN_NONE}, {10, UDN_PIN_HORIZONTAL}};
    for (const Row& row : rows) {
        SCOPED_TRACE("choice " + std::to_string(row.choice));
        host.params().setValue(PARAM_PINNING, row.choice);
        std::unique_ptr<FrameJob> frame = preRendered(LAYER);
        EXPECT_EQ(stored(*frame).warp.pinMode, row.pinMode);
    }
}

TEST_F(SmartPreRenderCommandTest, DownsamplingScalesTheStartPointToFullResolution)
{
    struct Row {
        const char* name;
        PF_RationalScale x, y;
        double factorX, factorY, startX, startY;
    };
    // The start point is divided by the factor on its own axis. At half resolution 100 / 0.5 = 200
    // and 60 / 0.5 = 120; at two thirds 100 becomes 150 and 60 becomes 90. A scale with a zero or
    // negative part counts as 1, which keeps the division defined.
    const Row rows[] = {
        {"half resolution", scaleOf(1, 2), scaleOf(1, 2), 0.5, 0.5, 200, 120},
        {"quarter across, full down", scaleOf(1, 4), scaleOf(1, 1), 0.25, 1, 400, 60},
        {"two thirds", scaleOf(2, 3), scaleOf(2, 3), 2.0 / 3.0, 2.0 / 3.0, 150, 90},
        {"num 0 counts as 1", scaleOf(0, 2), scaleOf(1, 2), 1, 0.5, 100, 120},
        {"den 0 counts as 1", scaleOf(1, 0), scaleOf(-1, 2), 1, 1, 100, 60},
    };
    host.params().setPoint(PARAM_START_POINT, 100, 60);  // layer ds, as the host shows it
    host.params().setValue(PARAM_FALLOFF_START, 30);
    host.params().setValue(PARAM_FALLOFF_LENGTH, 70);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setDownsample(row.x, row.y);
        std::unique_ptr<FrameJob> frame = preRendered(host.layerRect());
        const PreRenderData& data = stored(*frame);
        EXPECT_EQ(data.downsampleX, row.factorX);
        EXPECT_EQ(data.downsampleY, row.factorY);
        // Dividing by two thirds may be off in the last bit, so the start point gets a tolerance
        // while the factors are compared exactly.
        EXPECT_DOUBLE_EQ(data.warp.startX, row.startX);
        EXPECT_DOUBLE_EQ(data.warp.startY, row.startY);
        // Falloff distances are full-resolution already.
        EXPECT_EQ(data.warp.falloffStart, 30.0);
        EXPECT_EQ(data.warp.falloffLength, 70.0);
    }
}

TEST_F(SmartPreRenderCommandTest, TimeInSecondsAndZeroWithoutATimeScale)
{
    struct Row {
        const char* name;
        A_long currentTime;
        A_u_long timeScale;
        double seconds;
    };
    // The negative row gives -30 / 24 = -1.25, so time before zero keeps its sign. A time scale of
    // 0 would mean dividing by zero; it yields 0 seconds whatever the current time is.
    const Row rows[] = {
        {"whole seconds", 48, 24, 2.0},
        {"fraction", 9, 4, 2.25},
        {"negative time", -30, 24, -1.25},
        {"time scale 0", 1000, 0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setTime(row.currentTime, 1, 240, row.timeScale);
        std::unique_ptr<FrameJob> frame = preRendered(LAYER);
        EXPECT_EQ(stored(*frame).time, row.seconds);
    }
}

// Phase 0 and speed 1 at 2.25 s: -2.25 cycles. The periodic shapes key on the fraction only, the noise shapes
// on the whole count.
TEST_F(SmartPreRenderCommandTest, PhaseMixedIntoTheCacheKey)
{
    struct Row {
        const char* name;
        A_long waveType;  // popup choice
        A_long currentTime;
        A_u_long timeScale;
        double phase;     // degrees
        double expected;  // the double whose 8 bytes the host receives
    };
    // At 9 / 4 = 2.25 s the count is -2.25 cycles, and its fraction above the next lower whole
    // number is -2.25 + 3 = 0.75. One second later, -3.25 + 4 gives 0.75 again. The sawtooth's 90
    // degrees add a quarter cycle: 0.25 - 2.25 = -2, whose fraction is 0. Noise does not repeat
    // from cycle to cycle, so -2.25 and -3.25 must stay distinct keys.
    const Row rows[] = {
        {"sine", 1, 9, 4, 0, 0.75},
        {"sine one cycle later keys the same", 1, 13, 4, 0, 0.75},
        {"sawtooth with a quarter-cycle phase", 4, 9, 4, 90, 0.0},
        {"uncircle at time 0", 7, 0, 4, 0, 0.0},
        {"noise", 8, 9, 4, 0, -2.25},
        {"smooth noise one cycle later differs", 9, 13, 4, 0, -3.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.params().setValue(PARAM_WAVE_TYPE, row.waveType);
        host.params().setValue(PARAM_PHASE, row.phase);
        host.setTime(row.currentTime, 1, 240, row.timeScale);
        std::unique_ptr<FrameJob> frame = preRendered(LAYER);
        ASSERT_EQ(frame->mixedIn.size(), 1u);
        // The comparison is by bytes, so the rows that expect 0.0 also demand a positive zero; a
        // -0.0 would give the host a different key for the same picture.
        EXPECT_EQ(frame->mixedIn[0], bytesOf(row.expected));
    }
}

TEST_F(SmartPreRenderCommandTest, HostWithoutMixInGetsNoneAndNoError)
{
    std::unique_ptr<FrameJob> frame = host.newFrame(LAYER);
    // Clears the pointer in this frame's own callback table, so the plug-in has to test it before
    // calling.
    frame->preRenderCallbacks.GuidMixInPtr = nullptr;
    EXPECT_EQ(host.preRender(*frame), PF_Err_NONE);
    EXPECT_TRUE(frame->mixedIn.empty());
    EXPECT_EQ(host.faults().calls(Callback::GuidMixIn), 0);
    EXPECT_NE(frame->preRenderOutput.pre_render_data, nullptr);
}

TEST_F(SmartPreRenderCommandTest, FailingMixInDoesNotFailThePreRender)
{
    Fault fault;
    fault.error = 0x4321;
    host.faults().inject(Callback::GuidMixIn, fault);
    // The default expected result is PF_Err_NONE, so this call is also the check that the mix-in's
    // error code was dropped.
    std::unique_ptr<FrameJob> frame = preRendered(LAYER);
    EXPECT_EQ(host.faults().calls(Callback::GuidMixIn), 1);
    EXPECT_NE(frame->preRenderOutput.pre_render_data, nullptr);
}

// Unlike an error code, an exception here ends the command, and bad_alloc becomes
// PF_Err_OUT_OF_MEMORY. The output has to be filled in after the mix-in, or the host would be left
// with rectangles or a record from a pre-render that failed.
TEST_F(SmartPreRenderCommandTest, MixInThatThrowsLeavesTheOutputAlone)
{
    Fault fault;
    fault.kind = FaultKind::ThrowBadAlloc;
    host.faults().inject(Callback::GuidMixIn, fault);
    std::unique_ptr<FrameJob> frame = preRendered(LAYER, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(frame->preRenderOutput.pre_render_data, nullptr);
    EXPECT_EQ(frame->preRenderOutput.delete_pre_render_data_func, nullptr);
    EXPECT_TRUE(sameRect(frame->preRenderOutput.result_rect, makeRect(0, 0, 0, 0)));
    EXPECT_TRUE(sameRect(frame->preRenderOutput.max_result_rect, makeRect(0, 0, 0, 0)));
}

TEST_F(SmartPreRenderCommandTest, GpuPossibleOnlyWithAFrameworkAndDeviceData)
{
    struct Row {
        const char* name;
        A_long whatGpu;
        bool gpuData;
        A_short flags;
    };
    const Row rows[] = {
        {"no framework", PF_GPU_Framework_NONE, true, 0},
        {"no device data", PF_GPU_Framework_OPENCL, false, 0},
        {"OpenCL", PF_GPU_Framework_OPENCL, true, PF_RenderOutputFlag_GPU_RENDER_POSSIBLE},
        {"CUDA", PF_GPU_Framework_CUDA, true, PF_RenderOutputFlag_GPU_RENDER_POSSIBLE},
        {"Metal", PF_GPU_Framework_METAL, true, PF_RenderOutputFlag_GPU_RENDER_POSSIBLE},
    };
    // Only the address is used, as some non-null device data; the value behind it has no meaning.
    int deviceData = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<FrameJob> frame = host.newFrame(LAYER);
        frame->preRenderInput.what_gpu = row.whatGpu;
        frame->preRenderInput.gpu_data = row.gpuData ? &deviceData : nullptr;
        ASSERT_EQ(host.preRender(*frame), PF_Err_NONE);
        EXPECT_EQ(frame->preRenderOutput.flags, row.flags);
        EXPECT_EQ(frame->preRenderOutput.solid, 0);
    }
}

// Each row sets edge mode, expansion and wave height, then traces one request to three rectangles:
// what is asked of the input, the largest possible output, and the part of the request inside that
// maximum.
TEST_F(SmartPreRenderCommandTest, RequestsAndResults)
{
    struct Row {
        const char* name;
        A_long edgePixels;
        A_long expand;
        double height;
        PF_LRect request;
        PF_LRect inputRequest;
        PF_LRect max;
        PF_LRect result;
    };
    // In the second row the request's top of -20 becomes -20 - 10 - 3 = -33 for the input, while
    // the result stops at the maximum's top, -11. Mirror and wrap around ignore the expand setting
    // and keep the layer's extent. Wrap around with a wave may need pixels from anywhere, so it
    // asks for 16777216 (2 to the 24th) in each direction; with height 0 it needs just the margin
    // of 3, so 16 becomes 13.
    const Row rows[] = {
        {"tile inside the layer", 1, 1, 10, makeRect(16, 8, 32, 24), makeRect(13, -5, 35, 37),
         makeRect(0, -11, 64, 59), makeRect(16, 8, 32, 24)},
        {"request beyond the layer keeps the grown part", 1, 1, 10, makeRect(0, -20, 64, 10),
         makeRect(-3, -33, 67, 23),
         makeRect(0, -11, 64, 59), makeRect(0, -11, 64, 10)},
        {"no overlap with the maximum", 1, 1, 10, makeRect(1000, 1000, 1100, 1100), makeRect(997, 987, 1103, 1113),
         makeRect(0, -11, 64, 59), makeRect(0, 0, 0, 0)},
        {"mirror keeps the layer's extent", 3, 1, 10, makeRect(0, -20, 64, 10), makeRect(-3, -33, 67, 23), LAYER,
         makeRect(0, 0, 64, 10)},
        {"wrap around asks for the whole layer", 4, 1, 10, makeRect(16, 8, 32, 24),
         makeRect(-16777216, -16777216, 16777216, 16777216), LAYER, makeRect(16, 8, 32, 24)},
        {"wrap around without a wave grows by the margin", 4, 1, 0, makeRect(16, 8, 32, 24), makeRect(13, 5, 35, 27),
         LAYER, makeRect(16, 8, 32, 24)},
        {"expand off", 1, 0, 10, makeRect(0, -20, 64, 10), makeRect(-3, -33, 67, 23), LAYER, makeRect(0, 0, 64, 10)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.params().setValue(PARAM_EDGE_PIXELS, row.edgePixels);
        host.params().setValue(PARAM_EXPAND_LAYER_BOUNDS, row.expand);
        host.params().setValue(PARAM_WAVE_HEIGHT, row.height);
        std::unique_ptr<FrameJob> frame = preRendered(row.request);
        ASSERT_EQ(frame->layerRequests.size(), 1u);
        EXPECT_TRUE(sameRect(frame->layerRequests[0].rect, row.inputRequest))
            << rectText(frame->layerRequests[0].rect);
        EXPECT_TRUE(sameRect(frame->preRenderOutput.max_result_rect, row.max))
            << rectText(frame->preRenderOutput.max_result_rect);
        EXPECT_TRUE(sameRect(frame->preRenderOutput.result_rect, row.result))
            << rectText(frame->preRenderOutput.result_rect);
        // The stored rectangle must match the reported one, since smart render works from the
        // record.
        EXPECT_TRUE(sameRect(stored(*frame).outputResultRect, row.result));
        // An empty result is still a success: the row without overlap gets a record like the
        // others.
        ASSERT_NE(frame->preRenderOutput.pre_render_data, nullptr);
    }
}

// 21 values are read: indices 1 to 8, 10 to 18 and 21 to 24.
constexpr int PARAMS_READ = 21;

// Reading goes on after a failure. The first 4 of the 21 reads succeed and the other 17 fail, with
// 0x6100 up to 0x6110; the first code is the one returned.
TEST_F(SmartPreRenderCommandTest, ParameterCheckoutErrorReadsAllAndReturnsTheFirst)
{
    Fault fault;
    fault.error = 0x6100;
    fault.errorStep = 1;  // the second failure answers 0x6101, and so on
    fault.passFirst = 4;
    host.faults().inject(Callback::CheckoutParam, fault);
    std::unique_ptr<FrameJob> frame = preRendered(LAYER, 0x6100);

    EXPECT_EQ(host.faults().calls(Callback::CheckoutParam), PARAMS_READ);
    // The parameter error is acted on before the input layer is requested.
    EXPECT_EQ(host.faults().calls(Callback::CheckoutLayer), 0);
    EXPECT_EQ(frame->preRenderOutput.pre_render_data, nullptr);
    EXPECT_EQ(frame->preRenderOutput.delete_pre_render_data_func, nullptr);
    EXPECT_TRUE(sameRect(frame->preRenderOutput.max_result_rect, makeRect(0, 0, 0, 0)));
    EXPECT_TRUE(frame->mixedIn.empty());
}

TEST_F(SmartPreRenderCommandTest, StartPointCheckoutErrorIsReportedToo)
{
    Fault fault;
    fault.error = 0x6200;
    // Indices 1 to 8 are read first and index 9 is not read, so the ninth read is index 10.
    fault.passFirst = 8;  // the Start Point is the ninth value read
    fault.failCount = 1;
    host.faults().inject(Callback::CheckoutParam, fault);
    std::unique_ptr<FrameJob> frame = preRendered(LAYER, 0x6200);
    EXPECT_EQ(host.faults().calls(Callback::CheckoutParam), PARAMS_READ);
    // The refused read leaves no checkout time, while the random seed, which comes later in the
    // order, was still read once.
    EXPECT_EQ(host.checkoutTimes(PARAM_START_POINT).size(), 0u);
    EXPECT_EQ(host.checkoutTimes(PARAM_RANDOM_SEED).size(), 1u);
    EXPECT_EQ(frame->preRenderOutput.pre_render_data, nullptr);
}

TEST_F(SmartPreRenderCommandTest, InputCheckoutFailureIsTheResult)
{
    struct Row {
        const char* name;
        FaultKind kind;
        PF_Err error;
        PF_Err expected;
    };
    // An error code from the host passes through unchanged. Exceptions are turned into codes at
    // the entry point: bad_alloc into the out-of-memory error, anything else into
    // PF_Err_INTERNAL_STRUCT_DAMAGED.
    const Row rows[] = {
        {"error code", FaultKind::Error, 0x6300, 0x6300},
        {"out of memory thrown", FaultKind::ThrowBadAlloc, 0, PF_Err_OUT_OF_MEMORY},
        {"other exception", FaultKind::ThrowOther, 0, PF_Err_INTERNAL_STRUCT_DAMAGED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fault fault;
        fault.kind = row.kind;
        fault.error = row.error;
        host.faults().inject(Callback::CheckoutLayer, fault);
        std::unique_ptr<FrameJob> frame = preRendered(LAYER, row.expected);
        EXPECT_EQ(frame->preRenderOutput.pre_render_data, nullptr);
        EXPECT_TRUE(sameRect(frame->preRenderOutput.result_rect, makeRect(0, 0, 0, 0)));
        EXPECT_TRUE(frame->mixedIn.empty());
        // Removes this row's fault so that the next row starts with a working callback.
        host.faults().clear(Callback::CheckoutLayer);
    }
}

TEST_F(SmartPreRenderCommandTest, MissingRecordsAreRefused)
{
    PF_InData in = host.inData();
    PF_PreRenderInput input{};
    PF_PreRenderOutput output{};
    // Zeroed, so its layer checkout pointer is null; that is the callback missing in the third
    // call.
    PF_PreRenderCallbacks noLayer{};
    PF_PreRenderExtra withoutInput{};
    withoutInput.output = &output;
    withoutInput.cb = &noLayer;
    // Copied before the input is added, so the two records differ in that one pointer and each
    // call meets a single fault.
    PF_PreRenderExtra withoutCallback = withoutInput;
    withoutCallback.input = &input;
    EXPECT_EQ(host.effectMain(PF_Cmd_SMART_PRE_RENDER, &in, nullptr, nullptr, nullptr, nullptr),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.effectMain(PF_Cmd_SMART_PRE_RENDER, &in, nullptr, nullptr, nullptr, &withoutInput),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.effectMain(PF_Cmd_SMART_PRE_RENDER, &in, nullptr, nullptr, nullptr, &withoutCallback),
              PF_Err_INVALID_CALLBACK);
    EXPECT_EQ(output.pre_render_data, nullptr);
    // The records are checked before any parameter is read, so a refused call leaves no checkout
    // to give back.
    EXPECT_EQ(host.faults().calls(Callback::CheckoutParam), 0);
}

TEST(PreRenderDataTest, NewRecordHoldsTheParameterDefaults)
{
    const PreRenderData data = defaultPreRenderData();
    const WarpParams& w = data.warp;
    // The parameters must stay the first member, so that the address of the record is also the
    // address of its warp.
    EXPECT_EQ(static_cast<const void*>(&data), static_cast<const void*>(&data.warp));
    // The expected values are in engine terms, so a default popup choice of 1 appears as 0 and
    // full pin strength as 1.0, not 100.
    udn::WarpParams expected = udn_test::zeroParams();
    expected.waveType = 0;
    expected.height = 10.0;
    expected.width = 40.0;
    expected.direction = 90.0;
    expected.speed = 1.0;
    expected.pinMode = 0;
    expected.phase = 0.0;
    expected.antialiasing = 1;
    expected.startX = 0.0;
    expected.startY = 0.0;
    expected.falloffStart = 0.0;
    expected.falloffLength = 200.0;
    expected.falloffCurve = 0;
    expected.pinStrength = 1.0;
    expected.invertFalloff = 0;
    expected.customFalloffDirection = 0;
    expected.falloffDirection = 90.0;
    expected.showFalloff = 0;
    expected.edgeMode = 0;
    expected.expandLayerBounds = 1;
    expected.bicubic = 1;
    expected.seed = 0;
    udn_test::expectSameParams(w, expected);
    EXPECT_EQ(data.downsampleX, 1.0);
    EXPECT_EQ(data.downsampleY, 1.0);
    EXPECT_EQ(data.time, 0.0);
    // The rectangles start empty, as they are known only once a frame is pre-rendered.
    EXPECT_TRUE(sameRect(data.inputMaxRect, makeRect(0, 0, 0, 0)));
    EXPECT_TRUE(sameRect(data.inputResultRect, makeRect(0, 0, 0, 0)));
    EXPECT_TRUE(sameRect(data.outputResultRect, makeRect(0, 0, 0, 0)));
    deletePreRenderData(nullptr);  // ignored
}

}  // namespace
}  // namespace udn::test
