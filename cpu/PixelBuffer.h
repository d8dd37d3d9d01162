// Host memory for float BGRA pixels that the CPU engine reads or writes: 16-byte aligned, owned, and never larger
// than the engine can index.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/UDNTypes.h"

namespace udn {

struct PixelBufferDelete {
    void operator()(udn_f4* pixels) const noexcept;
};
using PixelBuffer = std::unique_ptr<udn_f4[], PixelBufferDelete>;

// `count` pixels, uninitialised; null when the memory is not there. The engine indexes its buffers with 32-bit
// signed arithmetic, so a buffer of more pixels than that reaches fails like memory that cannot be had, instead
// of being read out of bounds.
PixelBuffer allocatePixels(std::uint64_t count) noexcept;

}  // namespace udn
