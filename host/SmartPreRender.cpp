// Pin-mode mapping and single-value parameter checkout.
#include "host/SmartPreRender.h"

#include <cstring>

#include "engine/UDNTypes.h"

namespace udn {

const int PINNING_TO_PIN_MODE[16] = {
    UDN_PIN_NONE,          // unused: choices start at 1
    UDN_PIN_NONE,          // None
    UDN_PIN_ALL_EDGES,     // All Edges
    UDN_PIN_CENTER,        // Center
    UDN_PIN_NONE,          // separator
    UDN_PIN_LEFT,          // Left Edge
    UDN_PIN_TOP,           // Top Edge
    UDN_PIN_RIGHT,         // Right Edge
    UDN_PIN_BOTTOM,        // Bottom Edge
    UDN_PIN_NONE,          // separator
    UDN_PIN_HORIZONTAL,    // Horizontal Edges
    UDN_PIN_VERTICAL,      // Vertical Edges
    UDN_PIN_NONE,          // separator
    UDN_PIN_START_LINE,    // Start Line
    UDN_PIN_START_BOTH,    // Start Line (Both Sides)
    UDN_PIN_START_RADIAL,  // Start Point
};

int pinModeFromPinning(A_long choice)
{
    if (choice < 1 || choice > 15) {
        return UDN_PIN_NONE;
    }
    return PINNING_TO_PIN_MODE[choice];
}

PF_Err checkoutParamValue(const PF_InData& in_data, A_long index, A_long time, double& value)
{
    value = 0.0;
    if (in_data.inter.checkout_param == nullptr) {
        return PF_Err_INVALID_CALLBACK;
    }
    PF_ParamDef def;
    std::memset(&def, 0, sizeof(def));
    const PF_Err err =
        in_data.inter.checkout_param(in_data.effect_ref, index, time, in_data.time_step, in_data.time_scale, &def);
    if (err != PF_Err_NONE) {
        return err;
    }
    switch (def.param_type) {
        case PF_Param_SLIDER:
            value = def.u.sd.value;
            break;
        case PF_Param_POPUP:
            value = def.u.pd.value;
            break;
        case PF_Param_ANGLE:
            value = def.u.ad.value / 65536.0;  // 16.16 fixed degrees
            break;
        case PF_Param_CHECKBOX:
            value = def.u.bd.value != 0 ? 1.0 : 0.0;
            break;
        case PF_Param_FLOAT_SLIDER:
            value = def.u.fs_d.value;
            break;
        default:
            break;
    }
    // The value is already read; a failing check-in cannot change it.
    if (in_data.inter.checkin_param != nullptr) {
        in_data.inter.checkin_param(in_data.effect_ref, &def);
    }
    return PF_Err_NONE;
}

}  // namespace udn
