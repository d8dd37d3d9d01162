// A farm task's share of a sequence: --chunk K/N and Slurm's job-array variables.
#include "renderer/sequence/FrameChunk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

// Every frame of first-last lies in exactly one of the N chunks, the chunks are contiguous and in order, and
// their sizes differ by at most one.
void expectExactCover(long long first, long long last, long long n)
{
    SCOPED_TRACE("frames " + std::to_string(first) + "-" + std::to_string(last) + " in " + std::to_string(n));
    // Counts how many chunks claimed each frame. A gap leaves a key out and an overlap raises a
    // count to 2, so the two checks after the loop can tell the faults apart.
    std::map<long long, int> seen;
    // The frame the next non-empty chunk has to start at. Empty chunks leave it alone, so it still
    // ends one past the last frame when there are more chunks than frames.
    long long next = first;
    // Both extremes start outside the possible sizes, so the first chunk replaces them. For frames
    // 10-10 smallest starts at 2, above the one frame there is, and largest at -1, below the 0 of
    // an empty chunk.
    long long smallest = last - first + 2;
    long long largest = -1;
    for (long long k = 1; k <= n; ++k) {
        const FrameRange range = chunkFrames(first, last, {k, n});
        // An empty chunk has no meaningful start to compare. With frames 0-2 in 8 chunks, chunks 4
        // to 8 come through here without touching next.
        if (!range.empty()) {
            EXPECT_EQ(range.first, next) << "chunk " << k << " starts where the one before ended";
            next = range.last + 1;
        }
        // Runs for empty chunks too, on purpose: an empty range must have its last below its
        // first, or the frames it spans would be counted here and fail the checks below.
        for (long long f = range.first; f <= range.last; ++f) {
            ++seen[f];
        }
        smallest = std::min(smallest, range.size());
        largest = std::max(largest, range.size());
    }
    // Catches frames dropped at the end, which the start checks inside the loop can't see because
    // no later chunk follows.
    EXPECT_EQ(next, last + 1);
    EXPECT_EQ(static_cast<long long>(seen.size()), last - first + 1);
    for (const auto& [frame, times] : seen) {
        EXPECT_EQ(times, 1) << "frame " << frame;
        EXPECT_TRUE(frame >= first && frame <= last) << frame;
    }
    // Empty chunks count as size 0, so frames 10-10 in 3 chunks give 1, 0, 0 and a spread of 1.
    // Frames 0-47 in 5 chunks give 10, 10, 10, 9, 9.
    EXPECT_LE(largest - smallest, 1);
}

TEST(FrameChunkTest, EveryFrameFallsInExactlyOneChunk)
{
    // The cases cover an even split (48 frames in 4), uneven ones (48 in 5, 100 in 7), one frame
    // per chunk (5-9 in 5) and more chunks than frames (10-10 in 3, 0-2 in 8). The
    // ten-million-frame case stores a map entry for each frame, so it dominates the test's time
    // and memory.
    const struct {
        long long first, last, n;
    } cases[] = {{0, 47, 4}, {0, 47, 5}, {1, 100, 7}, {10, 10, 1}, {10, 10, 3}, {0, 2, 8}, {5, 9, 5},
                 {0, 9999999, 13}, {3, 4, 2}};
    for (const auto& c : cases) {
        expectExactCover(c.first, c.last, c.n);
    }
}

TEST(FrameChunkTest, UnevenSplitsGiveTheFirstChunksOneFrameMore)
{
    // 10 frames in 4 chunks: 3, 3, 2, 2.
    const std::vector<std::pair<long long, long long>> expected = {{0, 2}, {3, 5}, {6, 7}, {8, 9}};
    for (long long k = 1; k <= 4; ++k) {
        const FrameRange range = chunkFrames(0, 9, {k, 4});
        EXPECT_EQ(range.first, expected[static_cast<std::size_t>(k - 1)].first) << k;
        EXPECT_EQ(range.last, expected[static_cast<std::size_t>(k - 1)].second) << k;
    }
}

TEST(FrameChunkTest, MoreTasksThanFramesLeaveTheLastTasksEmpty)
{
    // 3 frames (7-9) in 5 chunks: one frame each for the first three, nothing for the others.
    for (long long k = 1; k <= 5; ++k) {
        const FrameRange range = chunkFrames(7, 9, {k, 5});
        if (k <= 3) {
            EXPECT_EQ(range.first, 6 + k);
            EXPECT_EQ(range.last, 6 + k);
        } else {
            EXPECT_TRUE(range.empty()) << k;
            // The size must be exactly 0, not negative: expectExactCover takes its smallest size
            // from it.
            EXPECT_EQ(range.size(), 0);
        }
    }
}

TEST(FrameChunkTest, ParsesKOfN)
{
    // The first argument is the option's name, which the error text starts with; RefusesABadChunk
    // relies on that.
    const Chunk chunk = parseChunk("--chunk", "3/4");
    EXPECT_EQ(chunk.index, 3);
    EXPECT_EQ(chunk.count, 4);
    EXPECT_EQ(parseChunk("--chunk", "1/1").count, 1);
}

TEST(FrameChunkTest, RefusesABadChunk)
{
    // Whole-string digits only: a leading space or plus sign, which strtoll would accept, is
    // refused, as is anything after the second number. The twenty-digit index doesn't fit in a
    // long long and must be refused rather than wrap.
    for (const char* text : {"", "3", "0/4", "5/4", "1/0", "-1/4", "1/-4", "a/4", "1/4/2", "1/", "/4", " 1/4",
                             "1.5/4", "+1/4", "99999999999999999999/1"}) {
        SCOPED_TRACE(text);
        try {
            parseChunk("--chunk", text);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // rfind with position 0 can match only at the start, so this is a "starts with" test.
            // The message must quote the text even when it is empty.
            EXPECT_EQ(std::string(e.what()).rfind("--chunk: '" + std::string(text) + "'", 0), 0u) << e.what();
        }
    }
}

// Stands in for the process environment, so no test changes real variables. The lambda keeps its
// own copy of the map and so outlives the argument; a name not in the map gives nullopt, which
// differs from a variable set to an empty string.
Environment environmentOf(std::map<std::string, std::string> values)
{
    return [values](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

TEST(FrameChunkTest, TakesTheChunkFromSlurmsArrayVariables)
{
    // The expected index is (id - min) / step + 1, with a step of 1 if none is given. For "a step"
    // that is (4 - 0) / 2 + 1 = 3, and the count is (6 - 0) / 2 + 1 = 4. For "count without max"
    // it is 12 - 10 + 1 = 3, of the 6 that the count variable gives.
    const struct {
        const char* name;
        std::map<std::string, std::string> variables;
        long long index, count;
    } cases[] = {
        {"ids from 0", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "3"}}, 3, 4},
        {"ids from 1", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"},
                        {"SLURM_ARRAY_TASK_COUNT", "4"}}, 1, 4},
        {"count without max", {{"SLURM_ARRAY_TASK_ID", "12"}, {"SLURM_ARRAY_TASK_MIN", "10"},
                               {"SLURM_ARRAY_TASK_COUNT", "6"}}, 3, 6},
        {"a step", {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "6"},
                    {"SLURM_ARRAY_TASK_STEP", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 3, 4},
        {"one task", {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "7"}, {"SLURM_ARRAY_TASK_MAX", "7"},
                      {"SLURM_ARRAY_TASK_COUNT", "1"}}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Chunk> chunk = chunkFromSlurm(environmentOf(c.variables));
        // Fatal, because the next lines dereference the optional.
        ASSERT_TRUE(chunk.has_value());
        EXPECT_EQ(chunk->index, c.index);
        EXPECT_EQ(chunk->count, c.count);
    }
    // Not an array task: no chunk; the other variables alone change nothing.
    EXPECT_FALSE(chunkFromSlurm(environmentOf({})).has_value());
    EXPECT_FALSE(chunkFromSlurm(environmentOf({{"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_JOB_ID", "5"}})).has_value());
}

TEST(FrameChunkTest, RefusesSlurmVariablesThatDoNotNameOneChunk)
{
    // Each row breaks one condition. Ids 1 to 6 at step 1 would be 6 tasks, so a count of 3 shows
    // the ids are uneven; id 5 counted from 0 is task 6, which a count of 3 can't contain.
    const struct {
        const char* name;
        std::map<std::string, std::string> variables;
        const char* message;
    } cases[] = {
        {"no minimum", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MAX", "3"}}, "SLURM_ARRAY_TASK_MIN is not set"},
        {"no maximum or count", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "0"}},
         "without SLURM_ARRAY_TASK_MAX or SLURM_ARRAY_TASK_COUNT"},
        {"not a number", {{"SLURM_ARRAY_TASK_ID", "x1"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "3"}},
         "SLURM_ARRAY_TASK_ID: 'x1' is not a whole number"},
        {"negative", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "-1"}, {"SLURM_ARRAY_TASK_MAX", "3"}},
         "SLURM_ARRAY_TASK_MIN: '-1' is not a whole number"},
        {"id below the minimum", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "2"}, {"SLURM_ARRAY_TASK_MAX", "3"}},
         "is not one of the array's ids"},
        {"id above the maximum", {{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "3"}},
         "SLURM_ARRAY_TASK_MAX 3 does not end"},
        {"id off the step", {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "6"},
                             {"SLURM_ARRAY_TASK_STEP", "2"}}, "is not one of the array's ids"},
        {"ids not evenly spaced (1,5,6)", {{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "1"},
                                           {"SLURM_ARRAY_TASK_MAX", "6"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
         "not evenly spaced"},
        {"count below the task", {{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "0"},
                                  {"SLURM_ARRAY_TASK_COUNT", "3"}}, "SLURM_ARRAY_TASK_COUNT 3 is smaller than task 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            chunkFromSlurm(environmentOf(c.variables));
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace udn::render
