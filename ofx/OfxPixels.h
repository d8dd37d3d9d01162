// OpenFX pixels (red, green, blue and, for RGBA, alpha; bytes, 16-bit shorts or floats; straight or premultiplied)
// to the engine's straight float BGRA and back. Straight 8-bit RGBA takes the host adapter's 8-bit conversion,
// floats pass as they are: a frame that undulon-render or the frei0r plug-in renders comes out with the same bits.
#pragma once

#include <cstddef>

#include "cpu/SourceRows.h"

namespace udn {

enum class OfxDepth { Byte, Short, Float };

struct OfxPixelFormat {
    OfxDepth depth;
    int channels;        // 4 (RGBA) or 3 (RGB, opaque)
    bool premultiplied;  // colour already multiplied by alpha (RGBA only)
};

std::size_t ofxPixelBytes(const OfxPixelFormat& format);

// A run of pixels of the format to the engine's straight float BGRA.
UnpackRun ofxUnpackRun(const OfxPixelFormat& format);

// A run of the engine's pixels into the format. RGB gets the colour over black, as an opaque picture shows it.
using PackRun = void (*)(const udn_f4* in, unsigned char* out, std::size_t count);
PackRun ofxPackRun(const OfxPixelFormat& format);

}  // namespace udn
