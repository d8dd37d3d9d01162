// What the program does when it is interrupted (Ctrl-C or Ctrl-\\, SIGTERM as a farm scheduler sends it, its
// terminal going away, the reader of its output gone (SIGPIPE), a CPU time limit reached (SIGXCPU)) and when
// a file size limit is reached. An interrupting signal removes every temporary file the run has made, prints one line on the program's error stream saying where the run stopped, and
// ends the process by the same signal (so the caller sees it was interrupted; the exit status is non-zero).
// A file size limit makes writes fail with EFBIG ("File too large") instead of killing the process, so the
// failed write is reported like any other.
#pragma once

#include <cstddef>
#include <string>

namespace udn::render {

// Installs the handlers; `errorFd` is where the line goes. Call once, before any thread starts.
void handleInterruptions(int errorFd);

// The line printed if the run is interrupted from now on (without the program's name), e.g. which frame it
// stopped at. Keep it short: it is cut at 256 bytes. Call from one thread at a time; a handler on any thread
// reads either this message or the one before, whole.
void setInterruptionMessage(const std::string& message);

// Copies the message last published, whole, into `out` and returns its size (at most `capacity`); 0 when
// none is published. Async-signal-safe: what the handlers print.
std::size_t copyInterruptionMessage(char* out, std::size_t capacity);

}  // namespace udn::render
