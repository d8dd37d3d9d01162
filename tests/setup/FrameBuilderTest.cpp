// The frame builder: every field of the frame written, each rounded once from double, with the defaults
// and fallbacks that keep the engine's invariants.
#include "setup/FrameBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "tests/setup/SetupTestSupport.h"

namespace {

using udn::RenderGeometry;
using udn::WarpParams;
using udn_test::defaultParams;

// Runs the frame builder on chosen wave parameters and geometries and checks the numbers it
// stores, comparing most floats bit for bit. A typical test starts from defaultParams and
// defaultGeometry, changes the fields it is about and passes both to build, which calls
// udn::buildFrame on memory filled with a known byte. Table tests make fresh inputs for each row,
// so rows do not depend on their order. One test uses seeded random inputs and checks ranges and a
// sum instead of fixed results.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

std::uint32_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The source buffer reaches past the 200 by 100 layer, so layer pixel (0, 0) sits at buffer index
// (50, 20): 0 - (-50) and 0 - (-20). The destination buffer covers exactly the layer, and both
// pitches equal their widths.
RenderGeometry defaultGeometry()
{
    RenderGeometry g;
    std::memset(&g, 0, sizeof g);
    g.downsampleX = 1.0;
    g.downsampleY = 1.0;
    g.time = 0.0;
    g.lowQuality = 0;
    g.layerBounds = PF_LRect{0, 0, 200, 100};
    g.srcRect = PF_LRect{-50, -20, 250, 120};
    g.dstRect = PF_LRect{0, 0, 200, 100};
    g.srcPitch = 300;
    g.dstPitch = 200;
    return g;
}

// The fill byte exposes a field that buildFrame does not write: with 0xFF it stays -1 as a signed
// integer and NaN as a float. A second fill lets a caller compare results built over different
// memory.
UDNFrame build(const WarpParams& p, const RenderGeometry& g, unsigned char fill = 0xFF)
{
    UDNFrame f;
    std::memset(&f, fill, sizeof f);
    udn::buildFrame(p, g, f);
    return f;
}

// The bits are compared as integers, which are hard to read as floats, so a failure also prints
// the expression and its float value.
#define EXPECT_FLOAT_BITS(actual, expected) EXPECT_EQ(bitsOf(actual), bitsOf(expected)) << #actual " = " << (actual)

TEST(BuildFrame, WritesEveryFieldOverStaleBytes)
{
    WarpParams p = defaultParams();
    p.waveType = UDN_WAVE_CIRCLE;
    p.height = 12.5;
    p.width = 8.0;
    p.direction = 90.0;
    p.speed = 1.0;
    p.pinMode = UDN_PIN_START_LINE;
    p.phase = 90.0;
    p.antialiasing = 1;
    p.startX = 10.5;
    p.startY = -3.25;
    p.falloffStart = 5.0;
    p.falloffLength = 4.0;
    p.falloffCurve = UDN_CURVE_EASE_IN;
    p.pinStrength = 0.5;
    p.invertFalloff = 2;  // any non-zero byte is set
    p.customFalloffDirection = 1;
    p.falloffDirection = 0.0;
    p.showFalloff = 1;
    p.edgeMode = UDN_EDGE_MIRROR;
    p.bicubic = 1;
    p.seed = 1234;

    RenderGeometry g;
    g.downsampleX = 0.5;
    g.downsampleY = 0.25;
    g.time = 1.5;
    g.lowQuality = 0;
    g.layerBounds = PF_LRect{10, 20, 210, 120};
    g.srcRect = PF_LRect{-50, -20, 250, 120};
    g.dstRect = PF_LRect{5, 7, 105, 57};
    g.srcPitch = 320;
    g.dstPitch = 128;

    const UDNFrame f = build(p, g, 0xFF);
    EXPECT_EQ(f.srcW, 300);
    EXPECT_EQ(f.srcH, 140);
    EXPECT_EQ(f.srcPitch, 320);
    EXPECT_EQ(f.dstW, 100);
    EXPECT_EQ(f.dstH, 50);
    EXPECT_EQ(f.dstPitch, 128);
    EXPECT_EQ(f.dstOx, 5);
    EXPECT_EQ(f.dstOy, 7);
    EXPECT_EQ(f.srcOx, -50);
    EXPECT_EQ(f.srcOy, -20);
    EXPECT_FLOAT_BITS(f.dsX, 0.5f);
    EXPECT_FLOAT_BITS(f.dsY, 0.25f);
    EXPECT_FLOAT_BITS(f.invDsX, 2.0f);
    EXPECT_FLOAT_BITS(f.invDsY, 4.0f);
    // The domain is the layer rectangle moved into buffer indices by subtracting the source
    // origin: 10 + 50 = 60, 20 + 20 = 40, 210 + 50 = 260 and 120 + 20 = 140.
    EXPECT_EQ(f.domX0, 60);
    EXPECT_EQ(f.domY0, 40);
    EXPECT_EQ(f.domX1, 260);
    EXPECT_EQ(f.domY1, 140);
    EXPECT_EQ(f.waveType, UDN_WAVE_CIRCLE);
    EXPECT_FLOAT_BITS(f.height, 12.5f);
    EXPECT_FLOAT_BITS(f.invWidth, 0.125f);
    // At 90 degrees the direction must be exactly (1, 0). A plain double cosine of pi / 2 gives
    // about 6e-17, which would fail the bit comparison. The normal is (-dirY, dirX), so its zero
    // comes out as -0.0f.
    EXPECT_FLOAT_BITS(f.dirX, 1.0f);
    EXPECT_FLOAT_BITS(f.dirY, 0.0f);
    EXPECT_FLOAT_BITS(f.nrmX, -0.0f);
    EXPECT_FLOAT_BITS(f.nrmY, 1.0f);
    EXPECT_FLOAT_BITS(f.startX, 10.5f);
    EXPECT_FLOAT_BITS(f.startY, -3.25f);
    // 90 / 360 - 1.5 * 1 = -1.25 cycles: -2 whole cycles (modulo 2^24) and 0.75.
    EXPECT_FLOAT_BITS(f.phaseFrac, 0.75f);
    EXPECT_EQ(f.phaseInt, 16777214);
    EXPECT_EQ(f.seed, 1234u);
    EXPECT_EQ(f.pinMode, UDN_PIN_START_LINE);
    // Bounds in layer px: 10 / 0.5 = 20 to 420, 20 / 0.25 = 80 to 480.
    EXPECT_FLOAT_BITS(f.bx0, 20.0f);
    EXPECT_FLOAT_BITS(f.by0, 80.0f);
    EXPECT_FLOAT_BITS(f.invBw, 0.0025f);
    EXPECT_FLOAT_BITS(f.invBh, 0.0025f);
    EXPECT_FLOAT_BITS(f.falX, 0.0f);
    EXPECT_FLOAT_BITS(f.falY, -1.0f);
    EXPECT_FLOAT_BITS(f.falStart, 5.0f);
    EXPECT_FLOAT_BITS(f.falLength, 4.0f);
    EXPECT_FLOAT_BITS(f.invFalLength, 0.25f);
    EXPECT_EQ(f.falCurve, UDN_CURVE_EASE_IN);
    EXPECT_FLOAT_BITS(f.pinStrength, 0.5f);
    EXPECT_EQ(f.invertFalloff, 1);
    EXPECT_EQ(f.samplesPerAxis, 2);
    EXPECT_EQ(f.bicubic, 1);
    EXPECT_EQ(f.edgeMode, UDN_EDGE_MIRROR);
    EXPECT_EQ(f.showFalloff, 1);
    EXPECT_FLOAT_BITS(f.overlayHalfWidth, 3.0f);
    EXPECT_FLOAT_BITS(f.spreadLimit, 0.03125f);
    EXPECT_EQ(f.reserved0, 0);
    EXPECT_EQ(f.reserved1, 0);

    // No byte of the old contents survives: building over zeroed memory gives the same record.
    const UDNFrame z = build(p, g, 0x00);
    // memcmp looks at every byte, so any padding has to match as well as the fields checked above.
    EXPECT_EQ(std::memcmp(&f, &z, sizeof f), 0);
}

// Each bad input has a definite replacement: a NaN height becomes 0, width 0 acts as 0.01 (1 /
// 0.01 = 100), wave type 99 becomes smooth noise, antialiasing 7 gives 4 samples as 2 does, seed
// -5 becomes 0 and pin strength 2 becomes 1.
TEST(BuildFrame, ReadsASanitisedCopy)
{
    WarpParams p = defaultParams();
    p.height = NaN;
    p.width = 0.0;
    p.waveType = 99;
    p.antialiasing = 7;
    p.seed = -5;
    p.pinStrength = 2.0;
    const WarpParams before = p;
    const UDNFrame f = build(p, defaultGeometry());
    EXPECT_FLOAT_BITS(f.height, 0.0f);
    EXPECT_FLOAT_BITS(f.invWidth, 100.0f);
    EXPECT_EQ(f.waveType, UDN_WAVE_SMOOTH_NOISE);
    EXPECT_EQ(f.samplesPerAxis, 4);
    EXPECT_EQ(f.seed, 0u);
    EXPECT_FLOAT_BITS(f.pinStrength, 1.0f);
    // NaN is not equal to itself, so == would fail even on an untouched height. Comparing the
    // bytes shows that the caller's record still holds its NaN.
    EXPECT_EQ(std::memcmp(&before.height, &p.height, sizeof p.height), 0);
}

// The fallback works per axis. Every row puts its factor on X with Y left at 1, then the other way
// round, so a fallback that spills over to the other axis is caught.
TEST(BuildFrame, UnusableDownsampleFactorsBecomeOne)
{
    struct Row {
        const char* name;
        double in;
        float ds;
        float inv;
    } rows[] = {
        {"0", 0.0, 1.0f, 1.0f},        {"negative", -0.5, 1.0f, 1.0f},  {"NaN", NaN, 1.0f, 1.0f},
        {"+inf", INF, 1.0f, 1.0f},     {"-inf", -INF, 1.0f, 1.0f},      {"half", 0.5, 0.5f, 2.0f},
        {"quarter", 0.25, 0.25f, 4.0f}, {"full", 1.0, 1.0f, 1.0f},
        // Accepted as given, the frame would hold dsX 0 or an infinite reciprocal.
        {"too small to store", 1e-300, 1.0f, 1.0f},
        {"too large to store", 1e300, 1.0f, 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RenderGeometry gx = defaultGeometry();
        gx.downsampleX = row.in;
        const UDNFrame fx = build(defaultParams(), gx);
        EXPECT_FLOAT_BITS(fx.dsX, row.ds);
        EXPECT_FLOAT_BITS(fx.invDsX, row.inv);
        EXPECT_FLOAT_BITS(fx.dsY, 1.0f);

        RenderGeometry gy = defaultGeometry();
        gy.downsampleY = row.in;
        const UDNFrame fy = build(defaultParams(), gy);
        EXPECT_FLOAT_BITS(fy.dsY, row.ds);
        EXPECT_FLOAT_BITS(fy.invDsY, row.inv);
        EXPECT_FLOAT_BITS(fy.dsX, 1.0f);
    }
}

// A reversed axis counts as empty and leaves the other alone: {10, 0, 4, 8} gives 4 - 10 = -6,
// stored as 0, and height 8. The widest row spans 2^32 - 1 pixels, too many for a signed 32-bit
// int, and is held at 2147483647.
TEST(BuildFrame, BufferSizesNeverGoNegative)
{
    struct Row {
        const char* name;
        PF_LRect rect;
        int w;
        int h;
    } rows[] = {
        {"ordinary", PF_LRect{-3, 4, 17, 9}, 20, 5},
        {"right left of left", PF_LRect{10, 0, 4, 8}, 0, 8},
        {"bottom above top", PF_LRect{0, 10, 8, 2}, 8, 0},
        {"zero size", PF_LRect{5, 5, 5, 5}, 0, 0},
        {"wider than int range", PF_LRect{std::numeric_limits<std::int32_t>::min(), 0,
                                         std::numeric_limits<std::int32_t>::max(), 1},
         std::numeric_limits<std::int32_t>::max(), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RenderGeometry g = defaultGeometry();
        g.srcRect = row.rect;
        g.dstRect = row.rect;
        const UDNFrame f = build(defaultParams(), g);
        EXPECT_EQ(f.srcW, row.w);
        EXPECT_EQ(f.srcH, row.h);
        EXPECT_EQ(f.dstW, row.w);
        EXPECT_EQ(f.dstH, row.h);
        EXPECT_EQ(f.srcOx, row.rect.left);
        EXPECT_EQ(f.dstOy, row.rect.top);
    }
}

// Y grows downward, so a clockwise quarter turn takes (x, y) to (-y, x): travel right (1, 0)
// displaces down (-0, 1), and travel up (0, -1) displaces right (1, 0). The sign of each zero is
// part of the expected bits.
TEST(BuildFrame, DisplacementPointsClockwiseFromTravel)
{
    struct Row {
        const char* name;
        double direction;
        float dirX, dirY, nrmX, nrmY;
    } rows[] = {
        {"90: travel right, displace down", 90.0, 1.0f, 0.0f, -0.0f, 1.0f},
        {"0: travel up, displace right", 0.0, 0.0f, -1.0f, 1.0f, 0.0f},
        {"180: travel down, displace left", 180.0, 0.0f, 1.0f, -1.0f, 0.0f},
        {"270: travel left, displace up", 270.0, -1.0f, 0.0f, -0.0f, -1.0f},
        {"-270 is 90", -270.0, 1.0f, 0.0f, -0.0f, 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.direction = row.direction;
        const UDNFrame f = build(p, defaultGeometry());
        EXPECT_FLOAT_BITS(f.dirX, row.dirX);
        EXPECT_FLOAT_BITS(f.dirY, row.dirY);
        EXPECT_FLOAT_BITS(f.nrmX, row.nrmX);
        EXPECT_FLOAT_BITS(f.nrmY, row.nrmY);
        // Without a custom falloff direction the falloff follows the wave.
        EXPECT_FLOAT_BITS(f.falX, row.dirX);
        EXPECT_FLOAT_BITS(f.falY, row.dirY);
    }
}

// The direction may differ by a rounding step between math libraries, so it gets a tolerance a
// little over 2^-24, the float spacing just below 1. The normal must match to the bit, which holds
// when it is taken from the stored floats and not worked out from the angle again.
TEST(BuildFrame, DiagonalNormalIsTheStoredDirectionTurned)
{
    WarpParams p = defaultParams();
    p.direction = 30.0;
    const UDNFrame f = build(p, defaultGeometry());
    EXPECT_NEAR(f.dirX, 0.5f, 1e-7f);
    EXPECT_NEAR(f.dirY, -0.8660254f, 1e-7f);
    EXPECT_FLOAT_BITS(f.nrmX, -f.dirY);
    EXPECT_FLOAT_BITS(f.nrmY, f.dirX);
}

// The same record is built twice with only the flag changed. With it off, the 180 degrees are
// ignored and the falloff keeps the wave's (1, 0); with it on, they give (0, 1), straight down.
TEST(BuildFrame, CustomFalloffDirectionReplacesTheWaveDirection)
{
    WarpParams p = defaultParams();
    p.direction = 90.0;
    p.falloffDirection = 180.0;
    p.customFalloffDirection = 0;
    UDNFrame f = build(p, defaultGeometry());
    EXPECT_FLOAT_BITS(f.falX, 1.0f);
    EXPECT_FLOAT_BITS(f.falY, 0.0f);
    p.customFalloffDirection = 1;
    f = build(p, defaultGeometry());
    EXPECT_FLOAT_BITS(f.falX, 0.0f);
    EXPECT_FLOAT_BITS(f.falY, 1.0f);
}

// One case of the phase split. The cycles are phase / 360 - time * speed, with phase in degrees;
// whole is their count in 0 to 2^24 - 1 and frac the rest in [0, 1).
struct PhaseRow {
    const char* name;
    double phase;
    double speed;
    double time;
    float frac;
    int whole;
};

// The split rounds down, so negative cycles still leave a fraction of 0 or more. At phase 0, speed
// 1 and time 3 + 2^-30 the floor is -4 and the fraction 1 - 2^-30 rounds to 1.0f; carrying it
// gives -3, which wraps to 2^24 - 3 = 16777213. The wrap has to come before the conversion to int,
// since 2^60 cycles would not fit.
TEST(BuildFrame, PhaseSplitsIntoWholeCyclesModulo2To24AndAFraction)
{
    // Floats just below 1 are 2^-24 apart, so 2^-30 is lost in rounding, while 1 - 2^-24 is itself
    // a float and has to be kept as 0.99999994.
    const double tiny = std::ldexp(1.0, -30);
    const PhaseRow rows[] = {
        {"still", 0.0, 0.0, 0.0, 0.0f, 0},
        {"-1.25 cycles", 90.0, 1.0, 1.5, 0.75f, 16777214},
        // 5 - 2^-30 cycles: the fraction 1 - 2^-30 rounds to 1.0f and is carried.
        {"fraction rounding up to one", 0.0, -1.0, 5.0 - tiny, 0.0f, 5},
        {"negative, fraction rounding up to one", 0.0, 1.0, 3.0 + tiny, 0.0f, 16777213},
        {"largest fraction below one is kept", 0.0, -1.0, 1.0 - std::ldexp(1.0, -24), 0.99999994f, 0},
        {"whole cycles wrap at 2^24", 0.0, -1.0, 16777219.5, 0.5f, 3},
        {"minus 2^24 is 0", 0.0, 1.0, 16777216.0, 0.0f, 0},
        {"a million cycles keep their fraction", 360000090.0, 0.0, 0.0, 0.25f, 1000000},
        {"NaN time counts as 0", 90.0, 1.0, NaN, 0.25f, 0},
        {"huge phase", 360.0 * std::ldexp(1.0, 60), 0.0, 0.0, 0.0f, 0},
        {"huge phase not a multiple of 2^24", 360.0 * (std::ldexp(1.0, 52) + 7.0), 0.0, 0.0, 0.0f, 7},
        // Time times speed overflows to -infinity: no cycle count exists, so the phase starts over.
        {"overflowing cycles", 90.0, 10000.0, 1e305, 0.0f, 0},
    };
    for (const PhaseRow& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.phase = row.phase;
        p.speed = row.speed;
        RenderGeometry g = defaultGeometry();
        g.time = row.time;
        const UDNFrame f = build(p, g);
        EXPECT_FLOAT_BITS(f.phaseFrac, row.frac);
        EXPECT_EQ(f.phaseInt, row.whole);
    }
}

// Checks properties instead of fixed results: both parts stay in range and rebuild the cycle
// count. ASSERT ends the test at the first bad case, so a broken split is not reported thousands
// of times.
TEST(BuildFrame, PhaseSplitStaysInRangeAndAddsBackUp)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> phase(-1e7, 1e7);
    std::uniform_real_distribution<double> speed(-10000.0, 10000.0);
    std::uniform_real_distribution<double> time(-1e4, 1e5);
    const double period = 16777216.0;
    for (int i = 0; i < 20000; ++i) {
        WarpParams p = defaultParams();
        p.phase = phase(rng);
        p.speed = speed(rng);
        RenderGeometry g = defaultGeometry();
        g.time = time(rng);
        const UDNFrame f = build(p, g);
        ASSERT_GE(f.phaseFrac, 0.0f);
        ASSERT_LT(f.phaseFrac, 1.0f);
        ASSERT_GE(f.phaseInt, 0);
        ASSERT_LT(f.phaseInt, 16777216);
        // Whole plus fraction equals the phase modulo 2^24, up to the rounding of the fraction to a float
        // and of the cycles themselves.
        const double t = p.phase / 360.0 - g.time * p.speed;
        // For t = -1.25 the frame holds 16777214 and 0.75, so d is -16777216.
        const double d = t - (static_cast<double>(f.phaseInt) + static_cast<double>(f.phaseFrac));
        // Takes away the nearest multiple of 2^24, leaving 0 for that d. Rounding down instead
        // would turn a tiny negative error into almost a full period.
        const double r = d - std::round(d / period) * period;
        // The fixed part covers rounding the fraction to a float, about 3e-8 at most. The part
        // that grows with t covers the double arithmetic; t can reach about 1e9, where it allows
        // 1e-6.
        ASSERT_LE(std::fabs(r), 1e-7 + std::fabs(t) * 1e-15) << "t = " << t;
    }
}

// Edges and sizes are divided by their axis's factor: -10 / 0.5 = -20, and a width of 100 / 0.5 =
// 200 gives 0.005. An empty or reversed axis stores a reciprocal of 0, not infinity or a negative
// number, and the other axis keeps its own.
TEST(BuildFrame, LayerBoundsInFullResolutionPixels)
{
    struct Row {
        const char* name;
        PF_LRect bounds;
        double dsX, dsY;
        float bx0, by0, invBw, invBh;
    } rows[] = {
        {"full resolution", PF_LRect{0, 0, 200, 100}, 1.0, 1.0, 0.0f, 0.0f, 0.005f, 0.01f},
        {"half and quarter", PF_LRect{-10, 5, 90, 30}, 0.5, 0.25, -20.0f, 20.0f, 0.005f, 0.01f},
        {"empty", PF_LRect{0, 0, 0, 0}, 1.0, 1.0, 0.0f, 0.0f, 0.0f, 0.0f},
        {"inverted horizontally", PF_LRect{50, 0, 10, 4}, 1.0, 1.0, 50.0f, 0.0f, 0.0f, 0.25f},
        {"empty vertically", PF_LRect{0, 7, 8, 7}, 1.0, 1.0, 0.0f, 7.0f, 0.125f, 0.0f},
        {"factor without a short binary form", PF_LRect{1, 0, 4, 10}, 0.3, 1.0, 3.3333333f, 0.0f, 0.1f, 0.1f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RenderGeometry g = defaultGeometry();
        g.layerBounds = row.bounds;
        g.downsampleX = row.dsX;
        g.downsampleY = row.dsY;
        const UDNFrame f = build(defaultParams(), g);
        EXPECT_FLOAT_BITS(f.bx0, row.bx0);
        EXPECT_FLOAT_BITS(f.by0, row.by0);
        EXPECT_FLOAT_BITS(f.invBw, row.invBw);
        EXPECT_FLOAT_BITS(f.invBh, row.invBh);
    }
}

TEST(BuildFrame, FalloffLengthZeroIsAHardStep)
{
    WarpParams p = defaultParams();
    p.falloffLength = 0.0;
    UDNFrame f = build(p, defaultGeometry());
    EXPECT_FLOAT_BITS(f.falLength, 0.0f);
    EXPECT_FLOAT_BITS(f.invFalLength, 0.0f);
    p.falloffLength = -0.0;  // passes sanitising as -0.0 and is still no length
    f = build(p, defaultGeometry());
    EXPECT_FLOAT_BITS(f.invFalLength, 0.0f);
    p.falloffLength = 3.0;
    f = build(p, defaultGeometry());
    // Floats near 1/3 are about 3e-8 apart, so a tolerance of 1e-8 accepts only the float nearest
    // to 1/3.
    EXPECT_NEAR(f.invFalLength, 1.0f / 3.0f, 1e-8f);
}

// Low quality wins over both settings. Otherwise antialiasing 0, 1 and 2 give 1, 2 and 4 samples
// per axis. A non-zero flag counts as set, and bicubic is stored as 0 or 1, so 5 becomes 1.
TEST(BuildFrame, LowQualityForcesOneSampleAndBilinear)
{
    struct Row {
        const char* name;
        std::uint8_t lowQuality;
        std::int32_t antialiasing;
        std::uint8_t bicubic;
        int samples;
        int expectBicubic;
    } rows[] = {
        {"low, High, Bicubic", 1, 2, 1, 1, 0},
        {"low, Medium, Bilinear", 1, 1, 0, 1, 0},
        {"best, Low", 0, 0, 1, 1, 1},
        {"best, Medium", 0, 1, 0, 2, 0},
        {"best, High, Bicubic", 0, 2, 1, 4, 1},
        {"best, bicubic flag 5", 0, 2, 5, 4, 1},
        {"low flag 9", 9, 2, 1, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.antialiasing = row.antialiasing;
        p.bicubic = row.bicubic;
        RenderGeometry g = defaultGeometry();
        g.lowQuality = row.lowQuality;
        const UDNFrame f = build(p, g);
        EXPECT_EQ(f.samplesPerAxis, row.samples);
        EXPECT_EQ(f.bicubic, row.expectBicubic);
    }
}

// Transparent edges use the whole buffer as the domain, from 0 to its width and height. The other
// modes use the layer moved by the source origin, which can start below 0: a layer from 0 to 200
// in a buffer that starts at 20 gives -20 to 180. If the layer is empty or a moved edge does not
// fit in an int, mode and domain fall back to Transparent together, so they still agree.
TEST(BuildFrame, EdgeRuleAndDomain)
{
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    struct Row {
        const char* name;
        std::int32_t edgeMode;
        PF_LRect bounds;
        PF_LRect src;
        int edge;
        // Left, top, right and bottom in buffer indices, with the last two exclusive.
        int dom[4];
    } rows[] = {
        {"Wrap with empty bounds", UDN_EDGE_WRAP, PF_LRect{0, 0, 0, 0}, PF_LRect{-50, -20, 250, 120},
         UDN_EDGE_TRANSPARENT, {0, 0, 300, 140}},
        {"Mirror with inverted bounds", UDN_EDGE_MIRROR, PF_LRect{10, 10, 5, 20}, PF_LRect{-50, -20, 250, 120},
         UDN_EDGE_TRANSPARENT, {0, 0, 300, 140}},
        {"Transparent uses the buffer", UDN_EDGE_TRANSPARENT, PF_LRect{0, 0, 200, 100},
         PF_LRect{-50, -20, 250, 120}, UDN_EDGE_TRANSPARENT, {0, 0, 300, 140}},
        {"Transparent, buffer inside the layer", UDN_EDGE_TRANSPARENT, PF_LRect{0, 0, 200, 100},
         PF_LRect{20, 30, 60, 40}, UDN_EDGE_TRANSPARENT, {0, 0, 40, 10}},
        {"Mirror moves the layer into buffer indices", UDN_EDGE_MIRROR, PF_LRect{0, 0, 200, 100},
         PF_LRect{-50, -20, 250, 120}, UDN_EDGE_MIRROR, {50, 20, 250, 120}},
        {"Repeat", UDN_EDGE_REPEAT, PF_LRect{0, 0, 200, 100}, PF_LRect{-50, -20, 250, 120}, UDN_EDGE_REPEAT,
         {50, 20, 250, 120}},
        {"Wrap, buffer inside the layer", UDN_EDGE_WRAP, PF_LRect{0, 0, 200, 100}, PF_LRect{20, 30, 60, 40},
         UDN_EDGE_WRAP, {-20, -30, 180, 70}},
        {"out-of-range edge mode clamps to Wrap", 17, PF_LRect{0, 0, 200, 100}, PF_LRect{0, 0, 10, 10},
         UDN_EDGE_WRAP, {0, 0, 200, 100}},
        // The moved layer edge would be below int range; the domain cannot be stored, so nothing is wrapped.
        {"domain beyond int range", UDN_EDGE_WRAP, PF_LRect{lowest, 0, 100, 100}, PF_LRect{1000, 0, 1010, 10},
         UDN_EDGE_TRANSPARENT, {0, 0, 10, 10}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.edgeMode = row.edgeMode;
        RenderGeometry g = defaultGeometry();
        g.layerBounds = row.bounds;
        g.srcRect = row.src;
        const UDNFrame f = build(p, g);
        EXPECT_EQ(f.edgeMode, row.edge);
        EXPECT_EQ(f.domX0, row.dom[0]);
        EXPECT_EQ(f.domY0, row.dom[1]);
        EXPECT_EQ(f.domX1, row.dom[2]);
        EXPECT_EQ(f.domY1, row.dom[3]);
    }
}

// The half width is 0.75 divided by the smaller factor, so 0.5 and 0.25 give 0.75 / 0.25 = 3 in
// either order. Unusable factors have to be replaced by 1 first, as dividing by the raw 0 would
// give infinity.
TEST(BuildFrame, OverlayHalfWidthIsThreeQuartersOfABufferPixel)
{
    struct Row {
        const char* name;
        double dsX, dsY;
        float halfWidth;
    } rows[] = {
        {"full resolution", 1.0, 1.0, 0.75f},
        {"half and quarter", 0.5, 0.25, 3.0f},
        {"quarter and half", 0.25, 0.5, 3.0f},
        {"unusable factors count as 1", 0.0, NaN, 0.75f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RenderGeometry g = defaultGeometry();
        g.downsampleX = row.dsX;
        g.downsampleY = row.dsY;
        const UDNFrame f = build(defaultParams(), g);
        EXPECT_FLOAT_BITS(f.overlayHalfWidth, row.halfWidth);
    }
}

// The overlay needs its flag and a pin mode other than None, judged after sanitising, so pin mode
// -4 turns it off. A flag of 7 is stored as 1.
TEST(BuildFrame, ShowFalloffNeedsPinning)
{
    struct Row {
        const char* name;
        std::uint8_t show;
        std::int32_t pinMode;
        int expected;
    } rows[] = {
        {"on without pinning", 1, UDN_PIN_NONE, 0},
        {"on with Center", 1, UDN_PIN_CENTER, 1},
        {"off with Center", 0, UDN_PIN_CENTER, 0},
        {"flag 7 with Start Point", 7, UDN_PIN_START_RADIAL, 1},
        {"on with pin mode -4 (None after sanitising)", 1, -4, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.showFalloff = row.show;
        p.pinMode = row.pinMode;
        const UDNFrame f = build(p, defaultGeometry());
        EXPECT_EQ(f.showFalloff, row.expected);
    }
}

}  // namespace
