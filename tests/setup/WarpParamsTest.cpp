// Sanitising of the parameter snapshot and the derived values shared by the frame builder and the
// rectangle rules.
#include "setup/WarpParams.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/setup/SetupTestSupport.h"

namespace {

using udn::WarpParams;
using udn_test::defaultParams;

// Shared by the tables below, since a plain comparison with this value is false even against
// itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// The two ends of the 32-bit range show that a clamp also holds for the most extreme integers a
// record can carry.
constexpr std::int32_t INT_LO = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t INT_HI = std::numeric_limits<std::int32_t>::max();

// Gives the raw 64 bits of a double so that expectations can be exact. With == the values 0.0 and
// -0.0 would pass as equal and two NaNs would not; comparing bits tells the zeros apart and lets
// equal NaNs match.
std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    // Copying the bytes is the defined way to reinterpret a double; reading it through a pointer
    // to another type would break the aliasing rules.
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every field by name, offset and size: records are compared field by field because the padding between
// fields carries no value.
struct FieldInfo {
    const char* name;
    // Byte position inside WarpParams, which lets differingFields reach a field without knowing
    // its type.
    std::size_t offset;
    std::size_t size;
};

// Takes the name, offset and size from a single token, so the three can't disagree. sizeof on the
// member needs no object.
#define UDN_FIELD(f) FieldInfo{#f, offsetof(WarpParams, f), sizeof(WarpParams::f)}
// The order matters as well as the content: the layout test expects offsets to rise along this
// table. A field added to WarpParams must be entered here too, or differingFields will not see
// changes to it.
const FieldInfo FIELDS[] = {
    UDN_FIELD(waveType),     UDN_FIELD(height),          UDN_FIELD(width),
    UDN_FIELD(direction),    UDN_FIELD(speed),           UDN_FIELD(pinMode),
    UDN_FIELD(phase),        UDN_FIELD(antialiasing),    UDN_FIELD(startX),
    UDN_FIELD(startY),       UDN_FIELD(falloffStart),    UDN_FIELD(falloffLength),
    UDN_FIELD(falloffCurve), UDN_FIELD(pinStrength),     UDN_FIELD(invertFalloff),
    UDN_FIELD(customFalloffDirection), UDN_FIELD(falloffDirection), UDN_FIELD(showFalloff),
    UDN_FIELD(edgeMode),     UDN_FIELD(expandLayerBounds), UDN_FIELD(bicubic),
    UDN_FIELD(seed),
};
#undef UDN_FIELD

// Names of the fields whose bytes differ between a and b.
std::string differingFields(const WarpParams& a, const WarpParams& b)
{
    std::string names;
    // The bytes of any object may be read through unsigned char pointers, so adding an offset
    // lands on a field whatever its type.
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    for (const FieldInfo& f : FIELDS) {
        // Each differing name is followed by a space, so two differences read as "height width ".
        // Comparing bytes means a change from 0.0 to -0.0 counts as a difference. If no field
        // differs, nothing is appended.
        if (std::memcmp(pa + f.offset, pb + f.offset, f.size) != 0) names += std::string(f.name) + " ";
    }
    return names;
}

// Pins the relative order of the fields at run time and the sizes of a few representative ones at
// compile time. Exact offsets are not fixed, so padding may vary.
TEST(WarpParamsLayout, FieldsAreInTheRecordOrderWithTheirTypes)
{
    // Starts at the second entry because each one is compared with its predecessor.
    for (std::size_t i = 1; i < sizeof FIELDS / sizeof FIELDS[0]; ++i) {
        SCOPED_TRACE(FIELDS[i].name);
        EXPECT_GT(FIELDS[i].offset, FIELDS[i - 1].offset);
    }
    // These stop the build instead of failing the test, as a changed field type would also upset
    // the member pointers used by the tables below.
    static_assert(sizeof(WarpParams::waveType) == 4 && sizeof(WarpParams::seed) == 4, "int32 fields");
    static_assert(sizeof(WarpParams::height) == 8 && sizeof(WarpParams::falloffDirection) == 8, "double fields");
    static_assert(sizeof(WarpParams::invertFalloff) == 1 && sizeof(WarpParams::bicubic) == 1, "one-byte flags");
}

// One input for one double field and the exact value expected back. The member pointer lets a
// single loop serve every such field.
struct RealRow {
    const char* name;
    double WarpParams::*field;
    double input;
    double expected;
};

// Two rules show here. A value that is not finite takes the field's default, not the nearest
// bound: height +inf gives 0, not 32000, and width -inf gives 40, not 0.01. A finite value is then
// clamped where the field has bounds, so width -5 gives 0.01. A -0.0 survives even a lower bound
// of 0, because it does not compare less than 0.0.
const RealRow REAL_ROWS[] = {
    {"height NaN", &WarpParams::height, NaN, 0.0},
    {"height -inf", &WarpParams::height, -INF, 0.0},
    {"height +inf", &WarpParams::height, INF, 0.0},
    {"height above 32000", &WarpParams::height, 32000.5, 32000.0},
    {"height below -32000", &WarpParams::height, -1e9, -32000.0},
    {"height at -32000", &WarpParams::height, -32000.0, -32000.0},
    {"height -0", &WarpParams::height, -0.0, -0.0},
    {"height subnormal", &WarpParams::height, 4.9e-324, 4.9e-324},
    {"width NaN", &WarpParams::width, NaN, 40.0},
    {"width +inf", &WarpParams::width, INF, 40.0},
    {"width -inf", &WarpParams::width, -INF, 40.0},
    {"width 0", &WarpParams::width, 0.0, 0.01},
    {"width -0", &WarpParams::width, -0.0, 0.01},
    {"width negative", &WarpParams::width, -5.0, 0.01},
    {"width above 1e6", &WarpParams::width, 2e6, 1000000.0},
    {"width at 0.01", &WarpParams::width, 0.01, 0.01},
    {"width inside", &WarpParams::width, 123.456, 123.456},
    {"direction NaN", &WarpParams::direction, NaN, 90.0},
    {"direction +inf", &WarpParams::direction, INF, 90.0},
    {"direction -inf", &WarpParams::direction, -INF, 90.0},
    {"direction 720 not reduced", &WarpParams::direction, 720.0, 720.0},
    {"direction huge not clamped", &WarpParams::direction, -1e300, -1e300},
    {"direction -0", &WarpParams::direction, -0.0, -0.0},
    {"speed NaN", &WarpParams::speed, NaN, 0.0},
    {"speed +inf", &WarpParams::speed, INF, 0.0},
    {"speed above 10000", &WarpParams::speed, 1e5, 10000.0},
    {"speed below -10000", &WarpParams::speed, -1e5, -10000.0},
    {"speed -0", &WarpParams::speed, -0.0, -0.0},
    {"phase NaN", &WarpParams::phase, NaN, 0.0},
    {"phase -inf", &WarpParams::phase, -INF, 0.0},
    {"phase huge not clamped", &WarpParams::phase, 1e300, 1e300},
    {"phase -0", &WarpParams::phase, -0.0, -0.0},
    {"startX NaN", &WarpParams::startX, NaN, 0.0},
    {"startX +inf", &WarpParams::startX, INF, 0.0},
    {"startX 2e6", &WarpParams::startX, 2e6, 1000000.0},
    {"startX -2e6", &WarpParams::startX, -2e6, -1000000.0},
    {"startX -0", &WarpParams::startX, -0.0, -0.0},
    {"startY NaN", &WarpParams::startY, NaN, 0.0},
    {"startY -inf", &WarpParams::startY, -INF, 0.0},
    {"startY 2e6", &WarpParams::startY, 2e6, 1000000.0},
    {"startY -2e6", &WarpParams::startY, -2e6, -1000000.0},
    {"falloffStart NaN", &WarpParams::falloffStart, NaN, 0.0},
    {"falloffStart +inf", &WarpParams::falloffStart, INF, 0.0},
    {"falloffStart negative", &WarpParams::falloffStart, -5.0, 0.0},
    {"falloffStart above 1e6", &WarpParams::falloffStart, 2e6, 1000000.0},
    {"falloffStart -0 passes", &WarpParams::falloffStart, -0.0, -0.0},
    {"falloffLength NaN", &WarpParams::falloffLength, NaN, 0.0},
    {"falloffLength +inf", &WarpParams::falloffLength, INF, 0.0},
    {"falloffLength -5", &WarpParams::falloffLength, -5.0, 0.0},
    {"falloffLength above 1e6", &WarpParams::falloffLength, 1e7, 1000000.0},
    {"pinStrength NaN", &WarpParams::pinStrength, NaN, 1.0},
    {"pinStrength +inf", &WarpParams::pinStrength, INF, 1.0},
    {"pinStrength -inf", &WarpParams::pinStrength, -INF, 1.0},
    {"pinStrength -0.5", &WarpParams::pinStrength, -0.5, 0.0},
    {"pinStrength 1.5", &WarpParams::pinStrength, 1.5, 1.0},
    {"pinStrength inside", &WarpParams::pinStrength, 0.25, 0.25},
    {"pinStrength -0", &WarpParams::pinStrength, -0.0, -0.0},
    {"falloffDirection NaN", &WarpParams::falloffDirection, NaN, 90.0},
    {"falloffDirection -inf", &WarpParams::falloffDirection, -INF, 90.0},
    {"falloffDirection 720 not reduced", &WarpParams::falloffDirection, 720.0, 720.0},
};

// Each row starts from a record that is already legal, so a difference in any other field must
// come from the sanitising itself.
TEST(SanitizeWarpParams, RealFieldsTakeTheirDefaultThenTheirClamp)
{
    const WarpParams base = defaultParams();
    for (const RealRow& row : REAL_ROWS) {
        SCOPED_TRACE(row.name);
        WarpParams in = base;
        in.*row.field = row.input;
        const WarpParams out = udn::sanitizeWarpParams(in);
        // Bits are compared so that the -0 rows fail if the sign is lost; the value is printed
        // because raw bits are hard to read in a failure.
        EXPECT_EQ(bitsOf(out.*row.field), bitsOf(row.expected)) << out.*row.field;
        // Only the field under test changes, and the input record is left alone.
        in.*row.field = row.expected;
        // At this point the record holds the expected value in the tested field and the untouched
        // defaults elsewhere, so it serves as the complete expected result.
        EXPECT_EQ(differingFields(out, in), "");
    }
}

// The integer counterpart of RealRow; no default is needed, since every 32-bit pattern is a number
// that can be clamped.
struct IntRow {
    const char* name;
    std::int32_t WarpParams::*field;
    std::int32_t input;
    std::int32_t expected;
};

// For each field the rows try values beyond the limits and at least one legal value. For example
// pinMode 12 becomes 11 while 11 itself stays, and a seed of 1073741825 becomes 1073741824.
const IntRow INT_ROWS[] = {
    {"waveType -3", &WarpParams::waveType, -3, 0},
    {"waveType lowest", &WarpParams::waveType, INT_LO, 0},
    {"waveType 9", &WarpParams::waveType, 9, 8},
    {"waveType highest", &WarpParams::waveType, INT_HI, 8},
    {"waveType inside", &WarpParams::waveType, 4, 4},
    {"pinMode 12", &WarpParams::pinMode, 12, 11},
    {"pinMode -1", &WarpParams::pinMode, -1, 0},
    {"pinMode 11", &WarpParams::pinMode, 11, 11},
    {"antialiasing 5", &WarpParams::antialiasing, 5, 2},
    {"antialiasing -1", &WarpParams::antialiasing, -1, 0},
    {"antialiasing 1", &WarpParams::antialiasing, 1, 1},
    {"falloffCurve 4", &WarpParams::falloffCurve, 4, 3},
    {"falloffCurve -7", &WarpParams::falloffCurve, -7, 0},
    {"falloffCurve 2", &WarpParams::falloffCurve, 2, 2},
    {"edgeMode 4", &WarpParams::edgeMode, 4, 3},
    {"edgeMode -1", &WarpParams::edgeMode, -1, 0},
    {"edgeMode 2", &WarpParams::edgeMode, 2, 2},
    {"seed -1", &WarpParams::seed, -1, 0},
    {"seed lowest", &WarpParams::seed, INT_LO, 0},
    {"seed 2^30 + 1", &WarpParams::seed, 1073741825, 1073741824},
    {"seed highest", &WarpParams::seed, INT_HI, 1073741824},
    {"seed 2^30 inclusive", &WarpParams::seed, 1073741824, 1073741824},
    {"seed inside", &WarpParams::seed, 12345, 12345},
};

// Same method as the test of the double fields, but plain equality is enough, as an integer has no
// second zero and no NaN.
TEST(SanitizeWarpParams, IntegerFieldsClampInclusively)
{
    const WarpParams base = defaultParams();
    for (const IntRow& row : INT_ROWS) {
        SCOPED_TRACE(row.name);
        WarpParams in = base;
        in.*row.field = row.input;
        const WarpParams out = udn::sanitizeWarpParams(in);
        EXPECT_EQ(out.*row.field, row.expected);
        in.*row.field = row.expected;
        EXPECT_EQ(differingFields(out, in), "");
    }
}

// A flag byte comes back as it went in: 2 stays 2 and 255 stays 255 instead of turning into 1.
// Code that reads a flag must therefore test for nonzero, not for equality with 1.
TEST(SanitizeWarpParams, FlagsAreCopiedWithoutNormalising)
{
    std::uint8_t WarpParams::*const flags[] = {&WarpParams::invertFalloff, &WarpParams::customFalloffDirection,
                                               &WarpParams::showFalloff, &WarpParams::expandLayerBounds,
                                               &WarpParams::bicubic};
    for (std::uint8_t WarpParams::*flag : flags) {
        for (int value : {0, 1, 2, 255}) {
            SCOPED_TRACE(value);
            WarpParams in = defaultParams();
            in.*flag = static_cast<std::uint8_t>(value);
            const WarpParams out = udn::sanitizeWarpParams(in);
            EXPECT_EQ(out.*flag, value);
            // The input needs no adjusting before this comparison, because the flag is expected to
            // be unchanged.
            EXPECT_EQ(differingFields(out, in), "");
        }
    }
}

// Random records drawn to hit every rule: specials, bounds, out-of-range values and raw bit patterns
// (which include NaNs with payloads and subnormals).
class RandomRecords {
public:
    // The same seed replays the same engine output, so a failing record number can be reproduced
    // on the same standard library. The distributions used in real() may differ between libraries.
    explicit RandomRecords(std::uint64_t seed) : rng_(seed) {}

    // All draws come from one generator, so adding, removing or reordering a line here changes
    // every later value in the sequence.
    WarpParams next()
    {
        WarpParams p;
        // Fills the padding with a nonzero pattern before the fields are set. A comparison of
        // whole records could then trip over padding, which is why the test goes through
        // differingFields. A field not assigned below would keep this pattern.
        std::memset(&p, 0xA5, sizeof p);
        p.waveType = integer();
        p.height = real();
        p.width = real();
        p.direction = real();
        p.speed = real();
        p.pinMode = integer();
        p.phase = real();
        p.antialiasing = integer();
        p.startX = real();
        p.startY = real();
        p.falloffStart = real();
        p.falloffLength = real();
        p.falloffCurve = integer();
        p.pinStrength = real();
        p.invertFalloff = byte();
        p.customFalloffDirection = byte();
        p.falloffDirection = real();
        p.showFalloff = byte();
        p.edgeMode = integer();
        p.expandLayerBounds = byte();
        p.bicubic = byte();
        p.seed = integer();
        return p;
    }

private:
    // Picks one of four sources with equal chance, since uniform numbers alone would almost never
    // hit a bound, a zero or a NaN.
    double real()
    {
        // Holds both NaN signs, both zeros, the smallest subnormal, exact clamp bounds, and 0.005,
        // which lies just under the lowest legal width of 0.01.
        static const double SPECIAL[] = {NaN, -NaN, INF, -INF, 0.0, -0.0, 0.01, 1.0, -1.0, 32000.0, -32000.0,
                                         1e6, -1e6, 1e4, -1e4, 1e300, -1e300, 4.9e-324, 0.005, 90.0};
        switch (rng_() % 4) {
        case 0:
            return SPECIAL[rng_() % (sizeof SPECIAL / sizeof SPECIAL[0])];
        case 1: {
            // Any 64-bit pattern is a valid double, so this branch spreads over the whole exponent
            // range, mostly far outside the clamps.
            const std::uint64_t bits = rng_();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 2:
            // Covers the small range around 0 to 1 closely, where pinStrength has both of its
            // bounds.
            return std::uniform_real_distribution<double>(-2.0, 2.0)(rng_);
        default:
            // Reaches past the bounds of one million on either side, so positions and lengths fall
            // both inside and outside their limits.
            return std::uniform_real_distribution<double>(-3e6, 3e6)(rng_);
        }
    }

    // Half of the draws come from the table and half are arbitrary. The table pairs upper limits
    // with the next value, such as 8 and 9 for waveType or 11 and 12 for pinMode, which random
    // 32-bit numbers would hardly ever produce.
    std::int32_t integer()
    {
        static const std::int32_t SPECIAL[] = {INT_LO, INT_HI, -1, 0, 1, 2, 3, 4, 8, 9, 11, 12, 1073741824,
                                               1073741825};
        if (rng_() % 2) return SPECIAL[rng_() % (sizeof SPECIAL / sizeof SPECIAL[0])];
        // The unsigned cast keeps the low 32 bits, and the second cast reads them as signed, so
        // about half of these numbers are negative.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng_()));
    }

    std::uint8_t byte() { return static_cast<std::uint8_t>(rng_()); }

    std::mt19937_64 rng_;
};

// Sanitising must be idempotent, because helpers such as waveReach sanitise the record they are
// given and may receive one that has been through it already. The range checks then confirm that
// the stable result is also legal.
TEST(SanitizeWarpParams, SanitisingTwiceChangesNoBitAndLeavesOnlyLegalValues)
{
    RandomRecords records(20261216);
    for (int i = 0; i < 20000; ++i) {
        const WarpParams raw = records.next();
        const WarpParams once = udn::sanitizeWarpParams(raw);
        const WarpParams twice = udn::sanitizeWarpParams(once);
        const std::string changed = differingFields(once, twice);
        // ASSERT ends the test at the first bad record, which avoids thousands of repeated
        // failures; the index tells which draw to replay.
        ASSERT_EQ(changed, "") << "record " << i;

        // For direction, phase and falloffDirection this is the whole check, as they have no clamp
        // and may stay as large as 1e300.
        for (double v : {once.height, once.width, once.direction, once.speed, once.phase, once.startX, once.startY,
                         once.falloffStart, once.falloffLength, once.pinStrength, once.falloffDirection}) {
            ASSERT_TRUE(std::isfinite(v)) << "record " << i;
        }
        // The limits are written out again here instead of being taken from the sanitiser, so
        // changing a limit there means changing it here and in the tables.
        ASSERT_TRUE(once.waveType >= 0 && once.waveType <= 8);
        ASSERT_TRUE(once.pinMode >= 0 && once.pinMode <= 11);
        ASSERT_TRUE(once.antialiasing >= 0 && once.antialiasing <= 2);
        ASSERT_TRUE(once.falloffCurve >= 0 && once.falloffCurve <= 3);
        ASSERT_TRUE(once.edgeMode >= 0 && once.edgeMode <= 3);
        ASSERT_TRUE(once.seed >= 0 && once.seed <= 1073741824);
        ASSERT_TRUE(once.height >= -32000.0 && once.height <= 32000.0);
        ASSERT_TRUE(once.width >= 0.01 && once.width <= 1e6);
        ASSERT_TRUE(once.speed >= -1e4 && once.speed <= 1e4);
        ASSERT_TRUE(once.startX >= -1e6 && once.startX <= 1e6 && once.startY >= -1e6 && once.startY <= 1e6);
        ASSERT_TRUE(once.falloffStart >= 0.0 && once.falloffStart <= 1e6);
        ASSERT_TRUE(once.falloffLength >= 0.0 && once.falloffLength <= 1e6);
        ASSERT_TRUE(once.pinStrength >= 0.0 && once.pinStrength <= 1.0);
        // Compared with the raw record, since a flag may hold any byte and has no legal range to
        // test.
        ASSERT_EQ(once.invertFalloff, raw.invertFalloff);
        ASSERT_EQ(once.showFalloff, raw.showFalloff);
    }
}

// An angle in degrees and the unit vector expected for it, with y growing downwards as in image
// rows.
struct DirectionRow {
    const char* name;
    double degrees;
    double x;
    double y;
};

// Angle 0 points up and angles grow clockwise: 0 gives (0, -1), 90 gives (1, 0), 180 gives (0, 1).
// Full turns must drop out before the sine is taken, so 360090, which is 1000 turns plus 90, has
// to match 90 exactly.
TEST(DirectionVector, AxisAnglesAreExact)
{
    const DirectionRow rows[] = {
        {"0", 0.0, 0.0, -1.0},        {"360", 360.0, 0.0, -1.0},  {"-360", -360.0, 0.0, -1.0},
        {"720", 720.0, 0.0, -1.0},    {"90", 90.0, 1.0, 0.0},     {"-270", -270.0, 1.0, 0.0},
        {"360090", 360090.0, 1.0, 0.0}, {"180", 180.0, 0.0, 1.0}, {"-180", -180.0, 0.0, 1.0},
        {"270", 270.0, -1.0, 0.0},    {"-90", -90.0, -1.0, 0.0},
        // r + 360 rounds to exactly 360, whose sine residue lies below the cut.
        {"tiny negative", -1e-300, 0.0, -1.0},
    };
    for (const DirectionRow& row : rows) {
        SCOPED_TRACE(row.name);
        const udn::Vec2 v = udn::directionVector(row.degrees);
        // A bit comparison also rejects -0.0, which a tiny negative sine residue could otherwise
        // leave behind.
        EXPECT_EQ(bitsOf(v.x), bitsOf(row.x)) << v.x;
        EXPECT_EQ(bitsOf(v.y), bitsOf(row.y)) << v.y;
    }
}

// These angles have irrational components, so a tolerance of a few rounding steps replaces the bit
// comparison used for the axes.
TEST(DirectionVector, OtherAnglesFollowSineAndCosine)
{
    const double h = std::sqrt(0.5);
    const DirectionRow rows[] = {
        {"45", 45.0, h, -h},
        {"135", 135.0, h, h},
        {"-45 is 315", -45.0, -h, -h},
        {"30", 30.0, 0.5, -std::sqrt(3.0) / 2.0},
        {"405 is 45", 405.0, h, -h},
    };
    for (const DirectionRow& row : rows) {
        SCOPED_TRACE(row.name);
        const udn::Vec2 v = udn::directionVector(row.degrees);
        EXPECT_NEAR(v.x, row.x, 1e-15);
        EXPECT_NEAR(v.y, row.y, 1e-15);
    }
}

// Checks both sides of the cut at 1e-12: a residue beneath it must vanish, while a real component
// slightly above it must survive.
TEST(DirectionVector, ResidueBelowOneInATrillionBecomesZero)
{
    // Just above 180 degrees the sine is a rounding residue of about 1e-16; the cosine stays.
    const double above180 = std::nextafter(180.0, 200.0);
    const udn::Vec2 v = udn::directionVector(above180);
    // Past 180 degrees the sine is slightly negative, yet the expected result is positive zero.
    EXPECT_EQ(bitsOf(v.x), bitsOf(0.0));
    EXPECT_NEAR(v.y, 1.0, 1e-15);

    // A component of 1.7e-12 is kept.
    const double small = 1e-10;  // degrees; sine of 1.745e-12 radians
    const udn::Vec2 w = udn::directionVector(small);
    // 1e-10 degrees times pi / 180 is about 1.745e-12, just over the cut. The tolerance is far
    // smaller than the value itself, so a result of zero would fail.
    EXPECT_NEAR(w.x, 1.7453292519943e-12, 1e-24);
    // The cosine differs from 1 by only about 1.5e-24, which a double can't hold, so the result is
    // exactly -1.
    EXPECT_EQ(w.y, -1.0);
}

// Height, direction and the two downsample factors go in; the expected reach along x and y comes
// out.
struct ReachRow {
    const char* name;
    double height;
    double direction;
    double dsX;
    double dsY;
    double x;
    double y;
};

// The displacement runs across the direction vector, so x depends on its y component and the
// reverse. Height -8 at 180 degrees with factors 0.5 and 0.25 has the vector (0, 1): x is 8 * 1 *
// 0.5 = 4 and y is 0.
TEST(WaveReach, IsTheDisplacementAlongEachAxisInBufferPixels)
{
    // A height of 10 at 45 degrees splits into about 7.07 on each axis before the downsample
    // factors apply.
    const double h = 10.0 * std::sqrt(0.5);
    const ReachRow rows[] = {
        {"straight down at half resolution", 20.0, 90.0, 0.5, 0.5, 0.0, 10.0},
        {"horizontal at full resolution", 10.2, 0.0, 1.0, 1.0, 10.2, 0.0},
        {"negative height, per-axis factors", -8.0, 180.0, 0.5, 0.25, 4.0, 0.0},
        {"diagonal", 10.0, 45.0, 1.0, 0.5, h, h * 0.5},
        {"no height", 0.0, 33.0, 1.0, 1.0, 0.0, 0.0},
        {"unusable factors count as 1", 20.0, 90.0, 0.0, std::nan(""), 0.0, 20.0},
        {"negative factor counts as 1", 20.0, 0.0, -0.5, 1.0, 20.0, 0.0},
        {"large factor", 32000.0, 0.0, 31250.0, 1.0, 1e9, 0.0},
    };
    for (const ReachRow& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.height = row.height;
        p.direction = row.direction;
        const udn::Vec2 r = udn::waveReach(p, row.dsX, row.dsY);
        EXPECT_NEAR(r.x, row.x, 1e-12);
        EXPECT_NEAR(r.y, row.y, 1e-12);
        // The reach is a magnitude, so a negative height must not turn it negative.
        EXPECT_GE(r.x, 0.0);
        EXPECT_GE(r.y, 0.0);
    }
}

// waveReach sanitises on its own, so a caller may hand it a raw record with a NaN or an oversized
// height.
TEST(WaveReach, ReadsTheSanitisedRecord)
{
    WarpParams p = defaultParams();
    p.height = NaN;
    const udn::Vec2 none = udn::waveReach(p, 1.0, 1.0);
    EXPECT_EQ(none.x, 0.0);
    EXPECT_EQ(none.y, 0.0);
    p.height = 1e9;  // clamps to 32000
    p.direction = NaN;  // becomes 90
    // Direction 90 gives exactly (1, 0), so the reach is 0 along x and the full clamped height
    // along y, and equality needs no tolerance.
    const udn::Vec2 big = udn::waveReach(p, 1.0, 1.0);
    EXPECT_EQ(big.x, 0.0);
    EXPECT_EQ(big.y, 32000.0);
}

// A factor must be positive and finite, and both it and its reciprocal must fit a normal float;
// anything else counts as 1. The lower limit is inclusive: FLT_MIN, about 1.18e-38, passes, while
// 1e-38 does not.
TEST(EffectiveDownsample, AcceptsOnlyFactorsThatFitTheFrame)
{
    struct Row {
        const char* name;
        double in;
        double out;
    } rows[] = {
        {"half", 0.5, 0.5},          {"full", 1.0, 1.0},          {"sixteenth", 0.0625, 0.0625},
        {"zero", 0.0, 1.0},          {"negative", -0.5, 1.0},     {"NaN", NaN, 1.0},
        {"+inf", INF, 1.0},          {"-inf", -INF, 1.0},
        {"too small for a float reciprocal", 1e-300, 1.0},
        {"subnormal as a float", 1e-38, 1.0},
        {"smallest normal float", static_cast<double>(FLT_MIN), static_cast<double>(FLT_MIN)},
        {"too large for a float", 1e300, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bitsOf(udn::effectiveDownsample(row.in)), bitsOf(row.out));
    }
}

// The first row works out as 90 / 360 - 1.5 * 2 = 0.25 - 3 = -2.75. The result is not reduced to
// one cycle, so a phase of 3600 gives 10, and a time that is not finite counts as 0 without
// discarding the phase.
TEST(PhaseCycles, PhaseDividedBy360MinusTimeTimesSpeed)
{
    struct Row {
        const char* name;
        double phase;
        double speed;
        double seconds;
        double expected;
    } rows[] = {
        {"phase 90, speed 2, 1.5 s", 90.0, 2.0, 1.5, -2.75},
        {"NaN time counts as 0", 90.0, 2.0, NaN, 0.25},
        {"infinite time counts as 0", 90.0, 2.0, INF, 0.25},
        {"negative speed increases the phase", 720.0, -0.5, 4.0, 4.0},
        {"no wrapping", 3600.0, 0.0, 0.0, 10.0},
        {"NaN phase is sanitised to 0", NaN, 1.0, 2.0, -2.0},
        {"speed clamped to 10000", 0.0, 1e9, 1.0, -10000.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.phase = row.phase;
        p.speed = row.speed;
        // Equality is enough because the expected results, such as 0.25 and -2.75, are exact in
        // binary.
        EXPECT_EQ(udn::phaseCycles(p, row.seconds), row.expected);
    }
}

// With zero height the overlay still changes the picture, but only if a pin mode is set:
// showFalloff with pinMode 0 does nothing, with pinMode 2 it does. Pin mode 40 clamps to 11 and so
// counts as set.
TEST(WarpDoesNothing, OnlyHeightAndAVisibleOverlayCount)
{
    struct Row {
        const char* name;
        double height;
        bool showFalloff;
        std::int32_t pinMode;
        bool expected;
    } rows[] = {
        {"no height", 0.0, false, 0, true},
        {"no height, overlay without pinning", 0.0, true, 0, true},
        {"no height, overlay with Center pinning", 0.0, true, 2, false},
        {"no height, pinning without overlay", 0.0, false, 2, true},
        {"height", 0.5, false, 0, false},
        {"negative height", -3.0, false, 11, false},
        {"-0 height", -0.0, false, 0, true},
        {"NaN height is sanitised to 0", NaN, false, 0, true},
        {"pin mode 40 clamps to a real mode", 0.0, true, 40, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.height = row.height;
        p.showFalloff = row.showFalloff;
        p.pinMode = row.pinMode;
        // Nothing else is consulted: odd widths, speeds and sampling make no difference.
        p.width = 0.01;
        // Set to the upper limits, so these values would show up in the result if the function
        // looked at them.
        p.speed = 10000.0;
        p.antialiasing = 2;
        p.bicubic = 1;
        EXPECT_EQ(udn::warpDoesNothing(p), row.expected);
    }
}

}  // namespace
