// Shared fixtures of the render setup tests: a valid parameter record, a frame over buffers and rectangle printing.
#pragma once

#include <cstring>
#include <cstdint>
#include <ostream>
#include <string>

#include "host/interface/HostRect.h"
#include "engine/UDNTypes.h"
#include "setup/FrameBuilder.h"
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

// A layer of 150 x 41 pixels and where a render's input and output buffers lie on it, in layer ds pixels.
constexpr PF_LRect LAYER{0, 0, 150, 41};
struct Placement {
    const char* name;
    PF_LRect src;
    PF_LRect dst;
    double ds;
};

// The whole layer; an output tile inside an input tile; half resolution; a quarter resolution output beyond the
// layer's edges; and a tile at a downsample that no power of two gives, whose buffer origins fall between pixels.
constexpr Placement PLACEMENTS[] = {
    {"whole layer", LAYER, LAYER, 1.0},
    {"tile of an input tile", {20, 5, 120, 36}, {33, 9, 111, 30}, 1.0},
    {"half resolution", {0, 0, 75, 21}, {0, 0, 75, 21}, 0.5},
    {"quarter resolution, output beyond the layer", {-4, -2, 40, 12}, {-9, -5, 45, 16}, 0.25},
    {"odd downsample, tile", {3, 2, 50, 15}, {5, 4, 46, 13}, 0.37},
};

// The frame of p over LAYER at time 0.4, as placed, rows packed.
inline UDNFrame frameOver(const udn::WarpParams& p, const Placement& placement)
{
    udn::RenderGeometry g{};
    g.downsampleX = placement.ds;
    g.downsampleY = placement.ds;
    g.time = 0.4;
    g.layerBounds = LAYER;
    g.srcRect = placement.src;
    g.dstRect = placement.dst;
    g.srcPitch = placement.src.right - placement.src.left;
    g.dstPitch = placement.dst.right - placement.dst.left;
    UDNFrame frame;
    udn::buildFrame(p, g, frame);
    return frame;
}

// Calls visit(frame, name) over every placement for every wave shape with every pinning mode, the first `edges`
// edge rules, every antialiasing level and both filters, until visit returns false. Each case takes the next of
// four directions (multiples of 90 degrees give exactly horizontal or vertical displacements) and one of three
// heights, one of them negative (the wave then moves content the other way).
template <class Visit>
void forEveryWarp(int edges, Visit&& visit)
{
    const double directions[] = {90.0, 0.0, 30.0, 200.0};
    int index = 0;
    for (const Placement& placement : PLACEMENTS) {
        for (int wave = 0; wave < UDN_WAVE_TYPES_COUNT; ++wave) {
            for (int pin = 0; pin < UDN_PIN_MODES_COUNT; ++pin) {
                for (int edge = 0; edge < edges; ++edge) {
                    for (int antialiasing = 0; antialiasing < 3; ++antialiasing) {
                        for (int bicubic = 0; bicubic < 2; ++bicubic) {
                            udn::WarpParams p = defaultParams();
                            p.waveType = wave;
                            p.pinMode = pin;
                            p.edgeMode = edge;
                            p.antialiasing = antialiasing;
                            p.bicubic = static_cast<std::uint8_t>(bicubic);
                            p.direction = directions[index % 4];
                            const double heights[] = {11.5, 4.0, -7.25};
                            p.height = heights[index % 3];
                            ++index;
                            const std::string name = std::string(placement.name) + ", wave " + std::to_string(wave) +
                                                     ", pin " + std::to_string(pin) + ", edge " + std::to_string(edge) +
                                                     ", antialiasing " + std::to_string(antialiasing) +
                                                     (bicubic ? ", bicubic" : ", bilinear") + ", direction " +
                                                     std::to_string(p.direction);
                            if (!visit(frameOver(p, placement), name)) return;
                        }
                    }
                }
            }
        }
    }
}

template <typename T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace udn_test
