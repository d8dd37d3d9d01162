// Reading layers from files and writing results: samples as stored, the alpha convention at the boundary,
// the result's placement, and no partial file when anything fails. Files are made and inspected with
// OpenImageIO directly, apart from the code under test.
#include "renderer/files/ImageFiles.h"

#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/renderer/TempDir.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// Writes samples exactly as given (no alpha association on the way).
template <class T>
void writeRaw(const std::string& path, int w, int h, int channels, TypeDesc type, const std::vector<T>& samples,
              bool unassociated = true)
{
    // The ASSERT macros below return from this helper only, so a failed write is recorded but the
    // calling test goes on.
    ImageSpec spec(w, h, channels, type);
    // Without this attribute OpenImageIO takes colour as premultiplied and divides by alpha when
    // it writes a straight format such as PNG, which would change the samples. EXR samples are
    // premultiplied by convention, so the EXR test passes false.
    if (unassociated) {
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(type, samples.data()));
    // Checked as well, since buffered data may reach the disk only on closing and an error can
    // first show up here.
    ASSERT_TRUE(out->close());
}

struct RawImage {
    ImageSpec spec;
    std::vector<float> samples;  // as float, converted by the library
    std::vector<std::uint16_t> samples16;
};

RawImage readRaw(const std::string& path)
{
    // Asks the reader to leave straight alpha alone; by default OpenImageIO multiplies colour by
    // alpha on reading, and the tests would not see the stored numbers.
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    RawImage raw;
    if (!in) {
        // ASSERT macros need a void function, so the failure is recorded by hand and an image with
        // no samples is returned.
        ADD_FAILURE() << "cannot open " << path;
        return raw;
    }
    raw.spec = in->spec();
    // The cast comes first so that the whole product is computed in size_t rather than int.
    const std::size_t n = static_cast<std::size_t>(raw.spec.width) * raw.spec.height * raw.spec.nchannels;
    // Samples are interleaved in file order: channel c of pixel x in row 0 is at x * nchannels +
    // c. In a four-channel file, index 4 + 1 is therefore green of pixel 1.
    raw.samples.resize(n);
    raw.samples16.resize(n);
    in->read_image(0, 0, 0, raw.spec.nchannels, TypeDesc::FLOAT, raw.samples.data());
    // 8-bit files are widened here by 65535 / 255 = 257, so a stored 100 appears as 25700. The
    // tests on 8-bit output multiply their expected values by 257 for this reason.
    in->read_image(0, 0, 0, raw.spec.nchannels, TypeDesc::UINT16, raw.samples16.data());
    return raw;
}

// GoogleTest builds a new fixture for each test, so each has its own folder and can check
// dir.entries() for exactly the files it caused.
class ImageFilesTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(ImageFilesTest, EightBitPngIsReadAsStoredWithColourUnderZeroAlpha)
{
    // RGBA: transparent with colour, half transparent, opaque.
    const std::vector<std::uint8_t> rgba = {200, 100, 50, 0, 10, 20, 30, 128, 255, 0, 7, 255};
    writeRaw(dir.path("a.png"), 3, 1, 4, TypeDesc::UINT8, rgba);
    // A requested depth of 0 lets the file decide: 8-bit files stay at 8, while 16-bit and float
    // files come in at 32.
    const LayerFile layer = readLayerFile(dir.path("a.png"), 0, AlphaMode::Auto);
    EXPECT_EQ(layer.fileDepth, 8);
    EXPECT_FALSE(layer.premultiplied);
    // Fatal, because get<std::uint8_t> is only meaningful on an 8-bit image.
    ASSERT_EQ(layer.image.depth, 8);
    ASSERT_EQ(layer.image.width, 3);
    const std::uint8_t expected[3][4] = {{0, 200, 100, 50}, {128, 10, 20, 30}, {255, 255, 0, 7}};  // A, R, G, B
    for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(layer.image.get<std::uint8_t>(x, 0, c), expected[x][c]) << "pixel " << x << " channel " << c;
        }
    }
}

TEST_F(ImageFilesTest, SixteenBitPngMapsOntoTheHostRange)
{
    // In file order, R, G, B, A: the first pixel is opaque and the second has alpha 32768. The
    // host image puts alpha first, so the expected rows below are rotated by one.
    const std::vector<std::uint16_t> rgba = {0, 1, 32768, 65535, 65535, 2, 32767, 32768};
    writeRaw(dir.path("a.png"), 2, 1, 4, TypeDesc::UINT16, rgba);
    // By default a 16-bit file renders at float, which keeps all of its values; the host's 16-bit range
    // is asked for.
    EXPECT_EQ(readLayerFile(dir.path("a.png"), 0, AlphaMode::Auto).image.depth, 32);
    const LayerFile layer = readLayerFile(dir.path("a.png"), 16, AlphaMode::Auto);
    EXPECT_EQ(layer.fileDepth, 16);
    ASSERT_EQ(layer.image.depth, 16);
    // 65535 is full (32768); 32768 × 32768 / 65535 = 16384.25; 32767 gives 16383.75; 1 and 2 give 1.
    const std::uint16_t expected[2][4] = {{32768, 0, 1, 16384}, {16384, 32768, 1, 16384}};
    for (int x = 0; x < 2; ++x) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(layer.image.get<std::uint16_t>(x, 0, c), expected[x][c]) << "pixel " << x << " channel " << c;
        }
    }
}

TEST_F(ImageFilesTest, ExrIsPremultipliedAndBecomesStraightUnlessToldOtherwise)
{
    // R G B A, premultiplied: half-transparent 0.25 is straight 0.5; alpha 0 keeps its (zero) colour.
    const std::vector<float> rgba = {0.25f, 0.125f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The last argument says the samples are already premultiplied, so they are stored as they
    // stand.
    writeRaw(dir.path("a.exr"), 2, 1, 4, TypeDesc::FLOAT, rgba, false);
    const LayerFile auto_ = readLayerFile(dir.path("a.exr"), 0, AlphaMode::Auto);
    EXPECT_EQ(auto_.fileDepth, 32);
    EXPECT_TRUE(auto_.premultiplied);
    ASSERT_EQ(auto_.image.depth, 32);
    // Channel 0 is alpha and stays 0.5; colour is divided by it, so red 0.25 becomes 0.5 and blue
    // 0.5 becomes 1. These are all powers of two, so exact comparison of floats holds.
    EXPECT_EQ(auto_.image.get<float>(0, 0, 0), 0.5f);
    EXPECT_EQ(auto_.image.get<float>(0, 0, 1), 0.5f);
    EXPECT_EQ(auto_.image.get<float>(0, 0, 2), 0.25f);
    EXPECT_EQ(auto_.image.get<float>(0, 0, 3), 1.0f);
    EXPECT_EQ(auto_.image.get<float>(1, 0, 1), 0.0f);

    // The caller's mode overrides the EXR convention: the same file's red stays at the stored
    // 0.25.
    const LayerFile straight = readLayerFile(dir.path("a.exr"), 0, AlphaMode::Straight);
    EXPECT_FALSE(straight.premultiplied);
    EXPECT_EQ(straight.image.get<float>(0, 0, 1), 0.25f);
}

TEST_F(ImageFilesTest, GreyAndRgbFilesAreOpaqueColour)
{
    writeRaw(dir.path("grey.png"), 1, 1, 1, TypeDesc::UINT8, std::vector<std::uint8_t>{77});
    writeRaw(dir.path("rgb.png"), 1, 1, 3, TypeDesc::UINT8, std::vector<std::uint8_t>{1, 2, 3});
    const HostImage grey = readLayerFile(dir.path("grey.png"), 0, AlphaMode::Auto).image;
    const HostImage rgb = readLayerFile(dir.path("rgb.png"), 0, AlphaMode::Auto).image;
    // A missing alpha reads as full, 255, and a single grey channel is repeated in red, green and
    // blue.
    const std::uint8_t greyArgb[4] = {255, 77, 77, 77};
    const std::uint8_t rgbArgb[4] = {255, 1, 2, 3};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(grey.get<std::uint8_t>(0, 0, c), greyArgb[c]);
        EXPECT_EQ(rgb.get<std::uint8_t>(0, 0, c), rgbArgb[c]);
    }
}

TEST_F(ImageFilesTest, ARequestedDepthConvertsTheFile)
{
    writeRaw(dir.path("a.png"), 1, 1, 4, TypeDesc::UINT8, std::vector<std::uint8_t>{255, 0, 51, 255});
    const LayerFile layer = readLayerFile(dir.path("a.png"), 32, AlphaMode::Auto);
    EXPECT_EQ(layer.fileDepth, 8);
    ASSERT_EQ(layer.image.depth, 32);
    EXPECT_EQ(layer.image.get<float>(0, 0, 1), 1.0f);
    EXPECT_EQ(layer.image.get<float>(0, 0, 2), 0.0f);
    // The library's own conversion, against 51 / 255 in double precision.
    EXPECT_NEAR(layer.image.get<float>(0, 0, 3), 51.0 / 255.0, 1e-7);
}

TEST_F(ImageFilesTest, UnreadableInputsNameTheFile)
{
    {
        // The enclosing block closes the stream, so the bytes are on disk before the file is read.
        std::ofstream garbage(dir.path("garbage.png"));
        garbage << "not an image";
    }
    for (const std::string& path : {dir.path("missing.png"), dir.path("garbage.png")}) {
        SCOPED_TRACE(path);
        try {
            readLayerFile(path, 0, AlphaMode::Auto);
            ADD_FAILURE() << "no failure";
        } catch (const RenderFailure& e) {
            EXPECT_NE(std::string(e.what()).find("cannot read input '" + path + "'"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "one line: " << e.what();
        }
    }
}

HostImage floatImage(int w, int h)
{
    // Half alpha makes straight and premultiplied colour differ, and green changes by column
    // (0.25, 0.3125, 0.375, 0.4375), so a shifted pixel is noticed. All values are sums of powers
    // of two and survive float arithmetic exactly.
    HostImage image(w, h, 32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.set<float>(x, y, 0, 0.5f);                   // alpha
            image.set<float>(x, y, 1, 0.5f);                   // red
            image.set<float>(x, y, 2, 0.25f + 0.0625f * x);    // green
            image.set<float>(x, y, 3, 1.0f);                   // blue
        }
    }
    return image;
}

TEST_F(ImageFilesTest, ExrCarriesTheRectangleAsDataWindowAndTheLayerAsDisplayWindow)
{
    const std::string path = dir.path("out.exr");
    // The placement is the result's origin in the layer, then the layer's width and height. This 4
    // by 3 result starts at -5, -3, so it lies wholly outside the 10 by 8 layer and the two
    // windows can't be mistaken for each other.
    writeResultFile(path, floatImage(4, 3), {-5, -3, 10, 8}, AlphaMode::Auto);
    const RawImage raw = readRaw(path);
    // OpenImageIO keeps the data window in x, y, width and height, and the display window in the
    // full_ fields.
    EXPECT_EQ(raw.spec.x, -5);
    EXPECT_EQ(raw.spec.y, -3);
    EXPECT_EQ(raw.spec.width, 4);
    EXPECT_EQ(raw.spec.height, 3);
    EXPECT_EQ(raw.spec.full_x, 0);
    EXPECT_EQ(raw.spec.full_y, 0);
    EXPECT_EQ(raw.spec.full_width, 10);
    EXPECT_EQ(raw.spec.full_height, 8);
    EXPECT_EQ(raw.spec.format, TypeDesc::FLOAT);
    ASSERT_EQ(raw.spec.nchannels, 4);
    // Premultiplied on the way out: 0.5 × 0.5, (0.25 + 0.0625) × 0.5, 1 × 0.5.
    EXPECT_EQ(raw.samples[4 + 0], 0.25f);
    EXPECT_EQ(raw.samples[4 + 1], 0.15625f);
    EXPECT_EQ(raw.samples[4 + 2], 0.5f);
    EXPECT_EQ(raw.samples[4 + 3], 0.5f);
    // The folder holds the result alone, so no temporary file was left beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.exr"});

    // Read back as a layer, the file is premultiplied again and its straight colour returns.
    const LayerFile layer = readLayerFile(path, 0, AlphaMode::Auto);
    EXPECT_TRUE(layer.premultiplied);
    // Stored green 0.15625 divided by alpha 0.5 gives back 0.3125.
    EXPECT_EQ(layer.image.get<float>(1, 0, 2), 0.3125f);
}

TEST_F(ImageFilesTest, TiffCarriesAPositiveOriginAndTheLayerSize)
{
    const std::string path = dir.path("out.tif");
    writeResultFile(path, floatImage(4, 3), {2, 1, 10, 8}, AlphaMode::Auto);
    const RawImage raw = readRaw(path);
    EXPECT_EQ(raw.spec.x, 2);
    EXPECT_EQ(raw.spec.y, 1);
    EXPECT_EQ(raw.spec.full_width, 10);
    EXPECT_EQ(raw.spec.full_height, 8);
    // Straight colour, as TIFF can say it is unassociated.
    EXPECT_EQ(raw.samples[4 + 1], 0.3125f);
}

TEST_F(ImageFilesTest, ANegativeOriginTiffKeepsTheRectangleInItsDescription)
{
    // TIFF positions are unsigned, so the origin cannot be stored; the description still names the rectangle.
    const std::string path = dir.path("out.tif");
    writeResultFile(path, floatImage(4, 3), {-5, -3, 10, 8}, AlphaMode::Auto);
    const RawImage raw = readRaw(path);
    // The four numbers are left, top, right and bottom, with the last two exclusive: -5 + 4 = -1
    // and -3 + 3 = 0.
    EXPECT_EQ(raw.spec.get_string_attribute("ImageDescription"), "undulon-render rect -5 -3 -1 0");
    EXPECT_EQ(raw.spec.full_width, 10);
    EXPECT_EQ(raw.spec.full_height, 8);
}

TEST_F(ImageFilesTest, SixteenBitResultsMapBackToTheFileRange)
{
    HostImage image(3, 1, 16);
    // Host order, alpha first, with 32768 as full. The third pixel is transparent but has colour:
    // 123 × 65535 / 32768 = 245.996, written as 246, shows that the colour is neither cleared nor
    // multiplied by alpha.
    const std::uint16_t argb[3][4] = {{32768, 16384, 0, 1}, {32768, 32768, 2, 32767}, {0, 123, 4, 5}};
    for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < 4; ++c) {
            image.set<std::uint16_t>(x, 0, c, argb[x][c]);
        }
    }
    const std::string path = dir.path("out.png");
    writeResultFile(path, image, {0, 0, 3, 1}, AlphaMode::Auto);
    const RawImage raw = readRaw(path);
    EXPECT_EQ(raw.spec.format, TypeDesc::UINT16);
    // 16384 × 65535 / 32768 = 32767.5, up; 1 gives 1.99997; 32767 gives 65533.00003; a transparent pixel
    // keeps its colour in a straight PNG.
    const std::uint16_t rgba[3][4] = {{32768, 0, 2, 65535}, {65535, 4, 65533, 65535}, {246, 8, 10, 0}};
    for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(raw.samples16[static_cast<std::size_t>(x) * 4 + c], rgba[x][c]) << "pixel " << x << " channel " << c;
        }
    }
}

TEST_F(ImageFilesTest, FloatResultsGoToPngAsSixteenBit)
{
    const std::string path = dir.path("out.png");
    // The image has half alpha and Auto writes PNG colour straight, so the green checked below is
    // not halved.
    writeResultFile(path, floatImage(4, 3), {0, 0, 4, 3}, AlphaMode::Auto);
    const RawImage raw = readRaw(path);
    EXPECT_EQ(raw.spec.format, TypeDesc::UINT16);
    // Green of pixel 1 is 0.3125: 0.3125 × 65535 = 20479.69, stored as 20480.
    EXPECT_EQ(raw.samples16[4 + 1], 20480);
}

TEST_F(ImageFilesTest, PremultipliedEightBitOutputOnRequest)
{
    HostImage image(1, 1, 8);
    const std::uint8_t argb[4] = {128, 200, 255, 0};
    for (int c = 0; c < 4; ++c) {
        image.set<std::uint8_t>(0, 0, c, argb[c]);
    }
    const std::string path = dir.path("out.png");
    writeResultFile(path, image, {0, 0, 1, 1}, AlphaMode::Premultiplied);
    const RawImage raw = readRaw(path);
    // 200 × 128 / 255 = 100.39, 255 × 128 / 255 = 128.
    EXPECT_EQ(raw.samples16[0], 100 * 257);
    EXPECT_EQ(raw.samples16[1], 128 * 257);
    EXPECT_EQ(raw.samples16[2], 0);
    EXPECT_EQ(raw.samples16[3], 128 * 257);
}

TEST_F(ImageFilesTest, ATiffSaysWhichAlphaConventionItWasWrittenIn)
{
    // Alpha 51 is a fifth: colour 200, 100, 50 premultiplies to 40, 20, 10 exactly, and back.
    HostImage image(1, 1, 8);
    const std::uint8_t argb[4] = {51, 200, 100, 50};
    for (int c = 0; c < 4; ++c) {
        image.set<std::uint8_t>(0, 0, c, argb[c]);
    }
    const struct {
        AlphaMode mode;
        int storedRed;
        bool taggedStraight;
    } rows[] = {{AlphaMode::Straight, 200, true}, {AlphaMode::Premultiplied, 40, false}};
    // Both rounds use the same path, so the second also shows that an existing result is replaced,
    // not refused.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.storedRed);
        const std::string path = dir.path("out.tif");
        writeResultFile(path, image, {0, 0, 1, 1}, row.mode);
        const RawImage raw = readRaw(path);
        EXPECT_EQ(raw.samples16[0], row.storedRed * 257);
        // The default of 0 makes a missing attribute count as premultiplied.
        EXPECT_EQ(raw.spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 1, row.taggedStraight);
        // Read as the file says, it is the picture written.
        const LayerFile layer = readLayerFile(path, 8, AlphaMode::Auto);
        // In the premultiplied round the reader has to undo the multiplication: 40 × 255 / 51 =
        // 200. A wrong tag would give 40 here, or a clamped colour in the other round.
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(layer.image.get<std::uint8_t>(0, 0, c), argb[c]) << "channel " << c;
        }
    }
}

TEST_F(ImageFilesTest, FailedWritesLeaveNothingBehind)
{
    // A missing folder, and a target that is a folder (the rename into place fails).
    std::filesystem::create_directory(dir.path("taken.png"));
    // A file inside keeps the folder from being empty, so it can't be replaced by a rename on
    // systems that allow that for empty folders. The temporary stream closes at the end of the
    // statement.
    std::ofstream(dir.path("taken.png") + "/keep") << "x";
    const std::string targets[] = {dir.path("no/such/folder/out.png"), dir.path("taken.png")};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        try {
            writeResultFile(target, floatImage(2, 2), {0, 0, 2, 2}, AlphaMode::Auto);
            ADD_FAILURE() << "no failure";
        } catch (const RenderFailure& e) {
            EXPECT_NE(std::string(e.what()).find("cannot write output '" + target + "'"), std::string::npos)
                << e.what();
        }
    }
    // Only the folder made by the test remains: no temporary file from the failed rename, and no
    // "no" folder created for the missing path.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken.png"});
}

TEST_F(ImageFilesTest, EveryWritableExtensionWritesOrFailsCleanlyWhereverTheResultSits)
{
    // Every extension of every format with a writer, at each depth, with the result at a negative, a
    // positive and no origin: the file reads back whole, or the write fails with one line and leaves nothing.
    const std::string all = OIIO::get_string_attribute("extension_list");
    // The list has the form "format:ext,ext;format:ext", so the name is what precedes the colon
    // and the extensions follow it.
    for (const auto& entry : OIIO::Strutil::splitsv(all, ";")) {
        const std::string format(entry.substr(0, entry.find(':')));
        // Formats that can only be read have no writer, and those for which refusedOutputFormat
        // gives a reason are left out as well.
        if (!ImageOutput::create(format) || !refusedOutputFormat(format).empty()) {
            // Fetching the error clears the message a failed create leaves pending, so it can't
            // turn up in a later, unrelated failure.
            OIIO::geterror();
            continue;
        }
        for (const auto& ext : OIIO::Strutil::splitsv(entry.substr(entry.find(':') + 1), ",")) {
            for (const int depth : {8, 16, 32}) {
                for (const ResultPlacement& placement :
                     {ResultPlacement{-3, -2, 4, 4}, ResultPlacement{3, 2, 12, 10}, ResultPlacement{0, 0, 6, 5}}) {
                    SCOPED_TRACE(std::string(ext) + " at depth " + std::to_string(depth) + ", origin " +
                                 std::to_string(placement.originX));
                    HostImage image(6, 5, depth);
                    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
                        // At depth 32 each sample's bytes are 0, 0, 0, 0x3e, which on a
                        // little-endian machine is the float 0.125; arbitrary bytes could form NaN
                        // or infinity. At 8 and 16 bits the pattern i * 7 wraps at 256, and some
                        // 16-bit samples exceed the host's full value of 32768.
                        image.bytes[i] = static_cast<unsigned char>(depth == 32 ? (i % 4 == 3 ? 0x3e : 0) : i * 7);
                    }
                    const std::string path = dir.path("out." + std::string(ext));
                    try {
                        writeResultFile(path, image, placement, AlphaMode::Auto);
                        const RawImage raw = readRaw(path);
                        EXPECT_EQ(raw.spec.width, 6);
                        EXPECT_EQ(raw.spec.height, 5);
                        // A successful file has to go before the folder is checked below; after a
                        // failed write there must be nothing to remove.
                        std::filesystem::remove(path);
                    } catch (const RenderFailure& e) {
                        const std::string what = e.what();
                        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
                        EXPECT_NE(what.find("cannot write output '" + path + "'"), std::string::npos) << what;
                    }
                    // The message after << is evaluated only when the check fails, so front() is
                    // never called on an empty list.
                    EXPECT_TRUE(dir.entries().empty()) << dir.entries().front();
                }
            }
        }
    }
}

TEST_F(ImageFilesTest, EveryFormatTheHelpListsWritesAPictureByEachOfItsExtensions)
{
    // "format (ext ext); format (ext)": each one is checked before rendering and writes at every depth.
    int extensions = 0;
    const std::string listed = writableFormats();
    for (const auto& entry : OIIO::Strutil::splitsv(listed, "; ")) {
        // Takes the text between the parentheses: "tiff (tif tiff)" would give "tif tiff", which
        // the next loop splits at the space.
        const std::string inner(entry.substr(entry.find('(') + 1, entry.find(')') - entry.find('(') - 1));
        for (const auto& ext : OIIO::Strutil::splitsv(inner, " ")) {
            const std::string path = dir.path("out." + std::string(ext));
            for (const int depth : {8, 16, 32}) {
                SCOPED_TRACE(std::string(ext) + " at depth " + std::to_string(depth));
                // The check made from the name alone must agree with the actual write, or a listed
                // format could be turned away before rendering or fail after it.
                EXPECT_NO_THROW(checkOutputFormat(path));
                HostImage image(64, 48, depth);
                EXPECT_NO_THROW(writeResultFile(path, image, {0, 0, 64, 48}, AlphaMode::Auto));
                // Empties the path for the next depth. If the write failed there is nothing there,
                // and remove returns false without throwing.
                std::filesystem::remove(path);
            }
            ++extensions;
        }
    }
    // Guards the loops themselves: with an empty or misparsed list they would run zero times and
    // the test would pass without checking anything.
    EXPECT_GE(extensions, 10);
}

TEST_F(ImageFilesTest, AFormatThatCannotHoldTheOriginSaysSo)
{
    const std::vector<std::string> gif = writeResultFile(dir.path("out.gif"), floatImage(4, 3), {-5, -3, 10, 8},
                                                         AlphaMode::Auto);
    // writeResultFile returns its notes as strings while still writing the file. The check is
    // fatal because the next line reads the first note.
    ASSERT_EQ(gif.size(), 1u);
    EXPECT_NE(gif[0].find("'gif' files cannot hold the result's origin"), std::string::npos) << gif[0];
    // The same placement gives no note for EXR, which can store a negative origin, and a GIF gives
    // none when the result starts at 0, 0 and fills the layer.
    EXPECT_TRUE(writeResultFile(dir.path("out.exr"), floatImage(4, 3), {-5, -3, 10, 8}, AlphaMode::Auto).empty());
    EXPECT_TRUE(writeResultFile(dir.path("at0.gif"), floatImage(4, 3), {0, 0, 4, 3}, AlphaMode::Auto).empty());
}

TEST_F(ImageFilesTest, UnknownOutputFormatsAreUsageErrors)
{
    EXPECT_THROW(checkOutputFormat(dir.path("out.notaformat")), UsageError);
    // OpenImageIO has writers called null and term that produce no picture file, so having a
    // writer is not enough for a format to be accepted.
    EXPECT_THROW(checkOutputFormat(dir.path("out.null")), UsageError);
    EXPECT_THROW(checkOutputFormat(dir.path("out.term")), UsageError);
    // HEIF support is optional when OpenImageIO is built, so the refusal is tested only where a
    // writer exists.
    if (ImageOutput::create("heif")) {
        EXPECT_THROW(checkOutputFormat(dir.path("out.heic")), UsageError);
    }
    // The format is chosen by extension, so a name without one is refused even though the path
    // could be written.
    EXPECT_THROW(checkOutputFormat(dir.path("no_extension")), UsageError);
    EXPECT_NO_THROW(checkOutputFormat(dir.path("out.exr")));
    EXPECT_NO_THROW(checkOutputFormat(dir.path("out.png")));
}

}  // namespace
}  // namespace udn::render
