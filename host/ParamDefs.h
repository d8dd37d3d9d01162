// Parameter setup: declares the effect's controls (setup/Controls.h) to the host in panel order.
#pragma once

#include "host/interface/Host.h"
#include "setup/Controls.h"

namespace udn {

// PF_Cmd_PARAMS_SETUP: adds the 25 definitions with add_param (index -1, append). Stops at the first error
// and returns it, leaving num_params alone; on success sets num_params to PARAM_COUNT.
PF_Err setupParams(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);

}  // namespace udn
