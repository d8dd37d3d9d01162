// The host build of the row loop over the device source.
#include "engine/ComputeRow.h"

#include "engine/UDNDevice.h"

namespace udn {

void computeRow(const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row)
{
    for (int x = 0; x < frame->dstW; ++x) {
        const UDNPx p = udn_compute_pixel(src, frame, x, y);
        row[x].x = p.b;
        row[x].y = p.g;
        row[x].z = p.r;
        row[x].w = p.a;
    }
}

}  // namespace udn
