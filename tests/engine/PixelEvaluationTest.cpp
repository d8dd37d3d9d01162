// Pixel evaluation: sub-sample grids, the exact copy of still and whole-pixel-shifted content, the spread
// test, the full antialiasing pass and the falloff overlay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "engine/UDNDevice.h"
#include "tests/engine/ReferenceWarp.h"
#include "tests/engine/TestFrame.h"

namespace {

using udn_test::attachSource;
using udn_test::bitsOf;
using udn_test::Image;
using udn_test::makeFrame;
using udn_test::patternImage;
using udn_test::setOutput;

bool sameBits(const UDNPx& p, const udn_f4& q)
{
    const float v[4] = {q.x, q.y, q.z, q.w};
    return std::memcmp(&p, v, sizeof v) == 0;
}

// The input pixel at buffer (ix, iy), or transparent black outside the buffer.
udn_f4 inputOrBlack(const Image& img, int ix, int iy)
{
    if (ix < 0 || iy < 0 || ix >= img.w || iy >= img.h) return udn_f4{0.0f, 0.0f, 0.0f, 0.0f};
    return img.at(ix, iy);
}

double maxChannelError(const UDNPx& p, const udn_ref::Px& r)
{
    return std::max({std::fabs(p.b - r.b), std::fabs(p.g - r.g), std::fabs(p.r - r.r), std::fabs(p.a - r.a)});
}

TEST(SubSamples, RotatedGridForTwoPerAxis)
{
    const float xs[4] = {-0.125f, 0.375f, -0.375f, 0.125f};
    const float ys[4] = {-0.375f, -0.125f, 0.125f, 0.375f};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "i " << i << " j " << j);
            EXPECT_EQ(bitsOf(udn_sub_x(2, i, j)), bitsOf(xs[j * 2 + i]));
            EXPECT_EQ(bitsOf(udn_sub_y(2, i, j)), bitsOf(ys[j * 2 + i]));
        }
}

// Quarter-pixel columns, each row shifted right by 1/16, so all 16 columns differ.
TEST(SubSamples, ShearedGridForFourPerAxisAndAnyOtherCount)
{
    for (int n : {4, 3}) {
        std::set<float> columns;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE(testing::Message() << "n " << n << " i " << i << " j " << j);
                EXPECT_EQ(udn_sub_x(n, i, j), (8 * i + 2 * j - 15) / 32.0f);
                EXPECT_EQ(udn_sub_y(n, i, j), (2 * j - 3) / 8.0f);
                columns.insert(udn_sub_x(n, i, j));
            }
        EXPECT_EQ(columns.size(), static_cast<size_t>(n * n));
    }
}

// A pixel that does not move is the input pixel, bit for bit, whatever the sample count: with height 0 and
// where pinning holds everything. Transparent colour and a negative zero survive.
TEST(ComputePixel, StillContentIsCopiedBitForBit)
{
    Image img = patternImage(14, 11);
    img.at(5, 4) = udn_f4{0.3f, 0.6f, 0.9f, 0.0f};
    img.at(6, 4) = udn_f4{-0.0f, 0.25f, 1.0f, 0.5f};
    struct Row {
        const char* name;
        int samples;
        bool pinnedInsteadOfFlat;
        float dsX, dsY;
    };
    const Row rows[] = {
        {"height 0, one sample", 1, false, 1.0f, 1.0f},     {"height 0, 2 x 2", 2, false, 1.0f, 1.0f},
        {"height 0, 4 x 4", 4, false, 1.0f, 1.0f},          {"held everywhere, one sample", 1, true, 1.0f, 1.0f},
        {"held everywhere, 2 x 2", 2, true, 0.5f, 0.25f},   {"held everywhere, 4 x 4", 4, true, 1.0f, 1.0f},
        {"height 0, 4 x 4, downsampled", 4, false, 0.5f, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UDNFrame f = makeFrame();
        attachSource(f, img, -3, 5);
        setOutput(f, 16, 12, -4, 4);
        udn_test::setDownsample(f, row.dsX, row.dsY);
        f.samplesPerAxis = row.samples;
        f.bicubic = 1;
        f.waveType = UDN_WAVE_NOISE;
        f.invWidth = 0.37f;
        f.dirX = 0.6f;
        f.dirY = 0.8f;
        f.nrmX = -0.8f;
        f.nrmY = 0.6f;
        if (row.pinnedInsteadOfFlat) {
            f.height = 5.0f;
            f.pinMode = UDN_PIN_START_LINE;
            f.falX = 1.0f;
            f.falY = 0.0f;
            f.falStart = 1000.0f;  // everything lies before the line where the warp begins
            f.invFalLength = 0.1f;
        }
        for (int y = 0; y < f.dstH; ++y)
            for (int x = 0; x < f.dstW; ++x) {
                const UDNPx p = udn_compute_pixel(img.data(), &f, x, y);
                // Output (x, y) is layer ds (x - 4, y + 4), input (x - 1, y - 1).
                ASSERT_TRUE(sameBits(p, inputOrBlack(img, x - 1, y - 1))) << x << ", " << y;
            }
    }
}

// A constant displacement of whole buffer pixels copies the shifted input exactly for every sample count.
TEST(ComputePixel, WholePixelDisplacementCopiesTheShiftedPixel)
{
    const Image img = patternImage(12, 10);
    struct Row {
        const char* name;
        int samples;
        float dsX, dsY, height, nrmX, nrmY;
        int shiftX, shiftY;  // input offset, buffer px
    };
    const Row rows[] = {
        {"two down, one sample", 1, 1.0f, 1.0f, 2.0f, 0.0f, 1.0f, 0, -2},
        {"three left, 4 x 4", 4, 1.0f, 1.0f, -3.0f, 1.0f, 0.0f, 3, 0},
        {"one buffer px down at quarter resolution, 2 x 2", 2, 0.5f, 0.25f, 4.0f, 0.0f, 1.0f, 0, -1},
        {"two buffer px right at half resolution, 4 x 4", 4, 0.5f, 0.25f, 4.0f, 1.0f, 0.0f, -2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UDNFrame f = makeFrame();
        attachSource(f, img, 2, 1);
        setOutput(f, 12, 10, 2, 1);
        udn_test::setDownsample(f, row.dsX, row.dsY);
        f.samplesPerAxis = row.samples;
        f.waveType = UDN_WAVE_SQUARE;
        f.invWidth = 0.0f;  // the same phase everywhere: a constant displacement
        f.height = row.height;
        f.nrmX = row.nrmX;
        f.nrmY = row.nrmY;
        for (int y = 0; y < f.dstH; ++y)
            for (int x = 0; x < f.dstW; ++x) {
                const UDNPx p = udn_compute_pixel(img.data(), &f, x, y);
                ASSERT_TRUE(sameBits(p, inputOrBlack(img, x + row.shiftX, y + row.shiftY))) << x << ", " << y;
            }
    }
}

// When every sub-sample has the same displacement the pixel takes exactly that displacement, not a mean
// that rounding could move: 4 or 16 sub-samples give the one-sample bits, also for a fractional displacement.
TEST(ComputePixel, ConstantDisplacementGivesTheOneSampleResultAtEverySampleCount)
{
    const Image img = patternImage(12, 10);
    for (float height : {0.7f, -1.3f, 2.9f}) {
        UDNFrame f = makeFrame();
        attachSource(f, img);
        setOutput(f, 12, 10);
        f.waveType = UDN_WAVE_SQUARE;
        f.invWidth = 0.0f;
        f.height = height;
        f.nrmX = 0.6f;
        f.nrmY = 0.8f;
        f.bicubic = 1;
        for (int samples : {2, 4}) {
            SCOPED_TRACE(testing::Message() << "height " << height << ", " << samples << " per axis");
            UDNFrame one = f;
            one.samplesPerAxis = 1;
            UDNFrame many = f;
            many.samplesPerAxis = samples;
            for (int y = 0; y < f.dstH; ++y)
                for (int x = 0; x < f.dstW; ++x) {
                    const UDNPx a = udn_compute_pixel(img.data(), &one, x, y);
                    const UDNPx b = udn_compute_pixel(img.data(), &many, x, y);
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << x << ", " << y;
                }
        }
    }
}

// A Sawtooth on its linear stretch displaces by (height / 8) x the layer position along the wave; at height
// 16 buffer px the sub-samples of pixel k (0 to 6) spread over 1.5 px (1.875 for the 4 x 4 columns), all
// exactly, and average to 2k + 1 px. The wave runs along x and displaces down, or along y and displaces
// right; output pixel k sits at layer ds 20 across the wave.
UDNFrame rampFrame(const Image& img, int samples, bool horizontal, float ds, float spreadLimit)
{
    UDNFrame f = makeFrame();
    attachSource(f, img);
    if (horizontal) {
        setOutput(f, 1, 7, 20, 0);
        udn_test::setDownsample(f, ds, 1.0f);
        f.dirX = 0.0f;
        f.dirY = 1.0f;
        f.nrmX = 1.0f;
        f.nrmY = 0.0f;
    } else {
        setOutput(f, 7, 1, 0, 20);
        udn_test::setDownsample(f, 1.0f, ds);
    }
    f.samplesPerAxis = samples;
    f.waveType = UDN_WAVE_SAWTOOTH;
    f.invWidth = 0.0625f;
    f.height = 16.0f / ds;
    f.spreadLimit = spreadLimit;
    return f;
}

TEST(ComputePixel, SpreadExactlyAtTheLimitTakesOneSampleAtTheMeanDisplacement)
{
    const Image img = patternImage(24, 24);
    struct Row {
        const char* name;
        int samples;
        bool horizontal;
        float ds, spread;
    };
    const Row rows[] = {
        {"2 x 2, displaced down", 2, false, 1.0f, 1.5f},
        {"4 x 4, displaced down", 4, false, 1.0f, 1.875f},
        {"2 x 2, displaced down at half vertical resolution", 2, false, 0.5f, 1.5f},
        {"2 x 2, displaced right", 2, true, 1.0f, 1.5f},
        {"4 x 4, displaced right at half horizontal resolution", 4, true, 0.5f, 1.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UDNFrame atLimit = rampFrame(img, row.samples, row.horizontal, row.ds, row.spread);
        const UDNFrame belowLimit = rampFrame(img, row.samples, row.horizontal, row.ds, std::nextafter(row.spread, 0.0f));
        for (int k = 0; k < 7; ++k) {
            SCOPED_TRACE(k);
            const int x = row.horizontal ? 0 : k, y = row.horizontal ? k : 0;
            // One sample at the mean, a whole number of pixels: the input pixel 2k + 1 px back, exactly.
            const UDNPx single = udn_compute_pixel(img.data(), &atLimit, x, y);
            const udn_f4& copied = row.horizontal ? img.at(20 - (2 * k + 1), k) : img.at(k, 20 - (2 * k + 1));
            EXPECT_TRUE(sameBits(single, copied));
            // One step lower, the full pass: the average of samples around the centre.
            const UDNPx full = udn_compute_pixel(img.data(), &belowLimit, x, y);
            const udn_ref::Px ref = udn_ref::computePixel(belowLimit, img, x, y);
            EXPECT_LT(maxChannelError(full, ref), 2e-6);
            EXPECT_GT(maxChannelError(full, udn_ref::Px{single.b, single.g, single.r, single.a}), 1e-3);
        }
    }
}

// A Square step inside the pixel: half the sub-samples move 1.5 px down, half 1.5 px up. The result is the
// premultiplied average of those samples, not the unmoved pixel that their mean displacement would give.
UDNFrame stepFrame(const Image& img, int samples)
{
    UDNFrame f = makeFrame();
    attachSource(f, img);
    setOutput(f, 1, 1, 7, 6);
    f.samplesPerAxis = samples;
    f.waveType = UDN_WAVE_SQUARE;
    f.invWidth = 0.0625f;
    f.phaseFrac = 0.03125f;  // the step at lx = 7.5, the centre of output pixel 7
    f.height = 1.5f;
    return f;
}

TEST(ComputePixel, AStepCrossingThePixelTakesTheFullPass)
{
    const Image img = patternImage(12, 12);
    for (int samples : {2, 4}) {
        for (int bicubic : {0, 1}) {
            SCOPED_TRACE(testing::Message() << samples << " per axis, bicubic " << bicubic);
            UDNFrame f = stepFrame(img, samples);
            f.bicubic = bicubic;
            const UDNPx p = udn_compute_pixel(img.data(), &f, 0, 0);
            EXPECT_LT(maxChannelError(p, udn_ref::computePixel(f, img, 0, 0)), 2e-6);
            const udn_f4& still = img.at(7, 6);
            EXPECT_GT(maxChannelError(p, udn_ref::Px{still.x, still.y, still.z, still.w}), 1e-2);
        }
    }
}

TEST(ComputePixel, AFullPassOverTransparentContentKeepsTheAverageColour)
{
    Image img = patternImage(12, 12);
    for (udn_f4& px : img.px) px.w = 0.0f;
    for (int samples : {2, 4}) {
        SCOPED_TRACE(samples);
        const UDNFrame f = stepFrame(img, samples);
        const UDNPx p = udn_compute_pixel(img.data(), &f, 0, 0);
        EXPECT_EQ(bitsOf(p.a), 0u);
        const udn_ref::Px ref = udn_ref::computePixel(f, img, 0, 0);
        EXPECT_LT(maxChannelError(p, ref), 2e-6);
        EXPECT_GT(ref.b + ref.g + ref.r, 0.1);  // the colour is really there, not black
    }
}

// Start Line growing downwards from y = 0: the warp begins at 10 and is full at 10.5; lines 1 px either side.
UDNFrame overlayFrame()
{
    UDNFrame f = makeFrame();
    f.pinMode = UDN_PIN_START_LINE;
    f.falX = 0.0f;
    f.falY = 1.0f;
    f.falStart = 10.0f;
    f.falLength = 0.5f;
    f.invFalLength = 2.0f;
    f.overlayHalfWidth = 1.0f;
    f.showFalloff = 1;
    return f;
}

TEST(Overlay, LinesTintAndTheirPrecedence)
{
    struct Row {
        const char* name;
        float ly;
        UDNPx c;
        double expected[4];  // hand-composited: tint over c with opacity o, as straight colour
    };
    const UDNPx opaque = udn_px(0.2f, 0.4f, 0.6f, 1.0f);
    const UDNPx clear = udn_px(0.2f, 0.4f, 0.6f, 0.0f);
    const Row rows[] = {
        // Both lines within reach: white wins. Over an opaque pixel: 0.1 x c + 0.9 x tint.
        {"white over yellow", 10.3f, opaque, {0.92, 0.94, 0.96, 1.0}},
        {"yellow alone", 11.4f, opaque, {0.11, 0.805, 0.96, 1.0}},
        {"white on a transparent pixel is the tint", 9.5f, clear, {1.0, 1.0, 1.0, 0.9}},
        {"yellow on a transparent pixel is the tint", 11.2f, clear, {0.1, 0.85, 1.0, 0.9}},
        {"held area: pink-red at 0.6", 2.0f, opaque, {0.35, 0.232, 0.84, 1.0}},
        {"held area on a transparent pixel is the tint", -40.0f, clear, {0.45, 0.12, 1.0, 0.6}},
    };
    const UDNFrame f = overlayFrame();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UDNPx p = udn_overlay(&f, row.c, 3.0f, row.ly);
        EXPECT_NEAR(p.b, row.expected[0], 1e-6);
        EXPECT_NEAR(p.g, row.expected[1], 1e-6);
        EXPECT_NEAR(p.r, row.expected[2], 1e-6);
        EXPECT_NEAR(p.a, row.expected[3], 1e-6);
    }
}

TEST(Overlay, FreeAreasAndNoPinningLeaveThePixelUntouched)
{
    const UDNPx c = udn_px(0.2f, -0.0f, 0.6f, 0.3f);
    UDNFrame f = overlayFrame();
    UDNPx p = udn_overlay(&f, c, 3.0f, 40.0f);  // beyond both lines, full warp: opacity 0
    EXPECT_EQ(std::memcmp(&p, &c, sizeof c), 0);
    f.pinMode = UDN_PIN_NONE;
    p = udn_overlay(&f, c, 3.0f, 10.0f);
    EXPECT_EQ(std::memcmp(&p, &c, sizeof c), 0);

    // Through the pixel entry: with no pinning the overlay changes no pixel.
    const Image img = patternImage(6, 5);
    attachSource(f, img);
    setOutput(f, 6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_TRUE(sameBits(udn_compute_pixel(img.data(), &f, x, y), img.at(x, y)));
}

// The overlay is drawn at the pixel centre in layer space, so its circles keep their size when downsampled.
TEST(Overlay, DrawnInLayerSpaceThroughThePixelEntry)
{
    const Image img = patternImage(16, 14);
    for (float ds : {1.0f, 0.5f}) {
        SCOPED_TRACE(ds);
        UDNFrame f = makeFrame();
        attachSource(f, img, 1, -2);
        setOutput(f, 16, 14, 1, -2);
        udn_test::setDownsample(f, ds, ds);
        f.pinMode = UDN_PIN_START_RADIAL;
        f.startX = 12.0f;
        f.startY = 8.0f;
        f.falStart = 6.0f;
        f.falLength = 4.0f;
        f.invFalLength = 0.25f;
        f.falCurve = UDN_CURVE_SMOOTH;
        f.pinStrength = 0.8f;
        f.overlayHalfWidth = 0.75f / ds;
        f.showFalloff = 1;
        int white = 0;
        for (int y = 0; y < f.dstH; ++y)
            for (int x = 0; x < f.dstW; ++x) {
                const UDNPx p = udn_compute_pixel(img.data(), &f, x, y);
                const udn_ref::Px r = udn_ref::computePixel(f, img, x, y);
                ASSERT_LT(maxChannelError(p, r), 2e-6) << x << ", " << y;
                if (p.b == 1.0f && p.g == 1.0f && p.a >= 0.9f) ++white;
            }
        EXPECT_GT(white, 0);
    }
}

}  // namespace
