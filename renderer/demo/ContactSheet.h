// A contact sheet: rendered stills side by side over a checkerboard, each placed where its result rectangle
// lies relative to the layer and labelled with its file name when a font is at hand.
#pragma once

#include <string>
#include <vector>

#include "host/interface/Host.h"
#include "renderer/files/ImageFiles.h"
#include "renderer/session/HostImage.h"

namespace udn::render {

struct SheetEntry {
    std::string label;
    HostImage image;  // 8-bit, straight colour
    PF_LRect rect;    // where the image lies in layer pixels
};

// Writes the sheet as an 8-bit PNG (through a temporary file) with the attributes of `kind`. Cells are the
// layer's size plus `margin` on every side; images reaching further are cut at the cell. Throws RenderFailure.
void writeContactSheet(const std::string& path, const std::vector<SheetEntry>& entries, int layerWidth,
                       int layerHeight, int margin, int columns, const OutputKind& kind = {});

}  // namespace udn::render
