// Temporary files, checked writes and the rename into place, and their removal on every way out.
#include "renderer/files/SafeWrite.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

namespace fs = std::filesystem;

// The temporary files alive at any moment, for the signal handlers, which may not allocate or lock. A slot is
// Free, Busy while its thread creates, renames or removes its file (with the interrupting signals blocked on
// that thread, so a handler never waits for itself), or Live.
enum SlotState : int { FREE, BUSY, LIVE };
struct Slot {
    std::atomic<int> state{FREE};
    char path[PATH_MAX];
    dev_t dev;
    ino_t ino;
};
constexpr int SLOT_COUNT = 64;  // a sequence has at most two frames in writing at once
Slot slots[SLOT_COUNT];
std::atomic<bool> stopping{false};

// The same file as the one made: nothing else took its name meanwhile.
bool isFile(const char* path, dev_t dev, ino_t ino)
{
    struct stat st{};
    return ::lstat(path, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Twelve letters and digits from the kernel's random source.
std::string randomTag()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR) {
            throw RenderFailure(std::string("cannot draw a random file name: ") + std::strerror(errno));
        }
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::string tag;
    for (const unsigned char b : bytes) {
        tag += alphabet[b % 36];
    }
    return tag;
}

std::size_t nameLimit(const fs::path& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// ".NAME.partial-TAG.EXT" beside the target, or the shorter ".partial-TAG.EXT" where the long one would pass
// the folder's name limit.
fs::path temporaryName(const fs::path& target, const std::string& tag, bool shortForm)
{
    const std::string ext = target.extension().string();
    const std::string name = target.filename().string();
    const std::string stem = name.substr(0, name.size() - ext.size());
    return target.parent_path() / ((shortForm ? std::string() : "." + stem) + ".partial-" + tag + ext);
}

}  // namespace

InterruptingSignalsBlocked::InterruptingSignalsBlocked()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : INTERRUPTING_SIGNALS) {
        sigaddset(&set, sig);
    }
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

InterruptingSignalsBlocked::~InterruptingSignalsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::string resolveOutputPath(const std::string& path)
{
    fs::path at(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error))) {
            return at.string();
        }
        const fs::path next = fs::read_symlink(at, error);
        if (error) {
            return at.string();
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    throw RenderFailure("cannot write output '" + path + "': too many levels of symbolic links");
}

TemporaryFile::TemporaryFile(const std::string& target) : target_(target)
{
    auto fail = [&](int error) {
        throw RenderFailure("cannot write output '" + target + "': cannot make a temporary file beside it: " +
                            std::strerror(error));
    };
    struct stat existing{};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        targetExisted_ = true;
        targetMode_ = existing.st_mode & 07777;
        targetUid_ = existing.st_uid;
        targetGid_ = existing.st_gid;
    }
    // Never more open to others while it is written than the file it replaces; the owner writes it.
    const mode_t mode = targetExisted_ ? ((targetMode_ & 0666) | 0600) : 0666;
    const fs::path targetPath(target);
    const bool shortForm = temporaryName(targetPath, randomTag(), false).filename().string().size() >
                           nameLimit(targetPath.parent_path());
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        // Named before the slot is taken: while a slot is Busy its thread neither allocates nor locks, so a
        // handler waiting for it never waits for a lock the interrupted thread holds.
        const std::string name = temporaryName(targetPath, randomTag(), shortForm).string();
        if (name.size() >= PATH_MAX) {
            fail(ENAMETOOLONG);
        }
        const InterruptingSignalsBlocked blocked;
        for (int slot = 0; slot < SLOT_COUNT && slot_ < 0; ++slot) {
            int expected = FREE;
            if (slots[slot].state.compare_exchange_strong(expected, BUSY)) {
                slot_ = slot;
            }
        }
        if (slot_ < 0) {
            fail(EMFILE);
        }
        Slot& mine = slots[slot_];
        if (stopping.load()) {
            mine.state.store(FREE);
            slot_ = -1;
            fail(EINTR);
        }
        std::memcpy(mine.path, name.c_str(), name.size() + 1);
        fd_ = ::open(mine.path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error = fd_ >= 0 ? 0 : errno;
        struct stat made{};
        if (fd_ >= 0 && ::fstat(fd_, &made) != 0) {
            error = errno;
            ::unlink(mine.path);
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0) {
            mine.state.store(FREE);
            slot_ = -1;
            continue;
        }
        dev_ = mine.dev = made.st_dev;
        ino_ = mine.ino = made.st_ino;
        mine.state.store(LIVE);
        path_ = name;
    }
    if (fd_ < 0) {
        fail(error);
    }
    writerPath_ = "/proc/self/fd/" + std::to_string(fd_);
    if (::access(writerPath_.c_str(), F_OK) != 0) {
        writerPath_ = path_;  // no /proc: the name itself, made a moment ago
    }
}

TemporaryFile::~TemporaryFile()
{
    remove();
}

void TemporaryFile::remove()
{
    if (slot_ >= 0) {
        const InterruptingSignalsBlocked blocked;
        Slot& mine = slots[slot_];
        int expected = LIVE;
        if (mine.state.compare_exchange_strong(expected, BUSY)) {
            if (isFile(mine.path, dev_, ino_)) {
                ::unlink(mine.path);
            }
            mine.state.store(FREE);
        }
        slot_ = -1;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TemporaryFile::write(const std::vector<unsigned char>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
}

bool TemporaryFile::holds(const std::vector<unsigned char>& bytes) const
{
    struct stat st{};
    if (::fstat(fd_, &st) != 0) {
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) != bytes.size()) {
        errno = 0;
        return false;
    }
    unsigned char buffer[1 << 16];
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t want = std::min(sizeof buffer, bytes.size() - done);
        const ssize_t n = ::pread(fd_, buffer, want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || std::memcmp(buffer, bytes.data() + done, static_cast<std::size_t>(n)) != 0) {
            if (n >= 0) {
                errno = 0;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TemporaryFile::sync()
{
    return ::fsync(fd_) == 0;
}

bool TemporaryFile::commit()
{
    // Once committed, or removed after a failure, there is no file left to rename.
    if (slot_ < 0) {
        errno = EBADF;
        return false;
    }
    if (targetExisted_) {
        // Ownership only where the process may give it; the mode after it, since a change of owner clears
        // set-id bits.
        if (::fchown(fd_, targetUid_, targetGid_) != 0) {
            (void)::fchown(fd_, static_cast<uid_t>(-1), targetGid_);
        }
        if (::fchmod(fd_, targetMode_) != 0) {
            const int error = errno;
            remove();
            errno = error;
            return false;
        }
    }
    {
        const InterruptingSignalsBlocked blocked;
        Slot& mine = slots[slot_];
        int expected = LIVE;
        if (!mine.state.compare_exchange_strong(expected, BUSY)) {
            errno = EINTR;  // an interrupting signal removed it
            return false;
        }
        int error = 0;
        if (!isFile(mine.path, dev_, ino_)) {
            error = ENOENT;
        } else if (::rename(mine.path, target_.c_str()) != 0) {
            error = errno;
            ::unlink(mine.path);
        }
        mine.state.store(FREE);
        slot_ = -1;
        if (error != 0) {
            errno = error;
            return false;
        }
    }
    fs::path folder = fs::path(target_).parent_path();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(fd_);
    fd_ = -1;
    return true;
}

void removeTemporaryFilesNow()
{
    stopping.store(true);
    for (Slot& slot : slots) {
        // A Busy slot belongs to a thread with these signals blocked, so it finishes soon.
        int state = slot.state.load();
        while (state == BUSY) {
            state = slot.state.load();
        }
        if (state == LIVE && isFile(slot.path, slot.dev, slot.ino)) {
            ::unlink(slot.path);
        }
    }
}

}  // namespace udn::render
