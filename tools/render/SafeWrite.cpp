// Temporary files, checked writes and the rename into place.
#include "tools/render/SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace udn::render {

std::string temporaryPathFor(const std::string& path)
{
    const std::filesystem::path target(path);
    // For "out/a.png" in process 42 this gives "out/.a.partial-42.png". The process id keeps
    // concurrent processes apart, but repeated calls for one path within a process return the same
    // name.
    const std::string name = "." + target.stem().string() + ".partial-" +
                             std::to_string(static_cast<long>(getpid())) + target.extension().string();
    return (target.parent_path() / name).string();
}

bool writeWholeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // O_EXCL makes an existing file an error (EEXIST) instead of overwriting it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A zero return sets no errno, so ENOSPC stands in for it; the value is saved because
            // close may change errno.
            const int saved = n == 0 ? ENOSPC : errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        // A write may be short: if 4 of 10 bytes go out, the next pass sends 6 from offset 4.
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    return ::close(fd) == 0;
}

bool syncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // Keeps the fsync error through close; errno means something only when the result is false.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

void syncFolderOf(const std::string& path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "a.png" has an empty parent, which open would reject.
    if (folder.empty()) {
        folder = ".";
    }
    // Best effort: a folder that can't be opened or synced is not reported to the caller.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace udn::render
