// The per-device GPU record: the kernel prepared once per host GPU device, in CUDA or OpenCL, and the handlers of
// the host's GPU device setup and setdown commands.
#pragma once

#include <cstdint>
#include <mutex>

#include "gpu/DriverApi.h"
#include "host/interface/HostGpu.h"
#include "host/interface/HostInData.h"

namespace udn {

// Created by gpuDeviceSetup, owned by the host (as its opaque per-device GPU data) until gpuDeviceSetdown frees
// it. Zero-filled at creation; the fields of the framework not in use stay null. The context, device and queue
// are the host's and are never released here.
struct GpuDeviceContext {
    std::int32_t framework = 0;  // PF_GPU_Framework_OPENCL or PF_GPU_Framework_CUDA
    CUcontext cuContext = nullptr;  // borrowed; may be null
    CUmodule cuModule = nullptr;    // owned
    CUfunction cuKernel = nullptr;  // udn_warp in cuModule
    cl_context clContext = nullptr;  // borrowed
    cl_device_id clDevice = nullptr;  // borrowed
    cl_program clProgram = nullptr;   // owned
    cl_kernel clKernel = nullptr;     // owned; its arguments are shared by every render on the device
    std::uint64_t maxWorkGroupSize = 0;  // CL_KERNEL_WORK_GROUP_SIZE of clKernel; 0 when the query failed
    std::mutex kernelLock;  // held from setting clKernel's arguments until its enqueue has returned
};

// Prepares udn_warp for one host device. `framework` is the host's framework number, `context` its CUcontext or
// cl_context, `device` its cl_device_id (unused for CUDA). Returns null when the device cannot be used, after
// logging why (an unknown framework is left to the caller to report). Never throws for a GPU failure.
GpuDeviceContext* gpuDeviceSetup(std::int32_t framework, void* context, void* device);

// Releases what the record owns and frees it; null is ignored. Must not overlap a render or copy on the record.
void gpuDeviceSetdown(GpuDeviceContext* record);

// Command handlers for GPU device setup (extra: PF_GPUDeviceSetupExtra) and setdown (extra:
// PF_GPUDeviceSetdownExtra), in the dispatcher's shape. The GPU Device suite is acquired through the basic suite
// for this call only. Both answer 0 whatever happens: a device that cannot be prepared, or a setup the host
// passed without a record, a suite or a function, leaves gpu_data as the host gave it and the device renders on
// the CPU; the log says why.
PF_Err gpuDeviceSetupCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);
PF_Err gpuDeviceSetdownCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);

}  // namespace udn
