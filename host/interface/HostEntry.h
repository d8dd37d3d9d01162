// The plug-in's two exported entry points and the registration callback, as the host calls them.
#pragma once

#include "host/interface/HostCommands.h"
#include "host/interface/HostInData.h"
#include "host/interface/HostParams.h"
#include "host/interface/HostTypes.h"

using PF_PluginDataCB2 = PF_Err (*)(void* inPtr, const char* inPluginName, const char* inMatchName,
                                     const char* inCategory, const char* inEntryPointName, A_long inKind,
                                     A_long inApiVersionMajor, A_long inApiVersionMinor, A_long inReservedInfo,
                                     const char* inSupportURL);

using PluginDataEntryFunction2Ptr = PF_Err (*)(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                               SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                               const char* inHostVersion);

using EffectMainPtr = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output, void* extra);
