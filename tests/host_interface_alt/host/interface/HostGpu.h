// GPU frameworks, the GPU Device suite and the device setup records, in the alternative layer's shapes.
#pragma once

#include "HostTypes.h"
#include "HostWorld.h"

using PF_GPU_Framework = A_long;
enum : PF_GPU_Framework {
    PF_GPU_Framework_DIRECTX = 20,
    PF_GPU_Framework_CUDA = 21,
    PF_GPU_Framework_METAL = 22,
    PF_GPU_Framework_OPENCL = 23,
    // NONE is not zero here, so a zeroed record does not say "no GPU"; the field has to be set by
    // name.
    PF_GPU_Framework_NONE = 24,
};

struct PF_GPUDeviceInfo {
    void* offscreen_opengl_devicePV;
    void* command_queuePV;
    PF_Boolean compatibleB;
    void* contextPV;
    A_short reserved;
    void* devicePV;
    PF_GPU_Framework device_framework;
    void* platformPV;
    void* offscreen_opengl_contextPV;
};

constexpr const char* kPFGPUDeviceSuite = "Alternative GPU Device Suite";
constexpr A_long kPFGPUDeviceSuiteVersion1 = 41;

struct PF_GPUDeviceSuite1 {
    // The void* entries only hold their places in the table. They carry no signature, so just the
    // three typed entries can be called.
    void* allocateDeviceMemory;
    PF_Err (*GetGPUWorldData)(PF_ProgPtr effect_ref, PF_EffectWorld* worldP, void** pixPP);
    void* freeDeviceMemory;
    PF_Err (*GetDeviceInfo)(PF_ProgPtr effect_ref, A_u_long device_index, PF_GPUDeviceInfo* device_infoP);
    PF_Err (*GetDeviceCount)(PF_ProgPtr effect_ref, A_u_long* device_countP);
};

struct PF_GPUDeviceSetupInput {
    A_u_long device_index;
    A_short reserved;
    PF_GPU_Framework what_gpu;
};

struct PF_GPUDeviceSetupOutput {
    A_long reserved;
    // The plug-in's own pointer for the device, set during setup; the setdown input has a field of
    // the same name to bring it back for release.
    void* gpu_data;
};

// Output comes before input here, so code that fills the record by position would swap the two.
struct PF_GPUDeviceSetupExtra {
    PF_GPUDeviceSetupOutput* output;
    void* reserved;
    PF_GPUDeviceSetupInput* input;
};

struct PF_GPUDeviceSetdownInput {
    A_u_long device_index;
    PF_GPU_Framework what_gpu;
    A_char reserved;
    void* gpu_data;
};

// There is no output pointer: setdown takes its input and has no record to answer in.
struct PF_GPUDeviceSetdownExtra {
    void* reserved;
    PF_GPUDeviceSetdownInput* input;
};
