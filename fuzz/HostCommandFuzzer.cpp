// Host command sequences from arbitrary bytes, through the stand-in host and the built plug-in's exported
// entry points: control values, downsampling, times and time scales, layer sizes, pixel formats and row
// padding change between frames; frames are pre-rendered and rendered with odd requests, on the CPU and the
// GPU selector; UI updates and dynamic-flag queries come in between; host callbacks fail on request. Every
// result must be a code the plug-in may give, and after every input the stand-in must report nothing held
// back or misused (suites, parameter and layer checkouts, writes outside an output's pixels).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "host/ParamDefs.h"
#include "standin/host/StandinHost.h"

namespace {

using udn_fuzz::FuzzInput;
using udn::standin::Callback;
using udn::standin::Fault;
using udn::standin::FaultKind;
using udn::standin::FrameJob;
using udn::standin::Host;
using udn::standin::LayerImage;

constexpr int MAX_LAYER_SIDE = 24;  // small layers keep every render fast
constexpr int MAX_OPS = 24;
constexpr std::int64_t MAX_RENDER_AREA = 128 * 128;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "host command fuzzer: %s\n", what.c_str());
    std::abort();
}

LayerImage layerOf(A_long width, A_long height, std::uint8_t shade)
{
    LayerImage layer;
    layer.width = width;
    layer.height = height;
    layer.pixels.resize(static_cast<std::size_t>(width) * height);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            PF_PixelFloat& p = layer.pixels[static_cast<std::size_t>(y) * width + x];
            p.alpha = static_cast<float>((x * 7 + y * 13 + shade) % 256) / 255.0f;
            p.red = static_cast<float>((x * 37 + y * 11) % 256) / 255.0f;
            p.green = static_cast<float>((x * 5 + y * 29 + shade) % 256) / 255.0f;
            p.blue = static_cast<float>((x * 19 + y * 3 + 100) % 256) / 255.0f;
        }
    }
    return layer;
}

// Codes a command may end with: the plug-in's own and whatever an injected host failure returned.
void checkResult(PF_Err err, PF_Err injected, const char* command)
{
    switch (err) {
        case PF_Err_NONE:
        case PF_Err_OUT_OF_MEMORY:
        case PF_Err_INTERNAL_STRUCT_DAMAGED:
        case PF_Err_UNRECOGNIZED_PARAM_TYPE:
        case PF_Err_INVALID_CALLBACK:
        case PF_Err_BAD_CALLBACK_PARAM:
            return;
        default:
            if (injected != 0 && err == injected) return;
            fail(std::string(command) + " returned " + std::to_string(err));
    }
}

// A control value within what the stand-in can store for the control's type (16.16 angles and points).
double controlValue(FuzzInput& in)
{
    const double v = in.real();
    if (!std::isfinite(v)) return 0.0;
    return std::fmod(v, 32000.0);
}

PF_LRect request(FuzzInput& in)
{
    PF_LRect r;
    if (in.byte() & 1) {
        // Anywhere at all.
        r.left = in.int32();
        r.top = in.int32();
        r.right = in.int32();
        r.bottom = in.int32();
    } else {
        // Around the layer.
        r.left = in.below(80) - 40;
        r.top = in.below(80) - 40;
        r.right = r.left + in.below(60) - 4;
        r.bottom = r.top + in.below(60) - 4;
    }
    return r;
}

const PF_PixelFormat FORMATS[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128,
                                  PF_PixelFormat_GPU_BGRA128, PF_PixelFormat_INVALID};

const Callback FAULTABLE[] = {Callback::CheckoutParam,       Callback::CheckinParam,     Callback::AcquireSuite,
                              Callback::UpdateParamUi,       Callback::GetPixelFormat,   Callback::IterateGeneric,
                              Callback::CheckoutLayer,       Callback::GuidMixIn,        Callback::CheckoutLayerPixels,
                              Callback::CheckinLayerPixels,  Callback::CheckoutOutput};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A fresh host for every input, so that a crash file replays on its own; the plug-in stays loaded.
    Host h(UDN_PLUGIN_PATH);
    if (h.command(PF_Cmd_GLOBAL_SETUP) != PF_Err_NONE || h.command(PF_Cmd_PARAMS_SETUP) != PF_Err_NONE) {
        fail("set-up commands failed");
    }
    h.setLayer(layerOf(17, 13, 0));
    h.setTime(12, 1, 240, 24);
    FuzzInput in(data, size);

    PF_Err injected = 0;
    for (int op = 0; op < MAX_OPS && !in.empty(); ++op) {
        switch (in.below(9)) {
            case 0: {
                const A_long index = 1 + in.below(udn::PARAM_COUNT - 1);
                const double value = controlValue(in);
                if (index == udn::PARAM_START_POINT) {
                    h.params().setPoint(index, value, controlValue(in));
                } else if (index != udn::PARAM_FALLOFF_GROUP_START && index != udn::PARAM_FALLOFF_GROUP_END &&
                           index != udn::PARAM_ADVANCED_GROUP_START && index != udn::PARAM_ADVANCED_GROUP_END) {
                    h.params().setValue(index, value);  // group markers hold no value
                }
                break;
            }
            case 1: {
                const PF_RationalScale x{in.below(19) - 2, static_cast<A_u_long>(in.below(17))};
                const PF_RationalScale y{in.below(19) - 2, static_cast<A_u_long>(in.below(17))};
                h.setDownsample(x, y);
                break;
            }
            case 2:
                h.setTime(in.int32(), in.int32(), 240, in.take<A_u_long>());
                break;
            case 3:
                h.setPixelFormat(FORMATS[in.below(5)]);
                h.setRowPadding(in.below(8));
                h.setQuality(in.byte() & 1 ? PF_Quality_LO : PF_Quality_HI);
                break;
            case 4:
                h.setLayer(layerOf(in.below(MAX_LAYER_SIDE + 1), in.below(MAX_LAYER_SIDE + 1), in.byte()));
                break;
            case 5:
            case 6: {
                const PF_LRect r = request(in);
                const bool gpu = (in.byte() & 7) == 0;
                std::unique_ptr<FrameJob> frame = h.newFrame(r);
                const PF_Err pre = h.preRender(*frame);
                checkResult(pre, injected, "smart pre-render");
                // A tall wave may legitimately grow the output to 30000 pixels a side; such frames are
                // pre-rendered but not rendered, so that every input stays fast.
                const PF_LRect& out = frame->preRenderOutput.result_rect;
                const std::int64_t area = (std::int64_t{out.right} - out.left) * (std::int64_t{out.bottom} - out.top);
                if (pre == PF_Err_NONE && area <= MAX_RENDER_AREA) {
                    checkResult(h.smartRender(*frame, gpu), injected, "smart render");
                }
                break;
            }
            case 7:
                checkResult(h.command(PF_Cmd_UPDATE_PARAMS_UI), injected, "UI update");
                checkResult(h.command(PF_Cmd_QUERY_DYNAMIC_FLAGS), injected, "dynamic flags");
                break;
            case 8: {
                // One host callback fails a few times in this input, after some calls succeed.
                Fault fault;
                const bool throws = in.byte() % 8 == 0;
                fault.error = PF_Err_INTERNAL_STRUCT_DAMAGED + 100;  // a code the plug-in never makes itself
                fault.passFirst = in.below(6);
                fault.failCount = 1 + in.below(3);
                const Callback callback = FAULTABLE[in.below(sizeof FAULTABLE / sizeof FAULTABLE[0])];
                // A check-in that throws leaves open whether the host took the checkout back, so the stand-in
                // cannot judge what the plug-in still holds; those two only fail with an error code.
                fault.kind = throws && callback != Callback::CheckinParam && callback != Callback::CheckinLayerPixels
                                 ? FaultKind::ThrowBadAlloc
                                 : FaultKind::Error;
                injected = fault.error;
                h.faults().inject(callback, fault);
                break;
            }
        }
    }
    for (const Callback c : FAULTABLE) h.faults().clear(c);

    const std::vector<std::string> problems = h.problems();
    if (!problems.empty()) fail("the stand-in host reports: " + problems.front());
    return 0;
}
