// Smart pre-render, the pin-mode mapping and single-value parameter checkout.
#include "host/SmartPreRender.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/UDNTypes.h"
#include "host/ParamDefs.h"
#include "setup/OutputExtent.h"

namespace udn {

PF_Err checkoutParamValue(const PF_InData& in_data, A_long index, A_long time, double& value)
{
    value = 0.0;
    if (in_data.inter.checkout_param == nullptr) {
        return PF_Err_INVALID_CALLBACK;
    }
    PF_ParamDef def;
    std::memset(&def, 0, sizeof(def));
    const PF_Err err =
        in_data.inter.checkout_param(in_data.effect_ref, index, time, in_data.time_step, in_data.time_scale, &def);
    if (err != PF_Err_NONE) {
        return err;
    }
    switch (def.param_type) {
        case PF_Param_SLIDER:
            value = def.u.sd.value;
            break;
        case PF_Param_POPUP:
            value = def.u.pd.value;
            break;
        case PF_Param_ANGLE:
            value = def.u.ad.value / 65536.0;  // 16.16 fixed degrees
            break;
        case PF_Param_CHECKBOX:
            value = def.u.bd.value != 0 ? 1.0 : 0.0;
            break;
        case PF_Param_FLOAT_SLIDER:
            value = def.u.fs_d.value;
            break;
        default:
            break;
    }
    // The value is already read; a failing check-in cannot change it.
    if (in_data.inter.checkin_param != nullptr) {
        in_data.inter.checkin_param(in_data.effect_ref, &def);
    }
    return PF_Err_NONE;
}

double downsampleFactor(const PF_RationalScale& scale)
{
    if (scale.num > 0 && scale.den != 0) {
        return static_cast<double>(scale.num) / static_cast<double>(scale.den);
    }
    return 1.0;
}

PreRenderData defaultPreRenderData()
{
    PreRenderData data;
    std::memset(&data, 0, sizeof(data));  // padding too, so records compare and hash by their bytes
    // The Start Point's default depends on the layer, which is not known here: it stays at the origin.
    data.warp = warpParamsFromControls(defaultControlValues(0.0, 0.0));
    data.downsampleX = 1.0;
    data.downsampleY = 1.0;
    data.time = 0.0;
    return data;
}

void deletePreRenderData(void* pre_render_data)
{
    delete static_cast<PreRenderData*>(pre_render_data);
}

namespace {

// The Start Point's two 16.16 coordinates, in the host's layer ds pixels. Checked out like every other
// parameter; a checkout error leaves both at 0.
PF_Err checkoutStartPoint(const PF_InData& in_data, double& x, double& y)
{
    x = 0.0;
    y = 0.0;
    if (in_data.inter.checkout_param == nullptr) {
        return PF_Err_INVALID_CALLBACK;
    }
    PF_ParamDef def;
    std::memset(&def, 0, sizeof(def));
    const PF_Err err = in_data.inter.checkout_param(in_data.effect_ref, PARAM_START_POINT, in_data.current_time,
                                                    in_data.time_step, in_data.time_scale, &def);
    if (err != PF_Err_NONE) {
        return err;
    }
    if (def.param_type == PF_Param_POINT) {
        x = def.u.td.x_value / 65536.0;
        y = def.u.td.y_value / 65536.0;
    }
    if (in_data.inter.checkin_param != nullptr) {
        in_data.inter.checkin_param(in_data.effect_ref, &def);
    }
    return PF_Err_NONE;
}

// Reads every parameter into p at the render time. Every one is read even after a failure, so the host sees
// the same sequence of checkouts whatever fails; the first error is returned.
PF_Err captureParams(const PF_InData& in_data, double downsampleX, double downsampleY, WarpParams& p)
{
    PF_Err firstErr = PF_Err_NONE;
    auto read = [&](A_long index) {
        double value = 0.0;
        const PF_Err err = checkoutParamValue(in_data, index, in_data.current_time, value);
        if (err != PF_Err_NONE && firstErr == PF_Err_NONE) {
            firstErr = err;
        }
        return value;
    };
    // In panel order, as a host expects its parameters to be read.
    ControlValues values{};
    for (const ControlDef& row : CONTROLS) {
        if (row.kind == ControlKind::Point) {
            double x = 0.0;
            double y = 0.0;
            const PF_Err pointErr = checkoutStartPoint(in_data, x, y);
            if (pointErr != PF_Err_NONE && firstErr == PF_Err_NONE) {
                firstErr = pointErr;
            }
            // The host gives the point in layer ds pixels; the warp lives in full-resolution layer pixels.
            // Falloff distances are full-resolution layer pixels already, whatever the preview resolution.
            values.startX = x / downsampleX;
            values.startY = y / downsampleY;
        } else if (row.kind != ControlKind::GroupStart && row.kind != ControlKind::GroupEnd) {
            values.value[row.index] = read(row.index);
        }
    }
    p = warpParamsFromControls(values);
    return firstErr;
}

// The phase that decides the picture, as the cache key sees it: periodic shapes repeat after a whole cycle,
// so only the fraction counts; the noise shapes hash the whole cycle count and keep it.
double cacheKeyPhase(const WarpParams& warp, double time)
{
    double c = phaseCycles(warp, time);
    if (warp.waveType != UDN_WAVE_NOISE && warp.waveType != UDN_WAVE_SMOOTH_NOISE) {
        c -= std::floor(c);
        // A tiny negative c leaves 1 - tiny, which rounds to 1.0: that is the same picture as 0.
        if (c >= 1.0) {
            c = 0.0;
        }
    }
    return c;
}

}  // namespace

PF_Err smartPreRender(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], void* extra)
{
    auto* pre = static_cast<PF_PreRenderExtra*>(extra);
    if (in_data == nullptr || pre == nullptr || pre->input == nullptr || pre->output == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    if (pre->cb == nullptr || pre->cb->checkout_layer == nullptr) {
        return PF_Err_INVALID_CALLBACK;
    }

    // The record's failure is an expected outcome under memory pressure: a code, not an exception. Until it
    // is handed to the host, the holder frees it on every way out, an exception from a callback included.
    std::unique_ptr<PreRenderData> record(new (std::nothrow) PreRenderData(defaultPreRenderData()));
    if (record == nullptr) {
        return PF_Err_OUT_OF_MEMORY;
    }

    const double downsampleX = downsampleFactor(in_data->downsample_x);
    const double downsampleY = downsampleFactor(in_data->downsample_y);
    const PF_Err paramErr = captureParams(*in_data, downsampleX, downsampleY, record->warp);
    record->warp = sanitizeWarpParams(record->warp);
    if (paramErr != PF_Err_NONE) {
        return paramErr;
    }
    record->downsampleX = downsampleX;
    record->downsampleY = downsampleY;
    record->time = in_data->time_scale == 0
                       ? 0.0
                       : static_cast<double>(in_data->current_time) / static_cast<double>(in_data->time_scale);

    const PF_RenderRequest& outputRequest = pre->input->output_request;
    PF_RenderRequest inputRequest = outputRequest;
    inputRequest.rect = inputRequestRect(record->warp, downsampleX, downsampleY, outputRequest.rect);
    PF_CheckoutResult checkout;
    std::memset(&checkout, 0, sizeof(checkout));
    const PF_Err layerErr = pre->cb->checkout_layer(in_data->effect_ref, PARAM_INPUT, 0, &inputRequest,
                                                    in_data->current_time, in_data->time_step,
                                                    in_data->time_scale, &checkout);
    if (layerErr != PF_Err_NONE) {
        return layerErr;
    }
    record->inputMaxRect = checkout.max_result_rect;
    record->inputResultRect = checkout.result_rect;

    const PF_LRect maxRect = outputMaxRect(record->warp, downsampleX, downsampleY, record->inputMaxRect);
    const PF_LRect result = rectIntersect(outputRequest.rect, maxRect);
    record->outputResultRect = result;

    // Mixed in before the output is filled, so that a host callback that throws leaves the output as it was.
    if (pre->cb->GuidMixInPtr != nullptr) {
        const double c = cacheKeyPhase(record->warp, record->time);
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &c, sizeof(bytes));
        // Only the cache key suffers when the host cannot take the bytes; the render itself is sound.
        pre->cb->GuidMixInPtr(in_data->effect_ref, sizeof(bytes), bytes);
    }

    PF_PreRenderOutput& out = *pre->output;
    out.result_rect = result;
    out.max_result_rect = maxRect;
    out.solid = 0;
    if (pre->input->what_gpu != PF_GPU_Framework_NONE && pre->input->gpu_data != nullptr) {
        out.flags = static_cast<A_short>(out.flags | PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
    }

    // deletePreRenderData frees with the matching delete.
    out.pre_render_data = record.release();
    out.delete_pre_render_data_func = &deletePreRenderData;
    return PF_Err_NONE;
}

}  // namespace udn
