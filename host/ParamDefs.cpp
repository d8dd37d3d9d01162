// Parameter setup: each row of the control table as the host's definition, handed over in panel order.
#include "host/ParamDefs.h"

#include <cstring>

namespace udn {
namespace {

// Turns the CONTROLS table into host parameter definitions. setupParams walks the rows in order;
// for each one fillDefinition rebuilds a single shared PF_ParamDef, using the small converters for
// type, flags, fixed-point numbers and name, and add_param then hands it to the host. Rows are
// appended, so their order in the table decides the index under which the other handlers later
// find each parameter. The first error ends the walk.
A_long hostParamType(ControlKind kind)
{
    switch (kind) {
        case ControlKind::Popup:
            return PF_Param_POPUP;
        case ControlKind::FloatSlider:
            return PF_Param_FLOAT_SLIDER;
        case ControlKind::Angle:
            return PF_Param_ANGLE;
        case ControlKind::Point:
            return PF_Param_POINT;
        case ControlKind::Checkbox:
            return PF_Param_CHECKBOX;
        case ControlKind::IntSlider:
            return PF_Param_SLIDER;
        case ControlKind::GroupStart:
            return PF_Param_GROUP_START;
        case ControlKind::GroupEnd:
            return PF_Param_GROUP_END;
    }
    return PF_Param_GROUP_END;  // not reached: every kind has its case
}

// Translates bit by bit, so the table's flag values need not match the host's; a bit without a
// test here is dropped.
A_long hostParamFlags(std::int32_t flags)
{
    A_long out = 0;
    if ((flags & CONTROL_SUPERVISE) != 0) {
        out |= PF_ParamFlag_SUPERVISE;
    }
    if ((flags & CONTROL_COLLAPSE) != 0) {
        out |= PF_ParamFlag_COLLAPSE_TWIRLY;
    }
    if ((flags & CONTROL_START_COLLAPSED) != 0) {
        out |= PF_ParamFlag_START_COLLAPSED;
    }
    return out;
}

// 16.16 fixed point: 50.0 becomes 50 * 65536 = 3276800. The cast truncates toward zero, and the
// value must stay within -32768 to just below 32768 to fit 32 bits.
constexpr PF_Fixed toFixed(double value)
{
    return static_cast<PF_Fixed>(value * 65536.0);
}

// Copies a name into the host's 32-byte field, cut if needed and always terminated.
void copyName(A_char (&field)[PF_MAX_EFFECT_PARAM_NAME_LEN + 1], const char* name)
{
    // The name must not be null. The cut counts bytes: with a limit of 31, a 40-byte name keeps
    // its first 31 and the terminator goes into field[31].
    std::size_t length = std::strlen(name);
    if (length > PF_MAX_EFFECT_PARAM_NAME_LEN) {
        length = PF_MAX_EFFECT_PARAM_NAME_LEN;
    }
    std::memcpy(field, name, length);
    field[length] = '\0';
}

void fillDefinition(const ControlDef& row, PF_ParamDef& def)
{
    // The caller reuses one definition for all rows, so clearing it keeps a previous row's union
    // values out of this one and leaves unset fields at zero.
    std::memset(&def, 0, sizeof(def));
    def.param_type = hostParamType(row.kind);
    copyName(def.name, row.name);
    def.flags = hostParamFlags(row.flags);
    switch (def.param_type) {
        case PF_Param_POPUP:
            def.u.pd.value = static_cast<A_long>(row.dephault);
            def.u.pd.dephault = static_cast<A_short>(row.dephault);
            def.u.pd.num_choices = static_cast<A_short>(row.numChoices);
            // Only the pointer is stored, so the choices text must still exist when the host reads
            // it.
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
            def.u.fs_d.display_flags =
                static_cast<A_short>(row.percent ? PF_ValueDisplayFlag_PERCENT : PF_ValueDisplayFlag_NONE);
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
        // Group starts and ends carry no value; type, name, flags and id are enough for them.
        default:
            break;
    }
    // The id comes from the row itself, not from its position in the table.
    def.uu.id = row.id;
}

}  // namespace

PF_Err setupParams(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], void*)
{
    if (in_data == nullptr || out_data == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Checked before the loop, so a missing callback is reported with no control added.
    if (in_data->inter.add_param == nullptr) {
        return PF_Err_INVALID_CALLBACK;
    }
    PF_ParamDef def;
    for (const ControlDef& row : CONTROLS) {
        fillDefinition(row, def);
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        if (err != PF_Err_NONE) {
            // Rows added before the failure are not withdrawn here.
            return err;
        }
    }
    out_data->num_params = PARAM_COUNT;
    return PF_Err_NONE;
}

}  // namespace udn
