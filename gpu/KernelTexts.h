// The kernel texts the plug-in carries for its GPU back ends, produced at build time from the engine headers.
#pragma once

namespace udn {

// Tag of the two kernel texts below: 16 lowercase hexadecimal digits that change whenever either text changes,
// printed in kernel build and load failures so a log line tells which kernel a device saw.
extern const char kernelId[];

// The complete OpenCL C source of the kernel udn_warp, zero-terminated; built from source once per device.
extern const char openClKernelSource[];

// The CUDA module (PTX ISA 4.2, sm_50, 64-bit addresses) holding the one entry udn_warp, zero-terminated.
extern const char cudaKernelPtx[];

}  // namespace udn
