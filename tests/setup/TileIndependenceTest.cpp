// A frame rendered as one rectangle and the same rectangle rendered in tiles give the same bits, each tile
// reading only the input that inputRequestRect asked for. Runs the whole setup chain through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/ComputeRow.h"
#include "engine/UDNTypes.h"
#include "setup/FrameBuilder.h"
#include "setup/OutputExtent.h"
#include "setup/WarpParams.h"
#include "tests/setup/SetupTestSupport.h"

namespace {

using udn::WarpParams;

constexpr int LAYER_W = 64;
constexpr int LAYER_H = 48;
constexpr int PITCH_PADDING = 5;

// The input layer in layer ds pixels, at layer ds position (0, 0): colour ramps that vary in both
// directions, a fully transparent disc, a half transparent band and a transparent corner.
std::vector<udn_f4> makeLayer()
{
    std::vector<udn_f4> layer(LAYER_W * LAYER_H);
    for (int y = 0; y < LAYER_H; ++y) {
        for (int x = 0; x < LAYER_W; ++x) {
            udn_f4& p = layer[y * LAYER_W + x];
            p.x = static_cast<float>((x * 37 + y * 11) % 64) / 63.0f;
            p.y = static_cast<float>((x * 5 + y * 29) % 48) / 47.0f;
            p.z = 0.5f + 0.5f * std::sin(0.3f * static_cast<float>(x) - 0.2f * static_cast<float>(y));
            const int dx = x - 40;
            const int dy = y - 15;
            if (dx * dx + dy * dy < 36) {
                p.w = 0.0f;
            } else if (y >= 30 && y < 34) {
                p.w = 0.5f;
            } else if (x + y < 6) {
                p.w = 0.0f;
            } else {
                p.w = 1.0f - static_cast<float>(x % 7) * 0.02f;
            }
        }
    }
    return layer;
}

struct Settings {
    const char* name;
    WarpParams params;
    double ds;
    double time;
    std::uint8_t lowQuality;
};

const PF_LRect LAYER_RECT{0, 0, LAYER_W, LAYER_H};

// Renders output rectangle out the way a host render does: checks the input out with inputRequestRect
// (the host clips it to the layer), cuts that rectangle from the layer into a buffer with padded rows and
// evaluates every output row. The result has a pitch of the output's width.
std::vector<udn_f4> renderRect(const Settings& s, const std::vector<udn_f4>& layer, const PF_LRect& out)
{
    const PF_LRect in = udn::rectIntersect(udn::inputRequestRect(s.params, s.ds, s.ds, out), LAYER_RECT);
    const int inW = in.right - in.left;
    const int inH = in.bottom - in.top;
    const int inPitch = inW + PITCH_PADDING;
    // Padding is NaN: a read past a row's end would show in the comparison.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<udn_f4> src(static_cast<std::size_t>(std::max(1, inPitch * inH)), udn_f4{nan, nan, nan, nan});
    for (int y = 0; y < inH; ++y) {
        std::memcpy(&src[y * inPitch], &layer[(in.top + y) * LAYER_W + in.left], sizeof(udn_f4) * inW);
    }

    const int outW = out.right - out.left;
    const int outH = out.bottom - out.top;
    udn::RenderGeometry g;
    g.downsampleX = s.ds;
    g.downsampleY = s.ds;
    g.time = s.time;
    g.lowQuality = s.lowQuality;
    g.layerBounds = LAYER_RECT;
    g.srcRect = in;
    g.dstRect = out;
    g.srcPitch = inPitch;
    g.dstPitch = outW;
    UDNFrame frame;
    udn::buildFrame(s.params, g, frame);

    std::vector<udn_f4> dst(static_cast<std::size_t>(outW * outH));
    for (int y = 0; y < outH; ++y) udn::computeRow(&frame, src.data(), y, &dst[y * outW]);
    return dst;
}

// The same output rectangle in four tiles split at (out.left + cx, out.top + cy), put back together.
std::vector<udn_f4> renderTiles(const Settings& s, const std::vector<udn_f4>& layer, const PF_LRect& out, int cx,
                                int cy)
{
    const int outW = out.right - out.left;
    std::vector<udn_f4> whole(static_cast<std::size_t>(outW * (out.bottom - out.top)));
    const int xs[3] = {out.left, out.left + cx, out.right};
    const int ys[3] = {out.top, out.top + cy, out.bottom};
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const PF_LRect tile{xs[i], ys[j], xs[i + 1], ys[j + 1]};
            const int tileW = tile.right - tile.left;
            const std::vector<udn_f4> part = renderRect(s, layer, tile);
            for (int y = 0; y < tile.bottom - tile.top; ++y) {
                std::memcpy(&whole[(tile.top - out.top + y) * outW + (tile.left - out.left)], &part[y * tileW],
                            sizeof(udn_f4) * tileW);
            }
        }
    }
    return whole;
}

WarpParams base()
{
    WarpParams p = udn_test::defaultParams();
    p.speed = 1.3;
    p.phase = 40.0;
    return p;
}

// One case: the settings the host renders at and what it changes from base().
struct Case {
    const char* name;
    double ds;
    double time;
    std::uint8_t lowQuality;
    void (*adjust)(WarpParams& p);
};

const Case CASES[] = {
    {"Sine, High, bicubic, Mirror, edges pinned", 1.0, 0.37, 0,
     [](WarpParams& p) {
         p.height = 6.0;
         p.width = 23.0;
         p.direction = 30.0;
         p.antialiasing = 2;
         p.bicubic = 1;
         p.edgeMode = UDN_EDGE_MIRROR;
         p.pinMode = UDN_PIN_ALL_EDGES;
         p.pinStrength = 0.8;
     }},
    {"Square, Medium, Wrap Around, Start Point with overlay", 1.0, 1.1, 0,
     [](WarpParams& p) {
         p.waveType = UDN_WAVE_SQUARE;
         p.height = 9.0;
         p.width = 31.0;
         p.direction = 200.0;
         p.antialiasing = 1;
         p.edgeMode = UDN_EDGE_WRAP;
         p.pinMode = UDN_PIN_START_RADIAL;
         p.startX = 60.0;
         p.startY = 40.0;
         p.falloffStart = 5.0;
         p.falloffLength = 12.0;
         p.showFalloff = 1;
     }},
    {"Noise, High, bicubic, Repeat, downsample 0.5", 0.5, 2.25, 0,
     [](WarpParams& p) {
         p.waveType = UDN_WAVE_NOISE;
         p.height = 11.0;
         p.width = 17.0;
         p.direction = 75.0;
         p.antialiasing = 2;
         p.bicubic = 1;
         p.edgeMode = UDN_EDGE_REPEAT;
         p.seed = 77;
     }},
    {"Triangle, High, bicubic, Transparent, expanded, downsample 0.5", 0.5, 0.6, 0,
     [](WarpParams& p) {
         p.waveType = UDN_WAVE_TRIANGLE;
         p.height = 7.0;
         p.width = 19.0;
         p.direction = 135.0;
         p.antialiasing = 2;
         p.bicubic = 1;
         p.edgeMode = UDN_EDGE_TRANSPARENT;
         p.expandLayerBounds = 1;
     }},
    {"Circle reaching past the layer width, Mirror", 1.0, 0.0, 0,
     [](WarpParams& p) {
         p.waveType = UDN_WAVE_CIRCLE;
         p.height = 80.0;
         p.width = 90.0;
         p.direction = 10.0;
         p.antialiasing = 1;
         p.bicubic = 1;
         p.edgeMode = UDN_EDGE_MIRROR;
     }},
    {"Smooth Noise, High, Wrap Around, Start Line, downsample 0.5", 0.5, 3.7, 0,
     [](WarpParams& p) {
         p.waveType = UDN_WAVE_SMOOTH_NOISE;
         p.height = -8.0;
         p.width = 13.0;
         p.direction = 290.0;
         p.antialiasing = 2;
         p.bicubic = 1;
         p.edgeMode = UDN_EDGE_WRAP;
         p.pinMode = UDN_PIN_START_LINE;
         p.startX = 20.0;
         p.startY = 10.0;
         p.falloffLength = 30.0;
         p.invertFalloff = 1;
         p.customFalloffDirection = 1;
         p.falloffDirection = 160.0;
         p.falloffCurve = UDN_CURVE_SMOOTH;
     }},
    {"Sawtooth at low quality, Transparent, expanded", 1.0, 0.2, 1,
     [](WarpParams& p) {
         p.waveType = UDN_WAVE_SAWTOOTH;
         p.height = 5.5;
         p.width = 12.0;
         p.direction = 0.0;
         p.antialiasing = 2;
         p.bicubic = 1;
         p.edgeMode = UDN_EDGE_TRANSPARENT;
         p.expandLayerBounds = 1;
     }},
    // Nothing moves, so Wrap Around asks only for the margin around each tile.
    {"no height, Wrap Around, overlay without pinning", 0.5, 0.9, 0,
     [](WarpParams& p) {
         p.height = 0.0;
         p.antialiasing = 2;
         p.bicubic = 1;
         p.edgeMode = UDN_EDGE_WRAP;
         p.showFalloff = 1;
     }},
};

std::vector<Settings> settingsTable()
{
    std::vector<Settings> rows;
    for (const Case& c : CASES) {
        WarpParams p = base();
        c.adjust(p);
        rows.push_back({c.name, p, c.ds, c.time, c.lowQuality});
    }
    return rows;
}

TEST(TileIndependence, TilesAndTheWholeOutputGiveTheSameBits)
{
    const std::vector<udn_f4> layer = makeLayer();
    for (const Settings& s : settingsTable()) {
        SCOPED_TRACE(s.name);
        // The output rectangle is what the host would render: the layer, or more when it may grow.
        const PF_LRect out = udn::outputMaxRect(s.params, s.ds, s.ds, LAYER_RECT);
        const int outW = out.right - out.left;
        const int outH = out.bottom - out.top;
        const std::vector<udn_f4> whole = renderRect(s, layer, out);

        // The warp must really move the picture, or equal tiles would prove nothing; a warp that does
        // nothing must hand back the layer bit for bit.
        int moved = 0;
        for (int y = 0; y < LAYER_H; ++y) {
            for (int x = 0; x < LAYER_W; ++x) {
                const udn_f4& a = whole[(y - out.top) * outW + (x - out.left)];
                const udn_f4& b = layer[y * LAYER_W + x];
                if (std::memcmp(&a, &b, sizeof a) != 0) ++moved;
            }
        }
        if (udn::warpDoesNothing(s.params)) {
            EXPECT_EQ(moved, 0);
        } else {
            EXPECT_GT(moved, LAYER_W * LAYER_H / 4);
        }

        const int splits[][2] = {{27, 19}, {1, outH - 1}, {outW - 2, 3}};
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::Message() << "split at " << split[0] << ", " << split[1]);
            const std::vector<udn_f4> tiled = renderTiles(s, layer, out, split[0], split[1]);
            ASSERT_EQ(tiled.size(), whole.size());
            EXPECT_EQ(std::memcmp(tiled.data(), whole.data(), sizeof(udn_f4) * whole.size()), 0);
        }
    }
}

TEST(TileIndependence, ATileReadsLessThanTheLayerUnlessItWraps)
{
    // Guards the test above against asking for the whole layer everywhere, which would hide a request that
    // is too small.
    for (const Settings& s : settingsTable()) {
        SCOPED_TRACE(s.name);
        const PF_LRect tile{0, 0, 16, 12};
        const PF_LRect in = udn::rectIntersect(udn::inputRequestRect(s.params, s.ds, s.ds, tile), LAYER_RECT);
        const bool whole = in == LAYER_RECT;
        EXPECT_EQ(whole, s.params.edgeMode == UDN_EDGE_WRAP && !udn::warpDoesNothing(s.params));
    }
}

}  // namespace
