// Progress lines for sequences.
#include "renderer/sequence/Progress.h"

#include <chrono>

namespace udn::render {
namespace {

// Reports to a stream how many frames are done, the time spent and an estimate of the time left.
// The start time comes from the same clock that frameDone reads later, so only differences between
// readings matter. An in-place line stays open, tracked by open_, until finish ends it.
std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s < 0 ? 0.0 : s);
    return text;
}

}  // namespace

SequenceProgress::SequenceProgress(std::FILE* stream, int totalFrames, bool inPlace, std::function<double()> now)
    : stream_(stream), total_(totalFrames), inPlace_(inPlace), now_(std::move(now))
{
    if (!now_) {
        now_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    start_ = now_();
}

std::string SequenceProgress::formatLine(int done, int total, double elapsed)
{
    // Assumes the remaining frames take the average time so far: 3 of 12 done in 6 s gives 6 / 3 *
    // 9 = 18 s. The test keeps done = 0 from dividing by zero.
    const double remaining = done > 0 ? elapsed / done * (total - done) : 0.0;
    return "frame " + std::to_string(done) + " of " + std::to_string(total) + ", elapsed " + seconds(elapsed) +
           ", remaining about " + seconds(remaining);
}

void SequenceProgress::frameDone(int done)
{
    const std::string line = formatLine(done, total_, now_() - start_);
    if (inPlace_) {
        // Carriage return, the line, then erase whatever a longer previous line left to the right.
        std::fprintf(stream_, "\r%s\x1b[K", line.c_str());
        open_ = true;
    } else {
        std::fprintf(stream_, "%s\n", line.c_str());
    }
    std::fflush(stream_);
}

void SequenceProgress::finish()
{
    // Clearing open_ makes a repeated call harmless, such as the destructor's after an explicit
    // finish.
    if (open_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
        open_ = false;
    }
}

}  // namespace udn::render
