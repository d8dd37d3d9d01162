// The frei0r plug-in's frame render at 1920 x 1080 next to the host adapter's 8-bit render of the same scene
// (what frei0r's RGBA byte order costs), and the OpenFX plug-in's render action on the same RGBA frame, through
// the stand-in OpenFX host and the built bundle, as rows come from MLT (top row last in memory). Ends with
// `ratio frei0r_over_host8/<scene> <value>` and `ratio ofx_over_frei0r/<scene> <value>` lines (elapsed time, lower
// is better) and the same in processor time (`cpu_ratio`), from the median repetition when repeated.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchScene.h"
#include "cpu/CpuRender.h"
#include "frei0r/RgbaRender.h"
#include "standin/ofx/OfxStandinHost.h"

namespace udn_bench {
namespace {

struct Times {
    double real = -1.0;
    double cpu = -1.0;
};
// Every repetition's time per frame, by benchmark name.
std::map<std::string, std::vector<Times>> measured;

// The median repetition by elapsed time (and its processor time); negative when the benchmark did not run.
Times median(const std::string& name)
{
    std::vector<Times> runs = measured[name];
    if (runs.empty()) return Times{};
    std::sort(runs.begin(), runs.end(), [](const Times& a, const Times& b) { return a.real < b.real; });
    return runs[runs.size() / 2];
}

void remember(benchmark::State& state, const std::string& name, double startMs, double startReal)
{
    if (state.iterations() == 0) return;
    const double n = static_cast<double>(state.iterations());
    Times t;
    t.cpu = (processCpuMilliseconds() - startMs) / n;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    t.real = (static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6 - startReal) / n;
    state.counters["cpu_ms"] = t.cpu;
    measured[name].push_back(t);
}

double realMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

void frei0rFrame(benchmark::State& state, const Scene& scene)
{
    // The host picture's bytes reordered to frei0r's red, green, blue, alpha.
    const std::vector<PF_Pixel8> host = hostPicture<PF_Pixel8>(255.0);
    std::vector<std::uint32_t> in(host.size());
    std::vector<std::uint32_t> out(host.size());
    for (std::size_t i = 0; i < host.size(); ++i) {
        const unsigned char rgba[4] = {host[i].red, host[i].green, host[i].blue, host[i].alpha};
        std::memcpy(&in[i], rgba, 4);
    }
    const udn::WarpParams warp = sceneParams(scene);
    udn::RgbaRender render;
    const double startMs = processCpuMilliseconds();
    const double startReal = realMilliseconds();
    for (auto _ : state) {
        if (!render.render(warp, 0.0, WIDTH, HEIGHT, in.data(), out.data())) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    remember(state, std::string("frei0r/") + scene.name, startMs, startReal);
}

// The scene's controls as OpenFX parameters: choice indices from 0, the Start Point normalised.
void setOfxScene(udn::standin::ofx::Effect& e, const Scene& scene)
{
    namespace sx = udn::standin::ofx;
    sx::setParam(e, "wave_height", scene.height);
    sx::setParam(e, "wave_width", 40.0);
    sx::setParam(e, "direction", 90.0);
    sx::setParam(e, "pinning", scene.pinned ? 11 : 0);
    sx::setParam(e, "start_point", 0.5, 0.5);
    sx::setParam(e, "falloff_start", 150.0);
    sx::setParam(e, "falloff_length", 300.0);
    sx::setParam(e, "falloff_curve", 1);
    sx::setParam(e, "antialiasing", scene.antialiasing);
    sx::setParam(e, "pin_strength", 100.0);
    sx::setParam(e, "edge_pixels", 0);
    sx::setParam(e, "sampling", scene.bicubic ? 1 : 0);
}

void ofxFrame(benchmark::State& state, const Scene& scene)
{
    namespace sx = udn::standin::ofx;
    // A host that offers its threads, one per processor, as MLT does.
    static sx::Host host([] {
        sx::HostOptions o;
        o.cpus = std::max(1u, std::thread::hardware_concurrency());
        return o;
    }());
    static bool loaded = false;
    if (!loaded) {
        host.load(UDN_OFX_BINARY);
        host.call(kOfxActionLoad, nullptr);
        loaded = true;
    }
    sx::Effect& descriptor = host.describe();
    std::unique_ptr<sx::Effect> instance = host.createInstance(descriptor);
    setOfxScene(*instance, scene);
    const OfxRectI bounds{0, 0, WIDTH, HEIGHT};
    auto in = sx::makeImage(bounds, kOfxBitDepthByte, kOfxImageComponentRGBA, true);
    const std::vector<PF_Pixel8> picture = hostPicture<PF_Pixel8>(255.0);
    for (int y = 0; y < HEIGHT; ++y) {
        unsigned char* row = sx::pixelAddress(*in, 0, HEIGHT - 1 - y);
        for (int x = 0; x < WIDTH; ++x) {
            const PF_Pixel8& p = picture[static_cast<std::size_t>(y) * WIDTH + x];
            const unsigned char rgba[4] = {p.red, p.green, p.blue, p.alpha};
            std::memcpy(row + 4 * x, rgba, 4);
        }
    }
    instance->clip(kOfxImageEffectSimpleSourceClipName)->image = in;
    instance->clip(kOfxImageEffectSimpleSourceClipName)->regionOfDefinition = OfxRectD{0, 0, WIDTH, HEIGHT};
    instance->clip(kOfxImageEffectOutputClipName)->image =
        sx::makeImage(bounds, kOfxBitDepthByte, kOfxImageComponentRGBA, true);
    sx::PropertySet args = sx::renderArgs(0.0, bounds);
    const double startMs = processCpuMilliseconds();
    const double startReal = realMilliseconds();
    for (auto _ : state) {
        if (host.call(kOfxImageEffectActionRender, instance.get(), &args) != kOfxStatOK) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    remember(state, std::string("ofx/") + scene.name, startMs, startReal);
}

void host8Frame(benchmark::State& state, const Scene& scene)
{
    const std::vector<PF_Pixel8> in = hostPicture<PF_Pixel8>(255.0);
    std::vector<PF_Pixel8> out(in.size());
    const A_long rowbytes = static_cast<A_long>(WIDTH * sizeof(PF_Pixel8));
    const PF_EffectWorld input{const_cast<PF_Pixel8*>(in.data()), rowbytes, WIDTH, HEIGHT};
    PF_EffectWorld output{out.data(), rowbytes, WIDTH, HEIGHT};
    const udn::FrameRequest request = sceneRequest(scene);
    const double startMs = processCpuMilliseconds();
    const double startReal = realMilliseconds();
    for (auto _ : state) {
        if (udn::renderCpu8(nullptr, &input, &output, request) != PF_Err_NONE) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    remember(state, std::string("host8/") + scene.name, startMs, startReal);
}

// frei0r's Low is Antialiasing Low with the default bicubic sampling.
constexpr Scene LOW_BICUBIC = {"low_bicubic", 0, true, false, 10.0};
const Scene* const SCENES[] = {&MEDIUM_BICUBIC, &LOW_BICUBIC, &LOW_BILINEAR, &STILL};

}  // namespace
}  // namespace udn_bench

int main(int argc, char** argv)
{
    using namespace udn_bench;
    for (const Scene* scene : SCENES) {
        for (const char* kind : {"frei0r", "host8", "ofx"}) {
            const bool frei0r = std::strcmp(kind, "frei0r") == 0;
            const bool ofx = std::strcmp(kind, "ofx") == 0;
            benchmark::RegisterBenchmark((std::string(kind) + "/" + scene->name).c_str(),
                                         ofx ? &ofxFrame : frei0r ? &frei0rFrame : &host8Frame, *scene)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Scene* scene : SCENES) {
        const Times a = median(std::string("frei0r/") + scene->name);
        const Times b = median(std::string("host8/") + scene->name);
        if (a.real <= 0.0 || b.real <= 0.0) continue;
        std::printf("frei0r/%s %.1f ms/frame (%.1f fps), host8 %.1f ms\n", scene->name, a.real, 1000.0 / a.real,
                    b.real);
        std::printf("ratio frei0r_over_host8/%s %.3f\n", scene->name, a.real / b.real);
        std::printf("cpu_ratio frei0r_over_host8/%s %.3f\n", scene->name, a.cpu / b.cpu);
        const Times o = median(std::string("ofx/") + scene->name);
        if (o.real <= 0.0) continue;
        std::printf("ofx/%s %.1f ms/frame\n", scene->name, o.real);
        std::printf("ratio ofx_over_frei0r/%s %.3f\n", scene->name, o.real / a.real);
        std::printf("cpu_ratio ofx_over_frei0r/%s %.3f\n", scene->name, o.cpu / a.cpu);
    }
    return 0;
}
