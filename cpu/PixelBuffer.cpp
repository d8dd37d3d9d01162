// Aligned, non-throwing allocation of engine pixel buffers.
#include "cpu/PixelBuffer.h"

#include <cstddef>
#include <limits>
#include <new>

namespace udn {

// Memory from the aligned operator new must go back through the aligned delete; the plain form
// would be undefined behaviour.
void PixelBufferDelete::operator()(udn_f4* pixels) const noexcept
{
    ::operator delete(pixels, std::align_val_t(alignof(udn_f4)));
}

PixelBuffer allocatePixels(std::uint64_t count) noexcept
{
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
    // Keeps the byte product below from wrapping where size_t is 32 bits: at 16 bytes a pixel,
    // 268435455 pixels still pass.
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(udn_f4)) return nullptr;
    void* memory = ::operator new(static_cast<std::size_t>(count) * sizeof(udn_f4), std::align_val_t(alignof(udn_f4)),
                                  std::nothrow);
    return PixelBuffer(static_cast<udn_f4*>(memory));
}

}  // namespace udn
