// One loaded plug-in driven through its exported entry points by the stand-in host: registration, global
// setup, parameter setup and, for OpenCL, GPU device setup once; then control values, smart pre-render and
// smart render per frame; GPU device setdown and global setdown at the end. The renderer never calls engine
// code directly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/interface/Host.h"
#include "renderer/session/HostImage.h"
#include "renderer/session/HostTimes.h"
#include "renderer/options/RenderOptions.h"

namespace udn::standin {
class FrameJob;
class Host;
}

namespace udn::render {

class OpenClDevice;
class OpenClWorldMemory;

// The effect's result: pixels at the render depth and its rectangle in layer-ds pixels.
struct RenderedFrame {
    HostImage image;
    PF_LRect rect{};
    PF_LRect layerRect{};  // the layer at the downsampling: (0, 0) to its reduced size
};

class PluginSession {
public:
    // Throws RenderFailure when the module cannot be loaded, a command fails or no OpenCL device is usable.
    PluginSession(const std::string& pluginPath, Device device);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // The layer at full resolution, straight colour; its depth becomes the render depth (float on OpenCL).
    void setLayer(const HostImage& layer);
    // Lets the host's copy of the layer go (its largest buffer, float pixels), until the next setLayer.
    void releaseLayer();
    void setDownsample(int x, int y);
    void setLowQuality(bool low);
    // Control values as the host stores them, then the Start Point in full-resolution layer pixels (the
    // layer centre when unset). Call after setLayer and setDownsample, which the Start Point depends on.
    void setControls(const std::vector<ControlSetting>& controls,
                     const std::optional<std::pair<double, double>>& startPoint);

    // Asks the plug-in for the whole possible output at the given time: its rectangle in layer-ds pixels,
    // known before anything is rendered.
    PF_LRect prepare(const HostTime& time);
    // Renders what prepare asked for.
    RenderedFrame renderPrepared();
    // prepare, then renderPrepared.
    RenderedFrame render(const HostTime& time);

    // The threads the host runs the plug-in's CPU bands on: one per processor this process may use.
    int renderThreads() const { return threads_; }

    // The default plug-in path: the module built beside this program.
    static std::string builtPluginPath();

private:
    void run(const char* command, PF_Err err);
    void checkHost();
    // GPU device setdown, once.
    void releaseDevice();

    Device device_;
    std::unique_ptr<standin::Host> host_;
    std::unique_ptr<standin::FrameJob> prepared_;
    std::unique_ptr<OpenClDevice> gpu_;
    std::shared_ptr<OpenClWorldMemory> gpuMemory_;
    void* gpuData_ = nullptr;
    int threads_ = 1;
    int depth_ = 32;
    int layerWidth_ = 0;
    int layerHeight_ = 0;
    int downsampleX_ = 1;
    int downsampleY_ = 1;
};

}  // namespace udn::render
