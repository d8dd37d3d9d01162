// GPU device setup and setdown: builds the OpenCL program or loads the CUDA module once per host device, and the
// two host commands that hand the result to the host and take it back.
#include "gpu/GpuDevice.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "diag/Log.h"
#include "gpu/KernelTexts.h"
#include "host/ScopedSuite.h"
#include "host/interface/HostCommands.h"

namespace udn {

namespace {

constexpr const char* KERNEL_NAME = "udn_warp";
constexpr std::size_t CUDA_ERROR_LOG_BYTES = 4096;
constexpr std::size_t OPENCL_BUILD_LOG_BYTES = 8192;
// Correctly rounded single-precision division and square root keep OpenCL bit-identical with the CPU build;
// a device that rejects the option is built without it.
constexpr const char* OPENCL_BUILD_OPTIONS = "-cl-fp32-correctly-rounded-divide-sqrt";

GpuDeviceContext* newRecord(std::int32_t framework)
{
    // Value-initialised, so every handle and the work-group size start as zero.
    GpuDeviceContext* record = new (std::nothrow) GpuDeviceContext();
    if (record != nullptr) record->framework = framework;
    return record;
}

GpuDeviceContext* setupCuda(const CudaDriverApi& api, void* context)
{
    GpuDeviceContext* record = newRecord(PF_GPU_Framework_CUDA);
    if (record == nullptr) return nullptr;
    record->cuContext = static_cast<CUcontext>(context);
    const CudaContextScope scope(api, record->cuContext);

    char errorLog[CUDA_ERROR_LOG_BYTES] = {};
    CUjit_option options[] = {CU_JIT_ERROR_LOG_BUFFER, CU_JIT_ERROR_LOG_BUFFER_SIZE_BYTES};
    // The size option travels as a value in the pointer slot, as the driver interface defines it.
    void* optionValues[] = {errorLog, reinterpret_cast<void*>(std::uintptr_t{CUDA_ERROR_LOG_BYTES})};
    const CUresult loaded = api.cuModuleLoadDataEx(&record->cuModule, cudaKernelPtx, 2, options, optionValues);
    if (loaded != CUDA_SUCCESS) {
        // The driver's log is zero-terminated; the last byte is cleared again in case a driver fills all of it.
        errorLog[CUDA_ERROR_LOG_BYTES - 1] = '\0';
        logMessage("CUDA: loading the kernel failed (%d %s, kernels %s) %s", loaded, cudaErrorText(api, loaded),
                   kernelId, errorLog);
        delete record;
        return nullptr;
    }
    const CUresult found = api.cuModuleGetFunction(&record->cuKernel, record->cuModule, KERNEL_NAME);
    if (found != CUDA_SUCCESS) {
        logMessage("CUDA: kernel udn_warp not found (%d %s)", found, cudaErrorText(api, found));
        api.cuModuleUnload(record->cuModule);
        delete record;
        return nullptr;
    }
    return record;
}

// The program's build log for the record's device: its first OPENCL_BUILD_LOG_BYTES - 1 bytes and the length of
// the whole log. Empty when the runtime gives no log or the memory to read it cannot be had; the runtime only
// hands a log out whole, into a buffer of its full size.
struct BuildLog {
    char text[OPENCL_BUILD_LOG_BYTES] = {};
    std::size_t wholeLength = 0;
};

BuildLog readBuildLog(const OpenClApi& api, const GpuDeviceContext& record)
{
    BuildLog log;
    std::size_t size = 0;
    if (api.clGetProgramBuildInfo(record.clProgram, record.clDevice, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) !=
            CL_SUCCESS ||
        size == 0) {
        return log;
    }
    const std::unique_ptr<char[]> whole(new (std::nothrow) char[size]);
    if (!whole || api.clGetProgramBuildInfo(record.clProgram, record.clDevice, CL_PROGRAM_BUILD_LOG, size,
                                            whole.get(), nullptr) != CL_SUCCESS) {
        return log;
    }
    whole[size - 1] = '\0';
    log.wholeLength = std::strlen(whole.get());
    const std::size_t kept = log.wholeLength < OPENCL_BUILD_LOG_BYTES ? log.wholeLength : OPENCL_BUILD_LOG_BYTES - 1;
    std::memcpy(log.text, whole.get(), kept);
    return log;
}

// One line with the build's error and as much of its log as the log line holds. When the log does not fit, the
// line says how many of its bytes it carries: the count is of what reaches the file, after the line's own limit.
void logBuildFailure(cl_int built, const BuildLog& log)
{
    std::size_t kept = std::strlen(log.text);
    char mark[96] = {};
    // The mark's length depends on the count it states, so the count settles within a few rounds.
    for (int round = 0; round < 4; ++round) {
        mark[0] = '\0';
        if (kept < log.wholeLength) {
            std::snprintf(mark, sizeof mark, ", build log cut to its first %zu of %zu bytes", kept, log.wholeLength);
        }
        const int head = std::snprintf(nullptr, 0, "OpenCL: build failed (%d, kernels %s%s): ", built, kernelId, mark);
        const std::size_t headLength = head > 0 ? static_cast<std::size_t>(head) : 0;
        const std::size_t room = headLength < LOG_MESSAGE_MAX_CHARS ? LOG_MESSAGE_MAX_CHARS - headLength : 0;
        if (kept <= room) break;
        kept = room;
    }
    logMessage("OpenCL: build failed (%d, kernels %s%s): %.*s", built, kernelId, mark, static_cast<int>(kept),
               log.text);
}

GpuDeviceContext* setupOpenCl(const OpenClApi& api, void* context, void* device)
{
    GpuDeviceContext* record = newRecord(PF_GPU_Framework_OPENCL);
    if (record == nullptr) return nullptr;
    record->clContext = static_cast<cl_context>(context);
    record->clDevice = static_cast<cl_device_id>(device);

    const char* source = openClKernelSource;
    const std::size_t sourceLength = std::strlen(source);
    cl_int error = CL_SUCCESS;
    record->clProgram = api.clCreateProgramWithSource(record->clContext, 1, &source, &sourceLength, &error);
    if (record->clProgram == nullptr || error != CL_SUCCESS) {
        logMessage("OpenCL: clCreateProgramWithSource failed (%d)", error);
        // A runtime that reports an error but still hands out a program must not leak it.
        if (record->clProgram != nullptr) api.clReleaseProgram(record->clProgram);
        delete record;
        return nullptr;
    }

    cl_int built = api.clBuildProgram(record->clProgram, 1, &record->clDevice, OPENCL_BUILD_OPTIONS, nullptr,
                                      nullptr);
    if (built != CL_SUCCESS) {
        const cl_int rejected = built;
        built = api.clBuildProgram(record->clProgram, 1, &record->clDevice, "", nullptr, nullptr);
        if (built == CL_SUCCESS) {
            logMessage("OpenCL: built without %s (%d): division and square root may not give the CPU's bits",
                       OPENCL_BUILD_OPTIONS, rejected);
        }
    }
    if (built != CL_SUCCESS) {
        logBuildFailure(built, readBuildLog(api, *record));
        api.clReleaseProgram(record->clProgram);
        delete record;
        return nullptr;
    }

    error = CL_SUCCESS;
    record->clKernel = api.clCreateKernel(record->clProgram, KERNEL_NAME, &error);
    if (record->clKernel == nullptr || error != CL_SUCCESS) {
        logMessage("OpenCL: clCreateKernel failed (%d)", error);
        if (record->clKernel != nullptr) api.clReleaseKernel(record->clKernel);
        api.clReleaseProgram(record->clProgram);
        delete record;
        return nullptr;
    }

    // The size is only a limit for the launch's local size; without it the launch uses its default.
    std::uint64_t workGroupSize = 0;
    if (api.clGetKernelWorkGroupInfo(record->clKernel, record->clDevice, CL_KERNEL_WORK_GROUP_SIZE,
                                     sizeof workGroupSize, &workGroupSize, nullptr) != CL_SUCCESS) {
        workGroupSize = 0;
    }
    record->maxWorkGroupSize = workGroupSize;
    return record;
}

}  // namespace

GpuDeviceContext* gpuDeviceSetup(std::int32_t framework, void* context, void* device)
{
    if (framework == PF_GPU_Framework_CUDA) {
        const CudaDriverApi& api = cudaDriverApi();
        if (!api.available) {
            logMessage("CUDA: driver not available");
            return nullptr;
        }
        return setupCuda(api, context);
    }
    if (framework == PF_GPU_Framework_OPENCL) {
        const OpenClApi& api = openClApi();
        if (!api.available) {
            logMessage("OpenCL: library not available");
            return nullptr;
        }
        return setupOpenCl(api, context, device);
    }
    return nullptr;
}

void gpuDeviceSetdown(GpuDeviceContext* record)
{
    if (record == nullptr) return;
    if (record->framework == PF_GPU_Framework_CUDA && record->cuModule != nullptr) {
        const CudaDriverApi& api = cudaDriverApi();
        if (api.available) {
            const CudaContextScope scope(api, record->cuContext);
            api.cuModuleUnload(record->cuModule);
        }
    } else if (record->framework == PF_GPU_Framework_OPENCL) {
        const OpenClApi& api = openClApi();
        if (api.available) {
            // The kernel holds a reference to its program, so it goes first.
            if (record->clKernel != nullptr) api.clReleaseKernel(record->clKernel);
            if (record->clProgram != nullptr) api.clReleaseProgram(record->clProgram);
        }
    }
    delete record;
}

namespace {

// The name of the first record the setup command needs that the host left out, or null when all are there.
const char* missingSetupRecord(const PF_InData* in_data, const PF_OutData* out_data,
                               const PF_GPUDeviceSetupExtra* extra)
{
    if (in_data == nullptr) return "in_data";
    if (out_data == nullptr) return "out_data";
    if (extra == nullptr) return "setup record";
    if (extra->input == nullptr) return "setup input";
    if (extra->output == nullptr) return "setup output";
    return nullptr;
}

}  // namespace

// The host learns from a setup without GPU data that the device renders the effect on the CPU; an error code
// would fail the command instead. So whatever the host left out, setup and setdown answer 0, and the log says
// why the device was not prepared. Whenever there is an output record, its GPU data is null unless a record was
// made: whatever the host left there would come back at setdown to be freed.
PF_Err gpuDeviceSetupCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], void* extraP)
{
    auto* extra = static_cast<PF_GPUDeviceSetupExtra*>(extraP);
    if (extra != nullptr && extra->output != nullptr) {
        extra->output->gpu_data = nullptr;
    }
    if (const char* missing = missingSetupRecord(in_data, out_data, extra)) {
        logMessage("GPU setup skipped: the host passed no %s: rendering on the CPU", missing);
        return PF_Err_NONE;
    }
    const A_u_long deviceIndex = extra->input->device_index;
    const PF_GPU_Framework framework = extra->input->what_gpu;
    const ScopedSuite suite(in_data->pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
    const PF_GPUDeviceSuite1* devices = suite.get<PF_GPUDeviceSuite1>();
    if (devices == nullptr || devices->GetDeviceInfo == nullptr) {
        logMessage("GPU setup failed for framework %d, device %u: %s: rendering on the CPU", framework, deviceIndex,
                   devices == nullptr ? "no GPU Device suite" : "the GPU Device suite has no GetDeviceInfo");
        return PF_Err_NONE;
    }

    PF_GPUDeviceInfo info;
    std::memset(&info, 0, sizeof info);
    const PF_Err infoErr = devices->GetDeviceInfo(in_data->effect_ref, deviceIndex, &info);
    if (infoErr != PF_Err_NONE) {
        logMessage("GPU setup failed for framework %d, device %u: no device information (%d): rendering on the CPU",
                   framework, deviceIndex, infoErr);
        return PF_Err_NONE;
    }

    GpuDeviceContext* record = gpuDeviceSetup(framework, info.contextPV, info.devicePV);
    if (record != nullptr) {
        extra->output->gpu_data = record;
        out_data->out_flags2 = PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
    } else {
        logMessage("GPU setup failed for framework %d, device %u: rendering on the CPU", framework, deviceIndex);
    }
    return PF_Err_NONE;
}

PF_Err gpuDeviceSetdownCommand(PF_InData*, PF_OutData*, PF_ParamDef*[], void* extraP)
{
    auto* extra = static_cast<PF_GPUDeviceSetdownExtra*>(extraP);
    if (extra == nullptr || extra->input == nullptr) {
        logMessage("GPU setdown skipped: the host passed no %s", extra == nullptr ? "setdown record" : "setdown input");
        return PF_Err_NONE;
    }
    gpuDeviceSetdown(static_cast<GpuDeviceContext*>(extra->input->gpu_data));
    return PF_Err_NONE;
}

}  // namespace udn
