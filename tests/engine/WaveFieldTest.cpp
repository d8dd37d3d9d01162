// The wave field: comparison helpers, the sine polynomial, the hash, the wave shapes, falloff curves, pin
// weights and the displacement, against hand-worked values, invariants and the double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/UDNDevice.h"
#include "tests/engine/ReferenceWarp.h"
#include "tests/engine/TestFrame.h"

namespace {

using udn_test::bitsOf;
using udn_test::makeFrame;

// This constant serves as operand and as expected result alike, so a NaN row passes when the same
// bit pattern comes back, not just some NaN.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// CLAMP01 has no case of its own in applyHelper: it is reached through the default branch, so a
// new operation needs its own case or it would silently be tested as a clamp.
enum HelperOp { MIN, MAX, ABS, CLAMP01 };

// Lets one table drive helpers with one and with two operands. ABS and CLAMP01 ignore b, which is
// why their rows carry a filler 0.
float applyHelper(HelperOp op, float a, float b)
{
    switch (op) {
    case MIN: return udn_minf(a, b);
    case MAX: return udn_maxf(a, b);
    case ABS: return udn_absf(a);
    default: return udn_clamp01(a);
    }
}

// The operand returned on a false comparison decides -0 and NaN; library min, max and abs choose differently.
TEST(WaveFieldHelpers, ComparisonsReturnTheWrittenOperandForSignedZeroAndNaN)
{
    struct Row {
        const char* name;
        HelperOp op;
        float a, b;
        float expected;
    };
    // The expected values follow from comparisons of the form a < b ? a : b. +0 and -0 compare
    // equal and NaN compares false with everything, so the second operand is returned: min(NaN, 1)
    // gives 1 but min(1, NaN) gives NaN. By the same rule abs(-0) stays -0, since -0 < 0 is false
    // and no negation happens.
    const Row rows[] = {
        {"min(+0, -0) is the second operand", MIN, 0.0f, -0.0f, -0.0f},
        {"min(-0, +0) is the second operand", MIN, -0.0f, 0.0f, 0.0f},
        {"max(+0, -0) is the second operand", MAX, 0.0f, -0.0f, -0.0f},
        {"max(-0, +0) is the second operand", MAX, -0.0f, 0.0f, 0.0f},
        {"min(NaN, 1) is 1", MIN, NaN, 1.0f, 1.0f},
        {"min(1, NaN) is NaN", MIN, 1.0f, NaN, NaN},
        {"max(NaN, 1) is 1", MAX, NaN, 1.0f, 1.0f},
        {"max(1, NaN) is NaN", MAX, 1.0f, NaN, NaN},
        {"min of ordinary values", MIN, 2.5f, -3.0f, -3.0f},
        {"max of ordinary values", MAX, 2.5f, -3.0f, 2.5f},
        {"abs(-0) stays -0", ABS, -0.0f, 0.0f, -0.0f},
        {"abs(-2) is 2", ABS, -2.0f, 0.0f, 2.0f},
        {"abs(NaN) is that NaN", ABS, NaN, 0.0f, NaN},
        {"clamp01(-0) stays -0", CLAMP01, -0.0f, 0.0f, -0.0f},
        {"clamp01 of a tiny negative is +0", CLAMP01, -1e-30f, 0.0f, 0.0f},
        {"clamp01 above 1 is 1", CLAMP01, 1.5f, 0.0f, 1.0f},
        {"clamp01 inside is unchanged", CLAMP01, 0.25f, 0.0f, 0.25f},
        {"clamp01(NaN) is that NaN", CLAMP01, NaN, 0.0f, NaN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Bits are compared because == would accept +0 for -0 and would reject NaN against itself,
        // hiding or breaking the rows this table exists for.
        EXPECT_EQ(bitsOf(applyHelper(row.op, row.a, row.b)), bitsOf(row.expected));
    }
}

// Both ends belong to the range: 9 is pulled down to 7, and 7 itself comes back unchanged.
TEST(WaveFieldHelpers, ClampIntegerKeepsTheRange)
{
    EXPECT_EQ(udn_clampi(-5, 2, 7), 2);
    EXPECT_EQ(udn_clampi(9, 2, 7), 7);
    EXPECT_EQ(udn_clampi(4, 2, 7), 4);
    EXPECT_EQ(udn_clampi(7, 2, 7), 7);
}

// The bit patterns are +0, 1, -0 and -1. Half a cycle must give -0 rather than +0, which a
// comparison by value could not tell apart.
TEST(SinCycle, QuarterPointsAreExactWithTheirSigns)
{
    struct Row {
        float f;
        std::uint32_t bits;
    };
    const Row rows[] = {{0.0f, 0x00000000u}, {0.25f, 0x3F800000u}, {0.5f, 0x80000000u}, {0.75f, 0xBF800000u}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.f);
        EXPECT_EQ(bitsOf(udn_sin_cycle(row.f)), row.bits);
    }
}

// f = 0.125 evaluates the sine polynomial at pi/4 and f = 0.375 the cosine polynomial there; back ends must
// agree on which polynomial runs. Worked step by step in single precision, the sine polynomial gives
// 0x3F3504F3 and the cosine polynomial 0x3F3504F4, one bit apart around sqrt(0.5).
TEST(SinCycle, SinePolynomialAndCosinePolynomialDifferInTheLastBitAtAnEighth)
{
    const float viaSine = udn_sin_cycle(0.125f);
    const float viaCosine = udn_sin_cycle(0.375f);
    // The distance is checked before the two patterns, so a failure shows whether the polynomials
    // merely moved together or whether both inputs now run through the same one.
    EXPECT_EQ(udn_test::ulpDistance(viaSine, viaCosine), 1);
    EXPECT_EQ(bitsOf(viaSine), 0x3F3504F3u);
    EXPECT_EQ(bitsOf(viaCosine), 0x3F3504F4u);
    EXPECT_NEAR(viaSine, std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(viaCosine, std::sqrt(0.5), 1e-7);
}

TEST(SinCycle, StaysWithinOneTenMillionthOfTheTrueSine)
{
    const int N = 1 << 20;
    std::vector<float> fs;
    // i / N is exact in float, because i stays below 2^24 and N is a power of two. The error
    // measured is therefore that of the sine and not of its argument.
    for (int i = 0; i < N; ++i) fs.push_back(static_cast<float>(i) / N);
    // These fractional parts do not sit on the regular grid, so they exercise mantissas with low
    // bits set that multiples of 2^-20 near 1 never have.
    for (int i = 0; i < 4096; ++i) fs.push_back(static_cast<float>((i * 0.7548776662466927) - std::floor(i * 0.7548776662466927)));
    // The neighbours of 1, 0.25 and 0.5 are added by hand because the grid steps over them: its
    // spacing near 1 is 2^-20, while the last float below 1 is only 2^-24 away.
    fs.push_back(std::nextafter(1.0f, 0.0f));
    fs.push_back(std::nextafter(0.25f, 0.0f));
    fs.push_back(std::nextafter(0.5f, 1.0f));
    double worst = 0.0;
    float worstF = 0.0f;
    for (float f : fs) {
        const double err = std::fabs(udn_sin_cycle(f) - std::sin(2.0 * udn_ref::PI * f));
        if (err > worst) {
            worst = err;
            worstF = f;
        }
    }
    // Floats just below 1 are about 6e-8 apart, so the bound leaves room for less than two such
    // steps. The input of the worst case is kept for the message, since the error alone would not
    // say where to look.
    EXPECT_LT(worst, 1e-7) << "at f = " << worstF;
}

// Zero passes unchanged through xor-shifts and multiplications, so it lands on the bottom end of
// the range. The noise tests use this value as a level known without the reference.
TEST(HashSigned, ZeroWithSeedZeroIsExactlyMinusOne)
{
    EXPECT_EQ(bitsOf(udn_hash_signed(0, 0u)), bitsOf(-1.0f));
}

// Being a multiple of 2^-23 in [-1, 1) matters beyond the hash itself: the difference of two such
// values still fits the 24 bits of a float mantissa, which is what lets the noise tests expect
// exact interpolation.
TEST(HashSigned, MatchesTheLowbias32StepsOnMultiplesOfTwoToTheMinus23)
{
    const std::uint32_t seeds[] = {0u, 1u, 7u, 12345u, 0x9E3779B9u, 0xFFFFFFFFu};
    // Each extreme starts at the opposite end of the range, so the first hash replaces both.
    double lowest = 1.0, highest = -1.0;
    for (std::uint32_t seed : seeds) {
        for (int k = -3000; k <= 3000; ++k) {
            const float v = udn_hash_signed(k, seed);
            const double expected = udn_ref::hashSigned(k, seed);
            // The float is widened to double without loss, so this is an exact comparison. An
            // assertion that stops at the first mismatch keeps a broken hash from printing tens of
            // thousands of failures.
            ASSERT_EQ(static_cast<double>(v), expected) << "k " << k << " seed " << seed;
            // 8388608 is 2^23. Multiplying by a power of two does not round, so a fractional part
            // here could come only from the hash value.
            const double scaled = static_cast<double>(v) * 8388608.0;
            ASSERT_EQ(scaled, std::floor(scaled)) << "k " << k << " seed " << seed;
            ASSERT_GE(v, -1.0f);
            ASSERT_LT(v, 1.0f);
            lowest = std::min(lowest, expected);
            highest = std::max(highest, expected);
        }
    }
    // The values spread over the whole range rather than a corner of it.
    EXPECT_LT(lowest, -0.999);
    EXPECT_GT(highest, 0.999);
    // The extreme integers of k are reinterpreted as unsigned, not clamped.
    EXPECT_EQ(static_cast<double>(udn_hash_signed(-2147483647 - 1, 3u)), udn_ref::hashSigned(-2147483648LL, 3u));
    // k reaches the hash as a signed int but the reference as a 64-bit number, so both ends of the
    // int range check that the two reduce it to the same 32 bits.
    EXPECT_EQ(static_cast<double>(udn_hash_signed(2147483647, 3u)), udn_ref::hashSigned(2147483647LL, 3u));
}

// Starts from a fresh default frame on each call, so a shape cannot see settings left by an
// earlier one. Seed and whole phase stay at their defaults; noiseAt is the variant that sets them.
float waveAt(int type, float cyc)
{
    UDNFrame f = makeFrame();
    f.waveType = type;
    return udn_wave(&f, cyc);
}

// The two noise shapes are left out because their value depends on the seed and on which half
// cycle is sampled, so they do not repeat from one cycle to the next. A new shape that does repeat
// has to be added here to be covered by the tests that loop over this list.
const int PERIODIC_SHAPES[] = {UDN_WAVE_SINE,       UDN_WAVE_SQUARE,     UDN_WAVE_TRIANGLE, UDN_WAVE_SAWTOOTH,
                               UDN_WAVE_CIRCLE,     UDN_WAVE_SEMICIRCLE, UDN_WAVE_UNCIRCLE};

TEST(Wave, QuarterGridOfEveryPeriodicShapeIsExactInEveryCycle)
{
    // A whole cycle spans the circle's diameter, so a quarter cycle is half a radius. The height
    // there is sqrt(1 - 0.5 x 0.5) = sqrt(0.75), and stretching 0..1 to -1..1 gives about 0.732.
    const float rim = 2.0f * std::sqrt(0.75f) - 1.0f;  // a half circle of radius 1 a quarter cycle off its peak
    struct Row {
        const char* name;
        int type;
        // Values at phase 0, 0.25, 0.5 and 0.75, in that order. At a jump the value after it
        // counts: Square and Sawtooth are already at -1 at 0.5.
        float v[4];
    };
    const Row rows[] = {
        {"Sine", UDN_WAVE_SINE, {0.0f, 1.0f, -0.0f, -1.0f}},
        {"Square", UDN_WAVE_SQUARE, {1.0f, 1.0f, -1.0f, -1.0f}},
        {"Triangle", UDN_WAVE_TRIANGLE, {0.0f, 1.0f, 0.0f, -1.0f}},
        {"Sawtooth", UDN_WAVE_SAWTOOTH, {0.0f, 0.5f, -1.0f, -0.5f}},
        {"Circle", UDN_WAVE_CIRCLE, {0.0f, 1.0f, -0.0f, -1.0f}},
        {"Semicircle", UDN_WAVE_SEMICIRCLE, {rim, 1.0f, rim, -1.0f}},
        {"Uncircle", UDN_WAVE_UNCIRCLE, {-rim, 1.0f, -rim, -1.0f}},
    };
    EXPECT_NEAR(rim, 2.0 * std::sqrt(0.75) - 1.0, 1e-7);
    // These sums are exact in float, so the phase is recovered without rounding. Negative cycles
    // check that the phase comes from rounding down and not towards zero: -3 + 0.25 is -2.75,
    // whose floor is -3, leaving 0.25.
    const float wholeCycles[] = {0.0f, 1.0f, 5.0f, -1.0f, -3.0f, 1000.0f};
    for (const Row& row : rows) {
        for (float whole : wholeCycles) {
            for (int q = 0; q < 4; ++q) {
                SCOPED_TRACE(testing::Message() << row.name << " at " << whole << " + " << q * 0.25f);
                // Comparing bits keeps the -0 of Sine and Circle at half a cycle distinct from the
                // +0 of Triangle.
                EXPECT_EQ(bitsOf(waveAt(row.type, whole + q * 0.25f)), bitsOf(row.v[q]));
            }
        }
    }
}

// A tiny negative position rounds to a phase of exactly 1, which must count as 0: Sine would give -0 and
// Square -1 there otherwise.
TEST(Wave, TinyNegativeCycleIsPhaseZero)
{
    const float cyc = -1e-9f;
    // Guards the premise of the test: -1e-9 minus its floor of -1 is 0.999999999, closer to 1 than
    // to the float below it. If this failed, the expectations that follow would no longer reach
    // the case in question.
    ASSERT_EQ(cyc - std::floor(cyc), 1.0f);
    for (int type : PERIODIC_SHAPES) {
        SCOPED_TRACE(type);
        EXPECT_EQ(bitsOf(waveAt(type, cyc)), bitsOf(waveAt(type, 0.0f)));
    }
    // The loop only shows that both positions agree; these fixed values also rule out that both
    // are wrong in the same way.
    EXPECT_EQ(bitsOf(waveAt(UDN_WAVE_SINE, cyc)), 0u);
    EXPECT_EQ(waveAt(UDN_WAVE_SQUARE, cyc), 1.0f);
}

// On a grid of 1/4096 cycle every step before the square root is exact, so only the last roundings remain.
TEST(Wave, PeriodicShapesFollowTheirGeometry)
{
    for (int type : PERIODIC_SHAPES) {
        UDNFrame f = makeFrame();
        f.waveType = type;
        double worst = 0.0;
        // Five full cycles, from -2 up to but not including 3, so negative positions and the joins
        // between cycles are covered.
        for (int i = -2 * 4096; i < 3 * 4096; ++i) {
            const float cyc = static_cast<float>(i) / 4096.0f;
            const double err = std::fabs(udn_wave(&f, cyc) - udn_ref::wave(f, cyc));
            worst = std::max(worst, err);
        }
        SCOPED_TRACE(type);
        // About four float steps just below 1. A larger error would mean a different formula
        // rather than different rounding.
        EXPECT_LT(worst, 2.5e-7);
    }
}

TEST(Wave, UnknownShapeValuesAreSine)
{
    // One value below the enum, the first one past its end and one far beyond it, so a lookup by
    // index without a range check would show up as well as a missing default.
    for (int type : {-1, static_cast<int>(UDN_WAVE_TYPES_COUNT), 99}) {
        for (int i = 0; i < 64; ++i) {
            const float cyc = -1.3f + 0.071f * i;
            SCOPED_TRACE(testing::Message() << "type " << type << " cyc " << cyc);
            EXPECT_EQ(bitsOf(waveAt(type, cyc)), bitsOf(waveAt(UDN_WAVE_SINE, cyc)));
        }
    }
}

// Sets the inputs the noise shapes need besides the position: the seed picks the sequence of
// levels and phaseInt shifts the place in it by two levels per whole cycle.
float noiseAt(int type, float cyc, std::uint32_t seed, int phaseInt)
{
    UDNFrame f = makeFrame();
    f.waveType = type;
    f.seed = seed;
    f.phaseInt = phaseInt;
    return udn_wave(&f, cyc);
}

// There is one level per half cycle, numbered 2 x cyc + 2 x phaseInt. At a level the interpolation
// parameter is 0, so the hash comes back unaltered: cyc -2.5 with phaseInt 4 is level -5 + 8 = 3.
TEST(Wave, NoiseLevelsAreTheHashesOfHalfCycles)
{
    for (int type : {UDN_WAVE_NOISE, UDN_WAVE_SMOOTH_NOISE}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(bitsOf(noiseAt(type, 0.0f, 0u, 0)), bitsOf(-1.0f));
        EXPECT_EQ(static_cast<double>(noiseAt(type, 0.5f, 0u, 0)), udn_ref::hashSigned(1, 0u));
        EXPECT_EQ(static_cast<double>(noiseAt(type, -2.5f, 9u, 4)), udn_ref::hashSigned(-5 + 8, 9u));
    }
}

// A quarter of the way between levels, a + (b - a) x t has one rounding: b - a and the product by 1/4 are exact.
TEST(Wave, NoiseInterpolatesWithASingleRounding)
{
    for (std::uint32_t seed : {0u, 21u}) {
        for (int m = -20; m <= 20; ++m) {
            // Places the sample a quarter of the way past level m: for m = 3 cyc is 1.625, which
            // is 3.25 half cycles. Being exact in float, it leaves the parameter at exactly 0.25.
            const float cyc = (m + 0.25f) * 0.5f;
            SCOPED_TRACE(testing::Message() << "seed " << seed << " cyc " << cyc);
            const double a = udn_ref::hashSigned(m, seed), b = udn_ref::hashSigned(m + 1, seed);
            // In double the whole expression is exact, so the cast performs the one rounding the
            // engine is allowed. Another order, such as a x 0.75 + b x 0.25, could round
            // differently and fail.
            EXPECT_EQ(noiseAt(UDN_WAVE_NOISE, cyc, seed, 0), static_cast<float>(a + (b - a) * 0.25));
        }
    }
}

// Halfway between two levels the eased parameter is still 0.5, so both shapes give the exact midpoint.
TEST(Wave, NoiseAndSmoothNoiseAgreeHalfwayBetweenLevels)
{
    for (std::uint32_t seed : {0u, 3u, 0xDEADBEEFu}) {
        // With 16777215 the level numbers lie around 33554430, where float can no longer hold odd
        // integers. Adding the whole cycles in float would pick the wrong level there, so this
        // value checks that they are added as integers.
        for (int phaseInt : {0, 5, 16777215}) {
            for (int m = -10; m <= 10; ++m) {
                const float cyc = 0.25f + 0.5f * m;
                SCOPED_TRACE(testing::Message() << "seed " << seed << " phaseInt " << phaseInt << " cyc " << cyc);
                const float noise = noiseAt(UDN_WAVE_NOISE, cyc, seed, phaseInt);
                const float smooth = noiseAt(UDN_WAVE_SMOOTH_NOISE, cyc, seed, phaseInt);
                EXPECT_EQ(bitsOf(noise), bitsOf(smooth));
                const long long k = m + 2LL * phaseInt;
                // The midpoint of two hashes is a multiple of 2^-24 no larger than 1 in size,
                // which float holds exactly, so no tolerance is needed.
                EXPECT_EQ(static_cast<double>(noise),
                          (udn_ref::hashSigned(k, seed) + udn_ref::hashSigned(k + 1, seed)) / 2.0);
            }
        }
    }
}

// Whole cycles of the phase enter through phaseInt, so the pattern continues as if cyc had grown.
TEST(Wave, RaisingPhaseIntByOneEqualsRaisingCycByOne)
{
    for (int type : {UDN_WAVE_NOISE, UDN_WAVE_SMOOTH_NOISE}) {
        for (int phaseInt : {0, 1, 1000, 16777214}) {
            for (int m = -256; m <= 256; ++m) {
                // The extra 1/128 keeps the samples between levels, and both cyc and cyc + 1 are
                // exact in float. Both sides therefore interpolate with the same parameter, and
                // only the level number, raised by two, has to match.
                const float cyc = m / 64.0f + 0.0078125f;
                SCOPED_TRACE(testing::Message() << "type " << type << " phaseInt " << phaseInt << " cyc " << cyc);
                EXPECT_EQ(bitsOf(noiseAt(type, cyc, 11u, phaseInt + 1)), bitsOf(noiseAt(type, cyc + 1.0f, 11u, phaseInt)));
            }
        }
    }
}

TEST(Wave, NoiseShapesJoinTheirLevelsContinuously)
{
    for (int type : {UDN_WAVE_NOISE, UDN_WAVE_SMOOTH_NOISE}) {
        UDNFrame f = makeFrame();
        f.waveType = type;
        f.seed = 42u;
        f.phaseInt = 3;
        double worst = 0.0;
        for (int i = 0; i < 20000; ++i) {
            // The step is no fraction of a half cycle, so samples fall at varied distances from
            // the levels. They run from -5 to about 5.3 and cross levels on both sides of 0.
            const float cyc = -5.0f + 0.000517f * i;
            worst = std::max(worst, std::fabs(udn_wave(&f, cyc) - udn_ref::wave(f, cyc)));
        }
        SCOPED_TRACE(type);
        EXPECT_LT(worst, 1e-6);
        // Just below a level boundary the value is already next to the next level.
        const float below = std::nextafter(1.5f, 0.0f);
        // The float below 1.5 is 2.4e-7 short of the third half cycle. Levels differ by at most 2,
        // so the value is within about 5e-7 of level 3, which phaseInt 3 moves on to 3 + 6 = 9.
        EXPECT_NEAR(udn_wave(&f, below), udn_ref::hashSigned(3 + 6, 42u), 1e-6);
    }
}

TEST(Curve, EveryCurveOnHandWorkedPoints)
{
    struct Row {
        const char* name;
        int curve;
        float t, expected;
    };
    const Row rows[] = {
        {"linear 0", UDN_CURVE_LINEAR, 0.0f, 0.0f},        {"linear 1", UDN_CURVE_LINEAR, 1.0f, 1.0f},
        {"linear 0.25", UDN_CURVE_LINEAR, 0.25f, 0.25f},   {"smooth 0", UDN_CURVE_SMOOTH, 0.0f, 0.0f},
        {"smooth 1", UDN_CURVE_SMOOTH, 1.0f, 1.0f},        {"smooth 0.5", UDN_CURVE_SMOOTH, 0.5f, 0.5f},
        {"smooth 0.25", UDN_CURVE_SMOOTH, 0.25f, 0.15625f}, {"ease in 0", UDN_CURVE_EASE_IN, 0.0f, 0.0f},
        {"ease in 1", UDN_CURVE_EASE_IN, 1.0f, 1.0f},      {"ease in 0.5", UDN_CURVE_EASE_IN, 0.5f, 0.25f},
        {"ease out 0", UDN_CURVE_EASE_OUT, 0.0f, 0.0f},    {"ease out 1", UDN_CURVE_EASE_OUT, 1.0f, 1.0f},
        {"ease out 0.5", UDN_CURVE_EASE_OUT, 0.5f, 0.75f}, {"ease out 0.25", UDN_CURVE_EASE_OUT, 0.25f, 0.4375f},
        {"unknown curve is linear", 9, 0.25f, 0.25f},      {"negative curve is linear", -1, 0.75f, 0.75f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bitsOf(udn_curve(row.curve, row.t)), bitsOf(row.expected));
    }
}

// Radial is the length of (rx, ry), so direction plays no part: 3, 4 gives 5. Line is the dot
// product with the falloff direction and keeps its sign; both sides takes its absolute value. The
// sign matters to the pin weight, which holds whatever lies behind the line.
TEST(StartDistance, EachModeMeasuresItsOwnDistance)
{
    struct Row {
        const char* name;
        int mode;
        float falX, falY, rx, ry, expected;
    };
    const Row rows[] = {
        {"radial", UDN_PIN_START_RADIAL, 0.0f, 1.0f, 3.0f, 4.0f, 5.0f},
        {"radial behind", UDN_PIN_START_RADIAL, 0.0f, 1.0f, -3.0f, -4.0f, 5.0f},
        {"line, ahead", UDN_PIN_START_LINE, 0.0f, 1.0f, 5.0f, 2.5f, 2.5f},
        {"line, behind is negative", UDN_PIN_START_LINE, 0.0f, 1.0f, 5.0f, -2.5f, -2.5f},
        {"line along x", UDN_PIN_START_LINE, 1.0f, 0.0f, 7.0f, -100.0f, 7.0f},
        {"both sides, behind is positive", UDN_PIN_START_BOTH, 0.0f, 1.0f, 5.0f, -2.5f, 2.5f},
        {"both sides, ahead", UDN_PIN_START_BOTH, 0.0f, -1.0f, 5.0f, -2.5f, 2.5f},
        {"unknown value measures as a line", 42, 0.0f, 1.0f, 5.0f, -2.5f, -2.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UDNFrame f = makeFrame();
        f.pinMode = row.mode;
        f.falX = row.falX;
        f.falY = row.falY;
        EXPECT_EQ(bitsOf(udn_start_distance(&f, row.rx, row.ry)), bitsOf(row.expected));
    }
}

// Layer bounds [8, 72) x [4, 36): u = 0.25 at lx = 24, v = 0.25 at ly = 12. Start Point at the origin with
// the falloff growing downwards, starting 2 px from it and reaching full strength 8 px later.
UDNFrame pinFrame(int mode, int curve, float strength, int invert)
{
    UDNFrame f = makeFrame();
    f.pinMode = mode;
    f.falCurve = curve;
    f.pinStrength = strength;
    f.invertFalloff = invert;
    f.bx0 = 8.0f;
    f.by0 = 4.0f;
    // The reciprocals of the 64 x 32 bounds are powers of two and thus exact, so u = (24 - 8) / 64
    // is exactly 0.25 and the expected weights can be compared by bits.
    f.invBw = 1.0f / 64.0f;
    f.invBh = 1.0f / 32.0f;
    f.falX = 0.0f;
    f.falY = 1.0f;
    f.falStart = 2.0f;
    f.falLength = 8.0f;
    // Must stay the reciprocal of falLength; a test that changes one has to change the other. The
    // falloff position is (distance - falStart) x invFalLength, so a distance of 6 gives 0.5.
    f.invFalLength = 0.125f;
    return f;
}

// The rows fix the order of the steps: the mode gives a position from 0 to 1, the curve shapes it,
// inversion takes 1 minus that, and strength is applied last as 1 - strength x (1 - value). Smooth
// at a quarter is 0.15625, and half strength makes it 1 - 0.5 x 0.84375 = 0.578125.
TEST(PinWeight, EveryModeCurveStrengthAndInversionOnHandWorkedPoints)
{
    struct Row {
        const char* name;
        int mode, curve;
        float strength;
        int invert;
        float lx, ly, expected;
    };
    const int L = UDN_CURVE_LINEAR;
    // Two rows separate orders that otherwise look alike. Start point with ease in, inverted:
    // distance 5 gives 0.375, squared 0.140625, inverted 0.859375; inverting before the curve
    // would give 0.390625. All edges multiplies its two axes: a quarter across and down is 0.5 x
    // 0.5 = 0.25, where taking the smaller would give 0.5.
    const Row rows[] = {
        {"none ignores strength, curve and inversion", UDN_PIN_NONE, UDN_CURVE_SMOOTH, 1.0f, 1, 8.0f, 4.0f, 1.0f},
        {"all edges: left edge is held", UDN_PIN_ALL_EDGES, L, 1.0f, 0, 8.0f, 20.0f, 0.0f},
        {"all edges: centre is free", UDN_PIN_ALL_EDGES, L, 1.0f, 0, 40.0f, 20.0f, 1.0f},
        {"all edges: quarter across", UDN_PIN_ALL_EDGES, L, 1.0f, 0, 24.0f, 20.0f, 0.5f},
        {"all edges: quarter across and down", UDN_PIN_ALL_EDGES, L, 1.0f, 0, 24.0f, 12.0f, 0.25f},
        {"all edges: outside a corner", UDN_PIN_ALL_EDGES, L, 1.0f, 0, -5.0f, -5.0f, 0.0f},
        {"center: the centre is held", UDN_PIN_CENTER, L, 1.0f, 0, 40.0f, 20.0f, 0.0f},
        {"center: quarter across", UDN_PIN_CENTER, L, 1.0f, 0, 24.0f, 20.0f, 0.5f},
        {"center: a corner is capped at 1", UDN_PIN_CENTER, L, 1.0f, 0, 8.0f, 4.0f, 1.0f},
        {"left at a quarter", UDN_PIN_LEFT, L, 1.0f, 0, 24.0f, 20.0f, 0.25f},
        {"top at a quarter", UDN_PIN_TOP, L, 1.0f, 0, 40.0f, 12.0f, 0.25f},
        {"right at a quarter", UDN_PIN_RIGHT, L, 1.0f, 0, 24.0f, 20.0f, 0.75f},
        {"bottom at a quarter", UDN_PIN_BOTTOM, L, 1.0f, 0, 40.0f, 12.0f, 0.75f},
        {"horizontal a quarter down", UDN_PIN_HORIZONTAL, L, 1.0f, 0, 24.0f, 12.0f, 0.5f},
        {"horizontal at the bottom edge", UDN_PIN_HORIZONTAL, L, 1.0f, 0, 24.0f, 36.0f, 0.0f},
        {"vertical a quarter across", UDN_PIN_VERTICAL, L, 1.0f, 0, 24.0f, 12.0f, 0.5f},
        {"vertical at the right edge", UDN_PIN_VERTICAL, L, 1.0f, 0, 72.0f, 12.0f, 0.0f},
        {"unknown edge value acts as vertical", -3, L, 1.0f, 0, 24.0f, 12.0f, 0.5f},
        {"left, far outside on the left", UDN_PIN_LEFT, L, 1.0f, 0, -1000.0f, 20.0f, 0.0f},
        {"left, far outside on the right", UDN_PIN_LEFT, L, 1.0f, 0, 1000.0f, 20.0f, 1.0f},
        {"top, above the bounds", UDN_PIN_TOP, L, 1.0f, 0, 40.0f, -50.0f, 0.0f},
        {"right, beyond the right edge", UDN_PIN_RIGHT, L, 1.0f, 0, 500.0f, 20.0f, 0.0f},
        {"bottom, below the bounds", UDN_PIN_BOTTOM, L, 1.0f, 0, 40.0f, 90.0f, 0.0f},
        {"strength 0 frees a held edge", UDN_PIN_LEFT, L, 0.0f, 0, 8.0f, 20.0f, 1.0f},
        {"strength 0 frees the held centre", UDN_PIN_CENTER, UDN_CURVE_EASE_IN, 0.0f, 1, 40.0f, 20.0f, 1.0f},
        {"half strength at a held edge, any curve", UDN_PIN_LEFT, UDN_CURVE_SMOOTH, 0.5f, 0, 8.0f, 20.0f, 0.5f},
        {"inverted: the edge is free", UDN_PIN_LEFT, L, 1.0f, 1, 8.0f, 20.0f, 1.0f},
        {"inverted at a quarter", UDN_PIN_LEFT, L, 1.0f, 1, 24.0f, 20.0f, 0.75f},
        {"inverted: the far side is held", UDN_PIN_LEFT, L, 1.0f, 1, 72.0f, 20.0f, 0.0f},
        {"smooth at a quarter", UDN_PIN_LEFT, UDN_CURVE_SMOOTH, 1.0f, 0, 24.0f, 20.0f, 0.15625f},
        {"ease in at a quarter", UDN_PIN_LEFT, UDN_CURVE_EASE_IN, 1.0f, 0, 24.0f, 20.0f, 0.0625f},
        {"ease out at a quarter", UDN_PIN_LEFT, UDN_CURVE_EASE_OUT, 1.0f, 0, 24.0f, 20.0f, 0.4375f},
        {"smooth at a quarter, half strength", UDN_PIN_LEFT, UDN_CURVE_SMOOTH, 0.5f, 0, 24.0f, 20.0f, 0.578125f},
        {"unknown curve is linear", UDN_PIN_LEFT, 9, 1.0f, 0, 24.0f, 20.0f, 0.25f},
        {"start line halfway up the falloff", UDN_PIN_START_LINE, L, 1.0f, 0, 0.0f, 6.0f, 0.5f},
        {"start line: behind is held however far", UDN_PIN_START_LINE, L, 1.0f, 0, 0.0f, -1000.0f, 0.0f},
        {"start line: at falloff start", UDN_PIN_START_LINE, L, 1.0f, 0, 0.0f, 2.0f, 0.0f},
        {"start line: beyond full strength", UDN_PIN_START_LINE, L, 1.0f, 0, 3.0f, 50.0f, 1.0f},
        {"both sides, behind", UDN_PIN_START_BOTH, L, 1.0f, 0, 0.0f, -6.0f, 0.5f},
        {"both sides, ahead", UDN_PIN_START_BOTH, L, 1.0f, 0, 0.0f, 6.0f, 0.5f},
        {"start point at distance 5", UDN_PIN_START_RADIAL, L, 1.0f, 0, 3.0f, 4.0f, 0.375f},
        {"start point, ease in, inverted", UDN_PIN_START_RADIAL, UDN_CURVE_EASE_IN, 1.0f, 1, 3.0f, 4.0f, 0.859375f},
        {"start point, half strength at the point", UDN_PIN_START_RADIAL, L, 0.5f, 0, 0.0f, 0.0f, 0.5f},
        {"unknown start value acts as a line, ahead", 42, L, 1.0f, 0, 0.0f, 6.0f, 0.5f},
        {"unknown start value acts as a line, behind", 42, L, 1.0f, 0, 0.0f, -6.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UDNFrame f = pinFrame(row.mode, row.curve, row.strength, row.invert);
        // Start Point at the origin, so the relative position equals the layer position.
        EXPECT_EQ(bitsOf(udn_pin_weight(&f, row.lx, row.ly, row.lx, row.ly)), bitsOf(row.expected));
    }
}

// Falloff Length 0: every curve gives the same hard step at Falloff Start, from 1 - strength to 1.
TEST(PinWeight, ZeroFalloffLengthIsAHardStepForEveryCurve)
{
    // These are the modes that measure a distance from the Start Point. With x at 0 and the
    // falloff pointing down, a point at (0, y) with y >= 0 has distance y in each of them, so one
    // set of expectations serves all three.
    for (int mode : {UDN_PIN_START_LINE, UDN_PIN_START_BOTH, UDN_PIN_START_RADIAL}) {
        for (int curve = 0; curve < UDN_CURVES_COUNT; ++curve) {
            for (float strength : {1.0f, 0.25f}) {
                for (int invert : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " curve " << curve << " strength "
                                                    << strength << " invert " << invert);
                    UDNFrame f = pinFrame(mode, curve, strength, invert);
                    // Both fields go to 0 together, since a length of 0 has no finite reciprocal.
                    f.falLength = 0.0f;
                    f.invFalLength = 0.0f;
                    // Inversion swaps the two sides but strength still limits the held one: at
                    // strength 0.25 the weights are 0.75 and 1 without inversion, and 1 and 0.75
                    // with it.
                    const float held = invert ? 1.0f : 1.0f - strength;
                    const float free = invert ? 1.0f - strength : 1.0f;
                    EXPECT_EQ(udn_pin_weight(&f, 0.0f, 0.0f, 0.0f, 0.0f), held);
                    // A distance equal to Falloff Start still counts as before the step; the
                    // weight changes just beyond it.
                    EXPECT_EQ(udn_pin_weight(&f, 0.0f, 2.0f, 0.0f, 2.0f), held);
                    EXPECT_EQ(udn_pin_weight(&f, 0.0f, 2.0001f, 0.0f, 2.0001f), free);
                    EXPECT_EQ(udn_pin_weight(&f, 0.0f, 300.0f, 0.0f, 300.0f), free);
                }
            }
        }
    }
}

TEST(PinWeight, EveryModeCurveAndStrengthFollowsTheReferenceAcrossAndAroundTheBounds)
{
    // Starts one below the enum and ends on the count itself, so an unknown value on either side
    // is compared with the reference too.
    for (int mode = -1; mode <= UDN_PIN_MODES_COUNT; ++mode) {
        for (int curve = 0; curve < UDN_CURVES_COUNT; ++curve) {
            for (float strength : {0.0f, 0.3f, 1.0f}) {
                for (int invert : {0, 1}) {
                    UDNFrame f = pinFrame(mode, curve, strength, invert);
                    f.startX = 30.0f;
                    f.startY = 15.0f;
                    // A unit vector off both axes, so that distances stay in pixels and an
                    // exchange of x and y would show.
                    f.falX = 0.6f;
                    f.falY = 0.8f;
                    f.falStart = 4.0f;
                    f.falLength = 12.0f;
                    f.invFalLength = 1.0f / 12.0f;
                    for (float lx = -20.0f; lx < 90.0f; lx += 3.7f) {
                        for (float ly = -10.0f; ly < 50.0f; ly += 2.9f) {
                            // The position relative to the Start Point is handed in separately, so
                            // the caller must subtract it; edge modes use the layer position and
                            // start modes the relative one.
                            const float w = udn_pin_weight(&f, lx, ly, lx - f.startX, ly - f.startY);
                            const double err = std::fabs(w - udn_ref::pinWeight(f, lx, ly));
                            ASSERT_LT(err, 2e-6) << "mode " << mode << " curve " << curve << " strength " << strength
                                                 << " invert " << invert << " at " << lx << ", " << ly;
                        }
                    }
                }
            }
        }
    }
}

UDNFrame displaceFrame(int type, float height)
{
    UDNFrame f = makeFrame();
    f.waveType = type;
    f.height = height;
    f.invWidth = 1.0f / 37.0f;
    // Travel and displacement directions are unit vectors at right angles: 0.8 x 0.6 - 0.6 x 0.8 =
    // 0. None of their components is 0, so a mistake in one axis reaches the result.
    f.dirX = 0.8f;
    f.dirY = -0.6f;
    f.nrmX = 0.6f;
    f.nrmY = 0.8f;
    f.startX = 12.5f;
    f.startY = -3.0f;
    f.phaseFrac = 0.3f;
    f.seed = 5u;
    f.pinMode = UDN_PIN_CENTER;
    // Below full strength even the held centre keeps 0.3 of its displacement, so a wrong wave is
    // still visible there.
    f.pinStrength = 0.7f;
    f.bx0 = 0.0f;
    f.by0 = 0.0f;
    f.invBw = 1.0f / 100.0f;
    f.invBh = 1.0f / 60.0f;
    return f;
}

// The circle shapes are vertical at their cusps, where a rounding of the phase by a millionth of a cycle
// moves the value visibly; the engine must then lie between the reference a hair before and after.
TEST(Displace, FollowsTheReferenceForEveryShape)
{
    const double tolerance = 2e-5;
    const double hair = 5e-5;  // layer px along the travel direction, well above the phase's rounding
    for (int type = 0; type < UDN_WAVE_TYPES_COUNT; ++type) {
        if (type == UDN_WAVE_SQUARE || type == UDN_WAVE_SAWTOOTH) continue;  // steps: compared on the grid above
        SCOPED_TRACE(type);
        const UDNFrame f = displaceFrame(type, 6.5f);
        for (float lx = -30.0f; lx < 130.0f; lx += 1.37f) {
            for (float ly = -20.0f; ly < 80.0f; ly += 2.11f) {
                const UDNDisp d = udn_displace(&f, lx, ly);
                // The outer two samples sit 5e-5 px before and after the point along the travel
                // direction, about 1.4e-6 of a cycle at this wavelength of 37 px.
                const udn_ref::Disp r[3] = {udn_ref::displace(f, lx, ly),
                                            udn_ref::displace(f, lx - hair * f.dirX, ly - hair * f.dirY),
                                            udn_ref::displace(f, lx + hair * f.dirX, ly + hair * f.dirY)};
                const double loX = std::min({r[0].dx, r[1].dx, r[2].dx}) - tolerance;
                const double hiX = std::max({r[0].dx, r[1].dx, r[2].dx}) + tolerance;
                const double loY = std::min({r[0].dy, r[1].dy, r[2].dy}) - tolerance;
                const double hiY = std::max({r[0].dy, r[1].dy, r[2].dy}) + tolerance;
                // Where the shape is smooth the three samples nearly coincide and the tolerance
                // decides; near a cusp the spread between them widens the accepted range by
                // itself.
                ASSERT_TRUE(d.dx >= loX && d.dx <= hiX && d.dy >= loY && d.dy <= hiY)
                    << "at " << lx << ", " << ly << ": " << d.dx << ", " << d.dy << " against " << r[0].dx << ", "
                    << r[0].dy;
            }
        }
    }
}

TEST(Displace, NegativeHeightReversesEveryDisplacementAndZeroHeightHasNone)
{
    for (int type = 0; type < UDN_WAVE_TYPES_COUNT; ++type) {
        SCOPED_TRACE(type);
        const UDNFrame up = displaceFrame(type, 4.25f);
        const UDNFrame down = displaceFrame(type, -4.25f);
        const UDNFrame flat = displaceFrame(type, 0.0f);
        for (float lx = -30.0f; lx < 130.0f; lx += 3.1f) {
            for (float ly = -20.0f; ly < 80.0f; ly += 4.3f) {
                const UDNDisp a = udn_displace(&up, lx, ly);
                const UDNDisp b = udn_displace(&down, lx, ly);
                // Rounding is symmetric in sign, so the mirrored result is expected bit for bit,
                // including the sign of a zero.
                ASSERT_EQ(bitsOf(-a.dx), bitsOf(b.dx));
                ASSERT_EQ(bitsOf(-a.dy), bitsOf(b.dy));
                const UDNDisp z = udn_displace(&flat, lx, ly);
                // Compared by value, because a negative wave value times height 0 gives -0, which
                // is no displacement either.
                ASSERT_EQ(z.dx, 0.0f);
                ASSERT_EQ(z.dy, 0.0f);
            }
        }
    }
}

TEST(Displace, StartPointIsTheOriginOfThePhaseAndHeldContentDoesNotMove)
{
    UDNFrame f = makeFrame();
    f.height = 3.0f;
    f.invWidth = 1.0f / 40.0f;
    f.startX = 17.0f;
    f.startY = 9.0f;
    f.phaseFrac = 0.25f;  // a trough, the full height along the displacement vector
    // At the Start Point the distance travelled is 0, so the phase is phaseFrac alone, whatever
    // the direction or wavelength.
    UDNDisp d = udn_displace(&f, 17.0f, 9.0f);
    EXPECT_EQ(d.dx, 0.0f);
    EXPECT_EQ(d.dy, 3.0f);
    // Turning the travel direction downwards makes the y offset count: 10 px at a wavelength of 40
    // px is a quarter cycle.
    f.dirX = 0.0f;
    f.dirY = 1.0f;
    d = udn_displace(&f, 17.0f, 19.0f);  // a quarter wavelength further along: phase 0.5
    EXPECT_EQ(d.dy, 0.0f);

    f.pinMode = UDN_PIN_LEFT;
    f.bx0 = 5.0f;
    f.invBw = 0.01f;
    // The point is level with the Start Point, so the phase is 0.25 again and the wave alone would
    // give 3 px. The zeros therefore come from the pin weight at the left edge, not from the wave.
    d = udn_displace(&f, 5.0f, 9.0f);
    EXPECT_EQ(d.dx, 0.0f);
    EXPECT_EQ(d.dy, 0.0f);
}

}  // namespace
