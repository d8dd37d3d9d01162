// The two passes of a CPU frame render and their band functions. Rows of host worlds are addressed in bytes
// (rowbytes may be padded or negative); the float copy of the input is packed, input width pixels a row.
#include "cpu/CpuRender.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "cpu/BandTileWalk.h"
#include "cpu/PixelBuffer.h"
#include "cpu/PixelConversion.h"
#include "cpu/RowEvaluator.h"
#include "setup/FrameBuilder.h"

namespace udn {
namespace {

// max(1, width) x max(1, height) pixels.
PixelBuffer allocateSource(std::int32_t width, std::int32_t height)
{
    return allocatePixels(static_cast<std::uint64_t>(std::max(1, width)) *
                          static_cast<std::uint64_t>(std::max(1, height)));
}

unsigned char* worldRow(const PF_EffectWorld& world, std::int32_t y)
{
    return static_cast<unsigned char*>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowbytes;
}

// Band context of the world renders; lives on the render call's stack, only read by the bands.
struct CpuRenderJob {
    const PF_EffectWorld* input;
    PF_EffectWorld* output;
    udn_f4* source;  // the float copy of the input: input width pixels a row, no gaps
    UDNFrame frame;
    std::int32_t rowsPerBand;
};

// Band context of renderBuffersOnCpu.
struct BufferRenderJob {
    UDNFrame frame;
    const udn_f4* source;
    udn_f4* destination;
    std::int32_t rowsPerBand;
};

template <UnpackRun unpack>
void unpackRows(void* context, std::int32_t band)
{
    const CpuRenderJob& job = *static_cast<const CpuRenderJob*>(context);
    const PF_EffectWorld& input = *job.input;
    const std::int32_t width = std::max(0, input.width);
    const std::int32_t height = std::max(0, input.height);
    // Band b converts the b-th band of rows from the bottom: the render pass begins at the top, so the rows it reads
    // first are the last converted, still in the cache. The host sees the same bands either way.
    const RowRange rows = bandRows(bandCount(height, job.rowsPerBand) - 1 - band, job.rowsPerBand, height);
    for (std::int32_t y = rows.first; y < rows.end; ++y) {
        // The host's rows need not be aligned for the pixel type: the conversions read bytes.
        unpack(worldRow(input, y), job.source + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
               static_cast<std::size_t>(width));
    }
}

template <PackRun pack, std::size_t pixelSize>
void renderRows(void* context, std::int32_t band)
{
    const CpuRenderJob& job = *static_cast<const CpuRenderJob*>(context);
    const std::int32_t width = std::max(0, job.frame.dstW);
    // One zero-filled row per band, reused for each of its rows; throws std::bad_alloc when it cannot be had.
    std::vector<udn_f4> row(static_cast<std::size_t>(width));
    const RowRange rows = bandRows(band, job.rowsPerBand, job.frame.dstH);
    // Each row's part of a tile is packed before the next row reuses the buffer's part.
    walkBandTiles(
        job.frame, job.source, rows, [&row](std::int32_t) { return row.data(); },
        [&job](std::int32_t y, std::int32_t tile, std::int32_t tileEnd, const udn_f4* values) {
            pack(values + tile, worldRow(*job.output, y) + static_cast<std::size_t>(tile) * pixelSize,
                 static_cast<std::size_t>(tileEnd - tile));
        });
}

void unpackBand8(void* job, std::int32_t band)
{
    unpackRows<&unpackPixels8<PF_Pixel8>>(job, band);
}

void unpackBand16(void* job, std::int32_t band)
{
    unpackRows<&unpackPixels16>(job, band);
}

void unpackBand32(void* job, std::int32_t band)
{
    unpackRows<&unpackPixelsFloat>(job, band);
}

void renderBand8(void* job, std::int32_t band)
{
    renderRows<&packPixels8<PF_Pixel8>, sizeof(PF_Pixel8)>(job, band);
}

void renderBand16(void* job, std::int32_t band)
{
    renderRows<&packPixels16, sizeof(PF_Pixel16)>(job, band);
}

void renderBand32(void* job, std::int32_t band)
{
    renderRows<&packPixelsFloat, sizeof(PF_PixelFloat)>(job, band);
}

void renderBandBuffers(void* context, std::int32_t band)
{
    const BufferRenderJob& job = *static_cast<const BufferRenderJob*>(context);
    const RowRange rows = bandRows(band, job.rowsPerBand, job.frame.dstH);
    // The buffers already have the engine's layout, so rows are computed in place.
    walkBandTiles(
        job.frame, job.source, rows,
        [&job](std::int32_t y) { return job.destination + static_cast<std::ptrdiff_t>(y) * job.frame.dstPitch; },
        [](std::int32_t, std::int32_t, std::int32_t, const udn_f4*) {});
}

void runPass(const PF_InData* in_data, std::int32_t count, void* job, BandFunction fn)
{
    if (!runBandsWithHost(in_data, count, job, fn)) runBandsOnThreads(count, job, fn);
}

PF_Err renderWorlds(const PF_InData* in_data, const PF_EffectWorld* input, PF_EffectWorld* output,
                    const FrameRequest& request, BandFunction unpackBand, BandFunction renderBand)
{
    if (input == nullptr || output == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    const std::int32_t inWidth = std::max(0, input->width);
    const std::int32_t inHeight = std::max(0, input->height);
    const std::int32_t outWidth = std::max(0, output->width);

    // The float copy of the input is packed, and output rows are packed from a row buffer: pitches are widths.
    const bool lowQuality = in_data != nullptr && in_data->quality == PF_Quality_LO;
    const RenderGeometry geometry = renderGeometry(request, lowQuality, BufferExtent{inWidth, inHeight, inWidth},
                                                   BufferExtent{outWidth, output->height, outWidth});
    CpuRenderJob job{input, output, nullptr, {}, 0};
    buildFrame(request.warp, geometry, job.frame);

    const PixelBuffer source = allocateSource(inWidth, inHeight);
    if (!source) return PF_Err_OUT_OF_MEMORY;
    job.source = source.get();
    if (inWidth == 0 || inHeight == 0) *job.source = udn_f4{};  // never read; keeps the buffer defined

    job.rowsPerBand = UNPACK_BAND_ROWS;
    runPass(in_data, bandCount(inHeight, UNPACK_BAND_ROWS), &job, unpackBand);
    // The unpack pass has been joined: every band of the render pass sees the whole float copy.
    job.rowsPerBand = RENDER_BAND_ROWS;
    runPass(in_data, bandCount(job.frame.dstH, RENDER_BAND_ROWS), &job, renderBand);
    return PF_Err_NONE;
}

}  // namespace

PF_Err renderCpu8(const PF_InData* in_data, const PF_EffectWorld* input, PF_EffectWorld* output,
                  const FrameRequest& request)
{
    return renderWorlds(in_data, input, output, request, &unpackBand8, &renderBand8);
}

PF_Err renderCpu16(const PF_InData* in_data, const PF_EffectWorld* input, PF_EffectWorld* output,
                   const FrameRequest& request)
{
    return renderWorlds(in_data, input, output, request, &unpackBand16, &renderBand16);
}

PF_Err renderCpu32(const PF_InData* in_data, const PF_EffectWorld* input, PF_EffectWorld* output,
                   const FrameRequest& request)
{
    return renderWorlds(in_data, input, output, request, &unpackBand32, &renderBand32);
}

void renderBuffersOnCpu(const UDNFrame& frame, const udn_f4* src, udn_f4* dst, HostBandRunner hostRunner,
                        const PF_InData* in_data)
{
    if (frame.dstW < 1 || frame.dstH < 1) return;
    BufferRenderJob job{frame, src, dst, RENDER_BAND_ROWS};
    const std::int32_t count = bandCount(frame.dstH, RENDER_BAND_ROWS);
    if (hostRunner == nullptr || !hostRunner(in_data, count, &job, &renderBandBuffers)) {
        runBandsOnThreads(count, &job, &renderBandBuffers);
    }
}

}  // namespace udn
