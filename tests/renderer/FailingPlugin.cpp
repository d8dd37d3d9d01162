// A plug-in module for the renderer's tests that registers like any other and refuses global setup with
// "out of memory", so the renderer's report of a failing plug-in command can be seen.
#include "host/interface/Host.h"

extern "C" __attribute__((visibility("default"))) PF_Err PluginDataEntryFunction2(void*, PF_PluginDataCB2,
                                                                                  SPBasicSuite*, const char*,
                                                                                  const char*)
{
    return PF_Err_NONE;
}

extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(PF_Cmd cmd, PF_InData*, PF_OutData*,
                                                                    PF_ParamDef*[], PF_LayerDef*, void*)
{
    return cmd == PF_Cmd_GLOBAL_SETUP ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
}
