// The OpenCL back end on the machine's own runtime (PoCL on the CPU here), rendering the CPU render's scenes
// between device buffers as the host would hand them over; each frame is timed to the end of the queue.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuRender.h"

// The system's header defines CL_SUCCESS and friends as macros, so it comes after our own declarations of them.
#include <CL/cl.h>

namespace udn_bench {
namespace {

// The host's side: one context, device and queue, the kernel set up once, and the two frame buffers.
struct OpenClHost {
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    cl_mem input = nullptr;
    cl_mem output = nullptr;
    udn::GpuDeviceContext* record = nullptr;

    ~OpenClHost()
    {
        udn::gpuDeviceSetdown(record);
        if (input != nullptr) clReleaseMemObject(input);
        if (output != nullptr) clReleaseMemObject(output);
        if (queue != nullptr) clReleaseCommandQueue(queue);
        if (context != nullptr) clReleaseContext(context);
    }
};

// Set up by registerOpenClPeer, released by releaseOpenClPeer after the run, before the runtime unloads.
std::unique_ptr<OpenClHost> host;

void renderOnOpenCl(benchmark::State& state, const Scene& scene)
{
    const UDNFrame frame = sceneFrame(scene);
    const double startMs = processCpuMilliseconds();
    for (auto _ : state) {
        if (!udn::gpuRenderFrame(host->record, host->queue, host->input, host->output, &frame) ||
            clFinish(host->queue) != CL_SUCCESS) {
            state.SkipWithError("OpenCL render failed");
            break;
        }
    }
    reportCpuTime(state, startMs);
}

}  // namespace

std::string registerOpenClPeer()
{
    cl_platform_id platform = nullptr;
    cl_uint platforms = 0;
    if (clGetPlatformIDs(1, &platform, &platforms) != CL_SUCCESS || platforms == 0) return "no OpenCL platform";
    cl_device_id device = nullptr;
    cl_uint devices = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &devices) != CL_SUCCESS || devices == 0) {
        return "no OpenCL device";
    }
    auto made = std::make_unique<OpenClHost>();
    cl_int error = CL_SUCCESS;
    made->context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
    if (error != CL_SUCCESS) return "cannot create an OpenCL context";
    made->queue = clCreateCommandQueue(made->context, device, 0, &error);
    if (error != CL_SUCCESS) return "cannot create an OpenCL queue";
    std::vector<udn_f4> picture = floatPicture();
    const std::size_t bytes = picture.size() * sizeof(udn_f4);
    made->input = clCreateBuffer(made->context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes, picture.data(), &error);
    if (error != CL_SUCCESS) return "cannot create the OpenCL input buffer";
    made->output = clCreateBuffer(made->context, CL_MEM_READ_WRITE, bytes, nullptr, &error);
    if (error != CL_SUCCESS) return "cannot create the OpenCL output buffer";
    made->record = udn::gpuDeviceSetup(PF_GPU_Framework_OPENCL, made->context, device);
    if (made->record == nullptr) return "the kernel did not build on the OpenCL device (see the log)";
    host = std::move(made);
    for (const Scene* scene : {&LOW_BILINEAR, &MEDIUM_BICUBIC, &HIGH_BICUBIC, &MEDIUM_BICUBIC_PINNED}) {
        benchmark::RegisterBenchmark((std::string("opencl/float/") + scene->name).c_str(), renderOnOpenCl, *scene)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return std::string();
}

void releaseOpenClPeer()
{
    host.reset();
}

}  // namespace udn_bench
