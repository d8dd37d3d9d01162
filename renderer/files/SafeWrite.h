// Writing a file so that a failed or interrupted write never leaves a partial file: the bytes go to a new
// temporary file beside the target, reach the disk, and only then is it renamed over the target.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace udn::render {

// The file a write to `path` ends in: `path` itself, or where it points when it is a symbolic link (the
// link stays, as other image tools leave it). Follows a chain of links.
std::string resolveOutputPath(const std::string& path);

// A new file beside the target, created exclusively (O_EXCL, a name no other program can predict), with
// the mode the umask gives a new file, or the existing target's mode and owner. Until it is renamed into
// place it is removed on every way out: its destructor (failures and exceptions) and
// removeTemporaryFilesNow (signals). Only this very file is ever removed, never one that took its name.
class TemporaryFile {
public:
    // Throws RenderFailure naming `target` when no temporary file can be made beside it.
    explicit TemporaryFile(const std::string& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    // A name that opens this very file, for writers that open files by name: whatever is planted at the
    // temporary name meanwhile, they write only into the file made here.
    const std::string& writerPath() const { return writerPath_; }

    // Writes all of `bytes` from the start of the file; false with errno on failure (a full disk, a file size
    // limit: EFBIG).
    bool write(const std::vector<unsigned char>& bytes);
    // What the file holds is exactly `bytes`; false with errno set when reading fails, or 0 on a mismatch.
    bool holds(const std::vector<unsigned char>& bytes) const;
    // Everything written has reached the disk; false with errno on failure.
    bool sync();
    // Gives the file the existing target's mode (and owner, where the process may), renames it over the
    // target and makes the rename reach the disk. False with errno on failure; the file is removed then.
    bool commit();

private:
    void remove();

    std::string target_;
    std::string path_;
    std::string writerPath_;
    int fd_ = -1;
    int slot_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool targetExisted_ = false;
    mode_t targetMode_ = 0;
    uid_t targetUid_ = 0;
    gid_t targetGid_ = 0;
};

// The signals that end the program after its temporary files are removed (Interruption.h installs the
// handlers). SIGPIPE is one: `undulon-render -v | head -1` ends it at its next line of output.
inline constexpr int INTERRUPTING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU};

// Blocks the interrupting signals on this thread for the lifetime of the object: for work a handler on this
// thread must not interrupt.
class InterruptingSignalsBlocked {
public:
    InterruptingSignalsBlocked();
    ~InterruptingSignalsBlocked();
    InterruptingSignalsBlocked(const InterruptingSignalsBlocked&) = delete;
    InterruptingSignalsBlocked& operator=(const InterruptingSignalsBlocked&) = delete;

private:
    sigset_t old_;
};

// Removes every temporary file this process made and has not renamed into place, and makes sure no more
// are made. Only async-signal-safe calls: for the handlers of interrupting signals.
void removeTemporaryFilesNow();

}  // namespace udn::render
