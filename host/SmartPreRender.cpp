// Smart pre-render, the pin-mode mapping and single-value parameter checkout.
#include "host/SmartPreRender.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "engine/UDNTypes.h"
#include "host/ParamDefs.h"
#include "setup/OutputExtent.h"

namespace udn {

const int PINNING_TO_PIN_MODE[16] = {
    UDN_PIN_NONE,          // unused: choices start at 1
    UDN_PIN_NONE,          // None
    UDN_PIN_ALL_EDGES,     // All Edges
    UDN_PIN_CENTER,        // Center
    UDN_PIN_NONE,          // separator
    UDN_PIN_LEFT,          // Left Edge
    UDN_PIN_TOP,           // Top Edge
    UDN_PIN_RIGHT,         // Right Edge
    UDN_PIN_BOTTOM,        // Bottom Edge
    UDN_PIN_NONE,          // separator
    UDN_PIN_HORIZONTAL,    // Horizontal Edges
    UDN_PIN_VERTICAL,      // Vertical Edges
    UDN_PIN_NONE,          // separator
    UDN_PIN_START_LINE,    // Start Line
    UDN_PIN_START_BOTH,    // Start Line (Both Sides)
    UDN_PIN_START_RADIAL,  // Start Point
};

int pinModeFromPinning(A_long choice)
{
    if (choice < 1 || choice > 15) {
        return UDN_PIN_NONE;
    }
    return PINNING_TO_PIN_MODE[choice];
}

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
    WarpParams& w = data.warp;
    w.waveType = UDN_WAVE_SINE;
    w.height = 10.0;
    w.width = 40.0;
    w.direction = 90.0;
    w.speed = 1.0;
    w.pinMode = UDN_PIN_NONE;
    w.phase = 0.0;
    w.antialiasing = 1;
    w.startX = 0.0;
    w.startY = 0.0;
    w.falloffStart = 0.0;
    w.falloffLength = 200.0;
    w.falloffCurve = UDN_CURVE_LINEAR;
    w.pinStrength = 1.0;
    w.invertFalloff = 0;
    w.customFalloffDirection = 0;
    w.falloffDirection = 90.0;
    w.showFalloff = 0;
    w.edgeMode = UDN_EDGE_TRANSPARENT;
    w.expandLayerBounds = 1;
    w.bicubic = 1;
    w.seed = 0;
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

// Integer part of a parameter value, toward zero, kept inside 32 bits (NaN gives 0). Popup and slider values
// arrive as integers already; the bound only matters for a host that sends nonsense.
std::int64_t truncated(double value)
{
    if (!(value == value)) {
        return 0;
    }
    const double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    const double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int64_t>(std::trunc(value < lo ? lo : (value > hi ? hi : value)));
}

// A popup's choice (1-based) as a 0-based engine value; the sanitiser clamps what lies outside the menu.
std::int32_t choiceIndex(double value)
{
    const std::int64_t v = truncated(value) - 1;
    const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v < lo ? lo : v);
}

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
    p.waveType = choiceIndex(read(PARAM_WAVE_TYPE));
    p.height = read(PARAM_WAVE_HEIGHT);
    p.width = read(PARAM_WAVE_WIDTH);
    p.direction = read(PARAM_DIRECTION);
    p.speed = read(PARAM_WAVE_SPEED);
    p.pinMode = pinModeFromPinning(static_cast<A_long>(truncated(read(PARAM_PINNING))));
    p.phase = read(PARAM_PHASE);
    p.antialiasing = choiceIndex(read(PARAM_ANTIALIASING));

    double x = 0.0;
    double y = 0.0;
    const PF_Err pointErr = checkoutStartPoint(in_data, x, y);
    if (pointErr != PF_Err_NONE && firstErr == PF_Err_NONE) {
        firstErr = pointErr;
    }
    // The host gives the point in layer ds pixels; the warp lives in full-resolution layer pixels.
    p.startX = x / downsampleX;
    p.startY = y / downsampleY;

    // Falloff distances are full-resolution layer pixels already, whatever the preview resolution.
    p.falloffStart = read(PARAM_FALLOFF_START);
    p.falloffLength = read(PARAM_FALLOFF_LENGTH);
    p.falloffCurve = choiceIndex(read(PARAM_FALLOFF_CURVE));
    p.pinStrength = read(PARAM_PIN_STRENGTH) / 100.0;
    p.invertFalloff = read(PARAM_INVERT_FALLOFF) != 0.0 ? 1 : 0;
    p.customFalloffDirection = read(PARAM_CUSTOM_FALLOFF_DIRECTION) != 0.0 ? 1 : 0;
    p.falloffDirection = read(PARAM_FALLOFF_DIRECTION);
    p.showFalloff = read(PARAM_SHOW_FALLOFF) != 0.0 ? 1 : 0;
    p.edgeMode = choiceIndex(read(PARAM_EDGE_PIXELS));
    p.expandLayerBounds = read(PARAM_EXPAND_LAYER_BOUNDS) != 0.0 ? 1 : 0;
    p.bicubic = truncated(read(PARAM_SAMPLING)) == 2 ? 1 : 0;
    p.seed = static_cast<std::int32_t>(truncated(read(PARAM_RANDOM_SEED)));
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

PF_Err smartPreRender(PF_InData* in_data, PF_OutData* /*out_data*/, void* extra)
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
