// The host's side of an OpenCL device for the renderer: a context and an in-order queue on the machine's first
// OpenCL device, and device buffers for GPU worlds. Only the renderer links the OpenCL runtime; the plug-in
// binds it by name at run time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/interface/Host.h"

namespace udn::render {

class OpenClDevice {
public:
    // Throws RenderFailure when there is no OpenCL platform or device, or the build has no OpenCL.
    OpenClDevice();
    ~OpenClDevice();
    OpenClDevice(const OpenClDevice&) = delete;
    OpenClDevice& operator=(const OpenClDevice&) = delete;

    // The record the host hands out through GetDeviceInfo.
    PF_GPUDeviceInfo deviceInfo() const;
    std::string name() const;

    // A device buffer holding `bytes` copied from host memory. Throws RenderFailure.
    void* upload(const void* data, std::size_t bytes);
    // Reads `bytes` of a buffer into host memory once everything queued has finished. Throws RenderFailure.
    void download(void* buffer, void* data, std::size_t bytes);
    void release(void* buffer);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace udn::render
