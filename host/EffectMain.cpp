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
    if (out_data == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    formatAboutText(out_data->return_msg, sizeof(out_data->return_msg), UDN_SUPPORT_URL);
    return PF_Err_NONE;
}

PF_Err globalSetup(PF_OutData* out_data)
{
    if (out_data == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    out_data->my_version = EFFECT_VERSION;
    out_data->out_flags = GLOBAL_OUT_FLAGS;
    out_data->out_flags2 = GLOBAL_OUT_FLAGS2;
    return PF_Err_NONE;
}

PF_Err dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra)
{
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return about(out_data);
        case PF_Cmd_GLOBAL_SETUP:
            return globalSetup(out_data);
        case PF_Cmd_PARAMS_SETUP:
            return setupParams(in_data, out_data);
        case PF_Cmd_UPDATE_PARAMS_UI:
            return updateParamsUi(in_data, params);
        case PF_Cmd_QUERY_DYNAMIC_FLAGS:
            return queryDynamicFlags(in_data, out_data);
        case PF_Cmd_SMART_PRE_RENDER:
            return smartPreRender(in_data, out_data, extra);
        case PF_Cmd_SMART_RENDER:
            return smartRender(in_data, out_data, extra);
        case PF_Cmd_SMART_RENDER_GPU:
            return smartRenderGpu(in_data, out_data, extra);
        case PF_Cmd_GPU_DEVICE_SETUP:
            return gpuDeviceSetupCommand(in_data, out_data, extra);
        case PF_Cmd_GPU_DEVICE_SETDOWN:
            return gpuDeviceSetdownCommand(in_data, out_data, extra);
        default:
            // Global setdown, sequence commands, the classic render and the rest need no answer.
            return PF_Err_NONE;
    }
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
