// Shared fixtures of the render setup tests: a valid parameter record and rectangle printing.
#pragma once

#include <cstring>
#include <ostream>

#include "host/interface/HostRect.h"
#include "setup/WarpParams.h"

// Found by argument-dependent lookup, so failed rectangle comparisons print their four edges.
inline bool operator==(const PF_LRect& a, const PF_LRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& os, const PF_LRect& r)
{
    return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace udn_test {

// The controls' defaults: a visible sine wave, no pinning, bilinear, Transparent edges.
inline udn::WarpParams defaultParams()
{
    udn::WarpParams p;
    std::memset(&p, 0, sizeof p);
    p.waveType = 0;
    p.height = 10.0;
    p.width = 40.0;
    p.direction = 90.0;
    p.speed = 1.0;
    p.pinMode = 0;
    p.phase = 0.0;
    p.antialiasing = 1;
    p.startX = 0.0;
    p.startY = 0.0;
    p.falloffStart = 0.0;
    p.falloffLength = 100.0;
    p.falloffCurve = 0;
    p.pinStrength = 1.0;
    p.invertFalloff = 0;
    p.customFalloffDirection = 0;
    p.falloffDirection = 90.0;
    p.showFalloff = 0;
    p.edgeMode = 0;
    p.expandLayerBounds = 0;
    p.bicubic = 0;
    p.seed = 0;
    return p;
}

template <typename T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace udn_test
