// A task's share of a sequence on a render farm: N tasks split frames A-B into N contiguous chunks, so that
// together they render every frame exactly once. The share comes from --chunk K/N or, with --chunk slurm in a
// Slurm job array, from the array's variables.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace udn::render {

// Chunk `index` of `count`, counted from 1.
struct Chunk {
    long long index = 1;
    long long count = 1;
};

// The frames first to last; empty when last < first (a task beyond the number of frames).
struct FrameRange {
    long long first = 0;
    long long last = -1;
    bool empty() const { return last < first; }
    long long size() const { return empty() ? 0 : last - first + 1; }
};

// "K/N" with 1 <= K <= N. Throws UsageError naming `option`.
Chunk parseChunk(const std::string& option, const std::string& text);

// An environment variable's value, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The chunk of this task of a Slurm job array: SLURM_ARRAY_TASK_ID counted from SLURM_ARRAY_TASK_MIN (in
// steps of SLURM_ARRAY_TASK_STEP when set), out of SLURM_ARRAY_TASK_COUNT or the tasks from MIN to MAX.
// Nothing when SLURM_ARRAY_TASK_ID is not set. Throws UsageError when the variables are not whole numbers,
// disagree, or the array's ids are not evenly spaced (an array such as 1,5,6: give --chunk then).
std::optional<Chunk> chunkFromSlurm(const Environment& environment);

// The process's own environment.
std::optional<std::string> processEnvironment(const char* name);

// The frames of one chunk of first-last: the first (frames mod N) chunks hold one frame more than the others.
FrameRange chunkFrames(long long first, long long last, const Chunk& chunk);

}  // namespace udn::render
