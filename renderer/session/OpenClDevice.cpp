// OpenCL context, queue and buffers on the machine's runtime.
#include "renderer/session/OpenClDevice.h"

#include <string>
#include <vector>

#include "renderer/RenderErrors.h"

#if UDN_RENDER_HAVE_OPENCL
// The system header defines CL_SUCCESS and friends as macros, so it comes after our own declarations.
#include <CL/cl.h>
#endif

namespace udn::render {

#if UDN_RENDER_HAVE_OPENCL

// Opens one OpenCL device with a context and a command queue, and moves pixel data to and from
// buffers on it. State holds the handles that the constructor fills and the other methods use;
// deviceInfo passes the same handles on, so work done through them shares this context and queue.
// Buffers travel as untyped pointers from upload through download to release. Without
// UDN_RENDER_HAVE_OPENCL, the constructor throws and the remaining methods are stubs.
struct OpenClDevice::State {
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
};

namespace {

// A GPU device first, then any device, on every platform in turn.
bool pickDevice(cl_platform_id& platform, cl_device_id& device)
{
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) {
        return false;
    }
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    // The device type is the outer loop, so a GPU on the second platform is preferred to a CPU on
    // the first.
    for (cl_device_type type : {static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU),
                                static_cast<cl_device_type>(CL_DEVICE_TYPE_ALL)}) {
        for (cl_platform_id p : platforms) {
            cl_uint devices = 0;
            // Room for one device is offered, so the first match is taken; devices receives the
            // number of matches, which may be larger.
            if (clGetDeviceIDs(p, type, 1, &device, &devices) == CL_SUCCESS && devices > 0) {
                platform = p;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

OpenClDevice::OpenClDevice() : state_(std::make_unique<State>())
{
    if (!pickDevice(state_->platform, state_->device)) {
        throw RenderFailure("no OpenCL device found for --device opencl");
    }
    cl_int error = CL_SUCCESS;
    state_->context = clCreateContext(nullptr, 1, &state_->device, nullptr, nullptr, &error);
    if (error != CL_SUCCESS) {
        throw RenderFailure("cannot create an OpenCL context (error " + std::to_string(error) + ")");
    }
    state_->queue = clCreateCommandQueue(state_->context, state_->device, 0, &error);
    if (error != CL_SUCCESS) {
        // The destructor does not run when a constructor throws, so the context has to be released
        // here by hand.
        clReleaseContext(state_->context);
        throw RenderFailure("cannot create an OpenCL command queue (error " + std::to_string(error) + ")");
    }
}

OpenClDevice::~OpenClDevice()
{
    clReleaseCommandQueue(state_->queue);
    clReleaseContext(state_->context);
}

// The handles are lent without an extra reference, so the result must not be used after this
// object is destroyed.
PF_GPUDeviceInfo OpenClDevice::deviceInfo() const
{
    PF_GPUDeviceInfo info{};
    info.device_framework = PF_GPU_Framework_OPENCL;
    info.compatibleB = 1;
    info.platformPV = state_->platform;
    info.devicePV = state_->device;
    info.contextPV = state_->context;
    info.command_queuePV = state_->queue;
    return info;
}

std::string OpenClDevice::name() const
{
    // The array starts zeroed and the query is offered one byte less than its size, so the text is
    // always terminated.
    char text[256] = {};
    clGetDeviceInfo(state_->device, CL_DEVICE_NAME, sizeof text - 1, text, nullptr);
    return text;
}

// The caller owns the returned buffer and must hand it to release; no list of buffers is kept
// here, and the destructor frees none.
void* OpenClDevice::upload(const void* data, std::size_t bytes)
{
    cl_int error = CL_SUCCESS;
    // A zero-byte buffer is not allowed; a world of no pixels still gets a valid handle.
    cl_mem buffer = clCreateBuffer(state_->context, CL_MEM_READ_WRITE, bytes > 0 ? bytes : 16, nullptr, &error);
    if (error != CL_SUCCESS) {
        throw RenderFailure("cannot allocate an OpenCL buffer of " + std::to_string(bytes) + " bytes (error " +
                            std::to_string(error) + ")");
    }
    if (bytes > 0) {
        // CL_TRUE makes the write blocking, so data can be reused or freed as soon as this
        // returns.
        error = clEnqueueWriteBuffer(state_->queue, buffer, CL_TRUE, 0, bytes, data, 0, nullptr, nullptr);
        if (error != CL_SUCCESS) {
            clReleaseMemObject(buffer);
            throw RenderFailure("cannot copy a world to the OpenCL device (error " + std::to_string(error) + ")");
        }
    }
    return buffer;
}

void OpenClDevice::download(void* buffer, void* data, std::size_t bytes)
{
    // Matches upload, which gives a world of no pixels a 16-byte buffer without writing to it:
    // there is nothing to read back.
    if (bytes == 0) {
        return;
    }
    // The read blocks until data is filled. The queue was created without out-of-order execution,
    // so commands enqueued on it earlier finish first.
    const cl_int error = clEnqueueReadBuffer(state_->queue, static_cast<cl_mem>(buffer), CL_TRUE, 0, bytes, data,
                                             0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        throw RenderFailure("cannot copy the output from the OpenCL device (error " + std::to_string(error) + ")");
    }
}

void OpenClDevice::release(void* buffer)
{
    if (buffer != nullptr) {
        clReleaseMemObject(static_cast<cl_mem>(buffer));
    }
}

#else

// Empty, but still defined: the destructor below needs a complete type to destroy state_.
struct OpenClDevice::State {};

// Since construction always throws, no object exists on which the stubs below could be called.
OpenClDevice::OpenClDevice()
{
    throw RenderFailure("--device opencl: this build of undulon-render has no OpenCL runtime");
}
OpenClDevice::~OpenClDevice() = default;
PF_GPUDeviceInfo OpenClDevice::deviceInfo() const { return {}; }
std::string OpenClDevice::name() const { return {}; }
void* OpenClDevice::upload(const void*, std::size_t) { return nullptr; }
void OpenClDevice::download(void*, void*, std::size_t) {}
void OpenClDevice::release(void*) {}

#endif

}  // namespace udn::render
