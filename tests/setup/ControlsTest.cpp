// The control table's own consistency, the menu helpers, and control values to render parameters.
#include "setup/Controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/UDNTypes.h"
#include "tests/setup/WarpParamsChecks.h"

namespace udn {
namespace {

// Checks the control table for consistent rows, the menu helpers for consistent numbering, and the
// step from control values to render parameters. The table tests walk CONTROLS and compare each
// row with what the lookups by index and by option return. Menus are single strings split at '|',
// with choices numbered from 1 and "(-" marking a separator that takes a number but can't be
// chosen. The last two tests fill a ControlValues with defaults, overwrite some entries with odd
// numbers, and compare the converted result field by field.
std::vector<std::string> splitMenu(const char* list)
{
    std::vector<std::string> parts;
    // The list must not be null, since the stream is built from it as a C string.
    std::stringstream in(list);
    std::string part;
    // getline yields nothing after a closing '|', so "a|" gives one part here, while choiceEntries
    // is expected to give two, the second empty.
    while (std::getline(in, part, '|')) {
        parts.push_back(part);
    }
    return parts;
}

TEST(ControlTableTest, RowsAreInIndexOrderWithUniqueIdsAndOptions)
{
    std::set<std::int32_t> ids;
    std::set<std::string> options;
    // The row for index i sits at CONTROLS[i - 1], so the walk starts at 1 and ends at PARAM_COUNT
    // - 1.
    for (std::int32_t i = 1; i < PARAM_COUNT; ++i) {
        const ControlDef& row = CONTROLS[i - 1];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.index, i);
        // Compared by address: the lookup must return the table's own row, not an equal one.
        EXPECT_EQ(controlAt(i), &row);
        EXPECT_TRUE(ids.insert(row.id).second) << "id " << row.id << " used twice";
        const bool group = row.kind == ControlKind::GroupStart || row.kind == ControlKind::GroupEnd;
        // Group rows must have no option, and every other kind must have one, so the lookup by
        // option below covers exactly the real controls.
        EXPECT_EQ(row.option == nullptr, group);
        // Every control and group explains itself in one line (a panel's tooltip, --help); a group's end has
        // nothing to say.
        ASSERT_NE(row.help, nullptr);
        EXPECT_EQ(*row.help == '\0', row.kind == ControlKind::GroupEnd);
        EXPECT_EQ(std::string(row.help).find('\n'), std::string::npos);
        EXPECT_LE(std::string(row.help).size(), 100u) << row.help;
        if (row.option != nullptr) {
            EXPECT_TRUE(options.insert(row.option).second);
            EXPECT_EQ(controlByOption(row.option), &row);
        }
    }
    // Indices just outside the rows, unknown names and null must give null rather than a
    // neighbouring row.
    EXPECT_EQ(controlAt(PARAM_INPUT), nullptr);
    EXPECT_EQ(controlAt(PARAM_COUNT), nullptr);
    EXPECT_EQ(controlByOption("no-such-control"), nullptr);
    EXPECT_EQ(controlByOption(nullptr), nullptr);
}

TEST(ControlTableTest, MenusAndWordsAgreeAndDefaultsLieInTheirRanges)
{
    for (const ControlDef& row : CONTROLS) {
        SCOPED_TRACE(row.name);
        switch (row.kind) {
            case ControlKind::Popup: {
                const std::vector<std::string> texts = splitMenu(row.choices);
                const std::vector<std::string> words = splitMenu(row.choiceWords);
                // These two checks stop the test on a mismatch, because the loop below indexes
                // words by positions in texts.
                ASSERT_EQ(static_cast<std::int32_t>(texts.size()), row.numChoices);
                ASSERT_EQ(words.size(), texts.size());
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    // Separators must stand at the same positions in both lists, or a word would
                    // give a different number from its text.
                    EXPECT_EQ(texts[i] == "(-", words[i] == "(-") << "choice " << i + 1;
                    EXPECT_EQ(words[i].find(' '), std::string::npos) << words[i];
                }
                // A popup's default is a choice number counted from 1, so its text is at dephault
                // - 1; it may not land on a separator.
                const auto dephault = static_cast<std::int32_t>(row.dephault);
                ASSERT_GE(dephault, 1);
                ASSERT_LE(dephault, row.numChoices);
                EXPECT_NE(texts[static_cast<std::size_t>(dephault - 1)], "(-");
                break;
            }
            case ControlKind::FloatSlider:
            case ControlKind::IntSlider:
                // The ranges nest: validMin <= sliderMin < sliderMax <= validMax. The default must
                // lie within the narrower slider range, not merely the valid one.
                EXPECT_LE(row.validMin, row.sliderMin);
                EXPECT_LT(row.sliderMin, row.sliderMax);
                EXPECT_LE(row.sliderMax, row.validMax);
                EXPECT_GE(row.dephault, row.sliderMin);
                EXPECT_LE(row.dephault, row.sliderMax);
                break;
            case ControlKind::Checkbox:
                EXPECT_TRUE(row.dephault == 0 || row.dephault == 1);
                break;
            default:
                break;
        }
    }
}

TEST(ControlMenuTest, ChoiceTextAndNumberFindEntriesAndSkipSeparators)
{
    const char* pinning = controlAt(PARAM_PINNING)->choices;
    const char* words = controlAt(PARAM_PINNING)->choiceWords;
    struct Row {
        std::int32_t choice;
        const char* text;  // "" for no choice
        const char* word;
    };
    // The word is compared only when a text is found, so the "(-" beside choice 4 is never looked
    // up.
    const Row rows[] = {
        {1, "None", "none"},
        {3, "Center", "center"},
        {4, "", "(-"},
        {14, "Start Line (Both Sides)", "start-line-both-sides"},
        {15, "Start Point", "start-point"},
        {16, "", ""},
        {0, "", ""},
        {-1, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.choice);
        char out[64];
        const bool found = choiceText(pinning, row.choice, out, sizeof out);
        EXPECT_EQ(found, row.text[0] != '\0');
        // Also holds when nothing is found: out must then be a terminated empty string, not left
        // unwritten.
        EXPECT_STREQ(out, row.text);
        if (found) {
            EXPECT_EQ(choiceNumber(words, row.word), row.choice);
            EXPECT_EQ(choiceNumber(pinning, row.text), row.choice);
        }
    }
    EXPECT_EQ(choiceNumber(words, "(-"), 0) << "a separator is never a choice";
    EXPECT_EQ(choiceNumber(words, "start"), 0) << "a prefix is not a word";
    // A search text that spans two entries, '|' included, must not match.
    EXPECT_EQ(choiceNumber(words, "none|all-edges"), 0);
    EXPECT_EQ(choiceNumber(words, ""), 0);
    EXPECT_EQ(choiceNumber(nullptr, "none"), 0);

    char small[5];
    // Five bytes hold four characters and the terminator. A cut text still counts as found.
    EXPECT_TRUE(choiceText(pinning, 2, small, sizeof small));
    EXPECT_STREQ(small, "All ") << "cut to the buffer and terminated";
    // With no room even for a terminator the call reports failure, although choice 1 exists.
    EXPECT_FALSE(choiceText(pinning, 1, small, 0));
}

// The entries are numbered as choiceText and choiceNumber number them, for the hand lists and every menu of the
// table, texts and words alike.
TEST(ControlMenuTest, ChoiceEntriesAreTheChoicesInNumberOrder)
{
    struct Row {
        const char* list;
        std::vector<std::string> entries;
    };
    const Row rows[] = {
        {"a|(-|b", {"a", "(-", "b"}},
        {"one", {"one"}},
        {"a||b", {"a", "", "b"}},
        {"a|", {"a", ""}},
        {nullptr, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(choiceEntries(row.list), row.entries) << (row.list != nullptr ? row.list : "null");
    }
    for (std::int32_t index = 1; index < PARAM_COUNT; ++index) {
        const ControlDef& c = *controlAt(index);
        if (c.kind != ControlKind::Popup) continue;
        SCOPED_TRACE(c.name);
        for (const char* list : {c.choices, c.choiceWords}) {
            const std::vector<std::string> entries = choiceEntries(list);
            ASSERT_EQ(entries.size(), static_cast<std::size_t>(c.numChoices)) << list;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                // Separators are counted too: in "a|(-|b", b is choice 3.
                const std::int32_t choice = static_cast<std::int32_t>(k) + 1;
                char text[64];
                if (entries[k] == "(-") {
                    EXPECT_FALSE(choiceText(list, choice, text, sizeof text)) << choice;
                } else {
                    EXPECT_TRUE(choiceText(list, choice, text, sizeof text)) << choice;
                    // Needs each text to fit in 64 bytes with its terminator, as a cut copy would
                    // differ from the entry.
                    EXPECT_EQ(entries[k], text);
                    // The way back also shows that texts are unique within a menu: two equal
                    // entries would share one number, and one of them would fail.
                    EXPECT_EQ(choiceNumber(list, text), choice);
                }
            }
        }
    }
}

TEST(ControlValuesTest, DefaultsGiveTheDefaultRenderParameters)
{
    const ControlValues values = defaultControlValues(640, 360);
    // The start point defaults to the middle of the layer: 640 x 360 gives (320, 180).
    EXPECT_EQ(values.startX, 320);
    EXPECT_EQ(values.startY, 180);
    const WarpParams p = warpParamsFromControls(values);
    // Starts from zeroed parameters and states each expected value outright instead of reading it
    // from the table, so a changed default fails here.
    udn::WarpParams expected = udn_test::zeroParams();
    expected.waveType = UDN_WAVE_SINE;
    expected.height = 10;
    expected.width = 40;
    expected.direction = 90;
    expected.speed = 1;
    expected.pinMode = UDN_PIN_NONE;
    expected.phase = 0;
    expected.antialiasing = 1;  // Medium
    expected.startX = 320;
    expected.startY = 180;
    expected.falloffStart = 0;
    expected.falloffLength = 200;
    expected.falloffCurve = UDN_CURVE_LINEAR;
    expected.pinStrength = 1.0;
    expected.invertFalloff = 0;
    expected.customFalloffDirection = 0;
    expected.falloffDirection = 90;
    expected.showFalloff = 0;
    expected.edgeMode = UDN_EDGE_TRANSPARENT;
    expected.expandLayerBounds = 1;
    expected.bicubic = 1;
    expected.seed = 0;
    udn_test::expectSameParams(p, expected);
}

TEST(ControlValuesTest, OddValuesBecomeDefinedParameters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ControlValues values = defaultControlValues(0, 0);
    values.value[PARAM_WAVE_TYPE] = nan;          // no whole number: choice 0, engine value -1
    values.value[PARAM_PINNING] = 4;              // a separator line
    values.value[PARAM_ANTIALIASING] = 3.9;       // toward zero
    values.value[PARAM_FALLOFF_CURVE] = -1e300;   // cut to 32 bits before the step to 0-based
    values.value[PARAM_PIN_STRENGTH] = 50;
    values.value[PARAM_INVERT_FALLOFF] = -0.5;    // any non-zero is set
    values.value[PARAM_SHOW_FALLOFF] = nan;       // NaN differs from 0
    values.value[PARAM_SAMPLING] = 2.99;
    values.value[PARAM_RANDOM_SEED] = 1e12;
    values.value[PARAM_EDGE_PIXELS] = 4;
    const WarpParams p = warpParamsFromControls(values);
    EXPECT_EQ(p.waveType, -1);
    // A separator number can come from a stored value even though a menu can't offer it; it must
    // fall back to no pinning.
    EXPECT_EQ(p.pinMode, UDN_PIN_NONE);
    // 3.9 is cut to choice 3, which becomes engine value 2.
    EXPECT_EQ(p.antialiasing, 2);
    // The subtraction of 1 must not wrap: a value already cut to the 32-bit minimum stays there.
    EXPECT_EQ(p.falloffCurve, std::numeric_limits<std::int32_t>::min());
    // The control holds percent, the engine a fraction: 50 becomes 0.5.
    EXPECT_EQ(p.pinStrength, 0.5);
    EXPECT_EQ(p.invertFalloff, 1);
    EXPECT_EQ(p.showFalloff, 1);
    EXPECT_EQ(p.bicubic, 1);
    // 1e12 exceeds 32 bits and is held at the maximum.
    EXPECT_EQ(p.seed, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(p.edgeMode, UDN_EDGE_WRAP);

    // The other odd values stay in place, so only pinning and sampling change. Choice 15 stands
    // after the separator at 4, and sampling 1 must turn bicubic off, where 2.99, cut to 2, turned
    // it on.
    values.value[PARAM_PINNING] = 15;
    values.value[PARAM_SAMPLING] = 1;
    const WarpParams q = warpParamsFromControls(values);
    EXPECT_EQ(q.pinMode, UDN_PIN_START_RADIAL);
    EXPECT_EQ(q.bicubic, 0);
}

}  // namespace
}  // namespace udn
