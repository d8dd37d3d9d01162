// OpenFX actions from arbitrary bytes, through the stand-in OpenFX host and the built bundle's entry: hosts with
// and without suites, actions in any order (instances before a description, renders before images), parameter
// values of any bit pattern, missing and malformed properties, images of every depth, layout and size (null data,
// negative row bytes, rows too close), windows and scales of any value, aborts. Every answer must be a status the
// standard defines, every image taken must be released, and nothing may be written outside an image (the
// sanitizers see the stand-in's exactly sized buffers).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "standin/ofx/OfxStandinHost.h"

namespace {

using udn_fuzz::FuzzInput;
namespace sx = udn::standin::ofx;

constexpr int MAX_SIDE = 24;
constexpr int MAX_OPS = 24;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "OpenFX entry fuzzer: %s\n", what.c_str());
    std::abort();
}

// One host per kind, made once: the plug-in keeps what each host gave it for the process.
sx::Host& hostOfKind(int kind)
{
    static std::unique_ptr<sx::Host> hosts[4];
    if (!hosts[kind]) {
        sx::HostOptions o;
        o.threadSuite = (kind & 1) == 0;
        o.messageSuite = (kind & 2) == 0 ? 2 : 1;
        o.cpus = kind == 3 ? 1 : 3;
        hosts[kind] = std::make_unique<sx::Host>(o);
        hosts[kind]->load(UDN_OFX_BINARY);
    }
    return *hosts[kind];
}

int side(FuzzInput& in)
{
    return in.below(MAX_SIDE + 1);
}

std::shared_ptr<sx::Image> imageFrom(FuzzInput& in)
{
    static const char* const depths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat, "OfxBitDepthHalf"};
    static const char* const components[] = {kOfxImageComponentRGBA, kOfxImageComponentRGB, "OfxImageComponentAlpha"};
    static const char* const premultiplication[] = {kOfxImageUnPreMultiplied, kOfxImagePreMultiplied, kOfxImageOpaque};
    const int x1 = in.below(9) - 4;
    const int y1 = in.below(9) - 4;
    const OfxRectI bounds{x1, y1, x1 + side(in), y1 + side(in)};
    const char* depth = depths[in.below(4)];
    const char* comps = components[in.below(3)];
    // The stand-in sizes storage for the depths it knows; an unknown one is sized as float, the largest.
    auto image = sx::makeImage(bounds, depth, comps, in.below(2) == 1, in.below(5) * 4, premultiplication[in.below(3)]);
    for (unsigned char& b : image->storage) b = in.byte();
    switch (in.below(8)) {
    case 0: image->props.values.erase(kOfxImagePropData); break;
    case 1: image->props.set(kOfxImagePropData, {static_cast<void*>(nullptr)}); break;
    case 2: {
        // Rows closer than a row of pixels, which the plug-in must refuse; any other lie about the layout is one
        // no plug-in could see.
        const int row = std::abs(image->props.getInt(kOfxImagePropRowBytes));
        const int closer = row > 0 ? in.below(row < 256 ? row : 256) : 0;
        image->props.set(kOfxImagePropRowBytes, {in.below(2) == 0 ? closer : -closer});
        break;
    }
    case 3: image->props.set(kOfxImagePropRegionOfDefinition, {in.int32() % 64, in.int32() % 64, in.int32() % 64, in.int32() % 64}); break;
    case 4: image->props.set(kOfxImagePropPixelAspectRatio, {in.real()}); break;
    default: break;
    }
    return image;
}

void checkStatus(OfxStatus status, const char* action)
{
    if (status < kOfxStatOK || status > kOfxStatReplyDefault) fail(std::string(action) + " answered " + std::to_string(status));
}

void runCase(FuzzInput& in)
{
    sx::Host& host = hostOfKind(in.below(4));
    std::unique_ptr<sx::Effect> instance;
    sx::Effect* descriptor = nullptr;
    const auto call = [&](const char* action, sx::Effect* e, sx::PropertySet* a, sx::PropertySet* o) {
        checkStatus(host.call(action, e, a, o), action);
    };
    for (int op = 0; op < MAX_OPS && !in.empty(); ++op) {
        sx::PropertySet args;
        sx::PropertySet out;
        args.set(kOfxPropTime, {in.real()});
        args.set(kOfxImageEffectPropRenderScale, {in.below(3) == 0 ? in.real() : 1.0, in.below(3) == 0 ? in.real() : 1.0});
        if (in.below(6) == 0) args.values.erase(kOfxPropTime);
        switch (in.below(14)) {
        case 0: call(kOfxActionLoad, nullptr, nullptr, nullptr); break;
        case 1: call(kOfxActionUnload, nullptr, nullptr, nullptr); break;
        case 2: descriptor = &host.describe(); break;
        case 3:
            if (descriptor != nullptr) instance = host.createInstance(*descriptor);
            break;
        case 4:
            if (instance) call(kOfxActionDestroyInstance, instance.get(), nullptr, nullptr);
            instance.reset();
            break;
        case 5:
            if (instance && !instance->params.params.empty()) {
                auto& params = instance->params.params;
                sx::Param& p = *params[static_cast<std::size_t>(in.below(static_cast<int>(params.size())))];
                const double v = in.below(2) == 0 ? in.real() : in.below(20) - 2;
                p.value[0] = v;
                p.value[1] = in.real();
            }
            break;
        case 6:
            if (instance && !instance->params.params.empty()) {
                auto& params = instance->params.params;
                params.erase(params.begin() + in.below(static_cast<int>(params.size())));
            }
            break;
        case 7:
            if (instance && instance->clips.size() == 2) {
                sx::Clip& clip = *instance->clips[static_cast<std::size_t>(in.below(2))];
                clip.image = in.below(6) == 0 ? nullptr : imageFrom(in);
                clip.regionOfDefinition = OfxRectD{in.below(9) - 4.0, in.below(9) - 4.0, double(side(in)), double(side(in))};
            }
            break;
        case 8: {
            const int x1 = in.below(40) - 20;
            const int y1 = in.below(40) - 20;
            args.set(kOfxImageEffectPropRenderWindow, {x1, y1, x1 + in.below(50), y1 + in.below(50)});
            if (in.below(8) == 0) args.set(kOfxImageEffectPropRenderWindow, {in.int32(), in.int32(), in.int32(), in.int32()});
            call(kOfxImageEffectActionRender, instance.get(), &args, nullptr);
            break;
        }
        case 9: call(kOfxImageEffectActionGetRegionOfDefinition, instance.get(), &args, &out); break;
        case 10:
            args.set(kOfxImageEffectPropRegionOfInterest, {in.real(), in.real(), in.real(), in.real()});
            call(kOfxImageEffectActionGetRegionsOfInterest, instance.get(), &args, &out);
            break;
        case 11: call(kOfxImageEffectActionIsIdentity, instance.get(), &args, &out); break;
        case 12:
            args.set(kOfxPropType, {std::string(in.below(2) == 0 ? kOfxTypeParameter : "OfxTypeClip")});
            call(kOfxActionInstanceChanged, instance.get(), &args, &out);
            call(kOfxImageEffectActionGetClipPreferences, instance.get(), &args, &out);
            break;
        case 13:
            if (instance) {
                instance->aborted = in.below(4) == 0 ? 1 : 0;
                instance->props.set(kOfxImageEffectPropFrameRate, {in.real()});
            }
            break;
        }
        if (instance) {
            for (const auto& clip : instance->clips) {
                if (clip->image && clip->image->held.load() != 0) fail("an image was not released");
            }
        }
    }
    if (instance) call(kOfxActionDestroyInstance, instance.get(), nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    runCase(in);
    return 0;
}
