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

PF_Err about(PF_OutData* out_data)
{
    formatAboutText(out_data->return_msg, sizeof(out_data->return_msg), UDN_SUPPORT_URL);
    return PF_Err_NONE;
}

PF_Err globalSetup(PF_OutData* out_data)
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
//     render, an input of another format than the output, GPU rows
//     that do not hold the world's width in whole pixels (logged)
//   a host callback's own error                                        that error, the first one
//   a GPU frame that neither the device nor the fallback rendered      512, logged
//   any other exception                                                512
//
// Answered 0 because nothing failed: a command the effect does not handle; a null world or an empty output
// (nothing to render); a GPU device that cannot be prepared (it renders on the CPU, logged); a parameter that
// the dynamic-flags query cannot read (it counts as moving); a host without the iterate suite (our own threads
// run the bands). The top-level records are checked here, once for every command; what extra points to is
// checked by the handler that knows its type.
struct Command {
    PF_Cmd cmd;
    bool needsInData;
    bool needsOutData;
    bool needsParams;
    bool needsExtra;
    PF_Err (*handle)(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra);
};

const Command COMMANDS[] = {
    {PF_Cmd_ABOUT, false, true, false, false, [](PF_InData*, PF_OutData* out, PF_ParamDef**, void*) {
         return about(out);
     }},
    {PF_Cmd_GLOBAL_SETUP, false, true, false, false, [](PF_InData*, PF_OutData* out, PF_ParamDef**, void*) {
         return globalSetup(out);
     }},
    {PF_Cmd_PARAMS_SETUP, true, true, false, false, [](PF_InData* in, PF_OutData* out, PF_ParamDef**, void*) {
         return setupParams(in, out);
     }},
    {PF_Cmd_UPDATE_PARAMS_UI, true, false, true, false, [](PF_InData* in, PF_OutData*, PF_ParamDef** p, void*) {
         return updateParamsUi(in, p);
     }},
    {PF_Cmd_QUERY_DYNAMIC_FLAGS, true, true, false, false, [](PF_InData* in, PF_OutData* out, PF_ParamDef**, void*) {
         return queryDynamicFlags(in, out);
     }},
    {PF_Cmd_SMART_PRE_RENDER, true, false, false, true, [](PF_InData* in, PF_OutData* out, PF_ParamDef**, void* e) {
         return smartPreRender(in, out, e);
     }},
    {PF_Cmd_SMART_RENDER, true, false, false, true, [](PF_InData* in, PF_OutData* out, PF_ParamDef**, void* e) {
         return smartRender(in, out, e);
     }},
    {PF_Cmd_SMART_RENDER_GPU, true, false, false, true, [](PF_InData* in, PF_OutData* out, PF_ParamDef**, void* e) {
         return smartRenderGpu(in, out, e);
     }},
    {PF_Cmd_GPU_DEVICE_SETUP, true, true, false, true, [](PF_InData* in, PF_OutData* out, PF_ParamDef**, void* e) {
         return gpuDeviceSetupCommand(in, out, e);
     }},
    {PF_Cmd_GPU_DEVICE_SETDOWN, false, false, false, true, [](PF_InData* in, PF_OutData* out, PF_ParamDef**, void* e) {
         return gpuDeviceSetdownCommand(in, out, e);
     }},
};

PF_Err dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra)
{
    for (const Command& command : COMMANDS) {
        if (command.cmd != cmd) {
            continue;
        }
        if ((command.needsInData && in_data == nullptr) || (command.needsOutData && out_data == nullptr) ||
            (command.needsParams && params == nullptr) || (command.needsExtra && extra == nullptr)) {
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
