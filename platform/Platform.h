// The operating system behind a small seam: loading libraries, the processor count, the environment, local time.
// The only place in the code that tells Windows from other systems.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace udn {

// A loaded shared library; null when loading failed. Libraries stay loaded until the process ends.
using LibraryHandle = void*;

// LoadLibraryA on Windows, dlopen elsewhere (by name, through the system's search path).
LibraryHandle loadLibrary(const char* name);

// GetProcAddress on Windows, dlsym elsewhere; null when the library or the entry point is missing.
void* resolveSymbol(LibraryHandle library, const char* name);

// The logical processors this process may run its threads on: those of the calling thread's affinity mask
// (GetProcessAffinityMask on Windows, sched_getaffinity elsewhere), fewer when the control group's CPU quota pays
// for fewer (Linux, rounded up). What the machine reports when the mask cannot be read; may be 0.
unsigned logicalProcessorCount();

// The processors a control group's CPU quota pays for, from the text of its cpu.max file ("quota period", or
// "max period" for none): the quota divided by the period, rounded up. 0 when there is no limit or the text is
// not a quota.
unsigned quotaProcessors(const std::string& cpuMax);

// Reads an environment variable; false when it is not set (an empty value is set). An unset variable leaves
// value empty.
bool readEnvironment(const char* name, std::string& value);

// Converts a calendar time to local time without touching shared state, so any thread may call it; false when the
// time cannot be represented.
bool localTime(std::time_t when, std::tm& local);

// Copies up to `size` bytes from `from` to `to` without reading memory the process may not read: the system
// copies, and reports an unreadable page instead of faulting. Returns the bytes copied, all of them or those
// before the first unreadable page; 0 when `from` is unreadable or the copy cannot be made at all. For values
// a host hands over whose form is in doubt, never for the plug-in's own memory.
std::size_t copyReadableBytes(const void* from, void* to, std::size_t size);

// The same for a text: copies bytes up to and with the first NUL, `limit` at most, never a byte past it, so a
// text of unknown length is not read beyond its end. Returns the bytes copied.
std::size_t copyReadableText(const void* from, char* to, std::size_t limit);

// True when built for Windows, whose file paths use the backslash as separator.
bool runsOnWindows();

}  // namespace udn
