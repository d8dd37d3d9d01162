// The built undulon-render against the same render driven through the stand-in host here: 8-bit PNG, 16-bit
// PNG and float EXR results agree value for value (bit for bit for float); the result rectangle, Expand
// Layer Bounds, sequences and the OpenCL device; and every error path with its message, exit code and no
// output file left behind.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin/host/StandinHost.h"
#include "tests/renderer/RunProgram.h"
#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;
using test::ProgramRun;
using test::runProgram;
using test::TempDir;

// Width and height are odd and unequal, so the layer centre falls on half pixels (11.5, 8.5) and a
// swap of the two axes shows up as a size mismatch.
constexpr int W = 23;
constexpr int H = 17;

// The choice made here sets three things that must agree: the sample type of the input file, the
// pixel format given to the host, and the way the two results are compared.
enum class Format { Png8, Png16, ExrFloat };

const char* extensionOf(Format f)
{
    return f == Format::ExrFloat ? ".exr" : ".png";
}

// Host values of the test layer, straight ARGB, as floats with 1.0 full: 8-bit values / 255, 16-bit host
// values / 32768, floats as they are. Alpha runs through 0 and full; colour under zero alpha is not black.
std::vector<PF_PixelFloat> layerValues(Format f)
{
    std::vector<PF_PixelFloat> px(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int i = y * W + x;
            // Columns 0 to 2 are fully transparent and columns 19 to 22 fully opaque. Between them
            // alpha varies with both coordinates: x = 10, y = 4 gives (290 + 52) % 256 = 86.
            const int a8 = x < 3 ? 0 : (x > 18 ? 255 : (x * 29 + y * 13) % 256);
            // k is 0, 1 or 2 for red, green and blue, and each has its own step so that swapped
            // channels are noticed. Each modulus is one more than the divisor, so full scale can
            // occur. Pixel 10, k = 1 gives (10 × 57 + 11) % 256 = 69, or 69/255, at 8 bits and
            // 17681/32768 at 16 bits.
            auto value = [&](int k) -> float {
                switch (f) {
                    case Format::Png8:
                        return static_cast<float>((i * (37 + 20 * k) + 11 * k) % 256) / 255.0f;
                    case Format::Png16:
                        return static_cast<float>((i * (1237 + 500 * k) + 311 * k) % 32769) / 32768.0f;
                    case Format::ExrFloat:
                        return static_cast<float>((i * (7 + 4 * k) + k) % 97) / 96.0f;
                }
                // Reached only if f holds none of the enumerators; it gives the lambda a return
                // value on every path.
                return 0;
            };
            // At 16 bits alpha is snapped to a multiple of 1/32768, as the colours already are.
            // 86/255 becomes 11051/32768, so the file written from it and the host layer start
            // from the same integer.
            const float a = f == Format::Png16 ? std::round(a8 / 255.0f * 32768.0f) / 32768.0f : a8 / 255.0f;
            px[static_cast<std::size_t>(i)] = {a, value(0), value(1), value(2)};
        }
    }
    return px;
}

// File samples for host value v of a channel: 16-bit files hold round(h × 65535 / 32768), halves up.
double fileSample16(double host)
{
    // Full scale 32768 maps to 65535. The midpoint 16384 gives 32767.5, which goes up to 32768; 1
    // gives just under 2 and becomes 2.
    return std::floor(host * 65535.0 / 32768.0 + 0.5);
}

// Returns void because the ASSERT macros need that. A failed one leaves only this helper, and the
// calling test carries on with the failure recorded.
void writeLayerFile(const std::string& path, Format f, const std::vector<PF_PixelFloat>& px)
{
    const TypeDesc type = f == Format::Png8 ? TypeDesc::UINT8 : f == Format::Png16 ? TypeDesc::UINT16 : TypeDesc::FLOAT;
    ImageSpec spec(W, H, 4, type);
    // Declares the colours as not multiplied by alpha. Without it the PNG writer takes them as
    // premultiplied and converts them, and the file would no longer hold the layer's values.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    std::vector<float> rgba;
    std::vector<std::uint16_t> rgba16;
    std::vector<std::uint8_t> rgba8;
    for (const PF_PixelFloat& p : px) {
        // The host's struct puts alpha first while the file wants RGBA, hence the explicit order.
        // All three buffers are filled whatever the format, and one is picked below.
        for (float c : {p.red, p.green, p.blue, p.alpha}) {
            rgba.push_back(c);
            // Rounding c × 32768 first recovers the exact host integer, and only then is it scaled
            // to the file's range: 17681 becomes 35361.
            rgba16.push_back(static_cast<std::uint16_t>(fileSample16(std::round(c * 32768.0))));
            rgba8.push_back(static_cast<std::uint8_t>(std::lround(c * 255.0)));
        }
    }
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec));
    // The casts give the branches of the conditional one common type, since the three pointers are
    // unrelated.
    const void* data = f == Format::Png8 ? static_cast<const void*>(rgba8.data())
                       : f == Format::Png16 ? static_cast<const void*>(rgba16.data())
                                            : static_cast<const void*>(rgba.data());
    // The type passed is the one in the spec, so the library stores the samples without converting
    // them.
    ASSERT_TRUE(out->write_image(type, data));
    ASSERT_TRUE(out->close());
}

// A TIFF of two pages, as a scanner or a multi-page export writes.
void writeTwoPages(const std::string& path)
{
    // The file extension picks the format, which lets the same helper write both the TIFF and the
    // GIF used by the error test.
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->supports("multiimage"));
    const ImageSpec specs[2] = {ImageSpec(4, 3, 3, TypeDesc::UINT8), ImageSpec(4, 3, 3, TypeDesc::UINT8)};
    const std::vector<std::uint8_t> pixels(4 * 3 * 3, 90);
    // The first open announces both pages and starts the first one. The second page is started
    // only after the first has its pixels, by reopening in append mode.
    ASSERT_TRUE(out->open(path, 2, specs));
    ASSERT_TRUE(out->write_image(TypeDesc::UINT8, pixels.data()));
    ASSERT_TRUE(out->open(path, specs[1], ImageOutput::AppendSubimage));
    ASSERT_TRUE(out->write_image(TypeDesc::UINT8, pixels.data()));
    ASSERT_TRUE(out->close());
}

// A control as the host stores it: parameter index and value.
struct Control {
    A_long index;
    double value;
};

// Each row states its settings twice: args for the program and controls for the host, so a change
// to one needs the same change to the other. For example "--wave-height 5" pairs with {2, 5} and
// "--direction 20" with {4, 20}. Start point, downsampling, quality and time have fields of their
// own because the host takes them through separate calls.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Control> controls;
    double startX, startY;  // full-resolution layer pixels
    int downsample;
    bool lowQuality;
    A_long time;  // in hundredths of a second
};

const std::vector<Case>& cases()
{
    // Even the row without options spells out the layer centre, because the reference render sets
    // the start point in every case. The rows are built once and stay alive, so the returned
    // reference remains valid.
    static const std::vector<Case> rows = {
        {"defaults", {}, {}, W / 2.0, H / 2.0, 1, false, 0},
        {"mirror, bilinear, high antialiasing, half resolution",
         {"--edge-pixels", "mirror", "--sampling", "bilinear", "--antialiasing", "high", "--downsample", "2",
          "--wave-height", "5", "--wave-width", "9", "--direction", "20"},
         {{21, 3}, {23, 1}, {8, 3}, {2, 5}, {3, 9}, {4, 20}},
         W / 2.0, H / 2.0, 2, false, 0},
        {"start point with the overlay, low quality, smooth noise at 0.25 s",
         {"--pinning", "start-point", "--start-point", "6,5", "--falloff-start", "2", "--falloff-length", "8",
          "--show-falloff", "--quality", "low", "--time", "0.25", "--wave-type", "smooth-noise", "--random-seed",
          "7", "--wave-height", "-6"},
         {{6, 15}, {11, 2}, {12, 8}, {18, 1}, {1, 9}, {24, 7}, {2, -6}},
         6, 5, 1, true, 25},
    };
    return rows;
}

// The render as a host would run it, through the stand-in host: the whole possible output at the time.
struct Reference {
    int width = 0;
    int height = 0;
    PF_LRect rect{};
    std::vector<unsigned char> argb;  // packed rows in the world's layout
};

// Uses EXPECT rather than ASSERT because a function that returns a value can't contain the latter.
// After a failure it therefore goes on and returns what it has.
Reference referenceRender(Format f, const Case& c)
{
    standin::Host host(UDN_PLUGIN_PATH);
    // The order matters: the plug-in adds its parameters during PARAMS_SETUP, so values can be
    // given to them by index only after that.
    EXPECT_EQ(host.command(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(host.command(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    for (const Control& control : c.controls) {
        host.params().setValue(control.index, control.value);
    }
    // The host hands point parameters over in downsampled pixels. At half resolution the centre
    // (11.5, 8.5) becomes (5.75, 4.25).
    host.params().setPoint(10, c.startX / c.downsample, c.startY / c.downsample);
    host.setDownsample({1, static_cast<A_u_long>(c.downsample)}, {1, static_cast<A_u_long>(c.downsample)});
    host.setQuality(c.lowQuality ? PF_Quality_LO : PF_Quality_HI);
    // Time runs at 100 units to the second, so a case time of 25 is 0.25 s, the same moment as
    // "--time 0.25".
    host.setTime(c.time, 1, 1000, 100);
    standin::LayerImage layer;
    layer.width = W;
    layer.height = H;
    layer.pixels = layerValues(f);
    host.setLayer(layer);
    host.setPixelFormat(f == Format::Png8 ? PF_PixelFormat_ARGB32
                        : f == Format::Png16 ? PF_PixelFormat_ARGB64
                                             : PF_PixelFormat_ARGB128);
    Reference ref;
    // Two frames are needed. The first pre-render asks for the layer's own rectangle just to learn
    // the largest area the effect can fill; the second requests all of that area and is the one
    // rendered. Rendering the probe would miss what the wave pushes outside the layer.
    auto probe = host.newFrame(host.layerRect());
    EXPECT_EQ(host.preRender(*probe), PF_Err_NONE);
    auto job = host.newFrame(probe->preRenderOutput.max_result_rect);
    EXPECT_EQ(host.preRender(*job), PF_Err_NONE);
    EXPECT_EQ(host.smartRender(*job), PF_Err_NONE);
    const standin::PixelWorld* world = job->output();
    // With no world there is nothing to copy. The empty reference has size 0 × 0, so the caller's
    // size check stops the test before any pixel is indexed.
    if (world == nullptr) {
        ADD_FAILURE() << "no output world";
        return ref;
    }
    ref.width = world->width();
    ref.height = world->height();
    ref.rect = job->outputRect();
    // Counts only the bytes that hold pixels, 16 per pixel for float ARGB. Source rows are stepped
    // by rowbytes(), which can include padding, and dropping that padding lets the float result be
    // compared as one block.
    const std::size_t rowBytes = static_cast<std::size_t>(world->width()) * standin::bytesPerPixel(world->layout());
    for (int y = 0; y < ref.height; ++y) {
        const unsigned char* row = world->bytes() + static_cast<std::size_t>(y) * world->rowbytes();
        ref.argb.insert(ref.argb.end(), row, row + rowBytes);
    }
    // Read after the render, so that anything the host noted during the setup and render calls
    // above is included.
    EXPECT_TRUE(host.problems().empty());
    return ref;
}

struct FileImage {
    ImageSpec spec;
    std::vector<unsigned char> bytes;  // as stored, RGBA
};

FileImage readFile(const std::string& path)
{
    ImageSpec config;
    // Asks for the alpha and colours as stored. By default the reader multiplies PNG colours by
    // alpha, which would change the values under comparison.
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    FileImage image;
    if (!in) {
        // The failure is recorded here and an empty image returned, so callers see zero dimensions
        // and no bytes.
        ADD_FAILURE() << "cannot open " << path;
        return image;
    }
    image.spec = in->spec();
    // The buffer is sized for the file's own sample type, and the read below uses that same type,
    // so no conversion takes place. A 23 × 17 RGBA image at 8 bits takes 1564 bytes.
    image.bytes.resize(image.spec.image_bytes());
    EXPECT_TRUE(in->read_image(0, 0, 0, image.spec.nchannels, image.spec.format, image.bytes.data()));
    return image;
}

// Right and bottom are exclusive: a layer of 23 × 17 grown by 5 on both sides gives "rect -5 0 28
// 17", which is 33 wide. The newline is included because tests compare the program's whole
// standard output.
std::string rectLine(const PF_LRect& r)
{
    return "rect " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom) + "\n";
}

class RenderEndToEndTest : public ::testing::Test {
protected:
    // Holds the inputs and outputs of one test. The folder handed to the program runner is kept
    // apart, so its files don't appear in dir.entries(), which some tests compare with an exact
    // list.
    TempDir dir;
    TempDir scratch;
};

// For each depth one input file is written, and then each case is rendered by the program and by
// referenceRender from the same layer values. The printed rectangle is compared first, then the
// size, then the samples.
TEST_F(RenderEndToEndTest, ProgramMatchesTheStandInRenderAtEveryDepth)
{
    struct FormatRow {
        const char* name;
        Format format;
    };
    const FormatRow formats[] = {{"8-bit PNG", Format::Png8}, {"16-bit PNG", Format::Png16}, {"float EXR", Format::ExrFloat}};
    for (const FormatRow& fr : formats) {
        const std::string input = dir.path(std::string("in") + extensionOf(fr.format));
        writeLayerFile(input, fr.format, layerValues(fr.format));
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(fr.name) + ", " + c.name);
            const std::string output = dir.path(std::string("out") + extensionOf(fr.format));
            // A copy, because the table is shared by all depths and the options added here differ
            // between them. The input and output paths go last.
            std::vector<std::string> args = c.args;
            // EXR is premultiplied by default; straight here keeps the file's values the host's.
            for (const char* extra : {"--alpha", "straight", "-v"}) {
                args.push_back(extra);
            }
            // 16-bit files render at float unless the host's 16-bit path is asked for.
            if (fr.format == Format::Png16) {
                args.push_back("--depth");
                args.push_back("16");
            }
            args.push_back(input);
            args.push_back(output);
            const ProgramRun run = runProgram(args, scratch.path(""));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");

            const Reference ref = referenceRender(fr.format, c);
            // The whole output must equal this one line, so anything else printed with -v fails
            // too.
            EXPECT_EQ(run.out, rectLine(ref.rect));
            const FileImage file = readFile(output);
            // These checks stop the test on failure, since the loops below index both buffers with
            // the reference's size and four channels.
            ASSERT_EQ(file.spec.width, ref.width);
            ASSERT_EQ(file.spec.height, ref.height);
            ASSERT_EQ(file.spec.nchannels, 4);
            const std::size_t pixels = static_cast<std::size_t>(ref.width) * ref.height;
            if (fr.format == Format::ExrFloat) {
                ASSERT_EQ(file.spec.format, TypeDesc::FLOAT);
                // The EXR data window records where the result sits relative to the layer, so its
                // origin must match the rectangle as well.
                EXPECT_EQ(file.spec.x, ref.rect.left);
                EXPECT_EQ(file.spec.y, ref.rect.top);
                // RGBA in the file, ARGB in the world: reorder, then compare bytes.
                std::vector<float> argb(pixels * 4);
                const auto* rgba = reinterpret_cast<const float*>(file.bytes.data());
                for (std::size_t i = 0; i < pixels; ++i) {
                    argb[i * 4 + 0] = rgba[i * 4 + 3];
                    argb[i * 4 + 1] = rgba[i * 4 + 0];
                    argb[i * 4 + 2] = rgba[i * 4 + 1];
                    argb[i * 4 + 3] = rgba[i * 4 + 2];
                }
                // Guards the memcmp, which reads the reference's byte count from both buffers.
                ASSERT_EQ(ref.argb.size(), argb.size() * sizeof(float));
                // Compares bits rather than numbers, so 0.0 against -0.0 counts as a difference.
                EXPECT_EQ(std::memcmp(argb.data(), ref.argb.data(), ref.argb.size()), 0);
                continue;
            }
            int mismatches = 0;
            for (std::size_t i = 0; i < pixels; ++i) {
                for (int k = 0; k < 4; ++k) {
                    // k counts in the world's ARGB order and the file is RGBA: alpha moves from 0
                    // to 3, and red, green and blue from 1, 2, 3 to 0, 1, 2.
                    const int fileChannel = k == 0 ? 3 : k - 1;
                    double expected;
                    double got;
                    if (fr.format == Format::Png8) {
                        expected = ref.argb[i * 4 + k];
                        got = file.bytes[i * 4 + fileChannel];
                    } else {
                        std::uint16_t h;
                        std::uint16_t v;
                        // The samples lie in byte buffers, so each is copied into a 16-bit
                        // variable instead of being read through a cast pointer. Only the host
                        // value is scaled; the file's is taken as stored.
                        std::memcpy(&h, &ref.argb[(i * 4 + k) * 2], 2);
                        std::memcpy(&v, &file.bytes[(i * 4 + fileChannel) * 2], 2);
                        expected = fileSample16(h);
                        got = v;
                    }
                    // The counter grows only when the values differ, and it keeps growing past
                    // five. The first five are described one by one and the total is checked after
                    // the loop.
                    if (got != expected && ++mismatches <= 5) {
                        ADD_FAILURE() << "pixel " << i << " channel " << k << ": " << got << " instead of " << expected;
                    }
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST_F(RenderEndToEndTest, ExpandLayerBoundsGrowsTheImageAndMovesTheDataWindow)
{
    const std::string input = dir.path("in.exr");
    writeLayerFile(input, Format::ExrFloat, layerValues(Format::ExrFloat));

    const ProgramRun on = runProgram({"-v", "--wave-height", "4", "--direction", "0", input, dir.path("on.exr")},
                                     scratch.path(""));
    ASSERT_EQ(on.exitCode, 0) << on.err;
    const FileImage grown = readFile(dir.path("on.exr"));
    // Direction 0 travels up and displaces sideways by up to 4 pixels: the result reaches that far past both
    // sides, plus one pixel.
    EXPECT_EQ(grown.spec.x, -5);
    EXPECT_EQ(grown.spec.y, 0);
    // Five extra columns on each side: 23 + 10 = 33, from -5 up to but not including 28.
    EXPECT_EQ(grown.spec.width, W + 10);
    EXPECT_EQ(grown.spec.height, H);
    // The display window stays at the layer's size, so a reader of the file can tell where the
    // layer lies inside the larger data window.
    EXPECT_EQ(grown.spec.full_x, 0);
    EXPECT_EQ(grown.spec.full_y, 0);
    EXPECT_EQ(grown.spec.full_width, W);
    EXPECT_EQ(grown.spec.full_height, H);
    EXPECT_EQ(on.out, "rect -5 0 " + std::to_string(W + 5) + " " + std::to_string(H) + "\n");

    // The same wave with expansion off must keep the layer's rectangle, which shows that the
    // growth above comes from that setting.
    const ProgramRun off = runProgram({"-v", "--wave-height", "4", "--direction", "0", "--expand-layer-bounds", "off",
                                       input, dir.path("off.exr")},
                                      scratch.path(""));
    ASSERT_EQ(off.exitCode, 0) << off.err;
    const FileImage kept = readFile(dir.path("off.exr"));
    EXPECT_EQ(kept.spec.x, 0);
    EXPECT_EQ(kept.spec.y, 0);
    EXPECT_EQ(kept.spec.width, W);
    EXPECT_EQ(kept.spec.height, H);
    EXPECT_EQ(off.out, "rect 0 0 " + std::to_string(W) + " " + std::to_string(H) + "\n");

    // A PNG carries the grown size too.
    const ProgramRun png = runProgram({"--wave-height", "4", "--direction", "0", input, dir.path("on.png")},
                                      scratch.path(""));
    ASSERT_EQ(png.exitCode, 0) << png.err;
    EXPECT_EQ(readFile(dir.path("on.png")).spec.width, W + 10);
}

TEST_F(RenderEndToEndTest, ASequenceFrameEqualsASingleRenderAtItsTime)
{
    const std::string input = dir.path("in.exr");
    writeLayerFile(input, Format::ExrFloat, layerValues(Format::ExrFloat));
    // At 4 frames per second frame n is rendered at n / 4 seconds, so frames 0 to 2 fall at 0,
    // 0.25 and 0.5 s. The placeholder pads to three digits, giving seq_000 to seq_002.
    const ProgramRun sequence =
        runProgram({"--frames", "0-2", "--fps", "4", "--wave-speed", "0.5", input, dir.path("seq_%03d.exr")},
                   scratch.path(""));
    ASSERT_EQ(sequence.exitCode, 0) << sequence.err;
    // stderr is a file here, so the progress comes as one plain line per frame.
    EXPECT_EQ(sequence.err.find("frame 1 of 3"), 0u) << sequence.err;
    // The leading newline demands that the last progress message starts a line of its own.
    EXPECT_NE(sequence.err.find("\nframe 3 of 3"), std::string::npos) << sequence.err;
    for (const char* name : {"seq_000.exr", "seq_001.exr", "seq_002.exr"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.path(name))) << name;
    }

    const ProgramRun single =
        runProgram({"--time", "0.25", "--wave-speed", "0.5", input, dir.path("single.exr")}, scratch.path(""));
    ASSERT_EQ(single.exitCode, 0) << single.err;
    // Frame 1 at 4 frames per second is the 0.25 s of the single render, so the two files must
    // hold identical samples.
    const FileImage a = readFile(dir.path("seq_001.exr"));
    const FileImage b = readFile(dir.path("single.exr"));
    ASSERT_EQ(a.bytes.size(), b.bytes.size());
    EXPECT_EQ(std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()), 0);
    // The wave moves: frame 0 differs from frame 1.
    const FileImage first = readFile(dir.path("seq_000.exr"));
    // The shorter length bounds the comparison, because the two frames may differ in size and
    // memcmp must not read past either buffer.
    EXPECT_NE(std::memcmp(first.bytes.data(), a.bytes.data(), std::min(first.bytes.size(), a.bytes.size())), 0);
}

TEST_F(RenderEndToEndTest, OpenClRendersTheSameBitsAsTheCpu)
{
    const std::string input = dir.path("in.exr");
    writeLayerFile(input, Format::ExrFloat, layerValues(Format::ExrFloat));
    const std::vector<std::string> settings = {"--wave-type", "circle", "--wave-height", "6", "--wave-width", "11",
                                               "--pinning", "start-point", "--show-falloff", "--alpha", "straight"};
    std::vector<std::string> gpuArgs = settings;
    gpuArgs.insert(gpuArgs.end(), {"--device", "opencl", input, dir.path("gpu.exr")});
    // The plug-in logs a failed GPU launch (and its CPU fallback, which would match trivially) in the
    // temporary folder; pointing that at a folder of this test's own shows whether the GPU really rendered.
    TempDir logDir;
    // POSIX systems look for the temporary folder in TMPDIR and Windows in TMP or TEMP, so all
    // three are pointed at the test's folder.
    const ProgramRun gpu = runProgram(gpuArgs, scratch.path(""),
                                      {"TMPDIR=" + logDir.path(""), "TEMP=" + logDir.path(""),
                                       "TMP=" + logDir.path(""), "UDN_NO_LOG"});
    // Only a missing device skips the test. Any other non-zero exit goes on to the assertion below
    // and fails.
    if (gpu.exitCode != 0 && gpu.err.find("no OpenCL device") != std::string::npos) {
        GTEST_SKIP() << "no OpenCL device on this machine: " << gpu.err;
    }
    ASSERT_EQ(gpu.exitCode, 0) << gpu.err;
    EXPECT_EQ(test::readWhole(logDir.path("Undulon.log")), "") << "the GPU render failed or fell back";
    // Built from the same settings, so the two runs differ only in the device and the output name.
    std::vector<std::string> cpuArgs = settings;
    cpuArgs.insert(cpuArgs.end(), {"--device", "cpu", input, dir.path("cpu.exr")});
    const ProgramRun cpu = runProgram(cpuArgs, scratch.path(""));
    ASSERT_EQ(cpu.exitCode, 0) << cpu.err;
    const FileImage a = readFile(dir.path("gpu.exr"));
    const FileImage b = readFile(dir.path("cpu.exr"));
    // The origin is compared separately, since equal sample bytes say nothing about where the
    // image is placed.
    EXPECT_EQ(a.spec.x, b.spec.x);
    EXPECT_EQ(a.spec.y, b.spec.y);
    ASSERT_EQ(a.bytes.size(), b.bytes.size());
    EXPECT_EQ(std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()), 0);
}

TEST_F(RenderEndToEndTest, ErrorsGiveOneLineAnExitCodeAndNoOutput)
{
    const std::string input = dir.path("in.png");
    writeLayerFile(input, Format::Png8, layerValues(Format::Png8));
    {
        // The enclosing block closes the stream, so the text is on disk before the program reads
        // it.
        std::ofstream garbage(dir.path("garbage.png"));
        garbage << "not an image";
    }
    {
        const std::string whole = test::readWhole(input);
        // Half of the bytes keep the PNG header but lose part of the pixel data, so the fault
        // appears while reading the pixels rather than on opening.
        std::ofstream(dir.path("truncated.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    // A second name for the same file. Comparing path text would not find the clash, yet the
    // program must refuse to write there.
    std::filesystem::create_hard_link(input, dir.path("link.png"));
    std::filesystem::copy_file(input, dir.path("seq_1.png"));
    std::filesystem::copy_file(input, dir.path("seq_2.png"));
    writeTwoPages(dir.path("pages.tif"));
    writeTwoPages(dir.path("frames.gif"));
    // Taken after the last input is created and before the first run. Any file made in this folder
    // later counts as left behind.
    const std::vector<std::string> before = dir.entries();
    const std::string out = dir.path("out.png");
    // In this table exit code 2 goes with requests refused for what the arguments ask, and 1 with
    // failures to read, write, load or start something.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // The table is local to the test because many arguments and messages contain the temporary
    // folder's path.
    const Row rows[] = {
        {"unknown option", {"--bogus", input, out}, 2, "unknown option '--bogus'"},
        {"unknown value", {"--sampling", "nearest", input, out}, 2, "--sampling: unknown value 'nearest'"},
        {"number that does not parse", {"--wave-width", "wide", input, out}, 2, "--wave-width: 'wide' is not a number"},
        {"number out of range", {"--pin-strength", "101", input, out}, 2, "--pin-strength: 101 is outside 0 to 100"},
        {"missing input", {dir.path("missing.png"), out}, 1, "cannot read input '" + dir.path("missing.png") + "'"},
        {"unreadable input", {dir.path("garbage.png"), out}, 1, "cannot read input '" + dir.path("garbage.png") + "'"},
        {"missing output folder", {input, dir.path("no/folder/out.png")}, 1,
         "cannot write output '" + dir.path("no/folder/out.png") + "': the folder '" + dir.path("no/folder") +
             "' does not exist"},
        {"a folder as input", {dir.path(""), out}, 1, "cannot read input '" + dir.path("") + "': it is a folder"},
        {"truncated input, without the library's own line", {dir.path("truncated.png"), out}, 1,
         "cannot read input '" + dir.path("truncated.png") + "'"},
        {"output over its input", {input, input}, 2, "output '" + input + "' is an input file"},
        {"output over its input through a link", {input, dir.path("link.png")}, 2,
         "output '" + dir.path("link.png") + "' is an input file"},
        {"a sequence over its own input frames", {"--frames", "1-2", dir.path("seq_#.png"), dir.path("seq_#.png")},
         2, "output '" + dir.path("seq_1.png") + "' is an input file"},
        {"a video or multi-page input", {dir.path("pages.tif"), out}, 1,
         "cannot read input '" + dir.path("pages.tif") + "': it holds several images"},
        {"an animated GIF", {dir.path("frames.gif"), out}, 1,
         "cannot read input '" + dir.path("frames.gif") + "': it holds several images"},
        {"not a file format", {input, dir.path("out.null")}, 2,
         "output '" + dir.path("out.null") + "': 'null' is not a file format"},
        {"unknown output format", {input, dir.path("out.xyz")}, 2, "no image format is known for output"},
        {"compression the format does not have", {"--compression", "bogus", input, out}, 2,
         "--compression: 'png' files have no compression 'bogus' (they take zip)"},
        {"compression for a format without any", {"--compression", "rle", input, dir.path("out.bmp")}, 2,
         "--compression: 'bmp' files have no compression to choose"},
        {"frames without a placeholder", {"--frames", "1-2", input, out}, 2, "--frames needs a frame-number placeholder"},
        {"placeholder without frames", {input, dir.path("out_#.png")}, 2, "a frame-number placeholder needs --frames"},
        {"OpenCL at 8 bits", {"--device", "opencl", "--depth", "8", input, out}, 2, "--device opencl renders 32-bit"},
        {"missing plug-in", {"--plugin", dir.path("none.so"), input, out}, 1,
         "cannot load the plug-in '" + dir.path("none.so") + "'"},
        {"plug-in command error", {"--plugin", UDN_FAILING_PLUGIN_PATH, input, out}, 1,
         "the plug-in could not start: out of memory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramRun run = runProgram(row.args, scratch.path(""));
        EXPECT_EQ(run.exitCode, row.exitCode);
        // A substring match, so a row may give just the start of the message, though it must
        // directly follow the program's name.
        EXPECT_NE(run.err.find("undulon-render: " + row.message), std::string::npos) << run.err;
        // Exactly one newline is allowed, so an extra line printed by an image library fails the
        // row.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_EQ(run.out, "");
        // Checked after each row, so the row that leaves a file is the first to fail.
        EXPECT_EQ(dir.entries(), before);
    }
}

TEST_F(RenderEndToEndTest, AHashThatBelongsToANameIsWrittenWithABackslash)
{
    // On disk the folder's name has a bare hash. The argument below puts one backslash before it,
    // written as two in the C++ literal.
    std::filesystem::create_directory(dir.path("take#1"));
    writeLayerFile(dir.path("take#1/in.png"), Format::Png8, layerValues(Format::Png8));
    const std::string input = dir.path("take\\#1/in.png");
    // Without --frames a bare hash would be refused as a placeholder, so success shows that the
    // escaped one is taken as plain text.
    const ProgramRun still = runProgram({input, dir.path("shot\\#2.png")}, scratch.path(""));
    EXPECT_EQ(still.exitCode, 0) << still.err;
    const ProgramRun frames =
        runProgram({"--frames", "1-2", input, dir.path("shot\\#2_#.png")}, scratch.path(""));
    EXPECT_EQ(frames.exitCode, 0) << frames.err;
    // The exact list also proves that no backslash ended up in a file name.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"shot#2.png", "shot#2_1.png", "shot#2_2.png", "take#1"}));
}

TEST_F(RenderEndToEndTest, AFailedRenderLeavesAnExistingOutputAlone)
{
    const std::string out = dir.path("out.png");
    std::ofstream(out) << "previous result";
    // The missing input makes the run fail. The existing file must survive it, so the program
    // can't empty the output before it has a result to write.
    const ProgramRun run = runProgram({dir.path("missing.png"), out}, scratch.path(""));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(test::readWhole(out), "previous result");
    // The old file must also be alone in the folder, with no partial or temporary file beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
}

}  // namespace
}  // namespace udn::render
