// Hands the plug-in, for one frame, another world than the host's in place of the input or the output: a
// world of another depth, or the host's own with its row length changed. Shows what the plug-in does with a
// world it must not trust; the host's world is given back unchanged once the render has returned.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "host/interface/Host.h"
#include "standin/host/FrameJob.h"
#include "standin/host/PixelWorld.h"
#include "standin/host/StandinHost.h"

namespace udn::test {

class WorldSwap {
public:
    // Builds the world to hand out from the host's; returning the host's own world (changed or not) is fine.
    using Change = std::function<PF_EffectWorld*(PF_EffectWorld& hostWorld, WorldSwap& swap)>;

    // Installs the swap into the frame's smart render callbacks. One swap at a time per process.
    WorldSwap(standin::Host& host, standin::FrameJob& frame, Change input, Change output)
        : host_(host), hostCallbacks_(host.smartRenderCallbacks()), input_(std::move(input)), output_(std::move(output))
    {
        active_ = this;
        frame.renderCallbacks.checkout_layer_pixels = &checkoutInput;
        frame.renderCallbacks.checkout_output = &checkoutOutput;
        frame.renderCallbacks.checkin_layer_pixels = &checkinInput;
    }

    ~WorldSwap()
    {
        restore();
        if (changedInput_ != nullptr) host_.worlds().forgetWorld(changedInput_->world());
        active_ = nullptr;
    }

    WorldSwap(const WorldSwap&) = delete;
    WorldSwap& operator=(const WorldSwap&) = delete;

    // A world of the host's size in another layout, reported to the World suite with `format`. Its rows are long
    // enough for float pixels, so a render that takes it for a float world still reads only memory it owns.
    PF_EffectWorld* otherDepth(const PF_EffectWorld& like, standin::WorldLayout layout, PF_PixelFormat format)
    {
        const A_long pixel = standin::bytesPerPixel(layout);
        const A_long padding = like.width * (16 / pixel - 1) + 3;
        changedInput_ = std::make_unique<standin::PixelWorld>(layout, like.width, like.height, padding);
        host_.worlds().setPixelFormat(changedInput_->world(), format);
        return changedInput_->world();
    }

    // The host's world with rowbytes changed; the host's value comes back when the swap ends.
    PF_EffectWorld* withRowbytes(PF_EffectWorld& world, A_long rowbytes)
    {
        edited_ = &world;
        editedRowbytes_ = world.rowbytes;
        world.rowbytes = rowbytes;
        return &world;
    }

    // A second record of the host's world, over the same pixels, that the World suite does not know, so the host
    // cannot tell its pixel format; its rows are `rowbytes` long, running upwards from the last row when negative.
    PF_EffectWorld* unknownToHost(const PF_EffectWorld& world, A_long rowbytes)
    {
        unknown_ = world;
        unknown_.rowbytes = rowbytes;
        if (rowbytes < 0) {
            unknown_.data = static_cast<char*>(world.data) + static_cast<std::ptrdiff_t>(world.height - 1) * world.rowbytes;
        }
        return &unknown_;
    }

    // Gives the host its world's row length back now, before the host looks at the world again.
    void restore()
    {
        if (edited_ != nullptr) edited_->rowbytes = editedRowbytes_;
        edited_ = nullptr;
    }

private:
    static PF_Err checkoutInput(PF_ProgPtr ref, A_long id, PF_EffectWorld** world)
    {
        const PF_Err err = active_->hostCallbacks_.checkout_layer_pixels(ref, id, world);
        if (err == PF_Err_NONE && *world != nullptr && active_->input_) *world = active_->input_(**world, *active_);
        return err;
    }

    // The host checks its input world at the check-in: it gets its own row length back first.
    static PF_Err checkinInput(PF_ProgPtr ref, A_long id)
    {
        active_->restore();
        return active_->hostCallbacks_.checkin_layer_pixels(ref, id);
    }

    static PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** world)
    {
        const PF_Err err = active_->hostCallbacks_.checkout_output(ref, world);
        if (err == PF_Err_NONE && *world != nullptr && active_->output_) *world = active_->output_(**world, *active_);
        return err;
    }

    static inline WorldSwap* active_ = nullptr;
    standin::Host& host_;
    PF_SmartRenderCallbacks hostCallbacks_;
    Change input_;
    Change output_;
    std::unique_ptr<standin::PixelWorld> changedInput_;
    PF_EffectWorld unknown_{};
    PF_EffectWorld* edited_ = nullptr;
    A_long editedRowbytes_ = 0;
};

}  // namespace udn::test
