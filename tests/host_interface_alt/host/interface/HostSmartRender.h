// Records of smart pre-render and smart render in the alternative layer's shapes.
#pragma once

#include "HostTypes.h"
#include "HostWorld.h"

struct PF_RenderRequest {
    PF_Boolean preserve_rgb_of_zero_alpha;
    A_long channel_mask;
    A_short reserved;
    A_long field;
    PF_LRect rect;
};

struct PF_CheckoutResult {
    A_long ref_height;
    PF_Boolean solid;
    // The largest area the layer could deliver, whereas result_rect is what this request gets.
    PF_LRect max_result_rect;
    A_long ref_width;
    PF_RationalScale par;
    PF_LRect result_rect;
};

// Separate bits, so both can be set at once: 0x10 | 0x20 is 0x30, which fits the short flags field
// of the pre-render output.
enum : A_short {
    PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 0x10,
    PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 0x20,
};

using PF_DeletePreRenderDataFunc = void (*)(void* pre_render_data);

struct PF_PreRenderInput {
    A_u_long device_index;
    A_long what_gpu;
    const void* gpu_data;
    A_short bitdepth;
    A_long reserved;
    PF_RenderRequest output_request;
};

struct PF_PreRenderOutput {
    // Frees pre_render_data, so it must match the way the plug-in allocated it. The data has to
    // outlive pre-render, because smart render receives the same pointer in its input.
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
    A_short flags;
    void* pre_render_data;
    PF_Boolean solid;
    PF_LRect max_result_rect;
    A_char reserved;
    PF_LRect result_rect;
};

struct PF_PreRenderCallbacks {
    PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
    void* reserved;
    // The plug-in picks checkout_idL here and passes the same id to checkout_layer_pixels later;
    // the id, not the layer index, links the two phases.
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, A_long index, A_long checkout_idL, const PF_RenderRequest* req,
                             A_long what_time, A_long time_step, A_u_long time_scale,
                             PF_CheckoutResult* checkout_result);
};

struct PF_PreRenderExtra {
    PF_PreRenderCallbacks* cb;
    PF_PreRenderOutput* output;
    void* reserved;
    PF_PreRenderInput* input;
};

struct PF_SmartRenderInput {
    A_long what_gpu;
    // Const in both render phases: the device data made at setup can be read through this pointer
    // but not changed.
    const void* gpu_data;
    A_short bitdepth;
    void* pre_render_data;
    A_u_long device_index;
    PF_RenderRequest output_request;
};

struct PF_SmartRenderCallbacks {
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
    void* reserved;
    // Ends the checkout made under the same id, after which its pixels should no longer be used.
    // The output world has no check-in of its own in this table.
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL, PF_EffectWorld** pixels);
};

struct PF_SmartRenderExtra {
    PF_SmartRenderCallbacks* cb;
    void* reserved;
    PF_SmartRenderInput* input;
};
