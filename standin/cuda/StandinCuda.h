// Control interface of the stand-in CUDA driver, for tests: every call the plug-in makes is recorded with its
// arguments, and any call can be made to fail. Plain C, so a test can reach it through the same loaded library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UDN_STANDIN_CUDA_EXPORT __attribute__((visibility("default")))

enum { UDN_STANDIN_CUDA_LOG_BYTES_SEEN = 4096, UDN_STANDIN_CUDA_FRAME_BYTES = 204 };

// One recorded driver call. Only the fields of the entry point that was called are filled; the rest stay zero.
typedef struct UdnStandinCudaCall {
    char entry[32];           // entry point name, e.g. "cuLaunchKernel"
    int result;               // what the stand-in returned
    uint64_t thread;          // a number per calling thread, the same for every call from that thread
    void* context;            // push: the context pushed; pop: the context popped
    void* module;             // load: the module created; get function, unload: the module passed
    void* function;           // get function: the function found; launch: the function launched
    void* stream;             // launch, copies, synchronise
    char name[64];            // get function: the name looked up
    const void* image;        // load: the module image passed
    unsigned optionCount;     // load: number of JIT options
    int options[4];           // load: the option codes
    void* optionValues[4];    // load: the option values as passed
    int logBufferWasZero;     // load: the error-log buffer held only zero bytes when the call was made
    unsigned grid[3];         // launch
    unsigned block[3];        // launch
    unsigned sharedBytes;     // launch
    int hasExtra;             // launch: a non-null extra options list was passed
    uint64_t input;           // launch: the first kernel parameter
    uint64_t output;          // launch: the second kernel parameter
    unsigned char frame[UDN_STANDIN_CUDA_FRAME_BYTES];  // launch: the third kernel parameter as read at launch
    uint64_t device;          // copies: the device address
    void* host;               // copies: the host address
    size_t bytes;             // copies: the byte count
} UdnStandinCudaCall;

// Forgets every recorded call, injected failure and error log; live modules stay.
UDN_STANDIN_CUDA_EXPORT void udn_standin_cuda_reset(void);
UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_call_count(void);
// Copies call `index` (in call order) into `call`; returns 0 when there is no such call.
UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_call(int index, UdnStandinCudaCall* call);
// Every later call of `entry` returns `result` (0 makes it succeed again) without doing its work.
UDN_STANDIN_CUDA_EXPORT void udn_standin_cuda_fail(const char* entry, int result);
// Text that a failing module load writes into the caller's error-log buffer.
UDN_STANDIN_CUDA_EXPORT void udn_standin_cuda_set_error_log(const char* text);
// Modules loaded and not yet unloaded.
UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_live_modules(void);
// Contexts pushed on the calling thread and not yet popped.
UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_context_depth(void);
// Copies queued on `stream` that wait for a synchronisation.
UDN_STANDIN_CUDA_EXPORT int udn_standin_cuda_pending_copies(void* stream);

#ifdef __cplusplus
}
#endif
