// Host times of single renders and of sequence frames: exact fractions in the host's integer units.
#include "renderer/session/HostTimes.h"

#include <gtest/gtest.h>

#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

TEST(HostTimesTest, FrameTimesUseTheFrameRateAsTheScale)
{
    struct Row {
        const char* name;
        long long frame;
        Rational fps;
        A_long current, step;
        A_u_long scale;
    };
    // 29.97 fps is 2997 / 100: frame 3 is at 300 / 2997 s, one frame is 100 units.
    const Row rows[] = {{"whole rate", 5, {24, 1}, 5, 1, 24},
                        {"fractional rate", 3, {2997, 100}, 300, 100, 2997},
                        {"frame zero", 0, {25, 2}, 0, 2, 25}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HostTime t = hostTimeOfFrame(row.frame, row.fps);
        EXPECT_EQ(t.currentTime, row.current);
        EXPECT_EQ(t.timeStep, row.step);
        EXPECT_EQ(t.timeScale, row.scale);
    }
    EXPECT_THROW(hostTimeOfFrame(3000000, {2997, 1000}), UsageError);  // 3e9 units do not fit
}

TEST(HostTimesTest, SingleRenderTimeIsTheFractionItself)
{
    const HostTime t = hostTimeAt({-9, 4});
    EXPECT_EQ(t.currentTime, -9);
    EXPECT_EQ(t.timeScale, 4u);
    EXPECT_TRUE(holdsExactly(t, {-9, 4}));
    EXPECT_THROW(hostTimeAt({3000000000LL, 1}), UsageError);
    EXPECT_THROW(hostTimeAt({-3000000000LL, 1}), UsageError);
}

TEST(HostTimesTest, AnyDecimalTimeTakesTheNearestTimeTheHostHolds)
{
    struct Row {
        const char* text;
        A_long current;
        A_u_long scale;
    };
    // Shortest decimals of doubles, whose own fractions need denominators of 10^16 and more; a time too
    // small for the host's finest unit is time 0, the nearest it holds.
    const Row rows[] = {{"0.6666666666666666", 2, 3},
                        {"0.30000000000000004", 3, 10},
                        {"0.033366666666666664", 1001, 30000},
                        {"-0.6666666666666666", -2, 3},
                        {"0.0000000001", 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Rational given = parseRational("--time", row.text, false);
        const HostTime t = hostTimeAt(given);
        EXPECT_EQ(t.currentTime, row.current);
        EXPECT_EQ(t.timeScale, row.scale);
        EXPECT_FALSE(holdsExactly(t, given));
    }
}

TEST(HostTimesTest, FractionsThatDoNotFitTheHostBecomeTheSimplestWithTheSameDecimals)
{
    struct Row {
        const char* name;
        Rational value;
        std::int64_t maxNum, maxDen;
        bool fits;
        std::int64_t num, den;
    };
    const Row rows[] = {
        {"fits as it is", {9, 4, 2}, 1000, 1000, true, 9, 4},
        {"5/24 to ten decimals", {2083333333, 10000000000, 10}, 2147483647, 4294967295, true, 5, 24},
        {"negative", {-2083333333, 10000000000, 10}, 2147483647, 4294967295, true, -5, 24},
        {"24000/1001 to nine decimals", {23976023976, 1000000000, 9}, 4294967295, 2147483, true, 24000, 1001},
        {"a whole number that does not fit", {5000000000, 1, 0}, 2147483647, 1000, false, 0, 0},
        {"a ratio that does not fit", {7, 3000000000, 0}, 2147483647, 2147483647, false, 0, 0},
        {"nothing that simple is within the decimals", {1234567891, 10000000000, 10}, 1000, 1000, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Rational> fitted = fitFraction(row.value, row.maxNum, row.maxDen);
        ASSERT_EQ(fitted.has_value(), row.fits);
        if (fitted) {
            EXPECT_EQ(fitted->num, row.num);
            EXPECT_EQ(fitted->den, row.den);
        }
    }
    // A rate whose exact fraction would overflow the host's units for the last frame.
    const Rational rate = sequenceRate({23976023976, 1000000000, 9}, 1000);
    EXPECT_EQ(rate.num, 24000);
    EXPECT_EQ(rate.den, 1001);
}

}  // namespace
}  // namespace udn::render
