// The effect's 25 controls: their indices in the host's parameter array and parameter setup, which declares
// them to the host in panel order.
#pragma once

#include "host/interface/Host.h"

namespace udn {

// Indices in the host's parameter array; 0 is the input layer, which the host provides.
enum ParamIndex : A_long {
    PARAM_INPUT = 0,
    PARAM_WAVE_TYPE = 1,
    PARAM_WAVE_HEIGHT = 2,
    PARAM_WAVE_WIDTH = 3,
    PARAM_DIRECTION = 4,
    PARAM_WAVE_SPEED = 5,
    PARAM_PINNING = 6,
    PARAM_PHASE = 7,
    PARAM_ANTIALIASING = 8,
    PARAM_FALLOFF_GROUP_START = 9,
    PARAM_START_POINT = 10,
    PARAM_FALLOFF_START = 11,
    PARAM_FALLOFF_LENGTH = 12,
    PARAM_FALLOFF_CURVE = 13,
    PARAM_PIN_STRENGTH = 14,
    PARAM_INVERT_FALLOFF = 15,
    PARAM_CUSTOM_FALLOFF_DIRECTION = 16,
    PARAM_FALLOFF_DIRECTION = 17,
    PARAM_SHOW_FALLOFF = 18,
    PARAM_FALLOFF_GROUP_END = 19,
    PARAM_ADVANCED_GROUP_START = 20,
    PARAM_EDGE_PIXELS = 21,
    PARAM_EXPAND_LAYER_BOUNDS = 22,
    PARAM_SAMPLING = 23,
    PARAM_RANDOM_SEED = 24,
    PARAM_ADVANCED_GROUP_END = 25,
    PARAM_COUNT = 26,
};

// Popup choices the handlers test for (choice numbers start at 1).
constexpr A_long EDGE_PIXELS_TRANSPARENT = 1;
constexpr A_long WAVE_TYPE_NOISE = 8;
constexpr A_long WAVE_TYPE_SMOOTH_NOISE = 9;

// PF_Cmd_PARAMS_SETUP: adds the 25 definitions with add_param (index -1, append). Stops at the first error
// and returns it, leaving num_params alone; on success sets num_params to PARAM_COUNT.
PF_Err setupParams(PF_InData* in_data, PF_OutData* out_data);

}  // namespace udn
