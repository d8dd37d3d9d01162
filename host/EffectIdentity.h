// What the host learns about the effect outside of parameters: names, version word, global out-flag words and
// the About text. The values come from the generated resource header, which the PiPL is built from as well.
#pragma once

#include <cstddef>

#include "host/FourCc.h"
#include "host/interface/Host.h"
#include "host/resources/EffectResources.h"

namespace udn {

constexpr A_u_long EFFECT_VERSION = UDN_EFFECT_VERSION;
constexpr A_long GLOBAL_OUT_FLAGS = UDN_GLOBAL_OUT_FLAGS;
constexpr A_long GLOBAL_OUT_FLAGS2 = UDN_GLOBAL_OUT_FLAGS2;
constexpr A_long API_VERSION_MAJOR = UDN_API_VERSION_MAJOR;
constexpr A_long API_VERSION_MINOR = UDN_API_VERSION_MINOR;
// The registration call passes 8 here, although the PiPL's reserved info property is 0.
constexpr A_long REGISTRATION_RESERVED_INFO = 8;
constexpr A_long EFFECT_KIND = udnFourCc('e', 'F', 'K', 'T');

// The version numbers come from the build; the stage packed with them is the host's release stage.
static_assert(((EFFECT_VERSION >> 9) & 3u) == PF_Stage_RELEASE, "version word at the release stage");
static_assert(GLOBAL_OUT_FLAGS == (PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_I_EXPAND_BUFFER |
                                   PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI),
              "global out flags");
static_assert(GLOBAL_OUT_FLAGS2 ==
                  (PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS | PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG |
                   PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                   PF_OutFlag2_I_MIX_GUID_DEPENDENCIES | PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 |
                   PF_OutFlag2_SUPPORTS_THREADED_RENDERING),
              "global out flags 2");

// Writes the About text for the given support address into out (size bytes). Longer text is cut; the
// result always ends in a zero byte when size is at least 1.
void formatAboutText(char* out, std::size_t size, const char* supportUrl);

}  // namespace udn
