// The OpenCL table: loaded from the OpenCL runtime library on first use, once per process, never unloaded.
#include <functional>
#include <iterator>

#include "diag/Log.h"
#include "gpu/DriverApi.h"
#include "platform/Platform.h"

namespace udn {

namespace {

// The runtime's library (the installable-client loader) by the name each system gives it.
const char* openClLibraryName()
{
    return runsOnWindows() ? "OpenCL.dll" : "libOpenCL.so.1";
}

OpenClApi openClTable;

void loadOpenCl(OpenClApi& table)
{
    // A missing runtime is reported per device by device setup, not here.
    void* library = loadLibrary(openClLibraryName());
    if (library == nullptr) return;

#define UDN_SLOT(entry, isRequired, signature) &table.entry,
    EntryPointSlot* const slots[] = {UDN_OPENCL_ENTRY_POINTS(UDN_SLOT)};
#undef UDN_SLOT
    table.available = detail::resolveEntryPoints(library, slots, std::size(slots));
    if (!table.available) logMessage("OpenCL: library found but an entry point is missing");
}

}  // namespace

const OpenClApi& openClApi()
{
    std::call_once(openClTable.loaded, loadOpenCl, std::ref(openClTable));
    return openClTable;
}

}  // namespace udn
