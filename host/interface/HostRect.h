// The host's rectangle as the plug-in receives it: layer ds pixels, right and bottom exclusive.
// Part of our own declarations of the host interface; a build against the host SDK takes its definition.
#pragma once

#include <cstdint>

struct PF_LRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
