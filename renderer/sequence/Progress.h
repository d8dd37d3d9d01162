// Progress of a sequence on stderr: one line updated in place on a terminal, plain lines otherwise.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace udn::render {

class SequenceProgress {
public:
    // now() gives seconds on any steady clock; the default is the process's steady clock.
    SequenceProgress(std::FILE* stream, int totalFrames, bool inPlace, std::function<double()> now = {});
    // Ends an open in-place line, so that an error reported after a failed frame starts on a line of its own.
    ~SequenceProgress() { finish(); }
    SequenceProgress(const SequenceProgress&) = delete;
    SequenceProgress& operator=(const SequenceProgress&) = delete;

    // Reports that `done` frames of the total are finished.
    void frameDone(int done);
    // Ends the in-place line; plain lines need nothing.
    void finish();

    // The text of one report, without line control.
    static std::string formatLine(int done, int total, double elapsed);

private:
    std::FILE* stream_;
    int total_;
    bool inPlace_;
    std::function<double()> now_;
    double start_;
    bool open_ = false;
};

}  // namespace udn::render
