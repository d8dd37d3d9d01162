// The CUDA driver and the OpenCL runtime as the plug-in binds them at run time: our own declarations of the
// handle types and of the entry points we call, and one process-wide table per framework. Nothing here links
// against either library, so a machine without a GPU library still loads the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace udn {

// CUDA driver types, declared with the published sizes and meanings. Handles are opaque pointers.
using CUresult = int;
using CUdeviceptr = std::uint64_t;
using CUjit_option = int;
using CUcontext = struct CUctx_st*;
using CUmodule = struct CUmod_st*;
using CUfunction = struct CUfunc_st*;
using CUstream = struct CUstream_st*;

constexpr CUresult CUDA_SUCCESS = 0;
constexpr CUjit_option CU_JIT_ERROR_LOG_BUFFER = 5;
constexpr CUjit_option CU_JIT_ERROR_LOG_BUFFER_SIZE_BYTES = 6;

// OpenCL types, declared with the published sizes and meanings.
using cl_int = std::int32_t;
using cl_uint = std::uint32_t;
using cl_ulong = std::uint64_t;
using cl_bool = cl_uint;
using cl_mem_flags = cl_ulong;
using cl_program_build_info = cl_uint;
using cl_kernel_work_group_info = cl_uint;
using cl_context = struct _cl_context*;
using cl_device_id = struct _cl_device_id*;
using cl_command_queue = struct _cl_command_queue*;
using cl_program = struct _cl_program*;
using cl_kernel = struct _cl_kernel*;
using cl_mem = struct _cl_mem*;
using cl_event = struct _cl_event*;
using ClBuildNotify = void (*)(cl_program program, void* userData);

constexpr cl_int CL_SUCCESS = 0;
constexpr cl_bool CL_TRUE = 1;
constexpr cl_mem_flags CL_MEM_READ_ONLY = 1u << 2;
constexpr cl_mem_flags CL_MEM_COPY_HOST_PTR = 1u << 5;
constexpr cl_program_build_info CL_PROGRAM_BUILD_LOG = 0x1183;
constexpr cl_kernel_work_group_info CL_KERNEL_WORK_GROUP_SIZE = 0x11B0;

// The entry points, one row each, in the order the loader resolves them: name, whether the framework is usable
// without it, and the signature. The rows generate the table members and the loader's list, so a name, its
// pointer and its signature cannot drift apart. Both libraries use the C calling convention on 64-bit systems.
#define UDN_CUDA_DRIVER_ENTRY_POINTS(X)                                                                        \
    X(cuCtxPushCurrent_v2, true, CUresult(CUcontext ctx))                                                      \
    X(cuCtxPopCurrent_v2, true, CUresult(CUcontext * ctx))                                                     \
    X(cuModuleLoadDataEx, true,                                                                                \
      CUresult(CUmodule * module, const void* image, unsigned numOptions, CUjit_option* options,               \
               void** optionValues))                                                                           \
    X(cuModuleGetFunction, true, CUresult(CUfunction * function, CUmodule module, const char* name))           \
    X(cuModuleUnload, true, CUresult(CUmodule module))                                                         \
    X(cuLaunchKernel, true,                                                                                    \
      CUresult(CUfunction function, unsigned gridX, unsigned gridY, unsigned gridZ, unsigned blockX,            \
               unsigned blockY, unsigned blockZ, unsigned sharedBytes, CUstream stream, void** params,         \
               void** extra))                                                                                  \
    X(cuMemcpyDtoHAsync_v2, true, CUresult(void* dst, CUdeviceptr src, std::size_t bytes, CUstream stream))    \
    X(cuMemcpyHtoDAsync_v2, true, CUresult(CUdeviceptr dst, const void* src, std::size_t bytes, CUstream stream)) \
    X(cuStreamSynchronize, true, CUresult(CUstream stream))                                                    \
    X(cuGetErrorString, false, CUresult(CUresult error, const char** text))

#define UDN_OPENCL_ENTRY_POINTS(X)                                                                             \
    X(clCreateProgramWithSource, true,                                                                         \
      cl_program(cl_context context, cl_uint count, const char** strings, const std::size_t* lengths,          \
                 cl_int* error))                                                                               \
    X(clBuildProgram, true,                                                                                    \
      cl_int(cl_program program, cl_uint deviceCount, const cl_device_id* devices, const char* options,        \
             ClBuildNotify notify, void* userData))                                                            \
    X(clGetProgramBuildInfo, true,                                                                             \
      cl_int(cl_program program, cl_device_id device, cl_program_build_info what, std::size_t size, void* value, \
             std::size_t* sizeResult))                                                                         \
    X(clCreateKernel, true, cl_kernel(cl_program program, const char* name, cl_int* error))                   \
    X(clSetKernelArg, true, cl_int(cl_kernel kernel, cl_uint index, std::size_t size, const void* value))      \
    X(clEnqueueNDRangeKernel, true,                                                                            \
      cl_int(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions, const std::size_t* offset,          \
             const std::size_t* global, const std::size_t* local, cl_uint waitCount, const cl_event* waitList,  \
             cl_event* event))                                                                                 \
    X(clCreateBuffer, true,                                                                                    \
      cl_mem(cl_context context, cl_mem_flags flags, std::size_t size, void* hostData, cl_int* error))         \
    X(clReleaseMemObject, true, cl_int(cl_mem buffer))                                                         \
    X(clReleaseKernel, true, cl_int(cl_kernel kernel))                                                         \
    X(clReleaseProgram, true, cl_int(cl_program program))                                                      \
    X(clGetKernelWorkGroupInfo, true,                                                                          \
      cl_int(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info what, std::size_t size,          \
             void* value, std::size_t* sizeResult))                                                            \
    X(clEnqueueReadBuffer, true,                                                                               \
      cl_int(cl_command_queue queue, cl_mem buffer, cl_bool blocking, std::size_t offset, std::size_t bytes,   \
             void* dst, cl_uint waitCount, const cl_event* waitList, cl_event* event))                         \
    X(clEnqueueWriteBuffer, true,                                                                              \
      cl_int(cl_command_queue queue, cl_mem buffer, cl_bool blocking, std::size_t offset, std::size_t bytes,   \
             const void* src, cl_uint waitCount, const cl_event* waitList, cl_event* event))

// One resolved entry point: its name, whether it is required, and the address the library gave (null until
// resolved). The untyped part is what the loader fills; the typed wrapper below is what callers use.
struct EntryPointSlot {
    const char* name;
    bool required;
    void* address;
};

// Stops the process with the entry point's name: calling an entry point that was never resolved is a
// programming error (every caller checks the table's availability first), and jumping to null would hide where.
[[noreturn]] void unboundEntryPointCalled(const char* name);

template <typename Signature>
struct EntryPoint;

template <typename Result, typename... Args>
struct EntryPoint<Result(Args...)> : EntryPointSlot {
    constexpr EntryPoint(const char* entryName, bool isRequired) : EntryPointSlot{entryName, isRequired, nullptr} {}

    bool bound() const { return address != nullptr; }

    Result operator()(Args... args) const
    {
        if (address == nullptr) unboundEntryPointCalled(name);
        return reinterpret_cast<Result (*)(Args...)>(address)(args...);
    }
};

// Process-wide tables. `available` is true only when the library was found and every required entry point was
// resolved. Filled once under `loaded`, read-only afterwards.
struct CudaDriverApi {
    bool available = false;
#define UDN_DECLARE_ENTRY_POINT(entry, isRequired, signature) EntryPoint<signature> entry{#entry, isRequired};
    UDN_CUDA_DRIVER_ENTRY_POINTS(UDN_DECLARE_ENTRY_POINT)
    std::once_flag loaded;
};

struct OpenClApi {
    bool available = false;
    UDN_OPENCL_ENTRY_POINTS(UDN_DECLARE_ENTRY_POINT)
#undef UDN_DECLARE_ENTRY_POINT
    std::once_flag loaded;
};

// Accessors: the first call in the process loads the library and resolves the table (concurrent first callers
// wait for it); every later call costs one check of the once-flag. Using one framework never loads the other.
const CudaDriverApi& cudaDriverApi();
const OpenClApi& openClApi();

// The text of a CUDA result for the log: the driver's own text, or "unknown CUDA error" when the driver has no
// cuGetErrorString or does not know the code.
const char* cudaErrorText(const CudaDriverApi& api, CUresult result);

// Makes a host CUDA context current on the calling thread for one operation. A null context is not pushed; a
// failed push is not an error (the work goes on in whatever context is current) and is not popped.
class CudaContextScope {
public:
    CudaContextScope(const CudaDriverApi& api, CUcontext context) : api_(api)
    {
        if (context != nullptr) pushed_ = api_.cuCtxPushCurrent_v2(context) == CUDA_SUCCESS;
    }
    ~CudaContextScope()
    {
        CUcontext popped = nullptr;  // the context is the one pushed above; it is not needed
        if (pushed_) api_.cuCtxPopCurrent_v2(&popped);
    }
    CudaContextScope(const CudaContextScope&) = delete;
    CudaContextScope& operator=(const CudaContextScope&) = delete;

private:
    const CudaDriverApi& api_;
    bool pushed_ = false;
};

namespace detail {

// Resolves the slots in order from a loaded library. After the first missing required entry point no further
// required one is resolved, but optional ones still are. Returns whether every required entry point was resolved.
bool resolveEntryPoints(void* library, EntryPointSlot* const* slots, std::size_t count);

}  // namespace detail

}  // namespace udn
