// Host times of single renders and of sequence frames: exact fractions in the host's integer units.
#include "tools/render/RenderTool.h"

#include <gtest/gtest.h>

#include "tools/render/RenderErrors.h"

namespace udn::render {
namespace {

TEST(RenderToolTest, FrameTimesUseTheFrameRateAsTheScale)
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

TEST(RenderToolTest, SingleRenderTimeIsTheFractionItself)
{
    const HostTime t = hostTimeAt({-9, 4});
    EXPECT_EQ(t.currentTime, -9);
    EXPECT_EQ(t.timeScale, 4u);
    EXPECT_THROW(hostTimeAt({3000000000LL, 1}), UsageError);
    EXPECT_THROW(hostTimeAt({1, 10000000000LL}), UsageError);
}

}  // namespace
}  // namespace udn::render
