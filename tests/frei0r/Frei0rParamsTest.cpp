// The frei0r parameter table: its order and types as hosts see them, the mapping of frei0r's values onto the
// controls, and values that must change nothing.
#include "frei0r/Frei0rParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/UDNTypes.h"
#include "frei0r/HostClock.h"
#include "frei0r/ParamExplanations.h"
#include "tests/frei0r/Frei0rModule.h"

namespace udn {
namespace {

using test::Frei0rInstance;
using test::Frei0rModule;

// The order is part of the interface: ffmpeg sets parameters by position.
struct ExpectedParam {
    const char* name;
    int type;
};
const ExpectedParam EXPECTED_PARAMS[] = {
    {"Wave Type", F0R_PARAM_STRING},
    {"Wave Height", F0R_PARAM_DOUBLE},
    {"Wave Width", F0R_PARAM_DOUBLE},
    {"Direction", F0R_PARAM_DOUBLE},
    {"Wave Speed", F0R_PARAM_DOUBLE},
    {"Pinning", F0R_PARAM_STRING},
    {"Phase", F0R_PARAM_DOUBLE},
    {"Antialiasing (Best Quality)", F0R_PARAM_STRING},
    {"Start Point", F0R_PARAM_POSITION},
    {"Falloff Start", F0R_PARAM_DOUBLE},
    {"Falloff Length", F0R_PARAM_DOUBLE},
    {"Falloff Curve", F0R_PARAM_STRING},
    {"Pin Strength", F0R_PARAM_DOUBLE},
    {"Invert Falloff", F0R_PARAM_BOOL},
    {"Custom Falloff Direction", F0R_PARAM_BOOL},
    {"Falloff Direction", F0R_PARAM_DOUBLE},
    {"Show Falloff", F0R_PARAM_BOOL},
    {"Edge Pixels", F0R_PARAM_STRING},
    {"Sampling", F0R_PARAM_STRING},
    {"Random Seed", F0R_PARAM_DOUBLE},
    {"Time Unit", F0R_PARAM_STRING},
};
constexpr int PARAMS = static_cast<int>(sizeof(EXPECTED_PARAMS) / sizeof(EXPECTED_PARAMS[0]));

TEST(Frei0rPluginInfo, IsAnRgbaFilterWithTheParameterTable)
{
    const Frei0rModule& m = Frei0rModule::get();
    ASSERT_EQ(m.init(), 1);
    f0r_plugin_info_t info;
    std::memset(&info, 0, sizeof(info));
    m.pluginInfo(&info);
    EXPECT_STREQ(info.name, "undulon");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, 1);
    EXPECT_EQ(info.num_params, PARAMS);
    m.deinit();
}

TEST(Frei0rPluginInfo, NamesAndTypesInOrder)
{
    const Frei0rModule& m = Frei0rModule::get();
    for (int i = 0; i < PARAMS; ++i) {
        SCOPED_TRACE(i);
        f0r_param_info_t info{nullptr, -1, nullptr};
        m.paramInfo(&info, i);
        ASSERT_NE(info.name, nullptr);
        EXPECT_STREQ(info.name, EXPECTED_PARAMS[i].name);
        EXPECT_EQ(info.type, EXPECTED_PARAMS[i].type);
        // The explanation begins with the control's help line, which says more than the name.
        ASSERT_NE(info.explanation, nullptr);
        const ControlDef* control = frei0rParamControl(i);
        if (control != nullptr) {
            EXPECT_EQ(std::string(info.explanation).rfind(control->help, 0), 0u) << info.explanation;
        }
        EXPECT_STRNE(info.explanation, info.name);
        EXPECT_GT(std::strlen(info.explanation), std::strlen(info.name));
    }
    // Where nothing tells ffmpeg apart, the user forces the unit: the Time Unit's explanation says how.
    f0r_param_info_t timeUnit{nullptr, -1, nullptr};
    m.paramInfo(&timeUnit, PARAMS - 1);
    EXPECT_NE(std::strstr(timeUnit.explanation, "choose milliseconds"), nullptr) << timeUnit.explanation;
    for (int i : {-1, PARAMS, 1000}) {
        f0r_param_info_t info{"untouched", 77, nullptr};
        m.paramInfo(&info, i);
        EXPECT_STREQ(info.name, "untouched");
        EXPECT_EQ(info.type, 77);
    }
    m.paramInfo(nullptr, 0);  // a host's mistake, survived
}

// One frei0r value and the render parameter it must become (hand-worked from the controls' ranges).
struct MappingRow {
    const char* name;
    int index;
    double value;      // numbers and booleans
    const char* word;  // strings, or null
    std::function<double(const WarpParams&)> field;
    double expected;
};

TEST(Frei0rParamMapping, ValuesBecomeTheControlsValues)
{
    const auto height = [](const WarpParams& p) { return p.height; };
    const auto width = [](const WarpParams& p) { return p.width; };
    const auto direction = [](const WarpParams& p) { return p.direction; };
    const auto speed = [](const WarpParams& p) { return p.speed; };
    const auto strength = [](const WarpParams& p) { return p.pinStrength; };
    const auto seed = [](const WarpParams& p) { return static_cast<double>(p.seed); };
    const auto waveType = [](const WarpParams& p) { return static_cast<double>(p.waveType); };
    const auto pinMode = [](const WarpParams& p) { return static_cast<double>(p.pinMode); };
    const auto edge = [](const WarpParams& p) { return static_cast<double>(p.edgeMode); };
    const auto bicubic = [](const WarpParams& p) { return static_cast<double>(p.bicubic); };
    const auto invert = [](const WarpParams& p) { return static_cast<double>(p.invertFalloff); };
    const auto aa = [](const WarpParams& p) { return static_cast<double>(p.antialiasing); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const MappingRow rows[] = {
        {"height default", -1, 0, nullptr, height, 10},
        {"height in slider", 1, 0.2, nullptr, height, 20},
        {"height negative extends", 1, -0.5, nullptr, height, -50},
        {"height stops at valid max", 1, 150, nullptr, height, 10000},
        {"height NaN keeps", 1, nan, nullptr, height, 10},
        {"height infinity keeps", 1, -inf, nullptr, height, 10},
        {"width default", -1, 0, nullptr, width, 40},
        {"width from slider min", 2, 0.125, nullptr, width, 63.375},
        {"width stops at valid min", 2, -3, nullptr, width, 1},
        {"direction is a turn", 3, 0.125, nullptr, direction, 45},
        {"direction beyond a turn", 3, 2.0, nullptr, direction, 720},
        {"speed slider -5 to 5", 4, 0.75, nullptr, speed, 2.5},
        {"speed extends to 100", 4, 20, nullptr, speed, 100},
        {"pin strength percent", 12, 0.25, nullptr, strength, 0.25},
        {"seed rounds", 19, 0.0125, nullptr, seed, 13},
        {"seed extends to valid max", 19, 1e6, nullptr, seed, 100000},
        {"wave type word", 0, 0, "smooth-noise", waveType, UDN_WAVE_SMOOTH_NOISE},
        {"wave type menu text is not a word", 0, 0, "Square", waveType, UDN_WAVE_SINE},
        {"wave type unknown keeps", 0, 0, "zigzag", waveType, UDN_WAVE_SINE},
        {"wave type empty keeps", 0, 0, "", waveType, UDN_WAVE_SINE},
        {"pinning start point", 5, 0, "start-point", pinMode, UDN_PIN_START_RADIAL},
        {"pinning separator is no choice", 5, 0, "(-", pinMode, UDN_PIN_NONE},
        {"edge wrap", 17, 0, "wrap-around", edge, UDN_EDGE_WRAP},
        {"sampling default bicubic", -1, 0, nullptr, bicubic, 1},
        {"sampling bilinear", 18, 0, "bilinear", bicubic, 0},
        {"antialiasing low", 7, 0, "low", aa, 0},
        {"bool below half is off", 13, 0.49, nullptr, invert, 0},
        {"bool at half is on", 13, 0.5, nullptr, invert, 1},
        {"bool NaN keeps", 13, nan, nullptr, invert, 0},
    };
    for (const MappingRow& row : rows) {
        SCOPED_TRACE(row.name);
        Frei0rSettings settings = defaultFrei0rSettings();
        if (row.word != nullptr) {
            const char* word = row.word;
            setFrei0rParam(settings, row.index, &word);
        } else if (row.index >= 0) {
            setFrei0rParam(settings, row.index, &row.value);
        }
        // At 1080 lines the lengths are the frame's own pixels.
        EXPECT_EQ(row.field(frei0rWarpParams(settings, 1920, 1080)), row.expected);
    }
}

// Lengths are pixels of a 1080-line picture and follow the frame's shorter side, so a smaller frame of the same
// picture (an editor's preview) gets the same warp made smaller; everything else stays as set. Settings: Wave
// Height 0.2 (20), Wave Width 0.125 (63.375), Falloff Start 0.02 (10), Falloff Length 0.1 (100), Wave Speed
// 0.75 (2.5), Direction 0.125 (45), Start Point at a quarter across and three quarters down.
TEST(Frei0rParamMapping, LengthsFollowTheFramesShorterSide)
{
    struct SizeRow {
        const char* name;
        double width, frameHeight;
        double height, waveWidth, falloffStart, falloffLength;  // hand-worked: 1080-line pixels times side / 1080
        double startX, startY;
    };
    const SizeRow rows[] = {
        {"1080p as set", 1920, 1080, 20, 63.375, 10, 100, 480, 810},
        {"portrait 1080 wide as set", 1080, 1920, 20, 63.375, 10, 100, 270, 1440},
        {"half-size preview", 960, 540, 10, 31.6875, 5, 50, 240, 405},
        {"quarter-size preview", 480, 270, 5, 15.84375, 2.5, 25, 120, 202.5},
        {"4K twice", 3840, 2160, 40, 126.75, 20, 200, 960, 1620},
        {"720p two thirds", 1280, 720, 40.0 / 3, 42.25, 20.0 / 3, 200.0 / 3, 320, 540},
        {"PAL 576 lines", 720, 576, 32.0 / 3, 33.8, 16.0 / 3, 160.0 / 3, 180, 432},
    };
    Frei0rSettings settings = defaultFrei0rSettings();
    const double values[][2] = {{1, 0.2}, {2, 0.125}, {9, 0.02}, {10, 0.1}, {4, 0.75}, {3, 0.125}};
    for (const auto& v : values) ASSERT_TRUE(setFrei0rParam(settings, static_cast<int>(v[0]), &v[1]));
    const double position[2] = {0.25, 0.75};
    ASSERT_TRUE(setFrei0rParam(settings, 8, position));
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const WarpParams p = frei0rWarpParams(settings, row.width, row.frameHeight);
        EXPECT_DOUBLE_EQ(p.height, row.height);
        EXPECT_DOUBLE_EQ(p.width, row.waveWidth);
        EXPECT_DOUBLE_EQ(p.falloffStart, row.falloffStart);
        EXPECT_DOUBLE_EQ(p.falloffLength, row.falloffLength);
        EXPECT_EQ(p.startX, row.startX);
        EXPECT_EQ(p.startY, row.startY);
        EXPECT_EQ(p.speed, 2.5);
        EXPECT_EQ(p.direction, 45);
    }
}

// Any finite number is taken: beyond the valid range it stops at the range's end, however far beyond, and an
// angle stays finite. (Numbers near the largest double once overflowed on their way to the control's units and
// were then refused like infinities.)
TEST(Frei0rParamMapping, EveryFiniteNumberIsTaken)
{
    struct HugeRow {
        int index;
        double value;
        double expected;  // the control's value, in its own units
    };
    const double big = std::numeric_limits<double>::max();
    const HugeRow rows[] = {
        {1, 1e308, 10000},  {1, -1e308, -10000}, {1, big, 10000},    {1, 1e300, 10000},
        {2, 1e308, 10000},  {2, -1e308, 1},      {4, 1e308, 100},    {4, -big, -100},
        {9, 1e308, 30000},  {10, -1e308, 0},     {12, -1e308, 0},    {12, 1e308, 100},
        {19, 1e308, 100000}, {19, -1e308, 0},
    };
    for (const HugeRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "parameter " << row.index << " at " << row.value);
        Frei0rSettings settings = defaultFrei0rSettings();
        EXPECT_TRUE(setFrei0rParam(settings, row.index, &row.value));
        const ControlDef* control = frei0rParamControl(row.index);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(settings.controls.value[control->index], row.expected);
    }
    for (int index : {3, 6, 15}) {  // angles, in turns
        for (double turns : {1e308, -1e308, big}) {
            SCOPED_TRACE(testing::Message() << "angle parameter " << index << " at " << turns);
            Frei0rSettings settings = defaultFrei0rSettings();
            EXPECT_TRUE(setFrei0rParam(settings, index, &turns));
            const double degrees = settings.controls.value[frei0rParamControl(index)->index];
            EXPECT_TRUE(std::isfinite(degrees));
            EXPECT_EQ(degrees > 0, turns > 0);
        }
    }
}

TEST(Frei0rParamMapping, StartPointIsRelativeToTheFrame)
{
    Frei0rSettings settings = defaultFrei0rSettings();
    WarpParams p = frei0rWarpParams(settings, 200, 100);
    EXPECT_EQ(p.startX, 100);
    EXPECT_EQ(p.startY, 50);
    const double position[2] = {0.25, -0.5};
    ASSERT_TRUE(setFrei0rParam(settings, 8, position));
    p = frei0rWarpParams(settings, 200, 100);
    EXPECT_EQ(p.startX, 50);
    EXPECT_EQ(p.startY, -50);
    const double half[2] = {0.5, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_FALSE(setFrei0rParam(settings, 8, half));
    EXPECT_EQ(frei0rWarpParams(settings, 200, 100).startX, 50);
}

TEST(Frei0rParamMapping, FramesKeepTheirSize)
{
    // The layer never grows: the output's extent is the frame whatever the control's own default says.
    EXPECT_EQ(frei0rWarpParams(defaultFrei0rSettings(), 64, 64).expandLayerBounds, 0);
}

TEST(Frei0rParamValues, GetReturnsWhatWasSetInFrei0rUnits)
{
    Frei0rInstance f(64, 32);
    ASSERT_NE(f.get(), nullptr);
    EXPECT_EQ(f.getDouble(1), 0.1);  // Wave Height's default, 10 on a 0 to 100 slider
    EXPECT_EQ(f.getString(0), "sine");
    EXPECT_EQ(f.getString(7), "medium");
    EXPECT_EQ(f.getString(18), "bicubic");
    EXPECT_EQ(f.getString(20), "auto");
    f.setDouble(1, 0.25);
    EXPECT_EQ(f.getDouble(1), 0.25);
    f.setDouble(3, 0.5);
    EXPECT_EQ(f.getDouble(3), 0.5);
    f.setDouble(16, 1.0);
    EXPECT_EQ(f.getDouble(16), 1.0);
    f.setString(5, "start-line-both-sides");
    EXPECT_EQ(f.getString(5), "start-line-both-sides");
    f.setString(20, "milliseconds");
    EXPECT_EQ(f.getString(20), "milliseconds");
    f0r_param_position_t pos{0.125, 0.875};
    Frei0rModule::get().setParam(f.get(), &pos, 8);
    f0r_param_position_t back{0, 0};
    Frei0rModule::get().getParam(f.get(), &back, 8);
    EXPECT_EQ(back.x, 0.125);
    EXPECT_EQ(back.y, 0.875);
}

TEST(Frei0rParamValues, WhatAHostGetsWrongChangesNothing)
{
    Frei0rInstance f(16, 16);
    f.setDouble(1, 0.5);
    f.setString(5, "center");
    f.setDouble(1, std::numeric_limits<double>::quiet_NaN());
    f.setDouble(1, std::numeric_limits<double>::infinity());
    f.setString(5, "centre");
    f.setString(5, nullptr);
    f.setString(20, "minutes");
    Frei0rModule::get().setParam(f.get(), nullptr, 1);
    for (int i : {-1, PARAMS, 1 << 30}) {
        f.setDouble(i, 0.9);
        EXPECT_EQ(f.getDouble(i), -12345.0);  // nothing written for a parameter that does not exist
    }
    EXPECT_EQ(f.getDouble(1), 0.5);
    EXPECT_EQ(f.getString(5), "center");
    EXPECT_EQ(f.getString(20), "auto");
    Frei0rModule::get().getParam(f.get(), nullptr, 1);
    Frei0rModule::get().setParam(nullptr, nullptr, 1);
    Frei0rModule::get().getParam(nullptr, nullptr, 1);
    Frei0rModule::get().update(nullptr, 0.0, nullptr, nullptr);
}

// A word a parameter does not take keeps the previous choice, and says so once on stderr: the parameter, the
// word and the words it takes. Hosts set parameters again for every frame (MLT does), so the message is not
// repeated, not even by another instance.
TEST(Frei0rParamValues, AnUnknownWordIsSaidOnce)
{
    struct WordRow {
        int index;
        const char* word;
        const char* expected;  // the whole message line
    };
    const WordRow rows[] = {
        {0, "sinus",
         "undulon: Wave Type does not take \"sinus\", so it keeps its previous value; it takes sine, square, "
         "triangle, sawtooth, circle, semicircle, uncircle, noise, smooth-noise\n"},
        {17, "mirrror",
         "undulon: Edge Pixels does not take \"mirrror\", so it keeps its previous value; it takes transparent, "
         "repeat, mirror, wrap-around\n"},
        {5, "(-",
         "undulon: Pinning does not take \"(-\", so it keeps its previous value; it takes none, all-edges, center, "
         "left-edge, top-edge, right-edge, bottom-edge, horizontal-edges, vertical-edges, start-line, "
         "start-line-both-sides, start-point\n"},
        {20, "milisecond",
         "undulon: Time Unit does not take \"milisecond\", so it keeps its previous value; it takes auto, "
         "seconds, milliseconds\n"},
    };
    testing::internal::CaptureStderr();
    {
        Frei0rInstance first(16, 16);
        Frei0rInstance second(16, 16);
        for (int pass = 0; pass < 3; ++pass) {
            for (const WordRow& row : rows) {
                first.setString(row.index, row.word);
                second.setString(row.index, row.word);
            }
            first.setString(0, "square");  // a word it takes says nothing
            first.setString(0, nullptr);
        }
        EXPECT_EQ(first.getString(0), "square");
        EXPECT_EQ(second.getString(17), "transparent");
    }
    const std::string said = testing::internal::GetCapturedStderr();
    std::string expected;
    for (const WordRow& row : rows) expected += row.expected;
    EXPECT_EQ(said, expected);
}

struct ObjectRow {
    const char* path;
    bool milliseconds;
};

TEST(Frei0rHostClock, FfmpegsFilterLibraryPassesMilliseconds)
{
    const ObjectRow rows[] = {
        {"/usr/lib/x86_64-linux-gnu/libavfilter.so.8", true},
        {"libavfilter.so", true},
        {"/opt/ffmpeg/bin/ffmpeg", true},
        {"/usr/bin/ffplay", true},
        {"/usr/lib/x86_64-linux-gnu/mlt-7/libmltfrei0r.so", false},
        {"/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstfrei0r.so", false},
        {"/usr/bin/ffmpeg-wrapper", false},
        {"/home/u/libavfilter-tools/bin/melt", false},
        {"", false},
        {nullptr, false},
    };
    for (const ObjectRow& row : rows) {
        SCOPED_TRACE(row.path != nullptr ? row.path : "null");
        EXPECT_EQ(objectPassesMilliseconds(row.path), row.milliseconds);
    }
    // This test program is no ffmpeg: its calls count seconds.
    EXPECT_FALSE(callerPassesMilliseconds(reinterpret_cast<const void*>(&objectPassesMilliseconds)));
    EXPECT_FALSE(callerPassesMilliseconds(nullptr));
    EXPECT_EQ(frameSeconds(1500.0, TimeUnit::Milliseconds, false), 1.5);
    EXPECT_EQ(frameSeconds(1.5, TimeUnit::Seconds, true), 1.5);
    EXPECT_EQ(frameSeconds(1.5, TimeUnit::Auto, false), 1.5);
    EXPECT_EQ(frameSeconds(1500.0, TimeUnit::Auto, true), 1.5);
    // ffmpeg's frames without a time stamp arrive at about -3.7e20 ms; real frames lie within decades of zero.
    for (double seconds : {0.0, -0.08, 3600.0 * 24 * 365 * 30}) EXPECT_TRUE(isFrameTime(seconds)) << seconds;
    for (double seconds : {-3.68935e17, 1e12, std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(isFrameTime(seconds)) << seconds;
    }
}

// The unit a host program reports the plug-in took (see TimeUnitHost.cpp).
std::string unitTakenBy(const char* host)
{
    const std::string command = std::string(host) + " " + UDN_FREI0R_PLUGIN_PATH;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run " + command;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0) return "failed: " + command;
    std::string unit(line);
    if (!unit.empty() && unit.back() == '\n') unit.pop_back();
    return unit;
}

// An ffmpeg with libavfilter linked into its program, started under another name, is known by a function only
// libavfilter defines when the program exports it; one that exports nothing cannot be told from any other
// program, and its users set Time Unit to milliseconds.
TEST(Frei0rHostClock, AProgramCarryingLibavfilterIsFoundByItsSymbols)
{
    EXPECT_EQ(unitTakenBy(UDN_STATIC_FFMPEG_HOST), "milliseconds");
    EXPECT_EQ(unitTakenBy(UDN_TRACELESS_FFMPEG_HOST), "seconds");
}

// The README's parameter table is what users read: its rows must name the parameters, types, choice words and
// number ranges the plug-in has, in its order.
TEST(Frei0rReadme, ParameterTableMatchesThePlugin)
{
    std::ifstream readme(UDN_README_PATH);
    ASSERT_TRUE(readme.is_open()) << UDN_README_PATH;
    std::vector<std::vector<std::string>> rows;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| # | name | type |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        if (line.empty() || line[0] != '|') break;
        std::vector<std::string> cells;
        std::stringstream cellsOf(line.substr(1));
        for (std::string cell; std::getline(cellsOf, cell, '|');) {
            const auto first = cell.find_first_not_of(' ');
            const auto last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        rows.push_back(cells);
    }
    ASSERT_EQ(static_cast<int>(rows.size()), PARAMS);
    const char* const typeNames[] = {"bool", "double", "color", "position", "string"};
    const Frei0rModule& m = Frei0rModule::get();
    for (int i = 0; i < PARAMS; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string>& row = rows[static_cast<std::size_t>(i)];
        ASSERT_GE(row.size(), 4u);
        f0r_param_info_t info{nullptr, -1, nullptr};
        m.paramInfo(&info, i);
        EXPECT_EQ(row[0], std::to_string(i));
        EXPECT_EQ(row[1], info.name);
        EXPECT_EQ(row[2], typeNames[info.type]);
        if (info.type != F0R_PARAM_STRING) {
            // What a number spans, as the hosts' explanations say it.
            EXPECT_EQ(row[3], frei0rValueText(i));
            continue;
        }
        // Every word the parameter takes, and nothing else, in backticks.
        const ControlDef* control = frei0rParamControl(i);
        std::string words;
        for (const char* w = control != nullptr ? control->choiceWords : TIME_UNIT_WORDS; *w != '\0';) {
            const std::size_t n = std::strcspn(w, "|");
            const std::string word(w, n);
            if (word != "(-") words += (words.empty() ? "`" : " `") + word + "`";
            w += n + (w[n] == '|' ? 1 : 0);
        }
        EXPECT_EQ(row[3], words);
    }
}

}  // namespace
}  // namespace udn
