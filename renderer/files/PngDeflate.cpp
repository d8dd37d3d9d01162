// Inflating a PNG's image data, filtering its rows on several threads and compressing it again.
#include "renderer/files/PngDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "cpu/BandRunner.h"
#include "renderer/files/FrameMemory.h"

namespace udn::render {
namespace {

constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t SMALLEST_BAND = 256 << 10;  // below this a band's thread costs more than it saves
constexpr std::size_t IDAT_BYTES = 256 << 10;     // the size of each IDAT chunk written

std::uint32_t readBig32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void appendBig32(std::vector<unsigned char>& out, std::uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.insert(out.end(), b, b + 4);
}

void appendChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data, std::size_t size)
{
    appendBig32(out, static_cast<std::uint32_t>(size));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    appendBig32(out, static_cast<std::uint32_t>(
                         crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

// zlib counts in 32 bits: larger buffers go through in pieces of this size.
constexpr std::size_t PIECE = std::size_t(1) << 30;

uInt pieceOf(std::size_t left)
{
    return static_cast<uInt>(std::min(left, PIECE));
}

// The whole inflated stream, or false when it is not one complete zlib stream.
bool inflateAll(const std::vector<unsigned char>& packed, FrameVector<unsigned char>& raw)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    // Stored blocks are slightly larger than what they hold, compressed ones smaller: grow as needed.
    raw.resize(std::max<std::size_t>(packed.size(), 1024));
    std::size_t in = 0;
    std::size_t out = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (out == raw.size()) {
            raw.resize(raw.size() * 2);
        }
        z.next_in = const_cast<unsigned char*>(packed.data() + in);
        z.avail_in = pieceOf(packed.size() - in);
        z.next_out = raw.data() + out;
        z.avail_out = pieceOf(raw.size() - out);
        const uInt inBefore = z.avail_in;
        const uInt outBefore = z.avail_out;
        status = inflate(&z, Z_NO_FLUSH);
        in += inBefore - z.avail_in;
        out += outBefore - z.avail_out;
        if (status == Z_BUF_ERROR && (z.avail_out == 0 || (z.avail_in == 0 && in < packed.size()))) {
            status = Z_OK;  // room or the next piece of input was all it lacked
        }
    }
    inflateEnd(&z);
    raw.resize(out);
    return status == Z_STREAM_END && in == packed.size();
}

// Where a PNG's image data lies: its chunks from `first` to `after`, their data joined in `packed`.
struct ImageData {
    std::size_t first = 0;
    std::size_t after = 0;
    std::vector<unsigned char> packed;
};

// False when `png` is not a PNG whose chunks are whole and hold image data in one run; `checkCrc` checks
// each image data chunk's CRC too.
bool imageData(const std::vector<unsigned char>& png, ImageData& data, bool checkCrc)
{
    if (png.size() < sizeof SIGNATURE || std::memcmp(png.data(), SIGNATURE, sizeof SIGNATURE) != 0) {
        return false;
    }
    data.packed.reserve(png.size());
    for (std::size_t at = sizeof SIGNATURE; at < png.size();) {
        if (png.size() - at < 12) {
            return false;
        }
        const std::size_t size = readBig32(png.data() + at);
        if (size > png.size() - at - 12) {
            return false;
        }
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
            if (data.after != 0 && data.after != at) {
                return false;  // image data in more than one run of chunks: not a valid PNG
            }
            if (checkCrc && crc32(0, png.data() + at + 4, static_cast<uInt>(size + 4)) !=
                                readBig32(png.data() + at + 8 + size)) {
                return false;
            }
            data.first = data.first == 0 ? at : data.first;
            data.packed.insert(data.packed.end(), png.data() + at + 8, png.data() + at + 8 + size);
            data.after = at + 12 + size;
        }
        at += 12 + size;
    }
    return data.first != 0;
}

// The rows of a non-interlaced image as the image data holds them: each a filter-type byte, then its bytes.
struct Rows {
    std::size_t count = 0;
    std::size_t bytes = 0;       // per row, without the filter-type byte
    std::size_t pixelBytes = 1;  // the distance the filters look back: one pixel, at least one byte
};

// The rows, when the image data is a non-interlaced image's rows with no filter applied (what the writer was
// asked for); false for anything else, which is then compressed as it is.
bool unfilteredRows(const std::vector<unsigned char>& png, const FrameVector<unsigned char>& raw, Rows& rows)
{
    // IHDR comes first: width, height, bit depth, colour type, compression, filter method, interlace.
    const unsigned char* ihdr = png.data() + sizeof SIGNATURE;
    if (png.size() < sizeof SIGNATURE + 8 + 13 || readBig32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) {
        return false;
    }
    const unsigned char* h = ihdr + 8;
    const std::size_t width = readBig32(h);
    const std::size_t height = readBig32(h + 4);
    const int bitDepth = h[8];
    const int colourType = h[9];
    const int samples = colourType == 0 || colourType == 3 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
    if (h[12] != 0 || width == 0 || height == 0 || bitDepth == 0) {
        return false;
    }
    const std::size_t bits = width * static_cast<std::size_t>(samples * bitDepth);
    rows.count = height;
    rows.bytes = (bits + 7) / 8;
    rows.pixelBytes = std::max<std::size_t>(1, static_cast<std::size_t>(samples * bitDepth) / 8);
    if (raw.size() / (rows.bytes + 1) != height || raw.size() % (rows.bytes + 1) != 0) {
        return false;
    }
    for (std::size_t r = 0; r < height; ++r) {
        if (raw[r * (rows.bytes + 1)] != 0) {
            return false;
        }
    }
    return true;
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows first to last - 1 of `raw`, each with the filter whose bytes, read as signed, sum to the least in
// magnitude (libpng's choice for adaptive filtering), into the same place in `out`.
void filterRows(const FrameVector<unsigned char>& raw, FrameVector<unsigned char>& out, const Rows& rows,
                std::size_t first, std::size_t last)
{
    const std::size_t stride = rows.bytes + 1;
    const std::size_t n = rows.bytes;
    const std::size_t bpp = std::min(rows.pixelBytes, n);
    FrameVector<unsigned char> candidates(5 * n);
    const std::vector<unsigned char> noRow(n, 0);  // above the first row
    unsigned char* f[5];
    for (std::size_t k = 0; k < 5; ++k) {
        f[k] = candidates.data() + k * n;
    }
    for (std::size_t r = first; r < last; ++r) {
        const unsigned char* cur = raw.data() + r * stride + 1;
        const unsigned char* up = r > 0 ? raw.data() + (r - 1) * stride + 1 : noRow.data();
        // The first pixel has nothing to its left: a and c are 0 there.
        for (std::size_t i = 0; i < bpp; ++i) {
            const int x = cur[i];
            const int b = up[i];
            f[0][i] = static_cast<unsigned char>(x);
            f[1][i] = static_cast<unsigned char>(x);
            f[2][i] = static_cast<unsigned char>(x - b);
            f[3][i] = static_cast<unsigned char>(x - (b >> 1));
            f[4][i] = static_cast<unsigned char>(x - paeth(0, b, 0));
        }
        for (std::size_t i = bpp; i < n; ++i) {
            const int x = cur[i];
            const int a = cur[i - bpp];
            const int b = up[i];
            const int c = up[i - bpp];
            f[0][i] = static_cast<unsigned char>(x);
            f[1][i] = static_cast<unsigned char>(x - a);
            f[2][i] = static_cast<unsigned char>(x - b);
            f[3][i] = static_cast<unsigned char>(x - ((a + b) >> 1));
            f[4][i] = static_cast<unsigned char>(x - paeth(a, b, c));
        }
        long sums[5] = {0, 0, 0, 0, 0};
        for (std::size_t k = 0; k < 5; ++k) {
            for (std::size_t i = 0; i < n; ++i) {
                sums[k] += std::abs(static_cast<int>(static_cast<signed char>(f[k][i])));
            }
        }
        const std::size_t best = static_cast<std::size_t>(std::min_element(sums, sums + 5) - sums);
        out[r * stride] = static_cast<unsigned char>(best);
        std::memcpy(out.data() + r * stride + 1, f[best], n);
    }
}

// One band of filterRows over the rows, for runBandsOnThreads.
struct FilterJob {
    const FrameVector<unsigned char>* raw;
    FrameVector<unsigned char>* filtered;
    const Rows* rows;
    std::size_t bands;
};

void filterBand(void* context, std::int32_t band)
{
    const FilterJob& job = *static_cast<const FilterJob*>(context);
    const std::size_t k = static_cast<std::size_t>(band);
    filterRows(*job.raw, *job.filtered, *job.rows, job.rows->count * k / job.bands,
               job.rows->count * (k + 1) / job.bands);
}

// Rows first to last - 1 of `filtered` unfiltered, each compared with the same row of `plain` (whose rows are
// unfiltered, so their bytes are the neighbours the filters saw): false at the first byte that differs or an
// unknown filter type.
bool rowsUnfilterTo(const FrameVector<unsigned char>& filtered, const FrameVector<unsigned char>& plain,
                    const Rows& rows, std::size_t first, std::size_t last)
{
    const std::size_t stride = rows.bytes + 1;
    const std::size_t bpp = std::min(rows.pixelBytes, rows.bytes);
    for (std::size_t r = first; r < last; ++r) {
        const unsigned char* f = filtered.data() + r * stride + 1;
        const unsigned char* cur = plain.data() + r * stride + 1;
        const unsigned char* up = r > 0 ? plain.data() + (r - 1) * stride + 1 : nullptr;
        const int type = filtered[r * stride];
        if (type > 4) {
            return false;
        }
        for (std::size_t i = 0; i < rows.bytes; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0;
            const int b = up != nullptr ? up[i] : 0;
            const int c = up != nullptr && i >= bpp ? up[i - bpp] : 0;
            const int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
            if (static_cast<unsigned char>(f[i] + predicted) != cur[i]) {
                return false;
            }
        }
    }
    return true;
}

// One band of rowsUnfilterTo, for runBandsOnThreads; a band that differs clears `same`.
struct CompareJob {
    const FrameVector<unsigned char>* filtered;
    const FrameVector<unsigned char>* plain;
    const Rows* rows;
    std::size_t bands;
    std::atomic<bool> same{true};
};

void compareBand(void* context, std::int32_t band)
{
    CompareJob& job = *static_cast<CompareJob*>(context);
    const std::size_t k = static_cast<std::size_t>(band);
    if (!rowsUnfilterTo(*job.filtered, *job.plain, *job.rows, job.rows->count * k / job.bands,
                        job.rows->count * (k + 1) / job.bands)) {
        job.same.store(false);
    }
}

}  // namespace

bool samePngImage(const std::vector<unsigned char>& png, const std::vector<unsigned char>& reference, int threads)
{
    // The reference's rows, unfiltered: its own image data, inflated and unfiltered, is the picture.
    ImageData ours;
    ImageData theirs;
    FrameVector<unsigned char> plain;
    Rows rows;
    if (!imageData(reference, theirs, false) || !inflateAll(theirs.packed, plain)) {
        return false;
    }
    theirs.packed = std::vector<unsigned char>();  // assigning {} would keep the memory
    if (!imageData(png, ours, true)) {
        return false;
    }
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    FrameVector<unsigned char> inflated(plain.size());
    std::size_t size = 0;
    if (!decompressor ||
        libdeflate_zlib_decompress(decompressor.get(), ours.packed.data(), ours.packed.size(), inflated.data(),
                                   inflated.size(), &size) != LIBDEFLATE_SUCCESS ||
        size != plain.size()) {
        return false;
    }
    ours.packed = std::vector<unsigned char>();
    if (!unfilteredRows(reference, plain, rows)) {
        return inflated == plain;  // compressed as it was, never filtered here
    }
    if (png.size() < sizeof SIGNATURE + 8 + 13 ||
        std::memcmp(png.data() + sizeof SIGNATURE, reference.data() + sizeof SIGNATURE, 8 + 13) != 0) {
        return false;  // another header: other rows
    }
    const std::size_t count = std::clamp<std::size_t>(plain.size() / SMALLEST_BAND, 1,
                                                      static_cast<std::size_t>(std::max(threads, 1)));
    CompareJob job{&inflated, &plain, &rows, count};
    try {
        runBandsOnThreads(static_cast<std::int32_t>(count), &job, &compareBand);
    } catch (const std::exception&) {
        return false;
    }
    return job.same.load();
}

std::vector<unsigned char> compressPng(const std::vector<unsigned char>& png, int threads)
{
    ImageData data;
    FrameVector<unsigned char> raw;
    if (!imageData(png, data, false) || !inflateAll(data.packed, raw) || raw.empty()) {
        return {};
    }
    data.packed = std::vector<unsigned char>();
    const std::size_t firstIdat = data.first;
    const std::size_t afterIdat = data.after;

    // Rows the writer left unfiltered are filtered here, in bands of rows on every processor.
    Rows rows;
    if (unfilteredRows(png, raw, rows)) {
        const std::size_t count = std::clamp<std::size_t>(raw.size() / SMALLEST_BAND, 1,
                                                          static_cast<std::size_t>(std::max(threads, 1)));
        FrameVector<unsigned char> filtered(raw.size());
        FilterJob job{&raw, &filtered, &rows, count};
        try {
            runBandsOnThreads(static_cast<std::int32_t>(count), &job, &filterBand);
        } catch (const std::exception&) {
            return {};  // no memory for a band's filter scores, or no thread
        }
        raw.swap(filtered);
    }

    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(PNG_COMPRESSION_LEVEL), &libdeflate_free_compressor);
    if (!compressor) {
        return {};
    }
    FrameVector<unsigned char> stream(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
    const std::size_t streamSize =
        libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), stream.data(), stream.size());
    if (streamSize == 0) {
        return {};
    }

    std::vector<unsigned char> out;
    out.reserve(firstIdat + streamSize + streamSize / IDAT_BYTES * 12 + 12 + (png.size() - afterIdat));
    out.insert(out.end(), png.begin(), png.begin() + static_cast<std::ptrdiff_t>(firstIdat));
    for (std::size_t at = 0; at < streamSize; at += IDAT_BYTES) {
        appendChunk(out, "IDAT", stream.data() + at, std::min(IDAT_BYTES, streamSize - at));
    }
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(afterIdat), png.end());
    return out;
}

}  // namespace udn::render
