// WebP pixels with alpha through libwebp, as the files store them: straight. The image library's reader
// premultiplies them (through a 2.2 gamma, in 8 bits) and its writer divides them likewise, whatever it is
// told, which no arithmetic of ours could undo exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace udn::render {

// The file's red, green, blue and alpha samples, row after row; empty when libwebp cannot decode it or it
// is not `width` x `height` pixels.
std::vector<std::uint8_t> webpStraightRgba(const std::string& path, int width, int height);

// A WebP file of straight red, green, blue and alpha samples, at the image library's own settings (quality
// 100, the slowest and smallest method), the colour under transparent pixels kept; empty when libwebp fails.
std::vector<unsigned char> webpFile(const std::uint8_t* rgba, int width, int height);

}  // namespace udn::render
