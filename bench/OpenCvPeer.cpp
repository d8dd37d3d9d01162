// The OpenCV peer: the same sine displacement as a pair of float maps, computed per pixel, then cv::remap of the
// float BGRA frame with INTER_LINEAR or INTER_CUBIC and a transparent border, at 1 and 2 OpenCV threads. The map is
// part of each timed frame, as the displacement is part of ours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/BenchScene.h"

namespace udn_bench {
namespace {

// Sample position of output pixel (x, y): its centre moved against the wave's displacement, the convention of
// the engine (pixel centres on integers in the maps, displacement evaluated at the centre, x + 0.5).
void sineMaps(const UDNFrame& f, cv::Mat& mapX, cv::Mat& mapY)
{
    cv::parallel_for_(cv::Range(0, HEIGHT), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            float* mx = mapX.ptr<float>(y);
            float* my = mapY.ptr<float>(y);
            const float ry = static_cast<float>(y) + 0.5f - f.startY;
            for (int x = 0; x < WIDTH; ++x) {
                const float rx = static_cast<float>(x) + 0.5f - f.startX;
                const float cyc = (rx * f.dirX + ry * f.dirY) * f.invWidth + f.phaseFrac;
                const float d = f.height * std::sin(6.28318530717958648f * cyc);
                mx[x] = static_cast<float>(x) - d * f.nrmX;
                my[x] = static_cast<float>(y) - d * f.nrmY;
            }
        }
    });
}

void remapFrame(benchmark::State& state, int interpolation, int threads)
{
    const std::vector<udn_f4> picture = floatPicture();
    const cv::Mat input(HEIGHT, WIDTH, CV_32FC4, const_cast<udn_f4*>(picture.data()));
    cv::Mat output(HEIGHT, WIDTH, CV_32FC4);
    cv::Mat mapX(HEIGHT, WIDTH, CV_32FC1);
    cv::Mat mapY(HEIGHT, WIDTH, CV_32FC1);
    const UDNFrame frame = sceneFrame(MEDIUM_BICUBIC);
    const int previousThreads = cv::getNumThreads();
    cv::setNumThreads(threads);
    const double startMs = processCpuMilliseconds();
    for (auto _ : state) {
        sineMaps(frame, mapX, mapY);
        cv::remap(input, output, mapX, mapY, interpolation, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::DoNotOptimize(output.data);
        benchmark::ClobberMemory();
    }
    reportCpuTime(state, startMs);
    cv::setNumThreads(previousThreads);
}

}  // namespace

std::string registerOpenCvPeer()
{
    for (int threads : {1, 2}) {
        const std::string suffix = "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(("opencv/remap_linear" + suffix).c_str(), remapFrame, cv::INTER_LINEAR, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("opencv/remap_cubic" + suffix).c_str(), remapFrame, cv::INTER_CUBIC, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return std::string();
}

}  // namespace udn_bench
