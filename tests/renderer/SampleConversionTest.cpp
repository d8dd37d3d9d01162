// Which of a file's channels the render reads as colour and alpha: names where the format keeps them, the
// format's rule elsewhere, and never a channel the file does not call alpha.
#include "renderer/files/SampleConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace udn::render {
namespace {

TEST(SampleConversionTest, AlphaIsOnlyAChannelTheFileOrItsFormatCallsAlpha)
{
    struct Row {
        const char* name;
        const char* format;
        std::vector<std::string> channels;  // as the reader names them
        // -1 when the reader names none. It is a hint, not a safe index: the GIF row has 4 with
        // only channels 0 to 3.
        int readerAlpha;                    // the reader's alpha channel
        // Expected positions in channels. Grey repeats one position, so {"Y", "A"} gives 0, 0, 0
        // and alpha 1; a is -1 when there is no alpha.
        int r, g, b, a;
        // Three names without alpha, four with it. Grey is expected under R, G and B, not its own
        // Y, while layered or unrecognised channels keep the names they have in the file.
        std::vector<std::string> names;
    };
    const std::vector<std::string> rgb = {"R", "G", "B"};
    const std::vector<std::string> rgba = {"R", "G", "B", "A"};
    const Row rows[] = {
        {"RGBX TIFF", "tiff", {"R", "G", "B", "channel3"}, -1, 0, 1, 2, -1, rgb},
        {"RGBA TIFF", "tiff", rgba, 3, 0, 1, 2, 3, rgba},
        {"TIFF of two channels, neither alpha", "tiff", {"R", "G"}, -1, 0, 0, 0, -1, rgb},
        {"PNG whose fourth channel is alpha by rule", "png", rgba, -1, 0, 1, 2, 3, rgba},
        {"SGI grey and alpha its reader does not call alpha", "sgi", {"R", "G"}, -1, 0, 0, 0, 1, rgba},
        {"GIF whose reader puts alpha past its channels", "gif", rgba, 4, 0, 1, 2, 3, rgba},
        {"EXR with depth", "openexr", {"R", "G", "B", "Z"}, -1, 0, 1, 2, -1, rgb},
        {"EXR with normals", "openexr", {"R", "G", "B", "N.x", "N.y", "N.z"}, -1, 0, 1, 2, -1, rgb},
        {"EXR with alpha and depth", "openexr", {"R", "G", "B", "A", "Z"}, 3, 0, 1, 2, 3, rgba},
        {"layered EXR",
         "openexr",
         {"diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G", "specular.B"},
         -1, 0, 1, 2, -1,
         {"diffuse.R", "diffuse.G", "diffuse.B"}},
        {"layered EXR whose reader picked another layer's alpha",
         "openexr",
         {"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A", "specular.R", "specular.G", "specular.B", "specular.A"},
         7, 0, 1, 2, 3,
         {"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"}},
        {"grey EXR with depth", "openexr", {"Y", "Z"}, -1, 0, 0, 0, -1, rgb},
        {"grey EXR with alpha", "openexr", {"Y", "A"}, 1, 0, 0, 0, 1, rgba},
        {"EXR of alpha alone", "openexr", {"A"}, 0, 0, 0, 0, -1, rgb},
        {"EXR whose channels name no colour", "openexr", {"u", "v", "w", "x"}, -1, 0, 1, 2, -1, {"u", "v", "w"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The format can decide alone: channels R and G with no reader alpha give no alpha for
        // "tiff" but alpha 1 for "sgi".
        const ChannelMap map = mapChannels(row.channels, row.readerAlpha, channelRule(row.format));
        EXPECT_EQ(map.r, row.r);
        EXPECT_EQ(map.g, row.g);
        EXPECT_EQ(map.b, row.b);
        // Alpha has to belong to the layer the colour came from: with colour from diffuse at 0 to
        // 2, the reader's 7 (specular.A) gives way to diffuse.A at 3. A lone A channel is used as
        // the colour, so it leaves a at -1 although the reader calls it alpha.
        EXPECT_EQ(map.a, row.a);
        EXPECT_EQ(map.names, row.names);
    }
}

}  // namespace
}  // namespace udn::render
