// The main job: the demo renders its stills, sequence and contact sheet without any input file.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/renderer/RunProgram.h"
#include "tests/renderer/TempDir.h"
#include "renderer/demo/DemoPicture.h"

namespace udn::render {
namespace {

std::vector<unsigned char> pixels(const std::string& path, OIIO::ImageSpec& spec)
{
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    spec = in->spec();
    std::vector<unsigned char> bytes(spec.image_bytes());
    in->read_image(0, 0, 0, spec.nchannels, spec.format, bytes.data());
    return bytes;
}

TEST(DemoTest, RendersStillsASequenceAndAContactSheet)
{
    test::TempDir dir;
    test::TempDir scratch;
    const std::string out = dir.path("demo");
    const test::ProgramRun run = test::runProgram({"--demo", out}, scratch.path(""));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("contact sheet " + out + "/contact_sheet.png"), std::string::npos) << run.out;

    int stills = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 3 && name[2] == '_' && entry.path().extension() == ".png") {
            ++stills;
        }
    }
    EXPECT_EQ(stills, 13);
    EXPECT_TRUE(std::filesystem::exists(out + "/01_wave-type-sine_wave-height-12_wave-width-60.png"));
    EXPECT_TRUE(std::filesystem::exists(out + "/12_edge-pixels-mirror_wave-height-60_wave-width-160.png"));
    EXPECT_TRUE(std::filesystem::exists(out + "/sequence/wave_0000.png"));
    EXPECT_TRUE(std::filesystem::exists(out + "/sequence/wave_0023.png"));
    EXPECT_FALSE(std::filesystem::exists(out + "/sequence/wave_0024.png"));

    OIIO::ImageSpec sheetSpec;
    const auto sheet = pixels(out + "/contact_sheet.png", sheetSpec);
    // Four columns of stills, each wider than the picture itself.
    EXPECT_GT(sheetSpec.width, 4 * DEMO_WIDTH);
    EXPECT_GT(sheetSpec.height, 4 * DEMO_HEIGHT);

    // The warp moved something, and the sequence's wave travels between frames.
    OIIO::ImageSpec a, b;
    const auto input = pixels(out + "/input.png", a);
    const auto sine = pixels(out + "/01_wave-type-sine_wave-height-12_wave-width-60.png", b);
    ASSERT_EQ(a.width, DEMO_WIDTH);
    EXPECT_NE(input, sine);
    EXPECT_NE(pixels(out + "/sequence/wave_0000.png", a), pixels(out + "/sequence/wave_0006.png", b));
}

TEST(DemoTest, ReplacesOnlyItsOwnFiles)
{
    test::TempDir dir;
    test::TempDir scratch;
    const std::string out = dir.path("demo");
    ASSERT_EQ(test::runProgram({"--demo", out}, scratch.path("")).exitCode, 0);
    // A second run into the same folder replaces what the first wrote.
    const test::ProgramRun again = test::runProgram({"--demo", out}, scratch.path(""));
    EXPECT_EQ(again.exitCode, 0) << again.err;

    // A file of one of the demo's names that the demo did not write stays, and nothing is written beside it.
    for (const std::string name : {"input.png", "contact_sheet.png", "sequence/wave_0005.png"}) {
        SCOPED_TRACE(name);
        test::TempDir mine;
        std::filesystem::create_directory(mine.path("sequence"));
        const std::string path = mine.path(name);
        std::ofstream(path) << "the user's own";
        const test::ProgramRun run = test::runProgram({"--demo", mine.path("")}, scratch.path(""));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("undulon-render: the demo folder '" + mine.path("") + "' already holds '" +
                               mine.path("") + "/" + name + "', which the demo did not write"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(test::readWhole(path), "the user's own");
        EXPECT_FALSE(std::filesystem::exists(mine.path("01_wave-type-sine_wave-height-12_wave-width-60.png")));
    }
}

}  // namespace
}  // namespace udn::render
