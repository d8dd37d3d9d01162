// The load run shared by the CPU and GPU stress tests: every frame of a mix rendered once in turn, then many
// threads rendering the mix at once through the same host and plug-in instance, each output compared with the
// serial one, and resident memory read after the first hundred renders and at the end.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standin/host/FrameJob.h"
#include "tests/host/RenderReference.h"

namespace udn::test {

// AddressSanitizer keeps freed memory in quarantine rather than reusing it, so resident memory grows with every
// allocation there; in those builds its leak checker stands in for the bound on growth.
#if defined(__SANITIZE_ADDRESS__)
#define UDN_STRESS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UDN_STRESS_UNDER_ASAN 1
#endif
#endif
#ifndef UDN_STRESS_UNDER_ASAN
#define UDN_STRESS_UNDER_ASAN 0
#endif
constexpr bool RESIDENT_GROWTH_IS_MEANINGFUL = !UDN_STRESS_UNDER_ASAN;

// One frame of the mix: a time (host units) and an output request (layer ds).
struct FrameSpec {
    A_long time;
    PF_LRect request;
};

// Pre-render and smart render of one frame; the job holds the results and the output.
using RenderFrame = std::function<std::unique_ptr<standin::FrameJob>(const FrameSpec&)>;

struct StressFigures {
    int renders = 0;
    int serialFailures = 0;  // frames of the mix that did not render in turn
    int failures = 0;        // concurrent renders that returned an error or no output
    int mismatches = 0;      // concurrent outputs whose bytes differ from the serial render's
    double rendersPerSecond = 0.0;
    std::int64_t residentAfterWindow = 0;  // bytes, once `window` renders have started
    std::int64_t residentAtEnd = 0;
    std::int64_t peakResident = 0;
};

// Resident memory of this process in bytes (second field of /proc/self/statm, in pages).
inline std::int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

// Peak resident memory in bytes (VmHWM of /proc/self/status).
inline std::int64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

inline bool renderedOutput(const standin::FrameJob& frame)
{
    return frame.preRenderResult == PF_Err_NONE && frame.renderResult == PF_Err_NONE && frame.output() != nullptr;
}

inline StressFigures runStress(const std::vector<FrameSpec>& mix, const RenderFrame& render, int threads,
                               int rendersPerThread, int window)
{
    StressFigures figures;
    std::vector<std::vector<std::uint8_t>> expected;
    for (const FrameSpec& spec : mix) {
        const std::unique_ptr<standin::FrameJob> frame = render(spec);
        if (!renderedOutput(*frame)) ++figures.serialFailures;
        expected.push_back(frame->output() != nullptr ? pixelBytes(*frame->output()) : std::vector<std::uint8_t>{});
    }
    if (figures.serialFailures != 0) return figures;

    std::atomic<int> started{0};
    std::atomic<int> failures{0};
    std::atomic<int> mismatches{0};
    std::atomic<std::int64_t> afterWindow{0};
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rendersPerThread; ++i) {
                // Neighbouring threads start on different frames and step through the mix at their own pace.
                const std::size_t k = static_cast<std::size_t>(t * 5 + i * 7) % mix.size();
                std::unique_ptr<standin::FrameJob> frame = render(mix[k]);
                if (!renderedOutput(*frame)) {
                    ++failures;
                } else if (pixelBytes(*frame->output()) != expected[k]) {
                    ++mismatches;
                }
                frame.reset();
                if (++started == window) afterWindow = residentBytes();
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    figures.renders = threads * rendersPerThread;
    figures.failures = failures.load();
    figures.mismatches = mismatches.load();
    figures.rendersPerSecond = seconds > 0.0 ? figures.renders / seconds : 0.0;
    figures.residentAfterWindow = afterWindow.load();
    figures.residentAtEnd = residentBytes();
    figures.peakResident = peakResidentBytes();
    return figures;
}

}  // namespace udn::test
