// The frei0r frame render. The only file of the frei0r plug-in that calls the CPU renderer: the input is
// unpacked once into the engine's float BGRA, and each band of output rows is evaluated column tile by column
// tile into one row buffer, which stays in the cache, and packed straight into the frame. Both passes run on the
// instance's pool, whose threads live from frame to frame.
#include "frei0r/RgbaRender.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "cpu/BandTileWalk.h"
#include "cpu/CpuRender.h"
#include "cpu/PixelConversion.h"
#include "setup/FrameBuilder.h"
#include "setup/FrameRequest.h"
#include "setup/OutputExtent.h"

namespace udn {
namespace {

struct RgbaJob {
    UDNFrame frame;  // the whole layer
    const unsigned char* in;
    unsigned char* out;
    udn_f4* source;
    std::int32_t width;
    std::int32_t height;
};

std::size_t pixelIndex(std::int32_t x, std::int32_t y, std::int32_t width)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// frei0r's pixel: red, green, blue, alpha bytes.
struct RgbaPixel {
    std::uint8_t red, green, blue, alpha;
};

// frei0r's RGBA bytes into the engine's blue, green, red, alpha, with the 8-bit host render's conversion.
void unpackRgbaBand(void* context, std::int32_t band)
{
    const RgbaJob& job = *static_cast<const RgbaJob*>(context);
    const RowRange span = bandRows(band, UNPACK_BAND_ROWS, job.height);
    const std::size_t first = pixelIndex(0, span.first, job.width);
    unpackPixels8<RgbaPixel>(job.in + first * 4, job.source + first, pixelIndex(0, span.end, job.width) - first);
}

// Rows of one band of the whole frame, evaluated into one float row and packed into frei0r's RGBA tile by tile.
void renderRgbaBand(void* context, std::int32_t band)
{
    const RgbaJob& job = *static_cast<const RgbaJob*>(context);
    const RowRange rows = bandRows(band, RENDER_BAND_ROWS, job.height);
    std::vector<udn_f4> row(static_cast<std::size_t>(job.width));  // throws std::bad_alloc
    walkBandTiles(
        job.frame, job.source, rows, [&row](std::int32_t) { return row.data(); },
        [&job](std::int32_t y, std::int32_t tile, std::int32_t tileEnd, const udn_f4* values) {
            packPixels8<RgbaPixel>(values + tile, job.out + pixelIndex(tile, y, job.width) * 4,
                                   static_cast<std::size_t>(tileEnd - tile));
        });
}

}  // namespace

void RgbaRender::AlignedDelete::operator()(udn_f4* p) const
{
    ::operator delete(p, std::align_val_t(alignof(udn_f4)));
}

bool RgbaRender::render(const WarpParams& warp, double seconds, std::uint32_t width, std::uint32_t height,
                        const std::uint32_t* in, std::uint32_t* out)
{
    if (width == 0 || height == 0 || out == nullptr) return true;  // nothing to write
    // The engine indexes pixels with signed 32-bit arithmetic.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    if (pixels > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
    if (in == nullptr) {
        // No picture came in: the layer is transparent, and so is every warp of it.
        std::memset(out, 0, static_cast<std::size_t>(pixels) * 4);
        return true;
    }
    if (sourcePixels_ != pixels) {
        source_.reset();
        sourcePixels_ = 0;
        void* memory = ::operator new(static_cast<std::size_t>(pixels) * sizeof(udn_f4),
                                      std::align_val_t(alignof(udn_f4)), std::nothrow);
        if (memory == nullptr) return false;
        source_.reset(static_cast<udn_f4*>(memory));
        sourcePixels_ = static_cast<std::size_t>(pixels);
    }

    const std::int32_t w = static_cast<std::int32_t>(width);
    const std::int32_t h = static_cast<std::int32_t>(height);
    RgbaJob job{};
    // The frame is the layer: full resolution, input and output both cover it, rows packed.
    FrameRequest request{};
    request.warp = warp;
    request.downsampleX = 1.0;
    request.downsampleY = 1.0;
    request.time = seconds;
    request.inputMaxRect = makeRect(0, 0, w, h);
    request.inputResultRect = request.inputMaxRect;
    request.outputResultRect = request.inputMaxRect;
    const BufferExtent frame{w, h, w};
    buildFrame(warp, renderGeometry(request, false, frame, frame), job.frame);
    job.in = reinterpret_cast<const unsigned char*>(in);
    job.out = reinterpret_cast<unsigned char*>(out);
    job.source = source_.get();
    job.width = w;
    job.height = h;

    pool_.run(bandCount(h, UNPACK_BAND_ROWS), &job, &unpackRgbaBand);
    // The unpack pass is over, so the output may be the input's own buffer.
    pool_.run(bandCount(h, RENDER_BAND_ROWS), &job, &renderRgbaBand);
    return true;
}

}  // namespace udn
