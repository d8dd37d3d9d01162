// Failures the stand-in host injects into its callbacks on request: an error code, or an exception thrown
// through the plug-in as a misbehaving host would.
#pragma once

#include <array>
#include <mutex>

#include "host/interface/Host.h"

namespace udn::standin {

// Every callback the stand-in offers.
enum class Callback {
    AddParam,
    CheckoutParam,
    CheckinParam,
    AcquireSuite,
    ReleaseSuite,
    UpdateParamUi,
    GetPixelFormat,
    GetDeviceCount,
    GetDeviceInfo,
    GetGpuWorldData,
    IterateGeneric,
    CheckoutLayer,
    GuidMixIn,
    CheckoutLayerPixels,
    CheckinLayerPixels,
    CheckoutOutput,
    Count
};

const char* callbackName(Callback callback);

enum class FaultKind {
    Error,          // return the error code
    ThrowBadAlloc,  // throw std::bad_alloc
    ThrowOther,     // throw std::runtime_error
};

struct Fault {
    FaultKind kind = FaultKind::Error;
    PF_Err error = PF_Err_INTERNAL_STRUCT_DAMAGED;
    int passFirst = 0;  // calls that succeed before the fault starts
    int failCount = -1;  // calls that fail once it has started; negative: every later call
    PF_Err errorStep = 0;  // added to the error for each further failing call, to tell failures apart
};

// Thread-safe: callbacks may arrive from the plug-in's worker threads.
class Faults {
public:
    void inject(Callback callback, const Fault& fault);
    void clear(Callback callback);

    // Counts one call of the callback and applies its fault: returns the error to report (0 for none) or
    // throws.
    PF_Err onCall(Callback callback);

    // Calls counted so far, including failed ones.
    int calls(Callback callback) const;

private:
    static constexpr std::size_t COUNT = static_cast<std::size_t>(Callback::Count);
    mutable std::mutex mutex_;
    std::array<Fault, COUNT> faults_{};
    std::array<bool, COUNT> armed_{};
    std::array<int, COUNT> calls_{};
    std::array<int, COUNT> failures_{};
};

}  // namespace udn::standin
