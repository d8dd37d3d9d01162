// udn-host-probe: a console host in miniature for the Windows check. It loads the plug-in through the stand-in
// host, drives it through registration, About, global setup and parameter setup (GPU device setup on request)
// and writes every answer into plain files; with --render it also renders a test layer in three settings at 8,
// 16 and 32 bits on the CPU. The same source is built for Windows and for this system, so the
// two builds of the plug-in are compared answer for answer, file against file.
//
// Usage: udn-host-probe <plug-in> <output folder> [--render] [--gpu]
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/ParamDefs.h"
#include "host/interface/Host.h"
#include "platform/Platform.h"
#include "standin/host/PluginModule.h"
#include "standin/host/StandinHost.h"
#include "tests/windows/ProbeFiles.h"
#include "tests/windows/ResourceProbe.h"

namespace udn::probe {
namespace {

struct Registration {
    int calls = 0;
    bool sameOpaque = false;
    std::string text;
};

PF_Err recordRegistration(void* inPtr, const char* name, const char* matchName, const char* category,
                          const char* entryPoint, A_long kind, A_long apiMajor, A_long apiMinor, A_long reservedInfo,
                          const char* supportUrl)
{
    auto* call = static_cast<Registration*>(inPtr);
    ++call->calls;
    auto textOf = [](const char* s) { return s == nullptr ? std::string("(null)") : std::string(s); };
    call->text += "name " + textOf(name) + "\n";
    call->text += "match_name " + textOf(matchName) + "\n";
    call->text += "category " + textOf(category) + "\n";
    call->text += "entry_point " + textOf(entryPoint) + "\n";
    call->text += "kind " + hex32(static_cast<std::uint32_t>(kind)) + "\n";
    call->text += "api_version " + std::to_string(apiMajor) + "." + std::to_string(apiMinor) + "\n";
    call->text += "reserved_info " + std::to_string(reservedInfo) + "\n";
    call->text += "support_url " + textOf(supportUrl) + "\n";
    return PF_Err_NONE;
}

std::string result(PF_Err err)
{
    return "result " + std::to_string(err) + "\n";
}

std::string outDataText(const PF_OutData& out)
{
    std::string text;
    text += "my_version " + std::to_string(out.my_version) + "\n";
    text += "num_params " + std::to_string(out.num_params) + "\n";
    text += "out_flags " + hex32(static_cast<std::uint32_t>(out.out_flags)) + "\n";
    text += "out_flags2 " + hex32(static_cast<std::uint32_t>(out.out_flags2)) + "\n";
    return text;
}

// A text field of a fixed-size array, up to its first zero byte.
template <std::size_t N>
std::string fixedText(const A_char (&field)[N])
{
    std::size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return std::string(field, length);
}

std::string paramText(const standin::ParamStore& store, A_long index, const PF_ParamDef& def)
{
    std::string text = "param " + std::to_string(index) + "\n";
    text += "  id " + std::to_string(def.uu.id) + " type " + std::to_string(def.param_type) + " name \"" +
            fixedText(def.name) + "\"\n";
    text += "  flags " + hex32(static_cast<std::uint32_t>(def.flags)) + " ui_flags " +
            hex32(static_cast<std::uint32_t>(def.ui_flags)) + " ui_size " + std::to_string(def.ui_width) + "x" +
            std::to_string(def.ui_height) + "\n";
    switch (def.param_type) {
        case PF_Param_SLIDER: {
            const PF_SliderDef& s = def.u.sd;
            text += "  slider value " + std::to_string(s.value) + " valid " + std::to_string(s.valid_min) + ".." +
                    std::to_string(s.valid_max) + " slider " + std::to_string(s.slider_min) + ".." +
                    std::to_string(s.slider_max) + " default " + std::to_string(s.dephault) + " desc \"" +
                    fixedText(s.value_desc) + "\"\n";
            break;
        }
        case PF_Param_FLOAT_SLIDER: {
            const PF_FloatSliderDef& f = def.u.fs_d;
            text += "  float value " + doubleBits(f.value) + " phase " + doubleBits(f.phase) + " valid " +
                    floatBits(f.valid_min) + ".." + floatBits(f.valid_max) + " slider " + floatBits(f.slider_min) +
                    ".." + floatBits(f.slider_max) + " default " + floatBits(f.dephault) + "\n";
            text += "  precision " + std::to_string(f.precision) + " display_flags " +
                    std::to_string(f.display_flags) + " fs_flags " + hex32(static_cast<std::uint32_t>(f.fs_flags)) +
                    " curve_tolerance " + floatBits(f.curve_tolerance) + " desc \"" + fixedText(f.value_desc) +
                    "\"\n";
            break;
        }
        case PF_Param_ANGLE: {
            const PF_AngleDef& a = def.u.ad;
            text += "  angle value " + std::to_string(a.value) + " default " + std::to_string(a.dephault) +
                    " valid " + std::to_string(a.valid_min) + ".." + std::to_string(a.valid_max) + "\n";
            break;
        }
        case PF_Param_CHECKBOX: {
            const PF_CheckBoxDef& b = def.u.bd;
            text += "  checkbox value " + std::to_string(b.value) + " default " + std::to_string(b.dephault) +
                    " label \"" + (b.u.nameptr != nullptr ? b.u.nameptr : "(null)") + "\"\n";
            break;
        }
        case PF_Param_POINT: {
            const PF_PointDef& p = def.u.td;
            text += "  point value " + std::to_string(p.x_value) + "," + std::to_string(p.y_value) + " default " +
                    std::to_string(p.x_dephault) + "," + std::to_string(p.y_dephault) + " restrict " +
                    std::to_string(p.restrict_bounds) + "\n";
            break;
        }
        case PF_Param_POPUP: {
            const PF_PopupDef& p = def.u.pd;
            text += "  popup value " + std::to_string(p.value) + " choices " + std::to_string(p.num_choices) +
                    " default " + std::to_string(p.dephault) + " \"" + store.popupChoices(index) + "\"\n";
            break;
        }
        default:
            break;
    }
    return text;
}

// A layer with structure in every channel: colour ramps, a diagonal pattern and a soft alpha border with a few
// fully transparent pixels, so sampling, edge rules and premultiplication all show in the output. Built from
// exact float operations only, so both builds start from the same bits.
standin::LayerImage testLayer()
{
    standin::LayerImage layer;
    layer.width = 61;
    layer.height = 47;
    for (A_long y = 0; y < layer.height; ++y) {
        for (A_long x = 0; x < layer.width; ++x) {
            PF_PixelFloat pixel{};
            pixel.red = static_cast<float>(x) / static_cast<float>(layer.width - 1);
            pixel.green = static_cast<float>(y) / static_cast<float>(layer.height - 1);
            pixel.blue = static_cast<float>((x * 7 + y * 13) % 32) / 31.0f;
            const A_long border = std::min(std::min(x, layer.width - 1 - x), std::min(y, layer.height - 1 - y));
            pixel.alpha = border >= 4 ? 1.0f : static_cast<float>(border) / 4.0f;
            layer.pixels.push_back(pixel);
        }
    }
    return layer;
}

struct ParamValue {
    A_long index;
    double value;
};

struct RenderCase {
    const char* name;
    std::vector<ParamValue> values;  // on top of the values of the cases before
    A_u_long downsample;             // 1 for full resolution, 2 for half
};

struct Depth {
    const char* name;
    PF_PixelFormat format;
};

class Probe {
public:
    Probe(const std::string& pluginPath, const std::string& folder)
        : pluginPath_(pluginPath), folder_(folder), host_(pluginPath)
    {
    }

    void run(bool withRender, bool withGpu)
    {
        registration();
        command("about", PF_Cmd_ABOUT, [this](std::string& text) {
            const PF_OutData& out = host_.outData();
            text += "return_msg \"" + fixedText(out.return_msg) + "\"\n";
        });
        command("global_setup", PF_Cmd_GLOBAL_SETUP, [](std::string&) {});
        command("params_setup", PF_Cmd_PARAMS_SETUP, [this](std::string& text) {
            // Index 0 is the input layer, which the host provides; the plug-in's controls follow it.
            const std::vector<PF_ParamDef> added = host_.params().added();
            for (std::size_t i = 0; i < added.size(); ++i) {
                text += paramText(host_.params(), static_cast<A_long>(i + 1), added[i]);
            }
        });
        if (withRender) {
            renders();
        }
        if (withGpu) {
            gpuSetup();
        }
        resources();
        const std::vector<std::string> problems = host_.problems();
        std::string text;
        for (const std::string& problem : problems) {
            text += problem + "\n";
        }
        write("host_problems.txt", text);
    }

    bool ok() const { return failures_.empty(); }
    const std::string& failures() const { return failures_; }

private:
    void write(const std::string& name, const std::string& text)
    {
        if (!writeFile(folder_, name, text)) {
            failures_ += "cannot write " + folder_ + "/" + name + "\n";
        }
    }

    void registration()
    {
        Registration call;
        const PF_Err err = host_.registerPlugin(&call, &recordRegistration);
        write("registration.txt", result(err) + "calls " + std::to_string(call.calls) + "\n" + call.text);
    }

    // One command with the host's own records, then what it left in the output record.
    template <typename Extra>
    void command(const std::string& name, PF_Cmd cmd, Extra extra)
    {
        std::string text = result(host_.command(cmd));
        text += outDataText(host_.outData());
        extra(text);
        write(name + ".txt", text);
    }

    // Smart pre-render and smart render of whole frames on the CPU. Each file holds the output's pixels row
    // after row without the row padding, in the world's own format; the text file beside it the results and
    // the output rectangle.
    void renders()
    {
        const RenderCase cases[] = {
            {"default", {}, 1},
            {"varied",
             {{PARAM_WAVE_TYPE, 9},  // Smooth Noise
              {PARAM_WAVE_HEIGHT, 23.5},
              {PARAM_WAVE_WIDTH, 17},
              {PARAM_DIRECTION, 30},
              {PARAM_PINNING, 15},  // Start Point
              {PARAM_ANTIALIASING, 3},  // High
              {PARAM_FALLOFF_CURVE, 4},  // Ease Out
              {PARAM_SHOW_FALLOFF, 1},
              {PARAM_EDGE_PIXELS, 3},  // Mirror
              {PARAM_SAMPLING, 1},  // Bilinear
              {PARAM_RANDOM_SEED, 7}},
             1},
            {"varied_half", {}, 2},
        };
        const Depth depths[] = {
            {"8", PF_PixelFormat_ARGB32}, {"16", PF_PixelFormat_ARGB64}, {"32", PF_PixelFormat_ARGB128}};

        host_.setLayer(testLayer());
        // Half a second into the layer, so the wave has travelled.
        host_.setTime(12, 1, 240, 24);
        for (const RenderCase& renderCase : cases) {
            for (const ParamValue& value : renderCase.values) {
                host_.params().setValue(value.index, value.value);
            }
            const PF_RationalScale downsample = standin::scaleOf(1, renderCase.downsample);
            host_.setDownsample(downsample, downsample);
            // More than the layer, so that the part the wave pushes beyond its edges is rendered too.
            PF_LRect request = host_.layerRect();
            request.left -= 20;
            request.top -= 20;
            request.right += 20;
            request.bottom += 20;
            for (const Depth& depth : depths) {
                host_.setPixelFormat(depth.format);
                const std::unique_ptr<standin::FrameJob> frame = host_.renderFrame(request);
                const std::string name = std::string("render_") + renderCase.name + "_" + depth.name;
                std::string text = "pre_render " + result(frame->preRenderResult);
                text += "render " + result(frame->renderResult);
                std::string pixels;
                if (const standin::PixelWorld* output = frame->output()) {
                    const PF_LRect rect = frame->outputRect();
                    text += "output " + std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
                            std::to_string(output->width()) + "x" + std::to_string(output->height()) + "\n";
                    const std::size_t rowBytes =
                        static_cast<std::size_t>(output->width()) * standin::bytesPerPixel(output->layout());
                    for (A_long y = 0; y < output->height(); ++y) {
                        const auto* row = reinterpret_cast<const char*>(output->bytes()) +
                                          static_cast<std::size_t>(y) * output->rowbytes();
                        pixels.append(row, rowBytes);
                    }
                } else {
                    text += "output none\n";
                }
                write(name + ".txt", text);
                write(name + ".bin", pixels);
            }
        }
    }

    // Setup and setdown of one CUDA and one OpenCL device as a host offers them. Without a driver library the
    // plug-in must answer 0, hand back no GPU data and leave the device on the CPU.
    void gpuSetup()
    {
        const PF_GPU_Framework frameworks[] = {PF_GPU_Framework_CUDA, PF_GPU_Framework_OPENCL};
        for (PF_GPU_Framework framework : frameworks) {
            PF_GPUDeviceInfo info{};
            info.device_framework = framework;
            info.compatibleB = 1;
            host_.worlds().addGpuDevice(info);
        }
        std::string text;
        A_u_long index = 0;
        for (PF_GPU_Framework framework : frameworks) {
            PF_GPUDeviceSetupInput input{};
            input.what_gpu = framework;
            input.device_index = index;
            PF_GPUDeviceSetupOutput output{};
            PF_GPUDeviceSetupExtra setup{};
            setup.input = &input;
            setup.output = &output;
            text += "setup framework " + std::to_string(framework) + " device " + std::to_string(index) + "\n";
            text += result(host_.command(PF_Cmd_GPU_DEVICE_SETUP, &setup));
            text += std::string("gpu_data ") + (output.gpu_data == nullptr ? "null" : "set") + "\n";
            text += "out_flags2 " + hex32(static_cast<std::uint32_t>(host_.outData().out_flags2)) + "\n";

            PF_GPUDeviceSetdownInput downInput{};
            downInput.gpu_data = output.gpu_data;
            downInput.what_gpu = framework;
            downInput.device_index = index;
            PF_GPUDeviceSetdownExtra down{};
            down.input = &downInput;
            text += "setdown " + result(host_.command(PF_Cmd_GPU_DEVICE_SETDOWN, &down));
            ++index;
        }
        write("gpu_setup.txt", text);

        // Where this process's temporary folder is, so the caller can find the log the plug-in wrote.
        std::string temp;
        const bool haveTemp = readEnvironment("TEMP", temp);
        write("environment.txt", haveTemp ? "TEMP=" + temp + "\n" : std::string("TEMP unset\n"));
    }

    void resources()
    {
        // The same module the host loaded: loading an already loaded library hands back the same module.
        const standin::PluginModule module(pluginPath_);
        std::string error;
        if (!probeResources(reinterpret_cast<const void*>(module.effectMain()), folder_, error)) {
            failures_ += error + "\n";
        }
    }

    std::string pluginPath_;
    std::string folder_;
    standin::Host host_;
    std::string failures_;
};

}  // namespace
}  // namespace udn::probe

int main(int argc, char** argv)
{
    bool withRender = false;
    bool withGpu = false;
    bool usage = argc < 3;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        withRender = withRender || option == "--render";
        withGpu = withGpu || option == "--gpu";
        usage = usage || (option != "--render" && option != "--gpu");
    }
    if (usage) {
        std::fprintf(stderr, "usage: udn-host-probe <plug-in> <output folder> [--render] [--gpu]\n");
        return 2;
    }
    try {
        udn::probe::Probe probe(argv[1], argv[2]);
        probe.run(withRender, withGpu);
        if (!probe.ok()) {
            std::fprintf(stderr, "udn-host-probe: %s", probe.failures().c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "udn-host-probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
