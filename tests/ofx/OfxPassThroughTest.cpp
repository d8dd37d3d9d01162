// What a render that fails partway leaves in the output window: the source as it is where the source has pixels,
// transparent black where it has none, and nothing outside the window touched, whichever way either image's
// rows run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ofx/OfxImageRender.h"

namespace udn {
namespace {

constexpr unsigned char UNTOUCHED = 0xA5;

// An image over `bounds` in its own buffer, rows bottom first in memory (positive row bytes) or top first
// (negative), every byte UNTOUCHED.
struct TestImage {
    std::vector<unsigned char> bytes;
    OfxImageView view{};

    TestImage(const OfxRectI& bounds, OfxDepth depth, bool topFirst)
    {
        view.bounds = bounds;
        view.format = OfxPixelFormat{depth, 4, false};
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(bounds.x2 - bounds.x1) *
                                   static_cast<std::ptrdiff_t>(ofxPixelBytes(view.format));
        const int rows = bounds.y2 - bounds.y1;
        bytes.assign(static_cast<std::size_t>(row * rows), UNTOUCHED);
        view.rowBytes = topFirst ? -row : row;
        view.data = bytes.data() + (topFirst ? row * (rows - 1) : 0);
    }

    unsigned char* at(int x, int y)
    {
        return static_cast<unsigned char*>(view.data) + static_cast<std::ptrdiff_t>(y - view.bounds.y1) * view.rowBytes +
               static_cast<std::ptrdiff_t>(x - view.bounds.x1) * static_cast<std::ptrdiff_t>(pixelBytes());
    }
    std::size_t pixelBytes() const { return ofxPixelBytes(view.format); }
};

bool inside(const OfxRectI& r, int x, int y)
{
    return x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2;
}

TEST(OfxPassThrough, TheWindowHoldsTheSourceAndTransparencyBeyondIt)
{
    struct Row {
        const char* name;
        OfxDepth depth;
        OfxRectI source;
        OfxRectI window;
        bool sourceTopFirst;
        bool outputTopFirst;
        bool sourceData;  // false: a source without pixels, which can only give transparency
    };
    const OfxRectI OUTPUT{0, 0, 9, 7};
    const Row rows[] = {
        {"floats, source inside the window", OfxDepth::Float, {2, 1, 6, 4}, {1, 0, 8, 6}, false, true, true},
        {"bytes, source beyond the window", OfxDepth::Byte, {-3, 2, 5, 11}, {0, 1, 7, 6}, true, false, true},
        {"shorts, window inside the source", OfxDepth::Short, {-1, -1, 10, 8}, {2, 2, 5, 4}, true, true, true},
        {"bytes, source beside the window", OfxDepth::Byte, {7, 0, 9, 7}, {0, 0, 6, 7}, false, false, true},
        {"floats, a source without pixels", OfxDepth::Float, {0, 0, 9, 7}, {1, 1, 8, 6}, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestImage source(row.source, row.depth, row.sourceTopFirst);
        // Distinct bytes per channel; for floats, bit patterns of ordinary numbers in [0, 1).
        for (int y = row.source.y1; y < row.source.y2; ++y) {
            for (int x = row.source.x1; x < row.source.x2; ++x) {
                unsigned char* p = source.at(x, y);
                if (row.depth == OfxDepth::Float) {
                    for (int c = 0; c < 4; ++c) {
                        const float v = static_cast<float>((x - row.source.x1) * 37 + (y - row.source.y1) * 11 + c) /
                                        1024.0f;
                        std::memcpy(p + 4 * c, &v, sizeof v);
                    }
                } else {
                    for (std::size_t b = 0; b < source.pixelBytes(); ++b) {
                        p[b] = static_cast<unsigned char>(x * 31 + y * 17 + static_cast<int>(b) * 5);
                    }
                }
            }
        }
        if (!row.sourceData) source.view.data = nullptr;
        TestImage output(OUTPUT, row.depth, row.outputTopFirst);

        passOfxSourceThrough(source.view, output.view, row.window);

        const std::vector<unsigned char> transparent(output.pixelBytes(), 0);
        const std::vector<unsigned char> untouched(output.pixelBytes(), UNTOUCHED);
        for (int y = OUTPUT.y1; y < OUTPUT.y2; ++y) {
            for (int x = OUTPUT.x1; x < OUTPUT.x2; ++x) {
                SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
                const unsigned char* got = output.at(x, y);
                const unsigned char* expected = untouched.data();
                if (inside(row.window, x, y)) {
                    expected = row.sourceData && inside(row.source, x, y) ? source.at(x, y) : transparent.data();
                }
                EXPECT_EQ(std::memcmp(got, expected, output.pixelBytes()), 0);
            }
        }
    }
}

}  // namespace
}  // namespace udn
