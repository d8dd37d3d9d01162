// The stand-in host: loads the built plug-in, owns the records and parameters a host passes with each command,
// offers the suites the plug-in uses (each can be withheld), injects failures into any callback, and reports
// what the plug-in failed to give back (suites, parameter checkouts) as problems for the test to fail on.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/interface/Host.h"
#include "standin/host/Faults.h"
#include "standin/host/HostSlots.h"
#include "standin/host/ParamStore.h"
#include "standin/host/PluginModule.h"
#include "standin/host/SuiteRegistry.h"
#include "standin/host/WorldState.h"

namespace udn::standin {

// One PF_UpdateParamUI call as the host received it.
struct UiUpdate {
    A_long index;
    PF_ParamDef def;
};

class Host {
public:
    explicit Host(const std::string& pluginPath);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // PluginDataEntryFunction2 with this host's basic suite and a host name and version.
    PF_Err registerPlugin(void* opaque, PF_PluginDataCB2 callback);

    // EffectMain with records of the caller's choosing.
    PF_Err effectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      PF_LayerDef* output, void* extra);

    // EffectMain with this host's own records; the parameter array holds every parameter's value at
    // current_time, as a host fills it before each command. One thread at a time: the records are shared.
    // Concurrent commands go through effectMain with records per thread; every callback is thread-safe.
    PF_Err command(PF_Cmd cmd, void* extra = nullptr);

    PF_InData& inData() { return inData_; }
    PF_OutData& outData() { return outData_; }
    void setTime(A_long currentTime, A_long timeStep, A_long totalTime, A_u_long timeScale);

    ParamStore& params() { return params_; }
    SuiteRegistry& suites() { return suites_; }
    Faults& faults() { return faults_; }
    WorldState& worlds() { return worlds_; }
    void setIterateThreads(int threads) { iterateThreads_ = threads; }

    std::vector<UiUpdate> uiUpdates() const;
    void clearUiUpdates();
    // Times (in the host's units) of every successful parameter checkout, per index.
    std::vector<A_long> checkoutTimes(A_long index) const;

    // Everything the plug-in still holds or did wrong: suites not released, parameters not checked in,
    // callbacks with a foreign effect reference, exceptions thrown across the host's iterator.
    std::vector<std::string> problems() const;

    // The host's side of each callback, entered through the per-slot C trampolines on any thread.
    SPErr onAcquireSuite(const char* name, A_long version, const void** suite);
    SPErr onReleaseSuite(const char* name, A_long version);
    PF_Err onAddParam(PF_ProgPtr ref, A_long index, PF_ParamDef* def);
    PF_Err onCheckoutParam(PF_ProgPtr ref, A_long index, A_long time, A_long step, A_u_long scale,
                           PF_ParamDef* param);
    PF_Err onCheckinParam(PF_ProgPtr ref, PF_ParamDef* param);
    PF_Err onUpdateParamUi(PF_ProgPtr ref, A_long index, const PF_ParamDef* def);
    PF_Err onGetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format);
    PF_Err onGetDeviceCount(PF_ProgPtr ref, A_u_long* count);
    PF_Err onGetDeviceInfo(PF_ProgPtr ref, A_u_long index, PF_GPUDeviceInfo* info);
    PF_Err onGetGpuWorldData(PF_ProgPtr ref, PF_EffectWorld* world, void** data);
    PF_Err onIterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn);

private:
    bool checkRef(PF_ProgPtr ref, Callback callback);
    void recordProblem(const std::string& problem);

    PluginModule module_;
    PF_InData inData_{};
    PF_OutData outData_{};
    ParamStore params_;
    SuiteRegistry suites_;
    Faults faults_;
    WorldState worlds_;
    int iterateThreads_ = 4;

    PF_ParamDef current_[ParamStore::CAPACITY]{};
    PF_ParamDef* currentPointers_[ParamStore::CAPACITY]{};

    mutable std::mutex mutex_;
    std::vector<UiUpdate> uiUpdates_;
    std::vector<std::vector<A_long>> checkoutTimes_ = std::vector<std::vector<A_long>>(ParamStore::CAPACITY);
    int outstandingCheckouts_ = 0;
    std::vector<std::string> problems_;

    // Last, so callbacks can find this host only once everything above exists, and no longer once it is
    // being torn down.
    SlotLease slot_;
};

}  // namespace udn::standin
