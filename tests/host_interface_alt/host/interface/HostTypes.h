// A second host interface layer, kept to prove that the plug-in, the stand-in host and the host tests depend only
// on the names host/interface/ declares. Same names, deliberately different records: fields in other orders,
// reserved fields and padding between them, other sizes, other pixel-format, suite-name, suite-version, quality
// and GPU-framework values. Values that the effect's resources or the host's protocol fix (result codes, command
// selectors, out flags, parameter types and flags) keep the host's numbers. tools/dev/test.sh builds the plug-in
// and the host tests against it (-DUNDULON_HOST_SDK_DIR=<source>/tests/host_interface_alt) and runs them.
#pragma once

#include <cstdint>

#include "HostRect.h"

using A_long = std::int32_t;
using A_u_long = std::uint32_t;
using A_short = std::int16_t;
using A_u_short = std::uint16_t;
using A_char = char;
using PF_Boolean = std::int32_t;  // four bytes here, one in host/interface/
using PF_Err = std::int32_t;
using PF_Fixed = std::int32_t;
using PF_FpLong = double;
using PF_FpShort = float;
using PF_ProgPtr = void*;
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
    A_u_long den;
    A_long reserved;
    A_long num;
};

enum : A_long {
    PF_Quality_HI = 5,
    PF_Quality_LO = 9,
};

struct SPBasicSuite {
    void* isEqual;
    SPErr (*ReleaseSuite)(const char* name, A_long version);
    void* allocateBlock;
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    void* freeBlock;
};
