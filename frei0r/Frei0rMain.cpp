// The frei0r entry points, the only symbols the plug-in exports. No exception leaves them.
// The header declares the entry points without C linkage; frei0r hosts look them up by their C names.
extern "C" {
#include <frei0r.h>
}

#include "frei0r/Frei0rInstance.h"
#include "frei0r/Frei0rParams.h"
#include "frei0r/ParamExplanations.h"

// C linkage keeps the plain C name that a host looks up, and default visibility keeps the symbol
// exported when the build hides the rest.
#define UDN_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The handle is the Frei0rInstance pointer that f0r_construct returned, seen as void*, so the cast
// must name exactly that type.
udn::Frei0rInstance* instanceOf(f0r_instance_t instance)
{
    return static_cast<udn::Frei0rInstance*>(instance);
}

}  // namespace

// f0r_get_param_info hands paramType's numbers to the host unchanged; a mismatch would make the
// host pass values of the wrong type.
static_assert(udn::FREI0R_BOOL == F0R_PARAM_BOOL && udn::FREI0R_DOUBLE == F0R_PARAM_DOUBLE &&
                  udn::FREI0R_POSITION == F0R_PARAM_POSITION && udn::FREI0R_STRING == F0R_PARAM_STRING,
              "the parameter table uses frei0r's type numbers");
static_assert(sizeof(f0r_param_position_t) == 2 * sizeof(double), "a position is two doubles, x then y");

UDN_FREI0R_EXPORT int f0r_init(void)
{
    return 1;
}

UDN_FREI0R_EXPORT void f0r_deinit(void) {}

UDN_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info)
{
    if (info == nullptr) return;
    info->name = udn::FREI0R_PLUGIN_NAME;
    info->author = udn::FREI0R_PLUGIN_AUTHOR;
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = udn::frei0rParamCount();
    info->explanation = udn::FREI0R_PLUGIN_EXPLANATION;
}

UDN_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index)
{
    if (info == nullptr) return;
    const char* name = nullptr;
    int type = 0;
    // frei0rParamInfo writes through all three pointers, so help has to be supplied although the
    // text sent to the host is fetched separately by index.
    const char* help = nullptr;
    if (!udn::frei0rParamInfo(param_index, &name, &type, &help)) return;
    info->name = name;
    info->type = type;
    info->explanation = udn::frei0rExplanation(param_index);
}

UDN_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    try {
        return new udn::Frei0rInstance(width, height);
    } catch (...) {
        // Null reports the failure to the host, since an exception must not cross the C boundary.
        return nullptr;
    }
}

UDN_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance)
{
    // Deleting null does nothing, so the result of a failed f0r_construct is accepted here too.
    delete instanceOf(instance);
}

UDN_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    if (instance != nullptr) instanceOf(instance)->setParam(param, param_index);
}

UDN_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    if (instance != nullptr) instanceOf(instance)->getParam(param, param_index);
}

// The return address tells which host's code is calling, and with it the unit of `time`.
UDN_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                                  uint32_t* outframe)
{
    // The return address has to be taken in the entry point itself; taken inside update it would
    // point into this plug-in instead of the host.
    if (instance != nullptr) instanceOf(instance)->update(time, inframe, outframe, __builtin_return_address(0));
}

UDN_FREI0R_EXPORT void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                                   const uint32_t* /*inframe2*/, const uint32_t* /*inframe3*/, uint32_t* outframe)
{
    // Calls update directly, not through f0r_update, because the return address seen there could
    // then be this function's. Only the first input is used.
    if (instance != nullptr) instanceOf(instance)->update(time, inframe1, outframe, __builtin_return_address(0));
}
