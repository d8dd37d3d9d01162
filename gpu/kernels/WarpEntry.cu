/* CUDA entry of the warp, compiled to PTX by clang without the CUDA headers: the few keywords the engine
 * uses are spelled here as the attributes they stand for, before the engine headers that use them. */
#define __global__ __attribute__((global))
#define __device__ __attribute__((device))
#define __forceinline__ __inline__ __attribute__((always_inline))

#include "UDNTypes.h"
#include "UDNDevice.h"

/* One thread per output pixel. The grid may be rounded up to whole blocks, so threads outside the output
 * write nothing; rows are addressed with dstPitch. The frame arrives by value as a 204-byte parameter
 * block; extern "C" keeps the entry's name plain for the driver's lookup. */
extern "C" __global__ void udn_warp(const udn_f4* src, udn_f4* dst, UDNFrame f)
{
    int x = __nvvm_read_ptx_sreg_ctaid_x() * __nvvm_read_ptx_sreg_ntid_x() + __nvvm_read_ptx_sreg_tid_x();
    int y = __nvvm_read_ptx_sreg_ctaid_y() * __nvvm_read_ptx_sreg_ntid_y() + __nvvm_read_ptx_sreg_tid_y();
    if (x >= f.dstW || y >= f.dstH) return;
    UDNPx p = udn_compute_pixel(src, &f, x, y);
    udn_f4 out;
    out.x = p.b;
    out.y = p.g;
    out.z = p.r;
    out.w = p.a;
    dst[y * f.dstPitch + x] = out;
}
