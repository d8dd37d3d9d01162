// A small frei0r host that calls the plug-in from its main program, as an ffmpeg with libavfilter linked in does.
// Built twice: as ffmpeg_g, which carries a function only libavfilter defines and exports it, and as
// ffmpeg-6.1, which carries none. It renders one frame at host time 250 with Time Unit auto and prints the
// unit the plug-in took: "milliseconds" when the frame equals the one at 0.25 seconds, "seconds" when it
// equals the one at 250 seconds. Usage: HOST PLUGIN.so
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#ifdef UDN_CARRIES_AVFILTER
// libavfilter's version function, as a static ffmpeg links it in.
extern "C" __attribute__((visibility("default"), used)) unsigned avfilter_version(void)
{
    return 0;
}
#endif

namespace {

constexpr unsigned SIZE = 32;

struct Plugin {
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*);
};

// Frame at host time `time`, with the Time Unit word `unit` (null: auto).
std::vector<std::uint32_t> frame(const Plugin& p, double time, const char* unit)
{
    std::vector<std::uint32_t> in(SIZE * SIZE);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xff000000u;
    std::vector<std::uint32_t> out(in.size());
    f0r_instance_t instance = p.construct(SIZE, SIZE);
    double height = 0.3;
    p.setParam(instance, &height, 1);
    if (unit != nullptr) {
        f0r_param_string word = const_cast<char*>(unit);
        p.setParam(instance, &word, 20);
    }
    p.update(instance, time, in.data(), out.data());
    p.destruct(instance);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    Plugin p{};
    p.construct = reinterpret_cast<decltype(p.construct)>(dlsym(handle, "f0r_construct"));
    p.destruct = reinterpret_cast<decltype(p.destruct)>(dlsym(handle, "f0r_destruct"));
    p.setParam = reinterpret_cast<decltype(p.setParam)>(dlsym(handle, "f0r_set_param_value"));
    p.update = reinterpret_cast<decltype(p.update)>(dlsym(handle, "f0r_update"));
    if (p.construct == nullptr || p.destruct == nullptr || p.setParam == nullptr || p.update == nullptr) return 2;
    const std::vector<std::uint32_t> automatic = frame(p, 250.0, nullptr);
    if (automatic == frame(p, 0.25, "seconds")) {
        std::puts("milliseconds");
    } else if (automatic == frame(p, 250.0, "seconds")) {
        std::puts("seconds");
    } else {
        std::puts("neither");
    }
    return 0;
}
