// Planning one run of a sequence and summing it up.
#include "renderer/sequence/SequenceTask.h"

#include "renderer/sequence/ExistingFrames.h"

namespace udn::render {
namespace {

std::string rangeText(long long first, long long last)
{
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

SequenceTask planSequenceTask(const RenderOptions& options, const FramePattern& output,
                              const Environment& environment)
{
    SequenceTask task;
    task.chunk = options.chunk ? options.chunk : chunkFromSlurm(environment);
    task.share = task.chunk ? chunkFrames(options.firstFrame, options.lastFrame, *task.chunk)
                            : FrameRange{options.firstFrame, options.lastFrame};
    for (long long n = task.share.first; n <= task.share.last; ++n) {
        if (options.skipExisting && frameFileIsWhole(framePath(output, n))) {
            ++task.skipped;
        } else {
            task.frames.push_back(n);
        }
    }
    return task;
}

std::string sequenceSummary(const RenderOptions& options, const SequenceTask& task, const SequenceOutcome& outcome)
{
    const std::string whole = rangeText(options.firstFrame, options.lastFrame);
    std::string line = task.share.empty() ? "no frames of " + whole
                                          : "frames " + rangeText(task.share.first, task.share.last);
    if (task.chunk) {
        line += (task.share.empty() ? "" : " of " + whole) + " (chunk " + std::to_string(task.chunk->index) + "/" +
                std::to_string(task.chunk->count) + ")";
    }
    if (outcome.threads > 0) {
        line += ", " + std::to_string(outcome.threads) + (outcome.threads == 1 ? " thread" : " threads");
    }
    line += ": " + std::to_string(outcome.rendered) + " rendered, " + std::to_string(task.skipped) + " skipped, " +
            std::to_string(outcome.failed) + " failed";
    const long long notReached =
        static_cast<long long>(task.frames.size()) - outcome.rendered - outcome.failed;
    if (notReached > 0) {
        line += ", " + std::to_string(notReached) + " not reached";
    }
    return line;
}

}  // namespace udn::render
