// The alternative layer's rectangle: the same edges in another order, with a reserved field between them.
#pragma once

#include <cstdint>

struct PF_LRect {
    std::int32_t bottom;
    std::int32_t right;
    std::int32_t reserved;
    std::int32_t top;
    std::int32_t left;
};
