// PNG image data compressed again in bands on several threads: whatever the number of bands, the file decodes
// to exactly the pixels and metadata written, and anything that is not a whole PNG is left alone.
#include "tools/render/PngDeflate.h"

#include <gtest/gtest.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/render/TempDir.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

constexpr int WIDTH = 700;
constexpr int HEIGHT = 500;  // 1.4 MB of RGBA rows: five bands' worth

// Noise over gradients: enough repetition for back-references that reach across band boundaries, enough
// noise that a wrong dictionary cannot go unnoticed.
std::vector<std::uint8_t> picture()
{
    std::vector<std::uint8_t> px(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
    std::uint32_t state = 12345;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            state = state * 1664525u + 1013904223u;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * WIDTH + x) * 4];
            p[0] = static_cast<std::uint8_t>(x + ((state >> 24) & 7));
            p[1] = static_cast<std::uint8_t>(y * 3);
            p[2] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2 == 0 ? 40 : state >> 16);
            p[3] = static_cast<std::uint8_t>(x < 50 ? 0 : 255);
        }
    }
    return px;
}

// The picture as a PNG whose image data is stored, not compressed, as the renderer has its writer make it.
std::vector<unsigned char> storedPng(const std::vector<std::uint8_t>& px)
{
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    std::unique_ptr<ImageOutput> out = ImageOutput::create("png");
    ImageSpec spec(WIDTH, HEIGHT, 4, TypeDesc::UINT8);
    spec.attribute("png:compressionLevel", 0);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("ImageDescription", "bands test");
    EXPECT_TRUE(out->set_ioproxy(&memory));
    EXPECT_TRUE(out->open("memory.png", spec));
    EXPECT_TRUE(out->write_image(TypeDesc::UINT8, px.data()));
    EXPECT_TRUE(out->close());
    return bytes;
}

struct Decoded {
    std::vector<std::uint8_t> pixels;
    std::string description;
    std::string error;
};

Decoded decode(const std::vector<unsigned char>& png)
{
    test::TempDir dir;
    const std::string path = dir.path("decoded.png");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    Decoded decoded;
    if (!in) {
        decoded.error = OIIO::geterror();
        return decoded;
    }
    decoded.description = in->spec().get_string_attribute("ImageDescription");
    decoded.pixels.resize(static_cast<std::size_t>(in->spec().width) * in->spec().height * 4);
    if (in->spec().width != WIDTH || in->spec().height != HEIGHT ||
        !in->read_image(0, 0, 0, 4, TypeDesc::UINT8, decoded.pixels.data())) {
        decoded.error = "size " + std::to_string(in->spec().width) + "x" + std::to_string(in->spec().height) +
                        ": " + in->geterror();
    }
    return decoded;
}

TEST(PngDeflateTest, AnyNumberOfBandsDecodesToThePixelsAndMetadataWritten)
{
    const std::vector<std::uint8_t> px = picture();
    const std::vector<unsigned char> stored = storedPng(px);
    for (const int threads : {1, 2, 3, 5, 64}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const std::vector<unsigned char> png = deflatePngInParallel(stored, threads);
        ASSERT_FALSE(png.empty());
        EXPECT_LT(png.size(), stored.size() / 2);
        const Decoded decoded = decode(png);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.description, "bands test");
        EXPECT_TRUE(decoded.pixels == px);
    }
}

TEST(PngDeflateTest, AlreadyCompressedImageDataIsCompressedAgainToTheSamePixels)
{
    const std::vector<std::uint8_t> px = picture();
    const std::vector<unsigned char> once = deflatePngInParallel(storedPng(px), 3);
    ASSERT_FALSE(once.empty());
    const std::vector<unsigned char> twice = deflatePngInParallel(once, 2);
    ASSERT_FALSE(twice.empty());
    EXPECT_TRUE(decode(twice).pixels == px);
}

TEST(PngDeflateTest, WhatIsNotAWholePngIsLeftAlone)
{
    const std::vector<unsigned char> stored = storedPng(picture());
    // Where the image data starts: the first IDAT chunk's type.
    std::size_t idat = 0;
    for (std::size_t i = 8; i + 4 <= stored.size() && idat == 0; ++i) {
        idat = std::memcmp(&stored[i], "IDAT", 4) == 0 ? i : 0;
    }
    ASSERT_NE(idat, 0u);
    std::vector<unsigned char> cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(stored.size() / 2));
    std::vector<unsigned char> badSignature = stored;
    badSignature[1] = 'Q';
    std::vector<unsigned char> brokenStream = stored;
    brokenStream[idat + 4] ^= 0xff;  // the zlib header of the image data
    std::vector<unsigned char> overlongChunk = stored;
    overlongChunk[idat - 4] = 0x7f;  // the first IDAT's length, beyond the file's end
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
        EXPECT_TRUE(deflatePngInParallel(bytes, 2).empty()) << name;
    }
}

}  // namespace
}  // namespace udn::render
