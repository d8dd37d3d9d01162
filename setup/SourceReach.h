// Which input pixels a render of part of the output can read: the one bound that the frei0r render's row
// unpacking, the row evaluator's shared source rows and its cache requests all derive their windows from.
#pragma once

#include <cstdint>

#include "engine/UDNTypes.h"

namespace udn {

// Pixels of a buffer by index, right and bottom exclusive, in 64 bits: a window of input may lie partly or wholly
// outside the buffer (then the edge rule decides what those indices read).
struct BufferWindow {
    std::int64_t left;
    std::int64_t top;
    std::int64_t right;
    std::int64_t bottom;
};

// bounded is false when no window can be given (a pin weight outside [0, 1], a wave so high that positions reach
// the engine's clamp): the render may then read any pixel of the input.
struct SourceReach {
    BufferWindow window;
    bool bounded;
};

// The input pixels that the output pixels of `output` can sample, for frame.
//
// Coordinates: `output` is in output buffer pixels (pixel (0, 0) is layer ds (frame.dstOx, frame.dstOy)), right
// and bottom exclusive; the window is in input buffer indices (index (0, 0) is layer ds (frame.srcOx,
// frame.srcOy)). A layer ds rectangle R of the output is therefore R shifted by (-dstOx, -dstOy), and the
// window shifted by (srcOx, srcOy) is the layer ds rectangle of input it needs.
//
// The window is taken before the edge rule: Transparent reads nothing outside the layer, Repeat reads the
// domain's nearest edge pixel for an index beyond it, and Mirror and Wrap fold an index beyond the domain
// (domX0..domX1, domY0..domY1) back into it, so with those two a window that leaves the domain can reach any
// of its rows or columns. Callers apply the rule to the indices they walk.
//
// The wave moves content by at most |height| layer pixels on each axis (|height| times dsX, dsY buffer
// pixels), the antialiasing sub-samples only change where the displacement is evaluated, and a bicubic sample
// reads one row and column before the one its position falls in and two after; the window adds a margin for
// the rounding of the engine's float arithmetic. An empty output gives an empty, bounded window.
SourceReach sourceReach(const UDNFrame& frame, const BufferWindow& output);

}  // namespace udn
