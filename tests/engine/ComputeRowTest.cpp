// The CPU row entry: what it writes, and whole buffers warped through it compared with the double-precision
// evaluation of the same mathematics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/ComputeRow.h"
#include "engine/UDNDevice.h"
#include "tests/engine/ReferenceWarp.h"
#include "tests/engine/TestFrame.h"

namespace {

using udn_test::attachSource;
using udn_test::Image;
using udn_test::makeFrame;
using udn_test::patternImage;
using udn_test::setOutput;

// Filled into buffers beforehand and compared byte by byte afterwards, to show which pixels a call
// left alone.
const udn_f4 SENTINEL{-7.0f, -7.0f, -7.0f, -7.0f};

// The output has the size and origin of the input, and the wave is on, so the expected pixels are
// not simply copies of the input.
UDNFrame rowFrame(const Image& img)
{
    UDNFrame f = makeFrame();
    attachSource(f, img, 0, 0);
    setOutput(f, img.w, img.h, 0, 0);
    f.waveType = UDN_WAVE_SINE;
    f.height = 2.5f;
    f.invWidth = 1.0f / 9.0f;
    f.samplesPerAxis = 2;
    return f;
}

TEST(ComputeRow, WritesExactlyTheRowsPixelsInOrder)
{
    const Image img = patternImage(11, 6);
    const UDNFrame f = rowFrame(img);
    // The first, an inner and the last of the six rows.
    for (int y : {0, 3, 5}) {
        SCOPED_TRACE(y);
        // Four spare pixels past the row's end catch a write that runs too far.
        std::vector<udn_f4> row(f.dstW + 4, SENTINEL);
        udn::computeRow(&f, img.data(), y, row.data());
        for (int x = 0; x < f.dstW; ++x) {
            const UDNPx p = udn_compute_pixel(img.data(), &f, x, y);
            // The row stores blue, green, red, alpha in x, y, z, w, whatever order UDNPx uses.
            const float expected[4] = {p.b, p.g, p.r, p.a};
            // Compares bytes, not values: both paths must give identical floats, down to the sign
            // of a zero.
            EXPECT_EQ(std::memcmp(&row[x], expected, sizeof expected), 0) << x;
        }
        for (int x = f.dstW; x < f.dstW + 4; ++x) EXPECT_EQ(std::memcmp(&row[x], &SENTINEL, sizeof SENTINEL), 0) << x;
    }
}

// The buffer has a fixed four pixels here, since a size derived from the negative width would be
// meaningless. All four must keep the sentinel.
TEST(ComputeRow, WritesNothingForAnEmptyOrNegativeWidth)
{
    const Image img = patternImage(5, 5);
    for (int width : {0, -3}) {
        SCOPED_TRACE(width);
        UDNFrame f = rowFrame(img);
        f.dstW = width;
        std::vector<udn_f4> row(4, SENTINEL);
        udn::computeRow(&f, img.data(), 2, row.data());
        for (const udn_f4& px : row) EXPECT_EQ(std::memcmp(&px, &SENTINEL, sizeof SENTINEL), 0);
    }
}

struct Setting {
    const char* name;
    UDNFrame frame;
};

// Hand-assembled records as the frame builder would fill them for a few distinct looks; only continuous wave
// shapes, so a rounding difference cannot flip a pixel across a step.
std::vector<Setting> settings(const Image& img)
{
    std::vector<Setting> out;
    {
        UDNFrame f = makeFrame();
        attachSource(f, img, 0, 0);
        setOutput(f, 37, 23, 0, 0);
        f.waveType = UDN_WAVE_SINE;
        f.height = 3.7f;
        f.invWidth = 1.0f / 13.0f;
        // Direction and normal are perpendicular unit vectors, here for 30 degrees: 0.8660254 *
        // -0.5 + 0.5 * 0.8660254 = 0. Records made by hand have to keep this themselves.
        f.dirX = 0.8660254f;
        f.dirY = 0.5f;
        f.nrmX = -0.5f;
        f.nrmY = 0.8660254f;
        f.startX = 5.0f;
        f.startY = 3.0f;
        f.phaseFrac = 0.3f;
        out.push_back({"sine on a diagonal, one sample, bilinear, transparent edges", f});
    }
    {
        UDNFrame f = makeFrame();
        attachSource(f, img, -2, -1);
        setOutput(f, 37, 23, 1, 2);
        udn_test::setDownsample(f, 0.5f, 0.5f);
        f.domX0 = 1;
        f.domY0 = 1;
        f.domX1 = 35;
        f.domY1 = 21;
        f.edgeMode = UDN_EDGE_MIRROR;
        f.bicubic = 1;
        f.samplesPerAxis = 4;
        f.waveType = UDN_WAVE_TRIANGLE;
        f.height = 5.0f;
        f.invWidth = 1.0f / 20.0f;
        f.dirX = 0.0f;
        f.dirY = 1.0f;
        f.nrmX = 1.0f;
        f.nrmY = 0.0f;
        f.phaseFrac = 0.15f;
        f.pinMode = UDN_PIN_LEFT;
        // The pinning box is in full-resolution units: the input's origin (-2, -1) and size 37 x
        // 23, each divided by the downsample factor 0.5, give (-4, -2) and 74 x 46. The size is
        // stored as reciprocals.
        f.bx0 = -4.0f;
        f.by0 = -2.0f;
        f.invBw = 1.0f / 74.0f;
        f.invBh = 1.0f / 46.0f;
        f.falCurve = UDN_CURVE_SMOOTH;
        f.pinStrength = 0.8f;
        out.push_back({"triangle at half resolution, 4 x 4, bicubic, mirror, left edge pinned", f});
    }
    {
        UDNFrame f = makeFrame();
        attachSource(f, img, 0, 0);
        setOutput(f, 37, 23, 0, 0);
        f.edgeMode = UDN_EDGE_WRAP;
        f.samplesPerAxis = 2;
        f.waveType = UDN_WAVE_SMOOTH_NOISE;
        f.seed = 7u;
        f.phaseInt = 3;
        f.phaseFrac = 0.6f;
        f.height = 4.0f;
        f.invWidth = 1.0f / 9.0f;
        // A 3-4-5 triangle gives unit length without a square root: 0.36 + 0.64 = 1, and the dot
        // product with the normal is 0.48 - 0.48 = 0.
        f.dirX = 0.6f;
        f.dirY = -0.8f;
        f.nrmX = 0.8f;
        f.nrmY = 0.6f;
        f.startX = 18.0f;
        f.startY = 11.0f;
        f.pinMode = UDN_PIN_START_RADIAL;
        f.falStart = 3.0f;
        f.falLength = 6.0f;
        // Has to stay the reciprocal of falLength; the record carries both, and nothing here
        // derives one from the other.
        f.invFalLength = 1.0f / 6.0f;
        f.falCurve = UDN_CURVE_EASE_OUT;
        f.showFalloff = 1;
        f.overlayHalfWidth = 0.75f;
        out.push_back({"smooth noise, 2 x 2, wrap, Start Point pinning with the overlay", f});
    }
    {
        UDNFrame f = makeFrame();
        attachSource(f, img, 3, -4);
        setOutput(f, 30, 20, 5, -2);
        // The two axes differ, so swapping the horizontal and vertical factors would show in the
        // result.
        udn_test::setDownsample(f, 1.0f, 0.5f);
        f.domX0 = 2;
        f.domY0 = 3;
        f.domX1 = 30;
        f.domY1 = 20;
        f.edgeMode = UDN_EDGE_REPEAT;
        f.bicubic = 1;
        f.samplesPerAxis = 1;
        f.waveType = UDN_WAVE_NOISE;
        f.seed = 0xC0FFEEu;
        f.phaseFrac = 0.05f;
        // A negative height covers displacement against the normal.
        f.height = -2.5f;
        f.invWidth = 1.0f / 11.0f;
        f.nrmX = 0.0f;
        f.nrmY = 1.0f;
        f.startX = 20.0f;
        f.startY = 10.0f;
        f.pinMode = UDN_PIN_START_BOTH;
        f.falX = 0.6f;
        f.falY = 0.8f;
        f.falStart = 2.0f;
        f.falLength = 10.0f;
        f.invFalLength = 0.1f;
        f.invertFalloff = 1;
        f.pinStrength = 0.6f;
        out.push_back({"noise at half vertical resolution, bicubic, repeat, inverted Start Line both sides", f});
    }
    return out;
}

// Straight colour divides by alpha, which a bicubic sum near a transparent pixel can make ill-conditioned;
// premultiplied colour and alpha are compared everywhere, straight colour where alpha is substantial or zero.
double pixelError(const udn_f4& p, const udn_ref::Px& r)
{
    // The result is the largest single difference, not a sum. With alpha 0.01 on both sides, blue
    // of 0.5 against 0.6 counts as 0.001, because the premultiplied values are what is compared.
    double err = std::fabs(p.w - r.a);
    err = std::max({err, std::fabs(p.x * p.w - r.b * r.a), std::fabs(p.y * p.w - r.g * r.a),
                    std::fabs(p.z * p.w - r.r * r.a)});
    // Straight colour counts when both alphas are at least 0.05 or both are exactly 0. The second
    // case checks what colour a fully transparent pixel carries, which the premultiplied
    // comparison cannot see.
    if ((p.w >= 0.05f && r.a >= 0.05) || (p.w == 0.0f && r.a == 0.0))
        err = std::max({err, std::fabs(p.x - r.b), std::fabs(p.y - r.g), std::fabs(p.z - r.r)});
    return err;
}

TEST(ComputeRow, WholeBuffersFollowTheDoublePrecisionReference)
{
    const Image img = patternImage(37, 23);
    for (const Setting& s : settings(img)) {
        SCOPED_TRACE(s.name);
        const UDNFrame& f = s.frame;
        std::vector<udn_f4> out(static_cast<size_t>(f.dstW) * f.dstH);
        for (int y = 0; y < f.dstH; ++y) udn::computeRow(&f, img.data(), y, out.data() + static_cast<size_t>(y) * f.dstW);
        double worst = 0.0;
        int moved = 0;
        for (int y = 0; y < f.dstH; ++y) {
            for (int x = 0; x < f.dstW; ++x) {
                const udn_f4& p = out[static_cast<size_t>(y) * f.dstW + x];
                const double err = pixelError(p, udn_ref::computePixel(f, img, x, y));
                // Stops at the first pixel out of tolerance and names it, instead of reporting
                // thousands of failures for one cause.
                ASSERT_LT(err, 2e-5) << "pixel " << x << ", " << y;
                worst = std::max(worst, err);
                // Goes from output pixel to layer position to input pixel. With dstOx 5 and srcOx
                // 3, output column 0 lies over input column 2.
                const int ix = x + f.dstOx - f.srcOx, iy = y + f.dstOy - f.srcOy;
                // A pixel with no input beneath it counts as moved; testing the bounds first also
                // keeps img.at within the image.
                if (ix < 0 || iy < 0 || ix >= img.w || iy >= img.h ||
                    std::memcmp(&p, &img.at(ix, iy), sizeof p) != 0)
                    ++moved;
            }
        }
        RecordProperty("worstError", testing::PrintToString(worst));
        // The setting really warps: most pixels differ from the unmoved input.
        EXPECT_GT(moved, f.dstW * f.dstH / 2);
    }
}

// The warp lives in layer space and sample positions are absolute, so a tile of the output is the same bytes
// as that part of the whole frame.
TEST(ComputeRow, ATileMatchesTheWholeFrameByteForByte)
{
    const Image img = patternImage(37, 23);
    for (const Setting& s : settings(img)) {
        SCOPED_TRACE(s.name);
        const UDNFrame& whole = s.frame;
        std::vector<udn_f4> full(static_cast<size_t>(whole.dstW) * whole.dstH);
        for (int y = 0; y < whole.dstH; ++y)
            udn::computeRow(&whole, img.data(), y, full.data() + static_cast<size_t>(y) * whole.dstW);
        // The tile ends at column 20 and row 14, so it lies inside even the smallest output of the
        // settings, 30 x 20.
        const int tileX = 7, tileY = 5, tileW = 13, tileH = 9;
        UDNFrame tile = whole;
        // Only the output rectangle changes. Its origin moves by the tile's offset, so tile pixel
        // (0, 0) has the same layer position as pixel (7, 5) of the whole frame.
        setOutput(tile, tileW, tileH, whole.dstOx + tileX, whole.dstOy + tileY);
        std::vector<udn_f4> row(tileW);
        for (int y = 0; y < tileH; ++y) {
            udn::computeRow(&tile, img.data(), y, row.data());
            // In a frame 37 pixels wide, tile row 0 starts at index 5 * 37 + 7 = 192.
            const udn_f4* expected = full.data() + static_cast<size_t>(y + tileY) * whole.dstW + tileX;
            ASSERT_EQ(std::memcmp(row.data(), expected, tileW * sizeof(udn_f4)), 0) << "tile row " << y;
        }
    }
}

}  // namespace
