// Windows and POSIX implementations of the platform seam; every operating-system difference is kept in this file.
#include "platform/Platform.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace udn {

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

unsigned logicalProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 0u;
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

bool runsOnWindows()
{
    return false;
}

#endif

}  // namespace udn
