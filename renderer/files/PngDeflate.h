// A PNG's image data filtered on several threads and compressed with libdeflate. zlib's deflate at the level
// PNG writers use took most of a still's time; libdeflate gives smaller streams at its level 6 than zlib does
// at 7 (ImageMagick's default) in about a third of zlib's time at 6. The writer stores its rows unfiltered
// and uncompressed; here they get libpng's adaptive row filters, in bands of rows on every processor, and
// are compressed into one zlib stream, which any PNG reader takes.
#pragma once

#include <vector>

namespace udn::render {

constexpr int PNG_COMPRESSION_LEVEL = 6;  // libdeflate's scale, 1 to 12

// `png` with its IDAT chunks' stream (any zlib stream) inflated, its rows filtered where none of them is (a
// non-interlaced image), and compressed again, with the filtering in up to `threads` bands. Returns an empty
// vector when `png` is not a whole PNG whose image data inflates.
std::vector<unsigned char> compressPng(const std::vector<unsigned char>& png, int threads);

// `png` holds the picture `reference` holds, row for row: each of its image data chunks is whole (its CRC),
// its stream inflates to exactly the size of `reference`'s, and each row, unfiltered, is `reference`'s row
// unfiltered. A filter or deflate fault in compressPng shows here, as a file that is not the picture. Rows are
// compared in up to `threads` bands.
bool samePngImage(const std::vector<unsigned char>& png, const std::vector<unsigned char>& reference, int threads);

}  // namespace udn::render
