// The stand-in's pixel memory: a layer's content at full resolution, the same content at the host's
// downsampling, and worlds of 8-bit, 16-bit or float pixels with padded rows, as the host hands them out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/interface/Host.h"

namespace udn::standin {

// How a world stores its pixels. The three CPU layouts keep the host's channel order alpha, red, green,
// blue; the GPU layout is four floats blue, green, red, alpha.
enum class WorldLayout {
    Argb8,
    Argb16,
    ArgbFloat,
    GpuBgraFloat,
};

// Records of the host interface filled by field name, never by position: the interface decides their order and
// may have more fields, left zero.
PF_LRect rectOf(A_long left, A_long top, A_long right, A_long bottom);
PF_RationalScale scaleOf(A_long num, A_u_long den);
PF_PixelFloat argbOf(float alpha, float red, float green, float blue);

// Memory layout behind a pixel format. Formats the stand-in does not know get float ARGB memory, so a world
// can be reported with any format a test chooses.
WorldLayout layoutOf(PF_PixelFormat format);
// The CPU layouts take the size of the interface's pixel records; a GPU pixel is four floats.
constexpr A_long GPU_PIXEL_BYTES = 4 * sizeof(float);
A_long bytesPerPixel(WorldLayout layout);

// A layer at full resolution: straight colour, channels as floats with 1.0 as full intensity, rows packed.
struct LayerImage {
    A_long width = 0;
    A_long height = 0;
    std::vector<PF_PixelFloat> pixels;  // width * height, row after row

    PF_PixelFloat at(A_long x, A_long y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The layer's rectangle in layer ds pixels: (0, 0) to its size at the downsampling, rounded up.
PF_LRect layerRectAt(const LayerImage& layer, const PF_RationalScale& downsampleX,
                     const PF_RationalScale& downsampleY);

// Full-resolution pixel shown at a layer ds position: nearest, taking the pixel whose top-left corner the
// position scales down from (x * den / num, rounded down). A factor whose num is not positive or whose den
// is 0 counts as 1.
PF_PixelFloat layerPixelAt(const LayerImage& layer, const PF_RationalScale& downsampleX,
                           const PF_RationalScale& downsampleY, A_long x, A_long y);

// One world: its PF_EffectWorld record and the memory behind it. Rows are `paddingPixels` pixels longer
// than the width; the padding and, at creation, every pixel hold the byte PADDING_BYTE, so a test can tell
// what the plug-in wrote. Data is 16-byte aligned.
class PixelWorld {
public:
    static constexpr std::uint8_t PADDING_BYTE = 0xCD;

    PixelWorld(WorldLayout layout, A_long width, A_long height, A_long paddingPixels);
    PixelWorld(const PixelWorld&) = delete;
    PixelWorld& operator=(const PixelWorld&) = delete;

    PF_EffectWorld* world() { return &world_; }
    const PF_EffectWorld* world() const { return &world_; }
    WorldLayout layout() const { return layout_; }
    A_long width() const { return world_.width; }
    A_long height() const { return world_.height; }
    A_long rowbytes() const { return world_.rowbytes; }
    std::uint8_t* bytes() { return static_cast<std::uint8_t*>(world_.data); }
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(world_.data); }
    std::size_t byteCount() const { return static_cast<std::size_t>(world_.rowbytes) * world_.height; }

    // Stores a straight ARGB float pixel in the world's layout: 8-bit and 16-bit round to nearest
    // (c * 255 or c * 32768, plus 0.5, truncated) after clamping to [0, 1], NaN giving 0; floats are stored
    // as they are.
    void setPixel(A_long x, A_long y, const PF_PixelFloat& argb);

    // Pixel (x, y) as four floats blue, green, red, alpha: 8-bit values divided by 255, 16-bit values by
    // 32768 (single precision), floats as stored.
    void pixelBgra(A_long x, A_long y, float bgra[4]) const;

    // Every pixel as float BGRA, rows packed (width * height * 4 floats).
    std::vector<float> bgra() const;

    // True when no byte between the end of a row's pixels and the start of the next row has changed.
    bool paddingIntact() const;

private:
    WorldLayout layout_;
    std::vector<std::uint8_t> memory_;
    PF_EffectWorld world_{};
};

// Device memory behind GPU worlds (PF_PixelFormat_GPU_BGRA128). Without one the host uses a world's own pixel
// memory as its device memory, which is how the stand-in CUDA driver treats device addresses. A test that
// renders on a real device supplies one (for example OpenCL buffers on the device of its queue).
class GpuMemory {
public:
    virtual ~GpuMemory() = default;
    // A device buffer holding a copy of the world's rowbytes * height bytes.
    virtual void* upload(const PixelWorld& world) = 0;
    // Copies the buffer's bytes back into the world, after everything queued on it has finished.
    virtual void download(void* buffer, PixelWorld& world) = 0;
    virtual void release(void* buffer) = 0;
};

// A world holding the layer's pixels for `rect` (layer ds), as the host checks the layer out. The part of
// rect outside the layer is transparent black.
std::unique_ptr<PixelWorld> makeLayerWorld(const LayerImage& layer, const PF_RationalScale& downsampleX,
                                           const PF_RationalScale& downsampleY, const PF_LRect& rect,
                                           WorldLayout layout, A_long paddingPixels);

}  // namespace udn::standin
