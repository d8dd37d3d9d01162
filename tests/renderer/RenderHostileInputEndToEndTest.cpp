// The built undulon-render against inputs an attacker or a damaged disk brings: coordinates at the edge of
// 32 bits, sizes a format cannot hold, claimed sizes beyond memory, damaged files. Each ends in one line
// naming the file and no output, or in a picture with a warning naming the file; never in a crash.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
        if (row.keepsOrigin) {
            EXPECT_EQ(spec.x, 20000001 + l);
            EXPECT_EQ(spec.y, 7 + t);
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
                           Row{"webp", 16384, "'webp' files hold at most 16383 x 16383 pixels"}}) {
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

// AddressSanitizer reserves far more address space than any cap below leaves.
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
    // With 2 GiB of address space, the 3.2 GB it would need are refused up front, and said.
    const ProgramRun capped = runProgram({input, dir.path("out.png")}, scratch.path(""), {}, -1, true, 2 * GIB);
    EXPECT_EQ(capped.exitCode, 1) << capped.err;
    EXPECT_NE(capped.err.find("cannot read input '" + input + "': 20000 x 20000 pixels need 3.2 GB to render, "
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
    for (const long long cap : {GIB / 2, GIB * 3 / 4, GIB, GIB * 3 / 2}) {
        SCOPED_TRACE(cap);
        const std::string out = dir.path("out.exr");
        const ProgramRun run = runProgram({input, out}, scratch.path(""), {}, -1, true, cap);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "exit " << run.exitCode << " signal " << run.signal;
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

}  // namespace
}  // namespace udn::render
