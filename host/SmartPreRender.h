// Smart pre-render's share of the parameter reading: the Pinning popup's mapping to engine pin modes and the
// checkout of one parameter value at a given time, which the dynamic-flags query uses as well.
#pragma once

#include "host/interface/Host.h"

namespace udn {

// Pinning popup choice (1 to 15) to engine pin mode; entry 0 is unused. The menu's separator lines take
// choice numbers of their own (4, 9, 12) and map to no pinning.
extern const int PINNING_TO_PIN_MODE[16];

// The pin mode of a Pinning choice; a choice outside 1 to 15 gives no pinning.
int pinModeFromPinning(A_long choice);

// Checks the parameter out at the given time (in the host's time units, with the in_data's time step and
// scale), reads it as a number and checks it back in. Integer sliders and popups give their integer value,
// angles degrees, checkboxes 0 or 1, float sliders their value, every other type 0. On a checkout error the
// value is 0, nothing is checked in and the error is returned.
PF_Err checkoutParamValue(const PF_InData& in_data, A_long index, A_long time, double& value);

}  // namespace udn
