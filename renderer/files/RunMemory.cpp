// Counting a frame's memory, stage by stage.
#include "renderer/files/RunMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <OpenImageIO/imageio.h>

#include <memory>

#include "renderer/files/FormatRules.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

// The program, its libraries, the threads' stacks and the buffers of a few rows every stage keeps.
constexpr double BASE_BYTES = 64e6;
// The stand-in host keeps the layer as float pixels while it renders, and the plug-in unpacks its input
// world into float pixels.
constexpr double STANDIN_LAYER_PIXEL_BYTES = 16;
constexpr double PLUGIN_SOURCE_PIXEL_BYTES = 16;
constexpr double FLOAT_BYTES = 4;

double sampleBytes(int depth)
{
    return depth == 8 ? 1 : depth == 16 ? 2 : 4;
}

}  // namespace

double frameBytes(const FrameFootprint& f)
{
    const double pixel = 4 * sampleBytes(f.depth);
    const double layer = f.layerPixels * pixel;
    const double extra = f.layerPixels * f.extraChannels * FLOAT_BYTES;
    // Reading: the layer, the extra channels, and where the image is read whole, the library's copy as stored
    // and ours of every channel (as float when extra channels are among them).
    const double ours = f.fileChannels * (f.extraChannels > 0 ? FLOAT_BYTES : sampleBytes(f.depth));
    const double reading = layer + extra + (f.wholeFileBuffered ? f.layerPixels * (f.filePixelBytes + ours) : 0);
    // Rendering: the stand-in's layer, the input and output worlds, and the result copied out of the output.
    const double rendering = layer + extra + f.layerPixels * STANDIN_LAYER_PIXEL_BYTES +
                             f.layerDsPixels * (pixel + PLUGIN_SOURCE_PIXEL_BYTES) + 2 * f.outputPixels * pixel;
    // Writing: the result, the samples handed to the writer (float when extra channels go with them, after
    // the colour samples at the render depth) and the encoded file's copies, which the writer makes while
    // it still reads the samples.
    const double handed = f.outputChannels > 4
                              ? f.outputPixels * (f.outputChannels * FLOAT_BYTES + 4 * sampleBytes(f.depth))
                              : f.outputPixels * f.outputChannels * sampleBytes(f.depth);
    const double encoded = f.outputPixels * f.outputPixelBytes;
    const double writing = f.outputPixels * pixel + extra + handed + f.encodedCopies * encoded;
    // A still holds its layer to the end; a sequence's stages overlap, each with a frame of its own.
    const double peak = f.pipelined ? reading + rendering + writing : std::max({reading, rendering, writing + layer});
    return BASE_BYTES + peak;
}

bool writtenInMemory(const std::string& format, bool takesProxy)
{
    return format != "tiff" && takesProxy;
}

FrameFootprint outputFootprint(const std::string& path, OutDepth type, int renderDepth, std::size_t extraChannels)
{
    FrameFootprint footprint;
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    if (!out) {
        OIIO::geterror();
        return footprint;  // refused elsewhere, before anything is read
    }
    const std::string format = out->format_name();
    footprint.outputChannels = (out->supports("alpha") ? 4 : 3) +
                               (out->supports("nchannels") ? static_cast<int>(extraChannels) : 0);
    footprint.outputPixelBytes = static_cast<double>(footprint.outputChannels) *
                                 typeDescOf(outputSampleType(format, type, renderDepth)).size();
    footprint.encodedCopies = encodedCopiesFor(format, writtenInMemory(format, out->supports("ioproxy") != 0));
    return footprint;
}

FrameFootprint frameFootprint(const std::string& output, OutDepth type, int renderDepth, double layerPixels,
                              int extraChannels, bool pipelined)
{
    FrameFootprint footprint;
    if (!output.empty()) {
        footprint = outputFootprint(output, type, renderDepth, static_cast<std::size_t>(extraChannels));
    }
    footprint.pipelined = pipelined;
    footprint.depth = renderDepth;
    footprint.layerPixels = layerPixels;
    footprint.extraChannels = extraChannels;
    return footprint;
}

double encodedCopiesFor(const std::string& format, bool inMemory)
{
    if (!inMemory) {
        return 1;  // the writer's own conversion; the check reads the file back a band at a time
    }
    // The PNG writer's own buffers and the stored image data it makes, then that data inflated, filtered and
    // compressed, and the check's inflated copies: measured at up to five times the stored image data.
    if (format == "png") {
        return 5;
    }
    return 2;  // a growing buffer holds up to twice what it has
}

double usableMemory()
{
    double usable = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            usable = std::min(usable, static_cast<double>(limit.rlim_cur));
        }
    }
    return usable;
}

std::string sizeText(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return bytes >= 1e9 ? text : std::to_string(static_cast<long long>(bytes / 1e6)) + " MB";
}

void refuseBeyondMemory(const FrameFootprint& frame, const std::string& saying)
{
    const double need = frameBytes(frame);
    const double usable = usableMemory();
    if (need > usable) {
        throw RenderFailure(saying + " " + sizeText(need) + " to render, more than the " + sizeText(usable) +
                            " this process may use");
    }
}

}  // namespace udn::render
