// Entry points and the registration callback: the same signatures as the host calls them.
#pragma once

#include "HostCommands.h"
#include "HostInData.h"
#include "HostParams.h"
#include "HostTypes.h"

using PF_PluginDataCB2 = PF_Err (*)(void* inPtr, const char* inPluginName, const char* inMatchName,
                                     const char* inCategory, const char* inEntryPointName, A_long inKind,
                                     A_long inApiVersionMajor, A_long inApiVersionMinor, A_long inReservedInfo,
                                     const char* inSupportURL);

using PluginDataEntryFunction2Ptr = PF_Err (*)(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                               SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                               const char* inHostVersion);

using EffectMainPtr = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output, void* extra);
