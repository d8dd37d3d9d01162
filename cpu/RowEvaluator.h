// The CPU renderer's fast evaluation of output rows: the same bits as computeRow, with the frame's uniform
// settings decided once per row and the work shared across the pixels of a row.
#pragma once

#include "engine/UDNTypes.h"

namespace udn {

// Writes output row y, columns 0 to dstW - 1, into row (dstW pixels, BGRA straight colour), bit for bit what
// computeRow writes. On processors without the vector path it is computeRow itself.
void evaluateRow(const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row);

}  // namespace udn
