// Pixel worlds in the alternative layer: channels stored blue first, a world record with more fields in
// another order, and pixel formats and the World suite under other values.
#pragma once

#include "HostTypes.h"

struct PF_Pixel8 {
    std::uint8_t blue, green, red, alpha;
};
struct PF_Pixel16 {
    std::uint16_t green, blue, alpha, red;
};
struct PF_PixelFloat {
    PF_FpShort red, blue, alpha, green;
};

struct PF_EffectWorld {
    A_long world_flags;
    A_long height;
    void* platform_ref;
    A_long rowbytes;
    A_short reserved;
    void* data;
    A_long width;
    PF_LRect extent_hint;
};

using PF_PixelFormat = std::int32_t;
enum : PF_PixelFormat {
    PF_PixelFormat_INVALID = 0,
    PF_PixelFormat_GPU_BGRA128 = 0x7001,
    PF_PixelFormat_ARGB128 = 0x7002,
    PF_PixelFormat_ARGB32 = 0x7003,
    PF_PixelFormat_ARGB64 = 0x7004,
};

constexpr const char* kPFWorldSuite = "Alternative World Suite";
constexpr A_long kPFWorldSuiteVersion2 = 27;

struct PF_WorldSuite2 {
    void* newWorld;
    void* disposeWorld;
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
};
