// A stand-in OpenCL runtime for tests, loaded by the plug-in under the runtime's library name. Objects are plain
// host allocations; kernels never run. Entry points can be left out of a build (UDN_STANDIN_OPENCL_OMIT_<name>)
// to act as an incomplete runtime.
#include "standin/opencl/StandinOpenCl.h"

#include "standin/CallRecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Implements OpenCL entry points and the functions that control them around one shared runtime
// object. Each entry point opens an EntryScope, which runs the hook, takes the lock and starts the
// call's record, and then fills in its arguments before it looks at the injected code, so that
// failing calls are recorded with their arguments too. Created objects carry a kind that releases
// and copies check, and a live count per kind follows creations and releases. The control
// functions take the same lock, so their changes never fall in the middle of an entry.
#define UDN_OPENCL_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

using cl_int = std::int32_t;
using cl_uint = std::uint32_t;

constexpr cl_int CL_INVALID_VALUE = -30;
constexpr cl_uint CL_PROGRAM_BUILD_LOG = 0x1183;
constexpr cl_uint CL_KERNEL_WORK_GROUP_SIZE = 0x11B0;

// What the void pointers given to callers point to. The release and copy entries cast the pointer
// back and compare the kind, so a non-null handle must have come from create and not have been
// released yet.
struct Object {
    std::string kind;
    std::vector<unsigned char> bytes;  // buffers only
};

struct Runtime {
    std::mutex lock;
    udn::standin::CallRecorder<UdnStandinOpenClCall> recorder;
    cl_int optionBuildFailure = 0;
    std::string buildLog;
    std::size_t workGroupSize = 256;
    // Raised by create and lowered by release, keyed by the same kind strings the objects carry.
    std::map<std::string, int> live;
    void (*hook)(const char*, void*) = nullptr;
    void* hookUser = nullptr;
};

Runtime& runtime()
{
    // Constructed on first use; the language guarantees a single construction even when several
    // threads arrive at once.
    static Runtime instance;
    return instance;
}

// Runs the test's hook, outside the lock, so that the hook may call the control interface.
void runHook(const char* entry)
{
    Runtime& r = runtime();
    void (*hook)(const char*, void*) = nullptr;
    void* user = nullptr;
    {
        // Both values are copied under one lock, so a hook is never paired with the user pointer
        // of another one set at the same moment.
        const std::lock_guard<std::mutex> guard(r.lock);
        hook = r.hook;
        user = r.hookUser;
    }
    if (hook != nullptr) hook(entry, user);
}

// The opening every entry point shares, for the length of the entry: the test's hook (run before the lock, so
// it may call the control interface), then the runtime's lock, and the call's record with the failure a test
// injected for it.
struct EntryScope {
    // The comma expression runs the hook before r is bound, and guard locks after that. Members
    // are initialised in the order of their declarations, whatever this list says, so moving a
    // declaration would change when the lock is taken. The lock is held until the scope ends with
    // the entry, which means the result is written to the record under it as well.
    explicit EntryScope(const char* entry)
        : r((runHook(entry), runtime())), guard(r.lock), call(r.recorder.begin(entry, injected))
    {
    }

    Runtime& r;
    const std::lock_guard<std::mutex> guard;
    cl_int injected = 0;  // set by the record's start, so declared before it
    UdnStandinOpenClCall& call;
};

// Needs the runtime's lock, which the caller's EntryScope holds. The returned object lives until
// release deletes it.
Object* create(Runtime& r, const char* kind)
{
    ++r.live[kind];
    return new Object{kind, {}};
}

// There is no reference count: one release deletes the object. A null handle or one of another
// kind, such as a kernel passed to clReleaseProgram, gives CL_INVALID_VALUE and changes neither
// the object nor the count.
cl_int release(Runtime& r, void* object, const char* kind)
{
    Object* o = static_cast<Object*>(object);
    if (o == nullptr || o->kind != kind) return CL_INVALID_VALUE;
    --r.live[kind];
    delete o;
    return 0;
}

// Stores and returns the same value, so the record cannot differ from what the caller of the entry
// got.
cl_int finish(UdnStandinOpenClCall& call, cl_int result)
{
    call.result = result;
    return result;
}

// The counterpart of finish for the create calls, which return an object and report their code
// through an optional pointer. The record gets the code even when the caller passed no pointer.
void setError(cl_int* error, UdnStandinOpenClCall& call, cl_int code)
{
    call.result = code;
    if (error != nullptr) *error = code;
}

}  // namespace

// The live counts are left alone, since objects created before the reset still exist and can still
// be released after it.
UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_reset(void)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.recorder.clear();
    r.optionBuildFailure = 0;
    r.buildLog.clear();
    r.workGroupSize = 256;
    r.hook = nullptr;
    r.hookUser = nullptr;
}

UDN_STANDIN_OPENCL_EXPORT int udn_standin_opencl_call_count(void)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.recorder.count();
}

UDN_STANDIN_OPENCL_EXPORT int udn_standin_opencl_call(int index, UdnStandinOpenClCall* call)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.recorder.copy(index, call);
}

UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_fail(const char* entry, int code)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.recorder.fail(entry, code);
}

UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_fail_builds_with_options(int code)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.optionBuildFailure = code;
}

UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_set_build_log(const char* text)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    // The text is copied, so the caller's buffer may go away afterwards. It must not be null, as a
    // std::string is assigned from it; an empty string stands for no log.
    r.buildLog = text;
}

UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_set_work_group_size(size_t size)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.workGroupSize = size;
}

UDN_STANDIN_OPENCL_EXPORT int udn_standin_opencl_live(const char* kind)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Asking for a kind that was never created adds it with a count of 0, so the answer is 0.
    return r.live[kind];
}

UDN_STANDIN_OPENCL_EXPORT void udn_standin_opencl_set_hook(void (*hook)(const char* entry, void* user), void* user)
{
    Runtime& r = runtime();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Null switches the hook off. An entry that has already copied the previous hook still runs
    // it.
    r.hook = hook;
    r.hookUser = user;
}

#ifndef UDN_STANDIN_OPENCL_OMIT_clCreateProgramWithSource
UDN_OPENCL_ENTRY void* clCreateProgramWithSource(void* context, cl_uint count, const char** strings,
                                                 const std::size_t* lengths, cl_int* error)
{
    EntryScope entry("clCreateProgramWithSource");
    Runtime& r = entry.r;
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.context = context;
    call.count = count;
    // Only the first string is recorded, and only as a pointer, so a test may read it just as long
    // as the caller's string lives.
    if (count >= 1 && strings != nullptr) call.source = strings[0];
    if (count >= 1 && lengths != nullptr) call.size = lengths[0];
    if (injected != 0) {
        setError(error, call, injected);
        return nullptr;
    }
    Object* program = create(r, "program");
    // The new handle goes into the record so that a test can match this call with the later build
    // and release of the same program.
    call.program = program;
    setError(error, call, 0);
    return program;
}
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clBuildProgram
UDN_OPENCL_ENTRY cl_int clBuildProgram(void* program, cl_uint deviceCount, void* const* devices, const char* options,
                                       void (*notify)(void*, void*), void* userData)
{
    EntryScope entry("clBuildProgram");
    Runtime& r = entry.r;
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.program = program;
    call.count = deviceCount;
    if (deviceCount >= 1 && devices != nullptr) call.device = devices[0];
    // Cuts the options to the 127 characters that fit beside the terminator. The substitute text
    // keeps a null pointer distinguishable from an empty string.
    std::snprintf(call.text, sizeof call.text, "%s", options != nullptr ? options : "(null)");
    call.noNotify = notify == nullptr && userData == nullptr;
    if (injected != 0) return finish(call, injected);
    // Comes after the code injected for the entry itself, which therefore wins. With a failure of
    // -11 set, a build with the options "-w" returns -11, while one with an empty or null option
    // string returns 0.
    if (options != nullptr && options[0] != '\0' && r.optionBuildFailure != 0) {
        return finish(call, r.optionBuildFailure);
    }
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clGetProgramBuildInfo
UDN_OPENCL_ENTRY cl_int clGetProgramBuildInfo(void* program, void* device, cl_uint what, std::size_t size,
                                              void* value, std::size_t* sizeResult)
{
    EntryScope entry("clGetProgramBuildInfo");
    Runtime& r = entry.r;
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.program = program;
    call.device = device;
    call.info = what;
    call.size = size;
    call.noSizeResult = sizeResult == nullptr;
    if (injected != 0) return finish(call, injected);
    if (what != CL_PROGRAM_BUILD_LOG) return finish(call, CL_INVALID_VALUE);
    // Counts the terminating zero: an empty log needs 1 byte and "abc" needs 4. The size is
    // written before the buffer is checked, so a caller can ask with a null value first, or learn
    // the right size from a call whose buffer was too small.
    const std::size_t needed = r.buildLog.size() + 1;
    if (sizeResult != nullptr) *sizeResult = needed;
    // As the published interface says: a buffer smaller than the whole value is an error and stays untouched.
    if (value != nullptr && size < needed) return finish(call, CL_INVALID_VALUE);
    // Copies the needed bytes rather than size, so the rest of a larger buffer is not written.
    if (value != nullptr) std::memcpy(value, r.buildLog.c_str(), needed);
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clCreateKernel
UDN_OPENCL_ENTRY void* clCreateKernel(void* program, const char* name, cl_int* error)
{
    EntryScope entry("clCreateKernel");
    Runtime& r = entry.r;
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.program = program;
    std::snprintf(call.text, sizeof call.text, "%s", name != nullptr ? name : "(null)");
    if (injected != 0) {
        setError(error, call, injected);
        return nullptr;
    }
    // Neither the program nor the name is checked, so the call fails only through an injected
    // code.
    Object* kernel = create(r, "kernel");
    call.kernel = kernel;
    setError(error, call, 0);
    return kernel;
}
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clSetKernelArg
UDN_OPENCL_ENTRY cl_int clSetKernelArg(void* kernel, cl_uint index, std::size_t size, const void* value)
{
    EntryScope entry("clSetKernelArg");
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.kernel = kernel;
    call.count = index;
    call.size = size;
    // The value is copied because the caller may reuse its variable for the next argument. A
    // 4-byte value fills the first 4 bytes; one of 300 bytes is cut to the 204 that fit, while
    // call.size still says 300.
    if (value != nullptr) std::memcpy(call.data, value, std::min(size, sizeof call.data));
    if (injected != 0) return finish(call, injected);
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clEnqueueNDRangeKernel
UDN_OPENCL_ENTRY cl_int clEnqueueNDRangeKernel(void* queue, void* kernel, cl_uint dimensions,
                                               const std::size_t* offset, const std::size_t* global,
                                               const std::size_t* local, cl_uint waitCount, void* const* waitList,
                                               void** event)
{
    EntryScope entry("clEnqueueNDRangeKernel");
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.queue = queue;
    call.kernel = kernel;
    call.count = dimensions;
    call.hasOffset = offset != nullptr;
    // The record has room for two dimensions. A third is not stored, but call.count still shows
    // that it was passed.
    for (cl_uint i = 0; i < dimensions && i < 2; ++i) {
        if (global != nullptr) call.global[i] = global[i];
        if (local != nullptr) call.local[i] = local[i];
    }
    call.noEvents = waitCount == 0 && waitList == nullptr && event == nullptr;
    if (injected != 0) return finish(call, injected);
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clCreateBuffer
UDN_OPENCL_ENTRY void* clCreateBuffer(void* context, std::uint64_t flags, std::size_t size, void* host,
                                      cl_int* error)
{
    EntryScope entry("clCreateBuffer");
    Runtime& r = entry.r;
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.context = context;
    call.flags = flags;
    call.size = size;
    call.host = host;
    // Done before the injected code is looked at, so a creation that fails still shows the leading
    // host bytes, up to 204 of them.
    if (host != nullptr) std::memcpy(call.data, host, std::min(size, sizeof call.data));
    if (injected != 0) {
        setError(error, call, injected);
        return nullptr;
    }
    Object* buffer = create(r, "buffer");
    // Reading a buffer created without host data therefore gives zeros. Whether host data is
    // copied depends on the pointer alone, not on the flags, and a non-null host must have size
    // readable bytes.
    buffer->bytes.assign(size, 0);
    if (host != nullptr) std::memcpy(buffer->bytes.data(), host, size);
    call.buffer = buffer;
    setError(error, call, 0);
    return buffer;
}
#endif

// Generates a release entry point from its name, the kind it accepts and the record field that
// takes the handle. The name is also turned into the string given to EntryScope, so the hook and
// the recorder see the real entry name. An injected failure returns before release is reached, so
// the object stays alive and counted, and the handle can still be released later.
#define UDN_STANDIN_RELEASE(entry, kind, field)                                \
    UDN_OPENCL_ENTRY cl_int entry(void* object)                                \
    {                                                                          \
        EntryScope scope(#entry);                                              \
        scope.call.field = object;                                             \
        if (scope.injected != 0) return finish(scope.call, scope.injected);    \
        return finish(scope.call, release(scope.r, object, kind));             \
    }

#ifndef UDN_STANDIN_OPENCL_OMIT_clReleaseMemObject
UDN_STANDIN_RELEASE(clReleaseMemObject, "buffer", buffer)
#endif
#ifndef UDN_STANDIN_OPENCL_OMIT_clReleaseKernel
UDN_STANDIN_RELEASE(clReleaseKernel, "kernel", kernel)
#endif
#ifndef UDN_STANDIN_OPENCL_OMIT_clReleaseProgram
UDN_STANDIN_RELEASE(clReleaseProgram, "program", program)
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clGetKernelWorkGroupInfo
UDN_OPENCL_ENTRY cl_int clGetKernelWorkGroupInfo(void* kernel, void* device, cl_uint what, std::size_t size,
                                                 void* value, std::size_t* sizeResult)
{
    EntryScope entry("clGetKernelWorkGroupInfo");
    Runtime& r = entry.r;
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.kernel = kernel;
    call.device = device;
    call.info = what;
    call.size = size;
    call.noSizeResult = sizeResult == nullptr;
    if (injected != 0) return finish(call, injected);
    // The buffer must hold a size_t, which is 8 bytes on a 64-bit platform; a larger one is
    // accepted and only those bytes are written. In contrast to the build log query, a null value
    // is refused here, and nothing is written to sizeResult then.
    if (what != CL_KERNEL_WORK_GROUP_SIZE || size < sizeof(std::size_t) || value == nullptr) {
        return finish(call, CL_INVALID_VALUE);
    }
    std::memcpy(value, &r.workGroupSize, sizeof(std::size_t));
    if (sizeResult != nullptr) *sizeResult = sizeof(std::size_t);
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clEnqueueReadBuffer
UDN_OPENCL_ENTRY cl_int clEnqueueReadBuffer(void* queue, void* buffer, cl_uint blocking, std::size_t offset,
                                            std::size_t bytes, void* host, cl_uint waitCount, void* const* waitList,
                                            void** event)
{
    EntryScope entry("clEnqueueReadBuffer");
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.queue = queue;
    call.buffer = buffer;
    call.blocking = blocking;
    call.offset = offset;
    call.size = bytes;
    call.host = host;
    call.noEvents = waitCount == 0 && waitList == nullptr && event == nullptr;
    // An injected failure returns before the copy, so the caller's memory keeps its old contents.
    if (injected != 0) return finish(call, injected);
    Object* o = static_cast<Object*>(buffer);
    if (o == nullptr || o->kind != "buffer" || offset + bytes > o->bytes.size()) return finish(call, CL_INVALID_VALUE);
    // The copy is complete when the call returns, whatever blocking says; the flag is only
    // recorded.
    std::memcpy(host, o->bytes.data() + offset, bytes);
    return finish(call, 0);
}
#endif

#ifndef UDN_STANDIN_OPENCL_OMIT_clEnqueueWriteBuffer
UDN_OPENCL_ENTRY cl_int clEnqueueWriteBuffer(void* queue, void* buffer, cl_uint blocking, std::size_t offset,
                                             std::size_t bytes, const void* host, cl_uint waitCount,
                                             void* const* waitList, void** event)
{
    EntryScope entry("clEnqueueWriteBuffer");
    UdnStandinOpenClCall& call = entry.call;
    const cl_int injected = entry.injected;
    call.queue = queue;
    call.buffer = buffer;
    call.blocking = blocking;
    call.offset = offset;
    call.size = bytes;
    // The record has one host field for both copy directions, hence the cast; nothing is written
    // through this pointer here.
    call.host = const_cast<void*>(host);
    call.noEvents = waitCount == 0 && waitList == nullptr && event == nullptr;
    if (injected != 0) return finish(call, injected);
    Object* o = static_cast<Object*>(buffer);
    if (o == nullptr || o->kind != "buffer" || offset + bytes > o->bytes.size()) return finish(call, CL_INVALID_VALUE);
    // The host bytes are taken during the call, so changing them afterwards does not affect the
    // buffer even when the write was not blocking.
    std::memcpy(o->bytes.data() + offset, host, bytes);
    return finish(call, 0);
}
#endif
