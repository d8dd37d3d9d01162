// The read-back check of a file a writer wrote itself: a whole file passes, and a file with a hole of zeros
// (what a writer that ignores a failed write leaves on a full disk) or cut short does not, whatever sample
// types were handed and stored.
#include "renderer/files/ReadBack.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

constexpr int WIDTH = 96;
constexpr int HEIGHT = 64;
constexpr int CHANNELS = 4;

// Writes `samples` (of type `given`) as a `stored` file at `path`; returns what the writer stores.
ImageSpec writeFile(const std::string& path, TypeDesc stored, TypeDesc given, const void* samples)
{
    ImageSpec spec(WIDTH, HEIGHT, CHANNELS, stored);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    EXPECT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    const ImageSpec written = out->spec();
    EXPECT_TRUE(out->write_image(given, samples));
    EXPECT_TRUE(out->close());
    return written;
}

// Zeros over `count` bytes from the middle of the file, as a hole reads.
void zeroMiddle(const std::string& path, std::size_t count)
{
    const std::size_t size = std::filesystem::file_size(path);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size / 2));
    const std::vector<char> zeros(count, 0);
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

TEST(ReadBackTest, AFileWithAHoleOrCutShortIsNotThePictureHanded)
{
    struct Row {
        const char* ext;
        const char* format;
        TypeDesc stored;
        TypeDesc given;
    };
    const Row rows[] = {
        {"sgi", "sgi", TypeDesc::UINT8, TypeDesc::UINT8},
        {"sgi", "sgi", TypeDesc::UINT16, TypeDesc::FLOAT},
        {"fits", "fits", TypeDesc::FLOAT, TypeDesc::UINT16},
        {"tif", "tiff", TypeDesc::HALF, TypeDesc::FLOAT},
        {"tif", "tiff", TypeDesc::UINT8, TypeDesc::UINT16},
    };
    test::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.format) + " " + row.stored.c_str() + " from " + row.given.c_str());
        // No sample is zero, so a hole anywhere in the pixels shows.
        std::vector<float> values(static_cast<std::size_t>(WIDTH) * HEIGHT * CHANNELS);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<float>(1 + (i * 37) % 250) / 255.0f;
        }
        std::vector<unsigned char> given(values.size() * row.given.size());
        ASSERT_TRUE(OIIO::convert_pixel_values(TypeDesc::FLOAT, values.data(), row.given, given.data(),
                                               static_cast<int>(values.size())));
        const HandedSamples handed{given.data(), row.given};
        const std::string path = dir.path(std::string("f.") + row.ext);

        const ImageSpec written = writeFile(path, row.stored, row.given, given.data());
        EXPECT_EQ(readBackProblem(row.format, path, written, &handed), "");

        zeroMiddle(path, 512);
        EXPECT_NE(readBackProblem(row.format, path, written, &handed), "") << "a hole of zeros";
        // Without the samples only the size is checked: the hole passes, as it did before.
        EXPECT_EQ(readBackProblem(row.format, path, written, nullptr), "");

        writeFile(path, row.stored, row.given, given.data());
        std::filesystem::resize_file(path, std::filesystem::file_size(path) * 2 / 3);
        EXPECT_NE(readBackProblem(row.format, path, written, &handed), "") << "cut short";
    }
}

}  // namespace
}  // namespace udn::render
