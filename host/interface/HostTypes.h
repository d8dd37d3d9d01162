// Scalar types, result codes and small records of the host's effect interface, as the plug-in uses them.
// Our own declarations: a build against the host SDK replaces this folder. Values that only the host defines
// (codes, layouts) follow the host where we use them and are otherwise our choice.
#pragma once

// Our own declarations must not mix with a replacing layer (UNDULON_HOST_SDK_DIR).
#ifdef UDN_EXTERNAL_HOST_INTERFACE
#error "host/interface/ of the project was included although UNDULON_HOST_SDK_DIR names another layer"
#endif

#include <cstdint>

#include "host/interface/HostRect.h"

using A_long = std::int32_t;
using A_u_long = std::uint32_t;
using A_short = std::int16_t;
using A_u_short = std::uint16_t;
using A_char = char;
using PF_Boolean = std::uint8_t;
using PF_Err = std::int32_t;
using PF_Fixed = std::int32_t;  // 16.16 fixed point
using PF_FpLong = double;
using PF_FpShort = float;
using PF_ProgPtr = void*;       // the host's opaque effect reference
using SPErr = std::int32_t;

enum : PF_Err {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
};

struct PF_RationalScale {
    A_long num;
    A_u_long den;
};

enum : A_long {
    PF_Quality_LO = 0,
    PF_Quality_HI = 1,
};

// The basic suite through which every other suite is acquired and released.
struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, A_long version);
};
