// Pixel worlds, their pixel formats and the World suite that reports a world's format.
#pragma once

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

// Four-character codes, the first character in the high byte.
using PF_PixelFormat = std::int32_t;
enum : PF_PixelFormat {
    PF_PixelFormat_ARGB32 = 0x61726762,      // 'argb'
    PF_PixelFormat_ARGB64 = 0x61723634,      // 'ar64'
    PF_PixelFormat_ARGB128 = 0x61723132,     // 'ar12'
    PF_PixelFormat_GPU_BGRA128 = 0x40426772, // '@Bgr'
    PF_PixelFormat_INVALID = 0x62616466,     // 'badf'
};

constexpr const char* kPFWorldSuite = "PF World Suite";
constexpr A_long kPFWorldSuiteVersion2 = 2;

struct PF_WorldSuite2 {
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
};
