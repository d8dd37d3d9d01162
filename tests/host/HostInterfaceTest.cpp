// Our declarations of the host interface carry the host's names and numbers where the plug-in's behaviour is
// written in them. The command tests use the declared names, so they hold for any layer; these pin our layer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/FourCc.h"
#include "host/interface/Host.h"

namespace {

TEST(HostInterfaceTest, SuitesCarryTheHostsNamesAndVersions)
{
    struct Row {
        const char* name;
        A_long version;
        const char* hostName;
        A_long hostVersion;
    };
    const Row rows[] = {
        {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, "PF Param Utils Suite", 3},
        {kPFWorldSuite, kPFWorldSuiteVersion2, "PF World Suite", 2},
        {kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, "PF GPU Device Suite", 1},
        {kPFIterate8Suite, kPFIterate8SuiteVersion2, "PF Iterate8 Suite", 2},
        {kPFIterate8Suite, kPFIterate8SuiteVersion1, "PF Iterate8 Suite", 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(std::string(row.name), row.hostName);
        EXPECT_EQ(row.version, row.hostVersion) << row.hostName;
    }
}

TEST(HostInterfaceTest, ValuesTheHostDefines)
{
    EXPECT_EQ(PF_Quality_LO, 0);
    EXPECT_EQ(PF_Quality_HI, 1);
    EXPECT_EQ(PF_GPU_Framework_NONE, 0);
    EXPECT_EQ(PF_GPU_Framework_OPENCL, 1);
    EXPECT_EQ(PF_GPU_Framework_CUDA, 3);
    EXPECT_EQ(PF_RenderOutputFlag_GPU_RENDER_POSSIBLE, 2);
}

// The interface writes the pixel formats' codes as numbers, so it needs nothing outside itself; these are the
// host's four characters.
TEST(HostInterfaceTest, PixelFormatsAreTheHostsFourCharacterCodes)
{
    EXPECT_EQ(PF_PixelFormat_ARGB32, udnFourCc('a', 'r', 'g', 'b'));
    EXPECT_EQ(PF_PixelFormat_ARGB64, udnFourCc('a', 'r', '6', '4'));
    EXPECT_EQ(PF_PixelFormat_ARGB128, udnFourCc('a', 'r', '1', '2'));
    EXPECT_EQ(PF_PixelFormat_GPU_BGRA128, udnFourCc('@', 'B', 'g', 'r'));
    EXPECT_EQ(PF_PixelFormat_INVALID, udnFourCc('b', 'a', 'd', 'f'));
}

// The host's CPU pixels are alpha first, then red, green, blue, at every depth.
template <typename Pixel, typename Channel>
void expectAlphaFirst()
{
    EXPECT_EQ(sizeof(Pixel), 4 * sizeof(Channel));
    EXPECT_EQ(offsetof(Pixel, alpha), 0 * sizeof(Channel));
    EXPECT_EQ(offsetof(Pixel, red), 1 * sizeof(Channel));
    EXPECT_EQ(offsetof(Pixel, green), 2 * sizeof(Channel));
    EXPECT_EQ(offsetof(Pixel, blue), 3 * sizeof(Channel));
}

TEST(HostInterfaceTest, PixelsAreAlphaFirst)
{
    expectAlphaFirst<PF_Pixel8, std::uint8_t>();
    expectAlphaFirst<PF_Pixel16, std::uint16_t>();
    expectAlphaFirst<PF_PixelFloat, float>();
}

}  // namespace
