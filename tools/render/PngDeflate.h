// A PNG's image data filtered and compressed on several threads. zlib compresses one stream on one thread, and
// at the level PNG writers use that takes most of a still's time; here the writer stores its rows unfiltered
// and uncompressed, and they are given libpng's adaptive row filters in bands of rows and deflated again in
// bands of bytes, each deflate band on its own thread with the 32 KB before it as its dictionary, joined into
// one zlib stream (as pigz does), which any PNG reader takes.
#pragma once

#include <vector>

namespace udn::render {

// The zlib level and strategy of the bands: what libpng uses by default for filtered rows (level 6,
// Z_FILTERED), so files come out the size a one-thread write gives.
constexpr int PNG_DEFLATE_LEVEL = 6;

// `png` with its IDAT chunks' stream (any zlib stream) inflated, its rows filtered where none of them is (a
// non-interlaced image), and deflated again in up to `threads` bands. Returns an empty vector when `png` is not a whole PNG whose image data inflates; the
// caller writes it as it was then.
std::vector<unsigned char> deflatePngInParallel(const std::vector<unsigned char>& png, int threads);

}  // namespace udn::render
