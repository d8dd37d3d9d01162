// Writes the diagnostic log: one lock around path, size check and write; the file is opened and closed per message.
#include "diag/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/Platform.h"

namespace udn {

namespace {

constexpr const char* LOG_FILE_NAME = "Undulon.log";
constexpr std::size_t MESSAGE_BUFFER_BYTES = LOG_MESSAGE_MAX_CHARS + 1;
constexpr std::size_t STAMP_BUFFER_BYTES = 32;
// Past this size the next message empties the file, so the log stays bounded without ever being read back.
constexpr long LOG_SIZE_LIMIT = 2097152;

// Constant-initialised, so it is usable from the first message on, whichever thread sends it.
std::mutex logLock;

// Built once, under the log lock, from the environment of the first message; later changes to the variables have no
// effect in this process.
const std::string& cachedLogPath()
{
    static const std::string path = [] {
        std::string temp, tmp, tmpdir;
        bool hasTemp = readEnvironment("TEMP", temp);
        bool hasTmp = readEnvironment("TMP", tmp);
        bool hasTmpdir = readEnvironment("TMPDIR", tmpdir);
        return logPathFor(runsOnWindows() ? LogPathStyle::Windows : LogPathStyle::Posix,
                          hasTemp ? temp.c_str() : nullptr, hasTmp ? tmp.c_str() : nullptr,
                          hasTmpdir ? tmpdir.c_str() : nullptr);
    }();
    return path;
}

bool logDisabled()
{
    std::string value;
    return readEnvironment("UDN_NO_LOG", value);
}

// Opens the log for appending; a file grown past the limit is emptied so this message starts it afresh.
std::FILE* openLogFile(const char* path)
{
    std::FILE* file = std::fopen(path, "ab");
    if (file == nullptr) return nullptr;
    // A size that cannot be read (a file too large for long) is treated as too large.
    long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    if (size >= 0 && size <= LOG_SIZE_LIMIT) return file;
    std::fclose(file);
    return std::fopen(path, "wb");
}

void writeLine(const char* message)
{
    std::lock_guard<std::mutex> guard(logLock);
    std::FILE* file = openLogFile(cachedLogPath().c_str());
    if (file == nullptr) return;

    char stamp[STAMP_BUFFER_BYTES] = {};
    std::tm local{};
    if (localTime(std::time(nullptr), local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    // The message goes in as a string argument, so a percent sign in it is written literally. Closing flushes it,
    // so the line is on disk when the caller continues.
    std::fprintf(file, "[%s] %s\n", stamp, message);
    std::fclose(file);
}

}  // namespace

std::string logPathFor(LogPathStyle style, const char* temp, const char* tmp, const char* tmpdir)
{
    const bool windows = style == LogPathStyle::Windows;
    const char separator = windows ? '\\' : '/';

    const char* found = temp != nullptr ? temp : tmp;
    if (found == nullptr && !windows) found = tmpdir != nullptr ? tmpdir : "/tmp";

    // An empty variable is taken as found, not skipped: it means the current directory.
    std::string path = (found == nullptr || *found == '\0') ? std::string(".") : std::string(found);
    // Only the style's own separator counts as a terminator: C:/tmp/ still gets a backslash on Windows.
    if (path.back() != separator) path += separator;
    path += LOG_FILE_NAME;
    return path;
}

void logMessage(const char* format, ...) noexcept
{
    try {
        if (logDisabled() || format == nullptr) return;

        // Formatting happens outside the lock, in this call's own buffer.
        char message[MESSAGE_BUFFER_BYTES];
        std::va_list args;
        va_start(args, format);
        int written = std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        if (written < 0) message[0] = '\0';
        message[sizeof message - 1] = '\0';

        writeLine(message);
    } catch (...) {
        // Logging never changes the outcome of the operation that logged (an allocation failure or a lock error).
    }
}

}  // namespace udn
