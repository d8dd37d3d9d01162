// One frame of udn_warp on a GPU device's queue or stream, and the flat copies between device and host memory
// that the CPU fallback uses. Launches only: the host owns the buffers, the queue or stream and the wait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/UDNTypes.h"
#include "gpu/GpuDevice.h"

namespace udn {

// Threads per CUDA block along x and along y.
constexpr unsigned CUDA_BLOCK_SIZE = 16;

struct CudaGrid {
    unsigned x;
    unsigned y;
    unsigned z;
};

// Blocks covering a dstW x dstH output with one thread per pixel; dstW and dstH are greater than 0.
CudaGrid cudaLaunchGrid(int dstW, int dstH);

struct OpenClWorkSize {
    std::size_t global[2];
    std::size_t local[2];
};

// Local size from the kernel's work-group limit (0 when it is unknown), and the global size: the output rounded up
// to whole work groups. The kernel ignores work items beyond the output.
OpenClWorkSize openClWorkSize(std::uint64_t maxWorkGroupSize, int dstW, int dstH);

// Queues udn_warp over the output. `queue` is the host's cl_command_queue or CUstream, `input` and `output` the
// host's cl_mem or CUdeviceptr of the two worlds, `frame` the render's record (captured before returning).
// True when the kernel was queued; false, after logging a driver failure, when the output was not written.
bool gpuRenderFrame(GpuDeviceContext* record, void* queue, void* input, void* output, const UDNFrame* frame);

// Flat byte copies from offset 0 of the device buffer, ordered after all earlier work on the queue or stream and
// finished when they return. True on success; nothing is logged.
bool gpuDownload(GpuDeviceContext* record, void* queue, void* deviceBuffer, std::uint64_t byteCount,
                 void* hostBuffer);
bool gpuUpload(GpuDeviceContext* record, void* queue, void* deviceBuffer, std::uint64_t byteCount,
               const void* hostBuffer);

}  // namespace udn
