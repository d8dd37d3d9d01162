// The handlers that keep the host informed between renders: which controls are enabled, and whether the
// output changes with time alone.
#pragma once

#include "host/interface/Host.h"

namespace udn {

// PF_Cmd_UPDATE_PARAMS_UI: enables or disables the controls that the current Pinning, Custom Falloff
// Direction, Edge Pixels and Wave Type values make meaningful or meaningless. Sends only changed ui_flags;
// processes every control even after a failure and returns the first error. Without in_data or the Param
// Utils suite it answers 0 and changes nothing; a null parameter array, or one without a control the rules
// read or change, is a damaged record.
PF_Err updateParamsUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);

// PF_Cmd_QUERY_DYNAMIC_FLAGS: sets PF_OutFlag_NON_PARAM_VARY when Wave Speed is non-zero (or cannot be read)
// at any of six sample times, clears it otherwise. Never fails; in_data and out_data are not null.
PF_Err queryDynamicFlags(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);

}  // namespace udn
