// The machine's first OpenCL device with a context and an in-order queue, as a host hands them to the plug-in,
// for the tests that run on a real runtime (PoCL on the CPU in CI). Include it after our own OpenCL
// declarations: the system's header defines CL_SUCCESS and friends as macros.
#pragma once

#include <string>
#include <vector>

#include <CL/cl.h>

namespace udn_test {

struct OpenClTestDevice {
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
};

// Opens the first device of the first platform that has one. Returns why there is none (the test's reason to
// skip), or "" when there is one. `failure` says why its context or queue could not be made ("" when they were);
// what was made before a failure is released.
inline std::string openOpenClTestDevice(OpenClTestDevice& cl, std::string& failure)
{
    failure.clear();
    cl_uint platformCount = 0;
    if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) {
        return "no OpenCL platform on this machine";
    }
    std::vector<cl_platform_id> platforms(platformCount);
    clGetPlatformIDs(platformCount, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        cl_uint deviceCount = 0;
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &cl.device, &deviceCount) == CL_SUCCESS &&
            deviceCount != 0) {
            cl.platform = platform;
            break;
        }
        cl.device = nullptr;
    }
    if (cl.device == nullptr) return "no OpenCL device on any platform";
    cl_int error = CL_SUCCESS;
    cl.context = clCreateContext(nullptr, 1, &cl.device, nullptr, nullptr, &error);
    if (error != CL_SUCCESS) {
        cl.context = nullptr;
        failure = "clCreateContext failed (" + std::to_string(error) + ")";
        return "";
    }
    cl.queue = clCreateCommandQueue(cl.context, cl.device, 0, &error);
    if (error != CL_SUCCESS) {
        cl.queue = nullptr;
        clReleaseContext(cl.context);
        cl.context = nullptr;
        failure = "clCreateCommandQueue failed (" + std::to_string(error) + ")";
    }
    return "";
}

// Releases the queue and the context; the platform and device are the runtime's.
inline void closeOpenClTestDevice(OpenClTestDevice& cl)
{
    if (cl.queue != nullptr) clReleaseCommandQueue(cl.queue);
    if (cl.context != nullptr) clReleaseContext(cl.context);
    cl.queue = nullptr;
    cl.context = nullptr;
}

}  // namespace udn_test
