// What a host learns of the plug-in before rendering: its identity, and every control as an OpenFX parameter with
// its type, range, default, choices, script name, hint and group, in the panel's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/Controls.h"
#include "tests/ofx/OfxTestPlugin.h"

namespace udn {
namespace {

using test::OfxTestPlugin;
namespace sx = standin::ofx;

// Checks the identity in two places: the OfxPlugin struct the binary hands out, and the property
// set the plug-in fills in on its descriptor. The strings are spelled out rather than taken from
// constants because hosts recognise a plug-in by its identifier and major version, so a change to
// either would have to show up here.
TEST(OfxDescribe, OneImageEffectWithItsIdentity)
{
    OfxTestPlugin p;
    const OfxPlugin& plugin = p.host->plugin();
    EXPECT_STREQ(plugin.pluginApi, "OfxImageEffectPluginAPI");
    EXPECT_EQ(plugin.apiVersion, 1);
    EXPECT_STREQ(plugin.pluginIdentifier, "example.undulon.Undulon");
    EXPECT_EQ(plugin.pluginVersionMajor, 1u);
    EXPECT_EQ(plugin.pluginVersionMinor, 0u);
    const sx::PropertySet& d = p.descriptor->props;
    EXPECT_EQ(d.getString(kOfxPropLabel), "Undulon");
    EXPECT_EQ(d.getString(kOfxImageEffectPluginPropGrouping), "Distort");
    EXPECT_EQ(d.getString(kOfxImageEffectPropSupportedContexts, 0), "OfxImageEffectContextFilter");
    EXPECT_EQ(d.getString(kOfxImageEffectPropSupportedContexts, 1), "OfxImageEffectContextGeneral");
    // Only the number of pixel depths is checked here, not which ones they are.
    ASSERT_EQ(d.count(kOfxImageEffectPropSupportedPixelDepths), 3u);
    EXPECT_EQ(d.getString(kOfxImageEffectPluginRenderThreadSafety), "OfxImageEffectRenderFullySafe");
    // Fatal on a mismatch, because the lines below index both clips; their order is part of the
    // expectation.
    ASSERT_EQ(p.descriptor->clips.size(), 2u);
    EXPECT_EQ(p.descriptor->clips[0]->name, "Source");
    EXPECT_EQ(p.descriptor->clips[1]->name, "Output");
    EXPECT_EQ(p.descriptor->clips[0]->props.getString(kOfxImageEffectPropSupportedComponents, 0),
              "OfxImageComponentRGBA");
}

// One row per parameter, compared field by field in EveryControlAsItsOpenFxParameter. A row's
// place in the table is also the parameter's place in the panel.
struct Expected {
    const char* script;
    const char* type;
    std::vector<double> dephault;  // a choice's index, a boolean 0 or 1, a position's x and y
    std::vector<double> range;     // min, max, display min, display max; empty where the host's own stands
    // In index order, so the first option is choice 0. Empty for every other type, and such a
    // parameter must then carry no options at all.
    std::vector<std::string> options;
    // Script name of the enclosing group; an empty string stands for the top level.
    const char* parent;
    const char* label;  // null: a control's label is its name in the controls' table
};

// The two group names serve three times: as a group's own script name, as the parent of its
// members, and in controlFor, which compares them as text with a std::string.
const char* const FALLOFF = "start_point_and_falloff";
const char* const ADVANCED = "advanced";

// The order matters twice: the test walks this table in step with the descriptor's parameters, and
// its last lines pick parameters by position (3, 8, 9 and 18). A row inserted earlier shifts those
// numbers. Choice defaults count from 0, so the 1 of "antialiasing" means "Medium".
const Expected EXPECTED[] = {
    {"wave_type", kOfxParamTypeChoice, {0}, {},
     {"Sine", "Square", "Triangle", "Sawtooth", "Circle", "Semicircle", "Uncircle", "Noise", "Smooth Noise"}, "", nullptr},
    {"wave_height", kOfxParamTypeDouble, {10}, {-10000, 10000, 0, 100}, {}, "", nullptr},
    {"wave_width", kOfxParamTypeDouble, {40}, {1, 10000, 1, 500}, {}, "", nullptr},
    {"direction", kOfxParamTypeDouble, {90}, {}, {}, "", nullptr},
    {"wave_speed", kOfxParamTypeDouble, {1}, {-100, 100, -5, 5}, {}, "", nullptr},
    {"pinning", kOfxParamTypeChoice, {0}, {},
     {"None", "All Edges", "Center", "Left Edge", "Top Edge", "Right Edge", "Bottom Edge", "Horizontal Edges",
      "Vertical Edges", "Start Line", "Start Line (Both Sides)", "Start Point"}, "", nullptr},
    {"phase", kOfxParamTypeDouble, {0}, {}, {}, "", nullptr},
    {"antialiasing", kOfxParamTypeChoice, {1}, {}, {"Low", "Medium", "High"}, "", nullptr},
    {FALLOFF, kOfxParamTypeGroup, {}, {}, {}, "", nullptr},
    {"start_point", kOfxParamTypeDouble2D, {0.5, 0.5}, {}, {}, FALLOFF, nullptr},
    {"falloff_start", kOfxParamTypeDouble, {0}, {0, 30000, 0, 500}, {}, FALLOFF, nullptr},
    {"falloff_length", kOfxParamTypeDouble, {200}, {0, 30000, 0, 1000}, {}, FALLOFF, nullptr},
    {"falloff_curve", kOfxParamTypeChoice, {0}, {}, {"Linear", "Smooth", "Ease In", "Ease Out"}, FALLOFF, nullptr},
    {"pin_strength", kOfxParamTypeDouble, {100}, {0, 100, 0, 100}, {}, FALLOFF, nullptr},
    {"invert_falloff", kOfxParamTypeBoolean, {0}, {}, {}, FALLOFF, nullptr},
    {"custom_falloff_direction", kOfxParamTypeBoolean, {0}, {}, {}, FALLOFF, nullptr},
    {"falloff_direction", kOfxParamTypeDouble, {90}, {}, {}, FALLOFF, nullptr},
    {"show_falloff", kOfxParamTypeBoolean, {0}, {}, {}, FALLOFF, nullptr},
    {ADVANCED, kOfxParamTypeGroup, {}, {}, {}, "", nullptr},
    {"edge_pixels", kOfxParamTypeChoice, {0}, {}, {"Transparent", "Repeat Edge Pixels", "Mirror", "Wrap Around"},
     ADVANCED, nullptr},
    {"expand_layer_bounds", kOfxParamTypeBoolean, {1}, {}, {}, ADVANCED, nullptr},
    {"sampling", kOfxParamTypeChoice, {1}, {}, {"Bilinear", "Bicubic"}, ADVANCED, nullptr},
    {"random_seed", kOfxParamTypeInteger, {0}, {0, 100000, 0, 1000}, {}, ADVANCED, nullptr},
    {"frame_rate", kOfxParamTypeDouble, {25}, {0.001, 1000, 1, 120}, {}, ADVANCED, "Frame Rate"},
};

// Reads one element of a property as a double whether it is stored as an int or a double, so an
// int 100000 compares equal to the table's 100000. A missing property or index throws from at(),
// and a value of another kind throws from std::get; either ends the test as a failure.
double number(const sx::PropertySet& p, const char* name, int index)
{
    const sx::Value& v = p.values.at(name).at(static_cast<std::size_t>(index));
    if (const int* i = std::get_if<int>(&v)) return *i;
    return std::get<double>(v);
}

// The control of the table that a parameter stands for; null for the plug-in's own.
const ControlDef* controlFor(const std::string& script)
{
    for (const ControlDef& c : CONTROLS) {
        // A control without an option gets an empty name, which matches no script name in the
        // table.
        std::string name = c.option != nullptr ? c.option : "";
        // Options are written with hyphens and script names with underscores: "wave-height" would
        // become "wave_height".
        for (char& ch : name) ch = ch == '-' ? '_' : ch;
        if (name == script) return &c;
        // Groups are found by their index instead of an option. For the falloff script name only
        // the falloff group's start matches; for any other name the second branch demands both the
        // advanced name and the advanced group's start, so an ordinary parameter never lands on a
        // group.
        if (c.kind == ControlKind::GroupStart && (script == FALLOFF ? c.index == PARAM_FALLOFF_GROUP_START
                                                                    : script == ADVANCED && c.index == PARAM_ADVANCED_GROUP_START)) {
            return &c;
        }
    }
    return nullptr;
}

TEST(OfxDescribe, EveryControlAsItsOpenFxParameter)
{
    OfxTestPlugin p;
    const auto& params = p.descriptor->params.params;
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(params.size(), std::size(EXPECTED));
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Expected& e = EXPECTED[i];
        const sx::Param& got = *params[i];
        SCOPED_TRACE(e.script);
        EXPECT_EQ(got.name, e.script);
        EXPECT_EQ(got.props.getString(kOfxParamPropScriptName), e.script);
        EXPECT_EQ(got.type, e.type);
        const ControlDef* control = controlFor(e.script);
        // The row's own label wins, then the control's name. With neither, "?" makes the
        // comparison fail, so a parameter unknown to the controls' table needs a label in its row.
        const std::string label = e.label != nullptr ? e.label : (control != nullptr ? control->name : "?");
        EXPECT_EQ(got.props.getString(kOfxPropLabel), label);
        // Every parameter needs a hint, but its text can be compared only where a control supplies
        // the help.
        ASSERT_TRUE(got.props.has(kOfxParamPropHint));
        if (control != nullptr) {
            EXPECT_EQ(got.props.getString(kOfxParamPropHint), control->help);
        }
        // A missing parent property counts as the top level, the same as an empty string.
        EXPECT_EQ(got.props.has(kOfxParamPropParent) ? got.props.getString(kOfxParamPropParent) : "", e.parent);
        // The counts are compared first so that the loop reads only elements that exist. Groups
        // have an empty list and must therefore have no default.
        ASSERT_EQ(got.props.count(kOfxParamPropDefault), e.dephault.size());
        for (std::size_t k = 0; k < e.dephault.size(); ++k) {
            EXPECT_EQ(number(got.props, kOfxParamPropDefault, static_cast<int>(k)), e.dephault[k]);
        }
        // Same order as the four numbers in Expected::range.
        const char* rangeNames[] = {kOfxParamPropMin, kOfxParamPropMax, kOfxParamPropDisplayMin, kOfxParamPropDisplayMax};
        for (std::size_t k = 0; k < 4; ++k) {
            // All four limits or none: a row without a range, such as "direction", fails if the
            // plug-in sets even one of them.
            ASSERT_EQ(got.props.has(rangeNames[k]), !e.range.empty()) << rangeNames[k];
            if (!e.range.empty()) {
                EXPECT_EQ(number(got.props, rangeNames[k], 0), e.range[k]) << rangeNames[k];
            }
        }
        ASSERT_EQ(got.props.count(kOfxParamPropChoiceOption), e.options.size());
        for (std::size_t k = 0; k < e.options.size(); ++k) {
            EXPECT_EQ(got.props.getString(kOfxParamPropChoiceOption, static_cast<int>(k)), e.options[k]);
        }
    }
    // Rows 3, 9, 8 and 18 are the direction, the start point and the two groups; their double
    // types and open flags have no column in the table.
    const sx::Param& direction = *params[3];
    EXPECT_EQ(direction.props.getString(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
    const sx::Param& start = *params[9];
    EXPECT_EQ(start.props.getString(kOfxParamPropDoubleType), kOfxParamDoubleTypeNormalisedXYAbsolute);
    EXPECT_EQ(params[8]->props.getInt(kOfxParamPropGroupOpen), 1);
    EXPECT_EQ(params[18]->props.getInt(kOfxParamPropGroupOpen), 0) << "Advanced starts collapsed";
}

// The host adapter's enabling, through instance-changed: a host that shows disabled controls greys out the same.
TEST(OfxDescribe, ControlsEnableAsTheHostAdapterEnablesThem)
{
    OfxTestPlugin p;
    const auto enabled = [&](const char* name) {
        const sx::Param* param = p.instance->params.find(name);
        // A property that was never set gives -1, which equals neither 0 nor 1, so a parameter the
        // plug-in never enabled or disabled fails both kinds of check.
        return param->props.has(kOfxParamPropEnabled) ? param->props.getInt(kOfxParamPropEnabled) : -1;
    };
    const auto change = [&](const char* name, double value) {
        // The new value is stored before the action is sent, so the plug-in finds it when it is
        // told of the change.
        sx::setParam(*p.instance, name, value);
        sx::PropertySet in;
        in.set(kOfxPropType, {std::string(kOfxTypeParameter)});
        in.set(kOfxPropName, {std::string(name)});
        in.set(kOfxPropChangeReason, {std::string("OfxChangeUserEdited")});
        in.set(kOfxPropTime, {0.0});
        in.set(kOfxImageEffectPropRenderScale, {1.0, 1.0});
        EXPECT_EQ(p.host->call(kOfxActionInstanceChanged, p.instance.get(), &in), kOfxStatOK);
    };
    // Created with no pinning: the falloff's controls mean nothing yet.
    EXPECT_EQ(enabled("falloff_start"), 0);
    EXPECT_EQ(enabled("pin_strength"), 0);
    // The wave type is still Sine, which uses no random numbers; choosing Noise at the end enables
    // the seed.
    EXPECT_EQ(enabled("random_seed"), 0);
    EXPECT_EQ(enabled("expand_layer_bounds"), 1);
    change("pinning", 9);  // Start Line
    EXPECT_EQ(enabled("falloff_start"), 1);
    EXPECT_EQ(enabled("custom_falloff_direction"), 1);
    // A start pinning alone is not enough: the direction also needs the custom direction switched
    // on, as the next step shows.
    EXPECT_EQ(enabled("falloff_direction"), 0);
    change("custom_falloff_direction", 1);
    EXPECT_EQ(enabled("falloff_direction"), 1);
    change("pinning", 1);  // All Edges
    EXPECT_EQ(enabled("falloff_start"), 0);
    EXPECT_EQ(enabled("pin_strength"), 1);
    // The custom direction is still switched on here, so it is the change of pinning that disables
    // the angle. Pin strength stays enabled because it applies to edge pinning too.
    EXPECT_EQ(enabled("falloff_direction"), 0);
    change("edge_pixels", 2);  // Mirror
    EXPECT_EQ(enabled("expand_layer_bounds"), 0);
    change("wave_type", 7);  // Noise
    EXPECT_EQ(enabled("random_seed"), 1);
}

}  // namespace
}  // namespace udn
