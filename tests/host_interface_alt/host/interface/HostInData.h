// The records passed with every command, in the alternative layer's shapes.
#pragma once

#include "HostParams.h"
#include "HostTypes.h"

struct PF_InteractCallbacks {
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    void* abort;
    // what_time and time_step count units of 1/time_scale second, so the three belong together.
    // Each successful checkout is to be paired with a checkin_param on the same record.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, A_long index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef* param);
    void* progress;
    PF_Err (*add_param)(PF_ProgPtr effect_ref, A_long index, PF_ParamDef* def);
};

struct PF_InData {
    SPBasicSuite* pica_basicP;
    A_short reserved_short;
    // The factor is num divided by den, and den is stored first: half resolution is den 2, num 1.
    PF_RationalScale downsample_y;
    A_u_long time_scale;
    A_long total_time;
    A_char reserved_char;
    A_long current_time;
    A_long time_step;
    PF_RationalScale downsample_x;
    PF_InteractCallbacks inter;
    A_long quality;
    void* global_data;
    PF_ProgPtr effect_ref;
};

struct PF_OutData {
    // Room for 255 characters and the terminating null.
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    A_long out_flags2;
    A_short reserved;
    A_long num_params;
    A_long out_flags;
    void* global_data;
    A_u_long my_version;
};
