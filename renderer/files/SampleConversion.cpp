// Channel mapping, sample range and alpha convention between files and host worlds.
#include "renderer/files/SampleConversion.h"

#include <type_traits>

#include "renderer/files/HostValues.h"
#include "renderer/files/ImageFiles.h"

namespace udn::render {
namespace {

template <class T>
constexpr T fullScale()
{
    if constexpr (std::is_same_v<T, float>) {
        return 1.0f;
    } else {
        return static_cast<T>(std::is_same_v<T, std::uint8_t> ? 255 : 65535);
    }
}

}  // namespace

ChannelMap mapChannels(int nchannels, int alphaChannel)
{
    int alpha = alphaChannel;
    if (nchannels <= 2) {
        if (alpha < 0 && nchannels == 2) {
            alpha = 1;
        }
        return {0, 0, 0, alpha};
    }
    if (alpha < 0 && nchannels >= 4) {
        alpha = 3;
    }
    return {0, 1, 2, alpha};
}

template <class T>
void fillHost(HostImage& image, const T* samples, int firstRow, int rows, int nchannels, const ChannelMap& map,
              bool premultiplied)
{
    const T full = fullScale<T>();
    for (int y = firstRow; y < firstRow + rows; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const T* px = samples + (static_cast<std::size_t>(y - firstRow) * image.width + x) * nchannels;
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
FrameVector<T> fileSamples(const HostImage& image, int nchannels, bool premultiplied)
{
    const T full = fullScale<T>();
    FrameVector<T> samples(static_cast<std::size_t>(image.width) * image.height * nchannels);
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

template void fillHost<std::uint8_t>(HostImage&, const std::uint8_t*, int, int, int, const ChannelMap&, bool);
template void fillHost<std::uint16_t>(HostImage&, const std::uint16_t*, int, int, int, const ChannelMap&, bool);
template void fillHost<float>(HostImage&, const float*, int, int, int, const ChannelMap&, bool);
template FrameVector<std::uint8_t> fileSamples<std::uint8_t>(const HostImage&, int, bool);
template FrameVector<std::uint16_t> fileSamples<std::uint16_t>(const HostImage&, int, bool);
template FrameVector<float> fileSamples<float>(const HostImage&, int, bool);

std::vector<float> withExtraChannels(const HostImage& image, int nchannels, bool premultiplied,
                                     const ExtraChannels& extra)
{
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    const std::size_t extraCount = extra.names.size();
    const std::size_t total = static_cast<std::size_t>(nchannels) + extraCount;
    std::vector<float> all(pixels * total);
    // Colour samples at the file's depth, scaled to floats as they are interleaved with the extra channels.
    auto interleave = [&](const auto& colour, float scale) {
        for (std::size_t i = 0; i < pixels; ++i) {
            for (int c = 0; c < nchannels; ++c) {
                all[i * total + static_cast<std::size_t>(c)] =
                    static_cast<float>(colour[i * static_cast<std::size_t>(nchannels) + c]) / scale;
            }
            for (std::size_t k = 0; k < extraCount; ++k) {
                all[i * total + static_cast<std::size_t>(nchannels) + k] = extra.samples[i * extraCount + k];
            }
        }
    };
    if (image.depth == 8) {
        interleave(fileSamples<std::uint8_t>(image, nchannels, premultiplied), 255.0f);
    } else if (image.depth == 16) {
        interleave(fileSamples<std::uint16_t>(image, nchannels, premultiplied), 65535.0f);
    } else {
        interleave(fileSamples<float>(image, nchannels, premultiplied), 1.0f);
    }
    return all;
}

}  // namespace udn::render
