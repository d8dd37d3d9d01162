// The reach bound against what the engine reads: every input pixel outside the window of an output rectangle is
// made NaN (which any read, even one weighted 0, carries into the result), and the rectangle renders the same
// bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/UDNDevice.h"
#include "setup/SourceReach.h"
#include "setup/WarpParams.h"
#include "tests/setup/SetupTestSupport.h"

namespace {

// Output rectangles in output buffer pixels: a corner, a strip and a block inside.
const udn::BufferWindow RECTS[] = {{0, 0, 9, 6}, {4, 11, 40, 13}, {17, 3, 26, 15}};

std::vector<udn_f4> makeInput(const UDNFrame& frame)
{
    std::vector<udn_f4> input(static_cast<std::size_t>(frame.srcPitch) * frame.srcH);
    for (int y = 0; y < frame.srcH; ++y) {
        for (int x = 0; x < frame.srcPitch; ++x) {
            const float v = static_cast<float>((x * 37 + y * 11) % 64) / 63.0f;
            input[static_cast<std::size_t>(y) * frame.srcPitch + x] = udn_f4{v, 1.0f - v, 0.25f, 0.5f + 0.5f * v};
        }
    }
    return input;
}

std::vector<udn_f4> render(const UDNFrame& frame, const std::vector<udn_f4>& input, const udn::BufferWindow& rect)
{
    std::vector<udn_f4> out;
    for (std::int64_t y = rect.top; y < rect.bottom; ++y) {
        for (std::int64_t x = rect.left; x < rect.right; ++x) {
            const UDNPx p = udn_compute_pixel(input.data(), &frame, static_cast<int>(x), static_cast<int>(y));
            out.push_back(udn_f4{p.b, p.g, p.r, p.a});
        }
    }
    return out;
}

// Every wave shape and pinning mode, horizontal, vertical and oblique displacements, every antialiasing level and
// both filters, at full and reduced resolution, with Transparent edges (the window is taken before the edge rule,
// which would map indices outside it onto pixels inside).
TEST(SourceReach, NoInputPixelOutsideTheWindowChangesTheOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::size_t poisoned = 0;
    std::size_t cases = 0;
    udn_test::forEveryWarp(1, [&](const UDNFrame& frame, const std::string& name) {
        const std::vector<udn_f4> input = makeInput(frame);
        for (const udn::BufferWindow& rect : RECTS) {
            SCOPED_TRACE(name + ", rectangle at " + std::to_string(rect.left) + ", " + std::to_string(rect.top));
            const udn::SourceReach reach = udn::sourceReach(frame, rect);
            EXPECT_TRUE(reach.bounded);
            std::vector<udn_f4> outside = input;
            for (int y = 0; y < frame.srcH; ++y) {
                for (int x = 0; x < frame.srcW; ++x) {
                    if (x < reach.window.left || x >= reach.window.right || y < reach.window.top ||
                        y >= reach.window.bottom) {
                        outside[static_cast<std::size_t>(y) * frame.srcPitch + x] = udn_f4{nan, nan, nan, nan};
                        ++poisoned;
                    }
                }
            }
            const std::vector<udn_f4> want = render(frame, input, rect);
            const std::vector<udn_f4> got = render(frame, outside, rect);
            EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(udn_f4)));
            ++cases;
        }
        return !::testing::Test::HasFailure();
    });
    // The windows left most of the input out: the comparisons had something to find.
    EXPECT_GT(poisoned, cases * 1000);
}

// A pin weight beyond [0, 1], which the controls never give, leaves the render no bound; an empty output reads
// nothing.
TEST(SourceReach, UnboundedForAPinStrengthBeyondTheControlsAndEmptyForNoOutput)
{
    udn::WarpParams p = udn_test::defaultParams();
    p.pinMode = UDN_PIN_CENTER;
    UDNFrame frame = udn_test::frameOver(p, udn_test::PLACEMENTS[0]);
    EXPECT_TRUE(udn::sourceReach(frame, udn::BufferWindow{0, 0, 10, 10}).bounded);
    const udn::SourceReach empty = udn::sourceReach(frame, udn::BufferWindow{10, 10, 10, 40});
    EXPECT_TRUE(empty.bounded);
    EXPECT_EQ(empty.window.right, empty.window.left);
    frame.pinStrength = 1.5f;
    EXPECT_FALSE(udn::sourceReach(frame, udn::BufferWindow{0, 0, 10, 10}).bounded);
}

}  // namespace
