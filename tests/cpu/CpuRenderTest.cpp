// The CPU frame render: worlds with padded or bottom-up rows, every 8-bit and 16-bit value and every float bit
// pattern through a frame that moves nothing, a moving frame against the engine's row entry, empty worlds,
// allocation failures, and the same pixels whichever threads run the bands.
#include "cpu/CpuRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "cpu/PixelConversion.h"
#include "engine/ComputeRow.h"
#include "setup/FrameBuilder.h"
#include "tests/cpu/FailingAllocation.h"
#include "tests/cpu/FakeIterateHost.h"

namespace {

using udn_test::FakeIterateHost;

constexpr unsigned char PAD = 0xCD;

// A host world over its own bytes. Padding bytes at the end of every row hold PAD so that a render writing
// past the width, or a pitch taken from the width instead of rowbytes, shows.
template <class Pixel>
class HostImage {
public:
    // One stored row takes stride_ bytes: 16 PF_Pixel8 with 12 padding bytes give 16 * 4 + 12 =
    // 76. The extra byte at the end catches a write past the last row and keeps the vector
    // non-empty when the height is 0. A bottom-up world starts at the last stored row, here byte
    // 15 * 76 = 1140, and steps back with a negative rowbytes.
    HostImage(int width, int height, int padBytes, bool bottomUp = false)
        : width_(width), height_(height), stride_(width * static_cast<int>(sizeof(Pixel)) + padBytes),
          bytes_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height > 0 ? height : 0) + 1, PAD)
    {
        world_.width = width;
        world_.height = height;
        world_.rowbytes = bottomUp ? -stride_ : stride_;
        world_.data = bottomUp && height > 0 ? bytes_.data() + static_cast<std::size_t>(height - 1) * stride_
                                             : bytes_.data();
    }

    // The world points into bytes_, so the pointer is good only while this image lives and bytes_
    // keeps its storage.
    PF_EffectWorld* world() { return &world_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Rows are counted as the host sees them, so y = 0 in a bottom-up image is the last row in
    // storage. The row offset is worked out as a signed ptrdiff_t because rowbytes may be
    // negative. There is no bounds check.
    unsigned char* at(int x, int y)
    {
        return static_cast<unsigned char*>(world_.data) + static_cast<std::ptrdiff_t>(y) * world_.rowbytes +
               x * static_cast<int>(sizeof(Pixel));
    }
    Pixel get(int x, int y)
    {
        Pixel p;
        // Copied byte by byte because the storage is raw bytes, and a pitch with arbitrary padding
        // need not leave rows aligned for Pixel.
        std::memcpy(&p, at(x, y), sizeof p);
        return p;
    }
    void set(int x, int y, const Pixel& p) { std::memcpy(at(x, y), &p, sizeof p); }
    // Stops at the width of each row, so the padding keeps PAD and paddingIntact() still works
    // afterwards.
    void fillPixels(unsigned char value)
    {
        for (int y = 0; y < height_; ++y) std::memset(at(0, y), value, static_cast<std::size_t>(width_) * sizeof(Pixel));
    }

    // Every byte that is not a pixel still holds PAD.
    bool paddingIntact()
    {
        for (int y = 0; y < height_; ++y) {
            // Walks the rows in storage order, which gives the same answer for either row
            // direction. With 16 PF_Pixel8 and 12 padding bytes it looks at bytes 64 to 75 of each
            // row.
            for (int i = width_ * static_cast<int>(sizeof(Pixel)); i < stride_; ++i) {
                if (bytes_[static_cast<std::size_t>(y) * stride_ + i] != PAD) return false;
            }
        }
        return bytes_.back() == PAD;
    }

private:
    // Members are initialised in the order declared here, and the size of bytes_ is computed from
    // stride_, so stride_ has to stay above bytes_.
    int width_;
    int height_;
    int stride_;
    std::vector<unsigned char> bytes_;
    PF_EffectWorld world_{};
};

// The arguments are what the tests vary; the rest is fixed, with no pinning and a speed of 0, and
// fields not named here are zero. A height of 0 gives a frame that moves nothing.
udn::WarpParams params(int waveType, double height, int antialiasing, bool bicubic, int edgeMode)
{
    udn::WarpParams p{};
    p.waveType = waveType;
    p.height = height;
    p.width = 40.0;
    p.direction = 90.0;
    p.speed = 0.0;
    p.pinMode = UDN_PIN_NONE;
    p.antialiasing = antialiasing;
    p.pinStrength = 1.0;
    p.falloffDirection = 90.0;
    p.edgeMode = edgeMode;
    p.bicubic = bicubic ? 1 : 0;
    return p;
}

// A frame that moves nothing: every pixel takes the engine's exact-copy path.
const udn::WarpParams STILL = params(UDN_WAVE_SINE, 0.0, 1, true, UDN_EDGE_TRANSPARENT);

// Input, output and layer all share one rectangle with its origin at 0, at full resolution and
// time 0, so output pixel (x, y) lies exactly over input pixel (x, y). The parameters are copied
// into the request.
udn::FrameRequest requestFor(const udn::WarpParams* warp, int width, int height)
{
    udn::FrameRequest r{};
    r.warp = *warp;
    r.downsampleX = 1.0;
    r.downsampleY = 1.0;
    r.inputMaxRect = PF_LRect{0, 0, width, height};
    r.inputResultRect = r.inputMaxRect;
    r.outputResultRect = r.inputMaxRect;
    return r;
}

// How a test runs the bands of a render.
enum class Runner { OwnThreads, Host, HostFailingPartWay };

// Owns the fake host for the length of a render. With OwnThreads no host is made and inData()
// returns null, which is how a test asks the render to do without the host's iterator.
struct HostSetup {
    explicit HostSetup(Runner runner)
    {
        if (runner == Runner::OwnThreads) return;
        FakeIterateHost::Options options;
        // The host stops part-way through a pass. Tests using this runner still expect PF_Err_NONE
        // and a complete picture, so the render has to make up for the bands the host did not
        // finish.
        if (runner == Runner::HostFailingPartWay) options.failAfter = 2;
        host = std::make_unique<FakeIterateHost>(options);
    }
    PF_InData* inData() { return host ? host->inData() : nullptr; }
    std::unique_ptr<FakeIterateHost> host;
};

// Sends each 8-bit value through unpacking, the engine's copy path and packing, and expects the
// same bytes back, whoever runs the bands and whichever way the input rows run.
TEST(RenderCpu8, EveryValueRoundTripsThroughAStillFrame)
{
    struct Row {
        const char* name;
        Runner runner;
        bool bottomUp;
    };
    const Row rows[] = {{"own threads", Runner::OwnThreads, false},
                        {"host iterator", Runner::Host, false},
                        {"host gives up part-way", Runner::HostFailingPartWay, false},
                        {"bottom-up rows", Runner::OwnThreads, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 256 pixels; multiplying by 7 and 13 permutes 0..255, so every channel sees every value.
        HostImage<PF_Pixel8> input(16, 16, 12, row.bottomUp);
        // The output pitch is 84 bytes against 76 for the input, so using one world's pitch for
        // the other would put pixels in the wrong place.
        HostImage<PF_Pixel8> output(16, 16, 20);
        for (int i = 0; i < 256; ++i) {
            input.set(i % 16, i / 16,
                      PF_Pixel8{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13)});
        }
        HostSetup host(row.runner);
        const udn::FrameRequest request = requestFor(&STILL, 16, 16);
        ASSERT_EQ(udn::renderCpu8(host.inData(), input.world(), output.world(), request), PF_Err_NONE);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const PF_Pixel8 in = input.get(x, y);
                const PF_Pixel8 out = output.get(x, y);
                // An assertion rather than an expectation, so a broken conversion reports its
                // first bad pixel and stops instead of listing hundreds.
                ASSERT_EQ(std::memcmp(&in, &out, sizeof in), 0) << x << ", " << y;
            }
        }
        EXPECT_TRUE(output.paddingIntact());
        // The input is checked as well, since a render has no business writing to its source.
        EXPECT_TRUE(input.paddingIntact());
        if (host.host) {
            EXPECT_EQ(host.host->acquired(2), host.host->released(2));
            // The count is 2 also for the host that gives up part-way: a failure in one pass does
            // not keep the other from being offered.
            EXPECT_EQ(host.host->iterateCalls(2), 2) << "both passes are offered to the host";
        }
    }
}

TEST(RenderCpu16, EveryValueRoundTripsThroughAStillFrame)
{
    // 33024 pixels cover the 32769 legal values; 5 and 7 are prime to 32769, so each channel sees every value.
    const int width = 256;
    // 256 * 129 = 33024 is just enough; 128 rows would give 32768 pixels, one short of the 32769
    // values from 0 to 32768.
    const int height = 129;
    HostImage<PF_Pixel16> input(width, height, 24);
    HostImage<PF_Pixel16> output(width, height, 8);
    for (int i = 0; i < width * height; ++i) {
        // The last 255 pixels start again from 0, so v stays within the legal range.
        const int v = i % 32769;
        // The products are formed in int and reduced before the cast. 32768 * 7 = 229376 does not
        // fit in 16 bits, and narrowing first would change the result.
        input.set(i % width, i / width,
                  PF_Pixel16{static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(32768 - v),
                             static_cast<std::uint16_t>(v * 5 % 32769), static_cast<std::uint16_t>(v * 7 % 32769)});
    }
    const udn::FrameRequest request = requestFor(&STILL, width, height);
    // A null first argument means there is no host, so the render runs the bands by itself.
    ASSERT_EQ(udn::renderCpu16(nullptr, input.world(), output.world(), request), PF_Err_NONE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const PF_Pixel16 in = input.get(x, y);
            const PF_Pixel16 out = output.get(x, y);
            ASSERT_EQ(std::memcmp(&in, &out, sizeof in), 0) << x << ", " << y;
        }
    }
    EXPECT_TRUE(output.paddingIntact());
}

// A 16-bit channel can hold up to 65535 while full intensity is 32768. Larger inputs come out as
// 32768 even in a still frame, so the round trip is exact only for legal values.
TEST(RenderCpu16, ValuesAboveFullIntensityPackToTheMaximum)
{
    HostImage<PF_Pixel16> input(3, 1, 0);
    HostImage<PF_Pixel16> output(3, 1, 0);
    input.set(0, 0, PF_Pixel16{32769, 40000, 65535, 32768});
    input.set(1, 0, PF_Pixel16{65535, 0, 1, 2});
    input.set(2, 0, PF_Pixel16{32768, 50000, 16384, 0});
    const udn::FrameRequest request = requestFor(&STILL, 3, 1);
    ASSERT_EQ(udn::renderCpu16(nullptr, input.world(), output.world(), request), PF_Err_NONE);
    // Channels are limited one by one: in the second pixel alpha drops from 65535 to 32768 while
    // 0, 1 and 2 beside it stay as they were.
    const PF_Pixel16 expected[] = {{32768, 32768, 32768, 32768}, {32768, 0, 1, 2}, {32768, 32768, 16384, 0}};
    for (int x = 0; x < 3; ++x) {
        const PF_Pixel16 out = output.get(x, 0);
        EXPECT_EQ(std::memcmp(&out, &expected[x], sizeof out), 0) << x;
    }
}

// Float pixels must come through a still frame with their bits unchanged, so nothing on the way
// may clamp, premultiply or do arithmetic on them. Bits are compared because NaN is unequal to
// itself and -0 equals 0 as floats.
TEST(RenderCpu32, FloatBitsPassThroughAStillFrame)
{
    const std::uint32_t patterns[][4] = {
        {0x7FA00001u, 0xFFC12345u, 0x80000000u, 0x3FC00000u},  // signalling NaN, NaN payload, -0, 1.5
        {0x3F800000u, 0xBE800000u, 0x7F800000u, 0x00000001u},  // 1, -0.25, +inf, smallest denormal
        {0x40000000u, 0x7149F2CAu, 0x3F800001u, 0xFF800000u},  // alpha 2, 1e30, just above 1, -inf
        {0x00000000u, 0x3E99999Au, 0x7FC00000u, 0xC0490FDBu},  // alpha 0 keeps its colour, NaN, -pi
    };
    HostImage<PF_PixelFloat> input(4, 1, 16);
    HostImage<PF_PixelFloat> output(4, 1, 32);
    // The bits go straight from integers to bytes. Loading them as floats on the way could quiet
    // the signalling NaN before the render sees it.
    for (int x = 0; x < 4; ++x) std::memcpy(input.at(x, 0), patterns[x], sizeof patterns[x]);
    const udn::FrameRequest request = requestFor(&STILL, 4, 1);
    ASSERT_EQ(udn::renderCpu32(nullptr, input.world(), output.world(), request), PF_Err_NONE);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(std::memcmp(output.at(x, 0), patterns[x], sizeof patterns[x]), 0) << x;
    EXPECT_TRUE(output.paddingIntact());
}

// The moving frames compare with the engine's row entry run directly over a packed copy of the input, with a
// geometry written out here from the request's meaning. The request's result rectangles carry right and bottom
// edges that do not match the worlds: only their left and top may count.
struct MovingCase {
    const char* name;
    udn::WarpParams warp;
    // Quality reaches the render through the host's PF_InData, so a case that asks for low quality
    // needs a runner with a host. The cases on own threads leave this false and are compared with
    // a high-quality reference.
    bool lowQuality;
    Runner runner;
};

std::vector<MovingCase> movingCases()
{
    udn::WarpParams travelling = params(UDN_WAVE_SINE, 10.0, 2, true, UDN_EDGE_MIRROR);
    // A non-zero speed gives the request's time of 0.7 something to act on; params() leaves the
    // speed at 0.
    travelling.speed = 1.3;
    travelling.direction = 30.0;
    return {
        {"sine, high, bicubic, mirror, own threads", travelling, false, Runner::OwnThreads},
        {"sine through the host", travelling, false, Runner::Host},
        {"sine, host gives up part-way", travelling, false, Runner::HostFailingPartWay},
        {"low quality", travelling, true, Runner::Host},
        {"square, medium, bilinear, repeat", params(UDN_WAVE_SQUARE, -7.0, 1, false, UDN_EDGE_REPEAT), false,
         Runner::OwnThreads},
        {"noise, wrap", params(UDN_WAVE_NOISE, 4.0, 2, true, UDN_EDGE_WRAP), false, Runner::OwnThreads},
        {"sawtooth, transparent edges", params(UDN_WAVE_SAWTOOTH, 12.0, 2, true, UDN_EDGE_TRANSPARENT), false,
         Runner::Host},
    };
}

// The four sizes all differ, so swapping width with height or input with output changes the
// picture or the bounds.
constexpr int IN_W = 37, IN_H = 29, OUT_W = 50, OUT_H = 36;

// The two downsample factors differ so that mixing up the axes shows, and the layer rectangle
// differs from the input world in both origin and size.
udn::FrameRequest movingRequest(const udn::WarpParams* warp)
{
    udn::FrameRequest r{};
    r.warp = *warp;
    r.downsampleX = 0.5;
    r.downsampleY = 1.0;
    r.time = 0.7;
    r.inputMaxRect = PF_LRect{0, 0, 33, 27};
    r.inputResultRect = PF_LRect{-2, -1, 999, 999};
    // Taken at face value this rectangle would be 5 by 3 pixels, while the output world is 50 by
    // 36. The size has to come from the world.
    r.outputResultRect = PF_LRect{-6, -4, -1, -1};
    return r;
}

// Builds the frame the render is expected to arrive at: left and top from the request, sizes from
// the worlds. The source spans -2 to 35 across and -1 to 28 down, the output -6 to 44 and -4 to
// 32. Pitches count pixels and equal the widths, because the reference buffers are packed.
UDNFrame referenceFrame(const udn::FrameRequest& r, bool lowQuality)
{
    udn::RenderGeometry g{};
    g.downsampleX = r.downsampleX;
    g.downsampleY = r.downsampleY;
    g.time = r.time;
    g.lowQuality = lowQuality ? 1 : 0;
    g.layerBounds = r.inputMaxRect;
    g.srcRect = PF_LRect{-2, -1, -2 + IN_W, -1 + IN_H};
    g.dstRect = PF_LRect{-6, -4, -6 + OUT_W, -4 + OUT_H};
    g.srcPitch = IN_W;
    g.dstPitch = OUT_W;
    UDNFrame f{};
    udn::buildFrame(r.warp, g, f);
    return f;
}

// Output pixels in row order, float BGRA, computed row by row on this thread.
std::vector<udn_f4> referenceRows(const UDNFrame& frame, const std::vector<udn_f4>& source)
{
    std::vector<udn_f4> out(static_cast<std::size_t>(OUT_W * OUT_H));
    // computeRow takes the whole source but writes one output row at the pointer given, so the
    // caller supplies the offset of row y.
    for (int y = 0; y < OUT_H; ++y) udn::computeRow(&frame, source.data(), y, &out[static_cast<std::size_t>(y * OUT_W)]);
    return out;
}

// Deterministic input values in [-0.1, 1.2), spread over every channel.
float inputValue(int x, int y, int channel)
{
    // The casts come before the multiplications so that the products wrap as unsigned numbers
    // instead of overflowing an int.
    const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u) ^
                            (static_cast<std::uint32_t>(channel) * 83492791u);
    // For x = 1, y = 0, channel 0 the remainder is 493, giving about 0.393. Values below 0 and
    // above 1 are wanted, because a clamp in the float path would then change the output.
    return static_cast<float>(h % 1300u) / 1000.0f - 0.1f;
}

// Runs the float render and the engine's own row function on the same pixels and asks for
// identical bits, so band splitting, the host and the conversion of channel order may not alter a
// result.
TEST(RenderCpu32, MovingFrameMatchesTheRowEntryBitForBit)
{
    for (const MovingCase& c : movingCases()) {
        SCOPED_TRACE(c.name);
        HostImage<PF_PixelFloat> input(IN_W, IN_H, 48);
        HostImage<PF_PixelFloat> output(OUT_W, OUT_H, 16);
        std::vector<udn_f4> source(static_cast<std::size_t>(IN_W * IN_H));
        for (int y = 0; y < IN_H; ++y) {
            for (int x = 0; x < IN_W; ++x) {
                const PF_PixelFloat p{inputValue(x, y, 0), inputValue(x, y, 1), inputValue(x, y, 2),
                                      inputValue(x, y, 3)};
                input.set(x, y, p);
                udn_f4& s = source[static_cast<std::size_t>(y * IN_W + x)];
                // The engine keeps blue in x and alpha in w, the reverse of the host's alpha-first
                // order.
                s.x = p.blue;
                s.y = p.green;
                s.z = p.red;
                s.w = p.alpha;
            }
        }
        HostSetup host(c.runner);
        // Has to be set before the render, which reads it from the PF_InData it is handed.
        if (host.host) host.host->inData()->quality = c.lowQuality ? PF_Quality_LO : PF_Quality_HI;
        const udn::FrameRequest request = movingRequest(&c.warp);
        ASSERT_EQ(udn::renderCpu32(host.inData(), input.world(), output.world(), request), PF_Err_NONE);

        const std::vector<udn_f4> expected = referenceRows(referenceFrame(request, c.lowQuality), source);
        int moved = 0;
        for (int y = 0; y < OUT_H; ++y) {
            for (int x = 0; x < OUT_W; ++x) {
                const udn_f4& e = expected[static_cast<std::size_t>(y * OUT_W + x)];
                const float want[4] = {e.w, e.z, e.y, e.x};  // alpha, red, green, blue
                ASSERT_EQ(std::memcmp(output.at(x, y), want, sizeof want), 0) << x << ", " << y;
                // Finds the input pixel lying under this output pixel. Output column 0 is at -6
                // and input column 0 at -2, so the shift is -4 across and likewise -3 down: output
                // (4, 3) lies over input (0, 0).
                const int sx = x - 6 + 2;
                const int sy = y - 4 + 1;
                if (sx < 0 || sy < 0 || sx >= IN_W || sy >= IN_H || std::memcmp(input.at(sx, sy), want, 16) != 0) {
                    ++moved;
                }
            }
        }
        EXPECT_GT(moved, OUT_W * OUT_H / 4) << "the frame should move pixels";
        EXPECT_TRUE(output.paddingIntact());
    }
}

// Shared by the 8-bit and 16-bit tests: the expected pixel is the input unpacked, run through the
// engine's row function and packed again. Pack and unpack are the library's own, so this checks
// geometry, row order and bands; the still-frame tests check the conversions.
template <class Pixel>
void expectIntegerRenderMatchesRowEntry(PF_Err (*render)(const PF_InData*, const PF_EffectWorld*, PF_EffectWorld*,
                                                         const udn::FrameRequest&),
                                        udn_f4 (*unpack)(const Pixel&), Pixel (*pack)(const udn_f4&), int maxValue)
{
    for (const MovingCase& c : movingCases()) {
        SCOPED_TRACE(c.name);
        // The input is stored bottom-up here, so the moving integer frames also cover a negative
        // rowbytes.
        HostImage<Pixel> input(IN_W, IN_H, 12, true);
        HostImage<Pixel> output(OUT_W, OUT_H, 20);
        std::vector<udn_f4> source(static_cast<std::size_t>(IN_W * IN_H));
        for (int y = 0; y < IN_H; ++y) {
            for (int x = 0; x < IN_W; ++x) {
                Pixel p;
                using Channel = decltype(p.alpha);
                // The remainder keeps the value legal for the depth. At x = 36, y = 28 the sum is
                // 1640, which becomes 104 with a maximum of 255 and stays 1640 with 32768.
                p.alpha = static_cast<Channel>((x * 37 + y * 11) % (maxValue + 1));
                p.red = static_cast<Channel>((x * 5 + y * 101) % (maxValue + 1));
                p.green = static_cast<Channel>((x * 211 + y * 3) % (maxValue + 1));
                p.blue = static_cast<Channel>((x * x + y * 7) % (maxValue + 1));
                input.set(x, y, p);
                // The reference source runs from the top row down whatever the storage order,
                // because set() has already dealt with the direction of the rows.
                source[static_cast<std::size_t>(y * IN_W + x)] = unpack(p);
            }
        }
        HostSetup host(c.runner);
        if (host.host) host.host->inData()->quality = c.lowQuality ? PF_Quality_LO : PF_Quality_HI;
        const udn::FrameRequest request = movingRequest(&c.warp);
        ASSERT_EQ(render(host.inData(), input.world(), output.world(), request), PF_Err_NONE);

        const std::vector<udn_f4> expected = referenceRows(referenceFrame(request, c.lowQuality), source);
        for (int y = 0; y < OUT_H; ++y) {
            for (int x = 0; x < OUT_W; ++x) {
                const Pixel want = pack(expected[static_cast<std::size_t>(y * OUT_W + x)]);
                ASSERT_EQ(std::memcmp(output.at(x, y), &want, sizeof want), 0) << x << ", " << y;
            }
        }
        EXPECT_TRUE(output.paddingIntact());
    }
}

TEST(RenderCpu8, MovingFrameMatchesTheRowEntry)
{
    expectIntegerRenderMatchesRowEntry<PF_Pixel8>(&udn::renderCpu8, &udn::unpackPixel8, &udn::packPixel8, 255);
}

TEST(RenderCpu16, MovingFrameMatchesTheRowEntry)
{
    expectIntegerRenderMatchesRowEntry<PF_Pixel16>(&udn::renderCpu16, &udn::unpackPixel16, &udn::packPixel16,
                                                   32768);
}

// An input world that exists but holds no pixels is legal and gives a cleared output, unlike a
// null world, which is an error.
TEST(RenderCpu, EmptyInputReadsAsTransparentBlack)
{
    const udn::WarpParams repeat = params(UDN_WAVE_SINE, 10.0, 2, true, UDN_EDGE_REPEAT);
    struct Row {
        const char* name;
        const udn::WarpParams* warp;
        PF_LRect layer;
    };
    const Row rows[] = {{"still frame, empty layer", &STILL, PF_LRect{0, 0, 0, 0}},
                        {"moving frame, repeat edges over a layer the input does not hold", &repeat,
                         PF_LRect{0, 0, 6, 4}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PF_EffectWorld input{nullptr, 0, 0, 0};
        HostImage<PF_Pixel8> output(6, 4, 4);
        // Starts from a non-zero value so that a render that skipped these pixels would be
        // noticed.
        output.fillPixels(0xAB);
        udn::FrameRequest request = requestFor(row.warp, 6, 4);
        request.inputMaxRect = row.layer;
        // The input is empty in both rows. In the second the layer still measures 6 by 4, so
        // repeated edges lead to positions for which there is no pixel.
        request.inputResultRect = PF_LRect{0, 0, 0, 0};
        ASSERT_EQ(udn::renderCpu8(nullptr, &input, output.world(), request), PF_Err_NONE);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const PF_Pixel8 p = output.get(x, y);
                // The OR of the four channels is 0 only when each of them is 0.
                EXPECT_EQ(p.alpha | p.red | p.green | p.blue, 0) << x << ", " << y;
            }
        }
        EXPECT_TRUE(output.paddingIntact());
    }
}

TEST(RenderCpu, EmptyOutputWritesNothing)
{
    struct Row {
        const char* name;
        int width;
        int height;
    };
    const Row rows[] = {{"width 0", 0, 5}, {"height 0", 5, 0}, {"both 0", 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostImage<PF_Pixel8> input(5, 5, 0);
        input.fillPixels(0x40);
        std::vector<unsigned char> bytes(256, PAD);
        // The world has real memory and a plausible pitch behind it, so a stray write lands in
        // bytes and is found by the loop below.
        PF_EffectWorld output{bytes.data(), 32, row.width, row.height};
        FakeIterateHost host(FakeIterateHost::Options{});
        const udn::FrameRequest request = requestFor(&STILL, 5, 5);
        ASSERT_EQ(udn::renderCpu8(host.inData(), input.world(), &output, request), PF_Err_NONE);
        for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], PAD) << i;
        EXPECT_EQ(host.acquired(2), host.released(2));
    }
}

TEST(RenderCpu, SourceThatCannotBeAllocatedFailsBeforeTouchingAnything)
{
    struct Row {
        const char* name;
        int width;
        int height;
    };
    // Neither input can be copied: the first is beyond what the engine can index, the second beyond 64 bits of
    // bytes. Their data is never read, so none is given.
    const Row rows[] = {{"five billion pixels", 70000, 70000}, {"largest world", 2147483647, 2147483647}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 70000 * 70000 is 4.9 billion, more than a signed 32-bit index can reach. For the largest
        // world, the pixel count times 16 bytes is about 2 to the power 66.
        PF_EffectWorld input{nullptr, row.width, row.width, row.height};
        HostImage<PF_Pixel8> output(4, 4, 4);
        output.fillPixels(0x11);
        FakeIterateHost host(FakeIterateHost::Options{});
        const udn::FrameRequest request = requestFor(&STILL, 4, 4);
        // An oversized source is reported as an error code, whereas a row buffer that fails inside
        // a band surfaces as std::bad_alloc in the next test.
        EXPECT_EQ(udn::renderCpu8(host.inData(), &input, output.world(), request), PF_Err_OUT_OF_MEMORY);
        // The source is obtained before the bands start, so the host must not have been asked to
        // iterate.
        EXPECT_EQ(host.iterateCalls(2) + host.iterateCalls(1), 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(output.get(x, y).alpha, 0x11);
        }
    }
}

// The failing allocation may happen inside a band on another thread, where an uncaught exception
// would end the process. The render has to carry it back and throw it from the call itself.
TEST(RenderCpu, RowBufferThatCannotBeAllocatedRaisesOutOfMemoryOnTheCallingThread)
{
    // An unusual width so that no other allocation of the render has the row buffer's size.
    const int width = 1237;
    for (Runner runner : {Runner::OwnThreads, Runner::Host}) {
        SCOPED_TRACE(runner == Runner::Host ? "host iterator" : "own threads");
        HostImage<PF_Pixel8> input(width, 40, 0);
        HostImage<PF_Pixel8> output(width, 40, 0);
        HostSetup host(runner);
        const udn::FrameRequest request = requestFor(&STILL, width, 40);
        // 1237 pixels of 16 bytes make 19792 bytes. The failure is armed after the images and the
        // host exist, so that building them is unaffected.
        udn_test::failAllocationsOfSize(static_cast<std::size_t>(width) * sizeof(udn_f4));
        EXPECT_THROW(udn::renderCpu8(host.inData(), input.world(), output.world(), request), std::bad_alloc);
        // Size 0 ends the forced failures before the next runner sets up its images.
        udn_test::failAllocationsOfSize(0);
        if (host.host) {
            // The host's suite has to be given back even when the render leaves by an exception.
            EXPECT_EQ(host.host->acquired(2), host.host->released(2));
        }
    }
}

TEST(RenderCpu, MissingWorldIsRefused)
{
    HostImage<PF_Pixel8> world(2, 2, 0);
    const udn::FrameRequest request = requestFor(&STILL, 2, 2);
    EXPECT_EQ(udn::renderCpu8(nullptr, nullptr, world.world(), request), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // The 8-bit image merely serves as a world that is present; the call is refused for its null
    // output.
    EXPECT_EQ(udn::renderCpu16(nullptr, world.world(), nullptr, request), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

// A host runner that takes the job, runs only the first band, and reports failure.
bool partialHostRunner(const PF_InData*, std::int32_t count, void* context, udn::BandFunction fn)
{
    // Band 0 is already written when false is returned, so the caller must still end up with a
    // complete picture. The count is tested first because an empty job has no band 0.
    if (count > 0) fn(context, 0);
    return false;
}

// A global because the runner is a plain function pointer and its context argument belongs to the
// renderer. The test resets it before each call.
int g_runnerCalls = 0;
bool countingDecliningRunner(const PF_InData*, std::int32_t, void*, udn::BandFunction)
{
    ++g_runnerCalls;
    return false;
}

// Calls the buffer-level entry directly, with pitches wider than the rows: source row 1 begins at
// pixel 33, not 30, and 4 of the 31 pixels in each output row are a gap that must stay untouched.
TEST(RenderBuffersOnCpu, WritesEveryRowInPlaceAndLeavesThePitchGapAlone)
{
    const udn::WarpParams warp = params(UDN_WAVE_TRIANGLE, 6.0, 2, true, UDN_EDGE_MIRROR);
    const int srcW = 30, srcH = 21, srcPitch = 33, dstW = 27, dstH = 19, dstPitch = 31;
    udn::RenderGeometry g{};
    g.downsampleX = 1.0;
    g.downsampleY = 1.0;
    g.layerBounds = PF_LRect{0, 0, srcW, srcH};
    g.srcRect = PF_LRect{0, 0, srcW, srcH};
    g.dstRect = PF_LRect{2, 1, 2 + dstW, 1 + dstH};
    g.srcPitch = srcPitch;
    g.dstPitch = dstPitch;
    UDNFrame frame{};
    udn::buildFrame(warp, g, frame);

    std::vector<udn_f4> src(static_cast<std::size_t>(srcPitch * srcH));
    for (int i = 0; i < srcPitch * srcH; ++i) {
        // The gap pixels get ordinary values too, so a source read with the wrong pitch gives a
        // plausible but different picture, which the comparison detects.
        src[static_cast<std::size_t>(i)] = udn_f4{inputValue(i, 1, 0), inputValue(i, 2, 1), inputValue(i, 3, 2),
                                                  inputValue(i, 4, 3)};
    }
    udn_f4 sentinel;
    std::memset(&sentinel, 0xCD, sizeof sentinel);
    // Starting from the sentinel leaves it in the gaps of the expected buffer, so a single
    // comparison covers both the pixels and the gaps.
    std::vector<udn_f4> expected(static_cast<std::size_t>(dstPitch * dstH), sentinel);
    for (int y = 0; y < dstH; ++y) udn::computeRow(&frame, src.data(), y, &expected[static_cast<std::size_t>(y * dstPitch)]);

    struct Row {
        const char* name;
        Runner runner;
        udn::HostBandRunner hostRunner;
    };
    const Row rows[] = {{"no host runner", Runner::OwnThreads, nullptr},
                        {"host iterator", Runner::Host, &udn::runBandsWithHost},
                        {"host gives up part-way", Runner::HostFailingPartWay, &udn::runBandsWithHost},
                        {"runner that does one band then declines", Runner::OwnThreads, &partialHostRunner}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostSetup host(row.runner);
        std::vector<udn_f4> dst(expected.size(), sentinel);
        udn::renderBuffersOnCpu(frame, src.data(), dst.data(), row.hostRunner, host.inData());
        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), dst.size() * sizeof(udn_f4)), 0);
        if (host.host) {
            // There is a single pass here, against two for renderCpu8 in the still-frame test.
            EXPECT_EQ(host.host->iterateCalls(2), 1);
            EXPECT_EQ(host.host->acquired(2), host.host->released(2));
        }
    }
}

TEST(RenderBuffersOnCpu, EmptyFrameRunsNothing)
{
    udn_f4 src{};
    udn_f4 dst;
    std::memset(&dst, 0xCD, sizeof dst);
    const udn_f4 before = dst;
    struct Row {
        const char* name;
        int dstW;
        int dstH;
    };
    // A negative size has to count as empty, just like 0.
    const Row rows[] = {{"width 0", 0, 4}, {"height 0", 4, 0}, {"negative width", -3, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UDNFrame frame{};
        frame.dstW = row.dstW;
        frame.dstH = row.dstH;
        frame.dstPitch = 0;
        frame.samplesPerAxis = 1;
        // The frame is filled in by hand instead of by buildFrame, so the scales and their
        // inverses are given usable non-zero values.
        frame.dsX = frame.dsY = frame.invDsX = frame.invDsY = 1.0f;
        g_runnerCalls = 0;
        udn::renderBuffersOnCpu(frame, &src, &dst, &countingDecliningRunner, nullptr);
        // An empty frame returns before the host is offered any work, so even a runner that would
        // decline is not called.
        EXPECT_EQ(g_runnerCalls, 0);
        EXPECT_EQ(std::memcmp(&dst, &before, sizeof dst), 0);
    }
}

}  // namespace
