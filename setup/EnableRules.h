// Which controls mean something under the current choices: a host with a panel disables the others. One rule for
// every front end that can grey out controls.
#pragma once

#include <cstdint>

#include "setup/Controls.h"

namespace udn {

struct EnableRule {
    ParamIndex index;
    bool enabled;
};

constexpr int ENABLE_RULE_COUNT = 10;

// The controls whose state depends on others, in the order a host is told of them, from the Pinning choice, the
// Custom Falloff Direction checkbox, the Wave Type choice and the Edge Pixels choice (choice numbers from 1).
void computeEnableRules(std::int32_t pinningChoice, bool customDirection, std::int32_t waveType,
                        std::int32_t edgePixels, EnableRule (&rules)[ENABLE_RULE_COUNT]);

}  // namespace udn
