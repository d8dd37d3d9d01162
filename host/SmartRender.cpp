// Smart render: the checkouts every render shares, the CPU path, and the GPU path with its CPU fallback.
#include "host/SmartRender.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "cpu/CpuRender.h"
#include "cpu/RowWorkerPool.h"
#include "diag/Log.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuRender.h"
#include "host/ParamDefs.h"
#include "host/ScopedSuite.h"
#include "host/SmartPreRender.h"
#include "setup/FrameBuilder.h"
#include "setup/OutputExtent.h"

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

// Host memory for one GPU world during the fallback: the world's bytes rounded down to whole 16-byte pixels,
// plus one pixel more, so the buffer keeps the world's row layout and its last row is complete. A byte count
// that is negative or too large for memory is an allocation that fails.
class FallbackBuffer {
public:
    explicit FallbackBuffer(std::int64_t bytes)
    {
        if (bytes < 0) {
            return;
        }
        const std::uint64_t units = static_cast<std::uint64_t>(bytes) / sizeof(udn_f4) + 1;
        if (units > std::numeric_limits<std::size_t>::max() / sizeof(udn_f4)) {
            return;
        }
        // Zero-filled: the upload copies the rows' padding too, and it must not carry stale memory.
        data_ = new (std::nothrow) udn_f4[static_cast<std::size_t>(units)]();
    }
    ~FallbackBuffer() { delete[] data_; }
    FallbackBuffer(const FallbackBuffer&) = delete;
    FallbackBuffer& operator=(const FallbackBuffer&) = delete;

    udn_f4* get() const { return data_; }

private:
    udn_f4* data_ = nullptr;
};

// Bytes of a world as the device holds it: rowbytes times height, in 64 bits.
std::int64_t worldBytes(const PF_EffectWorld& world)
{
    return static_cast<std::int64_t>(world.rowbytes) * static_cast<std::int64_t>(world.height);
}

// The frame rendered on the CPU from host copies of the two device buffers, then copied back. False when a
// buffer cannot be allocated or a copy fails; a failed download skips the render and the upload.
bool renderFallback(PF_InData& in_data, GpuDeviceContext* record, void* queue, void* inputBuffer,
                    void* outputBuffer, const PF_EffectWorld& input, const PF_EffectWorld& output,
                    const UDNFrame& frame)
{
    const std::int64_t inputBytes = worldBytes(input);
    const std::int64_t outputBytes = worldBytes(output);
    const FallbackBuffer source(inputBytes);
    if (source.get() == nullptr) {
        return false;
    }
    const FallbackBuffer destination(outputBytes);
    if (destination.get() == nullptr) {
        return false;
    }
    if (!gpuDownload(record, queue, inputBuffer, static_cast<std::uint64_t>(inputBytes), source.get())) {
        return false;
    }
    renderBuffersOnCpu(frame, source.get(), destination.get(), &runBandsWithHost, &in_data);
    return gpuUpload(record, queue, outputBuffer, static_cast<std::uint64_t>(outputBytes), destination.get());
}

PF_Err renderOnGpu(PF_InData& in_data, const PF_SmartRenderInput& renderInput, PF_EffectWorld& input,
                   PF_EffectWorld& output, const PreRenderData& data)
{
    // Released in the opposite order, the World suite first.
    ScopedSuite deviceSuite(in_data.pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
    ScopedSuite worldSuite(in_data.pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
    const PF_GPUDeviceSuite1* devices = deviceSuite.get<PF_GPUDeviceSuite1>();
    const PF_WorldSuite2* worlds = worldSuite.get<PF_WorldSuite2>();
    if (devices == nullptr || worlds == nullptr || devices->GetDeviceInfo == nullptr ||
        devices->GetGPUWorldData == nullptr || worlds->PF_GetPixelFormat == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    worlds->PF_GetPixelFormat(&output, &format);
    if (format != PF_PixelFormat_GPU_BGRA128) {
        return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    }

    PF_GPUDeviceInfo info;
    std::memset(&info, 0, sizeof(info));
    PF_Err err = devices->GetDeviceInfo(in_data.effect_ref, renderInput.device_index, &info);
    void* inputBuffer = nullptr;
    void* outputBuffer = nullptr;
    if (err == PF_Err_NONE) {
        err = devices->GetGPUWorldData(in_data.effect_ref, &input, &inputBuffer);
    }
    if (err == PF_Err_NONE) {
        err = devices->GetGPUWorldData(in_data.effect_ref, &output, &outputBuffer);
    }
    if (err != PF_Err_NONE) {
        return err;
    }

    // Right and bottom come from the worlds the host delivered; pitches are in 16-byte pixels.
    RenderGeometry geometry;
    std::memset(&geometry, 0, sizeof(geometry));
    geometry.downsampleX = data.downsampleX;
    geometry.downsampleY = data.downsampleY;
    geometry.time = data.time;
    geometry.lowQuality = in_data.quality == PF_Quality_LO ? 1 : 0;
    geometry.layerBounds = data.inputMaxRect;
    geometry.srcRect = makeRect(data.inputResultRect.left, data.inputResultRect.top,
                                data.inputResultRect.left + input.width, data.inputResultRect.top + input.height);
    geometry.dstRect = makeRect(data.outputResultRect.left, data.outputResultRect.top,
                                data.outputResultRect.left + output.width, data.outputResultRect.top + output.height);
    geometry.srcPitch = input.rowbytes / static_cast<A_long>(sizeof(udn_f4));
    geometry.dstPitch = output.rowbytes / static_cast<A_long>(sizeof(udn_f4));
    UDNFrame frame;
    buildFrame(data.warp, geometry, frame);
    if (frame.dstW <= 0 || frame.dstH <= 0) {
        return PF_Err_NONE;
    }

    // The device record is the host's per-device data; renders on one device share it, and the GPU side
    // guards what they must not do at once.
    auto* record = static_cast<GpuDeviceContext*>(const_cast<void*>(renderInput.gpu_data));
    if (gpuRenderFrame(record, info.command_queuePV, inputBuffer, outputBuffer, &frame)) {
        return PF_Err_NONE;
    }
    if (renderFallback(in_data, record, info.command_queuePV, inputBuffer, outputBuffer, input, output, frame)) {
        return PF_Err_NONE;
    }
    logMessage("GPU fallback failed (%dx%d)", static_cast<int>(frame.dstW), static_cast<int>(frame.dstH));
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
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
        return renderOnGpu(*in_data, *extra->input, *input, *output, data);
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
