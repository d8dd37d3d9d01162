// Fault injection and call counting.
#include "standin/host/Faults.h"

#include <new>
#include <stdexcept>
#include <string>

namespace udn::standin {

// Counts calls per callback and decides for each whether it succeeds, returns an error or throws.
// A test arms a fault with inject and disarms it with clear; onCall then applies it, using the
// name from callbackName in the exceptions it words itself. The per-callback arrays are indexed by
// the enum value and share one mutex.
const char* callbackName(Callback callback)
{
    switch (callback) {
        case Callback::AddParam: return "add_param";
        case Callback::CheckoutParam: return "checkout_param";
        case Callback::CheckinParam: return "checkin_param";
        case Callback::AcquireSuite: return "AcquireSuite";
        case Callback::ReleaseSuite: return "ReleaseSuite";
        case Callback::UpdateParamUi: return "PF_UpdateParamUI";
        case Callback::GetPixelFormat: return "PF_GetPixelFormat";
        case Callback::GetDeviceCount: return "GetDeviceCount";
        case Callback::GetDeviceInfo: return "GetDeviceInfo";
        case Callback::GetGpuWorldData: return "GetGPUWorldData";
        case Callback::IterateGeneric: return "iterate_generic";
        case Callback::CheckoutLayer: return "checkout_layer";
        case Callback::GuidMixIn: return "GuidMixInPtr";
        case Callback::CheckoutLayerPixels: return "checkout_layer_pixels";
        case Callback::CheckinLayerPixels: return "checkin_layer_pixels";
        case Callback::CheckoutOutput: return "checkout_output";
        // Count is the size of the arrays, not a callback, so it gets the fallback text.
        case Callback::Count: break;
    }
    return "unknown callback";
}

void Faults::inject(Callback callback, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto i = static_cast<std::size_t>(callback);
    faults_[i] = fault;
    armed_[i] = true;
    // Restarts the error steps for the new fault. The call count runs on, so passFirst is measured
    // against all calls counted so far.
    failures_[i] = 0;
}

void Faults::clear(Callback callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the flag changes: onCall goes on counting.
    armed_[static_cast<std::size_t>(callback)] = false;
}

PF_Err Faults::onCall(Callback callback)
{
    const auto i = static_cast<std::size_t>(callback);
    Fault fault;
    int failure = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The count includes this call, so with passFirst 2 calls 1 and 2 pass and call 3 is the
        // first to fail.
        const int call = ++calls_[i];
        if (!armed_[i] || call <= faults_[i].passFirst) {
            return PF_Err_NONE;
        }
        // With passFirst 2 and failCount 3, calls 3 to 5 fail and call 6 passes again.
        if (faults_[i].failCount >= 0 && call > faults_[i].passFirst + faults_[i].failCount) {
            return PF_Err_NONE;
        }
        // Copied so that the fault can be applied after the lock is released, whatever another
        // thread injects meanwhile.
        fault = faults_[i];
        failure = failures_[i]++;
    }
    switch (fault.kind) {
        case FaultKind::ThrowBadAlloc:
            throw std::bad_alloc();
        case FaultKind::ThrowOther:
            throw std::runtime_error(std::string("injected failure in ") + callbackName(callback));
        case FaultKind::Error:
            break;
    }
    // The first failure has number 0, so error 10 with step 1 gives 10, 11, 12.
    return fault.error + failure * fault.errorStep;
}

int Faults::calls(Callback callback) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[static_cast<std::size_t>(callback)];
}

}  // namespace udn::standin
