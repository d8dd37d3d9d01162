// What each output format can hold and which ones the renderer writes: checked against what each of
// OpenImageIO's writers really does, since the writers' own capability answers are not reliable.
#pragma once

#include <OpenImageIO/typedesc.h>

#include <string>

#include "renderer/options/RenderOptions.h"

namespace udn::render {

// Throws UsageError when no writer knows the file name's extension, the extension names no file format or
// the format has no `compression` ("" for its default), RenderFailure when the output's folder does not exist
// or the writer of a known format cannot start.
void checkOutputFormat(const std::string& path, const std::string& compression = "");

// Why a writer for a format the image library knows could not be created: its own message, or where it gives
// none (as when OpenEXR cannot start its threads), the likely cause.
std::string writerStartFailure(const std::string& libraryMessage);

// Why the renderer does not write an OpenImageIO format although it has a writer ("" when it does): "null"
// and "term" make no file, "zfile" holds depth only; OpenImageIO 2.4 reads past its buffers when it writes
// HEIF and reads IFF back.
std::string refusedOutputFormat(const std::string& format);

// The writable formats and the extensions that choose their writers, for the help text.
std::string writableFormats();

// The coordinates the renderer accepts: every edge of an input's data and display windows lies within
// ±COORDINATE_LIMIT, so that every rectangle computed from them (grown by the wave, at any downsampling) fits
// in 32 bits. Inputs beyond it are refused before anything is allocated or rendered.
constexpr long long COORDINATE_LIMIT = 1000000000;

// How a format keeps where the result sits (PNG keeps an origin its writer says it cannot; GIF, WebP and
// JPEG 2000 crash on one).
struct OriginRule {
    bool origin;          // keeps a data-window origin
    bool negativeOrigin;  // ... even a negative one
    bool displayWindow;   // keeps a display window apart from the data window
    long long limit;      // every edge it stores lies within ±limit (RLA: 16 bits; TIFF: floats, exact to 2^24)
};
OriginRule originRule(const std::string& format);

// How a format's files store colour beside alpha.
enum class AlphaStorage {
    Straight,       // as it is (PNG, BMP, SGI, DPX, WebP, JPEG 2000, ICO, RLA, ...)
    Premultiplied,  // multiplied by alpha (EXR)
    Tagged,         // either, as the file says (TIFF's ExtraSamples, Targa's attributes type); written straight
};

// What a format's files say about their channels, checked against what each reader and writer really does.
struct ChannelRule {
    bool names;       // keeps every channel's name and own sample type (EXR); other readers make names up
    bool marksAlpha;  // says which channel is alpha (EXR by name, TIFF by its ExtraSamples); in every other
                      // format the second of two channels and the fourth of four or more is alpha, as their
                      // writers store it, whatever their readers report
    bool extra;       // holds channels beyond colour and alpha (DPX's writer stops the process on them, FITS'
                      // writes a file that does not read back, RLA's float files turn a fifth channel into a
                      // depth four times its value, the rest refuse them)
    AlphaStorage alpha;
};
ChannelRule channelRule(const std::string& format);

// The largest width and height a format's writer holds (JPEG 65,500, WebP 16,383, ...).
long long largestSize(const std::string& format);

// "" when a w x h image fits the format, else why not (one line, without the file's name).
std::string sizeRefusal(const std::string& format, long long w, long long h);

// Before rendering: throws RenderFailure when the output's format cannot hold a w x h image (the layer at the
// downsampling; the result is at least that large).
void checkOutputHolds(const std::string& path, long long w, long long h);

// "" when the format's writer takes the compression `name` (a level or quality after a colon, as in zip:9 or
// jpeg:90, is the writer's to check), else why not, naming the ones it takes. Writers not in the table take
// none: the image library ignores a name it does not know, so an unchecked one would be dropped unseen.
std::string compressionRefusal(const std::string& format, const std::string& name);

// The sample type written: `requested` (Auto: the rendered depth's, 8, 16 or 32) as near as the format
// holds it. PNG has no floats (16-bit keeps the most), EXR no integers (half holds every 8-bit value,
// 16-bit values need float); RLA is written as float, the only type its writer keeps whole.
OutDepth outputSampleType(const std::string& format, OutDepth requested, int renderDepth);

OutDepth sampleTypeOf(OIIO::TypeDesc type);
OIIO::TypeDesc typeDescOf(OutDepth type);

// Attributes that describe a file's layout or our own reading of it, not the picture: never carried over.
bool describesLayout(const std::string& name);

}  // namespace udn::render
