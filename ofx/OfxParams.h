// The OpenFX parameters: every control of the controls' table, in its order, as the OpenFX parameter of its kind,
// plus the frame rate the plug-in assumes where the host does not say. Script names are the controls' option
// words with underscores: saved projects refer to them, so they never change.
#pragma once

#include <cstdint>
#include <string>

#include "ofx/OfxSuites.h"
#include "setup/Controls.h"

namespace udn {

// The parameter of the frame rate (frames a second) used where the host gives none; in the Advanced group.
extern const char* const OFX_FRAME_RATE_PARAM;
constexpr double OFX_DEFAULT_FRAME_RATE = 25.0;

// The script name (and OpenFX name) of a control: its option word with '_' for '-'; a group's from its label.
std::string ofxScriptName(const ControlDef& control);

// The menu entries of a popup as OpenFX lists them, separators left out, and the choice numbers they stand for.
// Returns the count (at most max) and fills numbers[0..count-1] and, when texts is given, texts.
int ofxChoiceOptions(const ControlDef& control, std::int32_t* numbers, std::string* texts, int max);

// Defines every parameter on the descriptor's parameter set; the first status of a definition that failed (a
// property the host refuses fails nothing).
OfxStatus describeOfxParams(const OfxSuites& s, OfxParamSetHandle paramSet);

// The control values at `time` for a layer of the given full-resolution size, and the assumed frame rate. A
// parameter the host cannot answer keeps its default; `missing` counts them.
struct OfxControlReading {
    ControlValues values;
    double frameRate;
    int missing;
};
OfxControlReading readOfxControls(const OfxSuites& s, OfxParamSetHandle paramSet, double time, double layerWidth,
                                  double layerHeight);

// Enables and disables the controls as the host adapter does under the current values (the host adapter's rule);
// a host that cannot will simply show them all.
void applyOfxEnableRules(const OfxSuites& s, OfxParamSetHandle paramSet);

}  // namespace udn
