// What one run of a sequence does: its share of the frames (all of them, --chunk K/N, or a Slurm array task's
// chunk) less the frames --skip-existing finds finished; and the one-line summary it ends with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "renderer/sequence/FramePattern.h"
#include "renderer/sequence/FrameChunk.h"
#include "renderer/options/RenderOptions.h"

namespace udn::render {

struct SequenceTask {
    std::optional<Chunk> chunk;     // unset: the whole sequence
    FrameRange share;               // the frames of this run's chunk
    std::vector<long long> frames;  // the share less the frames skipped, in order: those to render
    long long skipped = 0;
};

// --chunk when given, else the Slurm array's chunk when the variables are set, else every frame of
// --frames; with --skip-existing, the frames whose output reads back whole are left out. Throws UsageError.
SequenceTask planSequenceTask(const RenderOptions& options, const FramePattern& output,
                              const Environment& environment);

// How a run ended, for its summary.
struct SequenceOutcome {
    long long rendered = 0;
    long long failed = 0;
    int threads = 0;  // render threads on the processor; 0 when the render ran on another device
};

// "frames 12-23 of 0-47 (chunk 2/4), 2 threads: 10 rendered, 2 skipped, 0 failed"; frames that a failure
// left unrendered are counted as "not reached".
std::string sequenceSummary(const RenderOptions& options, const SequenceTask& task, const SequenceOutcome& outcome);

}  // namespace udn::render
