// What the plug-in tells a frei0r host's user. frei0r has no channel back to the host, so a mistake the plug-in
// notices goes to stderr, where ffmpeg and melt users see it, once per process: hosts set parameters and render
// frames over and over, and one line is enough.
#pragma once

#include <string>

namespace udn {

// Writes "undulon: " + message + a newline to stderr unless a message with this key was written before in this
// process. Never throws; a message that cannot be recorded is not written.
void sayOnce(const std::string& key, const std::string& message) noexcept;

// `bytes` as a message shows them: printable ASCII as it is, a backslash and a double quote escaped, every other
// byte as \xNN, so a host's bytes never reach a terminal raw.
std::string escapedText(const std::string& bytes);

}  // namespace udn
