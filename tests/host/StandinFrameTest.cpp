// The stand-in host's frames: how it answers layer checkouts at a downsampling, the worlds it hands out, and
// that it reports a plug-in that keeps layer pixels, writes into its input or works outside a frame. Render
// tests rely on each of these.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "host/ParamDefs.h"
#include "tests/host/HostFixture.h"

namespace udn::test {
namespace {

using standin::FrameJob;
using standin::LayerImage;
using standin::PixelWorld;
using standin::WorldLayout;

// A checkout as the plug-in makes it, from inside the frame.
PF_CheckoutResult checkoutLayer(standin::Host& host, FrameJob& frame, const PF_LRect& rect, PF_Err& err)
{
    // Starts out zeroed, so a refused checkout leaves empty rectangles for the caller and not
    // stray values.
    PF_CheckoutResult result{};
    // The host accepts checkouts only while one of the frame's commands is running, and runInFrame
    // provides that setting. The callback's error comes back through it into err.
    err = host.runInFrame(frame, [&] {
        PF_RenderRequest request{};
        request.rect = rect;
        // Checks out layer parameter 0 under checkout id 0, at time 0 with a step of 1 and 24
        // units per second. Later calls for the layer's pixels must name the same id.
        return frame.preRenderCallbacks.checkout_layer(frame.inData.effect_ref, 0, 0, &request, 0, 1, 24, &result);
    });
    return result;
}

TEST(StandinFrameTest, LayerCheckoutAnswersAtTheDownsampling)
{
    struct Row {
        const char* name;
        PF_RationalScale downsample;
        PF_LRect request;
        PF_LRect max;
        PF_LRect result;
    };
    // The layer is 41 x 31, odd on both sides, so rounding shows: half of it is 20.5 x 15.5 and
    // becomes 21 x 16, a third becomes 14 x 11. The result is the request clipped to that size, or
    // all zeros when they don't overlap.
    const Row rows[] = {
        {"full resolution", scaleOf(1, 1), makeRect(-5, 10, 20, 50), makeRect(0, 0, 41, 31),
         makeRect(0, 10, 20, 31)},
        {"half: sizes round up", scaleOf(1, 2), makeRect(-5, -5, 100, 100), makeRect(0, 0, 21, 16),
         makeRect(0, 0, 21, 16)},
        {"a third", scaleOf(1, 3), makeRect(3, 2, 9, 4), makeRect(0, 0, 14, 11), makeRect(3, 2, 9, 4)},
        {"outside", scaleOf(1, 1), makeRect(50, 50, 60, 60), makeRect(0, 0, 41, 31), makeRect(0, 0, 0, 0)},
    };
    standin::Host host(UDN_PLUGIN_PATH);
    host.setLayer(patternLayer(41, 31));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.setDownsample(row.downsample, row.downsample);
        std::unique_ptr<FrameJob> frame = host.newFrame(row.request);
        // Starts at a value other than PF_Err_NONE, so the check below passes only if the checkout
        // has really set it.
        PF_Err err = -1;
        const PF_CheckoutResult result = checkoutLayer(host, *frame, row.request, err);
        EXPECT_EQ(err, PF_Err_NONE);
        EXPECT_TRUE(sameRect(result.max_result_rect, row.max)) << rectText(result.max_result_rect);
        EXPECT_TRUE(sameRect(result.result_rect, row.result)) << rectText(result.result_rect);
        EXPECT_TRUE(sameRect(host.layerRect(), row.max));
        ASSERT_EQ(frame->layerRequests.size(), 1u);
        // The host records the request as the plug-in made it, before clipping. Render tests read
        // it from there and clip it themselves.
        EXPECT_TRUE(sameRect(frame->layerRequests[0].rect, row.request));
    }
    EXPECT_TRUE(host.problems().empty());
}

// Nearest downsampling: layer ds pixel (x, y) shows full-resolution pixel (x / f, y / f) rounded down.
TEST(StandinFrameTest, LayerWorldShowsTheNearestFullResolutionPixel)
{
    standin::Host host(UDN_PLUGIN_PATH);
    const LayerImage layer = patternLayer(41, 31);
    host.setLayer(layer);
    // Different factors across and down, so a mix-up of the two axes would show in the pixels.
    host.setDownsample(scaleOf(1, 2), scaleOf(1, 3));
    host.setRowPadding(2);
    // The rectangle is in downsampled pixels and runs to the layer's far corner, since 41 / 2 and
    // 31 / 3 round up to 21 and 11. It is 21 - 3 = 18 wide and 11 - 4 = 7 high.
    const std::unique_ptr<PixelWorld> world = host.layerWorld(makeRect(3, 4, 21, 11));
    ASSERT_EQ(world->width(), 18);
    ASSERT_EQ(world->height(), 7);
    EXPECT_EQ(world->rowbytes(), (18 + 2) * 16);
    EXPECT_TRUE(world->paddingIntact());
    for (A_long y = 0; y < world->height(); ++y) {
        for (A_long x = 0; x < world->width(); ++x) {
            // The last pixel, x = 17 and y = 6, shows (20 * 2, 10 * 3) = (40, 30), the last one of
            // the 41 x 31 layer, so the lookup stays inside the image.
            const PF_PixelFloat want = layer.at((3 + x) * 2, (4 + y) * 3);
            float bgra[4];
            world->pixelBgra(x, y, bgra);
            EXPECT_EQ(bgra[0], want.blue);
            EXPECT_EQ(bgra[1], want.green);
            EXPECT_EQ(bgra[2], want.red);
            EXPECT_EQ(bgra[3], want.alpha);
        }
    }
    // The row padding is the host's: a write there shows.
    world->bytes()[world->rowbytes() - 1] = 0;
    // A row has 18 * 16 = 288 bytes of pixels in its 320, so the byte changed at 319 belongs to
    // the padding of the first row.
    EXPECT_FALSE(world->paddingIntact());
}

TEST(StandinFrameTest, WorldsStoreEachDepthAndReadBackAsFloatBgra)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        WorldLayout layout;
        float in;
        float back;
    };
    // Integer depths clamp to 0 to 1 and round to the nearest step: 0.5 * 255 = 127.5 is stored as
    // 128, and a third of 32768 as 10923. NaN becomes 0. The float layouts keep values as they
    // are.
    const Row rows[] = {
        {"8-bit half", WorldLayout::Argb8, 0.5f, 128.0f / 255.0f},
        {"8-bit over one", WorldLayout::Argb8, 1.5f, 1.0f},
        {"8-bit negative", WorldLayout::Argb8, -0.25f, 0.0f},
        {"8-bit NaN", WorldLayout::Argb8, nan, 0.0f},
        {"16-bit half", WorldLayout::Argb16, 0.5f, 0.5f},
        {"16-bit a third", WorldLayout::Argb16, 1.0f / 3.0f, 10923.0f / 32768.0f},
        {"16-bit over one", WorldLayout::Argb16, 2.0f, 1.0f},
        {"float keeps out-of-range values", WorldLayout::ArgbFloat, 1.5f, 1.5f},
        {"GPU float keeps negatives", WorldLayout::GpuBgraFloat, -0.25f, -0.25f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two pixels and one of padding: the write goes to the second pixel, so a wrong offset
        // would miss it or run into the padding. The value under test is in alpha, which reads
        // back at index 3.
        PixelWorld world(row.layout, 2, 1, 1);
        world.setPixel(1, 0, standin::argbOf(row.in, 0.25f, 0.75f, 1.0f));
        float bgra[4];
        world.pixelBgra(1, 0, bgra);
        EXPECT_EQ(bgra[3], row.back);
        EXPECT_EQ(bgra[0], 1.0f);
        EXPECT_TRUE(world.paddingIntact());
    }
    // Channel order in memory: the interface's pixel record for the host's CPU worlds, blue first on the GPU.
    PixelWorld argb(WorldLayout::Argb8, 1, 1, 0);
    // Only alpha is set here, and only blue in the GPU world below, so finding the full value at
    // the expected place proves the channel order.
    argb.setPixel(0, 0, standin::argbOf(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(argb.bytes()[offsetof(PF_Pixel8, alpha)], 255);
    PixelWorld gpu(WorldLayout::GpuBgraFloat, 1, 1, 0);
    gpu.setPixel(0, 0, standin::argbOf(0.0f, 0.0f, 0.0f, 1.0f));
    float first;
    std::memcpy(&first, gpu.bytes(), sizeof(first));
    EXPECT_EQ(first, 1.0f);
}

TEST(StandinFrameTest, ReportsLayerPixelsNotCheckedInAndAWrittenInput)
{
    standin::Host host(UDN_PLUGIN_PATH);
    host.setLayer(patternLayer(8, 6));
    std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
    PF_Err err = -1;
    // The answer isn't needed. The call registers checkout id 0, without which the host would
    // refuse to hand out the layer's pixels.
    checkoutLayer(host, *frame, host.layerRect(), err);
    ASSERT_EQ(err, PF_Err_NONE);

    PF_EffectWorld* world = nullptr;
    // The command ends with the pixels still checked out, and the host reports that even though
    // the checkout itself succeeded.
    ASSERT_EQ(host.runInFrame(*frame,
                              [&] {
                                  return frame->renderCallbacks.checkout_layer_pixels(frame->inData.effect_ref, 0,
                                                                                      &world);
                              }),
              PF_Err_NONE);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->width, 8);
    ASSERT_EQ(host.problems().size(), 1u);
    EXPECT_NE(host.problems()[0].find("not checked in"), std::string::npos);

    // Flips a single bit of the input, which belongs to the host. The world is still checked out,
    // so its memory can be written, and the host notices the change at the check-in.
    static_cast<std::uint8_t*>(world->data)[5] ^= 1;
    EXPECT_EQ(host.runInFrame(*frame,
                              [&] { return frame->renderCallbacks.checkin_layer_pixels(frame->inData.effect_ref, 0); }),
              PF_Err_NONE);
    // There is again one problem, but a different one: with the pixels returned, the missing
    // check-in is no longer listed and the changed input is.
    ASSERT_EQ(host.problems().size(), 1u);
    EXPECT_NE(host.problems()[0].find("input world"), std::string::npos);
}

TEST(StandinFrameTest, CheckoutsOutsideAFrameOrOfAnUnknownIdAreRefused)
{
    standin::Host host(UDN_PLUGIN_PATH);
    host.setLayer(patternLayer(8, 6));
    std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
    PF_EffectWorld* world = nullptr;
    // Outside any command of the frame.
    EXPECT_EQ(frame->renderCallbacks.checkout_output(frame->inData.effect_ref, &world), PF_Err_BAD_CALLBACK_PARAM);
    // Layer pixels of a checkout that pre-render never made.
    EXPECT_EQ(host.runInFrame(*frame,
                              [&] {
                                  // Id 3 was never registered by a layer checkout in this frame,
                                  // so even inside a command there are no pixels to hand out for
                                  // it.
                                  return frame->renderCallbacks.checkout_layer_pixels(frame->inData.effect_ref, 3,
                                                                                      &world);
                              }),
              PF_Err_BAD_CALLBACK_PARAM);
    // Neither refused call may write the output pointer, and each of them leaves its own entry in
    // the host's list of problems.
    EXPECT_EQ(world, nullptr);
    EXPECT_EQ(host.problems().size(), 2u);
}

TEST(StandinFrameTest, RecordsTheCacheKeyBytes)
{
    standin::Host host(UDN_PLUGIN_PATH);
    std::unique_ptr<FrameJob> frame = host.newFrame(makeRect(0, 0, 1, 1));
    // 250 doesn't fit a signed char, so the bytes must be kept as unsigned values to compare
    // equal.
    const unsigned char bytes[3] = {1, 2, 250};
    EXPECT_EQ(host.runInFrame(*frame,
                              [&] {
                                  return frame->preRenderCallbacks.GuidMixInPtr(frame->inData.effect_ref, 3, bytes);
                              }),
              PF_Err_NONE);
    // One call gives one entry with exactly the bytes passed in, so tests can compare the cache
    // keys of frames call by call.
    ASSERT_EQ(frame->mixedIn.size(), 1u);
    EXPECT_EQ(frame->mixedIn[0], (std::vector<std::uint8_t>{1, 2, 250}));
    EXPECT_TRUE(host.problems().empty());
}

}  // namespace
}  // namespace udn::test
