// The device source built with the fused multiply-add instruction set enabled and double-promotion and
// float-conversion warnings as errors; see FloatRulesProbe.h.
#include "tests/engine/FloatRulesProbe.h"

#include <cstring>

#include "engine/UDNDevice.h"

namespace udn_test {

float startLineDistanceOnFmaTarget(float rx, float ry, float falX, float falY)
{
    UDNFrame f;
    std::memset(&f, 0, sizeof f);
    f.pinMode = UDN_PIN_START_LINE;
    f.falX = falX;
    f.falY = falY;
    return udn_start_distance(&f, rx, ry);
}

float sinCycleOnFmaTarget(float f) { return udn_sin_cycle(f); }

void computeRowOnFmaTarget(const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row)
{
    for (int x = 0; x < frame->dstW; ++x) {
        const UDNPx p = udn_compute_pixel(src, frame, x, y);
        row[x].x = p.b;
        row[x].y = p.g;
        row[x].z = p.r;
        row[x].w = p.a;
    }
}

}  // namespace udn_test
