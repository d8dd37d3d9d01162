// The OpenFX actions: one function that the plug-in's entry hands every action to, and the handlers behind it.
// Every handler answers a status; none lets an exception out (the entry catches what a handler throws).
#pragma once

#include "ofx/OfxSuites.h"

namespace udn {

// The plug-in's identity as hosts list it. The identifier never changes: projects refer to it.
extern const char* const OFX_PLUGIN_IDENTIFIER;
extern const char* const OFX_PLUGIN_LABEL;
extern const char* const OFX_PLUGIN_GROUPING;

// Runs `action` on `effect` (a descriptor or an instance); kOfxStatReplyDefault for an action the plug-in
// leaves to the host's default; kOfxStatErrMissingHostFeature when the host lacks a suite the plug-in needs.
OfxStatus dispatchOfxAction(const char* action, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs);

// The render action (OfxRenderAction.cpp).
OfxStatus renderOfxAction(const OfxSuites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);

}  // namespace udn
