// Driving the plug-in through the stand-in host.
#include "renderer/session/PluginSession.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/Platform.h"
#include "setup/Controls.h"
#include "standin/host/StandinHost.h"
#include "renderer/session/OpenClDevice.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

PF_Err acceptRegistration(void*, const char*, const char*, const char*, const char*, A_long, A_long, A_long,
                          A_long, const char*)
{
    return PF_Err_NONE;
}

PF_PixelFormat cpuFormat(int depth)
{
    return depth == 8 ? PF_PixelFormat_ARGB32 : depth == 16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB128;
}

}  // namespace

// The device memory behind the stand-in's GPU worlds: buffers on the renderer's OpenCL device, as a host
// keeps its GPU frames.
class OpenClWorldMemory : public standin::GpuMemory {
public:
    explicit OpenClWorldMemory(OpenClDevice& device) : device_(device) {}

    // Called inside the plug-in's checkout callbacks, where no exception may pass: a failed upload becomes
    // a null buffer, which the plug-in sees as missing device memory, and the reason is kept for the report.
    void* upload(const standin::PixelWorld& world) override
    {
        try {
            return device_.upload(world.bytes(), world.byteCount());
        } catch (const RenderFailure& e) {
            failure = e.what();
            return nullptr;
        }
    }
    void download(void* buffer, standin::PixelWorld& world) override
    {
        device_.download(buffer, world.bytes(), world.byteCount());
    }
    void release(void* buffer) override { device_.release(buffer); }

    std::string failure;

private:
    OpenClDevice& device_;
};

namespace {

// Host world rows (with their padding) into a packed image; GPU worlds are float blue, green, red, alpha.
HostImage readWorld(const unsigned char* bytes, A_long rowbytes, int width, int height, int depth, bool gpuLayout)
{
    HostImage image = HostImage::unfilled(width, height, depth);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = bytes + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowbytes);
        if (!gpuLayout) {
            std::memcpy(image.row(y), row, image.rowBytes());
            continue;
        }
        for (int x = 0; x < width; ++x) {
            float bgra[4];
            std::memcpy(bgra, row + static_cast<std::size_t>(x) * sizeof bgra, sizeof bgra);
            image.set<float>(x, y, HOST_A, bgra[3]);
            image.set<float>(x, y, HOST_R, bgra[2]);
            image.set<float>(x, y, HOST_G, bgra[1]);
            image.set<float>(x, y, HOST_B, bgra[0]);
        }
    }
    return image;
}

}  // namespace

std::string PluginSession::builtPluginPath()
{
    return UDN_RENDER_PLUGIN_PATH;
}

PluginSession::PluginSession(const std::string& pluginPath, Device device) : device_(device)
{
    try {
        host_ = std::make_unique<standin::Host>(pluginPath);
    } catch (const std::exception& e) {
        throw RenderFailure("cannot load the plug-in '" + pluginPath + "': " + e.what());
    }
    threads_ = static_cast<int>(std::max(1u, logicalProcessorCount()));
    host_->setIterateThreads(threads_);
    run("PluginDataEntryFunction2", host_->registerPlugin(nullptr, &acceptRegistration));
    run("PF_Cmd_GLOBAL_SETUP", host_->command(PF_Cmd_GLOBAL_SETUP));
    run("PF_Cmd_PARAMS_SETUP", host_->command(PF_Cmd_PARAMS_SETUP));
    if (device_ == Device::OpenCl) {
        gpu_ = std::make_unique<OpenClDevice>();
        host_->worlds().addGpuDevice(gpu_->deviceInfo());
        gpuMemory_ = std::make_shared<OpenClWorldMemory>(*gpu_);
        host_->setGpuMemory(gpuMemory_);
        PF_GPUDeviceSetupInput input{PF_GPU_Framework_OPENCL, 0};
        PF_GPUDeviceSetupOutput output{};
        PF_GPUDeviceSetupExtra extra{&input, &output};
        run("PF_Cmd_GPU_DEVICE_SETUP", host_->command(PF_Cmd_GPU_DEVICE_SETUP, &extra));
        if (output.gpu_data == nullptr) {
            throw RenderFailure("the plug-in cannot render on the OpenCL device '" + gpu_->name() +
                                "' (its log file says why)");
        }
        gpuData_ = output.gpu_data;
    }
    try {
        checkHost();
    } catch (...) {
        releaseDevice();  // the destructor does not run for a constructor that throws
        throw;
    }
}

PluginSession::~PluginSession()
{
    releaseDevice();
    // As a host does before unloading; the plug-in holds nothing global, and the answer changes nothing.
    host_->command(PF_Cmd_GLOBAL_SETDOWN);
}

void PluginSession::releaseDevice()
{
    if (gpuData_ != nullptr) {
        PF_GPUDeviceSetdownInput input{gpuData_, PF_GPU_Framework_OPENCL, 0};
        PF_GPUDeviceSetdownExtra extra{&input};
        host_->command(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
        gpuData_ = nullptr;
    }
}

void PluginSession::run(const char* command, PF_Err err)
{
    if (err == PF_Err_NONE) {
        return;
    }
    // The user's words for the host's error codes; the command's own name means nothing to a user.
    const std::string stage = std::strcmp(command, "PF_Cmd_SMART_PRE_RENDER") == 0 ||
                                      std::strcmp(command, "PF_Cmd_SMART_RENDER") == 0 ||
                                      std::strcmp(command, "PF_Cmd_SMART_RENDER_GPU") == 0
                                  ? "the plug-in could not render the frame"
                                  : "the plug-in could not start";
    switch (err) {
        case PF_Err_OUT_OF_MEMORY:
            throw RenderFailure(stage + ": out of memory");
        case PF_Err_BAD_CALLBACK_PARAM:
        case PF_Err_INVALID_CALLBACK:
            throw RenderFailure(stage + ": the host refused a request (error " + std::to_string(err) + ")");
        case PF_Err_UNRECOGNIZED_PARAM_TYPE:
            throw RenderFailure(stage + ": unsupported pixel format (error " + std::to_string(err) + ")");
        default:
            throw RenderFailure(stage + ": internal error " + std::to_string(err) + " (its log file may say why)");
    }
}

void PluginSession::checkHost()
{
    const std::vector<std::string> problems = host_->problems();
    if (!problems.empty()) {
        throw RenderFailure("the plug-in misused the host: " + problems.front());
    }
}

void PluginSession::setLayer(const HostImage& layer)
{
    depth_ = device_ == Device::OpenCl ? 32 : layer.depth;
    layerWidth_ = layer.width;
    layerHeight_ = layer.height;
    // The stand-in holds the layer as straight float colour and quantises it to the world's depth by
    // rounding; value / 255 and value / 32768 come back as exactly the stored 8-bit and 16-bit values.
    standin::LayerImage image;
    image.width = layer.width;
    image.height = layer.height;
    const std::size_t count = static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height);
    image.pixels.reserve(count);  // filled in order below, never zero-filled first
    auto convert = [&](auto sample, auto value) {
        using T = decltype(sample);
        const unsigned char* bytes = layer.bytes.data();
        for (std::size_t i = 0; i < count; ++i) {
            T c[4];
            std::memcpy(c, bytes + i * sizeof c, sizeof c);
            image.pixels.push_back({value(c[HOST_A]), value(c[HOST_R]), value(c[HOST_G]), value(c[HOST_B])});
        }
    };
    // Integer samples through a table of every value's quotient: the same floats, without a division each.
    auto quotients = [](int values, float full) {
        std::vector<float> table(static_cast<std::size_t>(values));
        for (int v = 0; v < values; ++v) {
            table[static_cast<std::size_t>(v)] = static_cast<float>(v) / full;
        }
        return table;
    };
    if (layer.depth == 8) {
        const std::vector<float> table = quotients(256, 255.0f);
        convert(std::uint8_t{}, [&table](std::uint8_t v) { return table[v]; });
    } else if (layer.depth == 16) {
        const std::vector<float> table = quotients(65536, 32768.0f);
        convert(std::uint16_t{}, [&table](std::uint16_t v) { return table[v]; });
    } else {
        convert(float{}, [](float v) { return v; });
    }
    host_->setLayer(std::move(image));
    host_->setPixelFormat(device_ == Device::OpenCl ? PF_PixelFormat_GPU_BGRA128 : cpuFormat(depth_));
}

void PluginSession::releaseLayer()
{
    host_->setLayer(standin::LayerImage{});
}

void PluginSession::setDownsample(int x, int y)
{
    downsampleX_ = x;
    downsampleY_ = y;
    host_->setDownsample({1, static_cast<A_u_long>(x)}, {1, static_cast<A_u_long>(y)});
}

void PluginSession::setLowQuality(bool low)
{
    host_->setQuality(low ? PF_Quality_LO : PF_Quality_HI);
}

void PluginSession::setControls(const std::vector<ControlSetting>& controls,
                                const std::optional<std::pair<double, double>>& startPoint)
{
    for (const ControlSetting& setting : controls) {
        host_->params().setValue(setting.index, setting.value);
    }
    // The host keeps points in layer-ds pixels.
    const auto [x, y] = startPoint.value_or(std::make_pair(layerWidth_ / 2.0, layerHeight_ / 2.0));
    host_->params().setPoint(PARAM_START_POINT, x / downsampleX_, y / downsampleY_);
}

RenderedFrame PluginSession::render(const HostTime& time)
{
    prepare(time);
    return renderPrepared();
}

PF_LRect PluginSession::prepare(const HostTime& time)
{
    host_->setTime(time.currentTime, time.timeStep, time.currentTime + time.timeStep, time.timeScale);
    const bool gpu = device_ == Device::OpenCl;
    auto prepare = [&](standin::FrameJob& job) {
        if (gpu) {
            job.preRenderInput.what_gpu = PF_GPU_Framework_OPENCL;
            job.preRenderInput.gpu_data = gpuData_;
            job.preRenderInput.device_index = 0;
        }
    };

    // A host asks for the whole possible output: the first pre-render finds its extent, the second asks
    // for exactly that.
    PF_LRect whole{};
    {
        std::unique_ptr<standin::FrameJob> probe = host_->newFrame(host_->layerRect());
        prepare(*probe);
        run("PF_Cmd_SMART_PRE_RENDER", host_->preRender(*probe));
        whole = probe->preRenderOutput.max_result_rect;
    }
    prepared_.reset();
    std::unique_ptr<standin::FrameJob> job = host_->newFrame(whole);
    prepare(*job);
    run("PF_Cmd_SMART_PRE_RENDER", host_->preRender(*job));
    if (gpu && (job->preRenderOutput.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE) == 0) {
        throw RenderFailure("the plug-in did not offer a GPU render for this frame");
    }
    prepared_ = std::move(job);
    return whole;
}

RenderedFrame PluginSession::renderPrepared()
{
    if (!prepared_) {
        throw RenderFailure("the plug-in could not render the frame: no frame was prepared");
    }
    const bool gpu = device_ == Device::OpenCl;
    const std::unique_ptr<standin::FrameJob> job = std::move(prepared_);
    RenderedFrame result;
    result.layerRect = host_->layerRect();
    const PF_Err rendered = host_->smartRender(*job, gpu);
    if (gpuMemory_ != nullptr && !gpuMemory_->failure.empty()) {
        throw RenderFailure(gpuMemory_->failure);
    }
    run(gpu ? "PF_Cmd_SMART_RENDER_GPU" : "PF_Cmd_SMART_RENDER", rendered);
    checkHost();

    const standin::PixelWorld* output = job->output();
    if (output == nullptr || output->width() <= 0 || output->height() <= 0) {
        throw RenderFailure("the effect's result is empty");
    }
    result.rect = job->outputRect();
    result.image = readWorld(output->bytes(), output->rowbytes(), output->width(), output->height(), depth_, gpu);
    return result;
}

}  // namespace udn::render
