// The frei0r plug-in's frame render at 1920 x 1080 next to the host adapter's 8-bit render of the same scene:
// what frei0r's RGBA byte order costs. Ends with `ratio frei0r_over_host8/<scene> <value>` lines (elapsed time,
// lower is better) and the same in processor time (`cpu_ratio`), from the median repetition when repeated.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "cpu/CpuRender.h"
#include "frei0r/RgbaRender.h"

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
        for (const char* kind : {"frei0r", "host8"}) {
            const bool frei0r = std::strcmp(kind, "frei0r") == 0;
            benchmark::RegisterBenchmark((std::string(kind) + "/" + scene->name).c_str(),
                                         frei0r ? &frei0rFrame : &host8Frame, *scene)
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
    }
    return 0;
}
