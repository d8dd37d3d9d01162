// The CPU frame render: host worlds warped by the engine in two passes of row bands (the whole input unpacked to
// float BGRA once, then every output row evaluated and packed back), and the same render between float buffers
// already in host memory. Bands run on the host's iterator when it takes them, else on our own threads.
#pragma once

#include <cstdint>

#include "cpu/BandRunner.h"
#include "engine/UDNTypes.h"
#include "host/interface/HostInData.h"
#include "host/interface/HostRect.h"
#include "host/interface/HostWorld.h"
#include "setup/FrameRequest.h"

namespace udn {

constexpr std::int32_t UNPACK_BAND_ROWS = 16;
constexpr std::int32_t RENDER_BAND_ROWS = 16;

// Renders the output world from the input world, both of the function's depth (PF_Pixel8, PF_Pixel16 or
// PF_PixelFloat). in_data supplies the render quality and the host's iterator; without it the render is high
// quality on our own threads. Returns PF_Err_NONE; PF_Err_OUT_OF_MEMORY when the float copy of the input cannot
// be allocated (the output is then untouched); PF_Err_INTERNAL_STRUCT_DAMAGED for a missing world.
// An exception from a band (a row buffer that cannot be allocated) reaches the caller on this thread.
PF_Err renderCpu8(const PF_InData* in_data, const PF_EffectWorld* input, PF_EffectWorld* output,
                  const FrameRequest& request);
PF_Err renderCpu16(const PF_InData* in_data, const PF_EffectWorld* input, PF_EffectWorld* output,
                   const FrameRequest& request);
PF_Err renderCpu32(const PF_InData* in_data, const PF_EffectWorld* input, PF_EffectWorld* output,
                   const FrameRequest& request);

// runBandsWithHost, or a stand-in for it.
using HostBandRunner = bool (*)(const PF_InData* in_data, std::int32_t count, void* context, BandFunction fn);

// Evaluates every output row of frame from src (srcPitch pixels a row) straight into dst (dstPitch pixels a row),
// both float BGRA in host memory. Offers the bands to hostRunner first when one is given.
void renderBuffersOnCpu(const UDNFrame& frame, const udn_f4* src, udn_f4* dst, HostBandRunner hostRunner,
                        const PF_InData* in_data);

}  // namespace udn
