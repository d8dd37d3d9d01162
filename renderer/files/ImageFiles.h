// Reading the layer from an image file and writing the effect's result, through OpenImageIO. Files are read
// and written with their samples as stored (PNG and TIFF alpha is never associated behind our back); the
// alpha convention is converted here, at the file boundary, since host worlds hold straight colour. What the
// input file was (its sample type, frame and metadata) is kept so that the output can be the same kind.
#pragma once

#include <OpenImageIO/paramlist.h>
#include <OpenImageIO/typedesc.h>

#include <memory>
#include <string>
#include <vector>

#include "renderer/files/FormatRules.h"
#include "renderer/files/RunMemory.h"
#include "renderer/session/HostImage.h"
#include "renderer/options/RenderOptions.h"

namespace udn::render {

// Channels a file holds besides colour and alpha, as stored: names, sample types and float samples of the
// whole layer, channel after channel within each pixel.
struct ExtraChannels {
    std::vector<std::string> names;
    std::vector<OIIO::TypeDesc> types;
    int width = 0;
    int height = 0;
    std::vector<float> samples;
};

// What an input file was, beyond its pixels.
struct FileKind {
    OutDepth type = OutDepth::Float;  // its sample type, the nearest of the four
    // The data window (where the layer sits) and the display window, in the file's pixels.
    int dataX = 0;
    int dataY = 0;
    int fullX = 0;
    int fullY = 0;
    int fullWidth = 0;
    int fullHeight = 0;
    // Metadata to carry to the output: ICC profile, EXIF, custom attributes.
    std::shared_ptr<const OIIO::ParamValueList> attributes;
    // Channels besides colour and alpha (EXR depth, normals ...): not rendered, but carried to an output
    // that covers exactly the layer.
    std::shared_ptr<const ExtraChannels> extra;
    // The rendered channels' names: red, green and blue, then alpha where the file has it.
    std::vector<std::string> channelNames = {"R", "G", "B", "A"};
};

struct LayerFile {
    HostImage image;   // full resolution, straight colour, at the requested depth
    int fileDepth;     // 8 or 16 for 8-bit and 16-bit files, 32 for everything else
    bool premultiplied;  // the convention the file was read with
    FileKind kind;
    // Notes for the user, one line each: what the reader kept but the render does not apply.
    std::vector<std::string> notes;
    // Set when the file is damaged but the library still gave a picture (a truncated JPEG, whose missing
    // part is grey): one line naming the file, for the user.
    std::string damage;
};

// The render depth for a file of this depth when none is asked for: 8-bit files render at 8 bits; 16-bit files
// at float, which keeps every one of their 65536 values (the host's 16-bit worlds hold 0 to 32768).
int defaultRenderDepth(int fileDepth);

// Throws RenderFailure when nothing is at `path` to read or it is a folder; the first check of readLayerFile.
void checkInputFile(const std::string& path);

// How the layer read is to be rendered, for the memory the run will hold: the downsampling, and what is known
// of the result and its writing (an output at least the layer's size).
struct ReadPlan {
    int downsampleX = 1;
    int downsampleY = 1;
    std::string output;              // the output file ("": none, only the reading and rendering counted)
    OutDepth outDepth = OutDepth::Auto;  // its sample type, as asked for
    bool pipelined = false;          // a sequence's frames overlap
};

// depth 0 picks defaultRenderDepth. Throws RenderFailure when the file cannot be read, is a folder, holds
// several images (pages or video frames), or the run cannot hold what it needs (checked before any pixel
// is read).
LayerFile readLayerFile(const std::string& path, int depth, AlphaMode alpha, const ReadPlan& plan = {});

// Where the result sits in the output file: the origin of its data window and the display window.
struct ResultPlacement {
    int originX = 0;
    int originY = 0;
    int layerWidth = 0;   // the display window's size
    int layerHeight = 0;
    int fullX = 0;        // the display window's origin
    int fullY = 0;
};

// "L T R B": where the result sits in the file's pixels (its data window, whether or not the format keeps
// the origin). The file's description holds it, and -v prints it.
std::string resultRectText(const ResultPlacement& placement, int width, int height);

// The output file's kind: the input's unless overridden.
struct OutputKind {
    OutDepth type = OutDepth::Auto;  // Auto: the rendered image's depth
    std::string compression;         // empty: the format's default
    std::shared_ptr<const OIIO::ParamValueList> attributes;
    // The input's extra channels and the layer's place in the output's pixels: written when the result
    // covers exactly the layer and the format holds any channels, otherwise left out with a note.
    std::shared_ptr<const ExtraChannels> extra;
    int layerX = 0;
    int layerY = 0;
    // The input's rendered channels (FileKind::channelNames): their names where the format keeps names, and
    // whether the input had alpha. Without it, an opaque result is written without alpha.
    std::vector<std::string> channelNames = {"R", "G", "B", "A"};
};

// Writes the whole file to a temporary file beside the target, checks every byte of it reached the disk,
// then renames it over the target, so a failed write never leaves a partial file. Returns notes for the user
// (what the format could not keep), each one line. Throws RenderFailure.
std::vector<std::string> writeResultFile(const std::string& path, const HostImage& image,
                                         const ResultPlacement& placement, AlphaMode alpha,
                                         const OutputKind& kind = {});

}  // namespace udn::render
