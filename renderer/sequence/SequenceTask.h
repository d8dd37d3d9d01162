// What one run of a sequence does: its share of the frames (all of them, --chunk K/N, or with --chunk slurm a
// Slurm array task's chunk) less the frames --skip-existing finds finished; and the one-line summary it ends with.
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
    std::string note;  // a line for the user: a job array's variables set but not asked for
};

// The chunk and share alone (frames and skipped left empty): --chunk K/N, the Slurm array's chunk with
// --chunk slurm, else every frame of --frames. A task of an array run without --chunk slurm renders every
// frame, and the note says so: an array over shots must not split each shot. Throws UsageError.
SequenceTask planShare(const RenderOptions& options, const Environment& environment);

// Fills in the frames of the task's share to render: with --skip-existing, those whose output reads back whole
// are left out (and counted as skipped).
void listFramesToRender(SequenceTask& task, const RenderOptions& options, const FramePattern& output);

// planShare, then listFramesToRender. Throws UsageError.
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
