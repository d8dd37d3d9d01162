// Smart render: the checkouts every render shares and the CPU path.
#include "host/SmartRender.h"

#include "cpu/CpuRender.h"
#include "host/ParamDefs.h"
#include "host/ScopedSuite.h"
#include "host/SmartPreRender.h"

namespace udn {
namespace {

constexpr A_long INPUT_CHECKOUT_ID = 0;

// Holds the checked-out input until the end of the render and checks it in on every way out. A failed
// check-in does not change a render that has already happened, so its result is not examined.
class InputCheckout {
public:
    InputCheckout(const PF_InData& in_data, const PF_SmartRenderCallbacks& cb) : in_data_(in_data), cb_(cb) {}
    ~InputCheckout() { checkin(); }
    InputCheckout(const InputCheckout&) = delete;
    InputCheckout& operator=(const InputCheckout&) = delete;

    PF_Err checkout(PF_EffectWorld** world)
    {
        const PF_Err err = cb_.checkout_layer_pixels(in_data_.effect_ref, INPUT_CHECKOUT_ID, world);
        held_ = err == PF_Err_NONE;
        return err;
    }

    void checkin() noexcept
    {
        if (!held_) {
            return;
        }
        held_ = false;
        // May run while an exception passes: a host that throws here must not end the process.
        try {
            cb_.checkin_layer_pixels(in_data_.effect_ref, INPUT_CHECKOUT_ID);
        } catch (...) {
        }
    }

private:
    const PF_InData& in_data_;
    const PF_SmartRenderCallbacks& cb_;
    bool held_ = false;
};

CpuFrameRequest cpuRequest(const PreRenderData& data)
{
    CpuFrameRequest request;
    request.warp = &data.warp;
    request.downsampleX = data.downsampleX;
    request.downsampleY = data.downsampleY;
    request.time = data.time;
    request.inputMaxRect = data.inputMaxRect;
    request.inputResultRect = data.inputResultRect;
    request.outputResultRect = data.outputResultRect;
    return request;
}

PF_Err renderOnCpu(PF_InData& in_data, const PF_EffectWorld& input, PF_EffectWorld& output,
                   const PreRenderData& data)
{
    ScopedSuite worldSuite(in_data.pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
    const PF_WorldSuite2* worlds = worldSuite.get<PF_WorldSuite2>();
    if (worlds == nullptr || worlds->PF_GetPixelFormat == nullptr) {
        return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    }
    // A failed query leaves the format invalid, which ends in the unsupported branch.
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    worlds->PF_GetPixelFormat(&output, &format);
    const CpuFrameRequest request = cpuRequest(data);
    switch (format) {
        case PF_PixelFormat_ARGB32:
            return renderCpu8(&in_data, &input, &output, request);
        case PF_PixelFormat_ARGB64:
            return renderCpu16(&in_data, &input, &output, request);
        case PF_PixelFormat_ARGB128:
            return renderCpu32(&in_data, &input, &output, request);
        default:
            return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    }
}

}  // namespace

PF_Err renderSmart(PF_InData* in_data, PF_SmartRenderExtra* extra, bool gpu)
{
    if (in_data == nullptr || extra == nullptr || extra->input == nullptr ||
        extra->input->pre_render_data == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    const PF_SmartRenderCallbacks* cb = extra->cb;
    if (cb == nullptr || cb->checkout_layer_pixels == nullptr || cb->checkin_layer_pixels == nullptr ||
        cb->checkout_output == nullptr) {
        return PF_Err_INVALID_CALLBACK;
    }
    const auto& data = *static_cast<const PreRenderData*>(extra->input->pre_render_data);

    InputCheckout inputCheckout(*in_data, *cb);
    PF_EffectWorld* input = nullptr;
    PF_Err err = inputCheckout.checkout(&input);
    PF_EffectWorld* output = nullptr;
    if (err == PF_Err_NONE) {
        err = cb->checkout_output(in_data->effect_ref, &output);
    }
    if (err != PF_Err_NONE || input == nullptr || output == nullptr || output->width <= 0 ||
        output->height <= 0) {
        return err;  // a missing world or an empty output leaves nothing to render
    }
    if (gpu) {
        // TODO: the GPU path lands with the GPU back ends; until then a GPU request renders nothing, which
        // the host never asks for while global setup does not offer GPU rendering per device.
        return PF_Err_NONE;
    }
    return renderOnCpu(*in_data, *input, *output, data);
}

PF_Err smartRender(PF_InData* in_data, PF_OutData* /*out_data*/, void* extra)
{
    return renderSmart(in_data, static_cast<PF_SmartRenderExtra*>(extra), false);
}

PF_Err smartRenderGpu(PF_InData* in_data, PF_OutData* /*out_data*/, void* extra)
{
    return renderSmart(in_data, static_cast<PF_SmartRenderExtra*>(extra), true);
}

}  // namespace udn
