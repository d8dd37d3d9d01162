// A picture for render comparisons: every kind of alpha (clear, partial, opaque) and colours that differ from pixel
// to pixel. RGBA bytes, rows top first.
#pragma once

#include <cstdint>
#include <vector>

namespace udn::test {

inline std::vector<std::uint8_t> testPicture(int width, int height)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(width * 7919 + height);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        rgba[i] = static_cast<std::uint8_t>(state >> 24);
        if (i % 4 == 3 && (i / 4) % 5 == 0) rgba[i] = 255;
        if (i % 4 == 3 && (i / 4) % 7 == 0) rgba[i] = 0;
    }
    return rgba;
}

}  // namespace udn::test
