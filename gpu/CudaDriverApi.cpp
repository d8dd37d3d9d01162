// The CUDA driver table: loaded from the driver library on first use, once per process, never unloaded.
#include <functional>
#include <iterator>

#include "diag/Log.h"
#include "gpu/DriverApi.h"
#include "platform/Platform.h"

namespace udn {

namespace {

// The driver's library by the name each system gives it; tests put a stand-in of the same name on the search path.
const char* cudaDriverLibraryName()
{
    return runsOnWindows() ? "nvcuda.dll" : "libcuda.so.1";
}

CudaDriverApi cudaTable;

void loadCudaDriver(CudaDriverApi& table)
{
    // A missing driver is the normal case on machines without an NVIDIA GPU; device setup reports it per device.
    void* library = loadLibrary(cudaDriverLibraryName());
    if (library == nullptr) return;

#define UDN_SLOT(entry, isRequired, signature) &table.entry,
    EntryPointSlot* const slots[] = {UDN_CUDA_DRIVER_ENTRY_POINTS(UDN_SLOT)};
#undef UDN_SLOT
    table.available = detail::resolveEntryPoints(library, slots, std::size(slots));
    if (!table.available) logMessage("CUDA: driver found but an entry point is missing");
}

}  // namespace

const CudaDriverApi& cudaDriverApi()
{
    std::call_once(cudaTable.loaded, loadCudaDriver, std::ref(cudaTable));
    return cudaTable;
}

const char* cudaErrorText(const CudaDriverApi& api, CUresult result)
{
    const char* text = nullptr;
    if (api.cuGetErrorString.bound() && api.cuGetErrorString(result, &text) == CUDA_SUCCESS && text != nullptr) {
        return text;
    }
    return "unknown CUDA error";
}

}  // namespace udn
