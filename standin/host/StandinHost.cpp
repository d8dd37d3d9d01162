// The stand-in host's records, commands and callbacks.
#include "standin/host/StandinHost.h"

#include <cstring>

#include "standin/host/HostSlots.h"
#include "standin/host/IterateSuite.h"

namespace udn::standin {
namespace {

double toSeconds(A_long time, A_u_long scale)
{
    return scale == 0 ? 0.0 : static_cast<double>(time) / static_cast<double>(scale);
}

}  // namespace

Host::Host(const std::string& pluginPath) : module_(pluginPath), slot_(this)
{
    const CallbackTables& tables = slot_.tables();
    suites_.offer(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &tables.paramUtils);
    suites_.offer(kPFWorldSuite, kPFWorldSuiteVersion2, &tables.world);
    suites_.offer(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &tables.gpuDevice);
    suites_.offer(kPFIterate8Suite, kPFIterate8SuiteVersion2, &tables.iterate);
    suites_.offer(kPFIterate8Suite, kPFIterate8SuiteVersion1, &tables.iterate);

    inData_.inter = tables.inter;
    inData_.effect_ref = this;
    inData_.quality = PF_Quality_HI;
    inData_.downsample_x = {1, 1};
    inData_.downsample_y = {1, 1};
    inData_.pica_basicP = const_cast<SPBasicSuite*>(&tables.basic);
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

PF_Err Host::effectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        PF_LayerDef* output, void* extra)
{
    return module_.effectMain()(cmd, in_data, out_data, params, output, extra);
}

PF_Err Host::command(PF_Cmd cmd, void* extra)
{
    const A_long count = params_.count();
    const double seconds = toSeconds(inData_.current_time, inData_.time_scale);
    for (A_long i = 0; i < ParamStore::CAPACITY; ++i) {
        if (i < count) {
            current_[i] = params_.valueAt(i, seconds);
            currentPointers_[i] = &current_[i];
        } else {
            currentPointers_[i] = nullptr;
        }
    }
    return effectMain(cmd, &inData_, &outData_, currentPointers_, nullptr, extra);
}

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
    return checkoutTimes_.at(static_cast<std::size_t>(index));
}

std::vector<std::string> Host::problems() const
{
    std::vector<std::string> all = suites_.imbalances();
    std::lock_guard<std::mutex> lock(mutex_);
    if (outstandingCheckouts_ != 0) {
        all.push_back("parameter checkouts not checked in: " + std::to_string(outstandingCheckouts_));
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

SPErr Host::onAcquireSuite(const char* name, A_long version, const void** suite)
{
    if (const PF_Err err = faults_.onCall(Callback::AcquireSuite)) {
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
    if (const PF_Err err = faults_.onCall(Callback::AddParam)) {
        return err;
    }
    if (!checkRef(ref, Callback::AddParam) || def == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return params_.add(index, *def);
}

PF_Err Host::onCheckoutParam(PF_ProgPtr ref, A_long index, A_long time, A_long step, A_u_long scale,
                             PF_ParamDef* param)
{
    if (const PF_Err err = faults_.onCall(Callback::CheckoutParam)) {
        return err;
    }
    if (!checkRef(ref, Callback::CheckoutParam) || param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index < 0 || index >= params_.count()) {
        return PF_Err_INVALID_INDEX;
    }
    (void)step;
    *param = params_.valueAt(index, toSeconds(time, scale));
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
    if (!checkRef(ref, Callback::CheckinParam) || param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --outstandingCheckouts_;
    return PF_Err_NONE;
}

PF_Err Host::onUpdateParamUi(PF_ProgPtr ref, A_long index, const PF_ParamDef* def)
{
    if (const PF_Err err = faults_.onCall(Callback::UpdateParamUi)) {
        return err;
    }
    if (!checkRef(ref, Callback::UpdateParamUi) || def == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index < 1 || index >= params_.count()) {
        return PF_Err_INVALID_INDEX;
    }
    params_.setUiFlags(index, def->ui_flags);
    std::lock_guard<std::mutex> lock(mutex_);
    uiUpdates_.push_back({index, *def});
    return PF_Err_NONE;
}

PF_Err Host::onGetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format)
{
    if (const PF_Err err = faults_.onCall(Callback::GetPixelFormat)) {
        return err;
    }
    return worlds_.pixelFormat(world, format);
}

PF_Err Host::onGetDeviceCount(PF_ProgPtr ref, A_u_long* count)
{
    if (const PF_Err err = faults_.onCall(Callback::GetDeviceCount)) {
        return err;
    }
    if (!checkRef(ref, Callback::GetDeviceCount)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return worlds_.deviceCount(count);
}

PF_Err Host::onGetDeviceInfo(PF_ProgPtr ref, A_u_long index, PF_GPUDeviceInfo* info)
{
    if (const PF_Err err = faults_.onCall(Callback::GetDeviceInfo)) {
        return err;
    }
    if (!checkRef(ref, Callback::GetDeviceInfo)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return worlds_.deviceInfo(index, info);
}

PF_Err Host::onGetGpuWorldData(PF_ProgPtr ref, PF_EffectWorld* world, void** data)
{
    if (const PF_Err err = faults_.onCall(Callback::GetGpuWorldData)) {
        return err;
    }
    if (!checkRef(ref, Callback::GetGpuWorldData)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return worlds_.gpuWorldData(world, data);
}

PF_Err Host::onIterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn)
{
    if (const PF_Err err = faults_.onCall(Callback::IterateGeneric)) {
        return err;
    }
    std::string fault;
    const PF_Err err = iterateOnThreads(iterateThreads_, iterations, refcon, fn, fault);
    if (!fault.empty()) {
        recordProblem(fault);
    }
    return err;
}

}  // namespace udn::standin
