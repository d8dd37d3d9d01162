// Frames through the OpenFX entry: the same bytes as the effect's 8-bit render through the host adapter (driven
// by the stand-in host, as undulon-render drives it) for every layout OpenFX images come in, render windows,
// growth beyond the layer, the host's frame rate or the plug-in's, and many instances on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "renderer/session/PluginSession.h"
#include "setup/Controls.h"
#include "tests/ofx/OfxTestPlugin.h"
#include "tests/shared/HostSession.h"

namespace udn {
namespace {

using render::ControlSetting;
using test::OfxTestPlugin;
namespace sx = standin::ofx;

// One setting in both spellings: the OpenFX parameter's value and the control value the host adapter holds.
struct Setting {
    const char* param;   // script name
    double value;        // choice index from 0, number, or x of the Start Point (normalised)
    double second;       // y of the Start Point, normalised from the bottom
    ParamIndex control;  // the host adapter's control
    double controlValue; // hand-worked: its value there (choices from 1)
};

struct Case {
    const char* name;
    std::vector<Setting> settings;
};

const Case CASES[] = {
    {"defaults", {}},
    {"triangle pinned to a start point low on the left, with overlay",
     {{"wave_type", 2, 0, PARAM_WAVE_TYPE, 3},
      {"wave_height", 14, 0, PARAM_WAVE_HEIGHT, 14},
      {"pinning", 11, 0, PARAM_PINNING, 15},
      {"start_point", 0.25, 0.25, PARAM_START_POINT, 0},
      {"falloff_length", 30, 0, PARAM_FALLOFF_LENGTH, 30},
      {"show_falloff", 1, 0, PARAM_SHOW_FALLOFF, 1}}},
    {"wrap around, bicubic, high, diagonal",
     {{"edge_pixels", 3, 0, PARAM_EDGE_PIXELS, 4},
      {"sampling", 1, 0, PARAM_SAMPLING, 2},
      {"antialiasing", 2, 0, PARAM_ANTIALIASING, 3},
      {"direction", 30, 0, PARAM_DIRECTION, 30},
      {"wave_height", -9, 0, PARAM_WAVE_HEIGHT, -9}}},
    {"smooth noise, mirror, top edge pinned",
     {{"wave_type", 8, 0, PARAM_WAVE_TYPE, 9},
      {"random_seed", 77, 0, PARAM_RANDOM_SEED, 77},
      {"edge_pixels", 2, 0, PARAM_EDGE_PIXELS, 3},
      {"pinning", 4, 0, PARAM_PINNING, 6}}},
};

void applyOfx(OfxTestPlugin& p, const Case& c, double frameRate, bool expand)
{
    sx::setParam(*p.instance, "frame_rate", frameRate);
    sx::setParam(*p.instance, "expand_layer_bounds", expand ? 1 : 0);
    for (const Setting& s : c.settings) sx::setParam(*p.instance, s.param, s.value, s.second);
}

// The host adapter's 8-bit render of the layer at `units` / 16 seconds, and where it lies.
render::RenderedFrame renderHost(render::PluginSession& session, const Case& c, int width, int height, int units,
                                 const std::vector<std::uint8_t>& rgba, bool expand)
{
    session.setLayer(test::hostLayerOf(rgba, width, height));
    std::vector<ControlSetting> controls = test::defaultControls(expand);
    std::optional<std::pair<double, double>> start;
    for (const Setting& s : c.settings) {
        if (s.control == PARAM_START_POINT) {
            start = std::make_pair(s.value * width, (1.0 - s.second) * height);
        } else {
            controls.push_back({s.control, s.controlValue});
        }
    }
    session.setControls(controls, start);
    return session.render({units, 1, 16});
}

// The frame's RGBA bytes, rows top first.
std::vector<std::uint8_t> bytesOf(const render::RenderedFrame& frame)
{
    return test::rgbaOf(frame.image);
}

TEST(OfxRender, SameBytesAsTheHostAdapterInEveryImageLayout)
{
    render::PluginSession session(UDN_PLUGIN_PATH, render::Device::Cpu);
    struct Layout {
        const char* name;
        OfxRectI bounds;
        bool topDown;
        int pad;
    };
    // Rows bottom first, top first (negative row bytes, as MLT hands them), padded rows, and a layer away from the
    // origin, which the plug-in places by its region of definition.
    const Layout layouts[] = {{"bottom up", {0, 0, 61, 37}, false, 0},
                              {"top down", {0, 0, 61, 37}, true, 0},
                              {"padded", {0, 0, 61, 37}, false, 12},
                              {"offset", {-20, 300, 41, 337}, true, 4}};
    for (const Case& c : CASES) {
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(c.name) + ", " + l.name);
            const int w = l.bounds.x2 - l.bounds.x1;
            const int h = l.bounds.y2 - l.bounds.y1;
            const std::vector<std::uint8_t> in = test::testPicture(w, h);
            OfxTestPlugin p;
            p.setImages(l.bounds, in, l.topDown, l.pad);
            applyOfx(p, c, 16.0, false);
            ASSERT_EQ(p.render(5, l.bounds), kOfxStatOK);
            const std::vector<std::uint8_t> expected = bytesOf(renderHost(session, c, w, h, 5, in, false));
            EXPECT_EQ(p.output(), expected);
            EXPECT_NE(p.output(), in) << "the wave changed nothing";
            EXPECT_EQ(p.source().image->held.load(), 0);
            EXPECT_EQ(p.outputClip().image->held.load(), 0);
        }
    }
}

TEST(OfxRender, WritesOnlyTheRenderWindowAndTheSameBytesThere)
{
    const OfxRectI bounds{0, 0, 50, 40};
    const std::vector<std::uint8_t> in = test::testPicture(50, 40);
    OfxTestPlugin whole;
    whole.setImages(bounds, in, true);
    ASSERT_EQ(whole.render(3, bounds), kOfxStatOK);
    const std::vector<std::uint8_t> all = whole.output();

    OfxTestPlugin part;
    part.setImages(bounds, in, true, 0, nullptr, 0x5a);
    const OfxRectI window{7, 3, 31, 22};
    ASSERT_EQ(part.render(3, window), kOfxStatOK);
    const std::vector<std::uint8_t> got = part.output();
    for (int row = 0; row < 40; ++row) {
        const int y = 39 - row;  // OpenFX's y of this row, counted from the bottom
        for (int x = 0; x < 50; ++x) {
            const std::size_t i = (static_cast<std::size_t>(row) * 50 + x) * 4;
            const bool inside = x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2;
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(got[i + k], inside ? all[i + k] : 0x5a) << "x " << x << " y " << y;
            }
        }
    }
}

TEST(OfxRender, GrowsIntoALargerOutputAsTheHostAdapterDoes)
{
    render::PluginSession session(UDN_PLUGIN_PATH, render::Device::Cpu);
    const Case& c = CASES[1];
    const int w = 40;
    const int h = 30;
    const std::vector<std::uint8_t> in = test::testPicture(w, h);
    const render::RenderedFrame host = renderHost(session, c, w, h, 2, in, true);
    // The host's rectangle is the layer's ds space, y down; OpenFX's y runs up from the layer's bottom.
    const OfxRectI grown{host.rect.left, h - host.rect.bottom, host.rect.right, h - host.rect.top};
    ASSERT_TRUE(grown.x1 < 0 || grown.y1 < 0) << "the wave does not grow the layer";

    OfxTestPlugin p;
    p.setImages({0, 0, w, h}, in, true, 0, &grown);
    applyOfx(p, c, 16.0, true);
    sx::PropertySet args;
    args.set(kOfxPropTime, {2.0});
    args.set(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    sx::PropertySet out;
    ASSERT_EQ(p.host->call(kOfxImageEffectActionGetRegionOfDefinition, p.instance.get(), &args, &out), kOfxStatOK);
    EXPECT_EQ(out.getDouble(kOfxImageEffectPropRegionOfDefinition, 0), grown.x1);
    EXPECT_EQ(out.getDouble(kOfxImageEffectPropRegionOfDefinition, 1), grown.y1);
    EXPECT_EQ(out.getDouble(kOfxImageEffectPropRegionOfDefinition, 2), grown.x2);
    EXPECT_EQ(out.getDouble(kOfxImageEffectPropRegionOfDefinition, 3), grown.y2);
    ASSERT_EQ(p.render(2, grown), kOfxStatOK);
    EXPECT_EQ(p.output(), bytesOf(host));
}

// A host that honours the regions of interest hands over only the source they name: the window must come out the
// same as from the whole source, for every edge rule and with pinning, wherever the window lies.
TEST(OfxRender, ASourceCutToItsRegionOfInterestRendersTheSameWindow)
{
    const OfxRectI layer{0, 0, 80, 60};
    const std::vector<std::uint8_t> in = test::testPicture(80, 60);
    struct Cut {
        const char* name;
        std::vector<Setting> settings;
    };
    const Cut cuts[] = {
        {"transparent", {{"wave_height", 12, 0, PARAM_WAVE_HEIGHT, 0}, {"direction", 20, 0, PARAM_DIRECTION, 0}}},
        {"repeat", {{"edge_pixels", 1, 0, PARAM_EDGE_PIXELS, 0}, {"wave_height", 9, 0, PARAM_WAVE_HEIGHT, 0}}},
        {"mirror", {{"edge_pixels", 2, 0, PARAM_EDGE_PIXELS, 0}, {"wave_height", 7, 0, PARAM_WAVE_HEIGHT, 0}}},
        {"wrap, bilinear", {{"edge_pixels", 3, 0, PARAM_EDGE_PIXELS, 0}, {"sampling", 0, 0, PARAM_SAMPLING, 0}}},
        {"pinned to a start point, high",
         {{"pinning", 11, 0, PARAM_PINNING, 0}, {"antialiasing", 2, 0, PARAM_ANTIALIASING, 0},
          {"wave_height", 15, 0, PARAM_WAVE_HEIGHT, 0}}},
    };
    const OfxRectI windows[] = {{20, 10, 45, 30}, {0, 0, 80, 8}, {70, 50, 80, 60}, {33, 0, 34, 60}};
    for (const Cut& cut : cuts) {
        const Case c{cut.name, cut.settings};
        OfxTestPlugin whole;
        whole.setImages(layer, in, true);
        applyOfx(whole, c, 25.0, false);
        ASSERT_EQ(whole.render(2, layer), kOfxStatOK);
        const std::vector<std::uint8_t> reference = whole.output();
        for (const OfxRectI& w : windows) {
            SCOPED_TRACE(std::string(cut.name) + " window " + std::to_string(w.x1) + "," + std::to_string(w.y1));
            sx::PropertySet args;
            args.set(kOfxPropTime, {2.0});
            args.set(kOfxImageEffectPropRenderScale, {1.0, 1.0});
            args.set(kOfxImageEffectPropRegionOfInterest, {double(w.x1), double(w.y1), double(w.x2), double(w.y2)});
            sx::PropertySet out;
            ASSERT_EQ(whole.host->call(kOfxImageEffectActionGetRegionsOfInterest, whole.instance.get(), &args, &out),
                      kOfxStatOK);
            const char* roi = "OfxImageClipPropRoI_Source";
            const OfxRectI asked{static_cast<int>(std::floor(out.getDouble(roi, 0))),
                                 static_cast<int>(std::floor(out.getDouble(roi, 1))),
                                 static_cast<int>(std::ceil(out.getDouble(roi, 2))),
                                 static_cast<int>(std::ceil(out.getDouble(roi, 3)))};
            // What a host gives: the region of interest within the source, nothing else.
            const OfxRectI cut{std::max(asked.x1, 0), std::max(asked.y1, 0), std::min(asked.x2, 80),
                               std::min(asked.y2, 60)};
            ASSERT_LT(cut.x1, cut.x2);
            ASSERT_LT(cut.y1, cut.y2);
            OfxTestPlugin part;
            part.setImages(layer, in, true);
            applyOfx(part, c, 25.0, false);
            auto piece = sx::makeImage(cut, kOfxBitDepthByte, kOfxImageComponentRGBA, false);
            for (int y = cut.y1; y < cut.y2; ++y) {
                std::memcpy(sx::pixelAddress(*piece, cut.x1, y),
                            in.data() + (static_cast<std::size_t>(59 - y) * 80 + cut.x1) * 4,
                            static_cast<std::size_t>(cut.x2 - cut.x1) * 4);
            }
            part.source().image = piece;
            ASSERT_EQ(part.render(2, w), kOfxStatOK);
            const std::vector<std::uint8_t> got = part.output();
            for (int y = w.y1; y < w.y2; ++y) {
                for (int x = w.x1; x < w.x2; ++x) {
                    const std::size_t i = (static_cast<std::size_t>(59 - y) * 80 + x) * 4;
                    ASSERT_EQ(std::memcmp(&got[i], &reference[i], 4), 0) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(OfxRender, TheRenderScaleIsTheHostAdaptersDownsample)
{
    render::PluginSession session(UDN_PLUGIN_PATH, render::Device::Cpu);
    session.setDownsample(2, 2);
    const int w = 62;
    const int h = 38;
    const std::vector<std::uint8_t> in = test::testPicture(w, h);
    // The host's half-resolution layer takes every other pixel of every other row.
    std::vector<std::uint8_t> half;
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
            half.insert(half.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(i) + 4);
        }
    }
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const render::RenderedFrame host = renderHost(session, c, w, h, 3, in, false);
        ASSERT_EQ(host.image.width, w / 2);
        OfxTestPlugin p;
        p.setImages({0, 0, w / 2, h / 2}, half, true);
        // The clip's region of definition is canonical: the full-resolution layer.
        p.source().regionOfDefinition = OfxRectD{0, 0, double(w), double(h)};
        p.source().image->props.values.erase(kOfxImagePropRegionOfDefinition);
        applyOfx(p, c, 16.0, false);
        ASSERT_EQ(p.render(3, {0, 0, w / 2, h / 2}, 0.5), kOfxStatOK);
        EXPECT_EQ(p.output(), bytesOf(host));
    }
}

TEST(OfxRender, TheHostsFrameRateWinsOverThePluginsOwn)
{
    const OfxRectI bounds{0, 0, 32, 24};
    const std::vector<std::uint8_t> in = test::testPicture(32, 24);
    const auto renderAt = [&](double time, double controlRate, double hostRate) {
        OfxTestPlugin p;
        p.setImages(bounds, in, false);
        sx::setParam(*p.instance, "frame_rate", controlRate);
        if (hostRate > 0) p.instance->props.set(kOfxImageEffectPropFrameRate, {hostRate});
        EXPECT_EQ(p.render(time, bounds), kOfxStatOK);
        return p.output();
    };
    // 0.3 s each way: frame 9 at the host's 30 fps, frame 9 at the control's 30, frame 15 at the host's 50.
    const std::vector<std::uint8_t> byHost = renderAt(9, 25, 30);
    EXPECT_EQ(byHost, renderAt(9, 30, 0));
    EXPECT_EQ(byHost, renderAt(15, 7, 50));
    EXPECT_NE(byHost, renderAt(9, 25, 0)) << "the frame rate changed nothing";
}

TEST(OfxRender, ManyInstancesOnSeveralThreadsAtOnce)
{
    const OfxRectI bounds{0, 0, 64, 48};
    const std::vector<std::uint8_t> in = test::testPicture(64, 48);
    OfxTestPlugin reference;
    reference.setImages(bounds, in, true);
    ASSERT_EQ(reference.render(4, bounds), kOfxStatOK);
    const std::vector<std::uint8_t> expected = reference.output();

    constexpr int THREADS = 4;
    std::vector<std::unique_ptr<OfxTestPlugin>> plugins;
    for (int i = 0; i < THREADS; ++i) {
        plugins.push_back(std::make_unique<OfxTestPlugin>());
        plugins.back()->setImages(bounds, in, true);
    }
    std::vector<std::thread> threads;
    std::vector<OfxStatus> status(THREADS, kOfxStatErrUnknown);
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            for (int frame = 0; frame < 3; ++frame) status[i] = plugins[i]->render(4, bounds);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_EQ(status[i], kOfxStatOK);
        EXPECT_EQ(plugins[i]->output(), expected);
    }
}

}  // namespace
}  // namespace udn
