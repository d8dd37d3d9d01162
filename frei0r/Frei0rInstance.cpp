// One instance's state and the frame update around the renderer.
#include "frei0r/Frei0rInstance.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frei0r/HostClock.h"
#include "frei0r/HostMessages.h"

namespace udn {

Frei0rInstance::Frei0rInstance(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), settings_(defaultFrei0rSettings())
{
}

namespace {

// "a, b, c" from a '|'-separated word list, separators left out.
std::string wordsForPeople(const char* list)
{
    std::string words;
    for (const std::string& word : choiceEntries(list)) {
        if (word != "(-") words += (words.empty() ? "" : ", ") + word;
    }
    return words;
}

// The one known cause of a time that no frame has, and its fix.
void sayNoFrameTime(double hostTime)
{
    char time[32];
    std::snprintf(time, sizeof time, "%g", hostTime);
    sayOnce("no frame time",
            std::string("the host passed the time ") + time +
                ", which is no frame's time, so the wave stands still. ffmpeg 5.1 loses the time stamps of "
                "frames whose width is not a multiple of 64 pixels on their way to a frei0r filter (YUV "
                "sources); pad the width to a multiple of 64 and crop back: "
                "-vf \"pad=ceil(iw/64)*64:ih,frei0r=filter_name=undulon:filter_params=...,crop=WIDTH:HEIGHT:0:0\"");
}

}  // namespace

void Frei0rInstance::setParam(const void* value, int index)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (setFrei0rParam(settings_, index, value)) return;
    const char* words = frei0rParamWords(index);
    if (words == nullptr || value == nullptr) return;
    const char* word = *static_cast<const char* const*>(value);
    if (word == nullptr) return;
    const char* name = nullptr;
    int type = 0;
    const char* explanation = nullptr;
    frei0rParamInfo(index, &name, &type, &explanation);
    try {
        sayOnce(std::to_string(index) + '\n' + word, std::string(name) + " does not take \"" + word +
                                                          "\", so it keeps its previous value; it takes " +
                                                          wordsForPeople(words));
    } catch (...) {
        // Out of memory for the message: the value is kept all the same.
    }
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
        if (callerClock_ == CallerClock::Unknown) {
            callerClock_ = callerPassesMilliseconds(caller) ? CallerClock::Milliseconds : CallerClock::Seconds;
        }
        const double seconds =
            frameSeconds(time, settings_.timeUnit, callerClock_ == CallerClock::Milliseconds);
        if (!isFrameTime(seconds)) sayNoFrameTime(time);
        const WarpParams warp = frei0rWarpParams(settings_, width_, height_);
        rendered = render_.render(warp, seconds, width_, height_, source, out);
    } catch (...) {
        rendered = false;
    }
    if (!rendered && source != nullptr && out != nullptr && source != out) {
        std::memcpy(out, source, pixels * sizeof(std::uint32_t));
    }
}

}  // namespace udn
