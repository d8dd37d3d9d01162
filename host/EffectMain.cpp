// The plug-in's two exported entry points: registration, and the command dispatcher with the one place where
// exceptions become host error codes. Everything else in the plug-in is hidden.
#include <new>
#include <type_traits>

#include "gpu/GpuDevice.h"
#include "host/EffectIdentity.h"
#include "host/ParamDefs.h"
#include "host/ParamUi.h"
#include "host/SmartPreRender.h"
#include "host/SmartRender.h"
#include "host/interface/Host.h"
#include "host/undulon_export.h"

namespace udn {
namespace {

PF_Err about(PF_InData*, PF_OutData* out_data, PF_ParamDef*[], void*)
{
    formatAboutText(out_data->return_msg, sizeof(out_data->return_msg), UDN_SUPPORT_URL);
    return PF_Err_NONE;
}

PF_Err globalSetup(PF_InData*, PF_OutData* out_data, PF_ParamDef*[], void*)
{
    out_data->my_version = EFFECT_VERSION;
    out_data->out_flags = GLOBAL_OUT_FLAGS;
    out_data->out_flags2 = GLOBAL_OUT_FLAGS2;
    return PF_Err_NONE;
}

// Error codes, one per situation, whatever the command that meets it:
//
//   situation                                                          code
//   a record the command reads is null: in_data, out_data, params,     512 PF_Err_INTERNAL_STRUCT_DAMAGED
//     extra, a record extra points to, our pre-render data
//   a host callback the command calls is null                          515 PF_Err_INVALID_CALLBACK
//   a suite the command needs cannot be had, or lacks a function       516 PF_Err_BAD_CALLBACK_PARAM
//   memory that cannot be had                                          4   PF_Err_OUT_OF_MEMORY
//   a world the effect cannot render: a pixel format it does not       514 PF_Err_UNRECOGNIZED_PARAM_TYPE
//     render, an input known to be of another format than the
//     output, an input of unknown format whose rows cannot hold its
//     width at the output's pixel size, GPU rows that do not hold
//     the world's width in whole pixels (logged)
//   a host callback's own error                                        that error, the first one
//   a GPU frame that neither the device nor the fallback rendered      512, logged
//   any other exception                                                512
//
// Answered 0 because nothing failed: a command the effect does not handle; a null world or an empty output
// (nothing to render); a GPU device that cannot be prepared (it renders on the CPU, logged); a parameter that
// the dynamic-flags query cannot read (it counts as moving); a host without the iterate suite (our own threads
// run the bands).
//
// Answered 0 although something is missing, because the host reads any code there as a failed command:
//   GPU device setup and setdown: a null record of any kind, no GPU Device suite or no GetDeviceInfo in it, a
//     device-information error. The device gets no GPU data and renders on the CPU; the log says why.
//   Parameter UI update: no in_data, or no Param Utils suite (or no PF_UpdateParamUI in it). Nothing changes.
//     A null parameter array or a hole in it, met once the suite is there, is still a
//     damaged record (512).
//
// The top-level records are checked here, once for every command, as its row's flags ask; what extra points to
// is checked by the handler that knows its type.
enum Needs : unsigned {
    NEEDS_NOTHING = 0,
    NEEDS_IN_DATA = 1u << 0,
    NEEDS_OUT_DATA = 1u << 1,
    NEEDS_EXTRA = 1u << 2,
};

using Handler = PF_Err (*)(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);

struct Command {
    PF_Cmd cmd;
    unsigned needs;
    Handler handle;
};

const Command COMMANDS[] = {
    {PF_Cmd_ABOUT, NEEDS_OUT_DATA, &about},
    {PF_Cmd_GLOBAL_SETUP, NEEDS_OUT_DATA, &globalSetup},
    {PF_Cmd_PARAMS_SETUP, NEEDS_IN_DATA | NEEDS_OUT_DATA, &setupParams},
    {PF_Cmd_UPDATE_PARAMS_UI, NEEDS_NOTHING, &updateParamsUi},
    {PF_Cmd_QUERY_DYNAMIC_FLAGS, NEEDS_IN_DATA | NEEDS_OUT_DATA, &queryDynamicFlags},
    {PF_Cmd_SMART_PRE_RENDER, NEEDS_IN_DATA | NEEDS_EXTRA, &smartPreRender},
    {PF_Cmd_SMART_RENDER, NEEDS_IN_DATA | NEEDS_EXTRA, &smartRender},
    {PF_Cmd_SMART_RENDER_GPU, NEEDS_IN_DATA | NEEDS_EXTRA, &smartRenderGpu},
    {PF_Cmd_GPU_DEVICE_SETUP, NEEDS_NOTHING, &gpuDeviceSetupCommand},
    {PF_Cmd_GPU_DEVICE_SETDOWN, NEEDS_NOTHING, &gpuDeviceSetdownCommand},
};

bool hasWhatItNeeds(unsigned needs, const PF_InData* in_data, const PF_OutData* out_data, const void* extra)
{
    const unsigned missing = (in_data == nullptr ? NEEDS_IN_DATA : 0u) | (out_data == nullptr ? NEEDS_OUT_DATA : 0u) |
                             (extra == nullptr ? NEEDS_EXTRA : 0u);
    return (needs & missing) == 0;
}

PF_Err dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra)
{
    for (const Command& command : COMMANDS) {
        if (command.cmd != cmd) {
            continue;
        }
        if (!hasWhatItNeeds(command.needs, in_data, out_data, extra)) {
            return PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
        return command.handle(in_data, out_data, params, extra);
    }
    // Global setdown, sequence commands, the classic render and the rest need no answer.
    return PF_Err_NONE;
}

// The one place where exceptions stop: an out-of-memory becomes 4, anything else 512. Suites held in
// ScopedSuite holders have been released by the time the exception arrives here.
template <typename Call>
PF_Err guarded(Call call) noexcept
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace
}  // namespace udn

extern "C" UNDULON_EXPORT PF_Err PluginDataEntryFunction2(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                                          SPBasicSuite* /*inSPBasicSuitePtr*/,
                                                          const char* /*inHostName*/,
                                                          const char* /*inHostVersion*/)
{
    if (inPluginDataCallBackPtr == nullptr) {
        return PF_Err_INVALID_CALLBACK;
    }
    return udn::guarded([&] {
        return inPluginDataCallBackPtr(inPtr, UDN_EFFECT_NAME, UDN_EFFECT_MATCH_NAME, UDN_EFFECT_CATEGORY,
                                       UDN_EFFECT_ENTRY_POINT, udn::EFFECT_KIND, udn::API_VERSION_MAJOR,
                                       udn::API_VERSION_MINOR, udn::REGISTRATION_RESERVED_INFO, UDN_SUPPORT_URL);
    });
}

extern "C" UNDULON_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                            PF_ParamDef* params[], PF_LayerDef* /*output*/, void* extra)
{
    return udn::guarded([&] { return udn::dispatch(cmd, in_data, out_data, params, extra); });
}

// The host looks the entry points up by these exact types.
static_assert(std::is_same<decltype(&PluginDataEntryFunction2), PluginDataEntryFunction2Ptr>::value,
              "PluginDataEntryFunction2 signature");
static_assert(std::is_same<decltype(&EffectMain), EffectMainPtr>::value, "EffectMain signature");
