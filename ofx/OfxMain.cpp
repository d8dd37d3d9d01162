// The plug-in's two exported functions and its one OfxPlugin record. No exception leaves the entry.
#include <new>

#include "ofx/OfxActions.h"

#if defined(_WIN32)
#define UDN_OFX_EXPORT extern "C" __declspec(dllexport)
#else
#define UDN_OFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

void setHost(OfxHost* host)
{
    udn::setOfxHost(host);
}

OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs)
{
    // The host calls through a C interface, which an exception must not cross. The bad_alloc
    // handler stands first because the catch-all would otherwise take it and lose the memory
    // status.
    try {
        return udn::dispatchOfxAction(action, static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), inArgs,
                                      outArgs);
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

// Static storage keeps the pointer handed out by OfxGetPlugin valid for as long as the library
// stays loaded.
OfxPlugin plugin = {kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, udn::OFX_PLUGIN_IDENTIFIER,
                    UDN_OFX_VERSION_MAJOR,    UDN_OFX_VERSION_MINOR,           &setHost,
                    &mainEntry};

}  // namespace

UDN_OFX_EXPORT int OfxGetNumberOfPlugins(void)
{
    return 1;
}

UDN_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth)
{
    // Index 0 is the only one that agrees with the count above.
    return nth == 0 ? &plugin : nullptr;
}
