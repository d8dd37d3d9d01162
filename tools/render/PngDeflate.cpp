// Inflating a PNG's image data and deflating it again in bands on several threads.
#include "tools/render/PngDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace udn::render {
namespace {

constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t WINDOW = 32768;             // deflate's window: each band's dictionary
constexpr std::size_t SMALLEST_BAND = 256 << 10;  // below this a band's start-up costs more than it saves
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

// The whole inflated stream, or false when it is not one complete zlib stream.
bool inflateAll(const std::vector<unsigned char>& packed, std::vector<unsigned char>& raw)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    // Stored blocks are slightly larger than what they hold, compressed ones smaller: grow as needed.
    raw.resize(std::max<std::size_t>(packed.size(), 1024));
    z.next_in = const_cast<unsigned char*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    std::size_t done = 0;
    while (status == Z_OK) {
        if (done == raw.size()) {
            raw.resize(raw.size() * 2);
        }
        z.next_out = raw.data() + done;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(raw.size() - done, 1u << 30));
        const uInt before = z.avail_out;
        status = inflate(&z, Z_NO_FLUSH);
        done += before - z.avail_out;
        if (status == Z_BUF_ERROR && z.avail_out == 0) {
            status = Z_OK;  // room was all it lacked
        }
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    raw.resize(done);
    return whole;
}

// One band as raw deflate data that ends on a byte boundary (a sync flush), or the stream's final block for
// the last band; the window before the band primes the dictionary.
struct Band {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<unsigned char> packed;
    uLong adler = 1;
    bool ok = false;
};

void deflateInto(const std::vector<unsigned char>& raw, Band& band, bool last)
{
    z_stream z{};
    if (deflateInit2(&z, PNG_DEFLATE_LEVEL, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
        return;
    }
    const std::size_t window = std::min(WINDOW, band.begin);
    if (window > 0 && deflateSetDictionary(&z, raw.data() + band.begin - window, static_cast<uInt>(window)) != Z_OK) {
        deflateEnd(&z);
        return;
    }
    const std::size_t size = band.end - band.begin;
    band.packed.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
    z.next_in = const_cast<unsigned char*>(raw.data() + band.begin);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = band.packed.data();
    z.avail_out = static_cast<uInt>(band.packed.size());
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = (last ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
    band.packed.resize(band.packed.size() - z.avail_out);
    deflateEnd(&z);
    band.adler = adler32(1, raw.data() + band.begin, static_cast<uInt>(size));
}

void deflateBand(const std::vector<unsigned char>& raw, Band& band, bool last)
{
    try {
        deflateInto(raw, band, last);
    } catch (const std::bad_alloc&) {
        band.ok = false;  // the caller writes the stream as it came
    }
}

}  // namespace

std::vector<unsigned char> deflatePngInParallel(const std::vector<unsigned char>& png, int threads)
{
    if (png.size() < sizeof SIGNATURE || std::memcmp(png.data(), SIGNATURE, sizeof SIGNATURE) != 0) {
        return {};
    }
    // The chunks before the image data, the image data's stream, the chunks after it.
    std::size_t firstIdat = 0;
    std::size_t afterIdat = 0;
    std::vector<unsigned char> packed;
    for (std::size_t at = sizeof SIGNATURE; at < png.size();) {
        if (png.size() - at < 12) {
            return {};
        }
        const std::size_t size = readBig32(png.data() + at);
        if (size > png.size() - at - 12) {
            return {};
        }
        const bool idat = std::memcmp(png.data() + at + 4, "IDAT", 4) == 0;
        if (idat) {
            if (afterIdat != 0 && afterIdat != at) {
                return {};  // image data in more than one run of chunks: not a valid PNG
            }
            firstIdat = firstIdat == 0 ? at : firstIdat;
            packed.insert(packed.end(), png.data() + at + 8, png.data() + at + 8 + size);
            afterIdat = at + 12 + size;
        }
        at += 12 + size;
    }
    std::vector<unsigned char> raw;
    if (firstIdat == 0 || !inflateAll(packed, raw) || raw.empty()) {
        return {};
    }
    packed = {};

    const std::size_t count = std::clamp<std::size_t>(raw.size() / SMALLEST_BAND, 1,
                                                      static_cast<std::size_t>(std::max(threads, 1)));
    std::vector<Band> bands(count);
    for (std::size_t k = 0; k < count; ++k) {
        bands[k].begin = raw.size() * k / count;
        bands[k].end = raw.size() * (k + 1) / count;
    }
    {
        std::vector<std::thread> workers;
        std::size_t k = 1;
        for (; k < count; ++k) {
            try {
                workers.emplace_back([&raw, &band = bands[k], last = k + 1 == count] { deflateBand(raw, band, last); });
            } catch (const std::system_error&) {
                break;  // no more threads: this one does the rest
            }
        }
        for (; k < count; ++k) {
            deflateBand(raw, bands[k], k + 1 == count);
        }
        deflateBand(raw, bands[0], count == 1);
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    // zlib's header for a 32 KB window at the default level, the bands, the checksum of the whole.
    std::vector<unsigned char> stream = {0x78, 0x9c};
    uLong adler = 1;
    for (const Band& band : bands) {
        if (!band.ok) {
            return {};
        }
        stream.insert(stream.end(), band.packed.begin(), band.packed.end());
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.end - band.begin));
    }
    appendBig32(stream, static_cast<std::uint32_t>(adler));

    std::vector<unsigned char> out;
    out.reserve(firstIdat + stream.size() + stream.size() / IDAT_BYTES * 12 + 12 + (png.size() - afterIdat));
    out.insert(out.end(), png.begin(), png.begin() + static_cast<std::ptrdiff_t>(firstIdat));
    for (std::size_t at = 0; at < stream.size(); at += IDAT_BYTES) {
        appendChunk(out, "IDAT", stream.data() + at, std::min(IDAT_BYTES, stream.size() - at));
    }
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(afterIdat), png.end());
    return out;
}

}  // namespace udn::render
