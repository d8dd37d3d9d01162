// How a C callback finds its stand-in host. The host's callbacks are plain function pointers, and several
// (AcquireSuite, PF_GetPixelFormat, iterate_generic) carry no effect reference, so each live host owns one of
// a few slots, and each slot has its own set of callback tables whose functions know their slot number.
// This works from any thread, including the plug-in's band workers, and for several hosts at once.
#pragma once

#include "host/interface/Host.h"

namespace udn::standin {

class Host;

constexpr int MAX_HOSTS = 8;

// Every table the stand-in hands to the plug-in, bound to one slot.
struct CallbackTables {
    SPBasicSuite basic;
    PF_InteractCallbacks inter;
    PF_ParamUtilSuite3 paramUtils;
    PF_WorldSuite2 world;
    PF_GPUDeviceSuite1 gpuDevice;
    PF_Iterate8Suite iterate;
    PF_PreRenderCallbacks preRender;
    PF_SmartRenderCallbacks smartRender;
};

// A host's claim on one slot, from construction to destruction. Throws std::runtime_error when all slots
// are taken.
class SlotLease {
public:
    explicit SlotLease(Host* host);
    ~SlotLease();
    SlotLease(const SlotLease&) = delete;
    SlotLease& operator=(const SlotLease&) = delete;

    const CallbackTables& tables() const;

private:
    int slot_;
};

}  // namespace udn::standin
