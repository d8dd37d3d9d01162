// udn-ofx-probe BINARY OUT_DIR: loads the OpenFX plug-in into the stand-in OpenFX host, lists it, describes it
// and renders the same frames at 8 bits and float, writing what it learnt and the frames' bytes into OUT_DIR. Built
// for Windows and for this system from this one source: the Windows check runs both and compares the files.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "standin/ofx/OfxStandinHost.h"

namespace {

namespace sx = udn::standin::ofx;

// A frame is 83 * 47 = 3901 pixels, so its four channels take 15604 bytes at 8 bits and 62416 in
// float, before any row padding.
constexpr int WIDTH = 83;
constexpr int HEIGHT = 47;

// A failed open leaves the stream in its failed state, so the single test after the write also
// catches a path that cannot be opened. The folder must already exist, since a stream does not
// create one.
void write(const std::string& path, const void* bytes, std::size_t size)
{
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!file) throw std::runtime_error("cannot write " + path);
}

// Every byte of the picture from a fixed generator, so both builds see the same source.
std::uint8_t pictureByte(std::uint32_t& state)
{
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend on the
    // compiler. From the seed 2024 the first state is 87935527, whose top byte is 5. The low bits
    // of such a generator repeat after short cycles, hence the shift.
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(state >> 24);
}

// Each call makes and destroys its own instance, so nothing set for one depth carries over to the
// next. The render's answer goes out through status, and the output bytes are returned even when
// it reports an error.
std::vector<std::uint8_t> renderFrame(sx::Host& host, sx::Effect& descriptor, const char* depth, OfxStatus& status)
{
    std::unique_ptr<sx::Effect> e = host.createInstance(descriptor);
    sx::setParam(*e, "wave_type", 2);
    sx::setParam(*e, "wave_height", 11.5);
    sx::setParam(*e, "direction", 35);
    sx::setParam(*e, "pinning", 11);
    sx::setParam(*e, "start_point", 0.3, 0.6);
    sx::setParam(*e, "falloff_length", 25);
    sx::setParam(*e, "antialiasing", 2);
    sx::setParam(*e, "frame_rate", 24);
    const OfxRectI bounds{0, 0, WIDTH, HEIGHT};
    auto in = sx::makeImage(bounds, depth, kOfxImageComponentRGBA, true);
    const bool isFloat = std::strcmp(depth, kOfxBitDepthFloat) == 0;
    // The seed restarts on each call, so both depths draw the same byte sequence: a byte v becomes
    // v in one frame and v / 255 in the other.
    std::uint32_t state = 2024u;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            unsigned char* p = sx::pixelAddress(*in, x, y);
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t v = pictureByte(state);
                if (isFloat) {
                    const float f = static_cast<float>(v) / 255.0f;
                    // The pixel is addressed as plain bytes, so the float is copied in rather than
                    // stored through a cast pointer, which would break aliasing rules.
                    std::memcpy(p + 4 * c, &f, 4);
                } else {
                    p[c] = v;
                }
            }
        }
    }
    e->clip(kOfxImageEffectSimpleSourceClipName)->image = in;
    e->clip(kOfxImageEffectSimpleSourceClipName)->regionOfDefinition = OfxRectD{0, 0, WIDTH, HEIGHT};
    auto out = sx::makeImage(bounds, depth, kOfxImageComponentRGBA, true);
    e->clip(kOfxImageEffectOutputClipName)->image = out;
    sx::PropertySet args = sx::renderArgs(7, bounds);
    status = host.call(kOfxImageEffectActionRender, e.get(), &args);
    // The instance is destroyed whatever the render answered, and before the output image is
    // copied out; out keeps that image alive.
    host.call(kOfxActionDestroyInstance, e.get());
    return out->storage;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: udn-ofx-probe BINARY OUT_DIR\n");
        return 2;
    }
    try {
        const std::string outDir = argv[2];
        sx::Host host;
        host.load(argv[1]);
        std::string said;
        const OfxPlugin& plugin = host.plugin();
        said += std::string("plugin ") + plugin.pluginApi + " " + std::to_string(plugin.apiVersion) + " " +
                plugin.pluginIdentifier + " " + std::to_string(plugin.pluginVersionMajor) + "." +
                std::to_string(plugin.pluginVersionMinor) + "\n";
        said += "load " + std::to_string(host.call(kOfxActionLoad, nullptr)) + "\n";
        OfxStatus described = 0;
        OfxStatus inContext = 0;
        sx::Effect& descriptor = host.describe(&described, &inContext);
        said += "describe " + std::to_string(described) + " " + std::to_string(inContext) + "\n";
        for (const auto& p : descriptor.params.params) said += "param " + p->name + " " + p->type + "\n";
        // The depth's own string selects the pixel type, labels the answer line and names the
        // file, as in OfxBitDepthByte.bin. WindowsOfxTest looks for exactly these names.
        for (const char* depth : {kOfxBitDepthByte, kOfxBitDepthFloat}) {
            OfxStatus status = kOfxStatErrUnknown;
            const std::vector<std::uint8_t> frame = renderFrame(host, descriptor, depth, status);
            // A failed render is recorded here as a non-zero number and does not stop the run, so
            // the next depth is still tried.
            said += std::string("render ") + depth + " " + std::to_string(status) + "\n";
            write(outDir + "/" + depth + ".bin", frame.data(), frame.size());
        }
        said += "unload " + std::to_string(host.call(kOfxActionUnload, nullptr)) + "\n";
        // Written last: an exception in any earlier step ends the run with exit code 1 before this
        // run's answers are stored.
        write(outDir + "/answers.txt", said.data(), said.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "udn-ofx-probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
