// The frei0r frame render. The only file of the frei0r plug-in that calls the CPU renderer: the input is
// unpacked once into the engine's float BGRA, and each band of output rows is evaluated into a buffer of its
// own, which stays in the cache, and packed straight into the frame, so the byte order costs no memory pass
// beyond the host adapter's own.
#include "frei0r/RgbaRender.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "cpu/CpuRender.h"
#include "cpu/PixelConversion.h"
#include "cpu/BandRunner.h"
#include "setup/FrameBuilder.h"
#include "setup/FrameRequest.h"
#include "setup/OutputExtent.h"

namespace udn {
namespace {

struct RgbaJob {
    const WarpParams* warp;
    RenderGeometry geometry;  // the whole frame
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

// frei0r's RGBA bytes into the engine's blue, green, red, alpha, with the 8-bit host render's conversion.
void unpackRgbaBand(void* context, std::int32_t band)
{
    const RgbaJob& job = *static_cast<const RgbaJob*>(context);
    const RowRange span = bandRows(band, UNPACK_BAND_ROWS, job.height);
    for (std::int32_t y = span.first; y < span.end; ++y) {
        for (std::int32_t x = 0; x < job.width; ++x) {
            const std::size_t i = pixelIndex(x, y, job.width);
            const unsigned char* p = job.in + i * 4;
            udn_f4& c = job.source[i];
            c.x = unpackChannel8(p[2]);
            c.y = unpackChannel8(p[1]);
            c.z = unpackChannel8(p[0]);
            c.w = unpackChannel8(p[3]);
        }
    }
}

// The band's rows are already on one of our worker threads, so renderBuffersOnCpu runs them right here.
bool runHere(const PF_InData* /*in_data*/, std::int32_t count, void* context, BandFunction fn)
{
    for (std::int32_t band = 0; band < count; ++band) fn(context, band);
    return true;
}

// Rows of one band: a frame whose output buffer is just these rows (the engine places every pixel by the
// output's layer position, so the rows come out as they would in the whole frame), evaluated into float rows
// and packed into frei0r's RGBA.
void renderRgbaBand(void* context, std::int32_t band)
{
    const RgbaJob& job = *static_cast<const RgbaJob*>(context);
    const RowRange span = bandRows(band, RENDER_BAND_ROWS, job.height);
    const std::int32_t first = span.first;
    const std::int32_t end = span.end;
    RenderGeometry rows = job.geometry;
    rows.dstRect.top = first;
    rows.dstRect.bottom = end;
    UDNFrame frame;
    buildFrame(*job.warp, rows, frame);
    std::vector<udn_f4> floats(pixelIndex(0, end - first, job.width));  // throws std::bad_alloc
    renderBuffersOnCpu(frame, job.source, floats.data(), &runHere, nullptr);
    for (std::int32_t y = first; y < end; ++y) {
        const udn_f4* row = floats.data() + pixelIndex(0, y - first, job.width);
        unsigned char* p = job.out + pixelIndex(0, y, job.width) * 4;
        for (std::int32_t x = 0; x < job.width; ++x, p += 4) {
            p[0] = packChannel8(row[x].z);
            p[1] = packChannel8(row[x].y);
            p[2] = packChannel8(row[x].x);
            p[3] = packChannel8(row[x].w);
        }
    }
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
    job.warp = &warp;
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
    job.geometry = renderGeometry(request, false, frame, frame);
    job.in = reinterpret_cast<const unsigned char*>(in);
    job.out = reinterpret_cast<unsigned char*>(out);
    job.source = source_.get();
    job.width = w;
    job.height = h;

    runBandsOnThreads(bandCount(h, UNPACK_BAND_ROWS), &job, &unpackRgbaBand);
    // The unpack pass has been joined, so the output may be the input's own buffer.
    runBandsOnThreads(bandCount(h, RENDER_BAND_ROWS), &job, &renderRgbaBand);
    return true;
}

}  // namespace udn
