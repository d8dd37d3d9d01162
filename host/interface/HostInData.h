// The records passed with every command: what the host tells the plug-in (PF_InData), what the plug-in
// answers (PF_OutData), and the parameter callbacks.
#pragma once

#include "host/interface/HostParams.h"
#include "host/interface/HostTypes.h"

struct PF_InteractCallbacks {
    PF_Err (*add_param)(PF_ProgPtr effect_ref, A_long index, PF_ParamDef* def);
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, A_long index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
};

struct PF_InData {
    PF_InteractCallbacks inter;
    PF_ProgPtr effect_ref;
    A_long quality;  // PF_Quality_LO or PF_Quality_HI
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_u_long time_scale;
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    SPBasicSuite* pica_basicP;
};

struct PF_OutData {
    A_u_long my_version;
    A_long num_params;
    A_long out_flags;
    A_long out_flags2;
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
};
