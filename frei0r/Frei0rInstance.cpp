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
    const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
    const std::uint32_t* source = in;
    bool rendered = false;
    try {
        if (in != nullptr && in == out) {
            // Rendered in place, a frame that fails partway would keep the rows already written: the renderer
            // reads a copy, which also restores the frame on failure. Until the copy is made nothing is written.
            inPlaceCopy_.assign(in, in + pixels);
            source = inPlaceCopy_.data();
        }
        const WarpParams warp = frei0rWarpParams(settings_, width_, height_);
        rendered =
            render_.render(warp, frameSeconds(time, settings_.timeUnit, caller), width_, height_, source, out);
    } catch (...) {
        rendered = false;
    }
    if (!rendered && source != nullptr && out != nullptr && source != out) {
        std::memcpy(out, source, pixels * sizeof(std::uint32_t));
    }
}

}  // namespace udn
