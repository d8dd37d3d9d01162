// What the World and GPU Device suites answer: pixel formats of worlds, GPU devices, device memory of GPU
// worlds. The worlds themselves (pixel memory, padded rows) are PixelWorlds that the host's frames own.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "host/interface/Host.h"

namespace udn::standin {

// Thread-safe.
class WorldState {
public:
    void setPixelFormat(const PF_EffectWorld* world, PF_PixelFormat format);
    void setGpuWorldData(const PF_EffectWorld* world, void* data);
    void addGpuDevice(const PF_GPUDeviceInfo& info);
    // Forgets a world's format and device memory, when the host frees it.
    void forgetWorld(const PF_EffectWorld* world);

    // Unknown worlds and devices give PF_Err_BAD_CALLBACK_PARAM and leave the output alone.
    PF_Err pixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) const;
    PF_Err deviceCount(A_u_long* count) const;
    PF_Err deviceInfo(A_u_long index, PF_GPUDeviceInfo* info) const;
    PF_Err gpuWorldData(const PF_EffectWorld* world, void** data) const;

private:
    mutable std::mutex mutex_;
    std::map<const PF_EffectWorld*, PF_PixelFormat> formats_;
    std::map<const PF_EffectWorld*, void*> gpuData_;
    std::vector<PF_GPUDeviceInfo> devices_;
};

}  // namespace udn::standin
