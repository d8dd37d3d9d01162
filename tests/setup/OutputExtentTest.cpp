// The rectangle rules: intersection, clamped growth, the input request and the output's maximum extent.
#include "setup/OutputExtent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/UDNTypes.h"
#include "tests/setup/SetupTestSupport.h"

namespace {

using udn::WarpParams;
using udn_test::defaultParams;

// Runs the four rectangle functions on tables of worked cases and compares whole rectangles.
// Intersection and clamped growth are plain rectangle rules; the other two turn wave height,
// direction and downsample factors into a reach in buffer pixels and grow a rectangle by it. The
// input request adds 3 on each side or asks for the whole layer, while the output extent adds 1 on
// an axis that moves and stops growing at 30000. The limits are repeated as literals, so changing
// a constant in the header makes a test fail.
constexpr std::int32_t LIMIT = 268435456;
constexpr std::int32_t WHOLE = 16777216;
const PF_LRect ZERO{0, 0, 0, 0};
// The expected answer when the whole layer is asked for: a fixed square around the origin that
// does not depend on the requested rectangle.
const PF_LRect WHOLE_LAYER{-WHOLE, -WHOLE, WHOLE, WHOLE};

// The values work together: a coordinate at the limit plus a capped reach and the request margin
// is 268435456 + 10000000 + 3 = 278435459, which still fits in 32 bits. Raising one means checking
// that sum again.
TEST(OutputExtentConstants, HaveTheirDocumentedValues)
{
    EXPECT_EQ(udn::COORDINATE_LIMIT, 268435456);
    EXPECT_EQ(udn::WHOLE_LAYER_REQUEST, 16777216);
    EXPECT_EQ(udn::REACH_CAP, 10000000.0);
    EXPECT_EQ(udn::REQUEST_MARGIN, 3);
    EXPECT_EQ(udn::OUTPUT_MARGIN, 1);
    EXPECT_EQ(udn::LARGEST_OUTPUT, 30000);
}

// The overlap takes the larger left and top and the smaller right and bottom: {0, 0, 10, 10} with
// {5, -5, 15, 5} gives {5, 0, 10, 5}. If either axis has no extent left, all four edges become 0,
// so an empty result has one form.
TEST(RectIntersect, OverlapOrAllZero)
{
    struct Row {
        const char* name;
        PF_LRect a, b, expected;
    } rows[] = {
        {"disjoint", PF_LRect{0, 0, 10, 10}, PF_LRect{20, 20, 30, 30}, ZERO},
        {"partial", PF_LRect{0, 0, 10, 10}, PF_LRect{5, -5, 15, 5}, PF_LRect{5, 0, 10, 5}},
        {"touching edges are empty", PF_LRect{0, 0, 10, 10}, PF_LRect{10, 0, 20, 10}, ZERO},
        {"contained", PF_LRect{-100, -100, 100, 100}, PF_LRect{-3, 4, 7, 9}, PF_LRect{-3, 4, 7, 9}},
        {"overlapping in x only", PF_LRect{0, 0, 10, 10}, PF_LRect{5, 20, 15, 30}, ZERO},
        {"empty operand", PF_LRect{5, 5, 5, 9}, PF_LRect{0, 0, 10, 10}, ZERO},
        {"extreme coordinates", PF_LRect{std::numeric_limits<std::int32_t>::min(), 0,
                                         std::numeric_limits<std::int32_t>::max(), 1},
         PF_LRect{-5, -5, 5, 5}, PF_LRect{-5, 0, 5, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(udn::rectIntersect(row.a, row.b), row.expected);
        // The swapped call shows that the order of the operands does not matter.
        EXPECT_EQ(udn::rectIntersect(row.b, row.a), row.expected);
    }
}

// Empty rectangles are left alone because growing {5, 5, 5, 10} by 100 would turn nothing into a
// real area. For the others the sums can leave the 32-bit range: -10 - 2147483647 has to end at
// -LIMIT and not wrap round to a positive edge.
TEST(RectGrow, GrowsEverySideAndClampsToTheCoordinateLimit)
{
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    struct Row {
        const char* name;
        PF_LRect r;
        std::int32_t gx, gy;
        PF_LRect expected;
    } rows[] = {
        {"ordinary", PF_LRect{0, 0, 10, 20}, 3, 13, PF_LRect{-3, -13, 13, 33}},
        {"zero margins", PF_LRect{-4, 2, 6, 9}, 0, 0, PF_LRect{-4, 2, 6, 9}},
        {"left below the limit", PF_LRect{-LIMIT + 5, 0, 10, 10}, 10, 0, PF_LRect{-LIMIT, 0, 20, 10}},
        {"every edge clamped", PF_LRect{-10, -10, 10, 10}, highest, highest, PF_LRect{-LIMIT, -LIMIT, LIMIT, LIMIT}},
        {"edges already past the limit", PF_LRect{lowest, lowest, highest, highest}, 1, 1,
         PF_LRect{-LIMIT, -LIMIT, LIMIT, LIMIT}},
        {"empty comes back unchanged", PF_LRect{5, 5, 5, 10}, 100, 100, PF_LRect{5, 5, 5, 10}},
        {"inverted comes back unchanged", PF_LRect{9, 3, 2, 1}, 100, 100, PF_LRect{9, 3, 2, 1}},
        {"all-zero comes back unchanged", ZERO, 3, 3, ZERO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(udn::rectGrow(row.r, row.gx, row.gy), row.expected);
    }
}

// One case of the input request. Height, direction and the two factors set how far it grows; edge
// mode, overlay flag and pin mode, together with the height, decide whether the whole layer is
// asked for instead.
struct RequestRow {
    const char* name;
    double height;
    double direction;
    std::int32_t edgeMode;
    std::uint8_t showFalloff;
    std::int32_t pinMode;
    double dsX, dsY;
    PF_LRect request;
    PF_LRect expected;
};

// Displacement is at right angles to the direction, so 90 degrees grows the request vertically and
// 0 degrees horizontally. The reach is the absolute height times the axis's factor, rounded up,
// plus 3: 20 * 0.5 + 3 = 13, and 10.2 gives 11 + 3 = 14. The axis that does not move needs a reach
// of exactly 0, as a leftover of 1e-12 would round up to a whole pixel. An empty request stays
// empty even where Wrap would ask for the whole layer.
TEST(InputRequestRect, GrowsByTheReachPlusThreeOrAsksForTheWholeLayer)
{
    const PF_LRect q{0, 0, 100, 50};
    const RequestRow rows[] = {
        {"no wave: 3 on every side", 0.0, 90.0, UDN_EDGE_TRANSPARENT, 0, UDN_PIN_NONE, 1.0, 1.0, q,
         PF_LRect{-3, -3, 103, 53}},
        {"no wave, Wrap: still 3", 0.0, 90.0, UDN_EDGE_WRAP, 0, UDN_PIN_NONE, 1.0, 1.0, q,
         PF_LRect{-3, -3, 103, 53}},
        {"Wrap, overlay without pinning: 3", 0.0, 90.0, UDN_EDGE_WRAP, 1, UDN_PIN_NONE, 1.0, 1.0, q,
         PF_LRect{-3, -3, 103, 53}},
        {"Wrap, overlay with Center pinning: whole layer", 0.0, 90.0, UDN_EDGE_WRAP, 1, UDN_PIN_CENTER, 1.0, 1.0,
         q, WHOLE_LAYER},
        {"Wrap with a wave: whole layer", 5.0, 90.0, UDN_EDGE_WRAP, 0, UDN_PIN_NONE, 1.0, 1.0, q, WHOLE_LAYER},
        {"displacement down at half resolution: 3 and 13", 20.0, 90.0, UDN_EDGE_MIRROR, 0, UDN_PIN_NONE, 0.5, 0.5,
         q, PF_LRect{-3, -13, 103, 63}},
        {"fractional reach rounds up", 10.2, 0.0, UDN_EDGE_TRANSPARENT, 0, UDN_PIN_NONE, 1.0, 1.0, q,
         PF_LRect{-14, -3, 114, 53}},
        {"negative height reaches as far", -10.2, 0.0, UDN_EDGE_REPEAT, 0, UDN_PIN_NONE, 1.0, 1.0, q,
         PF_LRect{-14, -3, 114, 53}},
        {"empty request", 20.0, 90.0, UDN_EDGE_TRANSPARENT, 0, UDN_PIN_NONE, 1.0, 1.0, PF_LRect{5, 5, 5, 9}, ZERO},
        {"empty request, Wrap", 20.0, 90.0, UDN_EDGE_WRAP, 0, UDN_PIN_NONE, 1.0, 1.0, PF_LRect{9, 0, 3, 9}, ZERO},
        // 32000 px at a factor of 31250 reach 1e9 buffer px, capped at 1e7 before rounding.
        {"reach of 1e9 is capped", 32000.0, 0.0, UDN_EDGE_TRANSPARENT, 0, UDN_PIN_NONE, 31250.0, 1.0, q,
         PF_LRect{-10000003, -3, 10000103, 53}},
        {"reach beyond int range is capped", 32000.0, 90.0, UDN_EDGE_TRANSPARENT, 0, UDN_PIN_NONE, 1.0, 1e30, q,
         PF_LRect{-3, -10000003, 103, 10000053}},
        {"growth stops at the coordinate limit", 32000.0, 0.0, UDN_EDGE_TRANSPARENT, 0, UDN_PIN_NONE, 1.0, 1.0,
         PF_LRect{-LIMIT + 10, LIMIT - 20, LIMIT - 5, LIMIT - 2}, PF_LRect{-LIMIT, LIMIT - 23, LIMIT, LIMIT}},
        {"unusable factors count as 1", 20.0, 90.0, UDN_EDGE_TRANSPARENT, 0, UDN_PIN_NONE, -1.0,
         std::numeric_limits<double>::quiet_NaN(), q, PF_LRect{-3, -23, 103, 73}},
    };
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.height = row.height;
        p.direction = row.direction;
        p.edgeMode = row.edgeMode;
        p.showFalloff = row.showFalloff;
        p.pinMode = row.pinMode;
        EXPECT_EQ(udn::inputRequestRect(p, row.dsX, row.dsY, row.request), row.expected);
    }
}

TEST(InputRequestRect, SanitisesTheRecord)
{
    WarpParams p = defaultParams();
    p.edgeMode = 9;  // Wrap after clamping
    p.height = 1.0;
    EXPECT_EQ(udn::inputRequestRect(p, 1.0, 1.0, PF_LRect{0, 0, 4, 4}), WHOLE_LAYER);
    // With Transparent edges a height still counted as a wave would grow the request past the
    // margin, so exactly 3 on each side shows that infinity became 0.
    p.edgeMode = UDN_EDGE_TRANSPARENT;
    p.height = std::numeric_limits<double>::infinity();  // no wave after sanitising
    EXPECT_EQ(udn::inputRequestRect(p, 1.0, 1.0, PF_LRect{0, 0, 4, 4}), (PF_LRect{-3, -3, 7, 7}));
}

// One case of the output extent. Growth needs expand set, Transparent edges and a height other
// than 0; without one of these expected equals inputMax, or ZERO when that is empty.
struct MaxRow {
    const char* name;
    double height;
    double direction;
    std::int32_t edgeMode;
    std::uint8_t expand;
    double dsX, dsY;
    PF_LRect inputMax;
    PF_LRect expected;
};

// A moving axis grows on both sides by the rounded-up reach plus 1, so 10.2 gives 12, while the
// other axis gets no margin. Each side is also held to half the room left below 30000, rounded
// down: a width of 29990 leaves 10 / 2 = 5 and 29999 leaves 1 / 2 = 0. Past 30000 the room is
// negative and has to count as 0, or the output would shrink.
TEST(OutputMaxRect, GrowsOnlyForExpandedTransparentEdgesAndNeverPast30000)
{
    const PF_LRect hd{0, 0, 1920, 1080};
    const MaxRow rows[] = {
        {"Expand off", 10.2, 0.0, UDN_EDGE_TRANSPARENT, 0, 1.0, 1.0, hd, hd},
        {"Repeat", 10.2, 0.0, UDN_EDGE_REPEAT, 1, 1.0, 1.0, hd, hd},
        {"Mirror", 10.2, 0.0, UDN_EDGE_MIRROR, 1, 1.0, 1.0, hd, hd},
        {"Wrap", 10.2, 0.0, UDN_EDGE_WRAP, 1, 1.0, 1.0, hd, hd},
        {"reach 10.2 horizontally", 10.2, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, hd, PF_LRect{-12, 0, 1932, 1080}},
        {"reach 10 vertically at half resolution", 20.0, 90.0, UDN_EDGE_TRANSPARENT, 1, 0.5, 0.5, hd,
         PF_LRect{0, -11, 1920, 1091}},
        {"no wave, no growth", 0.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, hd, hd},
        {"empty input", 10.2, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, PF_LRect{3, 3, 3, 8}, ZERO},
        {"empty input, Mirror", 10.2, 0.0, UDN_EDGE_MIRROR, 1, 1.0, 1.0, PF_LRect{3, 9, 7, 8}, ZERO},
        {"10 narrower than 30000", 100.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, PF_LRect{0, 0, 29990, 100},
         PF_LRect{-5, 0, 29995, 100}},
        {"2 narrower than 30000", 100.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, PF_LRect{0, 0, 29998, 100},
         PF_LRect{-1, 0, 29999, 100}},
        {"1 narrower than 30000", 100.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, PF_LRect{0, 0, 29999, 100},
         PF_LRect{0, 0, 29999, 100}},
        {"30000 wide", 100.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, PF_LRect{0, 0, 30000, 100},
         PF_LRect{0, 0, 30000, 100}},
        {"wider than 30000", 100.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, PF_LRect{-5, 0, 40000, 100},
         PF_LRect{-5, 0, 40000, 100}},
        {"10 shorter than 30000", 100.0, 90.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0, PF_LRect{0, 0, 100, 29990},
         PF_LRect{0, -5, 100, 29995}},
        // 1e9 px of reach is capped to 1e7 first; the 30000 limit then leaves 14000 per side.
        {"reach 1e9", 32000.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 31250.0, 1.0, PF_LRect{0, 0, 2000, 100},
         PF_LRect{-14000, 0, 16000, 100}},
        {"reach beyond int range", 32000.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 1e30, 1.0, PF_LRect{0, 0, 2000, 100},
         PF_LRect{-14000, 0, 16000, 100}},
        // No growth is left, and the unchanged edges are still held to the coordinate limit.
        {"layer wider than int range", 100.0, 0.0, UDN_EDGE_TRANSPARENT, 1, 1.0, 1.0,
         PF_LRect{std::numeric_limits<std::int32_t>::min(), 0, std::numeric_limits<std::int32_t>::max(), 10},
         PF_LRect{-LIMIT, 0, LIMIT, 10}},
    };
    for (const MaxRow& row : rows) {
        SCOPED_TRACE(row.name);
        WarpParams p = defaultParams();
        p.height = row.height;
        p.direction = row.direction;
        p.edgeMode = row.edgeMode;
        p.expandLayerBounds = row.expand;
        EXPECT_EQ(udn::outputMaxRect(p, row.dsX, row.dsY, row.inputMax), row.expected);
    }
}

// At 45 degrees a height of 32000 reaches about 22627 px on each axis, more than half of 30000, so
// the limit and not the wave decides the growth. A width of 17 has room for 14991 per side, which
// makes 29999.
TEST(OutputMaxRect, AGrownOutputNeverExceeds30000)
{
    WarpParams p = defaultParams();
    p.height = 32000.0;
    p.direction = 45.0;
    p.expandLayerBounds = 1;
    for (std::int32_t w : {1, 2, 17, 1000, 29000, 29997, 29998, 29999, 30000, 30001, 65000}) {
        SCOPED_TRACE(w);
        const PF_LRect m{-7, 11, -7 + w, 11 + w};
        const PF_LRect out = udn::outputMaxRect(p, 1.0, 1.0, m);
        const std::int64_t ow = std::int64_t{out.right} - out.left;
        const std::int64_t oh = std::int64_t{out.bottom} - out.top;
        // The second alternative is for sizes already above the limit, 30001 and 65000, which have
        // to stay as they are.
        EXPECT_TRUE(ow <= 30000 || ow == w) << out;
        EXPECT_TRUE(oh <= 30000 || oh == w) << out;
        // Symmetric growth, and never a shrink.
        EXPECT_EQ(m.left - out.left, out.right - m.right);
        EXPECT_EQ(m.top - out.top, out.bottom - m.bottom);
        EXPECT_LE(out.left, m.left);
        EXPECT_LE(out.top, m.top);
    }
}

}  // namespace
