// File samples into host worlds and back: the channel mapping, the 16-bit range and the alpha convention
// at the file boundary (host worlds hold straight colour).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/files/FormatRules.h"
#include "renderer/files/FrameMemory.h"
#include "renderer/session/HostImage.h"

namespace udn::render {

struct ExtraChannels;

// Which file channels feed the host's red, green, blue and alpha; -1 alpha means opaque. `names` are what
// those channels are called where a format keeps names: red, green and blue, then alpha where the file has it.
struct ChannelMap {
    int r, g, b, a;
    std::vector<std::string> names;
};

// By name where the format keeps names (R, G and B of one layer, else its Y as grey, with that layer's A),
// otherwise by place (the first three channels that are not alpha, or the first as grey). Alpha is only ever
// a channel the file calls alpha (the reader's `alphaChannel`) or the one the format's rule puts there; every
// channel that feeds none of the four is an extra channel, carried through as it is.
ChannelMap mapChannels(const std::vector<std::string>& names, int alphaChannel, const ChannelRule& rule);

// Interleaved file samples of the image's sample type (uint8, uint16 or float for depth 8, 16 and 32), as
// stored, into rows firstRow to firstRow + rows - 1 of the host image; `samples` holds those rows only.
template <class T>
void fillHost(HostImage& image, const T* samples, int firstRow, int rows, int nchannels, const ChannelMap& map,
              bool premultiplied);

// The host image as interleaved file samples, 3 or 4 channels.
template <class T>
FrameVector<T> fileSamples(const HostImage& image, int nchannels, bool premultiplied);

// The result's samples as float, followed in each pixel by the extra channels as they were read.
std::vector<float> withExtraChannels(const HostImage& image, int nchannels, bool premultiplied,
                                     const ExtraChannels& extra);

}  // namespace udn::render
