// Smart render: the checkouts every render shares, the CPU path, and the GPU path with its CPU fallback.
#include "host/SmartRender.h"

#include <cstdint>
#include <cstring>

#include "cpu/CpuRender.h"
#include "cpu/PixelBuffer.h"
#include "cpu/BandRunner.h"
#include "diag/Log.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuRender.h"
#include "host/ParamDefs.h"
#include "host/ScopedSuite.h"
#include "host/SmartPreRender.h"
#include "setup/FrameBuilder.h"
#include "setup/FrameRequest.h"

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

// Bytes of one pixel in a world of the format; 0 for a format the effect does not render.
std::int64_t pixelBytes(PF_PixelFormat format)
{
    switch (format) {
        case PF_PixelFormat_ARGB32:
            return static_cast<std::int64_t>(sizeof(PF_Pixel8));
        case PF_PixelFormat_ARGB64:
            return static_cast<std::int64_t>(sizeof(PF_Pixel16));
        case PF_PixelFormat_ARGB128:
            return static_cast<std::int64_t>(sizeof(PF_PixelFloat));
        case PF_PixelFormat_GPU_BGRA128:
            return static_cast<std::int64_t>(sizeof(udn_f4));
        default:
            return 0;
    }
}

// The pixel format both worlds are read at: the output's. A world suite without the query is a missing suite; an
// output query that fails leaves the format invalid, which the callers refuse as a world they cannot render. The
// input is read at the output's pixel size, so an input known to be of another format is refused the same way.
// Where the host cannot say what the input is, the input is taken at the output's format as long as its rows
// hold its width at that pixel size (rows may run upwards, so the row length counts whatever its sign): nothing
// is then read past them.
PF_Err sharedPixelFormat(const PF_WorldSuite2* worlds, PF_EffectWorld& input, PF_EffectWorld& output,
                         PF_PixelFormat& format)
{
    format = PF_PixelFormat_INVALID;
    if (worlds == nullptr || worlds->PF_GetPixelFormat == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_PixelFormat inputFormat = PF_PixelFormat_INVALID;
    worlds->PF_GetPixelFormat(&output, &format);
    const bool inputKnown =
        worlds->PF_GetPixelFormat(&input, &inputFormat) == PF_Err_NONE && inputFormat != PF_PixelFormat_INVALID;
    if (inputKnown) {
        if (inputFormat != format) {
            format = PF_PixelFormat_INVALID;
        }
        return PF_Err_NONE;
    }
    const std::int64_t rowLength = input.rowbytes < 0 ? -static_cast<std::int64_t>(input.rowbytes)
                                                       : static_cast<std::int64_t>(input.rowbytes);
    if (input.width < 0 || rowLength < static_cast<std::int64_t>(input.width) * pixelBytes(format)) {
        format = PF_PixelFormat_INVALID;
    }
    return PF_Err_NONE;
}

PF_Err renderOnCpu(PF_InData& in_data, PF_EffectWorld& input, PF_EffectWorld& output, const PreRenderData& data)
{
    ScopedSuite worldSuite(in_data.pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    const PF_Err err = sharedPixelFormat(worldSuite.get<PF_WorldSuite2>(), input, output, format);
    if (err != PF_Err_NONE) {
        return err;
    }
    switch (format) {
        case PF_PixelFormat_ARGB32:
            return renderCpu8(&in_data, &input, &output, data);
        case PF_PixelFormat_ARGB64:
            return renderCpu16(&in_data, &input, &output, data);
        case PF_PixelFormat_ARGB128:
            return renderCpu32(&in_data, &input, &output, data);
        default:
            return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    }
}

// Bytes of a world as the device holds it: rowbytes times height, in 64 bits.
std::int64_t worldBytes(const PF_EffectWorld& world)
{
    return static_cast<std::int64_t>(world.rowbytes) * static_cast<std::int64_t>(world.height);
}

// A GPU world is walked in whole rows at a pitch of rowbytes / 16 pixels, both by the kernel and by the CPU
// fallback on host copies of rowbytes x height bytes: rows that do not hold the width in whole 16-byte pixels
// (none, too few, negative, or a part of one) would be read and written past the world. Logged, since the
// host gets only a code.
bool gpuWorldRowsHoldItsWidth(const PF_EffectWorld& world, const char* which)
{
    const std::int64_t needed = static_cast<std::int64_t>(world.width) * static_cast<std::int64_t>(sizeof(udn_f4));
    if (world.width >= 0 && world.height >= 0 && world.rowbytes >= needed &&
        world.rowbytes % static_cast<A_long>(sizeof(udn_f4)) == 0) {
        return true;
    }
    logMessage("GPU world refused: %s rows of %d bytes for %d pixels", which, static_cast<int>(world.rowbytes),
               static_cast<int>(world.width));
    return false;
}

// Host memory for one GPU world during the fallback, zero-filled: the world's bytes rounded down to whole 16-byte
// pixels, plus one pixel more, so the buffer keeps the world's row layout and its last row is complete. Null when
// the memory cannot be had or the CPU engine could not index that much.
PixelBuffer fallbackBuffer(std::int64_t bytes)
{
    PixelBuffer buffer = allocatePixels(static_cast<std::uint64_t>(bytes) / sizeof(udn_f4) + 1);
    if (buffer) {
        // The upload copies the rows' padding too, and it must not carry stale memory.
        std::memset(static_cast<void*>(buffer.get()), 0,
                    (static_cast<std::size_t>(bytes) / sizeof(udn_f4) + 1) * sizeof(udn_f4));
    }
    return buffer;
}

// Writes the fallback's one line on every way it can fail, an exception passing through included.
class FallbackFailureLine {
public:
    explicit FallbackFailureLine(const UDNFrame& frame) : frame_(frame) {}
    ~FallbackFailureLine()
    {
        if (!succeeded_) {
            logMessage("GPU fallback failed (%dx%d)", static_cast<int>(frame_.dstW), static_cast<int>(frame_.dstH));
        }
    }
    FallbackFailureLine(const FallbackFailureLine&) = delete;
    FallbackFailureLine& operator=(const FallbackFailureLine&) = delete;

    void succeeded() { succeeded_ = true; }

private:
    const UDNFrame& frame_;
    bool succeeded_ = false;
};

// The frame rendered on the CPU from host copies of the two device buffers, then copied back. Memory that cannot
// be had is out of memory, as on the CPU path; a copy that fails is a frame the GPU side damaged, and a failed
// download skips the render and the upload. The worlds' rows have been checked to hold their widths.
PF_Err renderFallback(PF_InData& in_data, GpuDeviceContext* record, void* queue, void* inputBuffer,
                      void* outputBuffer, const PF_EffectWorld& input, const PF_EffectWorld& output,
                      const UDNFrame& frame)
{
    FallbackFailureLine failure(frame);
    const std::int64_t inputBytes = worldBytes(input);
    const std::int64_t outputBytes = worldBytes(output);
    const PixelBuffer source = fallbackBuffer(inputBytes);
    const PixelBuffer destination = source ? fallbackBuffer(outputBytes) : nullptr;
    if (!source || !destination) {
        return PF_Err_OUT_OF_MEMORY;
    }
    if (!gpuDownload(record, queue, inputBuffer, static_cast<std::uint64_t>(inputBytes), source.get())) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    renderBuffersOnCpu(frame, source.get(), destination.get(), &runBandsWithHost, &in_data);
    if (!gpuUpload(record, queue, outputBuffer, static_cast<std::uint64_t>(outputBytes), destination.get())) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    failure.succeeded();
    return PF_Err_NONE;
}

PF_Err renderOnGpu(PF_InData& in_data, const PF_SmartRenderInput& renderInput, PF_EffectWorld& input,
                   PF_EffectWorld& output, const PreRenderData& data)
{
    // Released in the opposite order, the World suite first.
    ScopedSuite deviceSuite(in_data.pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
    ScopedSuite worldSuite(in_data.pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
    const PF_GPUDeviceSuite1* devices = deviceSuite.get<PF_GPUDeviceSuite1>();
    if (devices == nullptr || devices->GetDeviceInfo == nullptr || devices->GetGPUWorldData == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    const PF_Err formatErr = sharedPixelFormat(worldSuite.get<PF_WorldSuite2>(), input, output, format);
    if (formatErr != PF_Err_NONE) {
        return formatErr;
    }
    if (format != PF_PixelFormat_GPU_BGRA128 || !gpuWorldRowsHoldItsWidth(input, "input") ||
        !gpuWorldRowsHoldItsWidth(output, "output")) {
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

    // Pitches are in 16-byte pixels; the rows were checked above to hold the widths.
    constexpr A_long PIXEL_BYTES = static_cast<A_long>(sizeof(udn_f4));
    const RenderGeometry geometry =
        renderGeometry(data, in_data.quality == PF_Quality_LO, BufferExtent{input.width, input.height,
                                                                            input.rowbytes / PIXEL_BYTES},
                       BufferExtent{output.width, output.height, output.rowbytes / PIXEL_BYTES});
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
    return renderFallback(in_data, record, info.command_queuePV, inputBuffer, outputBuffer, input, output, frame);
}

}  // namespace

PF_Err renderSmart(PF_InData* in_data, PF_SmartRenderExtra* extra, bool gpu)
{
    if (extra->input == nullptr || extra->input->pre_render_data == nullptr) {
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

PF_Err smartRender(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], void* extra)
{
    return renderSmart(in_data, static_cast<PF_SmartRenderExtra*>(extra), false);
}

PF_Err smartRenderGpu(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], void* extra)
{
    return renderSmart(in_data, static_cast<PF_SmartRenderExtra*>(extra), true);
}

}  // namespace udn
