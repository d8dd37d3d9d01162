// udn-host-probe: a console host in miniature for the Windows check. It loads the plug-in through the stand-in
// host, drives it through registration, About, global setup and parameter setup (GPU device setup on request)
// and writes every answer into plain files. The same source is built for Windows and for this system, so the
// two builds of the plug-in are compared answer for answer, file against file.
//
// Usage: udn-host-probe <plug-in> <output folder> [--gpu]
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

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

class Probe {
public:
    Probe(const std::string& pluginPath, const std::string& folder)
        : pluginPath_(pluginPath), folder_(folder), host_(pluginPath)
    {
    }

    void run(bool withGpu)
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
            PF_GPUDeviceSetupInput input{framework, index};
            PF_GPUDeviceSetupOutput output{nullptr};
            PF_GPUDeviceSetupExtra setup{&input, &output};
            text += "setup framework " + std::to_string(framework) + " device " + std::to_string(index) + "\n";
            text += result(host_.command(PF_Cmd_GPU_DEVICE_SETUP, &setup));
            text += std::string("gpu_data ") + (output.gpu_data == nullptr ? "null" : "set") + "\n";
            text += "out_flags2 " + hex32(static_cast<std::uint32_t>(host_.outData().out_flags2)) + "\n";

            PF_GPUDeviceSetdownInput downInput{output.gpu_data, framework, index};
            PF_GPUDeviceSetdownExtra down{&downInput};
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
    const bool withGpu = argc == 4 && std::string(argv[3]) == "--gpu";
    if (argc != 3 && !withGpu) {
        std::fprintf(stderr, "usage: udn-host-probe <plug-in> <output folder> [--gpu]\n");
        return 2;
    }
    try {
        udn::probe::Probe probe(argv[1], argv[2]);
        probe.run(withGpu);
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
