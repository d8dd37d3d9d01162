// The plug-in in the real free video tools: ffmpeg's frei0r filter and MLT's melt load it from FREI0R_PATH and
// render a short PNG sequence with transparency; every frame must equal, byte for byte, what undulon-render
// (the effect's 8-bit render through the host adapter) gives for the same input frame, time and settings.
// Frames are compared as decoded RGBA PNGs, so no codec sits between them.
#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shared/HostTools.h"

namespace udn {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::run;
using test::shellQuoted;

// A size at which ffmpeg keeps each frame's time stamp. 270 lines are a quarter of the 1080 that the plug-in's
// lengths are set in, so each length undulon-render is given is a quarter of frei0r's, exactly.
constexpr int WIDTH = 512;
constexpr int HEIGHT = 270;
// undulon-render's lengths at their defaults, a quarter of the plug-in's (10, 40 and 200 pixels); a case's own
// options come after and win.
constexpr const char* QUARTER_LENGTHS = "--wave-height 2.5 --wave-width 10 --falloff-length 50";
constexpr int FRAMES = 4;

bool onPath(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Why a tool cannot run the plug-in here; empty when it can.
std::string cannotRun(const char* tool, const char* package)
{
#ifdef UDN_SANITIZED_BUILD
    (void)tool;
    (void)package;
    return "the plug-in is built with sanitizers, which a program built without them cannot load; the normal "
           "build runs this test";
#else
    if (!onPath(tool)) return std::string(tool) + " is not installed (Debian package " + package + ")";
    return {};
#endif
}

// GStreamer finds the plug-in through FREI0R_PATH, and keeps its registry in the test's folder, so that no
// registry cached by an earlier build hides the plug-in as it is now.
std::string gstreamerEnvironment();

std::string numbered(const fs::path& dir, const char* stem, int n)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d.png", stem, n);
    return (dir / name).string();
}

// The frame size every file of these tests has.
std::vector<unsigned char> readRgba(const std::string& path)
{
    return test::readRgba(path, WIDTH, HEIGHT);
}

bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba)
{
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    return out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, rgba.data()) && out->close();
}

// Input frame n: colour ramps, a moving checkerboard, a transparent band on the left and alpha rising down.
bool writeInput(const std::string& path, int n)
{
    std::vector<unsigned char> rgba(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            unsigned char* p = &rgba[(static_cast<std::size_t>(y) * WIDTH + x) * 4];
            p[0] = static_cast<unsigned char>(x * 255 / (WIDTH - 1));
            p[1] = static_cast<unsigned char>(y * 255 / (HEIGHT - 1));
            p[2] = ((x + 3 * n) / 12 + y / 12) % 2 != 0 ? 230 : 20;
            p[3] = x < WIDTH / 10 ? 0 : static_cast<unsigned char>(60 + 195 * y / (HEIGHT - 1));
        }
    }
    return writePng(path, WIDTH, HEIGHT, rgba);
}

// An MLT profile of width x height at 25 frames a second (MLT would otherwise scale the frame to 720 x 576
// before the filter), so frame n is at n/25 seconds, a decimal the render tool takes exactly.
void writeProfile(const fs::path& path, int width = WIDTH, int height = HEIGHT)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "description=frames of the test input\nframe_rate_num=25\nframe_rate_den=1\nwidth=%d\n"
                 "height=%d\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                 "display_aspect_num=%d\ndisplay_aspect_den=%d\ncolorspace=709\n",
                 width, height, width, height);
    std::fclose(f);
}

class Frei0rHosts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/udn_frei0r_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        dir_ = made;
        for (int n = 1; n <= FRAMES; ++n) ASSERT_TRUE(writeInput(numbered(dir_, "in", n), n));
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // undulon-render's frame for input frame n at `seconds` (written as an exact decimal), with the output
    // kept to the layer as frei0r frames are; lengths in `args` are the frame's pixels.
    static std::vector<unsigned char> reference(int n, const std::string& seconds, const std::string& args,
                                                const std::string& name)
    {
        const std::string out = numbered(dir_, name.c_str(), n);
        const std::string command = std::string(UDN_RENDER_EXE) + " " + shellQuoted(numbered(dir_, "in", n)) + " " +
                                    shellQuoted(out) + " --depth 8 --expand-layer-bounds off --time " + seconds + " " +
                                    QUARTER_LENGTHS + " " + args;
        EXPECT_EQ(run(command), 0) << command;
        return readRgba(out);
    }

    // A 25 frames a second host's frames, dir_/stem_001.png on, against undulon-render's frame of input frame
    // `input` at n/25 seconds with `args`; the wave must travel from the first to the last.
    static void expectFramesAt25(const std::string& stem, int input, const std::string& args)
    {
        std::vector<unsigned char> first;
        for (int n = 0; n < FRAMES; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", n / 25.0);
            const std::vector<unsigned char> ours = readRgba(numbered(dir_, stem.c_str(), n + 1));
            ASSERT_FALSE(ours.empty()) << "no frame " << n + 1;
            EXPECT_TRUE(ours == reference(input, seconds, args, stem + "_ref_" + std::to_string(n)));
            if (n == 0) first = ours;
        }
        EXPECT_FALSE(readRgba(numbered(dir_, stem.c_str(), FRAMES)) == first) << "the wave did not travel";
    }

    static fs::path dir_;

public:
    static const fs::path& folder() { return dir_; }
};

fs::path Frei0rHosts::dir_;

std::string gstreamerEnvironment()
{
    return "FREI0R_PATH=" + shellQuoted(UDN_FREI0R_DIR) + " GST_REGISTRY=" +
           shellQuoted((Frei0rHosts::folder() / "gst_registry.bin").string());
}

// One setting in both spellings: frei0r's positional values for ffmpeg, and undulon-render's options.
// Values are chosen so that each maps to its control exactly (hand-worked in the comments); lengths are then
// a quarter of the control's value at these 270-line frames.
struct HostCase {
    const char* name;
    const char* frei0rParams;  // empty: every parameter at its default
    const char* renderArgs;
};

const HostCase FFMPEG_CASES[] = {
    {"defaults_moving_wave", "", ""},
    // height 0.2*100/4, width (1+0.125*499)/4, direction 0.125 turn, speed -5+0.75*10, phase 0.25 turn; pinned
    // to the Start Point at a quarter of the width and three quarters of the height (128, 202.5); falloff start
    // 0.02*500/4, length 0.1*1000/4, strength 75 percent; falloff direction half a turn; overlay on.
    {"triangle_start_point_overlay",
     "triangle|0.2|0.125|0.125|0.75|start-point|0.25|high|0.25/0.75|0.02|0.1|ease-in|0.75|n|y|0.5|y",
     "--wave-type triangle --wave-height 5 --wave-width 15.84375 --direction 45 --wave-speed 2.5 "
     "--pinning start-point --phase 90 --antialiasing high --start-point 128,202.5 --falloff-start 2.5 "
     "--falloff-length 25 --falloff-curve ease-in --pin-strength 75 --falloff-direction 180 --show-falloff"},
    // A still wave (speed -5+0.5*10) sampled bilinearly at Low, mirrored at the edges.
    {"mirror_bilinear_low",
     "sine|0.3|0.125|0.25|0.5|none|0|low|0.5/0.5|0|0.2|linear|1|n|n|0.25|n|mirror|bilinear",
     "--wave-height 7.5 --wave-width 15.84375 --direction 90 --wave-speed 0 --antialiasing low "
     "--edge-pixels mirror --sampling bilinear"},
    // Noise wrapping around, seed 0.25*1000; width (1+0.0625*499)/4; speed -5+0.25*10.
    {"noise_wrap_seed",
     "noise|0.15|0.0625|0.375|0.25|none|0|medium|0.5/0.5|0|0.2|linear|1|n|n|0.25|n|wrap-around|bicubic|0.25",
     "--wave-type noise --wave-height 3.75 --wave-width 8.046875 --direction 135 --wave-speed -2.5 "
     "--edge-pixels wrap-around --random-seed 250"},
    // Edges pinned and inverted, repeated edge pixels; the time unit named explicitly.
    {"smooth_noise_repeat_edges_pinned",
     "smooth-noise|0.5|0.25|0|0.625|all-edges|0|medium|0.5/0.5|0|0.2|linear|1|y|n|0.25|n|repeat|bicubic|0|"
     "milliseconds",
     "--wave-type smooth-noise --wave-height 12.5 --wave-width 31.4375 --direction 0 --wave-speed 1.25 "
     "--pinning all-edges --invert-falloff --edge-pixels repeat"},
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class Frei0rInFfmpeg : public Frei0rHosts, public ::testing::WithParamInterface<HostCase> {};

TEST_P(Frei0rInFfmpeg, EveryFrameEqualsTheRenderTool)
{
    if (const std::string why = cannotRun("ffmpeg", "ffmpeg"); !why.empty()) GTEST_SKIP() << why;
    const HostCase& c = GetParam();
    // 16 frames a second: ffmpeg's frame times in milliseconds, divided by 1000, are the exact binary
    // fractions n/16 that undulon-render's decimal --time gives.
    std::string filter = "frei0r=filter_name=undulon";
    if (*c.frei0rParams != '\0') filter += std::string(":filter_params=") + c.frei0rParams;
    const std::string stem = std::string("ffmpeg_") + c.name;
    const std::string command = "FREI0R_PATH=" + shellQuoted(UDN_FREI0R_DIR) +
                                " ffmpeg -nostdin -v error -y -framerate 16 -i " +
                                shellQuoted((dir_ / "in_%03d.png").string()) + " -vf " + shellQuoted(filter) +
                                " -pix_fmt rgba " + shellQuoted((dir_ / (stem + "_%03d.png")).string());
    ASSERT_EQ(run(command), 0) << command;
    ASSERT_FALSE(fs::exists(numbered(dir_, stem.c_str(), FRAMES + 1)));
    for (int n = 1; n <= FRAMES; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.4f", (n - 1) / 16.0);
        const std::vector<unsigned char> ours = readRgba(numbered(dir_, stem.c_str(), n));
        const std::vector<unsigned char> expected = reference(n, seconds, c.renderArgs, stem + "_ref");
        ASSERT_FALSE(ours.empty());
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(ours == expected);
        EXPECT_FALSE(ours == readRgba(numbered(dir_, "in", n))) << "the effect changed nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, Frei0rInFfmpeg, ::testing::ValuesIn(FFMPEG_CASES),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// ffmpeg hands some frame sizes to the filter through a copy that has lost its time stamp: every frame then
// arrives at one huge negative time. The plug-in must still give a whole, sane clip.
TEST_F(Frei0rHosts, FfmpegFramesWithoutTimeStampsStillRender)
{
    if (const std::string why = cannotRun("ffmpeg", "ffmpeg"); !why.empty()) GTEST_SKIP() << why;
    const std::string out = (dir_ / "nopts_%03d.png").string();
    const std::string command = "FREI0R_PATH=" + shellQuoted(UDN_FREI0R_DIR) +
                                " ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=160x90:r=24:d=0.125 -vf "
                                "frei0r=filter_name=undulon -pix_fmt rgba " + shellQuoted(out);
    ASSERT_EQ(run(command), 0) << command;
    EXPECT_TRUE(fs::exists(numbered(dir_, "nopts", 3)));
    EXPECT_FALSE(fs::exists(numbered(dir_, "nopts", 4)));
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// 720 x 576 from a YUV source (a still picture, so only the wave can change a frame): ffmpeg hands the filter
// every frame at the same impossible time. The plug-in says so once, with the fix, and the fix, padding the width
// to a multiple of 64 and cropping back, gives frames whose wave moves.
TEST_F(Frei0rHosts, FfmpegFrozenTimeIsReportedAndThePaddedRecipeMovesTheWave)
{
    if (const std::string why = cannotRun("ffmpeg", "ffmpeg"); !why.empty()) GTEST_SKIP() << why;
    const std::string source =
        "testsrc2=s=720x576:r=25,trim=end_frame=1,loop=loop=-1:size=1,format=yuv420p";
    const std::string undulon = "frei0r=filter_name=undulon:filter_params=sine|0.3";
    struct Recipe {
        const char* stem;
        std::string filter;
        bool moves;
    };
    const Recipe recipes[] = {
        {"frozen", undulon, false},
        {"padded", "pad=ceil(iw/64)*64:ih," + undulon + ",crop=720:576:0:0", true},
    };
    for (const Recipe& r : recipes) {
        SCOPED_TRACE(r.stem);
        const fs::path said = dir_ / (std::string(r.stem) + "_stderr.txt");
        const std::string command = "FREI0R_PATH=" + shellQuoted(UDN_FREI0R_DIR) +
                                    " ffmpeg -nostdin -v error -y -f lavfi -i " + shellQuoted(source) +
                                    " -frames:v 3 -vf " + shellQuoted(r.filter) + " -pix_fmt rgba " +
                                    shellQuoted((dir_ / (std::string(r.stem) + "_%03d.png")).string()) + " 2>" +
                                    shellQuoted(said.string());
        ASSERT_EQ(run(command), 0) << command << "\n" << fileText(said);
        const std::string text = fileText(said);
        std::vector<std::string> frames;
        for (int n = 1; n <= 3; ++n) frames.push_back(fileText(numbered(dir_, r.stem, n)));
        ASSERT_FALSE(frames[0].empty());
        if (r.moves) {
            EXPECT_EQ(text.find("undulon:"), std::string::npos) << text;
            EXPECT_NE(frames[0], frames[1]);
            EXPECT_NE(frames[1], frames[2]);
        } else {
            EXPECT_EQ(occurrences(text, "undulon: "), 1u) << text;
            EXPECT_EQ(occurrences(text, "pad=ceil(iw/64)*64:ih,frei0r=filter_name=undulon"), 1u) << text;
            EXPECT_EQ(occurrences(text, "crop=WIDTH:HEIGHT:0:0"), 1u) << text;
            EXPECT_EQ(frames[0], frames[1]);
            EXPECT_EQ(frames[1], frames[2]);
        }
    }
}

// MLT: a custom profile of the input's size (MLT would otherwise scale the frame to 720 x 576 before the
// filter) at 25 frames a second, so frame n is at n/25 seconds, a decimal the render tool takes exactly.
// Parameters are set by name. What MLT does to alpha on this path, a still PNG with transparency in and RGBA
// PNG frames out: nothing; the alpha channel arrives at the filter and leaves it unchanged, so whole RGBA
// frames are compared.
TEST_F(Frei0rHosts, MeltRendersTheSameFrames)
{
    if (const std::string why = cannotRun("melt", "melt"); !why.empty()) GTEST_SKIP() << why;
    const fs::path profile = dir_ / "profile";
    writeProfile(profile);
    const char* const settings[] = {"Wave Type=square", "Wave Height=0.25", "Wave Speed=0.625",
                                    "Edge Pixels=mirror", "Antialiasing (Best Quality)=high"};
    const std::string args = "--wave-type square --wave-height 6.25 --wave-speed 1.25 --edge-pixels mirror "
                             "--antialiasing high";
    std::string command = "FREI0R_PATH=" + shellQuoted(UDN_FREI0R_DIR) + " melt -quiet -profile " +
                          shellQuoted(profile.string()) + " " + shellQuoted(numbered(dir_, "in", 2)) + " in=0 out=" +
                          std::to_string(FRAMES - 1) + " -filter frei0r.undulon";
    for (const char* s : settings) command += " " + shellQuoted(s);
    command += " -consumer " + shellQuoted("avformat:" + (dir_ / "melt_%03d.png").string()) +
               " vcodec=png pix_fmt=rgba >/dev/null 2>&1";
    ASSERT_EQ(run(command), 0) << command;
    // The still input is frame 2 of the sequence for every output frame.
    expectFramesAt25("melt", 2, args);
}

// A picture without hard edges (three crossed sine gratings, opaque), so that two ways of making it smaller
// differ by little more than rounding.
std::vector<unsigned char> smoothPicture(int width, int height)
{
    constexpr double TURN = 6.283185307179586;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<unsigned char>(128 + 110 * std::sin(TURN * x / 90) * std::cos(TURN * y / 70));
            p[1] = static_cast<unsigned char>(128 + 110 * std::sin(TURN * (x + y) / 130));
            p[2] = static_cast<unsigned char>(128 + 110 * std::cos(TURN * (x - 2 * y) / 110));
            p[3] = 255;
        }
    }
    return rgba;
}

// The picture `factor` times smaller on each axis: each pixel the mean of the factor x factor pixels it covers.
std::vector<unsigned char> boxShrunk(const std::vector<unsigned char>& rgba, int width, int height, int factor)
{
    const int w = width / factor;
    const int h = height / factor;
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    for (int dx = 0; dx < factor; ++dx) {
                        sum += rgba[((static_cast<std::size_t>(y) * factor + dy) * width + x * factor + dx) * 4 + c];
                    }
                }
                out[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
                    static_cast<unsigned char>((sum + factor * factor / 2) / (factor * factor));
            }
        }
    }
    return out;
}

// Mean absolute difference of two pictures of the same size, in 8-bit levels over every channel.
double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

// The share of pixels of two pictures of the same size that differ by more than `levels` in some channel.
double shareOff(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int levels)
{
    if (a.size() != b.size() || a.empty()) return 1;
    std::size_t off = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        bool differs = false;
        for (std::size_t c = 0; c < 4; ++c) differs = differs || std::abs(int{a[i + c]} - int{b[i + c]}) > levels;
        off += differs ? 1 : 0;
    }
    return static_cast<double>(off) / static_cast<double>(a.size() / 4);
}

// MLT's preview scaling (melt's consumer scale=, the way Shotcut's Preview Scaling and Kdenlive's preview
// resolution shrink the monitor's picture) hands the filter a smaller frame of the same project: the preview
// must show the full-size render made smaller. Each preview frame is compared with the full render of the same
// frame, box-shrunk to the preview's size. The two differ by the order of resampling and warping; over a
// picture without hard edges that stays within TOLERANCE levels on average (0.31 at half size, 0.46 at a
// quarter, measured), with at most MOST_OFF of the pixels off by more than 8 levels (0 and 0.012 percent). Any
// one length left in the frame's own pixels (as every length once was) is far outside both: 2.5 levels and 13
// percent for the Falloff Start alone, 54 levels for the Wave Height.
TEST_F(Frei0rHosts, MeltPreviewScalingShowsTheFullRenderMadeSmaller)
{
    if (const std::string why = cannotRun("melt", "melt"); !why.empty()) GTEST_SKIP() << why;
    constexpr int FULL_WIDTH = 1280;
    constexpr int FULL_HEIGHT = 720;
    constexpr int SHOWN = 3;
    constexpr double TOLERANCE = 1.5;
    constexpr double MOST_OFF = 0.005;
    const fs::path folder = dir_ / "preview";
    fs::create_directories(folder);
    writeProfile(folder / "profile", FULL_WIDTH, FULL_HEIGHT);
    const std::vector<unsigned char> picture = smoothPicture(FULL_WIDTH, FULL_HEIGHT);
    ASSERT_TRUE(writePng((folder / "picture.png").string(), FULL_WIDTH, FULL_HEIGHT, picture));
    // Every length the wave has: its height and width, and the falloff around the Start Point (the centre, as MLT
    // never sets a position).
    const std::string filter = " -filter frei0r.undulon 'Wave Height=0.3' 'Wave Width=0.25' 'Pinning=start-point' "
                               "'Falloff Start=0.1' 'Falloff Length=0.2' 'Edge Pixels=mirror'";
    const auto render = [&](const std::string& stem, const std::string& consumerArgs) {
        const std::string command = "FREI0R_PATH=" + shellQuoted(UDN_FREI0R_DIR) + " melt -quiet -profile " +
                                    shellQuoted((folder / "profile").string()) + " " +
                                    shellQuoted((folder / "picture.png").string()) + " in=0 out=" +
                                    std::to_string(SHOWN - 1) + filter + " -consumer " +
                                    shellQuoted("avformat:" + (folder / (stem + "_%03d.png")).string()) +
                                    " vcodec=png pix_fmt=rgba" + consumerArgs + " >/dev/null 2>&1";
        EXPECT_EQ(run(command), 0) << command;
    };
    render("full", "");
    struct Preview {
        const char* name;
        const char* scale;
        int factor;
    };
    for (const Preview& preview : {Preview{"half", "0.5", 2}, Preview{"quarter", "0.25", 4}}) {
        SCOPED_TRACE(preview.name);
        render(preview.name, std::string(" scale=") + preview.scale);
        const int w = FULL_WIDTH / preview.factor;
        const int h = FULL_HEIGHT / preview.factor;
        const std::vector<unsigned char> still = boxShrunk(picture, FULL_WIDTH, FULL_HEIGHT, preview.factor);
        for (int n = 1; n <= SHOWN; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const std::vector<unsigned char> full = test::readRgba(numbered(folder, "full", n), FULL_WIDTH, FULL_HEIGHT);
            const std::vector<unsigned char> shown = test::readRgba(numbered(folder, preview.name, n), w, h);
            ASSERT_FALSE(full.empty());
            ASSERT_FALSE(shown.empty()) << "no " << w << " x " << h << " preview frame";
            const std::vector<unsigned char> expected = boxShrunk(full, FULL_WIDTH, FULL_HEIGHT, preview.factor);
            EXPECT_LE(meanDifference(shown, expected), TOLERANCE);
            EXPECT_LE(shareOff(shown, expected, 8), MOST_OFF);
            EXPECT_GT(meanDifference(shown, still), 10 * TOLERANCE) << "the wave hardly moved the picture";
        }
    }
}


// GStreamer wraps every frei0r filter as an element, frei0r-filter-NAME, whose properties are the parameters:
// gst-inspect-1.0 lists each control under GStreamer's spelling of its name, with the control's help line and
// how its value is given.
TEST_F(Frei0rHosts, GstInspectListsTheControls)
{
    if (const std::string why = cannotRun("gst-inspect-1.0", "gstreamer1.0-tools"); !why.empty()) GTEST_SKIP() << why;
    const fs::path listing = dir_ / "gst_inspect.txt";
    const std::string command = gstreamerEnvironment() + " gst-inspect-1.0 frei0r-filter-undulon >" +
                                shellQuoted(listing.string()) + " 2>&1";
    ASSERT_EQ(run(command), 0) << command << "\n" << fileText(listing)
                               << "\n(GStreamer's frei0r wrapper is in Debian's gstreamer1.0-plugins-bad)";
    const std::string text = fileText(listing);
    const char* const properties[][2] = {
        {"wave-type", "The wave's shape"},          {"wave-height", "How far the wave moves pixels"},
        {"wave-width", "The length of one wave"},   {"direction", "The way the wave travels"},
        {"wave-speed", "Waves passing a point"},     {"pinning", "What stays in place"},
        {"phase", "Where in its cycle"},            {"antialiasing--best-quality-", "How many samples"},
        {"start-point-x", "The wave's origin"},     {"falloff-start", "Distance from the start point"},
        {"falloff-length", "Distance over which"},  {"falloff-curve", "How the pinning fades"},
        {"pin-strength", "How firmly pinned"},      {"invert-falloff", "Pins what moved"},
        {"custom-falloff-direction", "Measures the start line"}, {"falloff-direction", "The start line's falloff"},
        {"show-falloff", "Draws the pinning's"},    {"edge-pixels", "What is seen where"},
        {"sampling", "How pixels between"},         {"random-seed", "Picks another random"},
        {"time-unit", "What the host's time counts"},
    };
    // After the help, how the value is given: the words a choice takes, what the 0 to 1 GStreamer offers spans.
    const char* const values[][2] = {
        {"wave-type", ". One of: sine, square, triangle, sawtooth, circle, semicircle, uncircle, noise, smooth-noise"},
        {"antialiasing--best-quality-", ". One of: low, medium, high"},
        {"time-unit", ". One of: auto, seconds, milliseconds"},
        {"wave-height", ". 0 to 1 is 0 to 100 pixels (of a picture 1080 pixels"},
        {"wave-speed", ". 0 to 1 is -5 to 5 waves a second;"},
        {"pin-strength", ". 0 to 1 is 0 to 100 percent"},
        {"direction", ". In turns: 1 is 360 degrees"},
    };
    const auto lineOf = [&text](const char* property) {
        // "  NAME   : help", or "  NAME: help" when the name fills its column.
        std::size_t at = text.find("\n  " + std::string(property) + " ");
        if (at == std::string::npos) at = text.find("\n  " + std::string(property) + ":");
        if (at == std::string::npos) return std::string();
        ++at;
        return text.substr(at, text.find('\n', at) - at);
    };
    for (const auto& p : properties) {
        SCOPED_TRACE(p[0]);
        const std::string line = lineOf(p[0]);
        ASSERT_FALSE(line.empty()) << text;
        EXPECT_NE(line.find(p[1]), std::string::npos) << line;
    }
    for (const auto& p : values) {
        SCOPED_TRACE(p[0]);
        EXPECT_NE(lineOf(p[0]).find(p[1]), std::string::npos) << lineOf(p[0]);
    }
}

// GStreamer's wrapper hands a string set on a playing element to the filter as its characters, not in frei0r's
// form, and a filter reading frei0r's form faults (Debian's own colortap does). Set as an editor's text field
// sets it, a key at a time, every prefix that is no word keeps the value and is reported, and the whole word
// is taken.
TEST_F(Frei0rHosts, GStreamerTakesWordsSetWhilePlaying)
{
    if (const std::string why = cannotRun("gst-launch-1.0", "gstreamer1.0-tools"); !why.empty()) GTEST_SKIP() << why;
    const fs::path out = dir_ / "gst_running.txt";
    const fs::path err = dir_ / "gst_running_err.txt";
    const std::string command =
        gstreamerEnvironment() + " " + shellQuoted(UDN_GST_RUNNING_HOST) + " " +
        shellQuoted("videotestsrc ! video/x-raw,width=64,height=48,framerate=25/1 ! videoconvert ! "
                    "frei0r-filter-undulon name=f ! fakesink sync=true") +
        " pinning s st sta start start-point >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
    ASSERT_EQ(run(command), 0) << command << "\n" << fileText(err);
    EXPECT_EQ(fileText(out), "start-point\n");
    EXPECT_NE(fileText(err).find("undulon: Pinning does not take \"sta\", so it keeps its previous value"),
              std::string::npos)
        << fileText(err);
}

// A frame GStreamer renders equals undulon-render's at the buffer's time in seconds. A still RGBA PNG is frozen
// into a 25 frames a second stream (buffers at 0, 0.04, 0.08 s) and written out as RGBA PNGs: pngdec hands the
// filter straight RGBA and pngenc writes it back, so alpha passes through as it does in melt. GStreamer offers
// numbers from 0 to 1 only, which these settings keep to.
TEST_F(Frei0rHosts, GStreamerRendersTheSameFrames)
{
    if (const std::string why = cannotRun("gst-launch-1.0", "gstreamer1.0-tools"); !why.empty()) GTEST_SKIP() << why;
    const std::string out = (dir_ / "gst_%03d.png").string();
    const std::string command =
        gstreamerEnvironment() + " gst-launch-1.0 -q filesrc location=" + shellQuoted(numbered(dir_, "in", 3)) +
        " ! pngdec ! video/x-raw,format=RGBA ! imagefreeze num-buffers=" + std::to_string(FRAMES) +
        " ! video/x-raw,framerate=25/1 ! frei0r-filter-undulon wave-type=triangle wave-height=0.25 "
        "wave-speed=0.625 edge-pixels=mirror pinning=all-edges ! pngenc ! multifilesink index=1 location=" +
        shellQuoted(out) + " >/dev/null 2>&1";
    ASSERT_EQ(run(command), 0) << command;
    const std::string args = "--wave-type triangle --wave-height 6.25 --wave-speed 1.25 --edge-pixels mirror "
                             "--pinning all-edges";
    expectFramesAt25("gst", 3, args);
}


// Every undulon.so that a host run (and the programs it starts, such as GStreamer's plug-in scanner) loaded, from
// the dynamic loader's own record: it notes every path a program asks for, found or not, and maps a file
// ("generating link map") only when it is there. A host also loads whatever copy is installed in the system's
// folders, which it searches whatever HOME says; only the copies named here tell what this test installed.
std::vector<std::string> loadedCopies(const fs::path& records)
{
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(records)) {
        std::istringstream lines(fileText(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find("file=");
            const std::size_t end = line.find(" [", at);
            if (at == std::string::npos || end == std::string::npos ||
                line.find("generating link map") == std::string::npos) {
                continue;
            }
            const std::string path = line.substr(at + 5, end - at - 5);
            if (fs::path(path).filename() == "undulon.so") copies.push_back(path);
        }
    }
    return copies;
}

// `cmake --install` of the frei0r component puts the plug-in where frei0r hosts look and the editors'
// descriptions where the editors do. Installed under a prefix and made the user's own frei0r folder
// (~/.frei0r-1/lib, through HOME), that copy is the one ffmpeg, melt and GStreamer load with no FREI0R_PATH;
// with another HOME they load neither it nor the build's. After the uninstall script nothing the install made is
// left, the prefix included, and the hosts no longer load the plug-in. The install runs the component's own install rules into the test's prefix
// with the manifest kept in the test's folder: the build folder's manifest is the record of the user's own
// install, which the uninstall reads.
TEST_F(Frei0rHosts, InstalledPluginIsFoundWithoutFrei0rPath)
{
#ifdef UDN_SANITIZED_BUILD
    GTEST_SKIP() << "the plug-in is built with sanitizers, which the hosts cannot load";
#endif
    const fs::path prefix = dir_ / "prefix";
    const fs::path records = dir_ / "install";
    fs::create_directories(records);
    const fs::path script = records / "install.cmake";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f,
                     "set(CMAKE_INSTALL_PREFIX [==[%s]==])\nset(CMAKE_INSTALL_COMPONENT frei0r)\n"
                     "include([==[%s/frei0r/cmake_install.cmake]==])\n"
                     "string(REPLACE \";\" \"\\n\" manifest \"${CMAKE_INSTALL_MANIFEST_FILES}\")\n"
                     "file(WRITE [==[%s/install_manifest_frei0r.txt]==] \"${manifest}\")\n",
                     prefix.c_str(), UDN_BUILD_DIR, records.c_str());
        std::fclose(f);
    }
    const std::string cmake = shellQuoted(UDN_CMAKE_COMMAND);
    const std::string install = cmake + " -P " + shellQuoted(script.string()) + " >/dev/null";
    ASSERT_EQ(run(install), 0) << install;
    const char* const installed[] = {"lib/frei0r-1/undulon.so", "share/kdenlive/effects/frei0r_undulon.xml",
                                     "share/shotcut/qml/filters/undulon/meta.qml",
                                     "share/shotcut/qml/filters/undulon/ui.qml"};
    for (const char* file : installed) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;

    const fs::path home = dir_ / "home";
    const fs::path stranger = dir_ / "stranger";
    fs::create_directories(home / ".frei0r-1");
    fs::create_directories(stranger);
    fs::create_symlink(prefix / "lib" / "frei0r-1", home / ".frei0r-1" / "lib");
    const std::string homeCopy = (home / ".frei0r-1" / "lib" / "undulon.so").string();
    struct Host {
        const char* tool;
        const char* package;
        std::string command;  // exit 0 when it finds and runs the plug-in
    };
    const Host hosts[] = {
        {"ffmpeg", "ffmpeg",
         "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x64:d=0.08 -vf frei0r=filter_name=undulon -f null -"},
        {"melt", "melt", "melt -query filters 2>/dev/null | grep -q 'frei0r\\.undulon'"},
        {"gst-inspect-1.0", "gstreamer1.0-tools", "gst-inspect-1.0 frei0r-filter-undulon"},
    };
    // Runs a host as `user` with the loader recording into a folder of its own; returns what it loaded.
    int runs = 0;
    const auto hostRun = [&](const Host& h, const fs::path& user, int& status) {
        const fs::path log = dir_ / ("loaded_" + std::to_string(++runs));
        fs::create_directories(log);
        const std::string command = "env -u FREI0R_PATH HOME=" + shellQuoted(user.string()) + " GST_REGISTRY=" +
                                    shellQuoted((log / "gst_registry.bin").string()) + " LD_DEBUG=files LD_DEBUG_OUTPUT=" +
                                    shellQuoted((log / "ld").string()) + " sh -c " + shellQuoted(h.command) +
                                    " >/dev/null 2>&1";
        status = run(command);
        return loadedCopies(log);
    };
    const auto has = [](const std::vector<std::string>& copies, const std::string& path) {
        return std::find(copies.begin(), copies.end(), path) != copies.end();
    };
    const auto ours = [&](const std::vector<std::string>& copies) {
        return std::any_of(copies.begin(), copies.end(), [&](const std::string& path) {
            return path.rfind(dir_.string() + "/", 0) == 0 || fs::path(path).parent_path() == UDN_FREI0R_DIR;
        });
    };
    for (const Host& h : hosts) {
        SCOPED_TRACE(h.tool);
        if (!onPath(h.tool)) {
            ADD_FAILURE() << h.tool << " is not installed (Debian package " << h.package << ")";
            continue;
        }
        int status = 0;
        const std::vector<std::string> found = hostRun(h, home, status);
        EXPECT_EQ(status, 0) << h.command;
        EXPECT_TRUE(has(found, homeCopy)) << "the installed copy was not loaded";
        EXPECT_FALSE(ours(hostRun(h, stranger, status))) << "another user's host loaded the test's or the build's copy";
    }

    const fs::path uninstallScript = records / "uninstall.cmake";
    fs::copy_file(fs::path(UDN_BUILD_DIR) / "uninstall.cmake", uninstallScript);
    const std::string uninstall = cmake + " -P " + shellQuoted(uninstallScript.string()) + " >/dev/null";
    ASSERT_EQ(run(uninstall), 0) << uninstall;
    EXPECT_FALSE(fs::exists(prefix)) << "the uninstall left some of what the install made";
    for (const Host& h : hosts) {
        SCOPED_TRACE(h.tool);
        if (!onPath(h.tool)) continue;
        int status = 0;
        EXPECT_FALSE(ours(hostRun(h, home, status))) << "a host still loads a copy after the uninstall";
    }
}


// Projects in the form Kdenlive 22.12 and Shotcut 22.12 save them, written by hand in each editor's format
// (tests/frei0r/projects/; tools/dev/editors_check.sh opens them in the editors: the clip on a video track over
// the editor's black background track, the effect's parameters as each editor names them, Shotcut's by frei0r
// index, Kdenlive's by name, with Wave Height and Direction keyframed from frame 0 to frame 4), rendered by melt:
// every frame equals undulon-render at that frame's time and keyframed values. The keyframes are chosen so that
// each frame's value is exact: Wave Height 0 to 0.25 (0, 1.5625, 3.125, 4.6875 pixels at 270 lines), Direction
// 0.25 to 0.375 turns (90, 101.25, 112.5, 123.75 degrees). The clip is input frame 2, with its transparent band
// and alpha.
TEST_F(Frei0rHosts, EditorProjectsRenderInMeltAsTheRenderTool)
{
    if (const std::string why = cannotRun("melt", "melt"); !why.empty()) GTEST_SKIP() << why;
    for (const char* project : {"shotcut.mlt", "kdenlive.kdenlive"}) {
        SCOPED_TRACE(project);
        const fs::path folder = dir_ / (std::string("project_") + project);
        fs::create_directories(folder);
        fs::copy_file(fs::path(UDN_PROJECTS_DIR) / project, folder / project);
        fs::copy_file(numbered(dir_, "in", 2), folder / "clip.png");
        writeProfile(folder / "profile");
        const std::string command = "FREI0R_PATH=" + shellQuoted(UDN_FREI0R_DIR) + " melt -quiet -profile " +
                                    shellQuoted((folder / "profile").string()) + " " +
                                    shellQuoted((folder / project).string()) + " -consumer " +
                                    shellQuoted("avformat:" + (folder / "out_%03d.png").string()) +
                                    " vcodec=png pix_fmt=rgba >/dev/null 2>&1";
        ASSERT_EQ(run(command), 0) << command;
        EXPECT_FALSE(fs::exists(folder / "out_005.png")) << "the project is 4 frames long";
        for (int n = 0; n < FRAMES; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            char args[256];
            std::snprintf(args, sizeof args,
                          "--wave-type triangle --wave-height %.4f --wave-width 15.84375 --direction %.2f "
                          "--wave-speed 1.25 --antialiasing high --edge-pixels mirror",
                          1.5625 * n, 90 + 11.25 * n);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", n / 25.0);
            const std::vector<unsigned char> ours = readRgba(numbered(folder, "out", n + 1));
            ASSERT_FALSE(ours.empty()) << "melt wrote no frame " << n + 1;
            const std::string stem = std::string("project_ref_") + project + "_" + std::to_string(n);
            EXPECT_TRUE(ours == reference(2, seconds, args, stem));
        }
    }
}

}  // namespace
}  // namespace udn
