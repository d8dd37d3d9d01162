// The frei0r frame render. The only file of the frei0r plug-in that calls the CPU renderer: each band of output
// rows unpacks the input rows it reaches first into the engine's float BGRA, evaluates its rows column tile by
// column tile into one row buffer, which stays in the cache, and packs them straight into the frame. The bands
// run on the process's shared pool, whose threads live from frame to frame.
#include "frei0r/RgbaRender.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "cpu/BandTileWalk.h"
#include "cpu/CpuRender.h"
#include "cpu/PixelConversion.h"
#include "cpu/SharedBandPool.h"
#include "cpu/SourceRows.h"
#include "setup/FrameBuilder.h"
#include "setup/FrameRequest.h"
#include "setup/OutputExtent.h"

namespace udn {
namespace {

struct RgbaJob {
    UDNFrame frame;  // the whole layer
    unsigned char* out;
    SourceRows* source;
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

// Rows of one band of the whole frame: the input rows they can read are unpacked (with the 8-bit host render's
// conversion) where no band has yet, then the rows are evaluated into one float row and packed into frei0r's
// RGBA tile by tile.
void renderRgbaBand(void* context, std::int32_t band)
{
    const RgbaJob& job = *static_cast<const RgbaJob*>(context);
    const RowRange rows = bandRows(band, RENDER_BAND_ROWS, job.height);
    job.source->ensureReach(job.frame, rows);
    // The output may be the input's own buffer: the band's own rows are unpacked before it overwrites them.
    job.source->ensureRows(rows);
    std::vector<udn_f4> row(static_cast<std::size_t>(job.width));  // throws std::bad_alloc
    walkBandTiles(
        job.frame, job.source->pixels(), rows, [&row](std::int32_t) { return row.data(); },
        [&job](std::int32_t y, std::int32_t tile, std::int32_t tileEnd, const udn_f4* values) {
            packPixels8<RgbaPixel>(values + tile, job.out + pixelIndex(tile, y, job.width) * 4,
                                   static_cast<std::size_t>(tileEnd - tile));
        });
}

}  // namespace

RgbaRender::RgbaRender()
{
    holdSharedBandPool();
}

RgbaRender::~RgbaRender()
{
    releaseSharedBandPool();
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
    if (!source_.start(HostRows{reinterpret_cast<const unsigned char*>(in), static_cast<std::ptrdiff_t>(w) * 4, w,
                                h, &unpackPixels8<RgbaPixel>})) {
        return false;
    }
    job.out = reinterpret_cast<unsigned char*>(out);
    job.source = &source_;
    job.width = w;
    job.height = h;
    runBandsOnSharedPool(bandCount(h, RENDER_BAND_ROWS), &job, &renderRgbaBand);
    return true;
}

}  // namespace udn
