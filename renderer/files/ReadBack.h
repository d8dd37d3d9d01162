// Checking a finished file by reading it back: it holds the whole image, and, for a file a writer wrote
// itself (whose writes we never saw), every sample it was handed, as the file's channel types keep it.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

namespace udn::render {

// The samples a writer was handed: interleaved, all of one type, `written`'s channels in each pixel.
struct HandedSamples {
    const void* data = nullptr;
    OIIO::TypeDesc type;
};

// "" when the file at `path`, read by the `format` reader, is `written`'s size, and, with `handed`, holds
// every one of those samples; else what is wrong, for the user. Reads in bands of rows, so it holds little
// beyond the file reader's own buffers (readBackBytes).
std::string readBackProblem(const std::string& format, const std::string& path, const OIIO::ImageSpec& written,
                            const HandedSamples* handed);

// What the content check holds at most for a `written` image, besides the reader's own buffers.
double readBackBytes(const OIIO::ImageSpec& written);

}  // namespace udn::render
