// Reading a finished file back and comparing it with what its writer was handed.
#include "renderer/files/ReadBack.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// Rows read and compared at a time: about 4 MB of float samples.
int bandRows(const ImageSpec& spec)
{
    const std::size_t row = static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.nchannels) * 4;
    return static_cast<int>(std::clamp<std::size_t>((std::size_t(4) << 20) / std::max<std::size_t>(row, 1), 1,
                                                    static_cast<std::size_t>(std::max(spec.height, 1))));
}

// Rows first to first + rows - 1 of the handed samples as the file keeps them, as float: each channel turned
// into its file type, as the writer turns it, and back to float, as the reader does.
bool expectedBand(const ImageSpec& written, const HandedSamples& handed, int first, int rows,
                  std::vector<unsigned char>& native, std::vector<float>& expected)
{
    const std::size_t n = static_cast<std::size_t>(written.nchannels);
    const std::size_t pixels = static_cast<std::size_t>(written.width) * static_cast<std::size_t>(rows);
    const std::size_t size = handed.type.size();
    const auto* from = static_cast<const unsigned char*>(handed.data) +
                       static_cast<std::size_t>(first) * written.width * n * size;
    for (std::size_t c = 0; c < n; ++c) {
        const TypeDesc type = written.channelformat(static_cast<int>(c));
        native.resize(pixels * type.size());
        const bool converted =
            OIIO::convert_image(1, written.width, rows, 1, from + c * size, handed.type,
                                static_cast<OIIO::stride_t>(n * size), OIIO::AutoStride, OIIO::AutoStride,
                                native.data(), type, OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride) &&
            OIIO::convert_image(1, written.width, rows, 1, native.data(), type, OIIO::AutoStride, OIIO::AutoStride,
                                OIIO::AutoStride, expected.data() + c, TypeDesc::FLOAT,
                                static_cast<OIIO::stride_t>(n * sizeof(float)), OIIO::AutoStride,
                                OIIO::AutoStride);
        if (!converted) {
            return false;
        }
    }
    return true;
}

}  // namespace

double readBackBytes(const ImageSpec& written)
{
    // The band read, the band expected, and one channel of it in its file type (8 bytes at most).
    const double row = static_cast<double>(written.width) * (2.0 * written.nchannels * sizeof(float) + 8);
    return static_cast<double>(bandRows(written)) * row;
}

std::string readBackProblem(const std::string& format, const std::string& path, const ImageSpec& written,
                            const HandedSamples* handed)
{
    // By the format written, and by name: JPEG 2000's reader tells a codestream from a JP2 file by the
    // extension. Alpha as stored, as it was written.
    std::unique_ptr<ImageInput> in = ImageInput::create(format);
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    ImageSpec opened;
    if (!in || !in->open(path, opened, config)) {
        return in ? in->geterror() : OIIO::geterror();
    }
    const ImageSpec& spec = in->spec();
    if (spec.width != written.width || spec.height != written.height) {
        return "it does not hold the whole image";
    }
    if (handed == nullptr) {
        return {};
    }
    if (spec.nchannels != written.nchannels) {
        return "it does not hold every channel";
    }
    const int band = bandRows(written);
    const std::size_t rowSamples = static_cast<std::size_t>(written.width) * written.nchannels;
    std::vector<float> read(rowSamples * band);
    std::vector<float> expected(rowSamples * band);
    std::vector<unsigned char> native;
    for (int y = 0; y < written.height; y += band) {
        const int rows = std::min(band, written.height - y);
        if (!in->read_scanlines(0, 0, spec.y + y, spec.y + y + rows, 0, 0, spec.nchannels, TypeDesc::FLOAT,
                                read.data())) {
            return in->geterror();
        }
        if (!expectedBand(written, *handed, y, rows, native, expected)) {
            return "its samples cannot be compared";
        }
        const std::size_t count = rowSamples * static_cast<std::size_t>(rows);
        if (std::memcmp(read.data(), expected.data(), count * sizeof(float)) != 0) {
            std::size_t at = 0;
            while (at < count && std::memcmp(&read[at], &expected[at], sizeof(float)) == 0) {
                ++at;
            }
            return "its row " + std::to_string(y + at / rowSamples) + " is not the row written";
        }
    }
    return {};
}

}  // namespace udn::render
