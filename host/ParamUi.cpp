// Control enabling and the dynamic-flags answer.
#include "host/ParamUi.h"

#include <cstdint>
#include <initializer_list>

#include "host/ParamDefs.h"
#include "host/ScopedSuite.h"
#include "host/SmartPreRender.h"
#include "setup/EnableRules.h"

namespace udn {

PF_Err updateParamsUi(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], void*)
{
    // The host reads any code here as a failed command; without the means to update the controls there is
    // nothing to change, and nothing failed that the host could act on.
    if (in_data == nullptr) {
        return PF_Err_NONE;
    }
    ScopedSuite suite(in_data->pica_basicP, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
    const PF_ParamUtilSuite3* paramUtils = suite.get<PF_ParamUtilSuite3>();
    if (paramUtils == nullptr || paramUtils->PF_UpdateParamUI == nullptr) {
        return PF_Err_NONE;
    }

    // Every control the rules read or change must be there; a hole in the host's array is a damaged record,
    // found before anything is sent.
    if (params == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    for (const A_long index : {PARAM_PINNING, PARAM_CUSTOM_FALLOFF_DIRECTION, PARAM_WAVE_TYPE, PARAM_EDGE_PIXELS}) {
        if (params[index] == nullptr) {
            return PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
    }
    const bool customDirection = params[PARAM_CUSTOM_FALLOFF_DIRECTION]->u.bd.value != 0;
    EnableRule rules[ENABLE_RULE_COUNT];
    computeEnableRules(params[PARAM_PINNING]->u.pd.value, customDirection, params[PARAM_WAVE_TYPE]->u.pd.value,
                       params[PARAM_EDGE_PIXELS]->u.pd.value, rules);
    for (const EnableRule& rule : rules) {
        if (params[rule.index] == nullptr) {
            return PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
    }

    PF_Err firstErr = PF_Err_NONE;
    for (const EnableRule& rule : rules) {
        PF_ParamDef changed = *params[rule.index];
        const A_long newFlags =
            rule.enabled ? (changed.ui_flags & ~PF_PUI_DISABLED) : (changed.ui_flags | PF_PUI_DISABLED);
        if (newFlags == changed.ui_flags) {
            continue;
        }
        changed.ui_flags = newFlags;
        const PF_Err err = paramUtils->PF_UpdateParamUI(in_data->effect_ref, rule.index, &changed);
        if (firstErr == PF_Err_NONE) {
            firstErr = err;
        }
    }
    return firstErr;
}

PF_Err queryDynamicFlags(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], void*)
{
    // Sample times in the host's units; the quarter is divided before it is tripled, as the host's own
    // integer arithmetic would, and the last frame's start is clamped at 0 for compositions shorter than a frame.
    const A_long total = in_data->total_time;
    const A_long quarter = total / 4;
    std::int64_t lastFrame = static_cast<std::int64_t>(total) - in_data->time_step;
    if (lastFrame < 0) {
        lastFrame = 0;
    } else if (lastFrame > INT32_MAX) {
        lastFrame = INT32_MAX;
    }
    const A_long times[] = {in_data->current_time, 0, quarter, total / 2, 3 * quarter,
                            static_cast<A_long>(lastFrame)};
    for (A_long time : times) {
        double speed = 0.0;
        const PF_Err err = checkoutParamValue(*in_data, PARAM_WAVE_SPEED, time, speed);
        // A speed that cannot be read counts as moving: claiming a static output would freeze the picture.
        if (err != PF_Err_NONE || !(speed == 0.0)) {
            out_data->out_flags |= PF_OutFlag_NON_PARAM_VARY;
            return PF_Err_NONE;
        }
    }
    out_data->out_flags &= ~PF_OutFlag_NON_PARAM_VARY;
    return PF_Err_NONE;
}

}  // namespace udn
