// Smart pre-render: reads every parameter once at the render time into the record the host keeps for the
// matching smart render, checks out the input the wave can pull pixels from, reports the output rectangles
// and mixes the wave's phase into the host's cache key. Also the Pinning popup's mapping to engine pin modes
// and the checkout of one parameter value, which the dynamic-flags query uses as well.
#pragma once

#include "host/interface/Host.h"
#include "setup/Controls.h"
#include "setup/FrameRequest.h"
#include "setup/WarpParams.h"

namespace udn {

// Everything smart render needs of one frame: the frame request, owned by the host from the end of a
// successful pre-render until it calls deletePreRenderData; smart render only reads it.
using PreRenderData = FrameRequest;

// A record holding the parameter defaults, unit downsampling, time 0 and empty rectangles.
PreRenderData defaultPreRenderData();

// Checks the parameter out at the given time (in the host's time units, with the in_data's time step and
// scale), reads it as a number and checks it back in. Integer sliders and popups give their integer value,
// angles degrees, checkboxes 0 or 1, float sliders their value, every other type 0. On a checkout error the
// value is 0, nothing is checked in and the error is returned.
PF_Err checkoutParamValue(const PF_InData& in_data, A_long index, A_long time, double& value);

// A downsample factor of the host: num / den when both make sense, else 1.
double downsampleFactor(const PF_RationalScale& scale);

// PF_Cmd_SMART_PRE_RENDER; extra is the host's PF_PreRenderExtra. On success the output's rectangles, flags
// and pre_render_data (with its delete function) are set; on any failure no output field is touched and no
// record is left behind.
PF_Err smartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);

// The delete function handed to the host with each record; null is ignored.
void deletePreRenderData(void* pre_render_data);

}  // namespace udn
