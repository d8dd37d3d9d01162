// The stand-in host's records, commands and callbacks.
#include "standin/host/StandinHost.h"

#include <algorithm>
#include <cstring>

#include "standin/host/HostSlots.h"
#include "standin/host/IterateSuite.h"

namespace udn::standin {
namespace {

// Drives a loaded plug-in through its entry point and answers the callbacks it makes in return. A
// plain command uses the host's shared records; a frame goes through newFrame, preRender and
// smartRender, in that order, on its own copies of them. While a frame's call runs, a thread-local
// pointer names that frame, which is how the render callbacks find it. Worlds handed out to the
// plug-in are registered first and forgotten at the last check-in or when the frame ends. The
// counters, lists and problems that threads share sit under one mutex.
double toSeconds(A_long time, A_u_long scale)
{
    // A scale of 0 gives time 0 instead of a division by zero; a time of 48 at a scale of 24 gives
    // 2.0.
    return scale == 0 ? 0.0 : static_cast<double>(time) / static_cast<double>(scale);
}

// The frame each thread is rendering, set for the length of one preRender or smartRender call. The render
// callbacks carry only the effect reference, which is the same for every frame of a host.
thread_local FrameJob* t_frame = nullptr;

// Puts the earlier frame back on destruction instead of clearing the pointer, so scopes can nest,
// and an exception leaving the plug-in still restores it.
class FrameScope {
public:
    explicit FrameScope(FrameJob* frame) : previous_(t_frame) { t_frame = frame; }
    ~FrameScope() { t_frame = previous_; }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    FrameJob* previous_;
};

// Kept apart from the plug-in's own rectangle rules, so the host does not agree with them by construction.
PF_LRect intersect(const PF_LRect& a, const PF_LRect& b)
{
    // For example, (0, 0, 100, 50) and (80, -10, 200, 40) meet in (80, 0, 100, 40).
    const PF_LRect r = rectOf(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                              std::min(a.bottom, b.bottom));
    // Rectangles that miss each other or share only an edge become all zeros, so an empty result
    // has one form wherever the inputs lie.
    if (r.right <= r.left || r.bottom <= r.top) {
        return rectOf(0, 0, 0, 0);
    }
    return r;
}

}  // namespace

// The host must outlive its jobs. Ending the frame here, in the destructor's body, happens while
// the job's worlds and buffer map still exist, and endFrame needs both.
FrameJob::~FrameJob()
{
    host_.endFrame(*this);
}

// The corner comes from the pre-render result and the size from the world handed out. Until the
// output has been checked out the rectangle is empty, but it still sits at that corner.
PF_LRect FrameJob::outputRect() const
{
    const PF_LRect& r = preRenderOutput.result_rect;
    if (output_ == nullptr) {
        return rectOf(r.left, r.top, r.left, r.top);
    }
    return rectOf(r.left, r.top, r.left + output_->width(), r.top + output_->height());
}

// The module is loaded before the slot is leased, following the order of the members, so a plug-in
// that cannot be loaded throws before any slot is taken.
Host::Host(const std::string& pluginPath) : module_(pluginPath), slot_(this)
{
    const CallbackTables& tables = slot_.tables();
    suites_.offer(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &tables.paramUtils);
    suites_.offer(kPFWorldSuite, kPFWorldSuiteVersion2, &tables.world);
    suites_.offer(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &tables.gpuDevice);
    suites_.offer(kPFIterate8Suite, kPFIterate8SuiteVersion2, &tables.iterate);
    // Both versions are offered the same table, so the version asked for makes no difference to
    // the functions the plug-in gets.
    suites_.offer(kPFIterate8Suite, kPFIterate8SuiteVersion1, &tables.iterate);

    inData_.inter = tables.inter;
    // checkRef compares references with this address. Frames copy inData_, so their callbacks pass
    // the check as well.
    inData_.effect_ref = this;
    inData_.quality = PF_Quality_HI;
    inData_.downsample_x = scaleOf(1, 1);
    inData_.downsample_y = scaleOf(1, 1);
    inData_.pica_basicP = const_cast<SPBasicSuite*>(&tables.basic);
    // Time 0 in steps of 1, with a total of 240 at 24 units a second, which makes ten seconds.
    setTime(0, 1, 240, 24);
}

Host::~Host() = default;

void Host::setTime(A_long currentTime, A_long timeStep, A_long totalTime, A_u_long timeScale)
{
    inData_.current_time = currentTime;
    inData_.time_step = timeStep;
    inData_.total_time = totalTime;
    inData_.time_scale = timeScale;
}

PF_Err Host::registerPlugin(void* opaque, PF_PluginDataCB2 callback)
{
    return module_.registration()(opaque, callback, inData_.pica_basicP, "Undulon stand-in host", "1.0");
}

// Sets no current frame. Render callbacks made during a direct call are refused unless the caller
// is already inside runInFrame for a frame of this host.
PF_Err Host::effectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        PF_LayerDef* output, void* extra)
{
    return module_.effectMain()(cmd, in_data, out_data, params, output, extra);
}

PF_Err Host::command(PF_Cmd cmd, void* extra)
{
    const A_long count = params_.count();
    const double seconds = toSeconds(inData_.current_time, inData_.time_scale);
    // Runs over the whole capacity, so that entries past the count are null on every command,
    // whatever an earlier command left there.
    for (A_long i = 0; i < ParamStore::CAPACITY; ++i) {
        if (i < count) {
            // The plug-in gets pointers to these copies, not to the store, and the next command
            // overwrites what it writes into them.
            current_[i] = params_.valueAt(i, seconds);
            currentPointers_[i] = &current_[i];
        } else {
            currentPointers_[i] = nullptr;
        }
    }
    return effectMain(cmd, &inData_, &outData_, currentPointers_, nullptr, extra);
}

// Swaps the pointer and leaves the old image untouched, so frames made earlier share the old layer
// and go on rendering it.
void Host::setLayer(LayerImage layer)
{
    layer_ = std::make_shared<const LayerImage>(std::move(layer));
}

void Host::setDownsample(PF_RationalScale x, PF_RationalScale y)
{
    inData_.downsample_x = x;
    inData_.downsample_y = y;
}

PF_LRect Host::layerRect() const
{
    return layerRectAt(*layer_, inData_.downsample_x, inData_.downsample_y);
}

// Builds the world with the same function as onCheckoutLayerPixels, but from the host's present
// settings, where a frame uses those it copied when made. The world is not registered with
// worlds_.
std::unique_ptr<PixelWorld> Host::layerWorld(const PF_LRect& rect) const
{
    return makeLayerWorld(*layer_, inData_.downsample_x, inData_.downsample_y, rect, layoutOf(format_),
                          paddingPixels_);
}

const PF_PreRenderCallbacks& Host::preRenderCallbacks() const
{
    return slot_.tables().preRender;
}

const PF_SmartRenderCallbacks& Host::smartRenderCallbacks() const
{
    return slot_.tables().smartRender;
}

std::unique_ptr<FrameJob> Host::newFrame(const PF_LRect& request)
{
    std::unique_ptr<FrameJob> frame(new FrameJob(*this));
    // From here on the job has its own settings. Later calls to setTime, setLayer or setDownsample
    // do not reach it.
    frame->inData = inData_;
    frame->layer_ = layer_;
    frame->format_ = format_;
    frame->paddingPixels_ = paddingPixels_;
    frame->gpuMemory_ = gpuMemory_;

    frame->preRenderInput.output_request.rect = request;
    frame->preRenderInput.output_request.field = 0;
    frame->preRenderInput.output_request.channel_mask = 0xF;
    frame->preRenderInput.bitdepth = 32;
    frame->preRenderInput.what_gpu = PF_GPU_Framework_NONE;
    frame->preRenderCallbacks = preRenderCallbacks();
    // These pointers lead into the job itself, so the job must stay at its address; it is handed
    // around by unique_ptr for as long as it lives.
    frame->preRenderExtra.input = &frame->preRenderInput;
    frame->preRenderExtra.output = &frame->preRenderOutput;
    frame->preRenderExtra.cb = &frame->preRenderCallbacks;

    // Copied once, here. preRender does not carry the request or the bit depth over again, so a
    // test that changes them in preRenderInput must change renderInput too.
    frame->renderInput.output_request = frame->preRenderInput.output_request;
    frame->renderInput.bitdepth = frame->preRenderInput.bitdepth;
    frame->renderCallbacks = smartRenderCallbacks();
    frame->renderExtra.input = &frame->renderInput;
    frame->renderExtra.cb = &frame->renderCallbacks;
    return frame;
}

PF_Err Host::preRender(FrameJob& frame)
{
    if (frame.preRenderOutput.pre_render_data != nullptr && frame.preRenderOutput.delete_pre_render_data_func) {
        frame.preRenderOutput.delete_pre_render_data_func(frame.preRenderOutput.pre_render_data);
    }
    // Clears the pointer to the record just deleted. If the plug-in then failed without setting a
    // new one, endFrame would otherwise delete the old record a second time.
    frame.preRenderOutput = PF_PreRenderOutput{};
    FrameScope scope(&frame);
    const PF_Err err = effectMain(PF_Cmd_SMART_PRE_RENDER, &frame.inData, &frame.outData, nullptr, nullptr,
                                  &frame.preRenderExtra);
    if (err == PF_Err_NONE) {
        // The GPU fields are taken from the pre-render input, so a test that wants them in the
        // smart render has to set them there before this call.
        frame.renderInput.pre_render_data = frame.preRenderOutput.pre_render_data;
        frame.renderInput.gpu_data = frame.preRenderInput.gpu_data;
        frame.renderInput.what_gpu = frame.preRenderInput.what_gpu;
        frame.renderInput.device_index = frame.preRenderInput.device_index;
    }
    return err;
}

PF_Err Host::smartRender(FrameJob& frame, bool gpu)
{
    PF_Err err = PF_Err_NONE;
    {
        FrameScope scope(&frame);
        err = effectMain(gpu ? PF_Cmd_SMART_RENDER_GPU : PF_Cmd_SMART_RENDER, &frame.inData, &frame.outData,
                         nullptr, nullptr, &frame.renderExtra);
    }
    // The checks below run even when the plug-in returned an error, so a failed render is still
    // examined for writes into the padding.
    if (frame.output_ != nullptr && frame.output_->layout() == WorldLayout::GpuBgraFloat) {
        auto buffer = frame.deviceBuffers_.find(frame.output_->world());
        // Without device memory there is no buffer to find: the plug-in was given the world's own
        // pixels, and nothing has to be copied back.
        if (buffer != frame.deviceBuffers_.end()) {
            frame.gpuMemory_->download(buffer->second, *frame.output_);
        }
    } else if (frame.output_ != nullptr && !frame.output_->paddingIntact()) {
        recordProblem("the plug-in wrote into the output world's row padding");
    }
    return err;
}

PF_Err Host::runInFrame(FrameJob& frame, const std::function<PF_Err()>& fn)
{
    FrameScope scope(&frame);
    return fn();
}

// The job is returned even when pre-render fails. Smart render is then skipped and renderResult
// stays as it was initialised, so look at preRenderResult first.
std::unique_ptr<FrameJob> Host::renderFrame(const PF_LRect& request, bool gpu)
{
    std::unique_ptr<FrameJob> frame = newFrame(request);
    frame->preRenderResult = preRender(*frame);
    if (frame->preRenderResult == PF_Err_NONE) {
        frame->renderResult = smartRender(*frame, gpu);
    }
    return frame;
}

void Host::endFrame(FrameJob& frame)
{
    if (frame.preRenderOutput.pre_render_data != nullptr && frame.preRenderOutput.delete_pre_render_data_func) {
        frame.preRenderOutput.delete_pre_render_data_func(frame.preRenderOutput.pre_render_data);
        frame.preRenderOutput.pre_render_data = nullptr;
    }
    // Inputs that were fully checked in remain in the map as null. Those still present were never
    // given back; their worlds go, but outstandingLayerPixels_ is not lowered, so problems() still
    // reports them.
    for (const auto& input : frame.inputs_) {
        if (input.second != nullptr) {
            forgetWorld(frame, *input.second);
        }
    }
    if (frame.output_ != nullptr) {
        forgetWorld(frame, *frame.output_);
    }
}

void Host::registerWorld(FrameJob& frame, PixelWorld& world)
{
    worlds_.setPixelFormat(world.world(), frame.format_);
    if (world.layout() != WorldLayout::GpuBgraFloat) {
        return;
    }
    // The world's own pixels stand in as device memory unless the frame has a GpuMemory, whose
    // upload then supplies the pointer.
    void* device = world.world()->data;
    if (frame.gpuMemory_ != nullptr) {
        device = frame.gpuMemory_->upload(world);
        // Keyed by the world's address, which is how smartRender finds the buffer to download and
        // forgetWorld the one to release.
        frame.deviceBuffers_[world.world()] = device;
    }
    worlds_.setGpuWorldData(world.world(), device);
}

// Call this before the world is destroyed. Its address is the key, and a later world could be
// allocated at the same address and meet the stale entry. A buffer is in the map only if
// gpuMemory_ was set, so the release needs no null test.
void Host::forgetWorld(FrameJob& frame, const PixelWorld& world)
{
    worlds_.forgetWorld(world.world());
    auto buffer = frame.deviceBuffers_.find(world.world());
    if (buffer != frame.deviceBuffers_.end()) {
        frame.gpuMemory_->release(buffer->second);
        frame.deviceBuffers_.erase(buffer);
    }
}

FrameJob* Host::currentFrame(Callback callback)
{
    // A frame of another host on this thread does not count either, since its worlds and checkouts
    // are not this host's.
    if (t_frame == nullptr || &t_frame->host_ != this) {
        recordProblem(std::string(callbackName(callback)) + " called outside a frame's pre-render or render");
        return nullptr;
    }
    return t_frame;
}

// Returns a copy made under the lock, so the caller can walk it while callbacks on other threads
// add more.
std::vector<UiUpdate> Host::uiUpdates() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return uiUpdates_;
}

void Host::clearUiUpdates()
{
    std::lock_guard<std::mutex> lock(mutex_);
    uiUpdates_.clear();
}

std::vector<A_long> Host::checkoutTimes(A_long index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An index outside the capacity throws std::out_of_range; a negative one does too, as it
    // becomes a huge unsigned number.
    return checkoutTimes_.at(static_cast<std::size_t>(index));
}

std::vector<std::string> Host::problems() const
{
    std::vector<std::string> all = suites_.imbalances();
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared with zero and not tested for being positive, because parameter check-ins are not
    // matched to checkouts: one too many gives -1 and is reported as well.
    if (outstandingCheckouts_ != 0) {
        all.push_back("parameter checkouts not checked in: " + std::to_string(outstandingCheckouts_));
    }
    if (outstandingLayerPixels_ != 0) {
        all.push_back("layer pixel checkouts not checked in: " + std::to_string(outstandingLayerPixels_));
    }
    all.insert(all.end(), problems_.begin(), problems_.end());
    return all;
}

void Host::recordProblem(const std::string& problem)
{
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(problem);
}

bool Host::checkRef(PF_ProgPtr ref, Callback callback)
{
    if (ref == this) {
        return true;
    }
    recordProblem(std::string(callbackName(callback)) + " called with a foreign effect_ref");
    return false;
}

// Run at the start of a callback, before it changes anything, so a refusal or an injected
// exception leaves no half-done work. A caller that passes OPEN_FRAME must also pass a non-null
// frame.
PF_Err Host::open(Callback callback, unsigned checks, PF_ProgPtr ref, bool argumentsGiven, FrameJob** frame)
{
    if ((checks & OPEN_FAULT) != 0) {
        if (const PF_Err err = faults_.onCall(callback)) {
            return err;
        }
    }
    // The reference is checked first, so a foreign one is recorded even if arguments are missing
    // too. Missing arguments alone return the error without recording a problem.
    if ((checks & OPEN_REF) != 0 && (!checkRef(ref, callback) || !argumentsGiven)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if ((checks & OPEN_FRAME) != 0) {
        *frame = currentFrame(callback);
        if (*frame == nullptr) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    return PF_Err_NONE;
}

SPErr Host::onAcquireSuite(const char* name, A_long version, const void** suite)
{
    // The call carries no effect reference to check. An injected failure returns before the
    // registry books anything, so no release is owed for it.
    if (const PF_Err err = open(Callback::AcquireSuite, OPEN_FAULT)) {
        return err;
    }
    return suites_.acquire(name, version, suite);
}

SPErr Host::onReleaseSuite(const char* name, A_long version)
{
    // The release is booked before any injected fault: a host that fails or throws here has still taken the
    // suite back, and the plug-in has done its part.
    const SPErr err = suites_.release(name, version);
    if (const PF_Err injected = faults_.onCall(Callback::ReleaseSuite)) {
        return injected;
    }
    return err;
}

PF_Err Host::onAddParam(PF_ProgPtr ref, A_long index, PF_ParamDef* def)
{
    if (const PF_Err err = open(Callback::AddParam, OPEN_FAULT | OPEN_REF, ref, def != nullptr)) {
        return err;
    }
    return params_.add(index, *def);
}

PF_Err Host::onCheckoutParam(PF_ProgPtr ref, A_long index, A_long time, A_long step, A_u_long scale,
                             PF_ParamDef* param)
{
    if (const PF_Err err = open(Callback::CheckoutParam, OPEN_FAULT | OPEN_REF, ref, param != nullptr)) {
        return err;
    }
    // Index 0 is accepted here, unlike in onUpdateParamUi.
    if (index < 0 || index >= params_.count()) {
        return PF_Err_INVALID_INDEX;
    }
    (void)step;
    *param = params_.valueAt(index, toSeconds(time, scale));
    // Booked only after the refusals above, so a failed checkout calls for no check-in. The time
    // is stored in the units passed in: 48 at a scale of 24 is kept as 48, though the value was
    // read at 2.0 seconds.
    std::lock_guard<std::mutex> lock(mutex_);
    ++outstandingCheckouts_;
    checkoutTimes_[static_cast<std::size_t>(index)].push_back(time);
    return PF_Err_NONE;
}

PF_Err Host::onCheckinParam(PF_ProgPtr ref, PF_ParamDef* param)
{
    if (const PF_Err err = faults_.onCall(Callback::CheckinParam)) {
        // Like a release, a failed check-in has still ended the checkout on the host's side.
        std::lock_guard<std::mutex> lock(mutex_);
        --outstandingCheckouts_;
        return err;
    }
    // The fault was already counted above, so OPEN_FAULT is left out to avoid counting the call
    // twice. A foreign reference or a null param leaves the checkout open, and problems() will
    // show it.
    if (const PF_Err err = open(Callback::CheckinParam, OPEN_REF, ref, param != nullptr)) {
        return err;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --outstandingCheckouts_;
    return PF_Err_NONE;
}

PF_Err Host::onUpdateParamUi(PF_ProgPtr ref, A_long index, const PF_ParamDef* def)
{
    if (const PF_Err err = open(Callback::UpdateParamUi, OPEN_FAULT | OPEN_REF, ref, def != nullptr)) {
        return err;
    }
    if (index < 1 || index >= params_.count()) {
        return PF_Err_INVALID_INDEX;
    }
    // Only the UI flags reach the store. The whole definition is kept in uiUpdates_, so a test can
    // see what else the plug-in passed.
    params_.setUiFlags(index, def->ui_flags);
    std::lock_guard<std::mutex> lock(mutex_);
    uiUpdates_.push_back({index, *def});
    return PF_Err_NONE;
}

PF_Err Host::onGetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format)
{
    if (const PF_Err err = open(Callback::GetPixelFormat, OPEN_FAULT)) {
        return err;
    }
    return worlds_.pixelFormat(world, format);
}

PF_Err Host::onGetDeviceCount(PF_ProgPtr ref, A_u_long* count)
{
    if (const PF_Err err = open(Callback::GetDeviceCount, OPEN_FAULT | OPEN_REF, ref)) {
        return err;
    }
    return worlds_.deviceCount(count);
}

PF_Err Host::onGetDeviceInfo(PF_ProgPtr ref, A_u_long index, PF_GPUDeviceInfo* info)
{
    if (const PF_Err err = open(Callback::GetDeviceInfo, OPEN_FAULT | OPEN_REF, ref)) {
        return err;
    }
    return worlds_.deviceInfo(index, info);
}

PF_Err Host::onGetGpuWorldData(PF_ProgPtr ref, PF_EffectWorld* world, void** data)
{
    if (const PF_Err err = open(Callback::GetGpuWorldData, OPEN_FAULT | OPEN_REF, ref)) {
        return err;
    }
    return worlds_.gpuWorldData(world, data);
}

PF_Err Host::onIterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn)
{
    if (const PF_Err err = open(Callback::IterateGeneric, OPEN_FAULT)) {
        return err;
    }
    std::string fault;
    // The current frame is thread-local, so render callbacks made by fn on a thread other than the
    // rendering one are refused. A fault comes back as text and is recorded once the iteration is
    // over.
    const PF_Err err = iterateOnThreads(iterateThreads_, iterations, refcon, fn, fault);
    if (!fault.empty()) {
        recordProblem(fault);
    }
    return err;
}

PF_Err Host::onCheckoutLayer(PF_ProgPtr ref, A_long index, A_long checkoutId, const PF_RenderRequest* request,
                             A_long time, A_long step, A_u_long scale, PF_CheckoutResult* result)
{
    FrameJob* frame = nullptr;
    if (const PF_Err err = open(Callback::CheckoutLayer, OPEN_FAULT | OPEN_REF | OPEN_FRAME, ref, request != nullptr && result != nullptr, &frame)) {
        return err;
    }
    // Recorded before the index is checked, so a test also sees the requests that are refused.
    frame->layerRequests.push_back(*request);
    frame->layerCheckoutCalls.push_back({index, checkoutId, time, step, scale});
    if (index != 0) {
        return PF_Err_INVALID_INDEX;  // the stand-in's effect has one layer, its input
    }
    // The layer does not change over time, so the time arguments change nothing.
    const PF_LRect layer = layerRectAt(*frame->layer_, frame->inData.downsample_x, frame->inData.downsample_y);
    PF_CheckoutResult answer{};
    answer.max_result_rect = layer;
    answer.result_rect = intersect(request->rect, layer);
    answer.par = scaleOf(1, 1);
    answer.solid = 0;
    // The reference size is that of the full-resolution layer, whatever the downsampling: a layer
    // of 200 by 100 shown at half size still reports 200 and 100, while the rectangles above are
    // downsampled.
    answer.ref_width = frame->layer_->width;
    answer.ref_height = frame->layer_->height;
    *result = answer;
    // onCheckoutLayerPixels takes its rectangle from this entry. A second checkout under the same
    // id replaces it.
    frame->layerCheckouts_[checkoutId] = answer;
    return PF_Err_NONE;
}

PF_Err Host::onGuidMixIn(PF_ProgPtr ref, A_u_long size, const void* bytes)
{
    FrameJob* frame = nullptr;
    // Null bytes are accepted with a size of 0 and add an empty entry. Each successful call keeps
    // its own entry, so a test can tell where one mix-in ends and the next begins.
    if (const PF_Err err = open(Callback::GuidMixIn, OPEN_FAULT | OPEN_REF | OPEN_FRAME, ref, bytes != nullptr || size == 0, &frame)) {
        return err;
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    frame->mixedIn.emplace_back(first, first + size);
    return PF_Err_NONE;
}

PF_Err Host::onCheckoutLayerPixels(PF_ProgPtr ref, A_long checkoutId, PF_EffectWorld** pixels)
{
    FrameJob* frame = nullptr;
    if (const PF_Err err = open(Callback::CheckoutLayerPixels, OPEN_FAULT | OPEN_REF | OPEN_FRAME, ref, pixels != nullptr, &frame)) {
        return err;
    }
    auto checkout = frame->layerCheckouts_.find(checkoutId);
    if (checkout == frame->layerCheckouts_.end()) {
        recordProblem("checkout_layer_pixels of a checkout id that pre-render did not check out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Looking up the id creates a null entry the first time, and the last check-in makes it null
    // again. The world is therefore built on demand, and checkouts that overlap share one.
    std::unique_ptr<PixelWorld>& world = frame->inputs_[checkoutId];
    if (world == nullptr) {
        world = makeLayerWorld(*frame->layer_, frame->inData.downsample_x, frame->inData.downsample_y,
                               checkout->second.result_rect, layoutOf(frame->format_), frame->paddingPixels_);
        registerWorld(*frame, *world);
    }
    // This count falls with each check-in and decides when the world goes; layerPixelCheckouts
    // only grows, for tests to read.
    ++frame->inputsOutstanding_[checkoutId];
    ++frame->layerPixelCheckouts;
    {
        // The frame's own fields need no lock, since one thread renders it. This total is shared
        // by frames on several threads.
        std::lock_guard<std::mutex> lock(mutex_);
        ++outstandingLayerPixels_;
    }
    *pixels = world->world();
    return PF_Err_NONE;
}

PF_Err Host::onCheckinLayerPixels(PF_ProgPtr ref, A_long checkoutId)
{
    // The check-in is booked before any injected fault: like a failed parameter check-in, a failed one has
    // still ended the checkout on the host's side.
    const PF_Err err = checkinLayerPixels(ref, checkoutId);
    if (const PF_Err injected = faults_.onCall(Callback::CheckinLayerPixels)) {
        return injected;
    }
    return err;
}

PF_Err Host::checkinLayerPixels(PF_ProgPtr ref, A_long checkoutId)
{
    FrameJob* frame = nullptr;
    // OPEN_FAULT is left out because onCheckinLayerPixels applies the fault itself, after this
    // booking.
    if (const PF_Err err = open(Callback::CheckinLayerPixels, OPEN_REF | OPEN_FRAME, ref, true, &frame)) {
        return err;
    }
    auto outstanding = frame->inputsOutstanding_.find(checkoutId);
    // An id whose pixels were all checked in keeps its entry at 0, so finding the entry is not
    // enough.
    if (outstanding == frame->inputsOutstanding_.end() || outstanding->second == 0) {
        recordProblem("checkin_layer_pixels of layer pixels not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ++frame->layerPixelCheckins;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --outstandingLayerPixels_;
    }
    // Two checkouts of one id need two check-ins; only the second compares and frees the world.
    if (--outstanding->second == 0) {
        std::unique_ptr<PixelWorld>& world = frame->inputs_[checkoutId];
        // The input is the host's: compare it with a fresh copy before it goes.
        const std::unique_ptr<PixelWorld> fresh =
            makeLayerWorld(*frame->layer_, frame->inData.downsample_x, frame->inData.downsample_y,
                           frame->layerCheckouts_[checkoutId].result_rect, world->layout(), frame->paddingPixels_);
        if (std::memcmp(fresh->bytes(), world->bytes(), world->byteCount()) != 0) {
            recordProblem("the plug-in wrote into a checked-out input world");
        }
        // Must come before the reset, as the entries are looked up by the world's address.
        forgetWorld(*frame, *world);
        world.reset();
    }
    return PF_Err_NONE;
}

PF_Err Host::onCheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output)
{
    FrameJob* frame = nullptr;
    if (const PF_Err err = open(Callback::CheckoutOutput, OPEN_FAULT | OPEN_REF | OPEN_FRAME, ref, output != nullptr, &frame)) {
        return err;
    }
    // The world is made at the first checkout. Later ones count again but return the same world,
    // with what was already drawn in it.
    if (frame->output_ == nullptr) {
        // The output has the size of the result rectangle pre-render reported.
        const PF_LRect& r = frame->preRenderOutput.result_rect;
        // A result of (10, 20, 110, 70) gives 100 by 50. An empty or inverted rectangle gives 0,
        // never a negative size.
        const A_long width = r.right > r.left ? r.right - r.left : 0;
        const A_long height = r.bottom > r.top ? r.bottom - r.top : 0;
        frame->output_ =
            std::make_unique<PixelWorld>(layoutOf(frame->format_), width, height, frame->paddingPixels_);
        registerWorld(*frame, *frame->output_);
    }
    ++frame->outputCheckouts;
    *output = frame->output_->world();
    return PF_Err_NONE;
}

}  // namespace udn::standin
