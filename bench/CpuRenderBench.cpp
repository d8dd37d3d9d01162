// The CPU render of one 1920 x 1080 frame next to its peers, all in one run: OpenCV's map and remap of the same
// sine displacement, and our OpenCL kernel on the machine's runtime. After the run it prints each goal as a time
// ratio, ours over the other (lower is better), one `ratio <name> <value>` line each, followed by the same ratio
// in processor time (`cpu_ratio`). It names the row kernel the renders use (`row_kernel NAME`, the widest this
// processor runs unless UDN_ROW_KERNEL names another) and renders the defaults once more through every kernel
// that runs here, each with its own ratio (`ratio medium_bicubic_over_remap_cubic/KERNEL`). Repeated runs report
// medians: --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true spreads a changing machine load
// over every benchmark alike.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/BenchScene.h"
#include "cpu/CpuRender.h"
#include "cpu/RowEvaluator.h"

namespace udn_bench {
namespace {

using RenderFunction = PF_Err (*)(const PF_InData*, const PF_EffectWorld*, PF_EffectWorld*,
                                  const udn::FrameRequest&);

// A whole world render on our own threads (no host iterator): unpack, evaluate, pack.
template <class Pixel>
void renderFrame(benchmark::State& state, RenderFunction render, double maxValue, const Scene& scene)
{
    const std::vector<Pixel> in = hostPicture<Pixel>(maxValue);
    std::vector<Pixel> out(in.size());
    const A_long rowbytes = static_cast<A_long>(WIDTH * sizeof(Pixel));
    const PF_EffectWorld input{const_cast<Pixel*>(in.data()), rowbytes, WIDTH, HEIGHT};
    PF_EffectWorld output{out.data(), rowbytes, WIDTH, HEIGHT};

    const udn::FrameRequest request = sceneRequest(scene);

    const double startMs = processCpuMilliseconds();
    for (auto _ : state) {
        if (render(nullptr, &input, &output, request) != PF_Err_NONE) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportCpuTime(state, startMs);
    const double pixels = static_cast<double>(WIDTH) * HEIGHT;
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void render8(benchmark::State& state, const Scene& scene)
{
    renderFrame<PF_Pixel8>(state, &udn::renderCpu8, 255.0, scene);
}
void render16(benchmark::State& state, const Scene& scene)
{
    renderFrame<PF_Pixel16>(state, &udn::renderCpu16, 32768.0, scene);
}
void render32(benchmark::State& state, const Scene& scene)
{
    renderFrame<PF_PixelFloat>(state, &udn::renderCpu32, 1.0, scene);
}

// The defaults at float depth through one kernel, selected for the benchmark's run and put back afterwards.
void render32With(benchmark::State& state, const Scene& scene, udn::RowKernel kernel)
{
    const udn::RowKernel previous = udn::selectedRowKernel();
    if (!udn::selectRowKernel(kernel)) {
        state.SkipWithError("the row kernel was not selected");
    } else {
        renderFrame<PF_PixelFloat>(state, &udn::renderCpu32, 1.0, scene);
    }
    udn::selectRowKernel(previous);
}

std::string kernelBenchmarkName(const Scene& scene, udn::RowKernel kernel)
{
    return std::string("cpu/float/") + scene.name + "/kernel:" + udn::rowKernelName(kernel);
}

void registerCpu(const char* depth, void (*fn)(benchmark::State&, const Scene&), const Scene& scene)
{
    benchmark::RegisterBenchmark((std::string("cpu/") + depth + "/" + scene.name).c_str(), fn, scene)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Keeps the console output and remembers each benchmark's real time per frame (the median when repeated).
// Colours only on a terminal: the escape codes would otherwise run into the first `ratio` line that a script
// reads.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // Names without the "/real_time" that UseRealTime appends.
            std::string name = run.run_name.str();
            const std::string::size_type suffix = name.rfind("/real_time");
            if (suffix != std::string::npos) name.erase(suffix);
            const auto cpu = run.counters.find("cpu_ms");
            const double cpuMs = cpu != run.counters.end() ? static_cast<double>(cpu->second) : -1.0;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    medians_[name] = run.GetAdjustedRealTime();
                    cpuMedians_[name] = cpuMs;
                }
            } else {
                lastTimes_[name] = run.GetAdjustedRealTime();
                lastCpu_[name] = cpuMs;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Elapsed time per frame in milliseconds, or a negative value when the benchmark did not run.
    double time(const std::string& name) const { return find(medians_, lastTimes_, name); }

    // Processor time per frame in milliseconds, all threads of the process together; negative when unknown.
    double cpuTime(const std::string& name) const { return find(cpuMedians_, lastCpu_, name); }

private:
    using Times = std::map<std::string, double>;

    static double find(const Times& medians, const Times& last, const std::string& name)
    {
        const auto median = medians.find(name);
        if (median != medians.end()) return median->second;
        const auto found = last.find(name);
        return found != last.end() ? found->second : -1.0;
    }

    Times medians_;
    Times lastTimes_;
    Times cpuMedians_;
    Times lastCpu_;
};

void printRatio(const RatioReporter& reporter, const char* name, const std::string& ours, const std::string& other)
{
    const double a = reporter.time(ours);
    const double b = reporter.time(other);
    if (a <= 0.0 || b <= 0.0) {
        std::printf("ratio %s skipped (%s or %s did not run)\n", name, ours.c_str(), other.c_str());
        return;
    }
    std::printf("ratio %s %.3f\n", name, a / b);
    // The same ratio in processor time, steadier than the elapsed one when other jobs share the machine.
    const double cpuA = reporter.cpuTime(ours);
    const double cpuB = reporter.cpuTime(other);
    if (cpuA > 0.0 && cpuB > 0.0) std::printf("cpu_ratio %s %.3f\n", name, cpuA / cpuB);
}

}  // namespace
}  // namespace udn_bench

int main(int argc, char** argv)
{
    using namespace udn_bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    registerCpu("float", render32, LOW_BILINEAR);
    registerCpu("float", render32, MEDIUM_BICUBIC);
    registerCpu("float", render32, HIGH_BICUBIC);
    registerCpu("float", render32, MEDIUM_BICUBIC_PINNED);
    registerCpu("float", render32, STILL);
    registerCpu("8bit", render8, MEDIUM_BICUBIC);
    registerCpu("16bit", render16, MEDIUM_BICUBIC);
    // The vector kernels this processor runs; the others are named with the reason.
    std::vector<udn::RowKernel> kernels;
    for (const udn::RowKernel kernel : udn::rowKernels()) {
        if (kernel == udn::RowKernel::PLAIN) continue;
        if (const char* missing = udn::rowKernelMissing(kernel)) {
            std::printf("row kernel %s skipped: %s\n", udn::rowKernelName(kernel), missing);
            continue;
        }
        kernels.push_back(kernel);
        benchmark::RegisterBenchmark(kernelBenchmarkName(MEDIUM_BICUBIC, kernel).c_str(), render32With, MEDIUM_BICUBIC,
                                     kernel)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    std::printf("row_kernel %s\n", udn::rowKernelName(udn::selectedRowKernel()));
    const std::string openCv = registerOpenCvPeer();
    if (!openCv.empty()) std::printf("OpenCV peer skipped: %s\n", openCv.c_str());
    const std::string openCl = registerOpenClPeer();
    if (!openCl.empty()) std::printf("OpenCL peer skipped: %s\n", openCl.c_str());
    const unsigned processors = std::thread::hardware_concurrency();
    std::printf("CPU renders use one thread per logical processor: %u here\n", processors);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    releaseOpenClPeer();

    printRatio(reporter, "low_bilinear_over_remap_linear", "cpu/float/low_bilinear", "opencv/remap_linear/threads:2");
    printRatio(reporter, "medium_bicubic_over_remap_cubic", "cpu/float/medium_bicubic",
               "opencv/remap_cubic/threads:2");
    for (const udn::RowKernel kernel : kernels) {
        printRatio(reporter, (std::string("medium_bicubic_over_remap_cubic/") + udn::rowKernelName(kernel)).c_str(),
                   kernelBenchmarkName(MEDIUM_BICUBIC, kernel), "opencv/remap_cubic/threads:2");
    }
    printRatio(reporter, "high_over_medium", "cpu/float/high_bicubic", "cpu/float/medium_bicubic");
    printRatio(reporter, "pinned_over_unpinned", "cpu/float/medium_bicubic_pinned", "cpu/float/medium_bicubic");
    printRatio(reporter, "depth8_over_float", "cpu/8bit/medium_bicubic", "cpu/float/medium_bicubic");
    printRatio(reporter, "depth16_over_float", "cpu/16bit/medium_bicubic", "cpu/float/medium_bicubic");
    printRatio(reporter, "cpu_over_opencl_low_bilinear", "cpu/float/low_bilinear", "opencl/float/low_bilinear");
    printRatio(reporter, "cpu_over_opencl_medium_bicubic", "cpu/float/medium_bicubic", "opencl/float/medium_bicubic");
    printRatio(reporter, "cpu_over_opencl_high_bicubic", "cpu/float/high_bicubic", "opencl/float/high_bicubic");
    printRatio(reporter, "cpu_over_opencl_medium_bicubic_pinned", "cpu/float/medium_bicubic_pinned",
               "opencl/float/medium_bicubic_pinned");
    return 0;
}
