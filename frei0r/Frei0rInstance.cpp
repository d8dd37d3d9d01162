// One instance's state and the frame update around the renderer.
#include "frei0r/Frei0rInstance.h"

#include <cstring>

#include "frei0r/HostClock.h"

namespace udn {

Frei0rInstance::Frei0rInstance(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), settings_(defaultFrei0rSettings())
{
}

void Frei0rInstance::setParam(const void* value, int index)
{
    const std::lock_guard<std::mutex> hold(lock_);
    setFrei0rParam(settings_, index, value);
}

void Frei0rInstance::getParam(void* value, int index)
{
    const std::lock_guard<std::mutex> hold(lock_);
    getFrei0rParam(settings_, index, value);
}

void Frei0rInstance::update(double time, const std::uint32_t* in, std::uint32_t* out, const void* caller)
{
    const std::lock_guard<std::mutex> hold(lock_);
    bool rendered = false;
    try {
        const WarpParams warp = frei0rWarpParams(settings_, width_, height_);
        rendered = render_.render(warp, frameSeconds(time, settings_.timeUnit, caller), width_, height_, in, out);
    } catch (...) {
        rendered = false;
    }
    if (!rendered && in != nullptr && out != nullptr && in != out) {
        std::memcpy(out, in, static_cast<std::size_t>(width_) * height_ * sizeof(std::uint32_t));
    }
}

}  // namespace udn
