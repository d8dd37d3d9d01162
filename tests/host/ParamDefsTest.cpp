// Parameter setup through the entry point: every definition the host receives, field by field, and a host
// that refuses a definition.
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/HostFixture.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;

// The EXPECTED table holds one row for each control in the order the host must receive them, and
// expectDefinition compares a received definition with its row, picking the union member by type.
// One test walks both lists side by side, another takes the Pinning popup's text apart, and the
// last has the host refuse a definition midway. Ids, types, defaults and labels are written out as
// literals instead of using the plug-in's names, so changing any of them there fails here. No
// SetUp declares the controls, so each test sends parameter setup itself to a fresh host.
constexpr A_long S = 0x40;  // supervise
constexpr A_long C = 0x20;  // collapse twirly; start collapsed for a group start

// Which fields count depends on the type: a popup uses numChoices and choices, a float slider the
// four limits and displayFlags. Fields a type does not use stay 0 or nullptr and are not compared.
// For points and integer sliders the switch compares the default with constants of its own, so a
// new default there must be changed in both places.
struct DefRow {
    A_long id;
    A_long type;
    const char* name;
    A_long flags;
    double dephault;  // popup choice, slider value, degrees, checkbox state, point percent
    double validMin, validMax, sliderMin, sliderMax;
    int numChoices;
    const char* choices;
    int displayFlags;
};

// clang-format off
const DefRow EXPECTED[] = {
    {1, 7, "Wave Type", S, 1, 0, 0, 0, 0, 9,
     "Sine|Square|Triangle|Sawtooth|Circle|Semicircle|Uncircle|Noise|Smooth Noise", 0},
    {2, 10, "Wave Height", C, 10, -10000, 10000, 0, 100, 0, nullptr, 0},
    {3, 10, "Wave Width", C, 40, 1, 10000, 1, 500, 0, nullptr, 0},
    {4, 3, "Direction", 0, 90, 0, 0, 0, 0, 0, nullptr, 0},
    {5, 10, "Wave Speed", C, 1, -100, 100, -5, 5, 0, nullptr, 0},
    {6, 7, "Pinning", S, 1, 0, 0, 0, 0, 15,
     "None|All Edges|Center|(-|Left Edge|Top Edge|Right Edge|Bottom Edge|(-|Horizontal Edges|Vertical Edges|(-|"
     "Start Line|Start Line (Both Sides)|Start Point", 0},
    {7, 3, "Phase", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {8, 7, "Antialiasing (Best Quality)", 0, 2, 0, 0, 0, 0, 3, "Low|Medium|High", 0},
    {20, 13, "Start Point and Falloff", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {21, 6, "Start Point", 0, 50, 0, 0, 0, 0, 0, nullptr, 0},
    {22, 10, "Falloff Start", C, 0, 0, 30000, 0, 500, 0, nullptr, 0},
    {23, 10, "Falloff Length", C, 200, 0, 30000, 0, 1000, 0, nullptr, 0},
    {24, 7, "Falloff Curve", 0, 1, 0, 0, 0, 0, 4, "Linear|Smooth|Ease In|Ease Out", 0},
    {25, 10, "Pin Strength", C, 100, 0, 100, 0, 100, 0, nullptr, 1},
    {26, 4, "Invert Falloff", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {27, 4, "Custom Falloff Direction", S, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {28, 3, "Falloff Direction", C, 90, 0, 0, 0, 0, 0, nullptr, 0},
    {29, 4, "Show Falloff", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {30, 14, "", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {40, 13, "Advanced", C, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {41, 7, "Edge Pixels", S, 1, 0, 0, 0, 0, 4, "Transparent|Repeat Edge Pixels|Mirror|Wrap Around", 0},
    {42, 4, "Expand Layer Bounds", 0, 1, 0, 0, 0, 0, 0, nullptr, 0},
    {43, 7, "Sampling", 0, 2, 0, 0, 0, 0, 2, "Bilinear|Bicubic", 0},
    {44, 1, "Random Seed", C, 0, 0, 100000, 0, 1000, 0, nullptr, 0},
    {50, 14, "", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
};
// clang-format on

bool allZero(const void* data, std::size_t size)
{
    // Any object may be read as unsigned char, so this works for text fields and for the whole
    // union alike. A size of 0 counts as all zero.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// An ASSERT that fails in here returns from this function only: a null names pointer ends the
// check of one definition before the string is read, and the caller goes on to the next.
void expectDefinition(const DefRow& row, const PF_ParamDef& def)
{
    EXPECT_EQ(def.uu.id, row.id);
    EXPECT_EQ(def.param_type, row.type);
    EXPECT_STREQ(def.name, row.name);
    EXPECT_EQ(def.flags, row.flags);
    EXPECT_EQ(def.ui_flags, 0);
    EXPECT_EQ(def.ui_width, 0);
    EXPECT_EQ(def.ui_height, 0);
    // The name field is cleared before the name is copied in.
    EXPECT_TRUE(allZero(def.name + std::strlen(def.name), sizeof(def.name) - std::strlen(def.name)));
    // The switch follows the expected type, not the received one. If they differ, the check above
    // has already reported it, and the mismatches that follow come from reading the union as the
    // wrong member.
    switch (row.type) {
        case PF_Param_POPUP:
            // Popup choices count from 1, so the 2 in the Antialiasing row selects Medium.
            EXPECT_EQ(def.u.pd.value, static_cast<A_long>(row.dephault));
            EXPECT_EQ(def.u.pd.dephault, static_cast<A_short>(row.dephault));
            EXPECT_EQ(def.u.pd.num_choices, row.numChoices);
            ASSERT_NE(def.u.pd.u.namesptr, nullptr);
            EXPECT_STREQ(def.u.pd.u.namesptr, row.choices);
            break;
        case PF_Param_FLOAT_SLIDER: {
            const PF_FloatSliderDef& fs = def.u.fs_d;
            EXPECT_EQ(fs.value, row.dephault);
            // The row holds doubles and these fields are compared as floats. The table's slider
            // values are whole numbers of at most 30000, which a float holds exactly, so exact
            // comparison is sound.
            EXPECT_EQ(fs.dephault, static_cast<float>(row.dephault));
            EXPECT_EQ(fs.valid_min, static_cast<float>(row.validMin));
            EXPECT_EQ(fs.valid_max, static_cast<float>(row.validMax));
            EXPECT_EQ(fs.slider_min, static_cast<float>(row.sliderMin));
            EXPECT_EQ(fs.slider_max, static_cast<float>(row.sliderMax));
            EXPECT_EQ(fs.precision, 1);
            EXPECT_EQ(fs.display_flags, row.displayFlags);
            std::uint32_t tolerance = 0;
            // Copying the bits out avoids reading a float through an integer pointer, and
            // comparing them accepts exactly one float value with no rounding allowed.
            std::memcpy(&tolerance, &fs.curve_tolerance, sizeof(tolerance));
            EXPECT_EQ(tolerance, 0x3D4CCCCDu);
            EXPECT_EQ(fs.phase, 0.0);
            EXPECT_TRUE(allZero(fs.value_desc, sizeof(fs.value_desc)));
            EXPECT_EQ(fs.fs_flags, 0);
            break;
        }
        case PF_Param_ANGLE:
            // Angles are 16.16 fixed point: 90 degrees becomes 90 * 65536 = 5898240.
            EXPECT_EQ(def.u.ad.value, static_cast<PF_Fixed>(row.dephault * 65536));
            EXPECT_EQ(def.u.ad.dephault, static_cast<PF_Fixed>(row.dephault * 65536));
            EXPECT_EQ(def.u.ad.valid_min, 0);
            EXPECT_EQ(def.u.ad.valid_max, 0);
            break;
        case PF_Param_POINT:
            // 50 percent in 16.16 fixed point: 50 * 65536 = 3276800, which is 0x320000.
            EXPECT_EQ(def.u.td.x_value, 0x320000);
            EXPECT_EQ(def.u.td.y_value, 0x320000);
            EXPECT_EQ(def.u.td.x_dephault, 0x320000);
            EXPECT_EQ(def.u.td.y_dephault, 0x320000);
            EXPECT_EQ(def.u.td.restrict_bounds, 0);
            break;
        case PF_Param_CHECKBOX:
            EXPECT_EQ(def.u.bd.value, static_cast<A_long>(row.dephault));
            EXPECT_EQ(def.u.bd.dephault, static_cast<PF_Boolean>(row.dephault));
            // The label pointer must be set even though the label is empty; the visible text is in
            // the name field.
            ASSERT_NE(def.u.bd.u.nameptr, nullptr);
            EXPECT_STREQ(def.u.bd.u.nameptr, "");
            break;
        case PF_Param_SLIDER:
            EXPECT_EQ(def.u.sd.value, 0);
            EXPECT_EQ(def.u.sd.dephault, 0);
            EXPECT_EQ(def.u.sd.valid_min, static_cast<A_long>(row.validMin));
            EXPECT_EQ(def.u.sd.valid_max, static_cast<A_long>(row.validMax));
            EXPECT_EQ(def.u.sd.slider_min, static_cast<A_long>(row.sliderMin));
            EXPECT_EQ(def.u.sd.slider_max, static_cast<A_long>(row.sliderMax));
            EXPECT_TRUE(allZero(def.u.sd.value_str, sizeof(def.u.sd.value_str)));
            EXPECT_TRUE(allZero(def.u.sd.value_desc, sizeof(def.u.sd.value_desc)));
            break;
        case PF_Param_GROUP_START:
        case PF_Param_GROUP_END:
            // Groups carry no value, so every byte of the union must be zero, whichever member it
            // belongs to.
            EXPECT_TRUE(allZero(&def.u, sizeof(def.u)));
            break;
        default:
            ADD_FAILURE() << "unexpected type " << row.type;
    }
}

using ParamDefsTest = HostFixture;

TEST_F(ParamDefsTest, SetupAddsTheTwentyFiveDefinitionsInOrder)
{
    // A value setup would not produce, so the check below shows that the count was really written.
    host.outData().num_params = -7;
    ASSERT_EQ(host.command(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    // The 25 added definitions plus the input layer, which the host counts as parameter 0.
    EXPECT_EQ(host.outData().num_params, 26);

    const std::vector<PF_ParamDef> added = host.params().added();
    // This has to stop the test on a mismatch, since the loop indexes EXPECTED by the number of
    // definitions received.
    ASSERT_EQ(added.size(), sizeof(EXPECTED) / sizeof(EXPECTED[0]));
    for (std::size_t i = 0; i < added.size(); ++i) {
        SCOPED_TRACE("index " + std::to_string(i + 1) + " " + EXPECTED[i].name);
        expectDefinition(EXPECTED[i], added[i]);
    }
}

TEST_F(ParamDefsTest, PinningHasFifteenChoicesWithThreeSeparators)
{
    setUpParams();
    // 6 is both the id of Pinning and its position among the definitions.
    const std::string choices = host.params().popupChoices(6);
    std::vector<std::string> items;
    std::size_t start = 0;
    // The step runs after the body has moved start past the bar. In "None|All Edges" the bar is at
    // 4, so "None" is stored, start becomes 5 and the next search begins there.
    for (std::size_t bar = choices.find('|'); bar != std::string::npos; bar = choices.find('|', start)) {
        items.push_back(choices.substr(start, bar - start));
        start = bar + 1;
    }
    // No bar follows the last item, so the loop leaves it: 14 bars give 14 items and this is the
    // fifteenth.
    items.push_back(choices.substr(start));
    ASSERT_EQ(items.size(), 15u);
    // Separators take up a number like any other choice. Indices 3, 8 and 11 are popup values 4, 9
    // and 12, and Start Point at index 14 is value 15.
    EXPECT_EQ(items[3], "(-");
    EXPECT_EQ(items[8], "(-");
    EXPECT_EQ(items[11], "(-");
    EXPECT_EQ(items[14], "Start Point");
    EXPECT_EQ(host.params().definition(6).u.pd.num_choices, 15);
}

TEST_F(ParamDefsTest, RefusedFifthDefinitionStopsSetup)
{
    Fault refusal;
    // An arbitrary code, unlike those the plug-in gives itself, so getting it back shows that the
    // host's own error is passed on unchanged.
    refusal.error = 0x2A2A;
    // Four calls succeed and the fifth is refused.
    refusal.passFirst = 4;
    host.faults().inject(Callback::AddParam, refusal);
    host.outData().num_params = 3;

    EXPECT_EQ(host.command(PF_Cmd_PARAMS_SETUP), 0x2A2A);
    // The refused call is counted too, so 5 calls with 4 definitions added means that setup tried
    // nothing after the refusal.
    EXPECT_EQ(host.faults().calls(Callback::AddParam), 5);
    EXPECT_EQ(host.params().added().size(), 4u);
    // The count keeps the 3 set above: a setup that stops early must not announce a number of
    // parameters.
    EXPECT_EQ(host.outData().num_params, 3);
}

}  // namespace
}  // namespace udn::test
