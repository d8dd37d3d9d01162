// The float copy unpacked by the bands: a band's output never depends on a row it did not have unpacked, whatever
// the edge rule, wave height, filter or offset between the buffers; every row is unpacked exactly once however
// many bands ask for it at once; a new start forgets the rows of the frame before.
#include "cpu/SourceRows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "cpu/BandTileWalk.h"
#include "cpu/CpuRender.h"
#include "cpu/PixelConversion.h"
#include "setup/FrameBuilder.h"
#include "setup/OutputExtent.h"

namespace {

constexpr int WIDTH = 40;
constexpr int HEIGHT = 96;  // six bands

// Host float pixels (alpha, red, green, blue) that differ from row to row and column to column, some transparent.
std::vector<PF_PixelFloat> testPicture(int width, int height, float shift)
{
    std::vector<PF_PixelFloat> p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float alpha = (x + 3 * y) % 7 == 0 ? 0.0f : 0.25f + 0.01f * static_cast<float>((x * y) % 60);
            p[static_cast<std::size_t>(y * width + x)] =
                PF_PixelFloat{alpha, 0.01f * static_cast<float>(y) + shift, 0.02f * static_cast<float>(x),
                              0.5f - 0.003f * static_cast<float>(x + y)};
        }
    }
    return p;
}

udn::HostRows hostRows(const std::vector<PF_PixelFloat>& picture, int width, int height)
{
    return udn::HostRows{reinterpret_cast<const unsigned char*>(picture.data()),
                         static_cast<std::ptrdiff_t>(width) * static_cast<std::ptrdiff_t>(sizeof(PF_PixelFloat)),
                         width, height, &udn::unpackPixelsFloat};
}

struct Case {
    const char* name;
    int waveType;
    double height;
    double direction;
    int antialiasing;
    bool bicubic;
    int edgeMode;
    double downsample;
    int outputTop;  // where the output buffer starts in the layer; the input covers the layer
};

const Case CASES[] = {
    {"still, transparent", UDN_WAVE_SINE, 0.0, 90.0, 1, false, UDN_EDGE_TRANSPARENT, 1.0, 0},
    {"low sine, bilinear", UDN_WAVE_SINE, 3.5, 90.0, 1, false, UDN_EDGE_TRANSPARENT, 1.0, 0},
    {"low sine, bicubic, antialiased", UDN_WAVE_SINE, 3.5, 90.0, 4, true, UDN_EDGE_TRANSPARENT, 1.0, 0},
    {"square tears, bicubic", UDN_WAVE_SQUARE, 9.0, 90.0, 2, true, UDN_EDGE_TRANSPARENT, 1.0, 0},
    {"noise, diagonal", UDN_WAVE_NOISE, 12.0, 45.0, 4, true, UDN_EDGE_TRANSPARENT, 1.0, 0},
    {"repeat edges", UDN_WAVE_SQUARE, 9.0, 90.0, 1, true, UDN_EDGE_REPEAT, 1.0, 0},
    {"mirror edges", UDN_WAVE_SAWTOOTH, 9.0, 90.0, 1, true, UDN_EDGE_MIRROR, 1.0, 0},
    {"wrap edges", UDN_WAVE_SQUARE, 9.0, 90.0, 1, true, UDN_EDGE_WRAP, 1.0, 0},
    {"half resolution", UDN_WAVE_SQUARE, 18.0, 90.0, 1, true, UDN_EDGE_TRANSPARENT, 0.5, 0},
    {"output below the input's top", UDN_WAVE_SQUARE, 6.0, 90.0, 1, true, UDN_EDGE_MIRROR, 1.0, 20},
    {"wave taller than the frame", UDN_WAVE_SQUARE, 300.0, 90.0, 1, true, UDN_EDGE_WRAP, 1.0, 0},
};

UDNFrame frameFor(const Case& c, int outputHeight)
{
    udn::WarpParams p{};
    p.waveType = c.waveType;
    p.height = c.height;
    p.width = 30.0;
    p.direction = c.direction;
    p.pinMode = UDN_PIN_NONE;
    p.antialiasing = c.antialiasing;
    p.pinStrength = 1.0;
    p.falloffDirection = 90.0;
    p.edgeMode = c.edgeMode;
    p.bicubic = c.bicubic ? 1 : 0;
    p.seed = 7;
    udn::FrameRequest r{};
    r.warp = udn::sanitizeWarpParams(p);
    r.downsampleX = c.downsample;
    r.downsampleY = c.downsample;
    r.time = 0.3;
    r.inputMaxRect = udn::makeRect(0, 0, WIDTH, HEIGHT);
    r.inputResultRect = r.inputMaxRect;
    r.outputResultRect = udn::makeRect(0, c.outputTop, WIDTH, c.outputTop + outputHeight);
    UDNFrame frame{};
    const udn::BufferExtent source{WIDTH, HEIGHT, WIDTH};
    const udn::BufferExtent destination{WIDTH, outputHeight, WIDTH};
    udn::buildFrame(r.warp, udn::renderGeometry(r, false, source, destination), frame);
    return frame;
}

std::vector<udn_f4> renderBand(const UDNFrame& frame, const udn_f4* source, udn::RowRange rows)
{
    std::vector<udn_f4> out(static_cast<std::size_t>(frame.dstW) * static_cast<std::size_t>(frame.dstH));
    udn::walkBandTiles(
        frame, source, rows, [&](std::int32_t y) { return out.data() + static_cast<std::size_t>(y) * frame.dstW; },
        [](std::int32_t, std::int32_t, std::int32_t, const udn_f4*) {});
    return out;
}

// Renders every band of frame from only the rows the band had unpacked (the others poisoned) and compares with
// the band rendered from the whole copy; true when some band left rows out.
bool expectBandsReadOnlyUnpackedRows(const UDNFrame& frame, const std::vector<PF_PixelFloat>& picture)
{
    std::vector<udn_f4> full(picture.size());
    udn::unpackPixelsFloat(reinterpret_cast<const unsigned char*>(picture.data()), full.data(), full.size());
    // Any read of a row that was not unpacked takes this colour in.
    const udn_f4 poison{1000.0f, -1000.0f, 500.0f, 1.0f};
    bool someBandLeftRows = false;
    for (std::int32_t band = 0; band < udn::bandCount(frame.dstH, udn::RENDER_BAND_ROWS); ++band) {
        SCOPED_TRACE(band);
        const udn::RowRange rows = udn::bandRows(band, udn::RENDER_BAND_ROWS, frame.dstH);
        udn::SourceRows source;
        EXPECT_TRUE(source.start(hostRows(picture, WIDTH, HEIGHT)));
        source.ensureReach(frame, rows);
        std::vector<udn_f4> masked(full.size(), poison);
        int unpacked = 0;
        for (int y = 0; y < HEIGHT; ++y) {
            if (!source.rowReady(y)) continue;
            ++unpacked;
            const std::size_t at = static_cast<std::size_t>(y) * WIDTH;
            EXPECT_EQ(std::memcmp(source.pixels() + at, full.data() + at, WIDTH * sizeof(udn_f4)), 0) << y;
            std::memcpy(masked.data() + at, full.data() + at, WIDTH * sizeof(udn_f4));
        }
        if (unpacked < HEIGHT) someBandLeftRows = true;
        const std::vector<udn_f4> expected = renderBand(frame, full.data(), rows);
        const std::vector<udn_f4> got = renderBand(frame, masked.data(), rows);
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(udn_f4)), 0);
    }
    return someBandLeftRows;
}

TEST(SourceRows, BandsReadOnlyTheRowsTheyHadUnpacked)
{
    const std::vector<PF_PixelFloat> picture = testPicture(WIDTH, HEIGHT, 0.0f);
    bool someBandLeftRows = false;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        if (expectBandsReadOnlyUnpackedRows(frameFor(c, HEIGHT - c.outputTop), picture)) someBandLeftRows = true;
    }
    // Otherwise the poison could never have shown.
    EXPECT_TRUE(someBandLeftRows);
}

// A frame record whose pin weight leaves [0, 1] moves content beyond the wave's height: the bound must not cut
// the rows it reads.
TEST(SourceRows, APinStrengthBeyondTheControlsStillReadsOnlyUnpackedRows)
{
    const std::vector<PF_PixelFloat> picture = testPicture(WIDTH, HEIGHT, 0.0f);
    UDNFrame frame = frameFor(CASES[3], HEIGHT);
    frame.pinMode = UDN_PIN_START_RADIAL;
    frame.pinStrength = -6.0f;  // weights up to 7 where the falloff has not begun
    frame.falStart = 1e6f;
    expectBandsReadOnlyUnpackedRows(frame, picture);
}

std::atomic<int> rowsConverted{0};

void countingUnpack(const unsigned char* in, udn_f4* out, std::size_t count)
{
    rowsConverted.fetch_add(1);
    udn::unpackPixelsFloat(in, out, count);
}

TEST(SourceRows, EveryRowIsUnpackedOnceWhenManyBandsAskAtOnce)
{
    const std::vector<PF_PixelFloat> picture = testPicture(WIDTH, HEIGHT, 0.0f);
    std::vector<udn_f4> full(picture.size());
    udn::unpackPixelsFloat(reinterpret_cast<const unsigned char*>(picture.data()), full.data(), full.size());
    udn::HostRows rows = hostRows(picture, WIDTH, HEIGHT);
    rows.unpack = &countingUnpack;
    for (int round = 0; round < 20; ++round) {
        rowsConverted = 0;
        udn::SourceRows source;
        ASSERT_TRUE(source.start(rows));
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Overlapping ranges, walked from different starting rows.
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                source.ensureRows(udn::RowRange{t * 8, HEIGHT - 8 * (3 - t)});
                source.ensureRows(udn::RowRange{0, HEIGHT});
            });
        }
        go = true;
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(rowsConverted.load(), HEIGHT);
        ASSERT_EQ(std::memcmp(source.pixels(), full.data(), full.size() * sizeof(udn_f4)), 0);
    }
}

TEST(SourceRows, StartForgetsTheRowsOfTheFrameBefore)
{
    const std::vector<PF_PixelFloat> first = testPicture(WIDTH, HEIGHT, 0.0f);
    const std::vector<PF_PixelFloat> second = testPicture(WIDTH, HEIGHT, 0.5f);
    udn::SourceRows source;
    ASSERT_TRUE(source.start(hostRows(first, WIDTH, HEIGHT)));
    source.ensureRows(udn::RowRange{0, HEIGHT});
    ASSERT_TRUE(source.start(hostRows(second, WIDTH, HEIGHT)));
    for (int y = 0; y < HEIGHT; ++y) EXPECT_FALSE(source.rowReady(y)) << y;
    source.ensureRows(udn::RowRange{10, 20});
    std::vector<udn_f4> expected(second.size());
    udn::unpackPixelsFloat(reinterpret_cast<const unsigned char*>(second.data()), expected.data(), expected.size());
    EXPECT_EQ(std::memcmp(source.pixels() + 10 * WIDTH, expected.data() + 10 * WIDTH, 10 * WIDTH * sizeof(udn_f4)),
              0);
}

}  // namespace
