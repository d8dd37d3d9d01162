// The CPU render of one 1920 x 1080 frame at 8, 16 and 32 bits for three quality settings, on our own threads
// (no host iterator), plus a frame that moves nothing. Reports megapixels per second of output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/CpuRender.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// STILL_FRAME has height 0 and Low antialiasing: one displacement per pixel and an exact copy, so it shows what
// conversion and threading cost next to the engine's filtering.
enum Setting { MEDIUM_SINE_BICUBIC, HIGH_SQUARE_BICUBIC, LOW_SINE_BILINEAR, STILL_FRAME };

udn::WarpParams settingParams(Setting setting)
{
    udn::WarpParams p{};
    p.waveType = setting == HIGH_SQUARE_BICUBIC ? UDN_WAVE_SQUARE : UDN_WAVE_SINE;
    p.height = setting == STILL_FRAME ? 0.0 : 10.0;
    p.width = 40.0;
    p.direction = 90.0;
    p.pinMode = UDN_PIN_NONE;
    p.antialiasing = setting == MEDIUM_SINE_BICUBIC ? 1 : setting == HIGH_SQUARE_BICUBIC ? 2 : 0;  // STILL: Low
    p.pinStrength = 1.0;
    p.falloffDirection = 90.0;
    p.edgeMode = UDN_EDGE_TRANSPARENT;
    p.bicubic = setting == LOW_SINE_BILINEAR ? 0 : 1;
    return p;
}

// A picture with detail in every channel, so that the filters do real work.
template <class Pixel>
void fillPicture(std::vector<Pixel>& pixels, double maxValue)
{
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            Pixel& p = pixels[static_cast<std::size_t>(y) * WIDTH + x];
            using Channel = decltype(p.alpha);
            p.alpha = static_cast<Channel>(maxValue * (0.5 + 0.5 * ((x / 64 + y / 64) % 2)));
            p.red = static_cast<Channel>(maxValue * (x % 256) / 255.0);
            p.green = static_cast<Channel>(maxValue * (y % 256) / 255.0);
            p.blue = static_cast<Channel>(maxValue * ((x ^ y) % 256) / 255.0);
        }
    }
}

template <class Pixel>
void renderFrame(benchmark::State& state, PF_Err (*render)(const PF_InData*, const PF_EffectWorld*, PF_EffectWorld*,
                                                           const udn::CpuFrameRequest&),
                 double maxValue, Setting setting)
{
    std::vector<Pixel> in(static_cast<std::size_t>(WIDTH) * HEIGHT);
    std::vector<Pixel> out(in.size());
    fillPicture(in, maxValue);
    const A_long rowbytes = static_cast<A_long>(WIDTH * sizeof(Pixel));
    const PF_EffectWorld input{in.data(), rowbytes, WIDTH, HEIGHT};
    PF_EffectWorld output{out.data(), rowbytes, WIDTH, HEIGHT};

    const udn::WarpParams warp = settingParams(setting);
    udn::CpuFrameRequest request{};
    request.warp = &warp;
    request.downsampleX = 1.0;
    request.downsampleY = 1.0;
    request.inputMaxRect = PF_LRect{0, 0, WIDTH, HEIGHT};
    request.inputResultRect = request.inputMaxRect;
    request.outputResultRect = request.inputMaxRect;

    for (auto _ : state) {
        if (render(nullptr, &input, &output, request) != PF_Err_NONE) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(WIDTH) * HEIGHT;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void render8(benchmark::State& state, Setting setting)
{
    renderFrame<PF_Pixel8>(state, &udn::renderCpu8, 255.0, setting);
}
void render16(benchmark::State& state, Setting setting)
{
    renderFrame<PF_Pixel16>(state, &udn::renderCpu16, 32768.0, setting);
}
void render32(benchmark::State& state, Setting setting)
{
    renderFrame<PF_PixelFloat>(state, &udn::renderCpu32, 1.0, setting);
}

#define UDN_FRAME_BENCH(fn, setting) \
    BENCHMARK_CAPTURE(fn, setting, setting)->Unit(benchmark::kMillisecond)->UseRealTime()

UDN_FRAME_BENCH(render8, MEDIUM_SINE_BICUBIC);
UDN_FRAME_BENCH(render16, MEDIUM_SINE_BICUBIC);
UDN_FRAME_BENCH(render32, MEDIUM_SINE_BICUBIC);
UDN_FRAME_BENCH(render8, HIGH_SQUARE_BICUBIC);
UDN_FRAME_BENCH(render16, HIGH_SQUARE_BICUBIC);
UDN_FRAME_BENCH(render32, HIGH_SQUARE_BICUBIC);
UDN_FRAME_BENCH(render8, LOW_SINE_BILINEAR);
UDN_FRAME_BENCH(render16, LOW_SINE_BILINEAR);
UDN_FRAME_BENCH(render32, LOW_SINE_BILINEAR);
UDN_FRAME_BENCH(render8, STILL_FRAME);
UDN_FRAME_BENCH(render16, STILL_FRAME);
UDN_FRAME_BENCH(render32, STILL_FRAME);

}  // namespace
