// What the program does when it is interrupted (Ctrl-C, or SIGTERM as a farm scheduler sends it, or its
// terminal going away) and when a file size limit is reached. An interrupting signal removes every temporary
// file the run has made, prints one line on the program's error stream saying where the run stopped, and
// ends the process by the same signal (so the caller sees it was interrupted; the exit status is non-zero).
// A file size limit makes writes fail with EFBIG ("File too large") instead of killing the process, so the
// failed write is reported like any other.
#pragma once

#include <string>

namespace udn::render {

// Installs the handlers; `errorFd` is where the line goes. Call once, before any thread starts.
void handleInterruptions(int errorFd);

// The line printed if the run is interrupted from now on (without the program's name), e.g. which frame it
// stopped at. Keep it short: it is cut at 256 bytes. Call from one thread at a time.
void setInterruptionMessage(const std::string& message);

}  // namespace udn::render
