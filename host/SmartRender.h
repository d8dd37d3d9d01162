// Smart render: checks the input layer and the output out of the host, takes every parameter from the
// pre-render record, and renders on the CPU at the worlds' depth or on the GPU device the host chose, falling
// back to the CPU engine on host copies of the device buffers when the launch fails.
#pragma once

#include "host/interface/Host.h"

namespace udn {

// Answers PF_Cmd_SMART_RENDER (gpu false) and PF_Cmd_SMART_RENDER_GPU (gpu true); in_data and extra are not null
// (the dispatcher checks them). The input, once checked out, is checked in on every way out, an exception
// included; suites are released on every path.
PF_Err renderSmart(PF_InData* in_data, PF_SmartRenderExtra* extra, bool gpu);

// The two selectors in the dispatcher's shape; extra is the host's PF_SmartRenderExtra.
PF_Err smartRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);
PF_Err smartRenderGpu(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);

}  // namespace udn
