// Source sampling: the edge rules, the fetch, Catmull-Rom weights, bilinear and bicubic samples, the
// resolve to straight colour and the exact copy on pixel centres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/UDNDevice.h"
#include "tests/engine/ReferenceWarp.h"
#include "tests/engine/TestFrame.h"

namespace {

using udn_test::attachSource;
using udn_test::bitsOf;
using udn_test::fromBits;
using udn_test::Image;
using udn_test::makeFrame;

// Compares stored bytes, so 0.0 and -0.0 count as different, which a test with == would miss. It
// relies on UDNPx starting with four floats in the order b, g, r, a, matched here to x, y, z, w.
bool sameBits(const UDNPx& p, const udn_f4& q)
{
    const float v[4] = {q.x, q.y, q.z, q.w};
    return std::memcmp(&p, v, sizeof v) == 0;
}

// Each channel must be +0. A -0.0 fails here although it equals zero, so an out-of-buffer fetch
// has to return cleared values and not the result of some signed multiplication.
bool isTransparentBlack(const UDNPx& p)
{
    return bitsOf(p.b) == 0 && bitsOf(p.g) == 0 && bitsOf(p.r) == 0 && bitsOf(p.a) == 0;
}

// hi is exclusive, so the period is hi - lo. For 5 to 9, index 0 lies 5 below lo; -5 folds to 3
// within a period of 4, giving pixel 8. The rows start below lo because the C++ remainder of a
// negative number is negative and needs correcting.
TEST(EdgeIndex, WrapFoldsPeriodically)
{
    struct Row {
        const char* name;
        int lo, hi, first;
        std::vector<int> expected;  // for i = first, first + 1, ...
    };
    const Row rows[] = {
        {"0 to 3", 0, 3, -3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}},
        {"5 to 9", 5, 9, 0, {8, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8, 5}},
        {"negative extent -4 to -1", -4, -1, -6, {-3, -2, -4, -3, -2, -4, -3, -2}},
        {"one pixel", 2, 3, -2, {2, 2, 2, 2, 2, 2}},
    };
    for (const Row& row : rows) {
        for (size_t k = 0; k < row.expected.size(); ++k) {
            const int i = row.first + static_cast<int>(k);
            SCOPED_TRACE(testing::Message() << row.name << ", i = " << i);
            EXPECT_EQ(udn_wrap_index(i, row.lo, row.hi), row.expected[k]);
        }
    }
    // -1000001 is 1 above -333334 x 3, so the result is 1. An index this far out also checks that
    // the fold isn't a single added period.
    EXPECT_EQ(udn_wrap_index(-1000001, 0, 3), 1);
}

// The pattern repeats after 2 x (hi - lo) indices, since both edge pixels appear twice in a row.
// For 0 to 3, indices 2 and 3 both give pixel 2, then 4 gives 1, and 5 and 6 both give 0. A mirror
// that didn't repeat the edge would have a shorter period and fail from index 3 on.
TEST(EdgeIndex, MirrorReflectsAndRepeatsTheEdgePixel)
{
    struct Row {
        const char* name;
        int lo, hi, first;
        std::vector<int> expected;
    };
    const Row rows[] = {
        {"0 to 3", 0, 3, -3, {2, 1, 0, 0, 1, 2, 2, 1, 0, 0, 1, 2}},
        {"2 to 4", 2, 4, -1, {3, 3, 2, 2, 3, 3, 2, 2, 3, 3}},
        {"negative extent -4 to -1", -4, -1, -8, {-2, -2, -3, -4, -4, -3, -2, -2, -3, -4}},
        {"one pixel", 2, 3, -2, {2, 2, 2, 2, 2, 2}},
    };
    for (const Row& row : rows) {
        for (size_t k = 0; k < row.expected.size(); ++k) {
            const int i = row.first + static_cast<int>(k);
            SCOPED_TRACE(testing::Message() << row.name << ", i = " << i);
            EXPECT_EQ(udn_mirror_index(i, row.lo, row.hi), row.expected[k]);
        }
    }
    // The period is 6 here and -1000001 folds to offset 1, in the rising half of the pattern. The
    // expected value comes from the reference edge rule, which the sampling tests below also
    // depend on through udn_ref::sample.
    EXPECT_EQ(udn_mirror_index(-1000001, 0, 3), udn_ref::applyEdge(UDN_EDGE_MIRROR, -1000001, 0, 3));
}

// 4 x 3 pixels in rows of 6; pixel (x, y) holds blue x, green y. The padding holds a marker colour.
Image fetchImage()
{
    // A pitch of 6 for a width of 4 leaves two marker pixels per row, so a fetch that checks
    // against the pitch instead of the width returns 9s. As blue and green hold the coordinates, a
    // failure message shows which pixel was read.
    Image img(4, 3, 6);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) img.at(x, y) = udn_f4{static_cast<float>(x), static_cast<float>(y), 0.5f, 0.75f};
    return img;
}

// Two stages are checked in order: Repeat, Mirror and Wrap first fold the index into the layer
// extent, then the folded index is tested against the buffer. With Wrap on the extent 0 to 6,
// index -1 folds to 5, which is past the 4 buffer columns and so reads transparent black, while
// index 6 folds to 0 and reads a real pixel. Transparent skips the fold, so a buffer pixel outside
// the extent is still read.
TEST(Fetch, EveryEdgeModeOnTheLayerExtentThenTheBufferBounds)
{
    struct Row {
        const char* name;
        int mode;
        int domX0, domY0, domX1, domY1;
        int ix, iy;
        // ey has no meaning when ex is -1; those rows carry 0 there.
        int ex, ey;  // the pixel expected, or ex = -1 for transparent black
    };
    const Row rows[] = {
        {"transparent, inside", UDN_EDGE_TRANSPARENT, 1, 0, 3, 2, 2, 1, 2, 1},
        {"transparent, buffer pixel outside the layer extent is read as stored", UDN_EDGE_TRANSPARENT, 1, 0, 3, 2, 0, 2, 0, 2},
        {"transparent, left of the buffer", UDN_EDGE_TRANSPARENT, 1, 0, 3, 2, -1, 1, -1, 0},
        {"transparent, in the row padding", UDN_EDGE_TRANSPARENT, 0, 0, 4, 3, 4, 0, -1, 0},
        {"transparent, below the buffer", UDN_EDGE_TRANSPARENT, 0, 0, 4, 3, 1, 3, -1, 0},
        {"repeat, far left", UDN_EDGE_REPEAT, 1, 0, 3, 2, -5, 1, 1, 1},
        {"repeat, far right and below", UDN_EDGE_REPEAT, 1, 0, 3, 2, 10, 7, 2, 1},
        {"repeat, above", UDN_EDGE_REPEAT, 1, 0, 3, 2, 2, -4, 2, 0},
        {"repeat, extent beyond the buffer: left", UDN_EDGE_REPEAT, -2, -1, 6, 4, -5, 1, -1, 0},
        {"repeat, extent beyond the buffer: right", UDN_EDGE_REPEAT, -2, -1, 6, 4, 10, 1, -1, 0},
        {"repeat, extent beyond the buffer: inside", UDN_EDGE_REPEAT, -2, -1, 6, 4, 3, 1, 3, 1},
        {"mirror, one left", UDN_EDGE_MIRROR, 1, 0, 3, 2, 0, 2, 1, 1},
        {"mirror, one right", UDN_EDGE_MIRROR, 1, 0, 3, 2, 3, -1, 2, 0},
        {"mirror, two right", UDN_EDGE_MIRROR, 1, 0, 3, 2, 4, 3, 1, 0},
        {"mirror, two left", UDN_EDGE_MIRROR, 1, 0, 3, 2, -1, 1, 2, 1},
        {"mirror, extent beyond the buffer", UDN_EDGE_MIRROR, -1, 0, 5, 3, 5, 0, -1, 0},
        {"mirror, extent beyond the buffer, behind", UDN_EDGE_MIRROR, -1, 0, 5, 3, -2, 0, -1, 0},
        {"wrap, one left", UDN_EDGE_WRAP, 1, 0, 3, 2, 0, 2, 2, 0},
        {"wrap, one right", UDN_EDGE_WRAP, 1, 0, 3, 2, 3, -1, 1, 1},
        {"wrap, two left", UDN_EDGE_WRAP, 1, 0, 3, 2, -1, -3, 1, 1},
        {"wrap, extent beyond the buffer: lands inside", UDN_EDGE_WRAP, 0, 0, 6, 3, 6, 0, 0, 0},
        {"wrap, extent beyond the buffer: lands outside", UDN_EDGE_WRAP, 0, 0, 6, 3, -1, 0, -1, 0},
        {"unknown mode reads like transparent, outside", 9, 1, 0, 3, 2, -1, 0, -1, 0},
        {"unknown mode reads like transparent, inside", 9, 1, 0, 3, 2, 0, 2, 0, 2},
    };
    const Image img = fetchImage();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UDNFrame f = makeFrame();
        attachSource(f, img);
        f.edgeMode = row.mode;
        // attachSource has just set the extent to the whole buffer, so the row's extent must be
        // written after that call or it would be lost.
        f.domX0 = row.domX0;
        f.domY0 = row.domY0;
        f.domX1 = row.domX1;
        f.domY1 = row.domY1;
        const UDNPx p = udn_fetch(img.data(), &f, row.ix, row.iy);
        // The sign of ex has to be checked before img.at is called, because at() does no bounds
        // check and a negative column would index the wrong element.
        if (row.ex < 0)
            EXPECT_TRUE(isTransparentBlack(p)) << p.b << " " << p.g << " " << p.r << " " << p.a;
        else
            EXPECT_TRUE(sameBits(p, img.at(row.ex, row.ey))) << p.b << " " << p.g;
    }
}

// The table values are sums of powers of two and thus exact in float, which allows a comparison of
// bits. At t = 0.25 the first weight is -0.5 x 0.25 x 0.75 x 0.75 = -0.0703125. Because zeros are
// compared with their sign, rearranging the formula can fail this test even when the values stay
// equal.
TEST(CubicWeights, HandWorkedPointsIncludingTheirSigns)
{
    struct Row {
        float t;
        float w[4];
    };
    // At t = 0 the outer taps come out as -0.5 x 0 = -0.
    const Row rows[] = {
        {0.0f, {-0.0f, 1.0f, 0.0f, -0.0f}},
        {1.0f, {0.0f, 0.0f, 1.0f, 0.0f}},
        {0.5f, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}},
        {0.25f, {-0.0703125f, 0.8671875f, 0.2265625f, -0.0234375f}},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "t " << row.t << " tap " << i);
            EXPECT_EQ(bitsOf(udn_cubic_w(i, row.t)), bitsOf(row.w[i]));
        }
        // Any other tap index is the last tap.
        EXPECT_EQ(bitsOf(udn_cubic_w(7, row.t)), bitsOf(row.w[3]));
        EXPECT_EQ(bitsOf(udn_cubic_w(-1, row.t)), bitsOf(row.w[3]));
    }
}

// t covers 0 to 0.999, the range of a fractional position. The weights must sum to one or flat
// areas would change brightness with position; the sum is kept in double so that adding up doesn't
// blur the error being measured.
TEST(CubicWeights, FollowCatmullRomAndSumToOne)
{
    for (int k = 0; k < 1000; ++k) {
        const float t = k / 1000.0f;
        double ref[4];
        udn_ref::catmullRom(t, ref);
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(udn_cubic_w(i, t), ref[i], 2e-7) << "t " << t << " tap " << i;
            sum += udn_cubic_w(i, t);
        }
        EXPECT_NEAR(sum, 1.0, 3e-7) << "t " << t;
    }
}

// ox and oy are the layer ds position of buffer pixel (0, 0). The frame records only the size,
// pitch and position of the buffer, so callers must pass img.data() of the same image alongside
// it. Edges are Transparent and the extent is the whole buffer until a test overrides them.
UDNFrame sampleFrame(const Image& img, int bicubic, int ox = 0, int oy = 0)
{
    UDNFrame f = makeFrame();
    attachSource(f, img, ox, oy);
    f.bicubic = bicubic;
    return f;
}

// Ten pixels a side leave room for a 4 x 4 block around pixel (4, 5), so no tap of the flat-colour
// tests meets an edge.
Image constantImage(udn_f4 colour)
{
    Image img(10, 10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) img.at(x, y) = colour;
    return img;
}

// 0 is a pixel centre and 0.999 lies just short of the next one; most of the others have no exact
// float value, so the weights round.
const float FRACTIONS[] = {0.0f, 0.1f, 0.25f, 0.3f, 0.5f, 0.61803f, 0.75f, 0.9f, 0.999f};

// Catmull-Rom's clamp to the four nearest pixels collapses to the pixel itself on a flat area.
TEST(Sample, BicubicOnConstantColourIsThePremultipliedPixelExactly)
{
    for (float alpha : {1.0f, 0.7f, 0.05f}) {
        const udn_f4 c{0.3f, 0.6f, 0.9f, alpha};
        const Image img = constantImage(c);
        const UDNFrame f = sampleFrame(img, 1, -7, 11);
        for (float fx : FRACTIONS) {
            for (float fy : FRACTIONS) {
                SCOPED_TRACE(testing::Message() << "alpha " << alpha << " at +" << fx << ", +" << fy);
                // Subtracting the buffer origin (-7, 11) gives buffer position (4 + fx, 5 + fy).
                // The block then spans columns 3 to 6 and rows 4 to 7, inside the 10 x 10 image.
                const UDNAcc s = udn_sample(img.data(), &f, -7 + 4 + fx, 11 + 5 + fy);
                EXPECT_EQ(bitsOf(s.pb), bitsOf(c.x * c.w));
                EXPECT_EQ(bitsOf(s.pg), bitsOf(c.y * c.w));
                EXPECT_EQ(bitsOf(s.pr), bitsOf(c.z * c.w));
                EXPECT_EQ(bitsOf(s.pa), bitsOf(c.w));
                const UDNPx p = udn_resolve(s, 1.0f);
                EXPECT_EQ(bitsOf(p.a), bitsOf(alpha));
                // Division by an alpha of exactly 1 changes nothing, so only the opaque case can
                // demand identical bits.
                if (alpha == 1.0f) {
                    EXPECT_TRUE(sameBits(p, c));
                } else {
                    // (colour x alpha) / alpha may land one bit off the colour.
                    EXPECT_LE(udn_test::ulpDistance(p.b, c.x), 1);
                    EXPECT_LE(udn_test::ulpDistance(p.g, c.y), 1);
                    EXPECT_LE(udn_test::ulpDistance(p.r, c.z), 1);
                }
            }
        }
    }
}

// The bilinear sums are four separately rounded terms, so on a flat area they are exact only on a pixel
// centre and otherwise within two bits of the premultiplied pixel; the alpha sum likewise.
TEST(Sample, BilinearOnConstantColourIsThePremultipliedPixelWithinTwoBits)
{
    for (float alpha : {1.0f, 0.7f}) {
        const udn_f4 c{0.3f, 0.6f, 0.9f, alpha};
        const Image img = constantImage(c);
        const UDNFrame f = sampleFrame(img, 0, 3, -2);
        for (float fx : FRACTIONS) {
            for (float fy : FRACTIONS) {
                SCOPED_TRACE(testing::Message() << "alpha " << alpha << " at +" << fx << ", +" << fy);
                const UDNAcc s = udn_sample(img.data(), &f, 3 + 4 + fx, -2 + 5 + fy);
                const float premultiplied[4] = {c.x * c.w, c.y * c.w, c.z * c.w, c.w};
                const float got[4] = {s.pb, s.pg, s.pr, s.pa};
                // The s fields are sums of colour weighted by position only, without alpha. They
                // are checked apart from the p fields because udn_resolve falls back on them when
                // alpha is too small to divide by.
                const float straight[3] = {s.sb, s.sg, s.sr};
                const float colour[3] = {c.x, c.y, c.z};
                // On a pixel centre one weight is 1 and the other three are 0, so nothing is
                // rounded and no difference is allowed.
                const int allowed = (fx == 0.0f && fy == 0.0f) ? 0 : 2;
                for (int ch = 0; ch < 4; ++ch) EXPECT_LE(udn_test::ulpDistance(got[ch], premultiplied[ch]), allowed);
                for (int ch = 0; ch < 3; ++ch) EXPECT_LE(udn_test::ulpDistance(straight[ch], colour[ch]), allowed);
            }
        }
    }
}

// Left half opaque and light, right half half-transparent and dark: an unclamped Catmull-Rom overshoots on
// both sides of the edge.
TEST(Sample, BicubicNeverOvershootsTheFourNearestPremultipliedValuesAtAHardEdge)
{
    Image img(12, 6, 12);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            img.at(x, y) = x < 6 ? udn_f4{1.0f, 0.9f, 0.8f, 1.0f} : udn_f4{0.1f, 0.2f, 0.05f, 0.5f};
    const UDNFrame f = sampleFrame(img, 1);
    // Counts channels as well as positions: one sample whose four channels all overshoot adds
    // four.
    int clampedPositions = 0;
    // The range keeps tap columns within 1 to 10 and sy keeps rows within 1 to 4, so edge modes
    // play no part and img.at stays in bounds. Near sx = 4.5 the weights are -0.0625, 0.5625,
    // 0.5625, -0.0625 on columns 3 to 6; blue would come to 1.0625 - 0.0625 x 0.05 = 1.059375,
    // while the nearest pixels both hold 1.
    for (float sx = 2.0f; sx < 9.0f; sx += 0.037f) {
        const float sy = 2.3f;
        const UDNAcc s = udn_sample(img.data(), &f, sx, sy);
        const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
        const udn_f4 n[4] = {img.at(x0, y0), img.at(x0 + 1, y0), img.at(x0, y0 + 1), img.at(x0 + 1, y0 + 1)};
        const float got[4] = {s.pb, s.pg, s.pr, s.pa};
        double ref[4] = {0, 0, 0, 0};  // unclamped Catmull-Rom
        double wx[4], wy[4];
        udn_ref::catmullRom(sx - std::floor(sx), wx);
        udn_ref::catmullRom(sy - std::floor(sy), wy);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const udn_f4& p = img.at(x0 - 1 + i, y0 - 1 + j);
                const double w = wx[i] * wy[j];
                ref[0] += p.x * p.w * w;
                ref[1] += p.y * p.w * w;
                ref[2] += p.z * p.w * w;
                ref[3] += p.w * w;
            }
        for (int ch = 0; ch < 4; ++ch) {
            float lo = 1e30f, hi = -1e30f;
            for (const udn_f4& p : n) {
                // These products are formed in float, not double, because the bounds below are
                // compared without a tolerance.
                const float v[4] = {p.x * p.w, p.y * p.w, p.z * p.w, p.w};
                lo = std::min(lo, v[ch]);
                hi = std::max(hi, v[ch]);
            }
            SCOPED_TRACE(testing::Message() << "sx " << sx << " channel " << ch);
            EXPECT_GE(got[ch], lo);
            EXPECT_LE(got[ch], hi);
            // The margin of 1e-6 leaves out cases where the reference passes a bound through
            // rounding alone. Beyond it the clamp must have acted, so the result has to equal one
            // of the bounds exactly.
            if (ref[ch] > hi + 1e-6 || ref[ch] < lo - 1e-6) {
                ++clampedPositions;
                EXPECT_TRUE(got[ch] == lo || got[ch] == hi);
            }
        }
    }
    EXPECT_GT(clampedPositions, 0) << "the edge never made Catmull-Rom overshoot, so the clamp went untested";
}

TEST(Sample, BilinearAndBicubicFollowTheReferenceWithEveryEdgeMode)
{
    const Image img = udn_test::patternImage(9, 7);
    for (int bicubic : {0, 1}) {
        for (int mode = 0; mode < UDN_EDGES_COUNT; ++mode) {
            UDNFrame f = sampleFrame(img, bicubic, -3, 2);
            f.edgeMode = mode;
            // The extent leaves a ring of one buffer pixel outside it. Transparent reads that ring
            // while the folding modes skip it, so mixing up extent and buffer bounds shows as a
            // difference.
            f.domX0 = 1;
            f.domY0 = 1;
            f.domX1 = 8;
            f.domY1 = 6;
            double worst = 0.0;
            // In buffer pixels the sweep runs from -4 to about 12 across and -4 to about 10 down,
            // past every side of the 9 x 7 buffer, so taps fold from both directions.
            for (float sx = -7.0f; sx < 9.0f; sx += 0.173f) {
                for (float sy = -2.0f; sy < 12.0f; sy += 0.219f) {
                    const UDNAcc s = udn_sample(img.data(), &f, sx, sy);
                    const udn_ref::Acc r = udn_ref::sample(f, img, sx, sy);
                    worst = std::max({worst, std::fabs(s.pb - r.pb), std::fabs(s.pg - r.pg), std::fabs(s.pr - r.pr),
                                      std::fabs(s.pa - r.pa), std::fabs(s.sb - r.sb), std::fabs(s.sg - r.sg),
                                      std::fabs(s.sr - r.sr)});
                }
            }
            SCOPED_TRACE(testing::Message() << "bicubic " << bicubic << " edge mode " << mode);
            EXPECT_LT(worst, 1e-6);
        }
    }
}

// Transparent pixels keep their colour: a sample of four of them is transparent with their average colour,
// also with bicubic sampling, whose clamp holds alpha at 0 even when opaque pixels lie in the 4 x 4 block.
TEST(Sample, FourTransparentTapsResolveToTheAverageStraightColour)
{
    Image img(8, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) img.at(x, y) = udn_f4{0.1f * x, 0.05f * y, 0.9f, 1.0f};
    // Only alpha is cleared; the four pixels keep their colours, which is what the straight sums
    // must bring back.
    for (int y = 3; y <= 4; ++y)
        for (int x = 3; x <= 4; ++x) img.at(x, y).w = 0.0f;
    for (int bicubic : {0, 1}) {
        SCOPED_TRACE(bicubic);
        const UDNFrame f = sampleFrame(img, bicubic);
        const float sx = 3.3f, sy = 3.8f;
        const UDNAcc s = udn_sample(img.data(), &f, sx, sy);
        // The four nearest alphas are all 0, so the bicubic clamp range is 0 to 0 and the opaque
        // ring around them cannot leak in. Bits are compared, so -0.0 would fail.
        EXPECT_EQ(bitsOf(s.pa), 0u);
        const UDNPx p = udn_resolve(s, 1.0f);
        EXPECT_EQ(bitsOf(p.a), 0u);
        // Taken from the float positions, so the fractions are the ones the sampler sees and not
        // exactly 0.3 and 0.8.
        const double fx = sx - 3.0, fy = sy - 3.0;
        // Parameters are named by column, then row. The same bilinear average is expected for
        // bicubic sampling too, so the straight sums must not use Catmull-Rom weights. Blue comes
        // to about 0.3 + 0.1 x 0.3 = 0.33 and green to 0.15 x 0.2 + 0.2 x 0.8 = 0.19.
        auto average = [&](double c33, double c43, double c34, double c44) {
            return c33 * (1 - fx) * (1 - fy) + c43 * fx * (1 - fy) + c34 * (1 - fx) * fy + c44 * fx * fy;
        };
        EXPECT_NEAR(p.b, average(0.3, 0.4, 0.3, 0.4), 1e-6);
        EXPECT_NEAR(p.g, average(0.15, 0.15, 0.2, 0.2), 1e-6);
        EXPECT_NEAR(p.r, 0.9, 1e-6);
    }
}

// With Transparent edges a tap outside the buffer is transparent black with full weight: the edge fades.
TEST(Sample, TapOutsideTheBufferFadesTheEdgeOverOnePixel)
{
    const udn_f4 c{0.25f, 0.5f, 0.75f, 1.0f};
    const Image img = constantImage(c);
    const UDNFrame f = sampleFrame(img, 0, 20, 30);
    // Buffer position (-0.5, 4) puts half the weight on column -1, outside the buffer, and half on
    // column 0. Alpha is therefore 0.5, straight blue 0.25 x 0.5 = 0.125 and premultiplied red
    // 0.75 x 0.5 = 0.375.
    const UDNAcc s = udn_sample(img.data(), &f, 20 - 0.5f, 30 + 4.0f);
    EXPECT_EQ(s.pa, 0.5f);
    EXPECT_EQ(s.sb, 0.125f);
    EXPECT_EQ(s.pr, 0.375f);
    const UDNPx p = udn_resolve(s, 1.0f);
    EXPECT_EQ(p.a, 0.5f);
    // Dividing by alpha undoes the halving, 0.25 / 0.5 = 0.5, so the edge fades in alpha without
    // darkening.
    EXPECT_EQ(p.g, 0.5f);
}

// Positions are absolute layer ds coordinates, so a crop of the same picture samples identically.
TEST(Sample, SameLayerPositionGivesTheSameBitsWhateverTheBufferOrigin)
{
    const Image whole = udn_test::patternImage(20, 16);
    // The crop has a different pitch as well as a different origin, 14 against 23, so a row step
    // taken from the wrong field shows up.
    Image crop(12, 10, 14);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) crop.at(x, y) = whole.at(x + 5, y + 3);
    for (int bicubic : {0, 1}) {
        const UDNFrame fw = sampleFrame(whole, bicubic, 0, 0);
        const UDNFrame fc = sampleFrame(crop, bicubic, 5, 3);
        // The ranges keep a 4 x 4 block inside the crop: columns 0 to 11 and rows 0 to 9 in its
        // own pixels. Wider ranges would reach crop edges that the whole picture doesn't have, and
        // the two would rightly differ.
        for (float sx = 6.0f; sx < 14.9f; sx += 0.31f) {
            for (float sy = 4.0f; sy < 10.9f; sy += 0.27f) {
                const UDNAcc a = udn_sample(whole.data(), &fw, sx, sy);
                const UDNAcc b = udn_sample(crop.data(), &fc, sx, sy);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "bicubic " << bicubic << " at " << sx << ", " << sy;
            }
        }
    }
}

TEST(Resolve, DividesOnlyAboveTheTransparencyThreshold)
{
    // pb and the straight colours are set to disagree on purpose, so the result tells which branch
    // ran: the straight path gives blue 0.8 x 0.5 = 0.4, the division gives about 1.
    UDNAcc s = udn_acc_zero();
    s.pb = 1e-20f;
    s.sb = 0.8f;
    s.sg = 0.4f;
    s.sr = 2.0f;
    s.pa = fromBits(0x1E3CE508u);  // the threshold itself still counts as transparent
    UDNPx p = udn_resolve(s, 0.5f);
    // Alpha is set to exactly 0 at the threshold, not to the tiny sum times the scale.
    EXPECT_EQ(bitsOf(p.a), 0u);
    EXPECT_EQ(p.b, 0.4f);
    EXPECT_EQ(p.g, 0.2f);
    EXPECT_EQ(p.r, 1.0f);
    // The next float up is enough to switch to division. The scale then applies to alpha only,
    // since it would cancel out of pb / pa.
    s.pa = fromBits(0x1E3CE509u);
    p = udn_resolve(s, 0.5f);
    EXPECT_NEAR(p.b, 1.0, 1e-6);
    EXPECT_EQ(p.a, s.pa * 0.5f);

    // A sum of four opaque samples averaged by a quarter.
    s = udn_acc_zero();
    s.pb = 2.0f;
    s.pg = 1.0f;
    s.pr = 0.5f;
    s.pa = 4.0f;
    // Colour is 2 / 4 = 0.5, independent of the scale, and alpha is 4 x 0.25 = 1.
    p = udn_resolve(s, 0.25f);
    EXPECT_EQ(p.a, 1.0f);
    EXPECT_EQ(p.b, 0.5f);
    EXPECT_EQ(p.g, 0.25f);
    EXPECT_EQ(p.r, 0.125f);
}

// A displacement of whole buffer pixels lands on pixel centres and copies, bit for bit, including the
// colour of a transparent pixel and a negative zero.
TEST(Single, WholePixelDisplacementsCopyTheShiftedPixel)
{
    Image img = udn_test::patternImage(12, 9);
    // The first three rows of the table read this pixel. A weighted sum with any +0 term cannot
    // yield -0.0, and premultiplying by alpha 0 would lose the colour, so only a true copy passes.
    img.at(6, 4) = udn_f4{0.3f, -0.0f, 0.7f, 0.0f};
    struct Row {
        const char* name;
        float dsX, dsY, dx, dy;  // displacement in layer px
        // The shift is minus the displacement times the downsample factor, as the output looks
        // back to where its pixel came from: 4 x 0.5 = 2 gives -2 across, and -8 x 0.25 = -2 gives
        // +2 down.
        int shiftX, shiftY;      // the same in buffer px
    };
    const Row rows[] = {
        {"none", 1.0f, 1.0f, 0.0f, 0.0f, 0, 0},
        {"negative zero", 1.0f, 1.0f, -0.0f, -0.0f, 0, 0},
        {"two left, one down", 1.0f, 1.0f, -2.0f, 1.0f, 2, -1},
        {"half resolution", 0.5f, 0.25f, 4.0f, -8.0f, -2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Bicubic is on, so the exact copy must hold even where the wider filter would otherwise
        // run.
        UDNFrame f = sampleFrame(img, 1, -4, 3);
        udn_test::setDownsample(f, row.dsX, row.dsY);
        udn_test::setOutput(f, 5, 4, -1, 6);
        UDNDisp d;
        d.dx = row.dx;
        d.dy = row.dy;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const UDNPx p = udn_single(img.data(), &f, x, y, d);
                // Output (x, y) is layer ds (x - 1, y + 6), which is input (x + 3, y + 3) before the shift.
                EXPECT_TRUE(sameBits(p, img.at(x + 3 + row.shiftX, y + 3 + row.shiftY))) << x << ", " << y;
            }
    }
}

}  // namespace
