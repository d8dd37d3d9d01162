// One run's share of a sequence: the chunk, the frames --skip-existing leaves, and the summary line.
#include "renderer/sequence/SequenceTask.h"

#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/renderer/TempDir.h"
#include "renderer/sequence/ExistingFrames.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

void writeFrame(const std::string& path, int w = 64, int h = 48)
{
    ImageSpec spec(w, h, 4, TypeDesc::FLOAT);
    std::vector<float> samples(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;  // incompressible enough
    }
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, samples.data()));
    ASSERT_TRUE(out->close());
}

// The first `keep` bytes of `from`, as a cut-off copy (a copy that stopped, a disk that filled).
void writeCut(const std::string& from, const std::string& to, double keep)
{
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(to, std::ios::binary) << bytes.substr(0, static_cast<std::size_t>(bytes.size() * keep));
}

Environment noSlurm()
{
    return [](const char*) { return std::optional<std::string>(); };
}

RenderOptions sequenceOptions(long long first, long long last)
{
    RenderOptions options;
    options.sequence = true;
    options.firstFrame = first;
    options.lastFrame = last;
    return options;
}

TEST(SequenceTaskTest, OnlyFilesThatReadBackWholeCountAsFinished)
{
    test::TempDir dir;
    // TIFF and JPEG are left out: the image library reads a cut-off TIFF or JPEG without an error (the
    // renderer's input check has the same gap), so such a file would count as finished.
    for (const char* ext : {"png", "exr"}) {
        SCOPED_TRACE(ext);
        const std::string whole = dir.path(std::string("whole.") + ext);
        writeFrame(whole);
        EXPECT_TRUE(frameFileIsWhole(whole));
        for (const double keep : {0.0, 0.3, 0.9}) {
            const std::string cut = dir.path("cut" + std::to_string(static_cast<int>(keep * 10)) + "." + ext);
            writeCut(whole, cut, keep);
            EXPECT_FALSE(frameFileIsWhole(cut)) << "kept " << keep;
        }
    }
    EXPECT_FALSE(frameFileIsWhole(dir.path("missing.png")));
    std::filesystem::create_directory(dir.path("folder.png"));
    EXPECT_FALSE(frameFileIsWhole(dir.path("folder.png")));
}

TEST(SequenceTaskTest, SkipExistingLeavesWholeFramesAndRendersCutOrUnfinishedOnes)
{
    test::TempDir dir;
    const FramePattern output = parseFramePattern(dir.path("f_##.png"));
    writeFrame(framePath(output, 1));                                   // finished
    writeFrame(dir.path("source.png"));
    writeCut(dir.path("source.png"), framePath(output, 2), 0.5);       // cut off
    writeFrame(dir.path(".f_03.partial-4242.png"));                    // an interrupted write's temporary file
    writeFrame(framePath(output, 5));                                   // finished
    // Frame 4 is missing.
    RenderOptions options = sequenceOptions(1, 5);
    options.skipExisting = true;
    const SequenceTask task = planSequenceTask(options, output, noSlurm());
    EXPECT_EQ(task.frames, (std::vector<long long>{2, 3, 4}));
    EXPECT_EQ(task.skipped, 2);

    // Without --skip-existing every frame renders again.
    options.skipExisting = false;
    const SequenceTask all = planSequenceTask(options, output, noSlurm());
    EXPECT_EQ(all.frames, (std::vector<long long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(all.skipped, 0);
}

// The chunk comes from --chunk K/N, or from the job array's variables only when --chunk slurm asks for it: an
// array over shots, each task a shot's whole range, must not get a share of each shot.
TEST(SequenceTaskTest, TheArraysVariablesChooseTheChunkOnlyWithChunkSlurm)
{
    test::TempDir dir;
    const FramePattern output = parseFramePattern(dir.path("f_#.png"));
    const Environment task4of4 = [](const char* name) -> std::optional<std::string> {
        const std::map<std::string, std::string> values = {
            {"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"}};
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    struct Case {
        const char* name;
        std::optional<Chunk> chunk;  // --chunk K/N
        bool slurmChunk;             // --chunk slurm
        bool inArray;
        long long expectedIndex;  // 0: no chunk
        std::vector<long long> expectedFrames;
        bool expectNote;
    };
    const std::vector<long long> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {
        {"--chunk slurm in an array", std::nullopt, true, true, 4, {8, 9}, false},
        {"--chunk K/N in an array", Chunk{1, 2}, false, true, 1, {0, 1, 2, 3, 4}, false},
        {"no --chunk in an array", std::nullopt, false, true, 0, all, true},
        {"no --chunk outside an array", std::nullopt, false, false, 0, all, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions options = sequenceOptions(0, 9);
        options.chunk = c.chunk;
        options.slurmChunk = c.slurmChunk;
        const SequenceTask task = planSequenceTask(options, output, c.inArray ? task4of4 : noSlurm());
        EXPECT_EQ(task.chunk ? task.chunk->index : 0, c.expectedIndex);
        EXPECT_EQ(task.frames, c.expectedFrames);
        if (c.expectNote) {
            EXPECT_NE(task.note.find("SLURM_ARRAY_TASK_ID is 4"), std::string::npos) << task.note;
            EXPECT_NE(task.note.find("--chunk slurm"), std::string::npos) << task.note;
            EXPECT_NE(task.note.find("every frame of 0-9"), std::string::npos) << task.note;
        } else {
            EXPECT_EQ(task.note, "");
        }
    }

    // Asked for outside an array, the chunk cannot be known: refused, not the whole range.
    RenderOptions options = sequenceOptions(0, 9);
    options.slurmChunk = true;
    EXPECT_THROW(planSequenceTask(options, output, noSlurm()), UsageError);
}

TEST(SequenceTaskTest, TheSummaryCountsRenderedSkippedAndFailedFrames)
{
    RenderOptions options = sequenceOptions(0, 47);
    SequenceTask task;
    task.chunk = Chunk{2, 4};
    task.share = {12, 23};
    task.frames = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    task.skipped = 2;
    EXPECT_EQ(sequenceSummary(options, task, {10, 0, 2}),
              "frames 12-23 of 0-47 (chunk 2/4), 2 threads: 10 rendered, 2 skipped, 0 failed");
    EXPECT_EQ(sequenceSummary(options, task, {3, 1, 1}),
              "frames 12-23 of 0-47 (chunk 2/4), 1 thread: 3 rendered, 2 skipped, 1 failed, 6 not reached");

    SequenceTask whole;
    whole.share = {0, 47};
    whole.frames.assign(48, 0);
    EXPECT_EQ(sequenceSummary(options, whole, {48, 0, 0}), "frames 0-47: 48 rendered, 0 skipped, 0 failed");

    SequenceTask beyond;
    beyond.chunk = Chunk{6, 6};
    beyond.share = {5, 4};
    EXPECT_EQ(sequenceSummary(sequenceOptions(0, 4), beyond, {0, 0, 4}),
              "no frames of 0-4 (chunk 6/6), 4 threads: 0 rendered, 0 skipped, 0 failed");
}

}  // namespace
}  // namespace udn::render
