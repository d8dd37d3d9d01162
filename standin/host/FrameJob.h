// One frame as the stand-in host renders it: the records it passes with smart pre-render and smart render,
// and what it checked out for that frame. The host's layer callbacks find the frame of the calling thread,
// so frames of one host can render at the same time on different threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host/interface/Host.h"
#include "standin/host/PixelWorld.h"

namespace udn::standin {

class Host;

// The arguments of one checkout_layer call besides its request.
struct LayerCheckoutCall {
    A_long index;
    A_long checkoutId;
    A_long time;
    A_long timeStep;
    A_u_long timeScale;
};

// Made by Host::newFrame; the extra records point at fields of the job, so it stays where it was made. Must
// not outlive its host. The destructor gives the plug-in's pre-render record back through the delete
// function the plug-in registered, as a host does when it is done with a frame.
class FrameJob {
public:
    ~FrameJob();
    FrameJob(const FrameJob&) = delete;
    FrameJob& operator=(const FrameJob&) = delete;

    // The records, filled as a host fills them; a test may change any field before the command. in_data is
    // this frame's own copy of the host's (time, downsampling, quality), taken when the job was made.
    PF_InData inData{};
    PF_OutData outData{};
    PF_PreRenderInput preRenderInput{};
    PF_PreRenderOutput preRenderOutput{};
    PF_PreRenderCallbacks preRenderCallbacks{};  // the host's; set GuidMixInPtr to null for a host without it
    PF_PreRenderExtra preRenderExtra{};
    PF_SmartRenderInput renderInput{};  // pre_render_data is filled by a successful Host::preRender
    PF_SmartRenderCallbacks renderCallbacks{};
    PF_SmartRenderExtra renderExtra{};

    // Results of Host::renderFrame; -1 for a command that did not run.
    PF_Err preRenderResult = -1;
    PF_Err renderResult = -1;

    // What the plug-in asked of the host for this frame.
    std::vector<PF_RenderRequest> layerRequests;    // every checkout_layer request, in order
    std::vector<LayerCheckoutCall> layerCheckoutCalls;  // the other arguments of those calls
    std::vector<std::vector<std::uint8_t>> mixedIn;  // every GuidMixInPtr call's bytes, in order
    int layerPixelCheckouts = 0;
    int layerPixelCheckins = 0;
    int outputCheckouts = 0;

    // The output world once checked out (null before); it stays with the job, as the host owns it. A GPU
    // output is copied back from its device buffer when smart render returns.
    const PixelWorld* output() const { return output_.get(); }
    // The output's layer ds rectangle: its top-left is pre-render's result rectangle's, its size the world's.
    PF_LRect outputRect() const;

private:
    friend class Host;
    explicit FrameJob(Host& host) : host_(host) {}

    Host& host_;
    std::shared_ptr<const LayerImage> layer_;
    PF_PixelFormat format_ = PF_PixelFormat_ARGB128;
    A_long paddingPixels_ = 0;
    std::map<A_long, PF_CheckoutResult> layerCheckouts_;  // by checkout id
    std::map<A_long, std::unique_ptr<PixelWorld>> inputs_;  // checked-out layer pixels, by checkout id
    std::map<A_long, int> inputsOutstanding_;
    std::unique_ptr<PixelWorld> output_;
    std::shared_ptr<GpuMemory> gpuMemory_;  // null: GPU worlds are their own device memory
    std::map<const PF_EffectWorld*, void*> deviceBuffers_;  // buffers from gpuMemory_, by world
};

}  // namespace udn::standin
