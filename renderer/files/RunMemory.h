// The memory a frame's run holds, counted from its sizes before anything is read or rendered: every buffer
// of reading, handing over, rendering and writing, and the memory this process may use.
#pragma once

#include <cstddef>
#include <string>

#include "renderer/options/RenderOptions.h"

namespace udn::render {

// A frame's sizes, in pixels and bytes.
struct FrameFootprint {
    double layerPixels = 0;      // the layer at full resolution
    double layerDsPixels = 0;    // the layer at the downsampling
    double outputPixels = 0;     // the result (at least the layer at the downsampling)
    int depth = 8;               // the render depth: 8, 16 or 32
    // Reading: the file's channels, the bytes of one pixel as stored, the extra channels kept, and whether
    // the image library holds the whole image as stored while it is read (PNG, tiled files).
    int fileChannels = 4;
    double filePixelBytes = 4;
    int extraChannels = 0;
    bool wholeFileBuffered = false;
    // Writing: the channels written (colour, alpha, the extra ones carried), the bytes of one pixel as
    // written, and how many copies of the encoded file the writer and its checks hold.
    int outputChannels = 4;
    double outputPixelBytes = 4;
    double encodedCopies = 1;
    // A sequence reads the next frame and writes the previous one while it renders: the three at once.
    bool pipelined = false;
};

// What the run holds at its fullest for such a frame, in bytes.
double frameBytes(const FrameFootprint& frame);

// Whether the writer of `format` (taking an I/O proxy or not) writes into memory, for the file to be written
// here with every byte checked. TIFF's writer reads back what it wrote, which memory output does not offer.
bool writtenInMemory(const std::string& format, bool takesProxy);

// The writing half of a footprint for an output file at `path`: its channels, its pixel's bytes as written
// (`type`, Auto for the render depth's, as near as the format holds it) and its encoded copies.
FrameFootprint outputFootprint(const std::string& path, OutDepth type, int renderDepth, std::size_t extraChannels);

// A frame's footprint as far as it is known before the downsampled layer's and the result's sizes are: the
// writing half for `output` (none for ""), the render depth, the layer's full-resolution pixels and extra
// channels, and whether the frame is one of a sequence. The caller sets the rest.
FrameFootprint frameFootprint(const std::string& output, OutDepth type, int renderDepth, double layerPixels,
                              int extraChannels, bool pipelined);

// The copies of its encoded file the writer of `format` holds with its checks: a PNG's image data is
// compressed and checked in memory, most writers write into memory, some write the file themselves.
double encodedCopiesFor(const std::string& format, bool inMemory);

// The memory this process may use: the machine's, or less where a limit on the address space or the data
// segment says so.
double usableMemory();

// "1.2 GB", "350 MB".
std::string sizeText(double bytes);

// Throws RenderFailure "`saying` N to render, more than the M this process may use" when the frame does
// not fit (`saying` ends in "need" or "would need").
void refuseBeyondMemory(const FrameFootprint& frame, const std::string& saying);

}  // namespace udn::render
