// Whatever the host hands over, the plug-in answers a status and never crashes; a render that fails leaves the
// output as it was, releases every image it took and says why in one message. Also the actions about regions:
// what the source must hold for a window, what the output can cover, and when nothing changes.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/ofx/OfxTestPlugin.h"

namespace udn {
namespace {

using test::OfxTestPlugin;
namespace sx = standin::ofx;

// The source and output rectangle of the cases below, matching the 24 by 16 test picture. Its left
// edge of 0 also matters to the misuse loop, which takes any other value as a sign that a case has
// altered the output's bounds.
const OfxRectI BOUNDS{0, 0, 24, 16};

// One way for a host to go wrong, with the answer expected from the render action.
struct Misuse {
    const char* name;
    // Runs after the images are set and the arguments built, just before the render, so it can
    // spoil either.
    std::function<void(OfxTestPlugin&, sx::PropertySet& args)> apply;
    OfxStatus status;
    bool written;  // the output changed (a render that succeeded)
};

// Changes the image in place, so a copy of the clip's image pointer sees the change too. The clip
// must still have its image.
void setImageProp(sx::Clip& clip, const char* name, std::vector<sx::Value> v)
{
    clip.image->props.set(name, std::move(v));
}

// The statuses follow a pattern: a missing window or time is a bad value, a missing image or an
// abort is a plain failure, and an image whose data, format or bounds cannot be used is
// unsupported. Row bytes of -8, for instance, are far too few for 24 pixels. A missing or
// senseless scale, a missing parameter and odd windows still end in OK, and an empty or outside
// window writes nothing.
const Misuse MISUSES[] = {
    {"no render window", [](OfxTestPlugin&, sx::PropertySet& a) { a.values.erase(kOfxImageEffectPropRenderWindow); },
     kOfxStatErrValue, false},
    {"no time", [](OfxTestPlugin&, sx::PropertySet& a) { a.values.erase(kOfxPropTime); }, kOfxStatErrValue, false},
    {"no render scale", [](OfxTestPlugin&, sx::PropertySet& a) { a.values.erase(kOfxImageEffectPropRenderScale); },
     kOfxStatOK, true},
    {"no output image", [](OfxTestPlugin& p, sx::PropertySet&) { p.outputClip().image = nullptr; }, kOfxStatFailed,
     false},
    {"no source image", [](OfxTestPlugin& p, sx::PropertySet&) { p.source().image = nullptr; }, kOfxStatFailed, false},
    {"null source data",
     [](OfxTestPlugin& p, sx::PropertySet&) { setImageProp(p.source(), kOfxImagePropData, {static_cast<void*>(nullptr)}); },
     kOfxStatErrUnsupported, false},
    {"no output bounds", [](OfxTestPlugin& p, sx::PropertySet&) { p.outputClip().image->props.values.erase(kOfxImagePropBounds); },
     kOfxStatErrUnsupported, false},
    {"half floats",
     [](OfxTestPlugin& p, sx::PropertySet&) { setImageProp(p.source(), kOfxImageEffectPropPixelDepth, {std::string("OfxBitDepthHalf")}); },
     kOfxStatErrUnsupported, false},
    {"alpha only",
     [](OfxTestPlugin& p, sx::PropertySet&) {
         // Spoils the output's format, where the half-float case spoils the source's, so both
         // images' formats are covered.
         setImageProp(p.outputClip(), kOfxImageEffectPropComponents, {std::string("OfxImageComponentAlpha")});
     },
     kOfxStatErrUnsupported, false},
    {"rows closer than a row of pixels",
     [](OfxTestPlugin& p, sx::PropertySet&) { setImageProp(p.source(), kOfxImagePropRowBytes, {-8}); },
     kOfxStatErrUnsupported, false},
    {"inverted bounds",
     [](OfxTestPlugin& p, sx::PropertySet&) { setImageProp(p.outputClip(), kOfxImagePropBounds, {24, 16, 0, 0}); },
     kOfxStatErrUnsupported, false},
    {"bounds beyond 32 bits of pixels",
     [](OfxTestPlugin& p, sx::PropertySet&) { setImageProp(p.source(), kOfxImagePropBounds, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}); },
     kOfxStatErrUnsupported, false},
    {"empty window",
     [](OfxTestPlugin&, sx::PropertySet& a) { a.set(kOfxImageEffectPropRenderWindow, {5, 5, 5, 9}); }, kOfxStatOK, false},
    {"window outside the output",
     [](OfxTestPlugin&, sx::PropertySet& a) { a.set(kOfxImageEffectPropRenderWindow, {100, 100, 200, 200}); },
     kOfxStatOK, false},
    {"window of every coordinate",
     [](OfxTestPlugin&, sx::PropertySet& a) { a.set(kOfxImageEffectPropRenderWindow, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}); },
     kOfxStatOK, true},
    {"render scale of zero and NaN",
     [](OfxTestPlugin&, sx::PropertySet& a) { a.set(kOfxImageEffectPropRenderScale, {0.0, 0.0 / 0.0}); }, kOfxStatOK,
     true},
    {"aborted", [](OfxTestPlugin& p, sx::PropertySet&) { p.instance->aborted = 1; }, kOfxStatFailed, false},
    {"a parameter the host lost",
     [](OfxTestPlugin& p, sx::PropertySet&) {
         // Taken by reference, so the parameter disappears from the instance itself and not from a
         // copy.
         auto& params = p.instance->params.params;
         params.erase(params.begin());
     },
     kOfxStatOK, true},
};

TEST(OfxHostMisuse, EveryCaseAStatusAndNoHalfWrittenFrame)
{
    const std::vector<std::uint8_t> in = test::testPicture(24, 16);
    for (const Misuse& m : MISUSES) {
        SCOPED_TRACE(m.name);
        // A new plug-in for each case, so that neither the damage nor the messages carry over into
        // the next.
        OfxTestPlugin p;
        p.setImages(BOUNDS, in, true);
        // These copies keep both images alive when a case takes one away from its clip, so their
        // hold counts can still be read after the render.
        auto keptSource = p.source().image;
        auto keptOutput = p.outputClip().image;
        // Taken before the case is applied, while the output image is still whole.
        const std::vector<std::uint8_t> before = p.output();
        sx::PropertySet args = sx::renderArgs(1, BOUNDS);
        m.apply(p, args);
        EXPECT_EQ(p.host->call(kOfxImageEffectActionRender, p.instance.get(), &args), m.status);
        // Every image the render fetched must have been given back, whether it succeeded or not.
        EXPECT_EQ(keptSource->held.load(), 0);
        EXPECT_EQ(keptOutput->held.load(), 0);
        // The pixels are compared only if the output image is still there with usable bounds. The
        // inverted bounds start at 24, not 0, so that case is left out along with the missing
        // image and the missing bounds.
        if (p.outputClip().image && p.outputClip().image->props.has(kOfxImagePropBounds) &&
            p.outputClip().image->props.getInt(kOfxImagePropBounds, 0) == 0) {
            // Works both ways: a successful render must change the output, and a failed or empty
            // one must leave every byte alone.
            EXPECT_EQ(p.output() != before, m.written);
        }
        // An abort and a missing image share kOfxStatFailed, yet only the missing image deserves a
        // message, since the host asked for the abort itself. That status is therefore left out
        // here and sorted by name in the next condition.
        const bool failed = m.status != kOfxStatOK && m.status != kOfxStatFailed;
        if (failed || (m.status == kOfxStatFailed && std::string(m.name) != "aborted")) {
            // Fatal on a mismatch, because the next check reads the first message.
            ASSERT_EQ(p.instance->messages.size(), 1u);
            EXPECT_NE(p.instance->messages[0].find("Undulon: the frame was not rendered"), std::string::npos)
                << p.instance->messages[0];
        } else {
            EXPECT_TRUE(p.instance->messages.empty());
        }
    }
}

TEST(OfxHostMisuse, HostsWithoutSuitesOrHandles)
{
    // Without the property, image effect or parameter suite nothing can be described: the load says so.
    for (int missing = 0; missing < 3; ++missing) {
        sx::HostOptions o;
        // Exactly one suite is missing in each round: 0 the property suite, 1 the image effect
        // suite, 2 the parameter suite.
        o.propertySuite = missing != 0;
        o.effectSuite = missing != 1;
        o.parameterSuite = missing != 2;
        sx::Host host(o);
        host.load(UDN_OFX_BINARY);
        EXPECT_EQ(host.call(kOfxActionLoad, nullptr), kOfxStatErrMissingHostFeature) << missing;
        // The handle is null as well, but the missing suite is what gets reported.
        EXPECT_EQ(host.call(kOfxActionDescribe, nullptr), kOfxStatErrMissingHostFeature) << missing;
    }
    // Without threads or messages it renders on its own threads, the same picture.
    const std::vector<std::uint8_t> in = test::testPicture(24, 16);
    // The reference picture, from a host with its default options; it also serves for the handle
    // checks at the end.
    OfxTestPlugin full;
    full.setImages(BOUNDS, in, false);
    ASSERT_EQ(full.render(2, BOUNDS), kOfxStatOK);
    sx::HostOptions bare;
    bare.threadSuite = false;
    bare.messageSuite = 0;
    OfxTestPlugin plain(bare);
    plain.setImages(BOUNDS, in, false);
    ASSERT_EQ(plain.render(2, BOUNDS), kOfxStatOK);
    EXPECT_EQ(plain.output(), full.output());
    // Instance actions without an instance, and no action at all.
    EXPECT_EQ(full.host->call(kOfxImageEffectActionRender, nullptr), kOfxStatErrBadHandle);
    // Calls the entry point directly to pass a null action. The instance is valid here, so the
    // status comes from the action alone.
    EXPECT_EQ(full.host->plugin().mainEntry(nullptr, full.instance.get(), nullptr, nullptr), kOfxStatErrBadHandle);
    // An unknown action is no error: the default reply tells the host that the plug-in did not
    // handle it.
    EXPECT_EQ(full.host->call("OfxActionNobodyDefined", full.instance.get()), kOfxStatReplyDefault);
    // A valid instance but no argument sets: the plug-in leaves the region to the host's default.
    EXPECT_EQ(full.host->call(kOfxImageEffectActionGetRegionsOfInterest, full.instance.get()), kOfxStatReplyDefault);
}

// The arguments the region and identity tests share, at full scale; each caller adds its own
// region or window if the action needs one.
sx::PropertySet regionArgs(double time)
{
    sx::PropertySet args;
    args.set(kOfxPropTime, {time});
    args.set(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    return args;
}

// The window lies near one edge at a time because a mix-up between y up and y down would give the
// region at the opposite edge, which a window in the middle would not reveal.
TEST(OfxRegions, TheSourceAWindowNeedsLiesAroundItNotMirrored)
{
    OfxTestPlugin p;
    p.setImages({0, 0, 200, 100}, test::testPicture(200, 100), false);
    sx::setParam(*p.instance, "direction", 0);  // the wave travels up: pixels move sideways
    sx::setParam(*p.instance, "wave_height", 20);
    const auto roi = [&](const OfxRectI& asked) {
        sx::PropertySet args = regionArgs(0);
        args.set(kOfxImageEffectPropRegionOfInterest, {double(asked.x1), double(asked.y1), double(asked.x2), double(asked.y2)});
        sx::PropertySet out;
        EXPECT_EQ(p.host->call(kOfxImageEffectActionGetRegionsOfInterest, p.instance.get(), &args, &out), kOfxStatOK);
        // The result's property name is a fixed prefix followed by the name of the clip.
        const std::string name = "OfxImageClipPropRoI_Source";
        return OfxRectD{out.getDouble(name, 0), out.getDouble(name, 1), out.getDouble(name, 2), out.getDouble(name, 3)};
    };
    // The top rows (y up): what they need lies at the top too, grown by the wave's height and a sampling margin.
    const OfxRectD top = roi({50, 90, 60, 100});
    // A wave height of 20 around x 50 to 60 needs at least 30 to 80.
    EXPECT_LE(top.x1, 30);
    EXPECT_GE(top.x2, 80);
    // In y, 90 to 100 grows to at least 70 to 120, and the limits of 60 and 130 keep the extra
    // margin below 10. The region may reach past the layer's top at 100; it is not cut to the
    // source.
    EXPECT_LE(top.y1, 70);
    EXPECT_GT(top.y1, 60);
    EXPECT_GE(top.y2, 120);
    EXPECT_LT(top.y2, 130);
    const OfxRectD bottom = roi({50, 0, 60, 10});
    // Here 0 to 10 grows to -20 to 30, plus the margin. Had y been flipped, the region would lie
    // near 100 instead.
    EXPECT_LT(bottom.y1, -20);
    EXPECT_LT(bottom.y2, 40);
}

TEST(OfxRegions, TheOutputCoversTheLayerOrWhatTheWaveAdds)
{
    OfxTestPlugin p;
    // A layer away from the origin, so that an answer measured from 0, 0 would be noticed.
    p.setImages({10, 20, 110, 70}, test::testPicture(100, 50), false);
    sx::setParam(*p.instance, "direction", 90);  // travels right: pixels move up and down
    sx::setParam(*p.instance, "wave_height", 15);
    const auto rod = [&]() {
        sx::PropertySet args = regionArgs(0);
        sx::PropertySet out;
        EXPECT_EQ(p.host->call(kOfxImageEffectActionGetRegionOfDefinition, p.instance.get(), &args, &out), kOfxStatOK);
        const char* name = kOfxImageEffectPropRegionOfDefinition;
        return OfxRectD{out.getDouble(name, 0), out.getDouble(name, 1), out.getDouble(name, 2), out.getDouble(name, 3)};
    };
    const OfxRectD grown = rod();
    // The pixels move only up and down, so the sides stay exactly where the layer's are.
    EXPECT_EQ(grown.x1, 10);
    EXPECT_EQ(grown.x2, 110);
    // At least the wave height is added at each end: 5 and 85. The inequalities leave room for a
    // margin.
    EXPECT_LE(grown.y1, 20 - 15);
    EXPECT_GE(grown.y2, 70 + 15);
    sx::setParam(*p.instance, "expand_layer_bounds", 0);
    // Without expansion the answer is the layer itself, to the exact number.
    const OfxRectD kept = rod();
    EXPECT_EQ(kept.x1, 10);
    EXPECT_EQ(kept.y1, 20);
    EXPECT_EQ(kept.x2, 110);
    EXPECT_EQ(kept.y2, 70);
}

TEST(OfxRegions, IdentityOnlyWhereTheFrameCannotChange)
{
    OfxTestPlugin p;
    p.setImages({0, 0, 30, 20}, test::testPicture(30, 20), false);
    const auto identity = [&]() {
        sx::PropertySet args = regionArgs(7);
        args.set(kOfxImageEffectPropRenderWindow, {0, 0, 30, 20});
        sx::PropertySet out;
        const OfxStatus st = p.host->call(kOfxImageEffectActionIsIdentity, p.instance.get(), &args, &out);
        // Only an identity reply has to name the clip and time to take the frame from. The time
        // must be the 7 that was asked for.
        if (st == kOfxStatOK) {
            EXPECT_EQ(out.getString(kOfxPropName), "Source");
            EXPECT_EQ(out.getDouble(kOfxPropTime), 7.0);
        }
        return st;
    };
    // The default wave height is not zero, so the frame has to be rendered.
    EXPECT_EQ(identity(), kOfxStatReplyDefault);
    sx::setParam(*p.instance, "wave_height", 0);
    EXPECT_EQ(identity(), kOfxStatOK);
    sx::setParam(*p.instance, "pinning", 1);
    sx::setParam(*p.instance, "show_falloff", 1);
    // The wave height is still 0 here, so no pixel moves.
    EXPECT_EQ(identity(), kOfxStatReplyDefault) << "the falloff overlay still draws";
}

}  // namespace
}  // namespace udn
