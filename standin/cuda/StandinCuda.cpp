// A stand-in CUDA driver for tests, loaded by the plug-in under the driver's library name. Device addresses are
// host addresses; copies are queued per stream and carried out when the stream is synchronised, as a real
// driver may do. Entry points can be left out of a build (UDN_STANDIN_CUDA_OMIT_<name>) to act as an incomplete
// driver, since a loaded library cannot hide an exported symbol later.
#include "standin/cuda/StandinCuda.h"

#include "standin/CallRecorder.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Every driver entry point takes the one lock, starts its record through beginCall, stores what it
// was given and leaves through finish, so a failing call is logged as well. An injected failure
// ends a call before its normal work. State sits in a single Driver for the whole process, except
// the context stack and the error text, which are per thread. Copies travel from the two async
// copy calls through a queue per stream to cuStreamSynchronize. The udn_standin_cuda_ functions
// set up failures and read the log and counters.
#define UDN_CUDA_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

using CUresult = int;
using CUdeviceptr = std::uint64_t;

// These codes and the two JIT option codes below have the values of the CUDA driver API, so
// callers can treat them as real driver results.
constexpr CUresult CUDA_ERROR_INVALID_VALUE = 1;
constexpr CUresult CUDA_ERROR_INVALID_CONTEXT = 201;
constexpr CUresult CUDA_ERROR_NOT_FOUND = 500;
// This option's value is a pointer to the buffer, while the size option carries the number itself
// in the pointer-sized slot.
constexpr int JIT_ERROR_LOG_BUFFER = 5;
constexpr int JIT_ERROR_LOG_BUFFER_SIZE_BYTES = 6;

// Holds addresses, not data: the source is read at synchronisation, so both sides must stay valid
// until then and later changes to the source are copied too.
struct PendingCopy {
    void* destination;
    const void* source;
    std::size_t bytes;
};

struct Driver {
    // Guards every other member; the context stack lives outside because it belongs to one thread.
    std::mutex lock;
    udn::standin::CallRecorder<UdnStandinCudaCall> recorder;
    std::string errorLog;
    int liveModules = 0;
    // Keyed by stream handle; a null stream is a key like any other.
    std::map<void*, std::vector<PendingCopy>> pendingCopies;
    // Numbers start at 1 in the order in which threads make their first recorded call, and survive
    // a reset.
    std::map<std::thread::id, std::uint64_t> threadNumbers;
};

Driver& driver()
{
    // Built on first use, and the language makes that initialisation thread-safe.
    static Driver instance;
    return instance;
}

// Current contexts are per thread in CUDA too, so a push on one thread is invisible to the others.
// Needs no lock and is not emptied by a reset.
thread_local std::vector<void*> contextStack;

struct Module;
struct Function {
    Module* module;
};
// A module owns its function handle, as in the real driver: the handle lives until the module is unloaded.
struct Module {
    // Points back at this very object, so a copied Module would still name its source; modules are
    // therefore handled by pointer.
    Function function{this};
};

// Starts a record of `entry` and tells whether a failure was injected for it. Caller holds the lock.
UdnStandinCudaCall& beginCall(Driver& d, const char* entry, CUresult& injected)
{
    // The reference points into the recorder's vector and dies when the next call begins, so the
    // caller must keep the lock until finish has run.
    UdnStandinCudaCall& call = d.recorder.begin(entry, injected);
    // emplace leaves a known thread's entry alone. The size is read before the insertion, so the
    // first thread gets 1 and the second 2.
    const auto inserted = d.threadNumbers.emplace(std::this_thread::get_id(), d.threadNumbers.size() + 1);
    call.thread = inserted.first->second;
    return call;
}

// Stores and returns the same value, so the log cannot differ from what the caller saw. Runs while
// the lock is still held.
CUresult finish(UdnStandinCudaCall& call, CUresult result)
{
    call.result = result;
    return result;
}

}  // namespace

// Queued copies, thread numbers and context stacks also stay as they are.
UDN_STANDIN_CUDA_EXPORT void udn_standin_cuda_reset(void)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    d.recorder.clear();
    d.errorLog.clear();
}

UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_call_count(void)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    return d.recorder.count();
}

UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_call(int index, UdnStandinCudaCall* call)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    return d.recorder.copy(index, call);
}

// The entry must be spelled exactly as in the beginCall calls, suffix included, such as
// cuCtxPushCurrent_v2; another name is stored but has no effect.
UDN_STANDIN_CUDA_EXPORT void udn_standin_cuda_fail(const char* entry, int result)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    d.recorder.fail(entry, result);
}

// The text is copied, so the caller's string may go afterwards; it must not be null.
UDN_STANDIN_CUDA_EXPORT void udn_standin_cuda_set_error_log(const char* text)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    d.errorLog = text;
}

UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_live_modules(void)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    return d.liveModules;
}

UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_context_depth(void)
{
    return static_cast<int>(contextStack.size());
}

UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_pending_copies(void* stream)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    // Uses find rather than indexing, so that asking about an unknown stream creates no empty
    // queue.
    const auto found = d.pendingCopies.find(stream);
    return found == d.pendingCopies.end() ? 0 : static_cast<int>(found->second.size());
}

#ifndef UDN_STANDIN_CUDA_OMIT_cuCtxPushCurrent_v2
UDN_CUDA_ENTRY CUresult cuCtxPushCurrent_v2(void* context)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuCtxPushCurrent_v2", injected);
    call.context = context;
    if (injected != 0) return finish(call, injected);
    // The refused null context is already in the record, and the stack is unchanged.
    if (context == nullptr) return finish(call, CUDA_ERROR_INVALID_CONTEXT);
    contextStack.push_back(context);
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuCtxPopCurrent_v2
UDN_CUDA_ENTRY CUresult cuCtxPopCurrent_v2(void** context)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuCtxPopCurrent_v2", injected);
    // An injected failure leaves the stack alone, so the context depth still counts the context
    // that was not popped.
    if (injected != 0) return finish(call, injected);
    if (contextStack.empty()) return finish(call, CUDA_ERROR_INVALID_CONTEXT);
    call.context = contextStack.back();
    contextStack.pop_back();
    // The caller may pass null when it does not need the popped context.
    if (context != nullptr) *context = call.context;
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuModuleLoadDataEx
UDN_CUDA_ENTRY CUresult cuModuleLoadDataEx(void** module, const void* image, unsigned optionCount, int* options,
                                           void** optionValues)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuModuleLoadDataEx", injected);
    call.image = image;
    call.optionCount = optionCount;
    char* logBuffer = nullptr;
    std::size_t logBytes = 0;
    // The record has room for four options, and later ones are not interpreted either; optionCount
    // still holds the full number passed.
    for (unsigned i = 0; i < optionCount && i < 4; ++i) {
        call.options[i] = options[i];
        call.optionValues[i] = optionValues[i];
        if (options[i] == JIT_ERROR_LOG_BUFFER) logBuffer = static_cast<char*>(optionValues[i]);
        if (options[i] == JIT_ERROR_LOG_BUFFER_SIZE_BYTES) {
            // A size of 4096 arrives as a pointer with the value 4096, so it is converted and
            // never dereferenced.
            logBytes = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(optionValues[i]));
        }
    }
    // Checked after the loop because the buffer and its size may come in either order, and before
    // the log is written below, which would change the bytes.
    if (logBuffer != nullptr && logBytes > 0) {
        call.logBufferWasZero = 1;
        for (std::size_t i = 0; i < logBytes; ++i) {
            if (logBuffer[i] != 0) call.logBufferWasZero = 0;
        }
    }
    if (injected != 0) {
        // Writes at most logBytes - 1 characters and a terminator, so a longer log is cut to fit.
        if (logBuffer != nullptr && logBytes > 0) std::snprintf(logBuffer, logBytes, "%s", d.errorLog.c_str());
        return finish(call, injected);
    }
    if (module == nullptr || image == nullptr) return finish(call, CUDA_ERROR_INVALID_VALUE);
    *module = new Module;
    call.module = *module;
    // Counted only on success, to be matched by the decrement in cuModuleUnload.
    ++d.liveModules;
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuModuleGetFunction
UDN_CUDA_ENTRY CUresult cuModuleGetFunction(void** function, void* module, const char* name)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuModuleGetFunction", injected);
    call.module = module;
    // The record keeps at most 63 characters, and a null name is logged as empty; the comparison
    // below uses the caller's full string.
    std::snprintf(call.name, sizeof call.name, "%s", name != nullptr ? name : "");
    if (injected != 0) return finish(call, injected);
    // The plug-in's module holds exactly one entry.
    if (module == nullptr || name == nullptr || std::strcmp(name, "udn_warp") != 0) {
        return finish(call, CUDA_ERROR_NOT_FOUND);
    }
    *function = &static_cast<Module*>(module)->function;
    // The handle is the address of a member of the module, so repeated lookups give the same one.
    call.function = *function;
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuModuleUnload
UDN_CUDA_ENTRY CUresult cuModuleUnload(void* module)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuModuleUnload", injected);
    call.module = module;
    // Returning before the delete keeps the module alive and counted, so the caller can try to
    // unload it again.
    if (injected != 0) return finish(call, injected);
    if (module == nullptr) return finish(call, CUDA_ERROR_INVALID_VALUE);
    delete static_cast<Module*>(module);
    --d.liveModules;
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuLaunchKernel
UDN_CUDA_ENTRY CUresult cuLaunchKernel(void* function, unsigned gridX, unsigned gridY, unsigned gridZ,
                                       unsigned blockX, unsigned blockY, unsigned blockZ, unsigned sharedBytes,
                                       void* stream, void** params, void** extra)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuLaunchKernel", injected);
    call.function = function;
    call.grid[0] = gridX;
    call.grid[1] = gridY;
    call.grid[2] = gridZ;
    call.block[0] = blockX;
    call.block[1] = blockY;
    call.block[2] = blockZ;
    call.sharedBytes = sharedBytes;
    call.stream = stream;
    call.hasExtra = extra != nullptr;
    // The parameter values are read now, as a driver does: what the caller changes afterwards is not seen.
    if (params != nullptr) {
        // Each element of params points at a value rather than holding it. A non-null params needs
        // at least three elements, the third pointing at UDN_STANDIN_CUDA_FRAME_BYTES readable
        // bytes.
        std::memcpy(&call.input, params[0], sizeof call.input);
        std::memcpy(&call.output, params[1], sizeof call.output);
        std::memcpy(call.frame, params[2], sizeof call.frame);
    }
    // Tested after the parameters are read, so a launch made to fail can still be inspected in
    // full.
    if (injected != 0) return finish(call, injected);
    if (function == nullptr || params == nullptr) return finish(call, CUDA_ERROR_INVALID_VALUE);
    // No kernel runs: success means that the launch was recorded, and the output buffer keeps its
    // contents.
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuMemcpyDtoHAsync_v2
UDN_CUDA_ENTRY CUresult cuMemcpyDtoHAsync_v2(void* host, CUdeviceptr device, std::size_t bytes, void* stream)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuMemcpyDtoHAsync_v2", injected);
    call.host = host;
    call.device = device;
    call.bytes = bytes;
    call.stream = stream;
    if (injected != 0) return finish(call, injected);
    // The device address is cast straight back to a host pointer. Indexing creates the stream's
    // queue on its first copy.
    d.pendingCopies[stream].push_back({host, reinterpret_cast<const void*>(device), bytes});
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuMemcpyHtoDAsync_v2
UDN_CUDA_ENTRY CUresult cuMemcpyHtoDAsync_v2(CUdeviceptr device, const void* host, std::size_t bytes, void* stream)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuMemcpyHtoDAsync_v2", injected);
    // The record has one host field for both directions, hence the cast; this upload only reads
    // from the pointer.
    call.host = const_cast<void*>(host);
    call.device = device;
    call.bytes = bytes;
    call.stream = stream;
    if (injected != 0) return finish(call, injected);
    d.pendingCopies[stream].push_back({reinterpret_cast<void*>(device), host, bytes});
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuStreamSynchronize
UDN_CUDA_ENTRY CUresult cuStreamSynchronize(void* stream)
{
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuStreamSynchronize", injected);
    call.stream = stream;
    // The queue is kept on an injected failure, so a later successful synchronisation still
    // carries the copies out.
    if (injected != 0) return finish(call, injected);
    // Runs in the order of queueing, so a download queued after an upload to the same address
    // returns the new data. A stream without copies gives an empty loop.
    for (const PendingCopy& copy : d.pendingCopies[stream]) std::memcpy(copy.destination, copy.source, copy.bytes);
    // Without this the next synchronisation would repeat the copies, and the pending count would
    // not return to 0.
    d.pendingCopies.erase(stream);
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_CUDA_OMIT_cuGetErrorString
// Codes below 1000 have a text naming the code; others are unknown to this driver.
UDN_CUDA_ENTRY CUresult cuGetErrorString(CUresult error, const char** text)
{
    // One buffer per thread, so a returned text lasts until the same thread's next successful call
    // and other threads cannot overwrite it.
    static thread_local char buffer[64];
    Driver& d = driver();
    const std::lock_guard<std::mutex> guard(d.lock);
    CUresult injected = 0;
    UdnStandinCudaCall& call = beginCall(d, "cuGetErrorString", injected);
    // The caller's text pointer is left unwritten here, unlike the unknown-code case below, which
    // sets it to null.
    if (injected != 0) return finish(call, injected);
    if (error < 0 || error >= 1000) {
        *text = nullptr;
        return finish(call, CUDA_ERROR_INVALID_VALUE);
    }
    std::snprintf(buffer, sizeof buffer, "stand-in error %d", error);
    *text = buffer;
    return finish(call, 0);
}
#endif
