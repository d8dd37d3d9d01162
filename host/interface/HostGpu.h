// GPU frameworks, the GPU Device suite and the records of GPU device setup and setdown.
#pragma once

#include "host/interface/HostTypes.h"
#include "host/interface/HostWorld.h"

using PF_GPU_Framework = A_long;
enum : PF_GPU_Framework {
    PF_GPU_Framework_NONE = 0,
    PF_GPU_Framework_OPENCL = 1,
    PF_GPU_Framework_METAL = 2,
    PF_GPU_Framework_CUDA = 3,
    PF_GPU_Framework_DIRECTX = 4,
};

struct PF_GPUDeviceInfo {
    PF_GPU_Framework device_framework;
    PF_Boolean compatibleB;
    void* platformPV;       // cl_platform_id
    void* devicePV;         // cl_device_id; CUdevice for CUDA
    void* contextPV;        // cl_context or CUcontext
    void* command_queuePV;  // cl_command_queue or CUstream
    void* offscreen_opengl_contextPV;
    void* offscreen_opengl_devicePV;
};

constexpr const char* kPFGPUDeviceSuite = "PF GPU Device Suite";
constexpr A_long kPFGPUDeviceSuiteVersion1 = 1;

struct PF_GPUDeviceSuite1 {
    PF_Err (*GetDeviceCount)(PF_ProgPtr effect_ref, A_u_long* device_countP);
    PF_Err (*GetDeviceInfo)(PF_ProgPtr effect_ref, A_u_long device_index, PF_GPUDeviceInfo* device_infoP);
    // Device memory of a GPU world: a cl_mem or a CUdeviceptr.
    PF_Err (*GetGPUWorldData)(PF_ProgPtr effect_ref, PF_EffectWorld* worldP, void** pixPP);
};

struct PF_GPUDeviceSetupInput {
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
};

struct PF_GPUDeviceSetupOutput {
    void* gpu_data;  // the plug-in's per-device record, handed back with every GPU render and at setdown
};

struct PF_GPUDeviceSetupExtra {
    PF_GPUDeviceSetupInput* input;
    PF_GPUDeviceSetupOutput* output;
};

struct PF_GPUDeviceSetdownInput {
    void* gpu_data;
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
};

struct PF_GPUDeviceSetdownExtra {
    PF_GPUDeviceSetdownInput* input;
};
