// Smart render on the CPU through the entry points: every depth gives the engine's own pixels for the frame,
// whichever way the host runs the bands or splits the output, from any number of threads; and the checkouts,
// suites and failures behave on every path.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/FourCc.h"
#include "host/SmartPreRender.h"
#include "tests/host/ConcurrentFrames.h"
#include "tests/host/HostFixture.h"
#include "tests/host/RenderReference.h"
#include "tests/host/WorldSwap.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;
using standin::FaultKind;
using standin::FrameJob;
using standin::Withhold;
using standin::WorldLayout;

// Takes the larger left and top and the smaller right and bottom. Where the rectangles don't
// overlap, that gives an inverted or zero-sized one, which the check below replaces with zeros.
PF_LRect intersectRects(const PF_LRect& a, const PF_LRect& b)
{
    PF_LRect r = makeRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                          std::min(a.bottom, b.bottom));
    // Rectangles that merely touch count as empty too, because right and bottom are exclusive. A
    // layer of (0, 0, 40, 30) against (50, 50, 60, 60) gives left 50 and right 40, and so becomes
    // (0, 0, 0, 0).
    if (r.right <= r.left || r.bottom <= r.top) {
        r = makeRect(0, 0, 0, 0);
    }
    return r;
}

// Each test starts from the same state: a 40 x 30 pattern layer, the controls of warp, and half a
// second into the layer. Tests then change the host's settings and compare the frame with the
// engine's own rows or with another frame.
class SmartRenderTest : public HostFixture {
protected:
    void SetUp() override
    {
        setUpParams();
        host.setLayer(patternLayer(40, 30));
        setControls(host.params(), warp);
        host.setTime(12, 1, 240, 24);  // 0.5 s
    }

    // The output the effect can produce at the current settings, found by a pre-render of the layer.
    PF_LRect maxOutput()
    {
        // Only a pre-render runs here, on a throwaway frame. The answer depends on the
        // downsampling and controls set at the time of the call, so tests call this after changing
        // them. EXPECT is used because ASSERT needs a function that returns void.
        std::unique_ptr<FrameJob> probe = host.newFrame(host.layerRect());
        EXPECT_EQ(host.preRender(*probe), PF_Err_NONE);
        return probe->preRenderOutput.max_result_rect;
    }

    // What the frame's output must hold: the engine's rows over the input the host checked out for it.
    std::vector<std::uint8_t> expectedBytes(const FrameJob& frame, double time, bool lowQuality = false)
    {
        // The downsampling comes from the frame itself, but the layer rectangle and the input
        // world come from the host's current settings. Call this before changing the host for
        // another frame, or the two would describe different sizes.
        FramePlacement at;
        at.downsampleX = downsampleFactor(frame.inData.downsample_x);
        at.downsampleY = downsampleFactor(frame.inData.downsample_y);
        at.time = time;
        at.lowQuality = lowQuality;
        at.layer = host.layerRect();
        // The first layer request is the one pre-render made for this frame, and it may reach past
        // the layer. The host hands out just the part inside, so the engine must be given that
        // same part as its input.
        at.input = intersectRects(frame.layerRequests.at(0).rect, at.layer);
        at.output = frame.outputRect();
        const std::unique_ptr<standin::PixelWorld> input = host.layerWorld(at.input);
        // The expected rows are packed in the input world's layout, which follows the host's pixel
        // format. That matches the output only while both have the same depth.
        return packedRows(engineRows(warp, at, unpackedPixels(*input)), input->layout());
    }

    // The same values go into the host's parameters in SetUp and into the engine in expectedBytes.
    // A test that changes a parameter on the host alone can't use expectedBytes and needs another
    // frame as its reference.
    WarpParams warp = busyWarp();
};

TEST_F(SmartRenderTest, EachDepthGivesTheEnginesPixelsForTheFrame)
{
    struct Row {
        const char* name;
        PF_PixelFormat format;
        PF_RationalScale downsample;
        A_long quality;
    };
    const Row rows[] = {
        {"8-bit", PF_PixelFormat_ARGB32, scaleOf(1, 1), PF_Quality_HI},
        {"16-bit", PF_PixelFormat_ARGB64, scaleOf(1, 1), PF_Quality_HI},
        {"float", PF_PixelFormat_ARGB128, scaleOf(1, 1), PF_Quality_HI},
        {"float at half resolution", PF_PixelFormat_ARGB128, scaleOf(1, 2), PF_Quality_HI},
        {"8-bit at low quality", PF_PixelFormat_ARGB32, scaleOf(1, 1), PF_Quality_LO},
    };
    // The host is shared by the rows, so each row sets format, downsampling and quality again and
    // nothing carries over from the row before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setPixelFormat(row.format);
        host.setDownsample(row.downsample, row.downsample);
        host.setQuality(row.quality);
        // The largest output is asked for after the settings, since half resolution also halves
        // the rectangle.
        std::unique_ptr<FrameJob> frame = host.renderFrame(maxOutput());
        ASSERT_EQ(frame->preRenderResult, PF_Err_NONE);
        ASSERT_EQ(frame->renderResult, PF_Err_NONE);
        ASSERT_NE(frame->output(), nullptr);
        // One check-in for the one input checkout: a second would give back pixels the frame no
        // longer holds, and none would leave them with the plug-in.
        EXPECT_EQ(frame->layerPixelCheckins, 1);
        EXPECT_EQ(pixelBytes(*frame->output()), expectedBytes(*frame, 0.5, row.quality == PF_Quality_LO));
    }
}

// The wave grows the output beyond the 40 x 30 layer by its reach plus one: 6.5 along (cos 30, sin 30)
// degrees reaches 5.63 across and 3.25 down, so the output is 7 and 5 pixels larger on each side.
TEST_F(SmartRenderTest, OutputCoversTheGrownRectangle)
{
    // The request is exactly the grown rectangle: 5.63 + 1 rounds up to 7 and 3.25 + 1 to 5, so
    // the 40 x 30 layer becomes -7 to 47 across and -5 to 35 down, which is 54 x 40 pixels.
    std::unique_ptr<FrameJob> frame = host.renderFrame(makeRect(-7, -5, 47, 35));
    ASSERT_EQ(frame->renderResult, PF_Err_NONE);
    EXPECT_TRUE(sameRect(frame->preRenderOutput.max_result_rect, makeRect(-7, -5, 47, 35)));
    EXPECT_TRUE(sameRect(frame->outputRect(), makeRect(-7, -5, 47, 35))) << rectText(frame->outputRect());
    // The corner lies outside the reach of any layer pixel; the centre keeps some colour.
    const std::vector<float> bgra = frame->output()->bgra();
    // The floats run blue, green, red, alpha, so index 3 is the alpha of the first pixel, at (-7,
    // -5).
    EXPECT_EQ(bgra[3], 0.0f);
    // Row 20 and column 27 of the 54 pixel wide output give pixel 20 * 54 + 27 = 1107. With the
    // origin at (-7, -5) that is layer position (20, 15), the middle of the layer.
    const std::size_t centre = (static_cast<std::size_t>(20) * 54 + 27) * 4;
    EXPECT_GT(bgra[centre + 3], 0.0f);
}

TEST_F(SmartRenderTest, SameBitsWithTheHostIteratorAtEitherVersionOrWithout)
{
    struct Row {
        const char* name;
        bool withholdV2;
        bool withholdV1;
        A_long version;  // the suite version that runs the bands; 0 for our own threads
    };
    // The order of the rows matters. A withheld suite isn't given back between rows, so the second
    // row runs without version 2 and the third without either.
    const Row rows[] = {
        {"iterator version 2", false, false, 2},
        {"iterator version 1 only", true, false, 1},
        {"no iterator", true, true, 0},
    };
    const PF_LRect request = maxOutput();
    std::vector<std::uint8_t> first;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.withholdV2) {
            host.suites().withhold(kPFIterate8Suite, kPFIterate8SuiteVersion2);
        }
        if (row.withholdV1) {
            host.suites().withhold(kPFIterate8Suite, kPFIterate8SuiteVersion1);
        }
        // The counters run on through the whole test, and earlier rows have already added to them,
        // so each row looks at the difference its own render makes.
        const int iterationsBefore = host.faults().calls(Callback::IterateGeneric);
        const int v1Before = host.suites().acquired(kPFIterate8Suite, kPFIterate8SuiteVersion1);
        std::unique_ptr<FrameJob> frame = host.renderFrame(request);
        ASSERT_EQ(frame->renderResult, PF_Err_NONE);
        const int iterations = host.faults().calls(Callback::IterateGeneric) - iterationsBefore;
        const int v1 = host.suites().acquired(kPFIterate8Suite, kPFIterate8SuiteVersion1) - v1Before;
        // The iterate count rises for both suite versions, so it only tells the host's iterator
        // from our own threads. The acquisitions of version 1 then tell the two versions apart.
        EXPECT_EQ(iterations > 0, row.version != 0);
        EXPECT_EQ(v1 > 0, row.version == 1);
        const std::vector<std::uint8_t> bytes = pixelBytes(*frame->output());
        // The first row is checked against the engine and the later ones against the first, so all
        // three are tied to the engine's pixels.
        if (first.empty()) {
            first = bytes;
            EXPECT_EQ(bytes, expectedBytes(*frame, 0.5));
        } else {
            // The sizes must agree before memcmp, which reads the same number of bytes from both
            // buffers.
            ASSERT_EQ(bytes.size(), first.size());
            EXPECT_EQ(std::memcmp(bytes.data(), first.data(), bytes.size()), 0);
        }
    }
}

TEST_F(SmartRenderTest, TilesAssembleToTheWholeOutputBitForBit)
{
    struct Row {
        const char* name;
        PF_PixelFormat format;
        A_long edgePixels;  // popup choice
        PF_RationalScale downsample;
    };
    const Row rows[] = {
        {"float, transparent edges", PF_PixelFormat_ARGB128, 1, scaleOf(1, 1)},
        {"8-bit, wrap around", PF_PixelFormat_ARGB32, 4, scaleOf(1, 1)},
        {"16-bit, mirror, half resolution", PF_PixelFormat_ARGB64, 3, scaleOf(1, 2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setPixelFormat(row.format);
        host.setDownsample(row.downsample, row.downsample);
        // This changes the host's parameter but not the warp member, so the tiles are compared
        // with a whole frame from the host and not with expectedBytes. It comes before maxOutput
        // because the edge choice may change the output's size.
        host.params().setValue(PARAM_EDGE_PIXELS, row.edgePixels);
        const PF_LRect whole = maxOutput();
        std::unique_ptr<FrameJob> all = host.renderFrame(whole);
        ASSERT_EQ(all->renderResult, PF_Err_NONE);
        ASSERT_TRUE(sameRect(all->outputRect(), whole));
        const standin::PixelWorld& reference = *all->output();
        const std::size_t pixel = static_cast<std::size_t>(standin::bytesPerPixel(reference.layout()));

        // Uneven cuts, so tiles of different sizes and odd offsets meet inside the picture.
        const A_long midX = whole.left + (whole.right - whole.left) / 3 + 1;
        // For a whole of (-7, -5, 47, 35) the cuts are midX = -7 + 18 + 1 = 12 and midY = -5 + 20
        // - 1 = 14.
        const A_long midY = whole.top + (whole.bottom - whole.top) / 2 - 1;
        // The lower pair is cut 5 pixels further right than the upper pair, so the four tiles
        // don't meet in a single corner.
        const PF_LRect tiles[] = {
            makeRect(whole.left, whole.top, midX, midY),
            makeRect(midX, whole.top, whole.right, midY),
            makeRect(whole.left, midY, midX + 5, whole.bottom),
            makeRect(midX + 5, midY, whole.right, whole.bottom),
        };
        int covered = 0;
        for (const PF_LRect& tile : tiles) {
            SCOPED_TRACE(rectText(tile));
            std::unique_ptr<FrameJob> part = host.renderFrame(tile);
            ASSERT_EQ(part->renderResult, PF_Err_NONE);
            ASSERT_TRUE(sameRect(part->outputRect(), tile)) << rectText(part->outputRect());
            const standin::PixelWorld& piece = *part->output();
            // Tile and whole have different widths and so different row lengths. Each row is
            // located with its own world's rowbytes, and just the pixels are compared, not the
            // padding behind them.
            for (A_long y = 0; y < piece.height(); ++y) {
                const std::uint8_t* got = piece.bytes() + static_cast<std::size_t>(y) * piece.rowbytes();
                // Tile rectangles are in output coordinates, which can be negative, while the
                // reference's memory starts at the whole's corner. With a whole top of -5, the
                // first row of a tile at 14 is row 19 of the reference.
                const std::uint8_t* want = reference.bytes() +
                                           static_cast<std::size_t>(tile.top - whole.top + y) * reference.rowbytes() +
                                           static_cast<std::size_t>(tile.left - whole.left) * pixel;
                EXPECT_EQ(std::memcmp(got, want, piece.width() * pixel), 0) << "tile row " << y;
            }
            covered += piece.width() * piece.height();
        }
        // Together with the rectangle check on each tile, the equal area guards against cuts that
        // leave a gap. For a 54 x 40 whole, the upper tiles cover 54 * 19 = 1026 pixels and the
        // lower ones 54 * 21 = 1134, 2160 in all.
        EXPECT_EQ(covered, reference.width() * reference.height());
    }
}

TEST_F(SmartRenderTest, ConcurrentFramesMatchTheSameFramesRenderedInTurn)
{
    // Four frames at different times, so each thread's frame differs from the others.
    const A_long times[4] = {0, 7, 19, 40};
    // Found once, before the threads start, so the frames share one request and differ in time
    // alone.
    const PF_LRect request = maxOutput();
    auto renderAt = [&](A_long time) {
        std::unique_ptr<FrameJob> frame = host.newFrame(request);
        // The time goes into the frame's own record and not through host.setTime, because the
        // threads share the host and would overwrite each other's time. It is set before
        // pre-render so that both steps see the same one.
        frame->inData.current_time = time;
        frame->preRenderResult = host.preRender(*frame);
        // A frame whose pre-render failed has nothing valid to render from. Its error stays in
        // preRenderResult and smart render is skipped.
        if (frame->preRenderResult == PF_Err_NONE) {
            frame->renderResult = host.smartRender(*frame);
        }
        return frame;
    };

    expectConcurrentFramesMatchSerial(times, renderAt);
}

TEST_F(SmartRenderTest, WithoutPreRenderDataNothingIsCheckedOut)
{
    std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
    // A normal pre-render comes first, so the lost data pointer is the one thing wrong with the
    // frame.
    ASSERT_EQ(host.preRender(*frame), PF_Err_NONE);
    frame->renderInput.pre_render_data = nullptr;
    EXPECT_EQ(host.smartRender(*frame), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // Only this one frame has run on the host, so the counters can be compared with zero directly.
    // The pointer must be checked before the first checkout, or there would be pixels to give back
    // on the error path.
    EXPECT_EQ(host.faults().calls(Callback::CheckoutLayerPixels), 0);
    EXPECT_EQ(host.faults().calls(Callback::CheckoutOutput), 0);
    EXPECT_EQ(host.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2), 0);
}

TEST_F(SmartRenderTest, UnsupportedFormatsAndAMissingWorldSuiteGiveTheirCodesAfterCleanUp)
{
    struct Row {
        const char* name;
        PF_PixelFormat format;
        Withhold worldSuite;
        bool formatQueryFails;
        PF_Err expected;
    };
    // The suite can be missing in two ways: the host answers the request with an error, or it
    // reports success and hands over a null pointer. Both must end in the same code, and the null
    // must not be called through.
    const Row rows[] = {
        {"GPU format on the CPU path", PF_PixelFormat_GPU_BGRA128, Withhold::No, false, PF_Err_UNRECOGNIZED_PARAM_TYPE},
        {"unknown format", udnFourCc('y', 'u', 'v', '4'), Withhold::No, false, PF_Err_UNRECOGNIZED_PARAM_TYPE},
        {"format query fails", PF_PixelFormat_ARGB128, Withhold::No, true, PF_Err_UNRECOGNIZED_PARAM_TYPE},
        {"world suite refused", PF_PixelFormat_ARGB128, Withhold::WithError, false, PF_Err_BAD_CALLBACK_PARAM},
        {"world suite null", PF_PixelFormat_ARGB128, Withhold::AsNullSuite, false, PF_Err_BAD_CALLBACK_PARAM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setPixelFormat(row.format);
        if (row.worldSuite != Withhold::No) {
            host.suites().withhold(kPFWorldSuite, kPFWorldSuiteVersion2, row.worldSuite);
        }
        if (row.formatQueryFails) {
            host.faults().inject(Callback::GetPixelFormat, Fault{});
        }
        std::unique_ptr<FrameJob> frame = host.renderFrame(host.layerRect());
        EXPECT_EQ(frame->renderResult, row.expected);
        // Input and output are checked out before the format is known, so even these refusals have
        // an input to return, and it must go back exactly once.
        EXPECT_EQ(frame->layerPixelCheckouts, 1);
        EXPECT_EQ(frame->layerPixelCheckins, 1);
        ASSERT_NE(frame->output(), nullptr);
        // Nothing was written: every output byte still holds the host's fill.
        EXPECT_TRUE(untouched(*frame->output()));
        // Comparing the two counts covers the rows where the suite was obtained and those where it
        // was withheld: whatever was acquired must have been released.
        EXPECT_EQ(host.suites().released(kPFWorldSuite, kPFWorldSuiteVersion2),
                  host.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2));
        // The suite and the format query are restored for the next row, which uses the same host.
        // For rows that withheld or injected nothing, both calls leave things as they were.
        host.suites().withhold(kPFWorldSuite, kPFWorldSuiteVersion2, Withhold::No);
        host.faults().clear(Callback::GetPixelFormat);
    }
}

// An input of another depth than the output would be read at the output's pixel size, up to four times past
// its rows: it is refused after the clean-up of every other path.
TEST_F(SmartRenderTest, AnInputOfAnotherDepthThanTheOutputGives514)
{
    struct Row {
        const char* name;
        bool gpu;
        PF_PixelFormat output;
        WorldLayout inputLayout;
        PF_PixelFormat input;
    };
    // The last row pairs two formats with 16 bytes per pixel each, which differ in channel order
    // and in where they live. A comparison of pixel sizes alone would let it through, so the
    // formats themselves have to match.
    const Row rows[] = {
        {"8-bit input, float output", false, PF_PixelFormat_ARGB128, WorldLayout::Argb8, PF_PixelFormat_ARGB32},
        {"16-bit input, 8-bit output", false, PF_PixelFormat_ARGB32, WorldLayout::Argb16, PF_PixelFormat_ARGB64},
        {"float input, 16-bit output", false, PF_PixelFormat_ARGB64, WorldLayout::ArgbFloat, PF_PixelFormat_ARGB128},
        {"float CPU input, GPU output", true, PF_PixelFormat_GPU_BGRA128, WorldLayout::ArgbFloat,
         PF_PixelFormat_ARGB128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setPixelFormat(row.output);
        std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
        ASSERT_EQ(host.preRender(*frame), PF_Err_NONE);
        {
            // The swap lasts until the closing brace, so it covers the smart render and is gone
            // before the checks below. The first change replaces the input with one of another
            // depth; the second is left empty.
            WorldSwap swap(
                host, *frame,
                [&](PF_EffectWorld& world, WorldSwap& s) { return s.otherDepth(world, row.inputLayout, row.input); },
                WorldSwap::Change{});
            frame->renderResult = host.smartRender(*frame, row.gpu);
        }
        EXPECT_EQ(frame->renderResult, PF_Err_UNRECOGNIZED_PARAM_TYPE);
        EXPECT_EQ(frame->layerPixelCheckins, 1);
        EXPECT_TRUE(untouched(*frame->output()));
        EXPECT_EQ(host.suites().released(kPFWorldSuite, kPFWorldSuiteVersion2),
                  host.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2));
    }
}

// A host that cannot say what the input is still gets its frame, as long as the input's rows hold its width at
// the output's pixel size: only then is nothing read past them. Rows that fall short by a byte are refused.
TEST_F(SmartRenderTest, AnInputOfUnknownFormatRendersWhenItsRowsHoldItsWidth)
{
    struct Row {
        const char* name;
        PF_PixelFormat format;
        // The input record's row length, from the host's world.
        A_long (*rowbytes)(const PF_EffectWorld& hostWorld, A_long pixel);
        PF_Err expected;
        bool sameAsKnownInput;
    };
    // For an input 40 pixels wide, a float row needs 40 * 16 = 640 bytes: 640 passes and 639 is
    // refused. A negative length means the rows run upwards and counts by its size, so at 16 bits,
    // where 320 are needed, 1 - 320 = -319 is a byte short.
    const Row rows[] = {
        {"float, the host's rows", PF_PixelFormat_ARGB128, [](const PF_EffectWorld& w, A_long) { return w.rowbytes; },
         PF_Err_NONE, true},
        {"float, rows running upwards", PF_PixelFormat_ARGB128,
         [](const PF_EffectWorld& w, A_long) { return -w.rowbytes; }, PF_Err_NONE, false},
        {"float, rows of exactly the width", PF_PixelFormat_ARGB128,
         [](const PF_EffectWorld& w, A_long pixel) { return w.width * pixel; }, PF_Err_NONE, false},
        {"8-bit, the host's rows", PF_PixelFormat_ARGB32, [](const PF_EffectWorld& w, A_long) { return w.rowbytes; },
         PF_Err_NONE, true},
        {"float, rows a byte short", PF_PixelFormat_ARGB128,
         [](const PF_EffectWorld& w, A_long pixel) { return w.width * pixel - 1; }, PF_Err_UNRECOGNIZED_PARAM_TYPE,
         false},
        {"16-bit, upward rows a byte short", PF_PixelFormat_ARGB64,
         [](const PF_EffectWorld& w, A_long pixel) { return 1 - w.width * pixel; }, PF_Err_UNRECOGNIZED_PARAM_TYPE,
         false},
        {"8-bit, rows a byte short", PF_PixelFormat_ARGB32,
         [](const PF_EffectWorld& w, A_long pixel) { return w.width * pixel - 1; }, PF_Err_UNRECOGNIZED_PARAM_TYPE,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setPixelFormat(row.format);
        // The same frame with an input the host can name is the reference for the rows that keep
        // the host's row length.
        std::unique_ptr<FrameJob> known = host.renderFrame(host.layerRect());
        ASSERT_EQ(known->renderResult, PF_Err_NONE);

        std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
        ASSERT_EQ(host.preRender(*frame), PF_Err_NONE);
        {
            WorldSwap swap(
                host, *frame,
                [&](PF_EffectWorld& world, WorldSwap& s) {
                    // The pixel size is that of the output's format, since that is the size at
                    // which an input of unknown format gets read.
                    const A_long pixel = standin::bytesPerPixel(standin::layoutOf(row.format));
                    return s.unknownToHost(world, row.rowbytes(world, pixel));
                },
                WorldSwap::Change{});
            frame->renderResult = host.smartRender(*frame);
        }
        EXPECT_EQ(frame->renderResult, row.expected);
        EXPECT_EQ(frame->layerPixelCheckins, 1);
        // A refused frame must leave the output alone. An accepted one is compared with the known
        // frame only where the row length is the host's own; another length can move where each
        // row is read, so there the result code is the whole check.
        if (row.expected != PF_Err_NONE) {
            EXPECT_TRUE(untouched(*frame->output()));
        } else if (row.sameAsKnownInput) {
            EXPECT_EQ(pixelBytes(*frame->output()), pixelBytes(*known->output()));
        }
        EXPECT_EQ(host.suites().released(kPFWorldSuite, kPFWorldSuiteVersion2),
                  host.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2));
    }
}

TEST_F(SmartRenderTest, CheckoutErrorsAreTheResultAndTheInputGoesBack)
{
    struct Row {
        const char* name;
        Callback callback;
        FaultKind kind;
        PF_Err expected;
        int inputCheckouts;
        int outputCheckouts;
    };
    // The counts follow the order of the calls: input checkout, output checkout, format query.
    // Each failure leaves the counts of the steps before it. An error code comes back unchanged as
    // the result, while an exception turns into a fixed code.
    const Row rows[] = {
        {"input checkout error", Callback::CheckoutLayerPixels, FaultKind::Error, 0x7100, 0, 0},
        {"output checkout error", Callback::CheckoutOutput, FaultKind::Error, 0x7100, 1, 0},
        {"output checkout throws", Callback::CheckoutOutput, FaultKind::ThrowOther,
         PF_Err_INTERNAL_STRUCT_DAMAGED, 1, 0},
        {"format query runs out of memory", Callback::GetPixelFormat, FaultKind::ThrowBadAlloc,
         PF_Err_OUT_OF_MEMORY, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fault fault;
        fault.kind = row.kind;
        fault.error = 0x7100;
        host.faults().inject(row.callback, fault);
        std::unique_ptr<FrameJob> frame = host.renderFrame(host.layerRect());
        EXPECT_EQ(frame->renderResult, row.expected);
        EXPECT_EQ(frame->layerPixelCheckouts, row.inputCheckouts);
        // The check-ins are held to the number of successful input checkouts: when the input
        // checkout itself fails there is nothing to give back, and a check-in would be wrong.
        EXPECT_EQ(frame->layerPixelCheckins, row.inputCheckouts);
        EXPECT_EQ(frame->outputCheckouts, row.outputCheckouts);
        host.faults().clear(row.callback);
    }
}

TEST_F(SmartRenderTest, AFailingCheckinDoesNotChangeARenderedFrame)
{
    Fault fault;
    fault.error = 0x7200;
    // The check-in comes when the pixels are already in the output, so its error must not turn a
    // finished frame into a failed one. The call count of 1 also shows that it isn't tried again.
    host.faults().inject(Callback::CheckinLayerPixels, fault);
    std::unique_ptr<FrameJob> frame = host.renderFrame(maxOutput());
    EXPECT_EQ(frame->renderResult, PF_Err_NONE);
    EXPECT_EQ(host.faults().calls(Callback::CheckinLayerPixels), 1);
    EXPECT_EQ(pixelBytes(*frame->output()), expectedBytes(*frame, 0.5));
}

TEST_F(SmartRenderTest, AnEmptyOutputRendersNothing)
{
    // The request lies far outside the largest output, which ends at 47 across and 35 down, so
    // nothing of it can be produced. That is a normal case for a host and not an error.
    std::unique_ptr<FrameJob> frame = host.renderFrame(makeRect(500, 500, 600, 600));
    ASSERT_EQ(frame->preRenderResult, PF_Err_NONE);
    EXPECT_EQ(frame->renderResult, PF_Err_NONE);
    ASSERT_NE(frame->output(), nullptr);
    EXPECT_EQ(frame->output()->width(), 0);
    // Equal counts are enough here: the test leaves open whether an empty frame checks its input
    // out at all, but if it does, the input must go back.
    EXPECT_EQ(frame->layerPixelCheckins, frame->layerPixelCheckouts);
    EXPECT_EQ(host.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2), 0);
}

TEST_F(SmartRenderTest, AHostThatGivesNoOutputWorldGetsNothingRendered)
{
    std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
    ASSERT_EQ(host.preRender(*frame), PF_Err_NONE);
    // The callback reports success but gives a null world, so the render can't rely on the error
    // code alone and has to look at the pointer.
    frame->renderCallbacks.checkout_output = [](PF_ProgPtr, PF_EffectWorld** output) -> PF_Err {
        *output = nullptr;
        return PF_Err_NONE;
    };
    EXPECT_EQ(host.smartRender(*frame), PF_Err_NONE);
    // The input was already checked out when the missing output shows, so this early way out has
    // to return it as well.
    EXPECT_EQ(frame->layerPixelCheckouts, 1);
    EXPECT_EQ(frame->layerPixelCheckins, 1);
    EXPECT_EQ(host.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2), 0);
}

TEST_F(SmartRenderTest, MissingCallbacksAreRefusedBeforeAnyCheckout)
{
    std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
    ASSERT_EQ(host.preRender(*frame), PF_Err_NONE);
    // Without this callback an input could be checked out but never given back, so the render must
    // refuse before it takes one.
    frame->renderCallbacks.checkin_layer_pixels = nullptr;
    EXPECT_EQ(host.smartRender(*frame), PF_Err_INVALID_CALLBACK);
    EXPECT_EQ(host.faults().calls(Callback::CheckoutLayerPixels), 0);
    // The check-in callback is still missing on this second call, yet the code is now the one for
    // a damaged structure: the input record is checked before the callbacks.
    frame->renderExtra.input = nullptr;
    EXPECT_EQ(host.smartRender(*frame), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

}  // namespace
}  // namespace udn::test
