// Windows and POSIX implementations of the platform seam; every operating-system difference is kept in this file.
#include "platform/Platform.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#endif

#include <cstdint>
#include <sstream>

namespace udn {

namespace {

// Every page size these systems use is a multiple of 4096 bytes, so a piece that stays between two multiples
// of it lies within one page.
constexpr std::uintptr_t PAGE_STEP = 4096;

#if defined(__SANITIZE_ADDRESS__)
#define UDN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UDN_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef UDN_ADDRESS_SANITIZER
extern "C" void* __asan_region_is_poisoned(void* begin, std::size_t size);
#endif

// A host's value of unknown extent is read up to the end of its page; under AddressSanitizer only as far as
// the object the sanitizer knows there, so the sanitizer keeps reporting every other read past an object.
std::size_t readableSize(const void* from, std::size_t size)
{
#ifdef UDN_ADDRESS_SANITIZER
    const void* poisoned = __asan_region_is_poisoned(const_cast<void*>(from), size);
    if (poisoned != nullptr) {
        return static_cast<std::size_t>(static_cast<const char*>(poisoned) - static_cast<const char*>(from));
    }
#endif
    return size;
}

// Copies pieces that each stay within one page, so one unreadable page ends the copy without losing what the
// pieces before it read; `piece` copies one, true when all of it was read. With `toNul` the pieces are single
// bytes and the copy ends after the first NUL, so a text is never read past its end.
template <class CopyPiece>
std::size_t copyByPages(const void* from, void* to, std::size_t size, bool toNul, CopyPiece piece)
{
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(from);
    size = readableSize(from, size);
    std::size_t copied = 0;
    while (copied < size) {
        const std::uintptr_t at = start + copied;
        std::size_t length = toNul ? 1 : static_cast<std::size_t>(PAGE_STEP - at % PAGE_STEP);
        if (length > size - copied) length = size - copied;
        char* into = static_cast<char*>(to) + copied;
        if (!piece(reinterpret_cast<const void*>(at), into, length)) break;
        copied += length;
        if (toNul && *into == '\0') break;
    }
    return copied;
}

}  // namespace

unsigned quotaProcessors(const std::string& cpuMax)
{
    std::istringstream fields(cpuMax);
    long long quota = 0;
    long long period = 0;
    // "max", a negative quota (cgroup v1's -1) or anything that is not two numbers is no limit.
    if (!(fields >> quota >> period) || quota <= 0 || period <= 0) return 0;
    const long long processors = quota / period + (quota % period != 0 ? 1 : 0);
    return processors > 65536 ? 65536u : static_cast<unsigned>(processors);
}

#if defined(_WIN32)

LibraryHandle loadLibrary(const char* name)
{
    if (name == nullptr) return nullptr;
    return reinterpret_cast<LibraryHandle>(LoadLibraryA(name));
}

void* resolveSymbol(LibraryHandle library, const char* name)
{
    if (library == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

unsigned logicalProcessorCount()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<unsigned>(info.dwNumberOfProcessors);
}

bool readEnvironment(const char* name, std::string& value)
{
    value.clear();
    if (name == nullptr) return false;
    // The process environment itself, not the C runtime's copy, so a variable the host sets at run time is seen.
    // An empty variable also returns 0, so only the "not found" code tells it apart.
    char small[256];
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableA(name, small, sizeof small);
    if (length == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (length < sizeof small) {
        value.assign(small, length);
        return true;
    }
    // Too long for the local buffer: length is the size needed, terminator included. The variable can change in
    // between, so retry until it fits.
    for (;;) {
        std::string buffer(length, '\0');
        SetLastError(ERROR_SUCCESS);
        DWORD written = GetEnvironmentVariableA(name, &buffer[0], length);
        if (written == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        if (written < length) {
            buffer.resize(written);
            value.swap(buffer);
            return true;
        }
        length = written;
    }
}

bool localTime(std::time_t when, std::tm& local)
{
    return localtime_s(&local, &when) == 0;
}

bool runsOnWindows()
{
    return true;
}

namespace {

std::size_t copyReadable(const void* from, void* to, std::size_t size, bool toNul)
{
    if (from == nullptr || to == nullptr) return 0;
    const HANDLE self = GetCurrentProcess();
    return copyByPages(from, to, size, toNul, [self](const void* at, char* into, std::size_t length) {
        SIZE_T read = 0;
        return ReadProcessMemory(self, at, into, length, &read) != 0 && read == length;
    });
}

}  // namespace

#else

LibraryHandle loadLibrary(const char* name)
{
    if (name == nullptr) return nullptr;
    // Local binding keeps a driver's symbols from resolving other libraries' references.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* resolveSymbol(LibraryHandle library, const char* name)
{
    // A null handle would mean the global scope to dlsym; a missing library must find nothing.
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

namespace {

// Processors in the calling thread's affinity mask (new threads inherit it); 0 when it cannot be read. The mask
// is sized for the machine, which may have more processors than a default cpu_set_t holds.
unsigned affinityProcessorCount()
{
    for (int processors = 1024; processors <= 65536; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) return 0;
        const std::size_t bytes = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(bytes, set);
        const int read = sched_getaffinity(0, bytes, set);
        const int count = read == 0 ? CPU_COUNT_S(bytes, set) : 0;
        const bool tooSmall = read != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (!tooSmall) return count > 0 ? static_cast<unsigned>(count) : 0u;
    }
    return 0;
}

std::string firstLineOf(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The CPU quota of the process's own control group, in processors; 0 when there is none or it cannot be read.
// A few small reads: the group from /proc/self/cgroup, then its cpu.max (cgroup v2) or its cfs quota and period
// (cgroup v1), where the group's folder is mounted or, inside a container, at the mount's root.
unsigned cgroupQuotaProcessors()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        std::string path = line.substr(second + 1);
        if (path == "/") path.clear();
        unsigned limit = 0;
        if (line.compare(0, 3, "0::") == 0) {
            for (const std::string& folder : {"/sys/fs/cgroup" + path, std::string("/sys/fs/cgroup")}) {
                limit = quotaProcessors(firstLineOf(folder + "/cpu.max"));
                if (limit != 0) break;
            }
        } else if (controllers.find(",cpu,") != std::string::npos) {
            for (const std::string& folder : {"/sys/fs/cgroup/cpu" + path, std::string("/sys/fs/cgroup/cpu")}) {
                limit = quotaProcessors(firstLineOf(folder + "/cpu.cfs_quota_us") + " " +
                                        firstLineOf(folder + "/cpu.cfs_period_us"));
                if (limit != 0) break;
            }
        }
        if (limit != 0) return limit;
    }
    return 0;
}

}  // namespace

unsigned logicalProcessorCount()
{
    unsigned count = affinityProcessorCount();
    if (count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<unsigned>(online) : 0u;
    }
    const unsigned quota = cgroupQuotaProcessors();
    return quota != 0 && quota < count ? quota : count;
}

bool readEnvironment(const char* name, std::string& value)
{
    value.clear();
    if (name == nullptr) return false;
    const char* found = std::getenv(name);
    if (found == nullptr) return false;
    value = found;
    return true;
}

bool localTime(std::time_t when, std::tm& local)
{
    return localtime_r(&when, &local) != nullptr;
}

namespace {

std::size_t copyReadable(const void* from, void* to, std::size_t size, bool toNul)
{
    if (from == nullptr || to == nullptr || size == 0) return 0;
    // The kernel reads what is written to a pipe and answers EFAULT for memory the process cannot read. A piece
    // is one page at most, far below the pipe's capacity, and is read back before the next is written.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return 0;
    const std::size_t copied = copyByPages(from, to, size, toNul, [&ends](const void* at, char* into, std::size_t length) {
        ssize_t wrote = -1;
        do {
            wrote = write(ends[1], at, length);
        } while (wrote < 0 && errno == EINTR);
        if (wrote != static_cast<ssize_t>(length)) return false;
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = read(ends[0], into + got, length - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    });
    close(ends[0]);
    close(ends[1]);
    return copied;
}

}  // namespace

bool runsOnWindows()
{
    return false;
}

#endif

std::size_t copyReadableBytes(const void* from, void* to, std::size_t size)
{
    return copyReadable(from, to, size, false);
}

std::size_t copyReadableText(const void* from, char* to, std::size_t limit)
{
    return copyReadable(from, to, limit, true);
}

}  // namespace udn
