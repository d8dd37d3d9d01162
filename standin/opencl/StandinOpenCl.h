// Control interface of the stand-in OpenCL runtime, for tests of the failure paths that a real runtime cannot be
// made to take: every call is recorded with its arguments, and any call can be made to fail.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UDN_STANDIN_OPENCL_EXPORT __attribute__((visibility("default")))

enum { UDN_STANDIN_OPENCL_DATA_BYTES = 204 };

// One recorded call. Only the fields of the entry point that was called are filled; the rest stay zero.
typedef struct UdnStandinOpenClCall {
    char entry[40];           // entry point name, e.g. "clSetKernelArg"
    int result;               // the result or the error code the stand-in reported
    void* context;            // create program, create buffer
    void* device;             // build (the one device), build info, work-group info
    void* queue;              // enqueues
    void* program;            // the program created or passed
    void* kernel;             // the kernel created or passed
    void* buffer;             // the buffer created, released, read or written
    unsigned count;           // create program: strings; build: devices; set arg: index; NDRange: dimensions
    size_t size;              // program: length of the one string; buffer, set arg, info, copies: size in bytes
    const char* source;       // create program: the one string
    char text[128];           // build: the options ("(null)" for none); create kernel: the name
    unsigned info;            // the parameter queried
    uint64_t flags;           // create buffer
    unsigned char data[UDN_STANDIN_OPENCL_DATA_BYTES];  // create buffer: host bytes at creation; set arg: value
    int noNotify;             // build: no callback and no user data
    int noSizeResult;         // info queries: no size result requested
    int hasOffset;            // NDRange: a global offset was passed
    size_t global[2];         // NDRange
    size_t local[2];          // NDRange
    int noEvents;             // enqueues: no wait list and no event requested
    unsigned blocking;        // copies
    size_t offset;            // copies
    void* host;               // create buffer, copies: the host pointer
} UdnStandinOpenClCall;

UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_reset(void);
UDN_STANDIN_OPENCL_EXPORT int udn_standin_opencl_call_count(void);
UDN_STANDIN_OPENCL_EXPORT int udn_standin_opencl_call(int index, UdnStandinOpenClCall* call);
// Every later call of `entry` fails with `code` (0 makes it succeed again). For the create calls the code is
// reported through the error-code argument and no object is returned.
UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_fail(const char* entry, int code);
// Builds with a non-empty option string fail with `code` (0: they succeed).
UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_fail_builds_with_options(int code);
// What clGetProgramBuildInfo reports as the build log; a buffer too small for it is left untouched.
UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_set_build_log(const char* text);
// What clGetKernelWorkGroupInfo reports as the kernel's work-group size.
UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_set_work_group_size(size_t size);
// Objects of a kind ("program", "kernel", "buffer") created and not yet released.
UDN_STANDIN_OPENCL_EXPORT int udn_standin_opencl_live(const char* kind);
// Called at the start of every entry point with its name, outside the stand-in's own lock.
UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_set_hook(void (*hook)(const char* entry, void* user), void* user);

#ifdef __cplusplus
}
#endif
