// Reading the layer from an image file and writing the effect's result, through OpenImageIO. Files are read
// and written with their samples as stored (PNG and TIFF alpha is never associated behind our back); the
// alpha convention is converted here, at the file boundary, since host worlds hold straight colour.
#pragma once

#include <string>

#include "tools/render/HostImage.h"
#include "tools/render/RenderOptions.h"

namespace udn::render {

struct LayerFile {
    HostImage image;   // full resolution, straight colour, at the requested depth
    int fileDepth;     // 8 or 16 for 8-bit and 16-bit files, 32 for everything else
    bool premultiplied;  // the convention the file was read with
};

// depth 0 picks the file's own depth (fileDepth). Throws RenderFailure when the file cannot be read.
LayerFile readLayerFile(const std::string& path, int depth, AlphaMode alpha);

// Where the result sits: its origin in layer-ds pixels and the size of the (downsampled) layer.
struct ResultPlacement {
    int originX = 0;
    int originY = 0;
    int layerWidth = 0;
    int layerHeight = 0;
};

// Throws UsageError when no writer knows the file name's extension.
void checkOutputFormat(const std::string& path);

// Writes to a temporary file beside the target, then renames it over the target, so a failed write never
// leaves a partial file. Throws RenderFailure.
void writeResultFile(const std::string& path, const HostImage& image, const ResultPlacement& placement,
                     AlphaMode alpha);

}  // namespace udn::render
