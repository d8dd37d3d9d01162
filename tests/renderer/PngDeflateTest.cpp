// PNG image data filtered in bands of rows on several threads and compressed again: whatever the number of
// bands and the image's layout, the file decodes to exactly the pixels and metadata written, and anything that is not a
// whole PNG is left alone.
#include "renderer/files/PngDeflate.h"

#include <gtest/gtest.h>

#include <OpenImageIO/filesystem.h>
#include <zlib.h>
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// The tests below lean on both sizes. An 8-bit RGBA row is 700 * 4 sample bytes plus one filter
// byte, 2801 in all, and one test damages row 300, so HEIGHT must stay above that.
constexpr int WIDTH = 700;
constexpr int HEIGHT = 500;  // 1.4 MB of 8-bit RGBA rows: five bands' worth

// How a picture is stored: its channels and sample type, and whether the writer filtered its rows.
struct Layout {
    const char* name;
    int channels;
    TypeDesc type;
    // False makes storedPng ask for filter type none on all rows, so the filtering seen in the
    // result is compressPng's own.
    bool writerFilters;
};

// Order matters: the tests that use a single layout take LAYOUTS[1] and compute a row's length for
// 4 channels of one byte. A new layout belongs at the end.
const Layout LAYOUTS[] = {
    {"RGBA 8-bit, filtered by the writer", 4, TypeDesc::UINT8, true},
    {"RGBA 8-bit, unfiltered", 4, TypeDesc::UINT8, false},
    {"RGB 16-bit, unfiltered", 3, TypeDesc::UINT16, false},
    {"grey 8-bit, unfiltered", 1, TypeDesc::UINT8, false},
};

// Noise over gradients, as 16-bit values (the high byte for 8-bit files): enough repetition for
// back-references that reach across band boundaries, enough noise that a wrong dictionary or a wrong filter
// cannot go unnoticed.
std::vector<std::uint16_t> picture(int channels)
{
    std::vector<std::uint16_t> px(static_cast<std::size_t>(WIDTH) * HEIGHT * channels);
    // A fixed seed gives the same picture on each call, which lets a test build it once for the
    // file and again for the expected pixels.
    std::uint32_t state = 12345;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            state = state * 1664525u + 1013904223u;
            // The channels differ on purpose: a noisy ramp across, a smooth ramp down, 16-pixel
            // squares that are flat or noise, and an alpha that is 0 in the first 50 columns. The
            // ramp across passes 65535 near the right edge (699 * 97 = 67803) and wraps in the
            // cast below, which is harmless because the expected pixels come from the same array.
            const int values[4] = {x * 97 + static_cast<int>((state >> 24) & 1023), y * 131,
                                   (x / 16 + y / 16) % 2 == 0 ? 10000 : static_cast<int>(state >> 16),
                                   x < 50 ? 0 : 65535};
            for (int c = 0; c < channels; ++c) {
                px[(static_cast<std::size_t>(y) * WIDTH + x) * channels + c] = static_cast<std::uint16_t>(values[c]);
            }
        }
    }
    return px;
}

// The picture as a PNG whose image data is stored, not compressed, as the renderer has its writer make it.
std::vector<unsigned char> storedPng(const Layout& layout, const std::vector<std::uint16_t>& px)
{
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create("png");
    ImageSpec spec(WIDTH, HEIGHT, layout.channels, layout.type);
    // Level 0 makes zlib store the bytes as they are, so the file is larger than its rows and the
    // size check on compressPng's result means something.
    spec.attribute("png:compressionLevel", 0);
    if (!layout.writerFilters) {
        spec.attribute("png:filter", 8);  // PNG_FILTER_NONE
    }
    // Declares the colours as not multiplied by alpha, so the library writes them unchanged.
    // Without it the columns with alpha 0 could not come back with their colours.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    // A text entry outside the image data; the bands test looks for it again to see that other
    // chunks survive compression.
    spec.attribute("ImageDescription", "bands test");
    // The proxy has to be set before open, which then writes into `bytes`; "memory.png" is just a
    // name and no such file is made. `memory` is declared before `out` so that it outlives it.
    EXPECT_TRUE(out->set_ioproxy(&memory));
    EXPECT_TRUE(out->open("memory.png", spec));
    EXPECT_TRUE(out->write_image(TypeDesc::UINT16, px.data()));
    EXPECT_TRUE(out->close());
    return bytes;
}

// An empty `error` means the pixels are those of a whole image; with an error set, `pixels` may be
// empty or partly filled and must not be compared.
struct Decoded {
    std::vector<std::uint16_t> pixels;
    std::string description;
    std::string error;
};

// Goes through a real file and the library's own PNG reader, so the result of compressPng is
// judged by a decoder that shares no code with it.
Decoded decode(const std::vector<unsigned char>& png, int channels)
{
    test::TempDir dir;
    const std::string path = dir.path("decoded.png");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // reader opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));
    ImageSpec config;
    // Must match the attribute storedPng writes with; otherwise the reader multiplies colour by
    // alpha and the pixels differ from those written.
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    Decoded decoded;
    if (!in) {
        decoded.error = OIIO::geterror();
        return decoded;
    }
    decoded.description = in->spec().get_string_attribute("ImageDescription");
    decoded.pixels.resize(static_cast<std::size_t>(WIDTH) * HEIGHT * channels);
    // The size and channel count are compared first, and a mismatch skips the read: the buffer is
    // sized from WIDTH, HEIGHT and `channels`, so a larger image would not fit in it.
    if (in->spec().width != WIDTH || in->spec().height != HEIGHT || in->spec().nchannels != channels ||
        !in->read_image(0, 0, 0, channels, TypeDesc::UINT16, decoded.pixels.data())) {
        // The fixed text keeps `error` non-empty even when only the dimensions differ and the
        // library has nothing to report.
        decoded.error = "not the image written: " + in->geterror();
    }
    return decoded;
}

// The picture as the file holds it: 8-bit files keep the high byte.
std::vector<std::uint16_t> asStored(std::vector<std::uint16_t> px, const Layout& layout)
{
    if (layout.type == TypeDesc::UINT8) {
        for (std::uint16_t& v : px) {
            // Rounds to the nearest 8-bit value and widens it again by 257, as the 16-bit read of
            // an 8-bit file does. For 1000, (1000 + 128) / 257 is 4, and 4 * 257 gives 1028; 65535
            // comes back as 65535.
            v = static_cast<std::uint16_t>((v + 128) / 257 * 257);
        }
    }
    return px;
}

TEST(PngDeflateTest, AnyNumberOfBandsDecodesToThePixelsAndMetadataWritten)
{
    for (const Layout& layout : LAYOUTS) {
        const std::vector<std::uint16_t> px = picture(layout.channels);
        const std::vector<unsigned char> stored = storedPng(layout, px);
        const Decoded original = decode(stored, layout.channels);
        ASSERT_EQ(original.error, "") << layout.name;
        // One thread is the undivided case, and 64 asks for far more than the image has bands, so
        // the split must also cope with a surplus of threads.
        for (const int threads : {1, 2, 3, 5, 64}) {
            SCOPED_TRACE(std::string(layout.name) + ", threads " + std::to_string(threads));
            const std::vector<unsigned char> png = compressPng(stored, threads);
            ASSERT_FALSE(png.empty());
            // Shows that the data was really compressed: handing back the stored bytes would pass
            // all the other checks here.
            EXPECT_LT(png.size(), stored.size() * 3 / 4);
            const Decoded decoded = decode(png, layout.channels);
            ASSERT_EQ(decoded.error, "");
            EXPECT_EQ(decoded.description, "bands test");
            EXPECT_TRUE(decoded.pixels == original.pixels);
            // The line above compares with what the input file decodes to; this one compares with
            // the source numbers, so a mistake shared by both decodes would still show.
            EXPECT_TRUE(decoded.pixels == asStored(px, layout));
        }
    }
}

// Here the input's IDAT data is compressed and its rows are already filtered, so compressPng has
// to inflate and unfilter before it starts. Different thread counts make the two passes divide the
// rows differently.
TEST(PngDeflateTest, AlreadyCompressedImageDataIsCompressedAgainToTheSamePixels)
{
    const Layout& layout = LAYOUTS[1];
    const std::vector<std::uint16_t> px = picture(layout.channels);
    const std::vector<unsigned char> once = compressPng(storedPng(layout, px), 3);
    ASSERT_FALSE(once.empty());
    const std::vector<unsigned char> twice = compressPng(once, 2);
    ASSERT_FALSE(twice.empty());
    EXPECT_TRUE(decode(twice, layout.channels).pixels == asStored(px, layout));
}

// PNG stores its integers with the highest byte first: bytes 0, 0, 1, 2 give 258. Nothing is
// checked here, so the caller must make sure that four bytes follow `at`.
std::uint32_t big32(const std::vector<unsigned char>& b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// `png` with its image data replaced by `rows` compressed with zlib, in one IDAT chunk with a right CRC.
std::vector<unsigned char> withImageData(const std::vector<unsigned char>& png, const std::vector<unsigned char>& rows)
{
    std::vector<unsigned char> head;
    std::vector<unsigned char> tail;
    // Walks the chunks after the 8-byte signature. Each takes 12 bytes besides its data: length,
    // type and CRC of 4 each. Chunks before the first IDAT go to `head`, those after it to `tail`,
    // and the old image data is dropped.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t size = big32(png, at);
        const bool idat = std::memcmp(&png[at + 4], "IDAT", 4) == 0;
        std::vector<unsigned char>& to = idat ? tail : (tail.empty() ? head : tail);
        if (!idat) {
            to.insert(to.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
        } else if (tail.empty()) {
            // A non-empty `tail` is what tells the loop that image data has been met, so this byte
            // is needed even though IEND has not been reached. It also makes further IDAT chunks
            // fall through without being copied.
            tail.push_back(0);  // marks the image data's place; dropped below
        }
        at += 12 + size;
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<unsigned char> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 6), Z_OK);
    // compress2 has replaced the upper bound in `packedSize` with the real length; both the data
    // and the length field below must use that one.
    packed.resize(packedSize);
    std::vector<unsigned char> chunk = {static_cast<unsigned char>(packedSize >> 24),
                                        static_cast<unsigned char>(packedSize >> 16),
                                        static_cast<unsigned char>(packedSize >> 8),
                                        static_cast<unsigned char>(packedSize), 'I', 'D', 'A', 'T'};
    chunk.insert(chunk.end(), packed.begin(), packed.end());
    // A chunk's CRC covers its type and data but not its length, hence the 4 bytes skipped.
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (const int shift : {24, 16, 8, 0}) {
        chunk.push_back(static_cast<unsigned char>(crc >> shift));
    }
    std::vector<unsigned char> out(png.begin(), png.begin() + 8);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), chunk.begin(), chunk.end());
    // Leaves out the marker byte, so `png` must hold at least one IDAT chunk.
    out.insert(out.end(), tail.begin() + 1, tail.end());
    return out;
}

// A PNG's image data, inflated.
std::vector<unsigned char> rowsOf(const std::vector<unsigned char>& png)
{
    std::vector<unsigned char> packed;
    // One zlib stream may be spread over several IDAT chunks, so their data is joined before it is
    // inflated.
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + big32(png, at)) {
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            packed.insert(packed.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8 + big32(png, at)));
        }
    }
    // Room for the largest layout, four 16-bit channels and a filter byte per row: 700 * 500 * 8 +
    // 500 = 2800500 bytes. uncompress then sets `size` to the real length, 1400500 for 8-bit RGBA.
    std::vector<unsigned char> rows(static_cast<std::size_t>(WIDTH) * HEIGHT * 8 + HEIGHT);
    uLongf size = static_cast<uLongf>(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    rows.resize(size);
    return rows;
}

TEST(PngDeflateTest, ACompressedFileIsCheckedAgainstThePictureRowForRow)
{
    const Layout& layout = LAYOUTS[1];
    const std::size_t stride = static_cast<std::size_t>(WIDTH) * 4 + 1;
    const std::vector<unsigned char> stored = storedPng(layout, picture(layout.channels));
    const std::vector<unsigned char> png = compressPng(stored, 3);
    ASSERT_FALSE(png.empty());
    EXPECT_TRUE(samePngImage(png, stored, 3));
    // Identical rows in a different stream must pass. This also shows that withImageData builds an
    // acceptable file, so the refusals below come from the damaged rows and not from the
    // rebuilding.
    EXPECT_TRUE(samePngImage(withImageData(png, rowsOf(png)), stored, 3)) << "another stream of the same rows";

    const std::vector<unsigned char> filtered = rowsOf(png);
    ASSERT_EQ(filtered.size(), stride * HEIGHT);
    // Row 7 under another filter's name, a byte of row 300 changed, the last row lost, a row too many.
    std::vector<unsigned char> wrongFilter = filtered;
    // Stays within PNG's filter types 0 to 4 (4 becomes 0), so the type is valid and only the
    // resulting pixels can give the change away.
    wrongFilter[7 * stride] = static_cast<unsigned char>((wrongFilter[7 * stride] + 1) % 5);
    std::vector<unsigned char> wrongByte = filtered;
    // Byte 0 of a row is its filter type, so byte 99 lies among the filtered samples.
    wrongByte[300 * stride + 99] ^= 0x10;
    const std::vector<unsigned char> short1(filtered.begin(), filtered.end() - static_cast<std::ptrdiff_t>(stride));
    std::vector<unsigned char> long1 = filtered;
    long1.insert(long1.end(), filtered.begin(), filtered.begin() + static_cast<std::ptrdiff_t>(stride));
    std::vector<unsigned char> badCrc = png;
    for (std::size_t at = 8; at + 12 <= badCrc.size(); at += 12 + big32(badCrc, at)) {
        if (std::memcmp(&badCrc[at + 4], "IDAT", 4) == 0) {
            // The CRC follows the data, at 8 + length from the chunk's start. The image data
            // itself stays intact, so only a check of the CRC can notice this.
            badCrc[at + 8 + big32(badCrc, at)] ^= 1;
            break;
        }
    }
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> faults = {
        {"a row's filter type changed", withImageData(png, wrongFilter)},
        {"a filtered byte changed", withImageData(png, wrongByte)},
        {"the last row missing", withImageData(png, short1)},
        {"a row too many", withImageData(png, long1)},
        {"an image data chunk's CRC wrong", badCrc},
    };
    for (const auto& [name, bytes] : faults) {
        EXPECT_FALSE(samePngImage(bytes, stored, 3)) << name;
    }
}

TEST(PngDeflateTest, WhatIsNotAWholePngIsLeftAlone)
{
    const std::vector<unsigned char> stored = storedPng(LAYOUTS[1], picture(LAYOUTS[1].channels));
    // Where the image data starts: the first IDAT chunk's type.
    std::size_t idat = 0;
    // Scans byte by byte from behind the signature; 0 can stand for "not found" because no match
    // can lie there. The chunk's length is the 4 bytes before the position found, its data starts
    // 4 bytes after.
    for (std::size_t i = 8; i + 4 <= stored.size() && idat == 0; ++i) {
        idat = std::memcmp(&stored[i], "IDAT", 4) == 0 ? i : 0;
    }
    ASSERT_NE(idat, 0u);
    // Stored image data makes up nearly the whole file, so the middle falls inside it.
    std::vector<unsigned char> cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(stored.size() / 2));
    std::vector<unsigned char> badSignature = stored;
    badSignature[1] = 'Q';
    std::vector<unsigned char> brokenStream = stored;
    brokenStream[idat + 4] ^= 0xff;  // the zlib header of the image data
    std::vector<unsigned char> overlongChunk = stored;
    overlongChunk[idat - 4] = 0x7f;  // the first IDAT's length, beyond the file's end
    // Ends exactly before the first IDAT's length field, so the chunks that remain are all
    // complete.
    std::vector<unsigned char> noImageData(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(idat - 4));
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        {"empty", {}},
        {"cut in its image data", cut},
        {"a wrong signature", badSignature},
        {"a damaged stream", brokenStream},
        {"a chunk longer than the file", overlongChunk},
        {"no image data", noImageData},
    };
    for (const auto& [name, bytes] : cases) {
        // An empty result is how compressPng refuses; the caller then still has its own bytes.
        EXPECT_TRUE(compressPng(bytes, 2).empty()) << name;
    }
}

}  // namespace
}  // namespace udn::render
