// The OpenFX plug-in in a real host: MLT 7.40's openfx module driven by melt (tools/dev/mlt_host.sh builds it,
// UDN_MLT_PREFIX names its install prefix) finds the bundle, lists its controls, and renders frames equal, byte
// for byte, to undulon-render's 8-bit render of the same input at the frame's time and values. The clips are cut
// from a photograph in Debian's mate-backgrounds and stored as RGBA PNGs, so the input frames are known exactly.
//
// What MLT does to colour: a clip loaded the usual way gets the loader's normalising filters, and the
// deinterlacer among them is, in an MLT without the xine module, avformat's, which asks for YUV 4:2:2 whatever
// the frame. An RGBA clip then reaches the filter after RGBA -> YUV 4:2:2 -> RGBA (chroma halved and rounded).
// The plug-in's own output is not converted: the consumer asks for RGBA and writes it as it is. So most clips
// here are loaded as `abnormal:` (no normalisers; every profile is the clip's own size and rate, so none is
// needed), and the plug-in receives the PNG's bytes unchanged; one test loads the clip the usual way and
// compares against undulon-render of what the plug-in received, which is what melt gives without the filter.
// Alpha is straight throughout (PNG, MLT's frames and the plug-in's images).
#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "setup/Controls.h"

#include "tests/shared/HostTools.h"

namespace udn {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::run;
using test::shellQuoted;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr int FRAMES = 10;  // frames in the moving clip; the renders use the first ones
constexpr const char* PHOTO = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
constexpr const char* FILTER = "openfx.example.undulon.Undulon";
constexpr const char* BUNDLE_BINARY = "/Undulon.ofx.bundle/Contents/Linux-x86-64/Undulon.ofx";

std::string mltPrefix()
{
    const char* prefix = std::getenv("UDN_MLT_PREFIX");
    return prefix != nullptr ? prefix : "";
}

// Why melt cannot run the plug-in here; empty when it can.
std::string cannotRun()
{
#ifdef UDN_SANITIZED_BUILD
    return "the plug-in is built with sanitizers, which melt (built without them) cannot load; the normal build "
           "runs this test";
#else
    const std::string prefix = mltPrefix();
    if (prefix.empty()) {
        return "UDN_MLT_PREFIX is not set (tools/dev/mlt_host.sh builds MLT 7.40 into build-mlt/prefix)";
    }
    if (access((prefix + "/bin/melt").c_str(), X_OK) != 0) return "no melt in " + prefix + "/bin";
    if (!fs::is_regular_file(std::string(UDN_OFX_DIR) + BUNDLE_BINARY)) {
        return std::string("no plug-in bundle at ") + UDN_OFX_DIR + BUNDLE_BINARY + " (target undulon_ofx)";
    }
    if (!fs::is_regular_file(PHOTO)) return std::string("no ") + PHOTO + " (Debian package mate-backgrounds)";
    return {};
#endif
}

// melt from the built prefix, bounded in time, with MLT's own folders as built and the bundle folder on
// OFX_PLUGIN_PATH unless `withPluginPath` is false. `args` is already quoted for the shell.
std::string melt(const std::string& args, bool withPluginPath = true)
{
    const std::string prefix = mltPrefix();
    std::string env = "env -u MLT_REPOSITORY -u MLT_DATA -u OFX_PLUGIN_PATH LD_LIBRARY_PATH=" +
                      shellQuoted(prefix + "/lib");
    if (withPluginPath) env += " OFX_PLUGIN_PATH=" + shellQuoted(UDN_OFX_DIR);
    return env + " timeout -k 5 300 " + shellQuoted(prefix + "/bin/melt") + " " + args;
}

std::string numbered(const fs::path& dir, const std::string& stem, int n)
{
    char name[64];
    std::snprintf(name, sizeof name, "_%04d.png", n);
    return (dir / (stem + name)).string();
}

// The frame size every file of these tests has.
std::vector<unsigned char> readRgba(const std::string& path)
{
    return test::readRgba(path, WIDTH, HEIGHT);
}

bool writeRgba(const std::string& path, const std::vector<unsigned char>& rgba)
{
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    OIIO::ImageSpec spec(WIDTH, HEIGHT, 4, OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    return out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, rgba.data()) && out->close();
}

// An MLT profile of the clips' size, square pixels, progressive, at `num`/`den` frames a second (without one
// melt would scale the frames to its default size before the filter).
void writeProfile(const fs::path& path, int num, int den)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "description=the test clips\nframe_rate_num=%d\nframe_rate_den=%d\nwidth=%d\nheight=%d\n"
                 "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=%d\n"
                 "display_aspect_den=%d\ncolorspace=709\n",
                 num, den, WIDTH, HEIGHT, WIDTH, HEIGHT);
    std::fclose(f);
}

// One setting in both spellings: melt's `name=value` words for the filter, and undulon-render's options.
struct Setting {
    const char* name;
    std::vector<std::string> melt;
    const char* render;
};

std::string meltWords(const std::vector<std::string>& words)
{
    std::string s;
    for (const std::string& w : words) s += " " + shellQuoted(w);
    return s;
}

class MeltOfxHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!cannotRun().empty()) return;
        char pattern[] = "/tmp/udn_ofx_host_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        dir_ = made;
        // The photograph at 480 x 300, panned 6 pixels a frame so that every frame of the clip is another
        // picture: a frame rendered against the wrong input cannot pass.
        OIIO::ImageBuf photo(PHOTO);
        OIIO::ImageBuf small = OIIO::ImageBufAlgo::resize(photo, "", 0.0f, OIIO::ROI(0, 480, 0, 300, 0, 1, 0, 3));
        ASSERT_FALSE(small.has_error()) << small.geterror();
        for (int n = 0; n < FRAMES; ++n) {
            std::vector<unsigned char> rgb(static_cast<std::size_t>(WIDTH) * HEIGHT * 3);
            const int x0 = 40 + 6 * n;
            ASSERT_TRUE(small.get_pixels(OIIO::ROI(x0, x0 + WIDTH, 50, 50 + HEIGHT, 0, 1, 0, 3), OIIO::TypeDesc::UINT8,
                                         rgb.data()));
            std::vector<unsigned char> rgba(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
            for (std::size_t i = 0; i < static_cast<std::size_t>(WIDTH) * HEIGHT; ++i) {
                for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = rgb[i * 3 + c];
                rgba[i * 4 + 3] = 255;
            }
            ASSERT_TRUE(writeRgba(numbered(dir_, "in", n + 1), rgba));
            // The first frame again with transparency: a clear band on the left and alpha falling towards
            // the bottom, the colour kept under it.
            if (n == 0) {
                for (int y = 0; y < HEIGHT; ++y) {
                    for (int x = 0; x < WIDTH; ++x) {
                        rgba[(static_cast<std::size_t>(y) * WIDTH + x) * 4 + 3] =
                            x < WIDTH / 8 ? 0 : static_cast<unsigned char>(255 - 200 * y / (HEIGHT - 1));
                    }
                }
                ASSERT_TRUE(writeRgba((dir_ / "alpha.png").string(), rgba));
            }
        }
        writeProfile(dir_ / "profile_25", 25, 1);
        writeProfile(dir_ / "profile_2997", 30000, 1001);
    }
    static void TearDownTestSuite()
    {
        if (dir_.empty()) return;
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void SetUp() override
    {
        if (const std::string why = cannotRun(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_FALSE(dir_.empty());
        // melt passes frames through untouched for a filter it does not know, so every test first needs the
        // plug-in listed: a bundle that fails to load then fails here, by name.
        static const bool listed =
            run(melt("-query filters") + " 2>/dev/null | grep -qxF " + shellQuoted(std::string("  - ") + FILTER)) == 0;
        ASSERT_TRUE(listed) << "melt -query filters does not list " << FILTER << " with OFX_PLUGIN_PATH="
                            << UDN_OFX_DIR;
    }

    // melt renders `producer` (its frames 0 to frames - 1) through the filter with `words` under `profile`
    // into dir_/stem_0001.png on; the run must succeed and write exactly that many frames.
    static void renderInMelt(const std::string& profile, const std::string& producer, int frames,
                             const std::string& filterWords, const std::string& stem)
    {
        const fs::path said = dir_ / (stem + "_melt.txt");
        const std::string command =
            melt("-profile " + shellQuoted((dir_ / profile).string()) + " " + producer + " in=0 out=" +
                 std::to_string(frames - 1) + " -filter " + FILTER + filterWords + " -consumer " +
                 shellQuoted("avformat:" + (dir_ / (stem + "_%04d.png")).string()) +
                 " vcodec=png pix_fmt=rgba >" + shellQuoted(said.string()) + " 2>&1");
        ASSERT_EQ(run(command), 0) << command << "\n" << fileText(said);
        ASSERT_TRUE(fs::exists(numbered(dir_, stem, frames))) << command << "\n" << fileText(said);
        ASSERT_FALSE(fs::exists(numbered(dir_, stem, frames + 1))) << command;
    }

    // undulon-render's 8-bit frame of `input` at `seconds` (a decimal that reads back as the intended double)
    // with `args`. The output is kept to the layer, as the host keeps every frame to the source's size.
    static std::vector<unsigned char> reference(const std::string& input, const std::string& seconds,
                                                const std::string& args, const std::string& stem)
    {
        const std::string out = (dir_ / (stem + ".png")).string();
        const std::string command = std::string(UDN_RENDER_EXE) + " " + shellQuoted(input) + " " + shellQuoted(out) +
                                    " --depth 8 --expand-layer-bounds off --time " + seconds + " " + args;
        EXPECT_EQ(run(command), 0) << command;
        return readRgba(out);
    }

    static std::string seconds25(int n)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", n / 25.0);
        return text;
    }

    static fs::path dir_;
};

fs::path MeltOfxHost::dir_;

// ---- melt's listing of the plug-in and its controls.

// A parameter as `melt -query filter=...` describes it: its scalar fields and, for a choice, its menu.
struct MeltParam {
    std::map<std::string, std::string> fields;
    std::vector<std::string> values;
};

std::string yamlScalar(std::string v)
{
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
            if (v[i] == '\\' && i + 2 < v.size()) ++i;
            out += v[i];
        }
        return out;
    }
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return v.substr(1, v.size() - 2);
    return v;
}

// The "parameters:" sequence of MLT's YAML metadata, by identifier. MLT writes each item as "- identifier: X"
// followed by its other fields two columns further in, and a choice's menu as a nested "values:" sequence.
std::map<std::string, MeltParam> parseParameters(const std::string& yaml)
{
    std::map<std::string, MeltParam> params;
    std::istringstream lines(yaml);
    std::string line;
    bool inParameters = false;
    MeltParam* current = nullptr;
    std::size_t fieldIndent = 0;
    bool inValues = false;
    while (std::getline(lines, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        const std::string body = line.substr(indent);
        if (indent == 0) {
            inParameters = body == "parameters:";
            current = nullptr;
            continue;
        }
        if (!inParameters) continue;
        if (body.rfind("- identifier: ", 0) == 0) {
            current = &params[yamlScalar(body.substr(14))];
            fieldIndent = indent + 2;
            inValues = false;
            continue;
        }
        if (current == nullptr) continue;
        if (inValues && indent > fieldIndent && body.rfind("- ", 0) == 0) {
            current->values.push_back(yamlScalar(body.substr(2)));
            continue;
        }
        inValues = false;
        if (indent != fieldIndent) continue;
        const std::size_t colon = body.find(": ");
        if (body == "values:") {
            inValues = true;
        } else if (colon != std::string::npos) {
            current->fields[body.substr(0, colon)] = yamlScalar(body.substr(colon + 2));
        }
    }
    return params;
}

// A popup's menu texts in order, its separator lines left out.
std::vector<std::string> menuTexts(const ControlDef& c)
{
    std::vector<std::string> texts;
    for (std::int32_t i = 1; i <= c.numChoices; ++i) {
        char text[128];
        if (choiceText(c.choices, i, text, sizeof text)) texts.emplace_back(text);
    }
    return texts;
}

bool sameNumber(const std::string& text, double expected)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && v == expected;
}

// Every control, by its script name (the option word with '_' for '-'), has the type its kind calls for, its
// default, and for sliders its range; choices list their menu texts. MLT fills "minimum" and "maximum" from
// whichever of the plug-in's valid range and slider range it describes last, so either range is accepted, but
// it must be one of the two, whole. Angles and the point have no range of their own.
TEST_F(MeltOfxHost, QueryListsEveryControlWithItsRangeAndDefault)
{
    const fs::path listing = dir_ / "query.yml";
    const std::string command =
        melt(std::string("-query ") + shellQuoted(std::string("filter=") + FILTER) + " >" +
             shellQuoted(listing.string()) + " 2>&1");
    ASSERT_EQ(run(command), 0) << command;
    const std::string yaml = fileText(listing);
    const std::map<std::string, MeltParam> params = parseParameters(yaml);
    ASSERT_FALSE(params.empty()) << yaml;

    for (const ControlDef& c : CONTROLS) {
        if (c.option == nullptr) continue;  // a group's start or end
        std::string script = c.option;
        for (char& ch : script) ch = ch == '-' ? '_' : ch;
        SCOPED_TRACE(script);
        const auto found = params.find(script);
        ASSERT_NE(found, params.end()) << yaml;
        const MeltParam& p = found->second;
        auto field = [&p](const char* name) {
            const auto f = p.fields.find(name);
            return f == p.fields.end() ? std::string("(none)") : f->second;
        };
        switch (c.kind) {
        case ControlKind::Popup: {
            EXPECT_EQ(field("type"), "string");
            EXPECT_EQ(p.values, menuTexts(c));
            char text[128];
            ASSERT_TRUE(choiceText(c.choices, static_cast<std::int32_t>(c.dephault), text, sizeof text));
            EXPECT_EQ(field("default"), text);
            break;
        }
        case ControlKind::Checkbox:
            EXPECT_EQ(field("type"), "boolean");
            EXPECT_TRUE(sameNumber(field("default"), c.dephault)) << field("default");
            break;
        case ControlKind::Point: {
            EXPECT_EQ(field("type"), "rect");
            // Normalised: the default percentage of the layer as a fraction on both axes.
            double x = -1, y = -1;
            EXPECT_EQ(std::sscanf(field("default").c_str(), "%lf %lf", &x, &y), 2) << field("default");
            EXPECT_EQ(x, c.dephault / 100);
            EXPECT_EQ(y, c.dephault / 100);
            break;
        }
        case ControlKind::Angle:
            EXPECT_EQ(field("type"), "float");
            EXPECT_TRUE(sameNumber(field("default"), c.dephault)) << field("default");
            break;
        case ControlKind::FloatSlider:
        case ControlKind::IntSlider: {
            EXPECT_EQ(field("type"), c.kind == ControlKind::IntSlider ? "integer" : "float");
            EXPECT_TRUE(sameNumber(field("default"), c.dephault)) << field("default");
            const bool valid = sameNumber(field("minimum"), c.validMin) && sameNumber(field("maximum"), c.validMax);
            const bool slider = sameNumber(field("minimum"), c.sliderMin) && sameNumber(field("maximum"), c.sliderMax);
            EXPECT_TRUE(valid || slider) << "minimum " << field("minimum") << ", maximum " << field("maximum")
                                         << "; valid " << c.validMin << " to " << c.validMax << ", slider "
                                         << c.sliderMin << " to " << c.sliderMax;
            break;
        }
        case ControlKind::GroupStart:
        case ControlKind::GroupEnd:
            break;
        }
    }
    // The frame rate the plug-in counts frames in, since the host does not tell it.
    const auto rate = params.find("frame_rate");
    ASSERT_NE(rate, params.end()) << yaml;
    EXPECT_EQ(rate->second.fields.count("type") ? rate->second.fields.at("type") : "", "float");
    EXPECT_TRUE(sameNumber(rate->second.fields.count("default") ? rate->second.fields.at("default") : "", 25));
}

// ---- Frames rendered by melt against undulon-render.

// Settings covering every control (choices by their menu text, checkboxes 1/0, the start point normalised
// with y up) in melt's words and undulon-render's. Values are exact in binary so that both read the same
// doubles. The start point (nx, ny) is (nx * 320, (1 - ny) * 200) pixels from the top left.
const Setting SETTINGS[] = {
    // The output stays the frame's size with the layer's bounds expanded (the default): the host ignores a
    // larger region of definition.
    {"height_30", {"wave_height=30"}, "--wave-height 30"},
    {"triangle_start_point_overlay",
     {"wave_type=Triangle", "wave_height=20", "wave_width=63.375", "direction=45", "wave_speed=2.5",
      "pinning=Start Point", "phase=90", "antialiasing=High", "start_point=0.25 0.75", "falloff_start=10",
      "falloff_length=100", "falloff_curve=Ease In", "pin_strength=75", "show_falloff=1", "expand_layer_bounds=0"},
     "--wave-type triangle --wave-height 20 --wave-width 63.375 --direction 45 --wave-speed 2.5 "
     "--pinning start-point --phase 90 --antialiasing high --start-point 80,50 --falloff-start 10 "
     "--falloff-length 100 --falloff-curve ease-in --pin-strength 75 --show-falloff"},
    {"start_line_custom_falloff",
     {"pinning=Start Line (Both Sides)", "start_point=0.5 0.375", "custom_falloff_direction=1",
      "falloff_direction=30", "falloff_curve=Smooth", "falloff_length=60", "wave_height=25"},
     "--pinning start-line-both-sides --start-point 160,125 --falloff-direction 30 --falloff-curve smooth "
     "--falloff-length 60 --wave-height 25"},
    {"mirror_bilinear_low",
     {"wave_height=30", "wave_width=63.375", "direction=90", "wave_speed=0", "antialiasing=Low",
      "edge_pixels=Mirror", "sampling=Bilinear"},
     "--wave-height 30 --wave-width 63.375 --direction 90 --wave-speed 0 --antialiasing low "
     "--edge-pixels mirror --sampling bilinear"},
    {"noise_wrap_seed",
     {"wave_type=Noise", "wave_height=15", "wave_width=32.1875", "direction=135", "wave_speed=-2.5",
      "edge_pixels=Wrap Around", "random_seed=250"},
     "--wave-type noise --wave-height 15 --wave-width 32.1875 --direction 135 --wave-speed -2.5 "
     "--edge-pixels wrap-around --random-seed 250"},
    {"smooth_noise_edges_inverted",
     {"wave_type=Smooth Noise", "wave_height=50", "wave_width=125.75", "direction=0", "wave_speed=1.25",
      "pinning=All Edges", "invert_falloff=1", "edge_pixels=Repeat Edge Pixels"},
     "--wave-type smooth-noise --wave-height 50 --wave-width 125.75 --direction 0 --wave-speed 1.25 "
     "--pinning all-edges --invert-falloff --edge-pixels repeat"},
};

void PrintTo(const Setting& s, std::ostream* os)
{
    *os << s.name;
}

class MeltOfxSettings : public MeltOfxHost, public ::testing::WithParamInterface<Setting> {};

// The moving clip at 25 frames a second: frame n (file n + 1) is input file n + 1 at n/25 seconds.
TEST_P(MeltOfxSettings, FramesEqualTheRenderTool)
{
    const Setting& s = GetParam();
    constexpr int RENDERED = 4;
    const std::string stem = std::string("set_") + s.name;
    renderInMelt("profile_25", shellQuoted("abnormal:" + (dir_ / "in_%04d.png").string()), RENDERED,
                 meltWords(s.melt), stem);
    for (int n = 0; n < RENDERED; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<unsigned char> ours = readRgba(numbered(dir_, stem, n + 1));
        ASSERT_FALSE(ours.empty());
        const std::string input = numbered(dir_, "in", n + 1);
        EXPECT_TRUE(ours == reference(input, seconds25(n), s.render, stem + "_ref_" + std::to_string(n)));
        EXPECT_FALSE(ours == readRgba(input)) << "the effect changed nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, MeltOfxSettings, ::testing::ValuesIn(SETTINGS),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// Keyframes on Wave Height reach the plug-in as MLT's linear interpolation: 3 at frame 0 to 30 at frame 9 is
// 3 (n + 1) at frame n, exact, over a moving wave.
TEST_F(MeltOfxHost, KeyframedHeightIsInterpolatedPerFrame)
{
    renderInMelt("profile_25", shellQuoted("abnormal:" + (dir_ / "in_%04d.png").string()), FRAMES,
                 meltWords({"wave_height=0=3;9=30", "wave_speed=0.5"}), "keys");
    for (int n = 0; n < FRAMES; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<unsigned char> ours = readRgba(numbered(dir_, "keys", n + 1));
        ASSERT_FALSE(ours.empty());
        const std::string args = "--wave-speed 0.5 --wave-height " + std::to_string(3 * (n + 1));
        EXPECT_TRUE(ours ==
                    reference(numbered(dir_, "in", n + 1), seconds25(n), args, "keys_ref_" + std::to_string(n)));
    }
    // The first frame must not pass as the last key's height: the interpolation is seen, not only the keys.
    EXPECT_FALSE(readRgba(numbered(dir_, "keys", 1)) ==
                 reference(numbered(dir_, "in", 1), "0", "--wave-speed 0.5 --wave-height 30", "keys_ref_last"));
}

// At 30000/1001 frames a second the host still counts frames from 0, and with the plug-in's frame rate set to
// match, Wave Speed stays in cycles a second: frame n renders at n / rate seconds. A still picture, so that
// MLT's choice of source frame at this rate does not matter.
TEST_F(MeltOfxHost, NtscRateKeepsWaveSpeedInCyclesPerSecond)
{
    const std::string rateText = "29.97002997002997";
    const double rate = std::strtod(rateText.c_str(), nullptr);
    const std::string still = numbered(dir_, "in", 3);
    renderInMelt("profile_2997", shellQuoted("abnormal:" + still), FRAMES,
                 meltWords({"wave_height=25", "wave_speed=2", "frame_rate=" + rateText}), "ntsc");
    for (int n = 0; n < FRAMES; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        char seconds[40];
        std::snprintf(seconds, sizeof seconds, "%.17g", n / rate);
        const std::vector<unsigned char> ours = readRgba(numbered(dir_, "ntsc", n + 1));
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(ours ==
                    reference(still, seconds, "--wave-height 25 --wave-speed 2", "ntsc_ref_" + std::to_string(n)));
    }
    // Counting the frames at 25 a second instead would show by the last frame.
    EXPECT_FALSE(readRgba(numbered(dir_, "ntsc", FRAMES)) ==
                 reference(still, seconds25(FRAMES - 1), "--wave-height 25 --wave-speed 2", "ntsc_ref_at_25"));
}

// A project file carries the filter with its properties, a choice and keyframes included, and melt renders it
// as it renders the command line. The clip's service is named apart from its file: a resource written
// "abnormal:PATH" counts as relative and is loaded the usual way.
TEST_F(MeltOfxHost, XmlProjectRendersTheSameFrames)
{
    constexpr int RENDERED = 4;
    const fs::path project = dir_ / "project.mlt";
    {
        std::FILE* f = std::fopen(project.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f,
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<mlt LC_NUMERIC=\"C\">\n"
                     "  <producer id=\"clip\" in=\"0\" out=\"%d\">\n"
                     "    <property name=\"mlt_service\">abnormal</property>\n"
                     "    <property name=\"resource\">%s</property>\n"
                     "    <filter id=\"wave\">\n"
                     "      <property name=\"mlt_service\">%s</property>\n"
                     "      <property name=\"wave_type\">Square</property>\n"
                     "      <property name=\"wave_height\">0=8;3=20</property>\n"
                     "      <property name=\"edge_pixels\">Mirror</property>\n"
                     "      <property name=\"antialiasing\">High</property>\n"
                     "    </filter>\n"
                     "  </producer>\n"
                     "</mlt>\n",
                     RENDERED - 1, (dir_ / "in_%04d.png").c_str(), FILTER);
        std::fclose(f);
    }
    const fs::path said = dir_ / "project_melt.txt";
    const std::string command =
        melt("-profile " + shellQuoted((dir_ / "profile_25").string()) + " " + shellQuoted(project.string()) +
             " -consumer " + shellQuoted("avformat:" + (dir_ / "project_%04d.png").string()) +
             " vcodec=png pix_fmt=rgba >" + shellQuoted(said.string()) + " 2>&1");
    ASSERT_EQ(run(command), 0) << command << "\n" << fileText(said);
    EXPECT_FALSE(fs::exists(numbered(dir_, "project", RENDERED + 1))) << "the project is 4 frames long";
    for (int n = 0; n < RENDERED; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<unsigned char> ours = readRgba(numbered(dir_, "project", n + 1));
        ASSERT_FALSE(ours.empty()) << fileText(said);
        const std::string args = "--wave-type square --edge-pixels mirror --antialiasing high --wave-height " +
                                 std::to_string(8 + 4 * n);
        EXPECT_TRUE(ours == reference(numbered(dir_, "in", n + 1), seconds25(n), args,
                                      "project_ref_" + std::to_string(n)));
    }
}

// A picture with transparency keeps it: the plug-in's output alpha (a clear band pulled in by the wave, alpha
// falling down the frame) equals undulon-render's, with the colour under it.
TEST_F(MeltOfxHost, AlphaIsKept)
{
    constexpr int RENDERED = 3;
    const std::string still = (dir_ / "alpha.png").string();
    renderInMelt("profile_25", shellQuoted("abnormal:" + still), RENDERED,
                 meltWords({"wave_height=25", "direction=0", "wave_width=80"}), "alpha");
    for (int n = 0; n < RENDERED; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<unsigned char> ours = readRgba(numbered(dir_, "alpha", n + 1));
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(ours == reference(still, seconds25(n), "--wave-height 25 --direction 0 --wave-width 80",
                                      "alpha_ref_" + std::to_string(n)));
        std::set<unsigned char> alphas;
        for (std::size_t i = 3; i < ours.size(); i += 4) alphas.insert(ours[i]);
        EXPECT_TRUE(alphas.count(0) == 1 && alphas.size() > 100) << "alpha was lost on the way";
    }
}

// The clip loaded the usual way, through MLT's normalisers: the plug-in receives the frames melt gives with no
// filter (the PNG after a round trip through YUV 4:2:2), and must return undulon-render's frame of exactly that.
TEST_F(MeltOfxHost, UsualLoadingRendersWhatThePluginReceived)
{
    constexpr int RENDERED = 3;
    const std::string clip = shellQuoted((dir_ / "in_%04d.png").string());
    const fs::path said = dir_ / "received_melt.txt";
    const std::string command =
        melt("-profile " + shellQuoted((dir_ / "profile_25").string()) + " " + clip + " in=0 out=" +
             std::to_string(RENDERED - 1) + " -consumer " +
             shellQuoted("avformat:" + (dir_ / "received_%04d.png").string()) + " vcodec=png pix_fmt=rgba >" +
             shellQuoted(said.string()) + " 2>&1");
    ASSERT_EQ(run(command), 0) << command << "\n" << fileText(said);
    renderInMelt("profile_25", clip, RENDERED, meltWords({"wave_height=30", "wave_type=Sawtooth"}), "usual");
    for (int n = 0; n < RENDERED; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<unsigned char> received = readRgba(numbered(dir_, "received", n + 1));
        ASSERT_FALSE(received.empty());
        // Else the usual loading keeps the PNG's bytes, and every test could load clips that way.
        EXPECT_FALSE(received == readRgba(numbered(dir_, "in", n + 1))) << "MLT no longer converts the clip";
        const std::vector<unsigned char> ours = readRgba(numbered(dir_, "usual", n + 1));
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(ours == reference(numbered(dir_, "received", n + 1), seconds25(n),
                                      "--wave-height 30 --wave-type sawtooth", "usual_ref_" + std::to_string(n)));
    }
}

// ---- Installation.

// `cmake --install --component ofx` puts the bundle where OpenFX hosts look (/usr/OFX/Plugins unless
// UNDULON_OFX_INSTALL_DIR says otherwise), and melt then lists the plug-in with no OFX_PLUGIN_PATH. It did not
// before, so the listing is the installed copy's. Writing there needs root; the copy is removed on every path,
// with the folders the install made.
TEST_F(MeltOfxHost, InstalledBundleIsFoundWithoutPluginPath)
{
    if (geteuid() != 0) GTEST_SKIP() << "installing into the system's OpenFX folder needs root";
    const std::string list =
        melt("-query filters", false) + " 2>/dev/null | grep -qxF " + shellQuoted(std::string("  - ") + FILTER);
    if (run(list) == 0) {
        GTEST_SKIP() << "a copy of the plug-in is installed already, which this test would not remove";
    }

    struct Cleanup {
        std::vector<fs::path> made;  // folders that did not exist before, outermost first
        fs::path bundle;
        ~Cleanup()
        {
            std::error_code ignored;
            if (!bundle.empty()) fs::remove_all(bundle, ignored);
            for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ignored);  // only when empty
        }
    } cleanup;
    for (const char* root : {"/usr/OFX", "/usr/OFX/Plugins", "/usr/local/OFX", "/usr/local/OFX/Plugins"}) {
        if (!fs::exists(root)) cleanup.made.emplace_back(root);
    }

    const fs::path said = dir_ / "install.txt";
    const std::string install = shellQuoted(UDN_CMAKE_COMMAND) + " --install " + shellQuoted(UDN_BUILD_DIR) +
                                " --component ofx >" + shellQuoted(said.string()) + " 2>&1";
    const int installed = run(install);
    // The bundle folder from the install's own report ("-- Installing: PATH"), so that exactly it is removed.
    std::istringstream lines(fileText(said));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(".ofx.bundle");
        const std::size_t path = line.find(": /");
        if (at != std::string::npos && path != std::string::npos && path < at) {
            cleanup.bundle = line.substr(path + 2, at + 11 - (path + 2));
            break;
        }
    }
    ASSERT_EQ(installed, 0) << install << "\n" << fileText(said);
    ASSERT_FALSE(cleanup.bundle.empty()) << fileText(said);
    const std::string folder = cleanup.bundle.parent_path().string();
    EXPECT_TRUE(folder == "/usr/OFX/Plugins" || folder == "/usr/local/OFX/Plugins") << cleanup.bundle;
    EXPECT_TRUE(fs::is_regular_file(cleanup.bundle.string() + "/Contents/Linux-x86-64/Undulon.ofx"));
    EXPECT_EQ(run(list), 0) << "melt does not list " << FILTER << " from " << cleanup.bundle;
}

}  // namespace
}  // namespace udn
