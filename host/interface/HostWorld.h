// Pixel worlds, their pixel formats and the World suite that reports a world's format.
#pragma once

#include "host/FourCc.h"
#include "host/interface/HostTypes.h"

// Channels in the host's order: alpha, red, green, blue.
struct PF_Pixel8 {
    std::uint8_t alpha, red, green, blue;
};
struct PF_Pixel16 {
    std::uint16_t alpha, red, green, blue;  // 0 to 32768
};
struct PF_PixelFloat {
    PF_FpShort alpha, red, green, blue;
};

struct PF_EffectWorld {
    void* data;
    A_long rowbytes;  // bytes between rows; may exceed width times the pixel size
    A_long width;
    A_long height;
};

using PF_PixelFormat = std::int32_t;
enum : PF_PixelFormat {
    PF_PixelFormat_ARGB32 = udnFourCc('a', 'r', 'g', 'b'),
    PF_PixelFormat_ARGB64 = udnFourCc('a', 'r', '6', '4'),
    PF_PixelFormat_ARGB128 = udnFourCc('a', 'r', '1', '2'),
    PF_PixelFormat_GPU_BGRA128 = udnFourCc('@', 'B', 'g', 'r'),
    PF_PixelFormat_INVALID = udnFourCc('b', 'a', 'd', 'f'),
};

constexpr const char* kPFWorldSuite = "PF World Suite";
constexpr A_long kPFWorldSuiteVersion2 = 2;

struct PF_WorldSuite2 {
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
};
