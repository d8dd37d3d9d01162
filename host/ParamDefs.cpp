// The 25 controls as one table, in Effect Controls panel order, and the loop that hands them to the host.
#include "host/ParamDefs.h"

#include <cstring>

namespace udn {
namespace {

constexpr A_long SUPERVISE = PF_ParamFlag_SUPERVISE;
constexpr A_long COLLAPSE = PF_ParamFlag_COLLAPSE_TWIRLY;
constexpr A_long START_COLLAPSED = PF_ParamFlag_START_COLLAPSED;

// One control. Which of the value fields are read depends on the type: popup (choice count, default choice,
// choices), float slider (default, ranges, display flags), angle (default degrees), checkbox (default),
// integer slider (default, ranges), groups (name and flags only).
struct ParamRow {
    A_long index;
    A_long id;
    A_long type;
    const char* name;
    A_long flags;
    double dephault;
    double validMin;
    double validMax;
    double sliderMin;
    double sliderMax;
    A_short numChoices;
    const char* choices;
    A_short displayFlags;
};

// clang-format off
constexpr ParamRow PARAM_ROWS[] = {
    // index, id, type, name, flags, default, valid min, valid max, slider min, slider max, choices, display
    {PARAM_WAVE_TYPE, 1, PF_Param_POPUP, "Wave Type", SUPERVISE, 1, 0, 0, 0, 0,
     9, "Sine|Square|Triangle|Sawtooth|Circle|Semicircle|Uncircle|Noise|Smooth Noise", 0},
    {PARAM_WAVE_HEIGHT, 2, PF_Param_FLOAT_SLIDER, "Wave Height", COLLAPSE, 10, -10000, 10000, 0, 100,
     0, nullptr, PF_ValueDisplayFlag_NONE},
    {PARAM_WAVE_WIDTH, 3, PF_Param_FLOAT_SLIDER, "Wave Width", COLLAPSE, 40, 1, 10000, 1, 500,
     0, nullptr, PF_ValueDisplayFlag_NONE},
    {PARAM_DIRECTION, 4, PF_Param_ANGLE, "Direction", 0, 90, 0, 0, 0, 0, 0, nullptr, 0},
    {PARAM_WAVE_SPEED, 5, PF_Param_FLOAT_SLIDER, "Wave Speed", COLLAPSE, 1, -100, 100, -5, 5,
     0, nullptr, PF_ValueDisplayFlag_NONE},
    {PARAM_PINNING, 6, PF_Param_POPUP, "Pinning", SUPERVISE, 1, 0, 0, 0, 0,
     15, "None|All Edges|Center|(-|Left Edge|Top Edge|Right Edge|Bottom Edge|(-|Horizontal Edges|"
         "Vertical Edges|(-|Start Line|Start Line (Both Sides)|Start Point", 0},
    {PARAM_PHASE, 7, PF_Param_ANGLE, "Phase", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {PARAM_ANTIALIASING, 8, PF_Param_POPUP, "Antialiasing (Best Quality)", 0, 2, 0, 0, 0, 0,
     3, "Low|Medium|High", 0},
    {PARAM_FALLOFF_GROUP_START, 20, PF_Param_GROUP_START, "Start Point and Falloff", 0, 0, 0, 0, 0, 0,
     0, nullptr, 0},
    {PARAM_START_POINT, 21, PF_Param_POINT, "Start Point", 0, 50, 0, 0, 0, 0, 0, nullptr, 0},
    {PARAM_FALLOFF_START, 22, PF_Param_FLOAT_SLIDER, "Falloff Start", COLLAPSE, 0, 0, 30000, 0, 500,
     0, nullptr, PF_ValueDisplayFlag_NONE},
    {PARAM_FALLOFF_LENGTH, 23, PF_Param_FLOAT_SLIDER, "Falloff Length", COLLAPSE, 200, 0, 30000, 0, 1000,
     0, nullptr, PF_ValueDisplayFlag_NONE},
    {PARAM_FALLOFF_CURVE, 24, PF_Param_POPUP, "Falloff Curve", 0, 1, 0, 0, 0, 0,
     4, "Linear|Smooth|Ease In|Ease Out", 0},
    {PARAM_PIN_STRENGTH, 25, PF_Param_FLOAT_SLIDER, "Pin Strength", COLLAPSE, 100, 0, 100, 0, 100,
     0, nullptr, PF_ValueDisplayFlag_PERCENT},
    {PARAM_INVERT_FALLOFF, 26, PF_Param_CHECKBOX, "Invert Falloff", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {PARAM_CUSTOM_FALLOFF_DIRECTION, 27, PF_Param_CHECKBOX, "Custom Falloff Direction", SUPERVISE, 0, 0, 0, 0, 0,
     0, nullptr, 0},
    {PARAM_FALLOFF_DIRECTION, 28, PF_Param_ANGLE, "Falloff Direction", COLLAPSE, 90, 0, 0, 0, 0, 0, nullptr, 0},
    {PARAM_SHOW_FALLOFF, 29, PF_Param_CHECKBOX, "Show Falloff", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {PARAM_FALLOFF_GROUP_END, 30, PF_Param_GROUP_END, "", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {PARAM_ADVANCED_GROUP_START, 40, PF_Param_GROUP_START, "Advanced", START_COLLAPSED, 0, 0, 0, 0, 0,
     0, nullptr, 0},
    {PARAM_EDGE_PIXELS, 41, PF_Param_POPUP, "Edge Pixels", SUPERVISE, 1, 0, 0, 0, 0,
     4, "Transparent|Repeat Edge Pixels|Mirror|Wrap Around", 0},
    {PARAM_EXPAND_LAYER_BOUNDS, 42, PF_Param_CHECKBOX, "Expand Layer Bounds", 0, 1, 0, 0, 0, 0, 0, nullptr, 0},
    {PARAM_SAMPLING, 43, PF_Param_POPUP, "Sampling", 0, 2, 0, 0, 0, 0, 2, "Bilinear|Bicubic", 0},
    {PARAM_RANDOM_SEED, 44, PF_Param_SLIDER, "Random Seed", COLLAPSE, 0, 0, 100000, 0, 1000, 0, nullptr, 0},
    {PARAM_ADVANCED_GROUP_END, 50, PF_Param_GROUP_END, "", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
};
// clang-format on

static_assert(sizeof(PARAM_ROWS) / sizeof(PARAM_ROWS[0]) == PARAM_COUNT - 1, "one row per added control");

// The host appends each definition, so the table's order is what gives every control its index.
constexpr bool rowsFollowIndexOrder()
{
    for (A_long i = 0; i < PARAM_COUNT - 1; ++i) {
        if (PARAM_ROWS[i].index != i + 1) {
            return false;
        }
    }
    return true;
}
static_assert(rowsFollowIndexOrder(), "rows in index order");

constexpr PF_Fixed toFixed(double value)
{
    return static_cast<PF_Fixed>(value * 65536.0);
}

// Copies a name into the host's 32-byte field, cut if needed and always terminated.
void copyName(A_char (&field)[PF_MAX_EFFECT_PARAM_NAME_LEN + 1], const char* name)
{
    std::size_t length = std::strlen(name);
    if (length > PF_MAX_EFFECT_PARAM_NAME_LEN) {
        length = PF_MAX_EFFECT_PARAM_NAME_LEN;
    }
    std::memcpy(field, name, length);
    field[length] = '\0';
}

void fillDefinition(const ParamRow& row, PF_ParamDef& def)
{
    std::memset(&def, 0, sizeof(def));
    def.param_type = row.type;
    copyName(def.name, row.name);
    def.flags = row.flags;
    switch (row.type) {
        case PF_Param_POPUP:
            def.u.pd.value = static_cast<A_long>(row.dephault);
            def.u.pd.dephault = static_cast<A_short>(row.dephault);
            def.u.pd.num_choices = row.numChoices;
            def.u.pd.u.namesptr = row.choices;
            break;
        case PF_Param_FLOAT_SLIDER:
            def.u.fs_d.value = row.dephault;
            def.u.fs_d.dephault = static_cast<PF_FpShort>(row.dephault);
            def.u.fs_d.valid_min = static_cast<PF_FpShort>(row.validMin);
            def.u.fs_d.valid_max = static_cast<PF_FpShort>(row.validMax);
            def.u.fs_d.slider_min = static_cast<PF_FpShort>(row.sliderMin);
            def.u.fs_d.slider_max = static_cast<PF_FpShort>(row.sliderMax);
            def.u.fs_d.precision = PF_Precision_TENTHS;
            def.u.fs_d.display_flags = row.displayFlags;
            def.u.fs_d.curve_tolerance = 0.05f;
            break;
        case PF_Param_ANGLE:
            def.u.ad.value = toFixed(row.dephault);
            def.u.ad.dephault = toFixed(row.dephault);
            break;
        case PF_Param_POINT:
            // Percent of the layer's width and height: the default is the layer centre.
            def.u.td.x_value = toFixed(row.dephault);
            def.u.td.y_value = toFixed(row.dephault);
            def.u.td.x_dephault = toFixed(row.dephault);
            def.u.td.y_dephault = toFixed(row.dephault);
            def.u.td.restrict_bounds = 0;
            break;
        case PF_Param_CHECKBOX:
            def.u.bd.value = static_cast<A_long>(row.dephault);
            def.u.bd.dephault = static_cast<PF_Boolean>(row.dephault);
            def.u.bd.u.nameptr = "";
            break;
        case PF_Param_SLIDER:
            def.u.sd.value = static_cast<A_long>(row.dephault);
            def.u.sd.dephault = static_cast<A_long>(row.dephault);
            def.u.sd.valid_min = static_cast<A_long>(row.validMin);
            def.u.sd.valid_max = static_cast<A_long>(row.validMax);
            def.u.sd.slider_min = static_cast<A_long>(row.sliderMin);
            def.u.sd.slider_max = static_cast<A_long>(row.sliderMax);
            break;
        default:
            break;
    }
    def.uu.id = row.id;
}

}  // namespace

PF_Err setupParams(PF_InData* in_data, PF_OutData* out_data)
{
    if (in_data == nullptr || out_data == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (in_data->inter.add_param == nullptr) {
        return PF_Err_INVALID_CALLBACK;
    }
    PF_ParamDef def;
    for (const ParamRow& row : PARAM_ROWS) {
        fillDefinition(row, def);
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        if (err != PF_Err_NONE) {
            return err;
        }
    }
    out_data->num_params = PARAM_COUNT;
    return PF_Err_NONE;
}

}  // namespace udn
