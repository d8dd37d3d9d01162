// The host's rectangle as the plug-in receives it: layer ds pixels, right and bottom exclusive.
// Part of our own declarations of the host interface; a build against the host SDK takes its definition.
#pragma once

// Our own declarations must not mix with a replacing layer (UNDULON_HOST_SDK_DIR).
#ifdef UDN_EXTERNAL_HOST_INTERFACE
#error "host/interface/ of the project was included although UNDULON_HOST_SDK_DIR names another layer"
#endif

#include <cstdint>

struct PF_LRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
