// World formats, GPU devices and GPU world memory.
#include "standin/host/WorldState.h"

namespace udn::standin {

// Answers queries about worlds and GPU devices from what was registered before, using two maps
// keyed by the world's address and a list of devices in the order they were added. A world is
// never dereferenced here, so its address is all that identifies it. An entry lasts until
// forgetWorld drops it; without that call a new world at the same address would get the old one's
// answers.
void WorldState::setPixelFormat(const PF_EffectWorld* world, PF_PixelFormat format)
{
    std::lock_guard<std::mutex> lock(mutex_);
    formats_[world] = format;
}

void WorldState::setGpuWorldData(const PF_EffectWorld* world, void* data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    gpuData_[world] = data;
}

void WorldState::addGpuDevice(const PF_GPUDeviceInfo& info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.push_back(info);
}

void WorldState::forgetWorld(const PF_EffectWorld* world)
{
    std::lock_guard<std::mutex> lock(mutex_);
    formats_.erase(world);
    gpuData_.erase(world);
}

PF_Err WorldState::pixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = formats_.find(world);
    if (format == nullptr || it == formats_.end()) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *format = it->second;
    return PF_Err_NONE;
}

PF_Err WorldState::deviceCount(A_u_long* count) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (count == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *count = static_cast<A_u_long>(devices_.size());
    return PF_Err_NONE;
}

PF_Err WorldState::deviceInfo(A_u_long index, PF_GPUDeviceInfo* info) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The index is the position in the order of the addGpuDevice calls: with two devices 0 and 1
    // are valid, with none every index is refused.
    if (info == nullptr || index >= devices_.size()) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *info = devices_[index];
    return PF_Err_NONE;
}

PF_Err WorldState::gpuWorldData(const PF_EffectWorld* world, void** data) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = gpuData_.find(world);
    if (data == nullptr || it == gpuData_.end()) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *data = it->second;
    return PF_Err_NONE;
}

}  // namespace udn::standin
