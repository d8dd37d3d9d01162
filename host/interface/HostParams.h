// Parameter definitions as the host stores them, and the Param Utils suite that changes their UI state.
#pragma once

#include "host/interface/HostTypes.h"
#include "host/interface/HostWorld.h"

// Describes each host parameter as one PF_ParamDef: param_type tells which member of the union u
// holds the value, while the common fields carry the name, the flags and the state of the control.
// The value records differ in number format, from plain integers through 16.16 fixed point to
// floating point, so code must look at the type before it reads or writes u. The suite at the end
// takes such a record together with the parameter's index.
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

// Two names share bit 0x20, so a flags word alone cannot tell them apart.
enum : A_long {
    PF_ParamFlag_COLLAPSE_TWIRLY = 0x20,
    PF_ParamFlag_START_COLLAPSED = 0x20,
    PF_ParamFlag_SUPERVISE = 0x40,
};

// Belongs in ui_flags, not in flags, where the same 0x20 means collapsed.
enum : A_long {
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

// Counts leave out the terminator: a 31-character name fills the 32-byte name array.
constexpr int PF_MAX_EFFECT_PARAM_NAME_LEN = 31;
constexpr int PF_MAX_EFFECT_MSG_LEN = 255;

// Holds only a pointer to the menu text, which must outlive the reading of the record.
struct PF_PopupDef {
    A_long value;
    A_short num_choices;
    A_short dephault;
    union {
        const A_char* namesptr;  // choices separated by '|'
    } u;
};

struct PF_FloatSliderDef {
    PF_FpLong value;
    PF_FpLong phase;
    A_char value_desc[32];
    PF_FpShort valid_min;
    PF_FpShort valid_max;
    PF_FpShort slider_min;
    PF_FpShort slider_max;
    PF_FpShort dephault;
    A_short precision;
    A_short display_flags;
    A_long fs_flags;
    PF_FpShort curve_tolerance;
};

// Degrees in 16.16 fixed point: 90 is stored as 90 * 65536 = 5898240.
struct PF_AngleDef {
    PF_Fixed value;
    PF_Fixed dephault;
    PF_Fixed valid_min;
    PF_Fixed valid_max;
};

struct PF_PointDef {
    PF_Fixed x_value;
    PF_Fixed y_value;
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault;
    PF_Fixed y_dephault;
};

struct PF_CheckBoxDef {
    A_long value;
    PF_Boolean dephault;
    union {
        const A_char* nameptr;  // label beside the box
    } u;
};

struct PF_SliderDef {
    A_long value;
    A_char value_str[32];
    A_char value_desc[32];
    A_long valid_min;
    A_long valid_max;
    A_long slider_min;
    A_long slider_max;
    A_long dephault;
};

// The input layer as a parameter (index 0); the plug-in reads its pixels only through checkouts.
using PF_LayerDef = PF_EffectWorld;

// Members overlap, so writing one overwrites the others.
union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
};

struct PF_ParamDef {
    union {
        A_long id;
    } uu;
    A_long ui_flags;
    A_short ui_width;
    A_short ui_height;
    A_long param_type;
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    A_long flags;
    PF_ParamDefUnion u;
};

using PF_ParamList = PF_ParamDef**;

constexpr const char* kPFParamUtilsSuite = "PF Param Utils Suite";
constexpr A_long kPFParamUtilsSuiteVersion3 = 3;

struct PF_ParamUtilSuite3 {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, A_long param_index, const PF_ParamDef* defP);
};
