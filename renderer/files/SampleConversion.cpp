// Channel mapping, sample range and alpha convention between files and host worlds.
#include "renderer/files/SampleConversion.h"

#include <algorithm>
#include <type_traits>

#include "renderer/files/HostValues.h"
#include "renderer/files/ImageFiles.h"

namespace udn::render {
namespace {

// The sample value that stands for 1.0 in T: 1.0f for float, 255 for uint8 and 65535 for uint16.
// fillHost uses it as the alpha of files without one, and both conversions use it as the integer
// range.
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

// The name search returns as soon as a layer fits; when none does, or the format keeps no names,
// the choice by place below runs instead. `names` must hold at least one channel, since the last
// fallback maps channel 0.
ChannelMap mapChannels(const std::vector<std::string>& names, int alphaChannel, const ChannelRule& rule)
{
    const int n = static_cast<int>(names.size());
    auto find = [&names](const std::string& name) {
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? -1 : static_cast<int>(at - names.begin());
    };
    // A reader may report an alpha channel beyond the file's channels (GIF's says 4 of 4).
    int alpha = alphaChannel >= 0 && alphaChannel < n ? alphaChannel : -1;
    if (rule.names) {
        // The layers in the reader's order, the unnamed one first: the first that holds a colour is rendered.
        std::vector<std::string> layers = {""};
        for (const std::string& name : names) {
            const std::size_t dot = name.rfind('.');
            if (dot != std::string::npos) {
                // The prefix keeps its dot, so "diffuse.R" gives "diffuse." and the lookups below
                // need only append a letter. A layer is pushed once for each of its channels; the
                // repeats only retry a lookup that has already failed.
                layers.push_back(name.substr(0, dot + 1));
            }
        }
        for (const std::string& layer : layers) {
            const int r = find(layer + "R"), g = find(layer + "G"), b = find(layer + "B"), y = find(layer + "Y");
            const bool colour = r >= 0 && g >= 0 && b >= 0;
            // Within one layer R, G and B win over Y. A layer with only some of the three and no Y
            // is passed over, and the search goes on to the next.
            if (colour || y >= 0) {
                const int a = find(layer + "A");
                ChannelMap map = colour ? ChannelMap{r, g, b, a, {}} : ChannelMap{y, y, y, a, {}};
                // A grey layer gets these three names too, although the file holds only its Y,
                // because the map has three colour entries to label.
                map.names = {layer + "R", layer + "G", layer + "B"};
                if (a >= 0) {
                    map.names.push_back(layer + "A");
                }
                return map;
            }
        }
    } else if (alpha < 0 && !rule.marksAlpha && (n == 2 || n >= 4)) {
        // Two channels are read as grey and alpha, four or more as three colours and alpha. With
        // five unmarked channels, alpha is 3, the colours are 0, 1 and 2, and channel 4 is left
        // over as an extra one.
        alpha = n == 2 ? 1 : 3;
    }
    std::vector<int> colour;
    for (int c = 0; c < n; ++c) {
        if (c != alpha) {
            colour.push_back(c);
        }
    }
    // A file of alpha alone (a matte) renders as grey.
    if (colour.empty()) {
        colour.push_back(0);
        // Cleared so that the matte shows as opaque grey and does not act as its own transparency
        // as well.
        alpha = -1;
    }
    // One or two colour channels both end as grey from the first. Two channels in a format that
    // marks its alpha, with none marked, give r = g = b = 0 and leave channel 1 unused here.
    ChannelMap map = colour.size() >= 3 ? ChannelMap{colour[0], colour[1], colour[2], alpha, {}}
                                        : ChannelMap{colour[0], colour[0], colour[0], alpha, {}};
    // The file's own names are kept only for three separate colour channels; a single grey
    // channel's name could not label all three.
    if (rule.names && colour.size() >= 3) {
        map.names = {names[colour[0]], names[colour[1]], names[colour[2]]};
    } else {
        map.names = {"R", "G", "B"};
    }
    if (alpha >= 0) {
        map.names.push_back(rule.names ? names[alpha] : "A");
    }
    return map;
}

// Works on a band of rows, so a file can be converted piece by piece. The samples must be
// image.width pixels wide, without padding between rows.
template <class T>
void fillHost(HostImage& image, const T* samples, int firstRow, int rows, int nchannels, const ChannelMap& map,
              bool premultiplied)
{
    const T full = fullScale<T>();
    for (int y = firstRow; y < firstRow + rows; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // y counts rows of the host image while `samples` starts at firstRow, hence the
            // subtraction. With width 100, firstRow 10 and 4 channels, pixel x = 5, y = 12 starts
            // at (2 * 100 + 5) * 4 = 820.
            const T* px = samples + (static_cast<std::size_t>(y - firstRow) * image.width + x) * nchannels;
            const T a = map.a >= 0 ? px[map.a] : full;
            T rgb[3] = {px[map.r], px[map.g], px[map.b]};
            for (T& c : rgb) {
                if (premultiplied) {
                    if constexpr (std::is_same_v<T, float>) {
                        c = unpremultiplyFloat(c, a);
                    } else {
                        // The division runs on the file's range, where `full` is the top value, so
                        // it must come before fileToHost16 below.
                        c = static_cast<T>(unpremultiplyInt(c, a, full));
                    }
                }
            }
            // Host pixels are stored alpha first, while the files handled here have colour first.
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

// The way back from fillHost, in reverse order: 16-bit samples return to the file's range first,
// and only then is colour multiplied by alpha. With 3 channels the alpha itself is dropped, but
// premultiplied colour still carries its effect.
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
                // Relies on green and blue following red directly in the host's channel order.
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

// The template bodies are in this source file, so other files can link only against the types
// instantiated here.
template void fillHost<std::uint8_t>(HostImage&, const std::uint8_t*, int, int, int, const ChannelMap&, bool);
template void fillHost<std::uint16_t>(HostImage&, const std::uint16_t*, int, int, int, const ChannelMap&, bool);
template void fillHost<float>(HostImage&, const float*, int, int, int, const ChannelMap&, bool);
template FrameVector<std::uint8_t> fileSamples<std::uint8_t>(const HostImage&, int, bool);
template FrameVector<std::uint16_t> fileSamples<std::uint16_t>(const HostImage&, int, bool);
template FrameVector<float> fileSamples<float>(const HostImage&, int, bool);

// `extra.samples` must hold one value for each extra channel of each pixel, in the image's row
// order; its size is not checked here.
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
                // With 4 colour channels and 2 extra ones, pixel 10 fills 60 to 65: colour from 40
                // to 43 of `colour`, then the extra samples 20 and 21.
                all[i * total + static_cast<std::size_t>(c)] =
                    static_cast<float>(colour[i * static_cast<std::size_t>(nchannels) + c]) / scale;
            }
            for (std::size_t k = 0; k < extraCount; ++k) {
                // Copied without scaling or premultiplying, unlike the colour beside them.
                all[i * total + static_cast<std::size_t>(nchannels) + k] = extra.samples[i * extraCount + k];
            }
        }
    };
    if (image.depth == 8) {
        interleave(fileSamples<std::uint8_t>(image, nchannels, premultiplied), 255.0f);
    } else if (image.depth == 16) {
        interleave(fileSamples<std::uint16_t>(image, nchannels, premultiplied), 65535.0f);
    } else {
        // Any depth other than 8 or 16 is taken as float, whose samples are already on the 1.0
        // scale.
        interleave(fileSamples<float>(image, nchannels, premultiplied), 1.0f);
    }
    return all;
}

}  // namespace udn::render
