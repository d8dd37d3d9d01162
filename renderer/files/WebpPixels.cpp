// Decoding WebP files with libwebp.
#include "renderer/files/WebpPixels.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <fstream>
#include <iterator>

namespace udn::render {

std::vector<std::uint8_t> webpStraightRgba(const std::string& path, int width, int height)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int w = 0;
    int h = 0;
    // A file that cannot be opened leaves `bytes` empty, so decoding fails and the result is
    // empty, as for damaged data.
    std::uint8_t* decoded = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    std::vector<std::uint8_t> rgba;
    if (decoded != nullptr && w == width && h == height) {
        rgba.assign(decoded, decoded + static_cast<std::size_t>(w) * h * 4);
    }
    // The pixels were copied above, so libwebp's buffer is released on every path; a null pointer
    // is accepted.
    WebPFree(decoded);
    return rgba;
}

std::vector<unsigned char> webpFile(const std::uint8_t* rgba, int width, int height)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        return {};
    }
    config.quality = 100;
    config.method = 6;
    config.exact = 1;
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    // libwebp hands over the encoded data in pieces, and WebPMemoryWrite appends each to the
    // writer it finds through custom_ptr.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory;
    std::vector<unsigned char> bytes;
    // The stride is in bytes, so rows must follow each other without padding. If either call
    // fails, `bytes` stays empty and the clean-up below still runs.
    if (WebPPictureImportRGBA(&picture, rgba, width * 4) && WebPEncode(&config, &picture)) {
        bytes.assign(memory.mem, memory.mem + memory.size);
    }
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&memory);
    return bytes;
}

}  // namespace udn::render
