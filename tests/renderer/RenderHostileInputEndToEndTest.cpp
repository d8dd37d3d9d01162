// The built undulon-render against inputs an attacker or a damaged disk brings: coordinates at the edge of
// 32 bits, sizes a format cannot hold, claimed sizes beyond memory, damaged files, devices, pipes and
// animations. Each ends in one line naming the file and no output, or in a picture with a warning naming the
// file; never in a crash or a hang.
#include <gtest/gtest.h>
#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/renderer/RunProgram.h"
#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;
using test::lineCount;
using test::ProgramRun;
using test::runProgram;
using test::TempDir;

void writeAt(const std::string& path, int w, int h, int x, int y)
{
    const bool png = path.size() > 4 && path.substr(path.size() - 4) == ".png";
    ImageSpec spec(w, h, 4, png ? TypeDesc::UINT8 : TypeDesc::HALF);
    spec.x = x;
    spec.y = y;
    spec.full_x = x;
    spec.full_y = y;
    std::vector<float> samples(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(i % 13) / 13.0f;
    }
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, samples.data()));
    ASSERT_TRUE(out->close());
}

std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A valid PNG whose oFFs chunk (written here, after IHDR) places the layer at x, y.
void writePngAt(const std::string& path, int w, int h, std::int32_t x, std::int32_t y)
{
    writeAt(path, w, h, 0, 0);
    std::string png = test::readWhole(path);
    const std::string body = "oFFs" + bigEndian(static_cast<std::uint32_t>(x)) +
                             bigEndian(static_cast<std::uint32_t>(y)) + std::string(1, '\0');
    const std::size_t afterHeader = 8 + 4 + 4 + 13 + 4;
    png.insert(afterHeader, bigEndian(9) + body + bigEndian(crc32(body)));
    std::ofstream(path, std::ios::binary) << png;
}

std::string pngChunk(const std::string& type, const std::string& body)
{
    return bigEndian(static_cast<std::uint32_t>(body.size())) + type + body + bigEndian(crc32(type + body));
}

// An animated PNG of `frames` frames, each the picture of a still PNG written by the image library: its
// default image is the first frame, the others follow as fdAT chunks.
void writeAnimatedPng(const std::string& path, int frames)
{
    writeAt(path, 16, 8, 0, 0);
    const std::string still = test::readWhole(path);
    std::string ihdr;
    std::string data;
    for (std::size_t at = 8; at + 12 <= still.size();) {
        const std::uint32_t length = (std::uint32_t(std::uint8_t(still[at])) << 24) |
                                     (std::uint32_t(std::uint8_t(still[at + 1])) << 16) |
                                     (std::uint32_t(std::uint8_t(still[at + 2])) << 8) | std::uint8_t(still[at + 3]);
        const std::string type = still.substr(at + 4, 4);
        if (type == "IHDR") {
            ihdr = still.substr(at, 12 + length);
        } else if (type == "IDAT") {
            data += still.substr(at + 8, length);
        }
        at += 12 + length;
    }
    auto frameControl = [](std::uint32_t sequence) {
        return pngChunk("fcTL", bigEndian(sequence) + bigEndian(16) + bigEndian(8) + bigEndian(0) + bigEndian(0) +
                                    std::string("\0\1\0\x18\0\0", 6));
    };
    std::string png = still.substr(0, 8) + ihdr + pngChunk("acTL", bigEndian(frames) + bigEndian(0)) +
                      frameControl(0) + pngChunk("IDAT", data);
    std::uint32_t sequence = 1;
    for (int k = 1; k < frames; ++k) {
        png += frameControl(sequence++);
        png += pngChunk("fdAT", bigEndian(sequence++) + data);
    }
    png += pngChunk("IEND", "");
    std::ofstream(path, std::ios::binary) << png;
}

// A deep EXR: one sample of R, G, B, A and Z in each pixel.
void writeDeepExr(const std::string& path)
{
    ImageSpec spec(4, 3, 5, TypeDesc::FLOAT);
    spec.channelnames = {"R", "G", "B", "A", "Z"};
    spec.alpha_channel = 3;
    spec.z_channel = 4;
    spec.deep = true;
    OIIO::DeepData deep(spec);
    for (int p = 0; p < 12; ++p) {
        deep.set_samples(p, 1);
        for (int c = 0; c < 5; ++c) {
            deep.set_deep_value(p, c, 0, 0.5f);
        }
    }
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_deep_image(deep)) << out->geterror();
    ASSERT_TRUE(out->close());
}

class RenderHostileInputEndToEndTest : public ::testing::Test {
protected:
    TempDir in;
    TempDir dir;
    TempDir scratch;
};

TEST_F(RenderHostileInputEndToEndTest, CoordinatesBeyondTheAcceptedRangeAreRefusedBeforeRendering)
{
    // A PNG's oFFs chunk puts the layer near the top of 32 bits.
    const std::string input = in.path("far.png");
    writePngAt(input, 256, 192, 0, 2147450000);
    for (const char* ext : {"tif", "rla", "png", "exr"}) {
        SCOPED_TRACE(ext);
        const ProgramRun run = runProgram({input, dir.path(std::string("out.") + ext)}, scratch.path(""));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("cannot read input '" + input + "'"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the renderer accepts"), std::string::npos) << run.err;
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST_F(RenderHostileInputEndToEndTest, InputsThatAreNotOneFlatImageFileAreRefusedInOneLine)
{
    // The image library's format probe reads a device to no end, and waits for a pipe's writer forever.
    const std::string fifo = in.path("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string animated = in.path("animated.png");
    writeAnimatedPng(animated, 5);
    const std::string deep = in.path("deep.exr");
    writeDeepExr(deep);
    struct Row {
        std::string input;
        std::string reason;
    };
    const Row rows[] = {
        {"/dev/zero", "it is a device, not an image file"},
        {"/dev/urandom", "it is a device, not an image file"},
        {fifo, "it is a pipe, not an image file"},
        {animated, "it holds several images"},
        {deep, "it is a deep image (several samples per pixel), which the renderer does not support"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const ProgramRun run = test::runProgramStoppingAHang({row.input, dir.path("out.png")}, scratch.path(""), 120);
        EXPECT_EQ(run.signal, 0) << "it hung";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("undulon-render: cannot read input '" + row.input + "': " + row.reason),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(dir.entries().empty());
    }

    // A one-frame animation is a still.
    writeAnimatedPng(animated, 1);
    const ProgramRun still = runProgram({animated, dir.path("out.png")}, scratch.path(""));
    EXPECT_EQ(still.exitCode, 0) << still.err;
    EXPECT_EQ(still.err, "");
}

TEST_F(RenderHostileInputEndToEndTest, EachFormatGetsOnlyTheOriginItCanHold)
{
    // 20,000,001 is beyond what TIFF's floats hold exactly and RLA's 16 bits hold at all; EXR keeps it.
    const std::string input = in.path("origin.exr");
    writeAt(input, 32, 24, 20000001, 7);
    struct Row {
        const char* ext;
        bool keepsOrigin;
    };
    for (const Row& row : {Row{"exr", true}, Row{"tif", false}, Row{"rla", false}, Row{"png", true}}) {
        SCOPED_TRACE(row.ext);
        const std::string out = dir.path(std::string("out.") + row.ext);
        const ProgramRun run = runProgram({"-v", input, out}, scratch.path(""));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        int l = 0, t = 0, r = 0, b = 0;
        ASSERT_EQ(std::sscanf(run.out.c_str(), "rect %d %d %d %d", &l, &t, &r, &b), 4) << run.out;
        std::unique_ptr<ImageInput> file = ImageInput::open(out);
        ASSERT_TRUE(file) << OIIO::geterror();
        const ImageSpec& spec = file->spec();
        EXPECT_EQ(spec.width, r - l);
        EXPECT_EQ(spec.height, b - t);
        // -v prints the rectangle the file's description holds: the result's, in the file's pixels, which
        // start at the input's data window.
        EXPECT_EQ("undulon-render " + run.out.substr(0, run.out.find('\n')),
                  spec.get_string_attribute("ImageDescription"));
        if (row.keepsOrigin) {
            EXPECT_EQ(spec.x, l);
            EXPECT_EQ(spec.y, t);
        } else {
            EXPECT_EQ(spec.x, 0);
            EXPECT_EQ(spec.y, 0);
            EXPECT_NE(run.err.find("cannot hold the result's origin"), std::string::npos) << run.err;
        }
    }
}

TEST_F(RenderHostileInputEndToEndTest, AResultTooLargeForTheFormatIsRefusedBeforeRendering)
{
    struct Row {
        const char* ext;
        int width;
        const char* message;
    };
    for (const Row& row : {Row{"jpg", 65501, "'jpeg' files hold at most 65500 x 65500 pixels"},
                           Row{"webp", 16384, "'webp' files hold at most 16383 x 16383 pixels"},
                           Row{"png", 1000001, "'png' files hold at most 1000000 x 1000000 pixels"}}) {
        SCOPED_TRACE(row.ext);
        const std::string input = in.path("wide.exr");
        writeAt(input, row.width, 2, 0, 0);
        const std::string out = dir.path(std::string("out.") + row.ext);
        const ProgramRun run = runProgram({input, out}, scratch.path(""));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("cannot write output '" + out + "': " + row.message), std::string::npos) << run.err;
        EXPECT_TRUE(dir.entries().empty());
    }
}

std::string littleEndian(std::uint32_t v, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        text += static_cast<char>(v >> (8 * i));
    }
    return text;
}

// An uncompressed 8-bit RGB TIFF with its directory first and its strips after it, as many writers lay it
// out (OpenImageIO puts the directory last, where a cut file loses it and fails to open).
std::string directoryFirstTiff(int w, int h, const std::vector<unsigned char>& rgb)
{
    const int rows = 16;
    const int strips = h / rows;
    const std::uint32_t entries = 10;
    const std::uint32_t offsetsAt = 8 + 2 + entries * 12 + 4;
    const std::uint32_t countsAt = offsetsAt + 4 * strips;
    const std::uint32_t bitsAt = countsAt + 4 * strips;
    const std::uint32_t dataAt = bitsAt + 6;
    const std::uint32_t strip = static_cast<std::uint32_t>(w) * 3 * rows;
    auto shortEntry = [](int tag, std::uint32_t value) {
        return littleEndian(tag, 2) + littleEndian(3, 2) + littleEndian(1, 4) + littleEndian(value, 4);
    };
    auto entry = [](int tag, int type, std::uint32_t count, std::uint32_t value) {
        return littleEndian(tag, 2) + littleEndian(type, 2) + littleEndian(count, 4) + littleEndian(value, 4);
    };
    std::string tiff = "II*" + std::string(1, '\0') + littleEndian(8, 4) + littleEndian(entries, 2);
    tiff += shortEntry(256, w) + shortEntry(257, h) + entry(258, 3, 3, bitsAt) + shortEntry(259, 1) +
            shortEntry(262, 2) + entry(273, 4, strips, offsetsAt) + shortEntry(277, 3) + shortEntry(278, rows) +
            entry(279, 4, strips, countsAt) + shortEntry(284, 1) + littleEndian(0, 4);
    for (int i = 0; i < strips; ++i) {
        tiff += littleEndian(dataAt + i * strip, 4);
    }
    for (int i = 0; i < strips; ++i) {
        tiff += littleEndian(strip, 4);
    }
    tiff += littleEndian(8, 2) + littleEndian(8, 2) + littleEndian(8, 2);
    return tiff + std::string(rgb.begin(), rgb.end());
}

TEST_F(RenderHostileInputEndToEndTest, ADamagedInputThatStillGivesAPictureIsNamedInAWarning)
{
    // Cut files the libraries still make a picture of, filling in what is missing without a word: a JPEG cut
    // in half, and a TIFF with its directory first cut after 5000 bytes.
    std::vector<unsigned char> rgb(256 * 192 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    }
    const std::string jpeg = in.path("whole.jpg");
    {
        std::unique_ptr<ImageOutput> out = ImageOutput::create(jpeg);
        ASSERT_TRUE(out && out->open(jpeg, ImageSpec(256, 192, 3, TypeDesc::UINT8)));
        ASSERT_TRUE(out->write_image(TypeDesc::UINT8, rgb.data()));
        ASSERT_TRUE(out->close());
    }
    const std::string tiff = in.path("whole.tif");
    std::ofstream(tiff, std::ios::binary) << directoryFirstTiff(256, 192, rgb);
    struct Row {
        std::string whole;
        std::string cut;
        std::size_t keep;
    };
    const std::size_t jpegSize = test::readWhole(jpeg).size();
    for (const Row& row : {Row{jpeg, in.path("cut.jpg"), jpegSize / 2}, Row{tiff, in.path("cut.tif"), 5000}}) {
        SCOPED_TRACE(row.cut);
        std::ofstream(row.cut, std::ios::binary) << test::readWhole(row.whole).substr(0, row.keep);
        const ProgramRun run = runProgram({row.cut, dir.path("out.png")}, scratch.path(""));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("undulon-render: warning: input '" + row.cut + "' is damaged"), std::string::npos)
            << run.err;
        EXPECT_LT(run.err.size(), 400u) << run.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});

        // The whole file renders without a word.
        const ProgramRun clean = runProgram({row.whole, dir.path("clean.png")}, scratch.path(""));
        EXPECT_EQ(clean.exitCode, 0) << clean.err;
        EXPECT_EQ(clean.err, "");
        std::filesystem::remove(dir.path("out.png"));
        std::filesystem::remove(dir.path("clean.png"));
    }
}

// AddressSanitizer reserves far more address space than any cap below leaves, and its operator new ends the
// program on a request beyond its memory instead of failing it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

TEST_F(RenderHostileInputEndToEndTest, ARowTooWideForTheImageLibrarySaysWhy)
{
    if (ADDRESS_SANITIZER) {
        // Its operator new[] ends the program on the library's 46 GB request instead of failing it.
        GTEST_SKIP() << "AddressSanitizer's allocator cannot fail a request beyond its memory";
    }
    // A 60,000,000 x 1 RGB TIFF, its one strip left as a hole in a sparse file: 180 MB a row, which the
    // image library reads through a buffer of 256 rows.
    const std::string input = in.path("wide.tif");
    const std::uint32_t width = 60000000;
    std::string tiff = "II*" + std::string(1, '\0') + littleEndian(8, 4) + littleEndian(9, 2);
    const std::uint32_t data = 8 + 2 + 9 * 12 + 4;
    auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        return littleEndian(tag, 2) + littleEndian(type, 2) + littleEndian(1, 4) + littleEndian(value, 4);
    };
    tiff += entry(256, 4, width) + entry(257, 4, 1) + entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 2) +
            entry(273, 4, data) + entry(277, 3, 3) + entry(278, 4, 1) + entry(279, 4, width * 3) + littleEndian(0, 4);
    std::ofstream(input, std::ios::binary) << tiff;
    std::filesystem::resize_file(input, data + std::uintmax_t(width) * 3);
    const ProgramRun run = runProgram({input, dir.path("out.exr")}, scratch.path(""));
    ASSERT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    // Refused by our own estimate where the machine is small; otherwise by the library's buffer, said so.
    const bool ours = run.err.find("more than the") != std::string::npos;
    if (!ours) {
        EXPECT_NE(run.err.find("cannot read input '" + input + "': its rows of 60000000 pixels are 180 MB each, "
                               "and the image library reads rows over 64 MB 256 at a time (46.1 GB)"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(RenderHostileInputEndToEndTest, AWholeFileRendersWithoutAWarning)
{
    // Files the renderer wrote itself, read back as inputs: none is damaged.
    const std::string source = in.path("source.png");
    writeAt(source, 48, 32, 0, 0);
    for (const char* ext : {"webp", "png", "tif", "jpg", "exr"}) {
        SCOPED_TRACE(ext);
        const std::string written = in.path(std::string("written.") + ext);
        ASSERT_EQ(runProgram({source, written}, scratch.path("")).exitCode, 0);
        const ProgramRun run = runProgram({written, dir.path("out.png")}, scratch.path(""));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::filesystem::remove(dir.path("out.png"));
    }
}

constexpr long long GIB = 1LL << 30;

TEST_F(RenderHostileInputEndToEndTest, AClaimedSizeBeyondMemoryIsRefusedBeforeAllocating)
{
    // A header claiming 20000 x 20000 RGBA pixels and an empty compressed stream: 65 bytes.
    const std::string idat = "IDAT" + std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    std::string ihdr = "IHDR" + bigEndian(20000) + bigEndian(20000) + std::string("\x08\x06\0\0\0", 5);
    const std::string input = in.path("claims.png");
    std::ofstream(input, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << bigEndian(13) << ihdr
                                           << bigEndian(crc32(ihdr)) << bigEndian(8) << idat
                                           << bigEndian(crc32(idat)) << bigEndian(0) << "IEND"
                                           << bigEndian(crc32("IEND"));
    // Without a cap it fails at the first rows, naming the file.
    const ProgramRun plain = runProgram({input, dir.path("out.png")}, scratch.path(""));
    EXPECT_EQ(plain.exitCode, 1) << plain.err;
    EXPECT_EQ(lineCount(plain.err), 1) << plain.err;
    EXPECT_NE(plain.err.find("cannot read input '" + input + "'"), std::string::npos) << plain.err;
    if (ADDRESS_SANITIZER) {
        GTEST_SKIP() << "address-space caps do not apply under AddressSanitizer";
    }
    // With 2 GiB of address space, the 19.3 GB it would need are refused up front, and said.
    const ProgramRun capped = runProgram({input, dir.path("out.png")}, scratch.path(""), {}, -1, true, 2 * GIB);
    EXPECT_EQ(capped.exitCode, 1) << capped.err;
    EXPECT_NE(capped.err.find("cannot read input '" + input + "': 20000 x 20000 pixels need 19.3 GB to render, "
                              "more than the 2.1 GB this process may use"),
              std::string::npos)
        << capped.err;
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(RenderHostileInputEndToEndTest, RunningOutOfMemoryNamesTheFileAndItsSize)
{
    if (ADDRESS_SANITIZER) {
        GTEST_SKIP() << "address-space caps do not apply under AddressSanitizer";
    }
    const std::string input = in.path("big.exr");
    writeAt(input, 3000, 2000, 0, 0);
    int failed = 0;
    // Caps every 64 MB: each step of the run (reading, handing the layer to the plug-in, rendering, writing)
    // is the first to run out of memory under one of them. None may end the process otherwise, whatever
    // threads the image libraries would start on a machine with many processors.
    for (long long cap = GIB / 2; cap <= GIB * 3 / 2; cap += GIB / 16) {
        SCOPED_TRACE(cap);
        const std::string out = dir.path("out.exr");
        const ProgramRun run = runProgram({input, out}, scratch.path(""), {}, -1, true, cap);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << "exit " << run.exitCode << " signal " << run.signal << ": " << run.err;
        if (run.exitCode == 1) {
            ++failed;
            EXPECT_EQ(lineCount(run.err), 1) << run.err;
            const bool namesFile = run.err.find("'" + input + "'") != std::string::npos ||
                                   run.err.find("'" + out + "'") != std::string::npos;
            EXPECT_TRUE(namesFile) << run.err;
            EXPECT_NE(run.err.find("3000 x 2000"), std::string::npos) << run.err;
        }
        std::filesystem::remove(out);
    }
    EXPECT_GE(failed, 1) << "no cap was tight enough to fail";
}

// A picture of `channels` channels of one sample type, a smooth gradient that writes quickly.
void writeSmooth(const std::string& path, int w, int h, int channels, TypeDesc type)
{
    ImageSpec spec(w, h, channels, type);
    spec.attribute("png:compressionLevel", 1);
    spec.attribute("compression", "zip");
    std::vector<float> row(static_cast<std::size_t>(w) * channels);
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    for (int y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<float>((i / channels + static_cast<std::size_t>(y)) % 256) / 255.0f;
        }
        ASSERT_TRUE(out->write_scanline(y, 0, TypeDesc::FLOAT, row.data()));
    }
    ASSERT_TRUE(out->close());
}

TEST_F(RenderHostileInputEndToEndTest, TheMemoryGuardCountsAtLeastWhatARunHolds)
{
    if (ADDRESS_SANITIZER) {
        GTEST_SKIP() << "address-space caps do not apply under AddressSanitizer";
    }
    // Runs that hold far more than their colour planes: every channel of a many-channel file, a PNG read
    // whole and written as TIFF, a small layer grown into a large result. Each run's peak is measured
    // without a cap; under a cap below it, the run is refused before the work with the memory it would
    // need, which is at least that peak.
    struct Row {
        const char* name;
        const char* input;
        int width, height, channels;
        TypeDesc type;
        std::vector<std::string> options;
        const char* output;
        const char* refusal;  // what the refusal says before the size
    };
    const Row rows[] = {
        {"200 channels", "many.exr", 1024, 1024, 200, TypeDesc::HALF, {}, "out.exr", "pixels of 200 channels need"},
        {"a large PNG written as TIFF", "large.png", 6000, 6000, 3, TypeDesc::UINT8, {}, "out.tif", "pixels need"},
        {"a result grown by the wave", "small.png", 160, 120, 4, TypeDesc::UINT8,
         {"--wave-height", "6000", "--direction", "45"}, "out.png", "pixel result would need"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string input = in.path(row.input);
        writeSmooth(input, row.width, row.height, row.channels, row.type);
        std::vector<std::string> args = row.options;
        args.push_back(input);
        args.push_back(dir.path(row.output));
        const ProgramRun free = runProgram(args, scratch.path(""));
        ASSERT_EQ(free.exitCode, 0) << free.err;
        const double peak = static_cast<double>(free.maxResidentKb) * 1024;
        std::filesystem::remove(dir.path(row.output));

        const ProgramRun capped = runProgram(args, scratch.path(""), {}, -1, true, GIB * 3 / 2);
        EXPECT_EQ(capped.exitCode, 1) << capped.err;
        EXPECT_EQ(lineCount(capped.err), 1) << capped.err;
        EXPECT_TRUE(capped.err.find("'" + input + "'") != std::string::npos ||
                    capped.err.find("'" + dir.path(row.output) + "'") != std::string::npos)
            << capped.err;
        const std::size_t at = capped.err.find(std::string(row.refusal) + " ");
        if (at == std::string::npos) {
            ADD_FAILURE() << "not refused with the memory it needs: " << capped.err;
            continue;
        }
        const double need = std::stod(capped.err.substr(at + std::strlen(row.refusal) + 1)) *
                            (capped.err.find(" GB to render", at) != std::string::npos ? 1e9 : 1e6);
        // Sizes are said to a tenth of a gigabyte.
        EXPECT_GE(need + 0.05e9, peak) << capped.err << "; the run held " << peak / 1e9 << " GB";
        EXPECT_TRUE(dir.entries().empty());
    }
}

}  // namespace
}  // namespace udn::render
