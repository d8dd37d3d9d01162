/* OpenCL entry of the warp: one work item per output pixel. The launch may be rounded up to whole work
 * groups, so items outside the output write nothing; rows are addressed with dstPitch, so the pixels
 * between dstW and dstPitch are never written. */
__kernel void udn_warp(__global const float4* src, __global float4* dst, __constant UDNFrame* f)
{
    int x = (int)get_global_id(0);
    int y = (int)get_global_id(1);
    if (x >= f->dstW || y >= f->dstH) return;
    UDNPx p = udn_compute_pixel(src, f, x, y);
    dst[y * f->dstPitch + x] = (float4)(p.b, p.g, p.r, p.a);
}
