// The built undulon-render with files as users bring them: a write that fails anywhere ends in exit 1 and no
// file, every output format either writes or refuses in one line, and the output keeps what the input was
// (its frame, sample type, values and metadata).
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/renderer/RunProgram.h"
#include "renderer/files/ImageFiles.h"
#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;
using test::lineCount;
using test::ProgramRun;
using test::runProgram;
using test::TempDir;

// Random samples over the type's whole range: nothing compresses, every value occurs.
std::vector<float> noise(const ImageSpec& spec, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 65535);
    std::vector<float> samples(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
    for (float& s : samples) {
        s = static_cast<float>(value(random)) / 65535.0f;
    }
    return samples;
}

void writeImage(const std::string& path, const ImageSpec& spec, const std::vector<float>& samples)
{
    ImageSpec written = spec;
    written.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, written)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, samples.data()));
    ASSERT_TRUE(out->close());
}

void writeNoise(const std::string& path, int w, int h, TypeDesc type, unsigned seed = 1)
{
    const ImageSpec spec(w, h, 4, type);
    writeImage(path, spec, noise(spec, seed));
}

struct FileImage {
    ImageSpec spec;
    std::vector<std::uint16_t> samples;  // as 16-bit, converted by the library
    bool read = false;
};

FileImage readImage(const std::string& path)
{
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    FileImage image;
    if (!in) {
        OIIO::geterror();
        return image;
    }
    image.spec = in->spec();
    image.samples.resize(static_cast<std::size_t>(image.spec.width) * image.spec.height * image.spec.nchannels);
    image.read = in->read_image(0, 0, 0, image.spec.nchannels, TypeDesc::UINT16, image.samples.data());
    return image;
}

class RenderFilesEndToEndTest : public ::testing::Test {
protected:
    TempDir dir;
    TempDir scratch;
};

TEST_F(RenderFilesEndToEndTest, AWriteThatRunsOutOfRoomFailsAndLeavesNoFile)
{
    // 96 x 64 noise: every format's file is far beyond the limit, which the program's own small messages
    // are not.
    const std::string input = dir.path("in.png");
    writeNoise(input, 96, 64, TypeDesc::UINT8);
    const long long limit = 4096;
    for (const char* ext : {"png", "exr", "tif", "jpg", "webp", "bmp", "tga", "dpx", "hdr"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.path(std::string("out.") + ext);
        const ProgramRun run = runProgram({input, out}, scratch.path(""), {}, limit);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("undulon-render: cannot write output '" + out + "'"), std::string::npos) << run.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.png"});
    }
}

TEST_F(RenderFilesEndToEndTest, ASequenceThatRunsOutOfRoomKeepsTheFramesAlreadyFinished)
{
    // Frame 1 is flat and compresses into a small file; frame 2 is noise and does not fit.
    writeImage(dir.path("in_1.png"), ImageSpec(96, 64, 4, TypeDesc::UINT8),
               std::vector<float>(96 * 64 * 4, 0.5f));
    writeNoise(dir.path("in_2.png"), 96, 64, TypeDesc::UINT8);
    writeNoise(dir.path("in_3.png"), 96, 64, TypeDesc::UINT8, 3);
    const ProgramRun run =
        runProgram({"--frames", "1-3", dir.path("in_#.png"), dir.path("out_#.png")}, scratch.path(""), {}, 8192);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write output '" + dir.path("out_2.png") + "'"), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in_1.png", "in_2.png", "in_3.png", "out_1.png"}));
    const FileImage first = readImage(dir.path("out_1.png"));
    EXPECT_TRUE(first.read);

    // A still rendered as a sequence: the first frame already fails, and no frame is left at all.
    const ProgramRun still =
        runProgram({"--frames", "0-3", dir.path("in_2.png"), dir.path("still_#.png")}, scratch.path(""), {}, 8192);
    EXPECT_EQ(still.exitCode, 1) << still.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in_1.png", "in_2.png", "in_3.png", "out_1.png"}));
}

TEST_F(RenderFilesEndToEndTest, EveryWritableFormatWritesTheResultOrRefusesInOneLine)
{
    // The defaults grow the result beyond the layer, so its origin is negative: formats that cannot store
    // that must still write the picture.
    const std::string input = dir.path("in.png");
    writeNoise(input, 24, 16, TypeDesc::UINT8);
    const std::string formats = OIIO::get_string_attribute("extension_list");
    int written = 0;
    for (const auto& entry : OIIO::Strutil::splitsv(formats, ";")) {
        const std::string format(entry.substr(0, entry.find(':')));
        const std::string ext(OIIO::Strutil::splitsv(entry.substr(entry.find(':') + 1), ",").front());
        if (!ImageOutput::create(format)) {
            OIIO::geterror();
            continue;
        }
        SCOPED_TRACE(format + " (." + ext + ")");
        const std::string out = dir.path("out." + ext);
        const ProgramRun run = runProgram({"-v", input, out}, scratch.path(""));
        if (!refusedOutputFormat(format).empty()) {
            // Refused up front, before anything renders: a usage error in one line, and no file.
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_EQ(lineCount(run.err), 1) << run.err;
            EXPECT_NE(run.err.find(refusedOutputFormat(format)), std::string::npos) << run.err;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.png"});
            continue;
        }
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "exit " << run.exitCode << ": " << run.err;
        if (run.exitCode == 1) {
            EXPECT_EQ(lineCount(run.err), 1) << run.err;
            EXPECT_NE(run.err.find("cannot write output '" + out + "'"), std::string::npos) << run.err;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.png"});
            continue;
        }
        ++written;
        // "rect L T R B": the file holds the whole rectangle.
        int l = 0, t = 0, r = 0, b = 0;
        ASSERT_EQ(std::sscanf(run.out.c_str(), "rect %d %d %d %d", &l, &t, &r, &b), 4) << run.out;
        const FileImage image = readImage(out);
        EXPECT_TRUE(image.read);
        EXPECT_EQ(image.spec.width, r - l);
        EXPECT_EQ(image.spec.height, b - t);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.png", "out." + ext}));
        std::filesystem::remove(out);
    }
    // PNG, EXR, TIFF, JPEG at least are expected to write.
    EXPECT_GE(written, 4);
}

TEST_F(RenderFilesEndToEndTest, AFormatWithoutAlphaSaysTheTransparencyIsLeftOut)
{
    // Noise alpha: the result is partly transparent. An opaque layer that the wave does not grow stays
    // opaque, and loses nothing.
    const std::string clear = dir.path("clear.png");
    writeNoise(clear, 24, 16, TypeDesc::UINT8);
    const std::string opaque = dir.path("opaque.png");
    ImageSpec rgb(24, 16, 3, TypeDesc::UINT8);
    writeImage(opaque, rgb, noise(rgb, 2));
    for (const char* ext : {"ppm", "jpg", "hdr"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.path(std::string("out.") + ext);
        const ProgramRun run = runProgram({"--expand-layer-bounds", "off", clear, out}, scratch.path(""));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("undulon-render: note: '"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" files hold no alpha; the result's transparency is left out"), std::string::npos)
            << run.err;

        const ProgramRun kept =
            runProgram({"--wave-height", "0", "--expand-layer-bounds", "off", opaque, out}, scratch.path(""));
        ASSERT_EQ(kept.exitCode, 0) << kept.err;
        EXPECT_EQ(kept.err, "");
    }
}

TEST_F(RenderFilesEndToEndTest, AnInputShownTurnedSaysTheWaveRunsOverItsStoredPixels)
{
    const std::string input = dir.path("turned.jpg");
    ImageSpec spec(24, 16, 3, TypeDesc::UINT8);
    spec.attribute("Orientation", 6);
    writeImage(input, spec, noise(spec, 3));
    const std::string out = dir.path("out.jpg");
    const ProgramRun run =
        runProgram({"--wave-height", "0", "--expand-layer-bounds", "off", input, out}, scratch.path(""));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "undulon-render: note: input '" + input +
                           "' is shown turned (Orientation 6); the wave is applied to its pixels as stored, and the "
                           "output keeps the tag\n");
    EXPECT_EQ(readImage(out).spec.get_int_attribute("Orientation"), 6);
}

TEST_F(RenderFilesEndToEndTest, TheInputsDataAndDisplayWindowsCarryToTheOutput)
{
    // The layer sits at (10, 5) in a 40 x 30 frame; at zero height the result is the layer, where it was.
    ImageSpec spec(24, 16, 4, TypeDesc::FLOAT);
    spec.x = 10;
    spec.y = 5;
    spec.full_x = 0;
    spec.full_y = 0;
    spec.full_width = 40;
    spec.full_height = 30;
    const std::string input = dir.path("in.exr");
    writeImage(input, spec, noise(spec, 5));
    const std::string out = dir.path("out.exr");
    const ProgramRun run = runProgram({"--wave-height", "0", input, out}, scratch.path(""));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const FileImage in = readImage(input);
    const FileImage image = readImage(out);
    EXPECT_EQ(image.spec.x, 10);
    EXPECT_EQ(image.spec.y, 5);
    EXPECT_EQ(image.spec.width, 24);
    EXPECT_EQ(image.spec.height, 16);
    EXPECT_EQ(image.spec.full_x, 0);
    EXPECT_EQ(image.spec.full_y, 0);
    EXPECT_EQ(image.spec.full_width, 40);
    EXPECT_EQ(image.spec.full_height, 30);

    // Grown by a wave of height 3, the result's data window moves out from the layer's by the growth; -v
    // prints it in the file's pixels.
    const ProgramRun grown = runProgram({"--wave-height", "3", "-v", input, out}, scratch.path(""));
    ASSERT_EQ(grown.exitCode, 0) << grown.err;
    int l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(std::sscanf(grown.out.c_str(), "rect %d %d %d %d", &l, &t, &r, &b), 4) << grown.out;
    const FileImage moved = readImage(out);
    EXPECT_TRUE((l < 10 && r > 34) || (t < 5 && b > 21)) << grown.out;
    EXPECT_EQ(moved.spec.x, l);
    EXPECT_EQ(moved.spec.y, t);
    EXPECT_EQ(moved.spec.width, r - l);
    EXPECT_EQ(moved.spec.full_width, 40);
}

TEST_F(RenderFilesEndToEndTest, TheOutputKeepsTheInputsSampleTypeUnlessToldOtherwise)
{
    struct Row {
        const char* name;
        TypeDesc input;
        const char* inExt;
        const char* outExt;
        std::vector<std::string> args;
        TypeDesc expected;
    };
    const Row rows[] = {
        {"8-bit PNG on the CPU", TypeDesc::UINT8, "png", "png", {}, TypeDesc::UINT8},
        {"8-bit PNG on OpenCL", TypeDesc::UINT8, "png", "png", {"--device", "opencl"}, TypeDesc::UINT8},
        {"16-bit PNG", TypeDesc::UINT16, "png", "png", {}, TypeDesc::UINT16},
        {"16-bit TIFF", TypeDesc::UINT16, "tif", "tif", {}, TypeDesc::UINT16},
        {"half EXR", TypeDesc::HALF, "exr", "exr", {}, TypeDesc::HALF},
        {"float EXR", TypeDesc::FLOAT, "exr", "exr", {}, TypeDesc::FLOAT},
        {"half EXR asked for float", TypeDesc::HALF, "exr", "exr", {"--out-depth", "float"}, TypeDesc::FLOAT},
        {"8-bit PNG asked for 16 bits", TypeDesc::UINT8, "png", "png", {"--out-depth", "16"}, TypeDesc::UINT16},
        {"16-bit PNG into EXR, which has no integers", TypeDesc::UINT16, "png", "exr", {}, TypeDesc::FLOAT},
        {"half EXR into PNG, which has no floats", TypeDesc::HALF, "exr", "png", {}, TypeDesc::UINT16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string input = dir.path(std::string("in.") + row.inExt);
        const std::string out = dir.path(std::string("out.") + row.outExt);
        writeNoise(input, 20, 12, row.input);
        std::vector<std::string> args = row.args;
        args.push_back(input);
        args.push_back(out);
        TempDir logDir;
        const ProgramRun run = runProgram(args, scratch.path(""), {"TMPDIR=" + logDir.path(""), "UDN_NO_LOG"});
        if (run.exitCode != 0 && run.err.find("no OpenCL device") != std::string::npos) {
            continue;  // this machine has no OpenCL device; the other rows still run
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readImage(out).spec.format, row.expected);
        std::filesystem::remove(input);
        std::filesystem::remove(out);
    }

    // A compression the format knows is used.
    writeNoise(dir.path("in.exr"), 20, 12, TypeDesc::HALF);
    const ProgramRun run =
        runProgram({"--compression", "piz", dir.path("in.exr"), dir.path("out.exr")}, scratch.path(""));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readImage(dir.path("out.exr")).spec.get_string_attribute("compression"), "piz");
}

TEST_F(RenderFilesEndToEndTest, SixteenBitAndLargeFilesComeBackBitExactWhenTheWaveDoesNothing)
{
    // The large PNGs' rows are filtered in several bands.
    const struct {
        const char* ext;
        int width;
        int height;
        TypeDesc type;
    } cases[] = {{"png", 32, 24, TypeDesc::UINT16},
                 {"tif", 32, 24, TypeDesc::UINT16},
                 {"png", 600, 400, TypeDesc::UINT16},
                 {"png", 640, 480, TypeDesc::UINT8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                     c.type.c_str());
        const std::string input = dir.path(std::string("in.") + c.ext);
        const std::string out = dir.path(std::string("out.") + c.ext);
        writeNoise(input, c.width, c.height, c.type, 7);
        const ProgramRun run = runProgram({"--wave-height", "0", input, out}, scratch.path(""));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const FileImage a = readImage(input);
        const FileImage b = readImage(out);
        ASSERT_EQ(b.spec.format, c.type);
        ASSERT_EQ(a.samples.size(), b.samples.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.samples.size(); ++i) {
            differing += a.samples[i] != b.samples[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u) << "of " << a.samples.size() << " samples";
    }
}

TEST_F(RenderFilesEndToEndTest, AnIdentityRenderGivesBackEveryWritableFormatsPixelsAndChannels)
{
    // Where the wave does nothing, every format comes back as it was: its pixels in its own alpha convention,
    // its channels by name, alpha only where the file calls a channel alpha (or the format's rule puts it).
    struct Row {
        const char* name;
        const char* ext;
        TypeDesc type;
        std::vector<std::string> channels;
        int alpha;                          // the channel the file calls alpha, -1 for none
        int tolerance;                      // in 8-bit steps: lossy formats only
        std::vector<std::string> expected;  // the output's channels, where they differ from the input's
    };
    const TypeDesc u8 = TypeDesc::UINT8;
    const TypeDesc half = TypeDesc::HALF;
    const std::vector<std::string> rgb = {"R", "G", "B"};
    const std::vector<std::string> rgba = {"R", "G", "B", "A"};
    const std::vector<std::string> rgbaX = {"R", "G", "B", "A", "X"};
    const Row rows[] = {
        {"PNG", "png", u8, rgb, -1, 0, {}},
        {"PNG with alpha", "png", u8, rgba, 3, 0, {}},
        {"16-bit PNG with alpha", "png", TypeDesc::UINT16, rgba, 3, 0, {}},
        {"TIFF", "tif", u8, rgb, -1, 0, {}},
        {"TIFF with alpha", "tif", u8, rgba, 3, 0, {}},
        {"RGBX TIFF", "tif", u8, {"R", "G", "B", "X"}, -1, 0, {}},
        {"TIFF with alpha and a fifth channel", "tif", u8, rgbaX, 3, 0, {}},
        {"EXR", "exr", half, rgb, -1, 0, {}},
        {"EXR with alpha", "exr", half, rgba, 3, 0, {}},
        {"EXR with depth", "exr", half, {"R", "G", "B", "Z"}, -1, 0, {}},
        {"EXR with alpha and depth", "exr", half, {"R", "G", "B", "A", "Z"}, 3, 0, {}},
        {"EXR with normals", "exr", half, {"R", "G", "B", "N.x", "N.y", "N.z"}, -1, 0, {}},
        {"layered EXR",
         "exr",
         half,
         {"diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G", "specular.B"},
         -1,
         0,
         {}},
        {"grey EXR with depth", "exr", half, {"Y", "Z"}, -1, 0, {"R", "G", "B", "Z"}},
        {"Targa", "tga", u8, rgb, -1, 0, {}},
        {"Targa with alpha", "tga", u8, rgba, 3, 0, {}},
        {"BMP", "bmp", u8, rgb, -1, 0, {}},
        {"BMP with alpha", "bmp", u8, rgba, 3, 0, {}},
        {"SGI", "sgi", u8, rgb, -1, 0, {}},
        {"SGI with alpha", "sgi", u8, rgba, 3, 0, {}},
        {"SGI with alpha and a fifth channel", "sgi", u8, rgbaX, 3, 0, {}},
        {"RLA", "rla", u8, rgb, -1, 0, {}},
        {"RLA with alpha", "rla", u8, rgba, 3, 0, {}},
        {"DPX", "dpx", u8, rgb, -1, 0, {}},
        {"DPX with alpha", "dpx", u8, rgba, 3, 0, {}},
        {"ICO", "ico", u8, rgb, -1, 0, {}},
        {"ICO with alpha", "ico", u8, rgba, 3, 0, {}},
        {"FITS with alpha", "fits", u8, rgba, 3, 0, {}},
        {"GIF", "gif", u8, rgb, -1, 0, {}},
        {"PPM", "ppm", u8, rgb, -1, 0, {}},
        {"HDR", "hdr", TypeDesc::FLOAT, rgb, -1, 1, {}},
        {"JPEG", "jpg", u8, rgb, -1, 3, {}},
        {"WebP", "webp", u8, rgb, -1, 3, {}},
        {"WebP with alpha", "webp", u8, rgba, 3, 3, {}},
    };
    // One row's failure ends that row only.
    auto check = [this](const Row& row) {
        ImageSpec spec(8, 6, static_cast<int>(row.channels.size()), row.type);
        spec.channelnames = row.channels;
        spec.alpha_channel = row.alpha;
        spec.z_channel = -1;
        // Smooth, so that lossy formats keep it closely; no alpha of 0, whose colour premultiplied ones lose.
        std::vector<float> samples;
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                for (int c = 0; c < spec.nchannels; ++c) {
                    const int level = c == row.alpha ? 90 + 12 * x + 5 * y : 40 + 4 * x + 3 * y + 30 * c;
                    samples.push_back(static_cast<float>(level) / 255.0f);
                }
            }
        }
        const std::string input = dir.path(std::string("in.") + row.ext);
        const std::string out = dir.path(std::string("out.") + row.ext);
        writeImage(input, spec, samples);
        // RLA's writer once spun forever on extra channels.
        const ProgramRun run = test::runProgramStoppingAHang(
            {"--wave-height", "0", "--expand-layer-bounds", "off", input, out}, scratch.path(""), 120);
        ASSERT_EQ(run.exitCode, 0) << run.err << (run.signal != 0 ? "signal " + std::to_string(run.signal) : "");
        EXPECT_EQ(run.err, "");
        const FileImage a = readImage(input);
        const FileImage b = readImage(out);
        ASSERT_TRUE(a.read && b.read);
        // Some readers leave the names of channels they made up empty.
        auto namesOf = [](const ImageSpec& file) {
            std::vector<std::string> names;
            for (int c = 0; c < file.nchannels; ++c) {
                names.push_back(file.channel_name(c));
            }
            return names;
        };
        const std::vector<std::string> namesIn = namesOf(a.spec);
        const std::vector<std::string> namesOut = namesOf(b.spec);
        EXPECT_EQ(namesOut, row.expected.empty() ? namesIn : row.expected);
        EXPECT_EQ(b.spec.alpha_channel, a.spec.alpha_channel);
        ASSERT_EQ(b.spec.width * b.spec.height, a.spec.width * a.spec.height);
        // Each output channel against the input's of its name; a grey file's one channel against each of red,
        // green and blue.
        const int na = a.spec.nchannels;
        const int nb = b.spec.nchannels;
        int worst = 0;
        std::string where;
        for (int c = 0; c < nb; ++c) {
            const auto named = std::find(namesIn.begin(), namesIn.end(), namesOut[c]);
            const int source = namesIn == namesOut         ? c
                               : named == namesIn.end() ? 0
                                                        : static_cast<int>(named - namesIn.begin());
            for (int i = 0; i < a.spec.width * a.spec.height; ++i) {
                const int was = a.samples[static_cast<std::size_t>(i * na + source)];
                const int is = b.samples[static_cast<std::size_t>(i * nb + c)];
                if (std::abs(was - is) > worst) {
                    worst = std::abs(was - is);
                    where = namesOut[c] + " of pixel " + std::to_string(i) + ": " + std::to_string(was) +
                            " became " + std::to_string(is) + " (of 65535)";
                }
            }
        }
        EXPECT_LE(worst, row.tolerance * 257) << where;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        check(row);
    }
}

TEST_F(RenderFilesEndToEndTest, MetadataTravelsAndExtraChannelsPassThroughWhereTheResultIsTheLayer)
{
    // An EXR with a custom attribute, a colour space and a depth channel.
    ImageSpec spec(16, 12, 5, TypeDesc::HALF);
    spec.channelnames = {"R", "G", "B", "A", "Z"};
    spec.alpha_channel = 3;
    spec.z_channel = 4;
    spec.attribute("studio:shot", "sh010");
    spec.attribute("Copyright", "Halvane");
    writeImage(dir.path("in.exr"), spec, noise(spec, 9));
    // The default wave grows the result beyond the layer, where the depth channel has no values.
    const ProgramRun run = runProgram({dir.path("in.exr"), dir.path("out.exr")}, scratch.path(""));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("note: the input's channels Z are left out: the result does not cover exactly the layer"),
              std::string::npos)
        << run.err;
    const FileImage image = readImage(dir.path("out.exr"));
    EXPECT_EQ(image.spec.nchannels, 4);
    EXPECT_EQ(image.spec.get_string_attribute("studio:shot"), "sh010");
    EXPECT_EQ(image.spec.get_string_attribute("Copyright"), "Halvane");

    // Where the result is the layer's own rectangle, the depth channel passes through unchanged.
    const ProgramRun still = runProgram({"--wave-height", "0", dir.path("in.exr"), dir.path("z.exr")}, scratch.path(""));
    ASSERT_EQ(still.exitCode, 0) << still.err;
    EXPECT_EQ(still.err, "");
    const FileImage in = readImage(dir.path("in.exr"));
    const FileImage z = readImage(dir.path("z.exr"));
    ASSERT_EQ(z.spec.nchannels, 5);
    EXPECT_EQ(z.spec.channel_name(4), "Z");
    for (std::size_t i = 0; i < 16 * 12; ++i) {
        ASSERT_EQ(z.samples[i * 5 + 4], in.samples[i * 5 + 4]) << "pixel " << i;
    }

    // A JPEG's camera make (an EXIF field) and an ICC profile.
    ImageSpec jpeg(16, 12, 3, TypeDesc::UINT8);
    jpeg.attribute("Make", "Halvane camera");
    const std::vector<unsigned char> icc(200, 7);
    jpeg.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, icc.size()), icc.data());
    writeImage(dir.path("in.jpg"), jpeg, noise(jpeg, 11));
    const ProgramRun photo = runProgram({dir.path("in.jpg"), dir.path("out.jpg")}, scratch.path(""));
    ASSERT_EQ(photo.exitCode, 0) << photo.err;
    const FileImage out = readImage(dir.path("out.jpg"));
    EXPECT_EQ(out.spec.get_string_attribute("Make"), "Halvane camera");
    const OIIO::ParamValue* profile = out.spec.find_attribute("ICCProfile");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->type().size(), icc.size());
}

TEST_F(RenderFilesEndToEndTest, TimesWithManyDecimalsAndRatioFrameRatesAreAccepted)
{
    // 0.2083333333 s is frame 5 at 24 fps to the decimals given: both render the same picture.
    const std::string input = dir.path("in.exr");
    writeNoise(input, 24, 16, TypeDesc::FLOAT);
    const ProgramRun single = runProgram({"--time", "0.2083333333", "--wave-speed", "3", input, dir.path("t.exr")},
                                         scratch.path(""));
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const ProgramRun frame =
        runProgram({"--frames", "5", "--fps", "24", "--wave-speed", "3", input, dir.path("f_#.exr")}, scratch.path(""));
    ASSERT_EQ(frame.exitCode, 0) << frame.err;
    EXPECT_EQ(readImage(dir.path("t.exr")).samples, readImage(dir.path("f_5.exr")).samples);

    const ProgramRun ntsc =
        runProgram({"--frames", "0-1", "--fps", "30000/1001", input, dir.path("n_#.exr")}, scratch.path(""));
    EXPECT_EQ(ntsc.exitCode, 0) << ntsc.err;

    // Decimals whose own fraction no host unit holds (a double printed in full) render at the nearest time
    // the host holds; -v says so, and the picture is the one at that time.
    const ProgramRun third = runProgram({"-v", "--time", "0.6666666666666666", "--wave-speed", "3", input,
                                         dir.path("third.exr")},
                                        scratch.path(""));
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_NE(third.err.find("note: --time: the host's units do not hold it exactly; rendered at 2/3 s"),
              std::string::npos)
        << third.err;
    const ProgramRun frame16 =
        runProgram({"--frames", "16", "--fps", "24", "--wave-speed", "3", input, dir.path("g_##.exr")},
                   scratch.path(""));
    ASSERT_EQ(frame16.exitCode, 0) << frame16.err;
    EXPECT_EQ(readImage(dir.path("third.exr")).samples, readImage(dir.path("g_16.exr")).samples);
}

TEST_F(RenderFilesEndToEndTest, StageTimesArePrintedOnlyWhenAskedFor)
{
    const std::string input = dir.path("in.png");
    writeNoise(input, 40, 30, TypeDesc::UINT8);
    const std::string stage = "(start-up|plug-in|read|render|encode|write|verify|total)";
    const std::regex line("time " + stage + " +[0-9]+\\.[0-9]{3} s");
    const std::vector<std::string> order = {"start-up", "plug-in", "read",   "render",
                                            "encode",   "write",   "verify", "total"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{input, dir.path("out.png")},
          std::vector<std::string>{"--frames", "0-2", input, dir.path("f_#.png")}}) {
        SCOPED_TRACE(args.back());
        const ProgramRun quiet = runProgram(args, scratch.path(""));
        ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.err.find("\ntime "), std::string::npos) << quiet.err;
        EXPECT_NE(quiet.err.rfind("time ", 0), 0u) << quiet.err;

        const ProgramRun timed = runProgram(args, scratch.path(""), {"UDN_RENDER_TIMES=1"});
        ASSERT_EQ(timed.exitCode, 0) << timed.err;
        std::istringstream lines(timed.err);
        std::vector<std::string> names;
        for (std::string text; std::getline(lines, text);) {
            if (text.rfind("time ", 0) != 0) {
                continue;  // a sequence's progress
            }
            std::smatch match;
            ASSERT_TRUE(std::regex_match(text, match, line)) << text;
            names.push_back(match[1]);
        }
        EXPECT_EQ(names, order);
    }
}

}  // namespace
}  // namespace udn::render
