/*
 * Turns the Pinning choice into an engine pin mode, combines it with the other choices, and writes
 * one enabled flag per dependent control into the caller's array.
 */
#include "setup/EnableRules.h"

#include "engine/UDNTypes.h"

namespace udn {

void computeEnableRules(std::int32_t pinningChoice, bool customDirection, std::int32_t waveType,
                        std::int32_t edgePixels, EnableRule (&rules)[ENABLE_RULE_COUNT])
{
    const int mode = pinModeFromPinning(pinningChoice);
    // Relies on enum order: modes that use the falloff start and length must be numbered from
    // UDN_PIN_START_LINE up.
    const bool startModes = mode >= UDN_PIN_START_LINE;
    const bool pinned = mode != UDN_PIN_NONE;
    const bool startLine = mode == UDN_PIN_START_LINE || mode == UDN_PIN_START_BOTH;
    const bool noise = waveType == WAVE_TYPE_NOISE || waveType == WAVE_TYPE_SMOOTH_NOISE;
    // Keep ENABLE_RULE_COUNT equal to the rows: a missing row still compiles, zero-filled as a
    // disabled PARAM_INPUT.
    const EnableRule computed[ENABLE_RULE_COUNT] = {
        {PARAM_FALLOFF_START, startModes},
        {PARAM_FALLOFF_LENGTH, startModes},
        {PARAM_FALLOFF_CURVE, pinned},
        {PARAM_PIN_STRENGTH, pinned},
        {PARAM_INVERT_FALLOFF, pinned},
        {PARAM_SHOW_FALLOFF, pinned},
        {PARAM_CUSTOM_FALLOFF_DIRECTION, startLine},
        {PARAM_FALLOFF_DIRECTION, startLine && customDirection},
        {PARAM_EXPAND_LAYER_BOUNDS, edgePixels == EDGE_PIXELS_TRANSPARENT},
        {PARAM_RANDOM_SEED, noise},
    };
    for (int i = 0; i < ENABLE_RULE_COUNT; ++i) {
        rules[i] = computed[i];
    }
}

}  // namespace udn
