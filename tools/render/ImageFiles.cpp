// OpenImageIO reading and writing, channel mapping and the alpha convention at the file boundary.
#include "tools/render/ImageFiles.h"

#include <OpenImageIO/imageio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "tools/render/HostValues.h"
#include "tools/render/RenderErrors.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

TypeDesc channelType(int depth)
{
    return depth == 8 ? TypeDesc::UINT8 : depth == 16 ? TypeDesc::UINT16 : TypeDesc::FLOAT;
}

std::string oneLine(std::string text)
{
    for (char& ch : text) {
        if (ch == '\n' || ch == '\r') {
            ch = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Which file channels feed the host's red, green, blue and alpha; -1 alpha means opaque.
struct ChannelMap {
    int r, g, b, a;
};

ChannelMap mapChannels(const ImageSpec& spec)
{
    const int n = spec.nchannels;
    int alpha = spec.alpha_channel;
    if (n <= 2) {
        if (alpha < 0 && n == 2) {
            alpha = 1;
        }
        return {0, 0, 0, alpha};
    }
    if (alpha < 0 && n >= 4) {
        alpha = 3;
    }
    return {0, 1, 2, alpha};
}

template <class T>
void fillHost(HostImage& image, const std::vector<T>& samples, int nchannels, const ChannelMap& map, T full,
              bool premultiplied)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const T* px = samples.data() + (static_cast<std::size_t>(y) * image.width + x) * nchannels;
            const T a = map.a >= 0 ? px[map.a] : full;
            T rgb[3] = {px[map.r], px[map.g], px[map.b]};
            for (T& c : rgb) {
                if (premultiplied) {
                    if constexpr (std::is_same_v<T, float>) {
                        c = unpremultiplyFloat(c, a);
                    } else {
                        c = static_cast<T>(unpremultiplyInt(c, a, full));
                    }
                }
            }
            const T channels[4] = {a, rgb[0], rgb[1], rgb[2]};
            for (int c = 0; c < 4; ++c) {
                if constexpr (std::is_same_v<T, std::uint16_t>) {
                    image.set<std::uint16_t>(x, y, c, fileToHost16(channels[c]));
                } else {
                    image.set<T>(x, y, c, channels[c]);
                }
            }
        }
    }
}

template <class T>
std::vector<T> fileSamples(const HostImage& image, int nchannels, T full, bool premultiplied)
{
    std::vector<T> samples(static_cast<std::size_t>(image.width) * image.height * nchannels);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            T host[4];
            for (int c = 0; c < 4; ++c) {
                if constexpr (std::is_same_v<T, std::uint16_t>) {
                    host[c] = hostToFile16(image.get<std::uint16_t>(x, y, c));
                } else {
                    host[c] = image.get<T>(x, y, c);
                }
            }
            const T a = host[HOST_A];
            T* px = samples.data() + (static_cast<std::size_t>(y) * image.width + x) * nchannels;
            for (int c = 0; c < 3; ++c) {
                T v = host[HOST_R + c];
                if (premultiplied) {
                    if constexpr (std::is_same_v<T, float>) {
                        v = premultiplyFloat(v, a);
                    } else {
                        v = static_cast<T>(premultiplyInt(v, a, full));
                    }
                }
                px[c] = v;
            }
            if (nchannels == 4) {
                px[3] = a;
            }
        }
    }
    return samples;
}

std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return path.substr(dot);
}

// A name beside the target that keeps its extension, since the writer is chosen by extension.
std::string temporaryPathFor(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string ext = extensionOf(path);
    std::string base = path.substr(dir.size());
    base = base.substr(0, base.size() - ext.size());
    return dir + "." + base + ".partial-" + std::to_string(static_cast<long>(getpid())) + ext;
}

}  // namespace

LayerFile readLayerFile(const std::string& path, int depth, AlphaMode alpha)
{
    // Without this hint OpenImageIO associates alpha on reading PNG and unassociated TIFF, which would turn
    // a transparent pixel's colour into black and change every semi-transparent value.
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    if (!in) {
        throw RenderFailure("cannot read input '" + path + "': " + oneLine(OIIO::geterror()));
    }
    const ImageSpec spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth != 1) {
        throw RenderFailure("cannot read input '" + path + "': not a 2D image");
    }
    const int fileDepth = spec.format == TypeDesc::UINT8 ? 8 : spec.format == TypeDesc::UINT16 ? 16 : 32;
    const int hostDepth = depth == 0 ? fileDepth : depth;
    const ChannelMap map = mapChannels(spec);
    const bool premultiplied =
        map.a >= 0 && (alpha == AlphaMode::Premultiplied ||
                       (alpha == AlphaMode::Auto && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 1));

    LayerFile layer{HostImage(spec.width, spec.height, hostDepth), fileDepth, premultiplied};
    const std::size_t count = static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels;
    const int n = spec.nchannels;
    auto read = [&](auto& samples) {
        if (!in->read_image(0, 0, 0, n, channelType(hostDepth), samples.data())) {
            throw RenderFailure("cannot read input '" + path + "': " + oneLine(in->geterror()));
        }
    };
    if (hostDepth == 8) {
        std::vector<std::uint8_t> samples(count);
        read(samples);
        fillHost<std::uint8_t>(layer.image, samples, n, map, 255, premultiplied);
    } else if (hostDepth == 16) {
        std::vector<std::uint16_t> samples(count);
        read(samples);
        fillHost<std::uint16_t>(layer.image, samples, n, map, 65535, premultiplied);
    } else {
        std::vector<float> samples(count);
        read(samples);
        fillHost<float>(layer.image, samples, n, map, 1.0f, premultiplied);
    }
    return layer;
}

void checkOutputFormat(const std::string& path)
{
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) {
        OIIO::geterror();  // clears the library's pending message
        throw UsageError("no image format is known for output '" + path + "'");
    }
}

void writeResultFile(const std::string& path, const HostImage& image, const ResultPlacement& placement,
                     AlphaMode alpha)
{
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) {
        throw RenderFailure("cannot write output '" + path + "': " + oneLine(OIIO::geterror()));
    }
    const bool exr = std::string(out->format_name()) == "openexr";
    const int nchannels = out->supports("alpha") ? 4 : 3;
    const bool premultiplied =
        nchannels == 4 && (alpha == AlphaMode::Premultiplied || (alpha == AlphaMode::Auto && exr));

    // 16-bit results go to EXR as float: half floats cannot hold 16-bit values. Float results go to PNG as
    // 16-bit, its deepest type, where the library would otherwise choose 8 bits.
    TypeDesc stored = exr ? TypeDesc::FLOAT : channelType(image.depth);
    if (image.depth == 32 && std::string(out->format_name()) == "png") {
        stored = TypeDesc::UINT16;
    }
    ImageSpec spec(image.width, image.height, nchannels, stored);
    spec.x = placement.originX;
    spec.y = placement.originY;
    spec.full_x = 0;
    spec.full_y = 0;
    spec.full_width = placement.layerWidth;
    spec.full_height = placement.layerHeight;
    spec.channelnames = nchannels == 4 ? std::vector<std::string>{"R", "G", "B", "A"}
                                       : std::vector<std::string>{"R", "G", "B"};
    spec.alpha_channel = nchannels == 4 ? 3 : -1;
    // Samples are written as given: the convention was applied above, and without this OpenImageIO would
    // divide PNG colour by alpha once more.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    // Formats without signed origins (TIFF) lose a negative origin; the description keeps the rectangle.
    spec.attribute("ImageDescription", "undulon-render rect " + std::to_string(placement.originX) + " " +
                                           std::to_string(placement.originY) + " " +
                                           std::to_string(placement.originX + image.width) + " " +
                                           std::to_string(placement.originY + image.height));

    const std::string temporary = temporaryPathFor(path);
    auto fail = [&](const std::string& why) {
        std::remove(temporary.c_str());
        throw RenderFailure("cannot write output '" + path + "': " + oneLine(why));
    };
    if (!out->open(temporary, spec)) {
        fail(out->geterror());
    }
    bool written = false;
    if (image.depth == 8) {
        const auto samples = fileSamples<std::uint8_t>(image, nchannels, 255, premultiplied);
        written = out->write_image(TypeDesc::UINT8, samples.data());
    } else if (image.depth == 16) {
        const auto samples = fileSamples<std::uint16_t>(image, nchannels, 65535, premultiplied);
        written = out->write_image(TypeDesc::UINT16, samples.data());
    } else {
        const auto samples = fileSamples<float>(image, nchannels, 1.0f, premultiplied);
        written = out->write_image(TypeDesc::FLOAT, samples.data());
    }
    if (!written) {
        const std::string why = out->geterror();
        out->close();
        fail(why);
    }
    if (!out->close()) {
        fail(out->geterror());
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        fail(std::string("cannot rename the finished file into place: ") + std::strerror(errno));
    }
}

}  // namespace udn::render
