// CPU entry of the engine: one output row, pixel by pixel, on the calling thread.
#pragma once

#include "engine/UDNTypes.h"

namespace udn {

// Writes output row y, columns 0 to dstW - 1, into row (dstW pixels, BGRA straight colour). Uses neither
// dstPitch nor a test of y: the caller passes either the output row itself or a scratch row.
void computeRow(const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row);

}  // namespace udn
