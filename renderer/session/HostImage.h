// A picture in the host's world layout: rows of alpha, red, green, blue pixels, straight colour, with 8-bit,
// 16-bit (0 to 32768) or float channels. What the renderer hands the host as the layer and gets back as the
// effect's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "renderer/files/FrameMemory.h"

namespace udn::render {

struct HostImage {
    int width = 0;
    int height = 0;
    int depth = 8;                     // bits per channel: 8, 16 or 32 (float)
    FrameVector<unsigned char> bytes;  // height rows of width pixels, no padding

    HostImage() = default;
    // All zero: transparent black.
    HostImage(int w, int h, int bitDepth) : HostImage(unfilled(w, h, bitDepth))
    {
        if (!bytes.empty()) {
            std::memset(bytes.data(), 0, bytes.size());
        }
    }
    // Bytes left as they come, for a caller that writes every one of them next.
    static HostImage unfilled(int w, int h, int bitDepth)
    {
        HostImage image;
        image.width = w;
        image.height = h;
        image.depth = bitDepth;
        image.bytes.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * pixelBytes(bitDepth));
        return image;
    }

    static std::size_t channelBytes(int bitDepth) { return bitDepth == 8 ? 1 : bitDepth == 16 ? 2 : 4; }
    static std::size_t pixelBytes(int bitDepth) { return 4 * channelBytes(bitDepth); }
    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * pixelBytes(depth); }

    unsigned char* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * rowBytes(); }
    const unsigned char* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * rowBytes(); }

    // Channel c (0 alpha, 1 red, 2 green, 3 blue) of pixel (x, y), as the channel type T of this depth.
    template <class T>
    T get(int x, int y, int c) const
    {
        T v;
        std::memcpy(&v, row(y) + (static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)) * sizeof(T),
                    sizeof(T));
        return v;
    }
    template <class T>
    void set(int x, int y, int c, T v)
    {
        std::memcpy(row(y) + (static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)) * sizeof(T), &v,
                    sizeof(T));
    }
};

// Channel order inside a host pixel.
enum HostChannel : int { HOST_A = 0, HOST_R = 1, HOST_G = 2, HOST_B = 3 };

}  // namespace udn::render
