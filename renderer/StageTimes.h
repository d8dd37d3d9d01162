// Where a run's time goes. With UDN_RENDER_TIMES=1 in the environment the program prints, as it ends, the
// seconds spent in each stage on the error stream, one line each ("time read 0.081 s"), for finding what to
// make faster. The stages add up from every thread (a sequence overlaps them, so their sum may pass the
// run's wall time); nothing else changes.
#pragma once

#include <chrono>
#include <cstdio>

namespace udn::render {

enum class Stage : int {
    StartUp,  // from the process's start to main: loading the program's libraries, their initialisers
    Plugin,   // loading the plug-in and its setup commands
    Read,     // decoding the input into the layer
    Render,   // handing the layer to the host, the effect's render, taking its result back
    Encode,   // the result into the file's samples and the format's encoding
    Write,    // the temporary file written, flushed to disk and renamed into place
    Verify,   // checking the file holds what was written and reads back
    Count
};

// Adds the time between its switches to the stage it is in: `StageClock clock(Stage::Encode); ...
// clock.to(Stage::Write); ...`; the last stage ends when the clock is destroyed.
class StageClock {
public:
    explicit StageClock(Stage stage);
    ~StageClock();
    StageClock(const StageClock&) = delete;
    StageClock& operator=(const StageClock&) = delete;
    void to(Stage stage);

private:
    Stage stage_;
    std::chrono::steady_clock::time_point since_;
};

// Records the time from the process's start to now as the start-up stage: the first thing main does.
void noteStartUp();

// Prints each stage's time and the run's total, when UDN_RENDER_TIMES=1.
void printStageTimes(std::FILE* err);

}  // namespace udn::render
