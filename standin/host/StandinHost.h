// The stand-in host: loads the built plug-in, owns the records and parameters a host passes with each command,
// offers the suites the plug-in uses (each can be withheld), injects failures into any callback, renders
// frames of a layer the caller supplies (checkouts, padded worlds at 8, 16 or 32 bits), and reports what the
// plug-in failed to give back (suites, parameter and layer checkouts) as problems for the test to fail on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/interface/Host.h"
#include "standin/host/Faults.h"
#include "standin/host/FrameJob.h"
#include "standin/host/HostSlots.h"
#include "standin/host/ParamStore.h"
#include "standin/host/PixelWorld.h"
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

    // Rendering. The layer is supplied at full resolution; the host shows it at the downsampling of in_data
    // (nearest pixel, see layerPixelAt) in worlds of the chosen pixel format (memory per layoutOf) whose rows
    // are paddingPixels longer than their width. Defaults: an empty layer, PF_PixelFormat_ARGB128, padding 3,
    // full resolution, high quality. A frame takes these settings when it is made.
    void setLayer(LayerImage layer);
    void setPixelFormat(PF_PixelFormat format) { format_ = format; }
    void setRowPadding(A_long pixels) { paddingPixels_ = pixels; }
    void setDownsample(PF_RationalScale x, PF_RationalScale y);
    void setQuality(A_long quality) { inData_.quality = quality; }
    // Device memory for GPU worlds of later frames; null (the default) uses the worlds' own memory. GPU
    // worlds are registered with the GPU Device suite's GetGPUWorldData; their row padding is not checked,
    // since device copies move whole buffers.
    void setGpuMemory(std::shared_ptr<GpuMemory> memory) { gpuMemory_ = std::move(memory); }
    // The layer's rectangle at the current downsampling, in layer ds pixels.
    PF_LRect layerRect() const;
    // The world checkout_layer_pixels hands out for a layer checkout whose result rectangle is `rect`.
    std::unique_ptr<PixelWorld> layerWorld(const PF_LRect& rect) const;

    // A frame whose output request is `request` (layer ds), with a copy of the host's in_data and no GPU.
    // Frames render on the calling thread and may render on several threads at once; the settings above
    // must not change while they do. Commands of a frame pass no parameter array: smart pre-render reads
    // every value through checkouts at the frame's own current_time.
    std::unique_ptr<FrameJob> newFrame(const PF_LRect& request);
    // Smart pre-render of the frame on the calling thread; on success the record goes into the smart
    // render input, as the host pairs them. A record of an earlier pre-render of the job is deleted first.
    PF_Err preRender(FrameJob& frame);
    // Smart render (the GPU selector when gpu is true) of the frame on the calling thread.
    PF_Err smartRender(FrameJob& frame, bool gpu = false);
    // newFrame, preRender and, if that succeeded, smartRender; the results are in the job.
    std::unique_ptr<FrameJob> renderFrame(const PF_LRect& request, bool gpu = false);

    // Runs fn on the calling thread as one of the frame's commands would run, so that a test can call the
    // render callbacks itself, in place of the plug-in.
    PF_Err runInFrame(FrameJob& frame, const std::function<PF_Err()>& fn);

    // The render callbacks this host passes with its frames, for tests that build their own records. They
    // work only inside preRender and smartRender, on the thread that runs them.
    const PF_PreRenderCallbacks& preRenderCallbacks() const;
    const PF_SmartRenderCallbacks& smartRenderCallbacks() const;

    std::vector<UiUpdate> uiUpdates() const;
    void clearUiUpdates();
    // Times (in the host's units) of every successful parameter checkout, per index.
    std::vector<A_long> checkoutTimes(A_long index) const;

    // Everything the plug-in still holds or did wrong: suites not released, parameters and layer pixels not
    // checked in, callbacks with a foreign effect reference or outside a frame, exceptions thrown across the
    // host's iterator, writes into an input world or into an output world's row padding.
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
    PF_Err onCheckoutLayer(PF_ProgPtr ref, A_long index, A_long checkoutId, const PF_RenderRequest* request,
                           A_long time, A_long step, A_u_long scale, PF_CheckoutResult* result);
    PF_Err onGuidMixIn(PF_ProgPtr ref, A_u_long size, const void* bytes);
    PF_Err onCheckoutLayerPixels(PF_ProgPtr ref, A_long checkoutId, PF_EffectWorld** pixels);
    PF_Err onCheckinLayerPixels(PF_ProgPtr ref, A_long checkoutId);
    PF_Err onCheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output);

private:
    friend class FrameJob;
    // What a callback's opening checks, in this order: OPEN_FAULT counts the call and applies its injected fault
    // (its error, or its exception); OPEN_REF refuses a foreign effect_ref (a problem too) or missing arguments;
    // OPEN_FRAME finds the frame the calling thread renders into *frame (a problem outside one).
    enum : unsigned { OPEN_FAULT = 1u << 0, OPEN_REF = 1u << 1, OPEN_FRAME = 1u << 2 };
    // 0 when the callback may go on, else its answer.
    PF_Err open(Callback callback, unsigned checks, PF_ProgPtr ref = nullptr, bool argumentsGiven = true,
                FrameJob** frame = nullptr);
    bool checkRef(PF_ProgPtr ref, Callback callback);
    void recordProblem(const std::string& problem);
    // The frame the calling thread is rendering for this host; null (and a problem recorded) outside one.
    FrameJob* currentFrame(Callback callback);
    void endFrame(FrameJob& frame);
    PF_Err checkinLayerPixels(PF_ProgPtr ref, A_long checkoutId);
    // Registers a world the frame hands out with the World suite and, for GPU worlds, its device memory.
    void registerWorld(FrameJob& frame, PixelWorld& world);
    void forgetWorld(FrameJob& frame, const PixelWorld& world);

    PluginModule module_;
    PF_InData inData_{};
    PF_OutData outData_{};
    ParamStore params_;
    SuiteRegistry suites_;
    Faults faults_;
    WorldState worlds_;
    int iterateThreads_ = 4;
    std::shared_ptr<const LayerImage> layer_ = std::make_shared<LayerImage>();
    PF_PixelFormat format_ = PF_PixelFormat_ARGB128;
    A_long paddingPixels_ = 3;
    std::shared_ptr<GpuMemory> gpuMemory_;

    PF_ParamDef current_[ParamStore::CAPACITY]{};
    PF_ParamDef* currentPointers_[ParamStore::CAPACITY]{};

    mutable std::mutex mutex_;
    std::vector<UiUpdate> uiUpdates_;
    std::vector<std::vector<A_long>> checkoutTimes_ = std::vector<std::vector<A_long>>(ParamStore::CAPACITY);
    int outstandingCheckouts_ = 0;
    int outstandingLayerPixels_ = 0;
    std::vector<std::string> problems_;

    // Last, so callbacks can find this host only once everything above exists, and no longer once it is
    // being torn down.
    SlotLease slot_;
};

}  // namespace udn::standin
