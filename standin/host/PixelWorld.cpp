// Layer content, its downsampled view and padded worlds in every layout the stand-in hands out.
#include "standin/host/PixelWorld.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace udn::standin {
namespace {

// Builds pixel worlds from a full-resolution layer and reads them back. makeLayerWorld asks
// layerPixelAt for the source pixel of each world position and setPixel encodes it in the world's
// layout; pixelBgra and bgra decode the result into one common channel order. Sizes and positions
// are scaled by two matching helpers, which both use this check to treat an unusable factor as 1.
// A world's memory starts out filled with PADDING_BYTE and pixel writes stay within the row's
// pixels, which is what lets paddingIntact detect stray writes. Pixel coordinates are not
// range-checked, so callers must stay inside the world.
bool usable(const PF_RationalScale& s)
{
    return s.num > 0 && s.den != 0;
}

// ceil(size * num / den) in 64 bits; a factor that does not make sense counts as 1.
A_long scaledSize(A_long size, const PF_RationalScale& s)
{
    if (!usable(s) || size <= 0) {
        return size > 0 ? size : 0;
    }
    // Widened before multiplying so that a large size times num does not overflow 32 bits.
    const std::int64_t n = static_cast<std::int64_t>(size) * s.num;
    // Adding den - 1 rounds up: a width of 1921 at 1/2 gives (1921 + 1) / 2 = 961, so the odd last
    // column keeps a place.
    return static_cast<A_long>((n + s.den - 1) / s.den);
}

A_long fullResolution(A_long ds, const PF_RationalScale& s)
{
    if (!usable(s)) {
        return ds;
    }
    // Inverse of scaledSize, rounded down for non-negative positions. At 1/2, the last column 960
    // of a 961-wide view maps to 1920, still inside a layer 1921 wide.
    return static_cast<A_long>(static_cast<std::int64_t>(ds) * s.den / s.num);
}

template <typename T>
T quantise(float c, float scale, T top)
{
    if (!(c > 0.0f)) {
        return 0;  // negative, zero and NaN
    }
    if (c >= 1.0f) {
        return top;
    }
    // Only values strictly between 0 and 1 get here, so the cast cannot leave the type's range.
    // Adding 0.5 before truncating rounds to nearest: 0.5 at scale 255 is 127.5 + 0.5, stored as
    // 128.
    return static_cast<T>(c * scale + 0.5f);
}

}  // namespace

PF_LRect rectOf(A_long left, A_long top, A_long right, A_long bottom)
{
    PF_LRect r{};
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

PF_RationalScale scaleOf(A_long num, A_u_long den)
{
    PF_RationalScale s{};
    s.num = num;
    s.den = den;
    return s;
}

PF_PixelFloat argbOf(float alpha, float red, float green, float blue)
{
    PF_PixelFloat p{};
    p.alpha = alpha;
    p.red = red;
    p.green = green;
    p.blue = blue;
    return p;
}

WorldLayout layoutOf(PF_PixelFormat format)
{
    switch (format) {
        case PF_PixelFormat_ARGB32:
            return WorldLayout::Argb8;
        case PF_PixelFormat_ARGB64:
            return WorldLayout::Argb16;
        case PF_PixelFormat_GPU_BGRA128:
            return WorldLayout::GpuBgraFloat;
        default:
            return WorldLayout::ArgbFloat;
    }
}

A_long bytesPerPixel(WorldLayout layout)
{
    switch (layout) {
        case WorldLayout::Argb8:
            return static_cast<A_long>(sizeof(PF_Pixel8));
        case WorldLayout::Argb16:
            return static_cast<A_long>(sizeof(PF_Pixel16));
        case WorldLayout::ArgbFloat:
            return static_cast<A_long>(sizeof(PF_PixelFloat));
        case WorldLayout::GpuBgraFloat:
            return GPU_PIXEL_BYTES;
    }
    // Reached only by a value outside the enumeration, since the switch covers each named layout.
    return GPU_PIXEL_BYTES;
}

PF_LRect layerRectAt(const LayerImage& layer, const PF_RationalScale& downsampleX,
                     const PF_RationalScale& downsampleY)
{
    return rectOf(0, 0, scaledSize(layer.width, downsampleX), scaledSize(layer.height, downsampleY));
}

PF_PixelFloat layerPixelAt(const LayerImage& layer, const PF_RationalScale& downsampleX,
                           const PF_RationalScale& downsampleY, A_long x, A_long y)
{
    // Tested before scaling because integer division rounds towards zero: at 3/2, position -1
    // would come out as column 0 and show a layer pixel instead of transparent black.
    if (x < 0 || y < 0) {
        return argbOf(0.0f, 0.0f, 0.0f, 0.0f);
    }
    const A_long fx = fullResolution(x, downsampleX);
    const A_long fy = fullResolution(y, downsampleY);
    if (fx >= layer.width || fy >= layer.height) {
        return argbOf(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return layer.at(fx, fy);
}

PixelWorld::PixelWorld(WorldLayout layout, A_long width, A_long height, A_long paddingPixels) : layout_(layout)
{
    // Zero is allowed for size and padding; a negative value would turn into a huge allocation
    // size below.
    if (width < 0 || height < 0 || paddingPixels < 0) {
        throw std::invalid_argument("a world needs a non-negative size and padding");
    }
    const A_long pixel = bytesPerPixel(layout);
    world_.width = width;
    world_.height = height;
    // Padding is counted in pixels, not bytes: width 5 with padding 3 in the GPU layout gives (5 +
    // 3) * 16 = 128 bytes a row.
    world_.rowbytes = (width + paddingPixels) * pixel;
    // 16 spare bytes to align the start; at least one byte so an empty world still has an address.
    memory_.assign(static_cast<std::size_t>(world_.rowbytes) * height + 16 + 1, PADDING_BYTE);
    const auto address = reinterpret_cast<std::uintptr_t>(memory_.data());
    // Skips to the next multiple of 16: an address with remainder 4 moves on by 12, and the outer
    // % 16 turns a skip of 16 into 0 when it is already aligned. The pointer leads into memory_,
    // so that vector must not be resized afterwards.
    world_.data = memory_.data() + ((16 - address % 16) % 16);
}

void PixelWorld::setPixel(A_long x, A_long y, const PF_PixelFloat& argb)
{
    // Rows are stepped by rowbytes, not by width, to jump over the padding. With 128-byte rows of
    // GPU pixels, (2, 1) lies at 128 + 2 * 16 = 160.
    std::uint8_t* at = bytes() + static_cast<std::size_t>(y) * world_.rowbytes +
                       static_cast<std::size_t>(x) * bytesPerPixel(layout_);
    switch (layout_) {
        case WorldLayout::Argb8: {
            PF_Pixel8 p{};
            p.alpha = quantise<std::uint8_t>(argb.alpha, 255.0f, 255);
            p.red = quantise<std::uint8_t>(argb.red, 255.0f, 255);
            p.green = quantise<std::uint8_t>(argb.green, 255.0f, 255);
            p.blue = quantise<std::uint8_t>(argb.blue, 255.0f, 255);
            // memcpy writes the record into raw bytes without any demand on alignment or type, and
            // touches just this one pixel.
            std::memcpy(at, &p, sizeof(p));
            break;
        }
        case WorldLayout::Argb16: {
            PF_Pixel16 p{};
            // Full intensity is 32768 here, not 65535, and pixelBgra has to divide by the same
            // number.
            p.alpha = quantise<std::uint16_t>(argb.alpha, 32768.0f, 32768);
            p.red = quantise<std::uint16_t>(argb.red, 32768.0f, 32768);
            p.green = quantise<std::uint16_t>(argb.green, 32768.0f, 32768);
            p.blue = quantise<std::uint16_t>(argb.blue, 32768.0f, 32768);
            std::memcpy(at, &p, sizeof(p));
            break;
        }
        case WorldLayout::ArgbFloat:
            std::memcpy(at, &argb, sizeof(argb));
            break;
        case WorldLayout::GpuBgraFloat: {
            // The channel order is the reverse of the CPU records, so the floats are rearranged
            // instead of copying the record whole.
            const float bgra[4] = {argb.blue, argb.green, argb.red, argb.alpha};
            std::memcpy(at, bgra, sizeof(bgra));
            break;
        }
    }
}

void PixelWorld::pixelBgra(A_long x, A_long y, float bgra[4]) const
{
    const std::uint8_t* at = bytes() + static_cast<std::size_t>(y) * world_.rowbytes +
                             static_cast<std::size_t>(x) * bytesPerPixel(layout_);
    switch (layout_) {
        case WorldLayout::Argb8: {
            PF_Pixel8 p;
            std::memcpy(&p, at, sizeof(p));
            // Quantising is not undone exactly: 0.5 was stored as 128 and comes back as 128 / 255,
            // about 0.502.
            const float out[4] = {p.blue / 255.0f, p.green / 255.0f, p.red / 255.0f, p.alpha / 255.0f};
            std::memcpy(bgra, out, sizeof(out));
            break;
        }
        case WorldLayout::Argb16: {
            PF_Pixel16 p;
            std::memcpy(&p, at, sizeof(p));
            const float out[4] = {p.blue / 32768.0f, p.green / 32768.0f, p.red / 32768.0f, p.alpha / 32768.0f};
            std::memcpy(bgra, out, sizeof(out));
            break;
        }
        case WorldLayout::ArgbFloat: {
            PF_PixelFloat p;
            std::memcpy(&p, at, sizeof(p));
            const float out[4] = {p.blue, p.green, p.red, p.alpha};
            std::memcpy(bgra, out, sizeof(out));
            break;
        }
        case WorldLayout::GpuBgraFloat:
            std::memcpy(bgra, at, 4 * sizeof(float));
            break;
    }
}

std::vector<float> PixelWorld::bgra() const
{
    std::vector<float> all(static_cast<std::size_t>(width()) * height() * 4);
    for (A_long y = 0; y < height(); ++y) {
        for (A_long x = 0; x < width(); ++x) {
            // The target index uses the packed width, unlike the world's own rows: at width 5,
            // pixel (2, 1) starts at float (5 + 2) * 4 = 28.
            pixelBgra(x, y, &all[(static_cast<std::size_t>(y) * width() + x) * 4]);
        }
    }
    return all;
}

bool PixelWorld::paddingIntact() const
{
    // Checking starts after the row's last pixel and includes the last row's padding, but not the
    // spare alignment bytes. A world without padding gives true, and a write that happens to store
    // PADDING_BYTE goes unnoticed.
    const std::size_t used = static_cast<std::size_t>(width()) * bytesPerPixel(layout_);
    for (A_long y = 0; y < height(); ++y) {
        const std::uint8_t* row = bytes() + static_cast<std::size_t>(y) * world_.rowbytes;
        for (std::size_t i = used; i < static_cast<std::size_t>(world_.rowbytes); ++i) {
            if (row[i] != PADDING_BYTE) {
                return false;
            }
        }
    }
    return true;
}

std::unique_ptr<PixelWorld> makeLayerWorld(const LayerImage& layer, const PF_RationalScale& downsampleX,
                                           const PF_RationalScale& downsampleY, const PF_LRect& rect,
                                           WorldLayout layout, A_long paddingPixels)
{
    // An empty or inverted rectangle gives size 0, which PixelWorld accepts, so the caller still
    // gets a valid world.
    const A_long width = rect.right > rect.left ? rect.right - rect.left : 0;
    const A_long height = rect.bottom > rect.top ? rect.bottom - rect.top : 0;
    auto world = std::make_unique<PixelWorld>(layout, width, height, paddingPixels);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            // World coordinates start at 0 while rect may start anywhere: with rect.left = -2,
            // columns 0 and 1 are transparent and column 2 shows layer column 0. Each pixel is
            // written, so afterwards PADDING_BYTE marks only the padding.
            world->setPixel(x, y, layerPixelAt(layer, downsampleX, downsampleY, rect.left + x, rect.top + y));
        }
    }
    return world;
}

}  // namespace udn::standin
