// The operating system behind a small seam: loading libraries, the processor count, the environment, local time.
// The only place in the code that tells Windows from other systems.
#pragma once

#include <ctime>
#include <string>

namespace udn {

// A loaded shared library; null when loading failed. Libraries stay loaded until the process ends.
using LibraryHandle = void*;

// LoadLibraryA on Windows, dlopen elsewhere (by name, through the system's search path).
LibraryHandle loadLibrary(const char* name);

// GetProcAddress on Windows, dlsym elsewhere; null when the library or the entry point is missing.
void* resolveSymbol(LibraryHandle library, const char* name);

// Logical processors as the operating system reports them (GetSystemInfo on Windows); may be 0.
unsigned logicalProcessorCount();

// Reads an environment variable; false when it is not set (an empty value is set). An unset variable leaves
// value empty.
bool readEnvironment(const char* name, std::string& value);

// Converts a calendar time to local time without touching shared state, so any thread may call it; false when the
// time cannot be represented.
bool localTime(std::time_t when, std::tm& local);

// True when built for Windows, whose file paths use the backslash as separator.
bool runsOnWindows();

}  // namespace udn
