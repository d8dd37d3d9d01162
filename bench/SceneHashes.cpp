// Prints a hash of the frame that each benchmark scene renders, at every depth of the host render and through the
// frei0r plug-in's RGBA render, once per row kernel this processor runs: one `hash <scene>/<depth>/<kernel> <hex>`
// line each. Two builds give the same bits when their lines are equal, so a change meant to keep the output (a
// tidy, a speed-up) is checked against the build before it with `diff`.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "cpu/CpuRender.h"
#include "cpu/RowEvaluator.h"
#include "frei0r/RgbaRender.h"

namespace {

// 64-bit FNV-1a over the bytes: the same on every machine, and any changed bit changes it.
std::uint64_t fnv1a(const void* data, std::size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

using RenderFunction = PF_Err (*)(const PF_InData*, const PF_EffectWorld*, PF_EffectWorld*,
                                  const udn::FrameRequest&);

// The host render of the scene's whole frame; false when the render fails.
template <class Pixel>
bool hostHash(RenderFunction render, double maxValue, const udn_bench::Scene& scene, std::uint64_t& hash)
{
    using namespace udn_bench;
    const std::vector<Pixel> in = hostPicture<Pixel>(maxValue);
    // Filled with a pattern the render must overwrite, so a pixel it skips shows in the hash.
    std::vector<Pixel> out(in.size());
    std::memset(out.data(), 0xA5, out.size() * sizeof(Pixel));
    const A_long rowbytes = static_cast<A_long>(WIDTH * sizeof(Pixel));
    const PF_EffectWorld input{const_cast<Pixel*>(in.data()), rowbytes, WIDTH, HEIGHT};
    PF_EffectWorld output{out.data(), rowbytes, WIDTH, HEIGHT};
    if (render(nullptr, &input, &output, sceneRequest(scene)) != PF_Err_NONE) return false;
    hash = fnv1a(out.data(), out.size() * sizeof(Pixel));
    return true;
}

// The frei0r plug-in's render of the scene, the picture's bytes in frei0r's red, green, blue, alpha order.
bool frei0rHash(const udn_bench::Scene& scene, std::uint64_t& hash)
{
    using namespace udn_bench;
    const std::vector<PF_Pixel8> host = hostPicture<PF_Pixel8>(255.0);
    std::vector<std::uint32_t> in(host.size());
    std::vector<std::uint32_t> out(host.size(), 0xA5A5A5A5u);
    for (std::size_t i = 0; i < host.size(); ++i) {
        const unsigned char rgba[4] = {host[i].red, host[i].green, host[i].blue, host[i].alpha};
        std::memcpy(&in[i], rgba, 4);
    }
    udn::RgbaRender render;
    if (!render.render(sceneParams(scene), 0.0, WIDTH, HEIGHT, in.data(), out.data())) return false;
    hash = fnv1a(out.data(), out.size() * sizeof(std::uint32_t));
    return true;
}

}  // namespace

int main()
{
    using namespace udn_bench;
    const Scene scenes[] = {LOW_BILINEAR, MEDIUM_BICUBIC, HIGH_BICUBIC, MEDIUM_BICUBIC_PINNED, STILL};
    int failures = 0;
    for (const udn::RowKernel kernel : udn::rowKernels()) {
        const char* kernelName = udn::rowKernelName(kernel);
        if (const char* missing = udn::rowKernelMissing(kernel)) {
            std::printf("kernel %s skipped: %s\n", kernelName, missing);
            continue;
        }
        if (!udn::selectRowKernel(kernel)) {
            std::printf("kernel %s not selected\n", kernelName);
            ++failures;
            continue;
        }
        for (const Scene& scene : scenes) {
            struct Depth {
                const char* name;
                bool (*hash)(const Scene&, std::uint64_t&);
            };
            const Depth depths[] = {
                {"float", [](const Scene& s, std::uint64_t& h) {
                     return hostHash<PF_PixelFloat>(&udn::renderCpu32, 1.0, s, h); }},
                {"16bit", [](const Scene& s, std::uint64_t& h) {
                     return hostHash<PF_Pixel16>(&udn::renderCpu16, 32768.0, s, h); }},
                {"8bit", [](const Scene& s, std::uint64_t& h) {
                     return hostHash<PF_Pixel8>(&udn::renderCpu8, 255.0, s, h); }},
                {"frei0r", &frei0rHash},
            };
            for (const Depth& depth : depths) {
                std::uint64_t hash = 0;
                const std::string name = std::string(scene.name) + "/" + depth.name + "/" + kernelName;
                if (!depth.hash(scene, hash)) {
                    std::printf("hash %s render failed\n", name.c_str());
                    ++failures;
                    continue;
                }
                std::printf("hash %s %016llx\n", name.c_str(), static_cast<unsigned long long>(hash));
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
