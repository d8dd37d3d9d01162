// The diagnostic log: one time-stamped line per message in Undulon.log in the user's temporary directory.
#pragma once

#include <cstddef>
#include <string>

#if defined(__MINGW32__)
// The MinGW runtime's printf family follows the C standard, so callers are checked against GNU conventions.
#define UDN_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(gnu_printf, formatIndex, firstArg)))
#elif defined(__GNUC__)
#define UDN_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define UDN_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace udn {

// The longest message a log line holds; the rest of a longer one is cut off.
constexpr std::size_t LOG_MESSAGE_MAX_CHARS = 2047;

// Formats a message (printf conventions, cut at LOG_MESSAGE_MAX_CHARS characters) and appends it as one line with a local time stamp.
// Safe from any thread; reports nothing and never throws, a message that cannot be written is dropped. Does nothing
// while the environment variable UDN_NO_LOG is set, whatever its value.
void logMessage(const char* format, ...) noexcept UDN_PRINTF_FORMAT(1, 2);

// Path conventions for the log file. Windows uses TEMP, then TMP, and a backslash. Posix also falls back to TMPDIR
// and then /tmp, so the log never lands in the host's working directory, and uses a slash.
enum class LogPathStyle { Windows, Posix };

// The log file's path from the temporary-directory variables (null when a variable is not set; tmpdir is read only
// by the Posix style). The first variable found decides, even when empty: an empty one means the current directory.
std::string logPathFor(LogPathStyle style, const char* temp, const char* tmp, const char* tmpdir);

}  // namespace udn
