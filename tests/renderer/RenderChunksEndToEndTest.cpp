// A sequence split between farm tasks, run through the built program: the chunks together give exactly the
// files of one run, a Slurm array task finds its own chunk, and --skip-existing resumes where a run stopped.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/renderer/RunProgram.h"
#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;
using test::ProgramRun;
using test::runProgram;

// Must agree with the "0-6" that render() passes and with the counts written out in the expected
// messages.
constexpr int FRAMES = 7;  // frames 0-6

// Each test starts with a finished run of the whole sequence in `dir`, files whole_0.png to
// whole_6.png, and compares its own frames with those byte for byte.
class RenderChunksEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageSpec spec(40, 24, 4, TypeDesc::UINT8);
        std::vector<unsigned char> samples(static_cast<std::size_t>(40) * 24 * 4);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // A row is 40 * 4 = 160 bytes, so `i / 160` is the row number: it shifts the pattern
            // from row to row, and a frame built from the wrong rows or columns would differ.
            samples[i] = static_cast<unsigned char>((i * 37 + i / 160 * 11) % 251);
        }
        std::unique_ptr<ImageOutput> out = ImageOutput::create(input);
        ASSERT_TRUE(out && out->open(input, spec)) << OIIO::geterror();
        ASSERT_TRUE(out->write_image(TypeDesc::UINT8, samples.data()));
        ASSERT_TRUE(out->close());
        // 29.97 has no exact fraction the host's units hold for every frame count: each task must still time
        // a frame as the whole run does.
        const ProgramRun whole = render(dir.path("whole_#.png"), {});
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        EXPECT_NE(whole.out.find("frames 0-6"), std::string::npos) << whole.out;
        EXPECT_NE(whole.out.find(": 7 rendered, 0 skipped, 0 failed\n"), std::string::npos) << whole.out;
    }

    // Runs the 0-6 sequence with fixed timing and wave options, so that runs differ only in output
    // name, `extra` and `env`. Tests that need other frames or inputs call runProgram themselves.
    ProgramRun render(const std::string& output, std::vector<std::string> extra, std::vector<std::string> env = {})
    {
        std::vector<std::string> args = {"--frames", "0-6", "--fps", "29.97", "--wave-speed", "1.3", input, output};
        args.insert(args.end(), extra.begin(), extra.end());
        // The test's own environment may be a Slurm job's.
        for (const char* name : {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX",
                                 "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_STEP"}) {
            // The bare names go in front of the test's own NAME=value entries, so that a value the
            // test sets comes after them.
            env.insert(env.begin(), name);
        }
        return runProgram(args, scratch.path(""), env);
    }

    // The frames named prefix_N.png in the folder, with the whole run's bytes.
    void expectFramesEqualTheWholeRun(const std::string& prefix, const std::vector<int>& frames)
    {
        for (const int n : frames) {
            const std::string name = prefix + "_" + std::to_string(n) + ".png";
            // Stops this helper at the first missing file, since there is nothing to compare; the
            // calling test carries on.
            ASSERT_TRUE(std::filesystem::exists(dir.path(name))) << name;
            EXPECT_EQ(test::readWhole(dir.path(name)), test::readWhole(dir.path("whole_" + std::to_string(n) + ".png")))
                << name;
        }
    }

    // Keeps the order of dir.entries(), which the tests comparing with a list of names depend on.
    std::vector<std::string> entriesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& name : dir.entries()) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (name.rfind(prefix, 0) == 0) {
                found.push_back(name);
            }
        }
        return found;
    }

    // Has to be declared before `input`, whose initialiser uses it. Outputs go here as well, while
    // `scratch` is kept apart, so the listings of `dir` show just pictures.
    test::TempDir dir;
    test::TempDir scratch;
    const std::string input = dir.path("in.png");
};

TEST_F(RenderChunksEndToEndTest, ThreeChunksGiveTheBytesOfOneRun)
{
    // Seven frames over three chunks is two each with one left over, and the first chunk takes it:
    // 3, 2 and 2.
    const char* const expected[] = {"frames 0-2 of 0-6 (chunk 1/3)", "frames 3-4 of 0-6 (chunk 2/3)",
                                    "frames 5-6 of 0-6 (chunk 3/3)"};
    for (int k = 1; k <= 3; ++k) {
        const ProgramRun run = render(dir.path("part_#.png"), {"--chunk", std::to_string(k) + "/3"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind(expected[k - 1], 0), 0u) << run.out;
    }
    // Together with the comparison below this proves that the chunks leave no gap and write
    // nothing beyond the seven frames.
    EXPECT_EQ(entriesStartingWith("part_").size(), static_cast<std::size_t>(FRAMES));
    expectFramesEqualTheWholeRun("part", {0, 1, 2, 3, 4, 5, 6});
}

TEST_F(RenderChunksEndToEndTest, ASlurmArrayTaskRendersItsOwnChunkWithChunkSlurm)
{
    // Task 3 of an array 1-4 is chunk 3/4. Seven frames over four chunks are 2, 2, 2 and 1, so the
    // third holds frames 4-5.
    const ProgramRun run = render(dir.path("task_#.png"), {"--chunk", "slurm"},
                                  {"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_MAX=4",
                                   "SLURM_ARRAY_TASK_COUNT=4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("frames 4-5 of 0-6 (chunk 3/4)", 0), 0u) << run.out;
    EXPECT_EQ(entriesStartingWith("task_"), (std::vector<std::string>{"task_4.png", "task_5.png"}));
    expectFramesEqualTheWholeRun("task", {4, 5});

    // Variables that name no single chunk stop the task before it renders anything.
    const ProgramRun bad = render(dir.path("bad_#.png"), {"--chunk", "slurm"},
                                  {"SLURM_ARRAY_TASK_ID=5", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_MAX=6",
                                   "SLURM_ARRAY_TASK_COUNT=3"});
    EXPECT_EQ(bad.exitCode, 2) << bad.err;
    EXPECT_NE(bad.err.find("not evenly spaced"), std::string::npos) << bad.err;
    EXPECT_TRUE(entriesStartingWith("bad_").empty());
}

// An array over shots: each task renders its shot's whole range, whatever the array's size.
TEST_F(RenderChunksEndToEndTest, AnArrayTaskWithoutChunkSlurmRendersEveryFrameAndSaysSoOnce)
{
    const ProgramRun run = render(dir.path("shot_#.png"), {},
                                  {"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_MAX=10",
                                   "SLURM_ARRAY_TASK_COUNT=10"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The comma right after the range matters: a chunked run would print " of 0-6 (chunk" or the
    // like in its place.
    EXPECT_EQ(run.out.rfind("frames 0-6, ", 0), 0u) << run.out;  // no chunk named
    EXPECT_NE(run.out.find(": 7 rendered, 0 skipped, 0 failed\n"), std::string::npos) << run.out;
    expectFramesEqualTheWholeRun("shot", {0, 1, 2, 3, 4, 5, 6});
    std::string notes;
    // Splits the error output at newlines; text after the last newline is not looked at. Only
    // lines with the program's own prefix are kept, so that messages from elsewhere do not upset
    // the count of one.
    for (std::size_t at = 0, end; (end = run.err.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = run.err.substr(at, end - at);
        if (line.rfind("undulon-render: ", 0) == 0) {
            notes += line + "\n";
        }
    }
    EXPECT_EQ(test::lineCount(notes), 1) << run.err;
    EXPECT_NE(notes.find("SLURM_ARRAY_TASK_ID is 3"), std::string::npos) << notes;
    EXPECT_NE(notes.find("--chunk slurm"), std::string::npos) << notes;
}

// A task holds and checks its own frames only: the last frame of frames 0-9999999 costs what a one-frame
// sequence costs, not a record (or a look at the disk) for each of the ten million.
TEST_F(RenderChunksEndToEndTest, ALastChunkOfALongSequenceHoldsWhatAOneFrameRunHolds)
{
    // The baseline for memory: the same program, libraries and picture size, with a single frame.
    const ProgramRun one = runProgram({"--frames", "0-0", input, dir.path("one_#######.png")}, scratch.path(""));
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // Ten million frames over 9999999 chunks leave one extra frame, which goes to the first chunk,
    // so the last chunk is frame 9999999 alone. The seven # signs match its seven digits.
    const ProgramRun last = runProgram({"--frames", "0-9999999", "--chunk", "9999999/9999999", input,
                                        dir.path("last_#######.png")},
                                       scratch.path(""));
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(entriesStartingWith("last_"), (std::vector<std::string>{"last_9999999.png"}));
    // The margin is far below the 120 MB that ten million frame times alone would take.
    EXPECT_LE(last.maxResidentKb, one.maxResidentKb + 48 * 1024)
        << "one frame: " << one.maxResidentKb << " KB, the last of ten million: " << last.maxResidentKb << " KB";
}

// --check answers as the render would start, or fail before it starts, and writes nothing.
TEST_F(RenderChunksEndToEndTest, CheckRendersNothingAndFailsAsTheRenderWould)
{
    // Only frame 0 has an input, so seq_1.png is the missing file in the cases that use frames
    // 0-1.
    std::filesystem::copy_file(input, dir.path("seq_0.png"));
    std::filesystem::copy_file(input, dir.path("check_1.png"));  // frame 1 is finished
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        // A piece of the error output; an empty string is found in any text, so those cases check
        // only the exit code and the files.
        const char* said;
    };
    // Exit code 1 stands for something that cannot be read or loaded, 2 for arguments that make no
    // sense. The missing seq_1.png fails the plain sequence, but not the run that skips frame 1 as
    // finished, nor chunk 1/2, which holds frame 0 alone.
    const Case cases[] = {
        {"a still", {input, dir.path("check.png")}, 0, ""},
        {"a sequence from a still", {"--frames", "0-6", input, dir.path("check_#.png")}, 0, ""},
        {"an input frame missing", {"--frames", "0-1", dir.path("seq_#.png"), dir.path("check_#.png")}, 1, "seq_1.png"},
        {"only finished frames' inputs missing",
         {"--frames", "0-1", "--skip-existing", dir.path("seq_#.png"), dir.path("check_#.png")}, 0, ""},
        {"a chunk checks its own frames", {"--frames", "0-1", "--chunk", "1/2", dir.path("seq_#.png"),
                                           dir.path("check_#.png")}, 0, ""},
        {"a missing plug-in", {"--plugin", dir.path("none.so"), input, dir.path("check.png")}, 1, "none.so"},
        {"an unknown format", {input, dir.path("check.xyz")}, 2, "check.xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--check");
        const ProgramRun run = runProgram(args, scratch.path(""));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // The prefix covers both check.png and check_N.png, so an output from any case would show
        // up beside the file copied above.
        EXPECT_EQ(entriesStartingWith("check"), (std::vector<std::string>{"check_1.png"}));
    }
}

// With eight chunks for seven frames the first seven get one each and the eighth none. That must
// count as success, or an array larger than its sequence would report a failed task.
TEST_F(RenderChunksEndToEndTest, ATaskBeyondTheFramesRendersNothingAndSucceeds)
{
    const ProgramRun run = render(dir.path("none_#.png"), {"--chunk", "8/8"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "no frames of 0-6 (chunk 8/8): 0 rendered, 0 skipped, 0 failed\n");
    EXPECT_TRUE(entriesStartingWith("none_").empty());
}

TEST_F(RenderChunksEndToEndTest, SkipExistingRendersOnlyWhatIsMissingOrCut)
{
    for (int n = 0; n < FRAMES; ++n) {
        std::filesystem::copy_file(dir.path("whole_" + std::to_string(n) + ".png"),
                                   dir.path("resume_" + std::to_string(n) + ".png"));
    }
    std::filesystem::remove(dir.path("resume_2.png"));
    const std::string cut = test::readWhole(dir.path("resume_5.png"));
    // The temporary stream closes the file at the end of the statement, so the half-written frame
    // is on disk before the program runs. Its name exists, and only a look at the contents tells
    // it from a finished frame.
    std::ofstream(dir.path("resume_5.png"), std::ios::binary | std::ios::trunc) << cut.substr(0, cut.size() / 2);

    const ProgramRun run = render(dir.path("resume_#.png"), {"--skip-existing"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Frames 2 (removed) and 5 (cut) are rendered, the other five are kept.
    EXPECT_NE(run.out.find(": 2 rendered, 5 skipped, 0 failed\n"), std::string::npos) << run.out;
    expectFramesEqualTheWholeRun("resume", {0, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(entriesStartingWith("resume_").size(), static_cast<std::size_t>(FRAMES));
    // No file whose name starts with a dot may remain beside the finished frames.
    EXPECT_TRUE(entriesStartingWith(".").empty());
}

TEST_F(RenderChunksEndToEndTest, AFailedFrameIsCountedAndTheRunFails)
{
    // Frames 0 and 1 read their own input; frame 2's is missing.
    std::filesystem::copy_file(input, dir.path("seq_0.png"));
    std::filesystem::copy_file(input, dir.path("seq_1.png"));
    const ProgramRun run = runProgram({"--frames", "0-4", dir.path("seq_#.png"), dir.path("out_#.png")}, scratch.path(""));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot read input '" + dir.path("seq_2.png") + "'"), std::string::npos) << run.err;
    // The run stops at the first failure: frames 0 and 1 are done, 2 fails, 3 and 4 are not tried,
    // which accounts for all five.
    EXPECT_NE(run.out.find(": 2 rendered, 0 skipped, 1 failed, 2 not reached\n"), std::string::npos) << run.out;
}

// Both options choose among the frames of a sequence, so with a single still they are refused as a
// usage error, exit code 2, and the message names the option given.
TEST_F(RenderChunksEndToEndTest, ChunkAndSkipExistingNeedASequence)
{
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"--chunk", "1/2"},
                                                  std::vector<std::string>{"--skip-existing"}}) {
        std::vector<std::string> args = {input, dir.path("still.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun run = runProgram(args, scratch.path(""));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(extra[0] + " needs --frames A-B"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace udn::render
