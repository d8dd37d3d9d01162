// Float-to-int conversions of the engine at and beyond the int range: NaN, infinities and huge values convert
// by one defined rule (the same in every back end), and values inside the range keep their old results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cpu/RowEvaluator.h"
#include "engine/ComputeRow.h"
#include "engine/UDNDevice.h"
#include "setup/FrameBuilder.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

TEST(FloatToInt, ClampsBeforeConvertingAndKeepsValuesInRange)
{
    struct Row {
        const char* name;
        float v, lo, hi;
        int expected;
    };
    const Row rows[] = {
        {"zero", 0.0f, -8.0f, 8.0f, 0},
        {"negative zero", -0.0f, -8.0f, 8.0f, 0},
        {"inside, negative", -7.0f, -8.0f, 8.0f, -7},
        {"the upper bound itself", 8.0f, -8.0f, 8.0f, 8},
        {"above", 9.0f, -8.0f, 8.0f, 8},
        {"below", -1.0e30f, -8.0f, 8.0f, -8},
        {"NaN takes the lower bound", NOT_A_NUMBER, -8.0f, 8.0f, -8},
        {"+infinity", INF, -8.0f, 8.0f, 8},
        {"-infinity", -INF, -8.0f, 8.0f, -8},
        {"largest float below 2^31", 2147483520.0f, -2147483648.0f, 2147483520.0f, 2147483520},
        {"2^31 saturates", 2147483648.0f, -2147483648.0f, 2147483520.0f, 2147483520},
        {"-2^31 is exact", -2147483648.0f, -2147483648.0f, 2147483520.0f, std::numeric_limits<int>::min()},
        {"-1e20 saturates", -1.0e20f, -2147483648.0f, 2147483520.0f, std::numeric_limits<int>::min()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(udn_float_to_int(row.v, row.lo, row.hi), row.expected);
    }
}

TEST(FloatToInt, SineOfANonFiniteCycleIsNaNNotAnUndefinedQuadrant)
{
    EXPECT_TRUE(std::isnan(udn_sin_cycle(NOT_A_NUMBER)));
    // An infinite cycle count has no phase within the cycle: NaN reaches the quadrant.
    UDNFrame f;
    std::memset(&f, 0, sizeof f);
    f.waveType = UDN_WAVE_SINE;
    EXPECT_TRUE(std::isnan(udn_wave(&f, INF)));
    EXPECT_TRUE(std::isnan(udn_wave(&f, -INF)));
    // The quadrant clamp leaves [0, 1) alone: the quarter points stay exact.
    EXPECT_EQ(udn_sin_cycle(0.25f), 1.0f);
    EXPECT_EQ(udn_sin_cycle(0.75f), -1.0f);
}

// Noise level index for a whole-numbered u, computed the long way: saturated into int range, plus twice the
// whole phase cycles, reduced modulo 2^32 into the int that the hash takes.
int noiseIndex(double fl, int phaseInt)
{
    const double saturated = std::fmin(std::fmax(fl, -2147483648.0), 2147483520.0);
    const std::int64_t sum = static_cast<std::int64_t>(saturated) + 2 * std::int64_t{phaseInt};
    const std::uint32_t wrapped = static_cast<std::uint32_t>(sum);
    std::int32_t k;
    std::memcpy(&k, &wrapped, sizeof k);
    return k;
}

TEST(FloatToInt, NoiseFarOutSaturatesItsLevelIndexAndWrapsTheSum)
{
    UDNFrame f;
    std::memset(&f, 0, sizeof f);
    f.waveType = UDN_WAVE_NOISE;
    f.seed = 77;
    struct Row {
        const char* name;
        float cyc;   // u = 2 cyc is a whole number here, so the level is the first hash exactly
        int phaseInt;
    };
    const Row rows[] = {
        {"inside the int range", 5.0e8f, 3},
        {"index plus phase wraps past 2^31", 1073741760.0f, 16777215},
        {"beyond 2^31", 5.0e12f, 12},
        {"beyond -2^31", -5.0e12f, 12},
        {"near the float limit, no phase", -1.5e38f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.phaseInt = row.phaseInt;
        const double u = 2.0 * static_cast<double>(row.cyc);
        const float expected = udn_hash_signed(noiseIndex(u, row.phaseInt), f.seed);
        EXPECT_EQ(udn_wave(&f, row.cyc), expected);
    }
    // Smooth Noise takes its levels from the same saturated index.
    f.waveType = UDN_WAVE_SMOOTH_NOISE;
    f.phaseInt = 0;
    EXPECT_EQ(udn_wave(&f, 5.0e12f), udn_hash_signed(2147483520, f.seed));
}

// A Square wave whose crest covers the whole buffer displaces every pixel horizontally by `height` layer px;
// times a huge upsampling factor, every sample lands far outside the int range of positions.
struct FarSampleCase {
    const char* name;
    double height;   // + samples far to the left, - far to the right
    int edgeMode;
    int antialiasing;
    int expectedColumn;  // input column every output pixel of a row copies; -1: transparent black
};

TEST(FloatToInt, SamplesFarBeyondTheIntRangeFollowTheEdgeRule)
{
    constexpr int W = 5, H = 3;
    // 2^30 is 4 modulo 5, so positions clamped to -2^30 wrap to column 1 and +2^30 to column 4.
    const FarSampleCase cases[] = {
        {"repeat, far left", 32000.0, UDN_EDGE_REPEAT, 0, 0},
        {"repeat, far right", -32000.0, UDN_EDGE_REPEAT, 0, W - 1},
        {"repeat, far left, antialiased", 32000.0, UDN_EDGE_REPEAT, 2, 0},
        {"wrap, far left", 32000.0, UDN_EDGE_WRAP, 0, 1},
        {"wrap, far right", -32000.0, UDN_EDGE_WRAP, 0, 4},
        {"transparent", 32000.0, UDN_EDGE_TRANSPARENT, 1, -1},
    };
    std::vector<udn_f4> src(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            src[static_cast<std::size_t>(y) * W + x] = udn_f4{0.1f * static_cast<float>(x + 1),
                                                               0.2f * static_cast<float>(y + 1), 0.5f, 1.0f};
        }
    }
    for (const FarSampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        udn::WarpParams p{};
        p.waveType = UDN_WAVE_SQUARE;
        p.height = c.height;
        p.width = 1000000.0;
        p.direction = 0.0;  // travels up, displaces to the right
        p.startY = 100.0;   // every row lies in the first half cycle below the Start Point: Square is +1
        p.pinStrength = 1.0;
        p.falloffDirection = 90.0;
        p.antialiasing = c.antialiasing;
        p.edgeMode = c.edgeMode;
        udn::RenderGeometry g{};
        g.downsampleX = 1.0e9;  // an upsampling factor the host may hand over as num / den
        g.downsampleY = 1.0;
        g.layerBounds = PF_LRect{0, 0, W, H};
        g.srcRect = g.layerBounds;
        g.dstRect = g.layerBounds;
        g.srcPitch = W;
        g.dstPitch = W;
        UDNFrame frame;
        udn::buildFrame(p, g, frame);
        // The engine's row entry, and every build of the CPU renderer's row evaluator this processor runs.
        std::vector<std::pair<std::string, const udn::RowKernel*>> evaluators = {{"computeRow", nullptr}};
        for (const udn::RowKernel& kernel : udn::rowKernels()) {
            if (udn::rowKernelAvailable(kernel)) evaluators.emplace_back(udn::rowKernelName(kernel), &kernel);
        }
        for (const auto& evaluator : evaluators) {
            SCOPED_TRACE(evaluator.first);
            std::vector<udn_f4> row(W);
            for (int y = 0; y < H; ++y) {
                if (evaluator.second == nullptr) {
                    udn::computeRow(&frame, src.data(), y, row.data());
                } else {
                    udn::evaluateRowSpanWith(*evaluator.second, &frame, src.data(), y, 0, W, row.data());
                }
                for (int x = 0; x < W; ++x) {
                    const udn_f4 want = c.expectedColumn < 0
                                            ? udn_f4{0.0f, 0.0f, 0.0f, 0.0f}
                                            : src[static_cast<std::size_t>(y) * W + c.expectedColumn];
                    EXPECT_EQ(std::memcmp(&row[static_cast<std::size_t>(x)], &want, sizeof want), 0)
                        << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace
