// Planning one run of a sequence and summing it up.
#include "renderer/sequence/SequenceTask.h"

#include "renderer/sequence/ExistingFrames.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

// Works out which frames a run has to render and words the line that sums the run up. planShare
// picks the chunk and its frame range, listFramesToRender walks that range and sorts each frame
// into frames or the skipped count, and sequenceSummary later sets those numbers against the
// outcome. The task carries the state between these steps, so the share must be set before the
// frames are listed.
std::string rangeText(long long first, long long last)
{
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

SequenceTask planShare(const RenderOptions& options, const Environment& environment)
{
    SequenceTask task;
    // An explicit chunk takes precedence over the Slurm variables, which are then not read at all.
    if (options.chunk) {
        task.chunk = options.chunk;
    } else if (options.slurmChunk) {
        task.chunk = chunkFromSlurm(environment);
        if (!task.chunk) {
            throw UsageError("--chunk slurm: SLURM_ARRAY_TASK_ID is not set (this is not a task of a Slurm job array)");
        }
    } else if (const std::optional<std::string> id = environment("SLURM_ARRAY_TASK_ID")) {
        task.note = "SLURM_ARRAY_TASK_ID is " + *id + ", but without --chunk slurm the job array's variables are "
                    "ignored: rendering every frame of " + rangeText(options.firstFrame, options.lastFrame);
    }
    task.share = task.chunk ? chunkFrames(options.firstFrame, options.lastFrame, *task.chunk)
                            : FrameRange{options.firstFrame, options.lastFrame};
    return task;
}

SequenceTask planSequenceTask(const RenderOptions& options, const FramePattern& output,
                              const Environment& environment)
{
    SequenceTask task = planShare(options, environment);
    listFramesToRender(task, options, output);
    return task;
}

// Appends to frames and adds to skipped, so it expects a task on which both are still empty, as
// planShare leaves them. An empty share has last < first and lists nothing.
void listFramesToRender(SequenceTask& task, const RenderOptions& options, const FramePattern& output)
{
    for (long long n = task.share.first; n <= task.share.last; ++n) {
        // The file is checked only when skipExisting is set; without it, existing output is
        // rendered again.
        if (options.skipExisting && frameFileIsWhole(framePath(output, n))) {
            ++task.skipped;
        } else {
            task.frames.push_back(n);
        }
    }
}

std::string sequenceSummary(const RenderOptions& options, const SequenceTask& task, const SequenceOutcome& outcome)
{
    const std::string whole = rangeText(options.firstFrame, options.lastFrame);
    std::string line = task.share.empty() ? "no frames of " + whole
                                          : "frames " + rangeText(task.share.first, task.share.last);
    if (task.chunk) {
        // An empty share already names the whole range in its opening words, so it is not
        // repeated: "no frames of 0-2 (chunk 4/4)".
        line += (task.share.empty() ? "" : " of " + whole) + " (chunk " + std::to_string(task.chunk->index) + "/" +
                std::to_string(task.chunk->count) + ")";
    }
    if (outcome.threads > 0) {
        line += ", " + std::to_string(outcome.threads) + (outcome.threads == 1 ? " thread" : " threads");
    }
    line += ": " + std::to_string(outcome.rendered) + " rendered, " + std::to_string(task.skipped) + " skipped, " +
            std::to_string(outcome.failed) + " failed";
    // Skipped frames were never put in frames, so they don't enter here: 10 listed, 6 rendered and
    // 1 failed leave 3 not reached.
    const long long notReached =
        static_cast<long long>(task.frames.size()) - outcome.rendered - outcome.failed;
    if (notReached > 0) {
        line += ", " + std::to_string(notReached) + " not reached";
    }
    return line;
}

}  // namespace udn::render
