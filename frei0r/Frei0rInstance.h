// One frei0r effect instance: its frame size, its parameter values and its renderer. frei0r lets a host call
// one instance from one thread at a time; a lock keeps an instance sound when a host does otherwise (MLT's
// sliced rendering calls one instance from several threads at once).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "frei0r/Frei0rParams.h"
#include "frei0r/RgbaRender.h"

namespace udn {

class Frei0rInstance {
public:
    Frei0rInstance(std::uint32_t width, std::uint32_t height);

    void setParam(const void* value, int index);
    void getParam(void* value, int index);

    // Renders `in` into `out` (width x height RGBA pixels each) at the host's `time`, in the unit the settings
    // choose for the host whose code is at `caller` (looked at on the first frame only: one instance belongs
    // to one host). A frame that cannot be rendered (memory, or an exception
    // from the renderer, also partway through) passes through unchanged, in place too; nothing escapes.
    void update(double time, const std::uint32_t* in, std::uint32_t* out, const void* caller);

private:
    std::mutex lock_;
    std::uint32_t width_;
    std::uint32_t height_;
    Frei0rSettings settings_;
    RgbaRender render_;
    std::vector<std::uint32_t> inPlaceCopy_;
    enum class CallerClock { Unknown, Seconds, Milliseconds } callerClock_ = CallerClock::Unknown;  // the input of an in-place frame, kept for the next one
};

}  // namespace udn
