// Parameter definitions and the Param Utils suite in the alternative layer's shapes. Parameter types and flags
// keep the host's numbers; every record orders its fields differently.
#pragma once

#include "HostTypes.h"
#include "HostWorld.h"

enum : A_long {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
};

// The two collapse names share one bit, so a test of 0x20 cannot tell which of them was set.
enum : A_long {
    PF_ParamFlag_COLLAPSE_TWIRLY = 0x20,
    PF_ParamFlag_START_COLLAPSED = 0x20,
    PF_ParamFlag_SUPERVISE = 0x40,
};

enum : A_long {
    // The same number as the collapse bit above, but meant for ui_flags rather than flags; the two
    // fields must not be mixed.
    PF_PUI_DISABLED = 0x20,
};

enum : A_short {
    PF_Precision_INTEGER = 0,
    PF_Precision_TENTHS = 1,
    PF_Precision_HUNDREDTHS = 2,
};

enum : A_short {
    PF_ValueDisplayFlag_NONE = 0,
    PF_ValueDisplayFlag_PERCENT = 1,
};

constexpr int PF_MAX_EFFECT_PARAM_NAME_LEN = 31;
constexpr int PF_MAX_EFFECT_MSG_LEN = 255;

// The names pointer shares its storage with three longs. With 8-byte pointers the union takes 16
// bytes, as 12 are rounded up to the pointer's alignment.
struct PF_PopupDef {
    union {
        const A_char* namesptr;
        A_long reserved[3];
    } u;
    A_short dephault;
    A_long value;
    A_short num_choices;
};

struct PF_FloatSliderDef {
    PF_FpShort curve_tolerance;
    A_long fs_flags;
    A_short display_flags;
    // The default and the limits are floats while value is a double. A default of 1.0 converts
    // exactly, but 0.1f becomes about 0.1000000015, so an exact comparison with 0.1 fails.
    PF_FpShort dephault;
    A_short precision;
    PF_FpShort slider_max;
    A_char value_desc[48];
    PF_FpShort slider_min;
    PF_FpLong phase;
    PF_FpShort valid_max;
    PF_FpLong value;
    PF_FpShort valid_min;
};

// PF_Fixed holds 16 fractional bits: 30 degrees is 30 * 65536 = 1966080, and the whole part must
// stay below 32768.
struct PF_AngleDef {
    PF_Fixed valid_max;
    PF_Fixed dephault;
    A_long reserved;
    PF_Fixed value;
    PF_Fixed valid_min;
};

struct PF_PointDef {
    PF_Fixed y_dephault;
    PF_Boolean restrict_bounds;
    PF_Fixed x_value;
    A_char reserved;
    PF_Fixed x_dephault;
    PF_Fixed y_value;
};

struct PF_CheckBoxDef {
    union {
        const A_char* nameptr;
        A_long reserved[3];
    } u;
    PF_Boolean dephault;
    A_short reserved;
    A_long value;
};

struct PF_SliderDef {
    A_long dephault;
    A_long slider_max;
    A_char value_desc[40];
    A_long valid_max;
    A_long value;
    A_long slider_min;
    A_char value_str[24];
    A_long valid_min;
};

using PF_LayerDef = PF_EffectWorld;

// All kinds share this storage, so writing one member overwrites the others. The reserved bytes
// are the largest member and set the size at 256.
union PF_ParamDefUnion {
    PF_FloatSliderDef fs_d;
    PF_PopupDef pd;
    PF_PointDef td;
    PF_CheckBoxDef bd;
    PF_AngleDef ad;
    PF_SliderDef sd;
    PF_LayerDef ld;
    A_char reserved[256];
};

struct PF_ParamDef {
    PF_ParamDefUnion u;
    A_long flags;
    A_short ui_height;
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    // Tells which member of u is valid; it has to be read before the union is.
    A_long param_type;
    A_short ui_width;
    // id and change_flags are the same four bytes, so setting change_flags overwrites the id.
    union {
        A_long id;
        A_long change_flags;
    } uu;
    A_long ui_flags;
};

using PF_ParamList = PF_ParamDef**;

constexpr const char* kPFParamUtilsSuite = "Alternative Param Utils Suite";
constexpr A_long kPFParamUtilsSuiteVersion3 = 33;

struct PF_ParamUtilSuite3 {
    void* getCurrentState;
    // The definition is const: the suite reads the new UI state from it and does not write back
    // through it.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, A_long param_index, const PF_ParamDef* defP);
    void* areStatesIdentical;
};
