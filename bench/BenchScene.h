// The scene every back end of the benchmark renders: a 1920 x 1080 picture with detail in every channel, warped by
// a Sine of height 10, width 40 and direction 90 with Transparent edges, at full resolution.
#pragma once

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/UDNTypes.h"
#include "setup/FrameBuilder.h"
#include "setup/FrameRequest.h"
#include "setup/WarpParams.h"

namespace udn_bench {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// One configuration of the effect. `pinned` is Start Point pinning around the frame's centre with a falloff.
struct Scene {
    const char* name;
    int antialiasing;  // 0 Low, 1 Medium, 2 High
    bool bicubic;
    bool pinned;
    double height;
};

constexpr Scene LOW_BILINEAR = {"low_bilinear", 0, false, false, 10.0};
constexpr Scene MEDIUM_BICUBIC = {"medium_bicubic", 1, true, false, 10.0};
constexpr Scene HIGH_BICUBIC = {"high_bicubic", 2, true, false, 10.0};
constexpr Scene MEDIUM_BICUBIC_PINNED = {"medium_bicubic_pinned", 1, true, true, 10.0};
// Height 0: every pixel an exact copy, so conversion and threading show on their own.
constexpr Scene STILL = {"still", 0, false, false, 0.0};

inline udn::WarpParams sceneParams(const Scene& scene)
{
    udn::WarpParams p;
    std::memset(&p, 0, sizeof p);
    p.waveType = UDN_WAVE_SINE;
    p.height = scene.height;
    p.width = 40.0;
    p.direction = 90.0;
    p.pinMode = scene.pinned ? UDN_PIN_START_RADIAL : UDN_PIN_NONE;
    p.startX = WIDTH / 2.0;
    p.startY = HEIGHT / 2.0;
    p.falloffStart = 150.0;
    p.falloffLength = 300.0;
    p.falloffCurve = UDN_CURVE_SMOOTH;
    p.antialiasing = scene.antialiasing;
    p.pinStrength = 1.0;
    p.falloffDirection = 90.0;
    p.edgeMode = UDN_EDGE_TRANSPARENT;
    p.bicubic = scene.bicubic ? 1 : 0;
    return p;
}

// The whole frame in and out, no downsampling, packed rows.
inline udn::RenderGeometry sceneGeometry()
{
    udn::RenderGeometry g{};
    g.downsampleX = 1.0;
    g.downsampleY = 1.0;
    g.layerBounds = PF_LRect{0, 0, WIDTH, HEIGHT};
    g.srcRect = g.layerBounds;
    g.dstRect = g.layerBounds;
    g.srcPitch = WIDTH;
    g.dstPitch = WIDTH;
    return g;
}

// The host render's request for the scene: the whole frame in and out, at full resolution.
inline udn::FrameRequest sceneRequest(const Scene& scene)
{
    udn::FrameRequest request{};
    request.warp = sceneParams(scene);
    request.downsampleX = 1.0;
    request.downsampleY = 1.0;
    request.inputMaxRect = PF_LRect{0, 0, WIDTH, HEIGHT};
    request.inputResultRect = request.inputMaxRect;
    request.outputResultRect = request.inputMaxRect;
    return request;
}

inline UDNFrame sceneFrame(const Scene& scene)
{
    UDNFrame frame;
    udn::buildFrame(sceneParams(scene), sceneGeometry(), frame);
    return frame;
}

// Straight colour in [0, 1] with alpha 0.5 or 1 in 64-pixel squares.
struct PictureColour {
    double blue, green, red, alpha;
};

inline PictureColour pictureColour(int x, int y)
{
    return PictureColour{((x ^ y) % 256) / 255.0, (y % 256) / 255.0, (x % 256) / 255.0,
                         0.5 + 0.5 * ((x / 64 + y / 64) % 2)};
}

// The picture as host pixels (alpha, red, green, blue) with channels scaled to maxValue.
template <class Pixel>
std::vector<Pixel> hostPicture(double maxValue)
{
    std::vector<Pixel> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            Pixel& p = pixels[static_cast<std::size_t>(y) * WIDTH + x];
            using Channel = decltype(p.alpha);
            const PictureColour c = pictureColour(x, y);
            p.alpha = static_cast<Channel>(maxValue * c.alpha);
            p.red = static_cast<Channel>(maxValue * c.red);
            p.green = static_cast<Channel>(maxValue * c.green);
            p.blue = static_cast<Channel>(maxValue * c.blue);
        }
    }
    return pixels;
}

// The picture as float BGRA, the layout of GPU frames and of OpenCV's four-channel float images.
inline std::vector<udn_f4> floatPicture()
{
    std::vector<udn_f4> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const PictureColour c = pictureColour(x, y);
            pixels[static_cast<std::size_t>(y) * WIDTH + x] =
                udn_f4{static_cast<float>(c.blue), static_cast<float>(c.green), static_cast<float>(c.red),
                       static_cast<float>(c.alpha)};
        }
    }
    return pixels;
}

// Processor time of the whole process in milliseconds, all threads together: the work a frame takes, which a
// machine shared with other jobs stretches less than the elapsed time.
inline double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Reports the processor time per frame of the state's loop, started at `startMs`, as the counter "cpu_ms".
template <class State>
void reportCpuTime(State& state, double startMs)
{
    if (state.iterations() == 0) return;
    state.counters["cpu_ms"] = (processCpuMilliseconds() - startMs) / static_cast<double>(state.iterations());
}

// Registration of the peers; each returns an empty string when its benchmarks are registered, otherwise why not.
std::string registerOpenCvPeer();
std::string registerOpenClPeer();
void releaseOpenClPeer();

}  // namespace udn_bench
