// Frame launches and device copies for CUDA and OpenCL on a device prepared by gpuDeviceSetup.
#include "gpu/GpuRender.h"

#include <cstring>

#include "diag/Log.h"

namespace udn {

namespace {

// The scope object is created before the first driver call and lives until the return, so the
// launch and the lookup of its error text both run inside it.
bool renderCuda(const GpuDeviceContext& record, void* stream, void* input, void* output, const UDNFrame& frame)
{
    const CudaDriverApi& api = cudaDriverApi();
    const CudaContextScope scope(api, record.cuContext);

    // The driver copies the parameter values at launch, so locals are enough.
    CUdeviceptr source = reinterpret_cast<std::uintptr_t>(input);
    CUdeviceptr destination = reinterpret_cast<std::uintptr_t>(output);
    // The parameter array takes pointers to non-const data while `frame` is const, so the record
    // is copied into a local. The order in `params` (input, output, frame) has to match the
    // kernel's parameters, as do the argument indices in renderOpenCl.
    UDNFrame frameCopy;
    std::memcpy(&frameCopy, &frame, sizeof frameCopy);
    void* params[] = {&source, &destination, &frameCopy};

    // CUDA takes the grid in blocks, whereas OpenCL takes its global size in work items; the two
    // size helpers are therefore not interchangeable.
    const CudaGrid grid = cudaLaunchGrid(frame.dstW, frame.dstH);
    const CUresult launched = api.cuLaunchKernel(record.cuKernel, grid.x, grid.y, grid.z, CUDA_BLOCK_SIZE,
                                                 CUDA_BLOCK_SIZE, 1, 0, static_cast<CUstream>(stream), params,
                                                 nullptr);
    // Success means only that the launch was queued. An error during execution surfaces in a later
    // call, such as the synchronize in gpuDownload.
    if (launched != CUDA_SUCCESS) {
        logMessage("CUDA: launch failed (%d %s), %dx%d", launched, cudaErrorText(api, launched), frame.dstW,
                   frame.dstH);
        return false;
    }
    return true;
}

// One `error` variable runs through the argument and enqueue steps, so the first failure skips
// what follows and its code reaches the log after the lock and the frame buffer are released.
bool renderOpenCl(GpuDeviceContext& record, void* queue, void* input, void* output, const UDNFrame& frame)
{
    const OpenClApi& api = openClApi();
    cl_int error = CL_SUCCESS;
    // CL_MEM_COPY_HOST_PTR copies the record at creation; the runtime never writes through the pointer.
    cl_mem frameBuffer = api.clCreateBuffer(record.clContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                            sizeof(UDNFrame), const_cast<UDNFrame*>(&frame), &error);
    if (frameBuffer == nullptr || error != CL_SUCCESS) {
        logMessage("OpenCL: frame buffer failed (%d)", error);
        if (frameBuffer != nullptr) api.clReleaseMemObject(frameBuffer);
        return false;
    }

    const OpenClWorkSize size = openClWorkSize(record.maxWorkGroupSize, frame.dstW, frame.dstH);
    cl_mem arguments[] = {static_cast<cl_mem>(input), static_cast<cl_mem>(output), frameBuffer};
    {
        // The arguments are state of the kernel object that every render on this device shares.
        const std::lock_guard<std::mutex> lock(record.kernelLock);
        // Index 0 is the input, 1 the output and 2 the frame record.
        for (cl_uint index = 0; index < 3 && error == CL_SUCCESS; ++index) {
            error = api.clSetKernelArg(record.clKernel, index, sizeof(cl_mem), &arguments[index]);
        }
        // The enqueue captures the argument values, so the lock can go once it returns. Released
        // earlier, another render could replace the buffers between setting and queuing.
        if (error == CL_SUCCESS) {
            error = api.clEnqueueNDRangeKernel(static_cast<cl_command_queue>(queue), record.clKernel, 2, nullptr,
                                               size.global, size.local, 0, nullptr, nullptr);
        }
    }
    // The runtime keeps the buffer alive until the queued kernel has finished with it.
    api.clReleaseMemObject(frameBuffer);
    if (error != CL_SUCCESS) {
        logMessage("OpenCL: launch failed (%d), %dx%d", error, frame.dstW, frame.dstH);
        return false;
    }
    return true;
}

// Once this holds, a framework that is not CUDA must be OpenCL, and the callers branch on one
// comparison.
bool knownFramework(const GpuDeviceContext* record)
{
    return record != nullptr &&
           (record->framework == PF_GPU_Framework_CUDA || record->framework == PF_GPU_Framework_OPENCL);
}

}  // namespace

// Rounds up per axis so that a partial block still covers the edge: 1920 x 1080 gives 120 x 68
// blocks, whose 1088 rows reach past the output.
CudaGrid cudaLaunchGrid(int dstW, int dstH)
{
    return {(static_cast<unsigned>(dstW) + CUDA_BLOCK_SIZE - 1) / CUDA_BLOCK_SIZE,
            (static_cast<unsigned>(dstH) + CUDA_BLOCK_SIZE - 1) / CUDA_BLOCK_SIZE, 1};
}

// The product of the local sizes stays within a known limit. A limit of 100 gives 16 x 6 = 96
// items, and a height of 1000 then becomes 167 groups, or 1002 rows.
OpenClWorkSize openClWorkSize(std::uint64_t maxWorkGroupSize, int dstW, int dstH)
{
    std::size_t localX = 16;
    std::size_t localY = 16;
    if (maxWorkGroupSize == 0 || maxWorkGroupSize >= 256) {
        // Unknown limits get the usual 16 x 16, which every desktop device accepts.
    } else if (maxWorkGroupSize < 16) {
        // Below 16, the division in the last branch would yield a localY of 0, and the rounding
        // would divide by it.
        localX = 1;
        localY = 1;
    } else {
        localY = static_cast<std::size_t>(maxWorkGroupSize / 16);
    }
    const std::size_t width = static_cast<std::size_t>(dstW);
    const std::size_t height = static_cast<std::size_t>(dstH);
    return {{(width + localX - 1) / localX * localX, (height + localY - 1) / localY * localY}, {localX, localY}};
}

bool gpuRenderFrame(GpuDeviceContext* record, void* queue, void* input, void* output, const UDNFrame* frame)
{
    if (!knownFramework(record) || input == nullptr || output == nullptr || frame == nullptr) return false;
    // Must precede the size helpers: they convert to unsigned types, where a negative size would
    // turn into a huge one.
    if (frame->dstW <= 0 || frame->dstH <= 0) return false;
    if (record->framework == PF_GPU_Framework_CUDA) return renderCuda(*record, queue, input, output, *frame);
    return renderOpenCl(*record, queue, input, output, *frame);
}

bool gpuDownload(GpuDeviceContext* record, void* queue, void* deviceBuffer, std::uint64_t byteCount,
                 void* hostBuffer)
{
    if (!knownFramework(record)) return false;
    if (record->framework == PF_GPU_Framework_OPENCL) {
        // CL_TRUE makes the read blocking, so no separate wait is needed here.
        return openClApi().clEnqueueReadBuffer(static_cast<cl_command_queue>(queue), static_cast<cl_mem>(deviceBuffer),
                                               CL_TRUE, 0, byteCount, hostBuffer, 0, nullptr,
                                               nullptr) == CL_SUCCESS;
    }
    const CudaDriverApi& api = cudaDriverApi();
    const CudaContextScope scope(api, record->cuContext);
    const CUstream stream = static_cast<CUstream>(queue);
    // The copy is queued on the stream to keep its place behind earlier work; `hostBuffer` has to
    // stay valid until the synchronize below returns.
    if (api.cuMemcpyDtoHAsync_v2(hostBuffer, reinterpret_cast<std::uintptr_t>(deviceBuffer), byteCount, stream) !=
        CUDA_SUCCESS) {
        return false;
    }
    return api.cuStreamSynchronize(stream) == CUDA_SUCCESS;
}

bool gpuUpload(GpuDeviceContext* record, void* queue, void* deviceBuffer, std::uint64_t byteCount,
               const void* hostBuffer)
{
    if (!knownFramework(record)) return false;
    if (record->framework == PF_GPU_Framework_OPENCL) {
        return openClApi().clEnqueueWriteBuffer(static_cast<cl_command_queue>(queue),
                                                static_cast<cl_mem>(deviceBuffer), CL_TRUE, 0, byteCount,
                                                hostBuffer, 0, nullptr, nullptr) == CL_SUCCESS;
    }
    const CudaDriverApi& api = cudaDriverApi();
    const CudaContextScope scope(api, record->cuContext);
    const CUstream stream = static_cast<CUstream>(queue);
    if (api.cuMemcpyHtoDAsync_v2(reinterpret_cast<std::uintptr_t>(deviceBuffer), hostBuffer, byteCount, stream) !=
        CUDA_SUCCESS) {
        return false;
    }
    // Waiting here lets the caller reuse or free `hostBuffer` as soon as the function returns.
    return api.cuStreamSynchronize(stream) == CUDA_SUCCESS;
}

}  // namespace udn
