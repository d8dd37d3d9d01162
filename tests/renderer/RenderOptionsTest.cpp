// The command line: controls reach the host as its own values, host settings parse, and every mistake is a
// usage error that names the option and the value at fault.
#include "renderer/options/RenderOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

using Args = std::vector<std::string>;

// Appends the two file names after the options under test, so a row needs to hold nothing else.
// The list is taken by value, which lets the shared const rows be reused untouched. With the names
// always last, an option lacking its value cannot be tested through here, since a file name would
// follow it; such cases call parseRenderOptions directly.
RenderOptions parse(Args args)
{
    args.push_back("in.png");
    args.push_back("out.png");
    return parseRenderOptions(args);
}

// Each row parses one command line and compares the resulting control list entry by entry, in
// order. Choices arrive as numbers and on/off settings as 1 or 0. One option may yield two
// entries: --falloff-direction 10 gives index 17 with value 10 first, then index 16 with value 1,
// so swapping the order in which they are stored would fail here.
TEST(RenderOptionsTest, ControlsBecomeHostValues)
{
    struct Row {
        const char* name;
        Args args;
        std::vector<std::pair<int, double>> expected;  // parameter index, host value
    };
    // Pinning choice numbers count the menu's separators: Left Edge is 5, Start Point 15.
    const Row rows[] = {
        {"wave type", {"--wave-type", "smooth-noise"}, {{1, 9}}},
        {"wave type sine", {"--wave-type=sine"}, {{1, 1}}},
        {"negative height", {"--wave-height", "-50"}, {{2, -50}}},
        {"width", {"--wave-width", "12.5"}, {{3, 12.5}}},
        {"direction", {"--direction", "-30"}, {{4, -30}}},
        {"speed", {"--wave-speed", "2.5"}, {{5, 2.5}}},
        {"pinning none", {"--pinning", "none"}, {{6, 1}}},
        {"pinning center", {"--pinning", "center"}, {{6, 3}}},
        {"pinning left edge", {"--pinning", "left-edge"}, {{6, 5}}},
        {"pinning bottom edge", {"--pinning", "bottom-edge"}, {{6, 8}}},
        {"pinning horizontal", {"--pinning", "horizontal-edges"}, {{6, 10}}},
        {"pinning vertical", {"--pinning", "vertical-edges"}, {{6, 11}}},
        {"pinning start line", {"--pinning", "start-line"}, {{6, 13}}},
        {"pinning both sides", {"--pinning", "start-line-both-sides"}, {{6, 14}}},
        {"pinning start point", {"--pinning", "start-point"}, {{6, 15}}},
        {"phase", {"--phase", "720"}, {{7, 720}}},
        {"antialiasing", {"--antialiasing", "high"}, {{8, 3}}},
        {"falloff start and length", {"--falloff-start", "10", "--falloff-length", "0"}, {{11, 10}, {12, 0}}},
        {"falloff curve", {"--falloff-curve", "ease-out"}, {{13, 4}}},
        {"pin strength in percent", {"--pin-strength", "40"}, {{14, 40}}},
        {"invert falloff", {"--invert-falloff"}, {{15, 1}}},
        {"falloff direction turns the custom direction on", {"--falloff-direction", "10"}, {{17, 10}, {16, 1}}},
        {"show falloff", {"--show-falloff"}, {{18, 1}}},
        {"edge repeat", {"--edge-pixels", "repeat"}, {{21, 2}}},
        {"edge wrap", {"--edge-pixels", "wrap-around"}, {{21, 4}}},
        {"expand off", {"--expand-layer-bounds", "off"}, {{22, 0}}},
        {"expand on", {"--expand-layer-bounds", "on"}, {{22, 1}}},
        {"bilinear", {"--sampling", "bilinear"}, {{23, 1}}},
        {"bicubic", {"--sampling", "bicubic"}, {{23, 2}}},
        {"seed", {"--random-seed", "100000"}, {{24, 100000}}},
        // Below the smallest normal double: still numbers, the subnormal kept, the smaller one zero.
        {"subnormal height", {"--wave-height", "1e-320"}, {{2, 1e-320}}},
        {"height below every double", {"--wave-height", "-1e-400"}, {{2, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RenderOptions options = parse(row.args);
        // The sizes must match before the loop below indexes both lists, or a short result would
        // be read past its end. The check also catches a control nobody asked for. Being an
        // ASSERT, it leaves the whole test, so the rows after a failing one do not run.
        ASSERT_EQ(options.controls.size(), row.expected.size());
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(options.controls[i].index, row.expected[i].first);
            // The comparison is exact, with no tolerance: the parsed double must equal the one the
            // compiler makes from the same literal, down to 1e-320. Zero and negative zero compare
            // equal, so -1e-400 may come back with either sign.
            EXPECT_EQ(options.controls[i].value, row.expected[i].second);
        }
    }
}

// A control appears in the list only when its option was given, so an empty command line must
// leave the list empty instead of filling it with default values. The host settings, in contrast,
// always hold a value, and those are the ones checked here.
TEST(RenderOptionsTest, NothingGivenLeavesEveryControlAtItsDefault)
{
    const RenderOptions options = parse({});
    EXPECT_TRUE(options.controls.empty());
    EXPECT_FALSE(options.startPoint.has_value());
    EXPECT_EQ(options.input, "in.png");
    EXPECT_EQ(options.output, "out.png");
    EXPECT_EQ(options.depth, 0);
    EXPECT_EQ(options.downsampleX, 1);
    EXPECT_EQ(options.downsampleY, 1);
    EXPECT_EQ(options.device, Device::Cpu);
    EXPECT_EQ(options.alpha, AlphaMode::Auto);
    EXPECT_FALSE(options.lowQuality);
    // Only the numerator matters for time zero, so the denominator is left unchecked.
    EXPECT_EQ(options.time.num, 0);
    EXPECT_FALSE(options.sequence);
}

// Four command lines cover the settings that are not controls. They are split up because some
// cannot stand together: --time is refused alongside --frames, and options such as --downsample
// and --fps are tried in more than one form.
TEST(RenderOptionsTest, HostSettings)
{
    const RenderOptions a = parse({"--start-point", "12.5,-3", "--time", "2.25", "--downsample", "2", "--quality",
                                   "low", "--depth", "16", "--device", "opencl", "--alpha", "premultiplied", "-v"});
    // Stops here when the point is absent, since the next lines dereference the optional.
    ASSERT_TRUE(a.startPoint.has_value());
    EXPECT_EQ(a.startPoint->first, 12.5);
    EXPECT_EQ(a.startPoint->second, -3);
    EXPECT_EQ(a.time.num, 9);  // 2.25 = 9 / 4, kept exact
    EXPECT_EQ(a.time.den, 4);
    // A single number sets both axes; the pair 3,4 further down sets them separately.
    EXPECT_EQ(a.downsampleX, 2);
    EXPECT_EQ(a.downsampleY, 2);
    EXPECT_TRUE(a.lowQuality);
    EXPECT_EQ(a.depth, 16);
    EXPECT_EQ(a.device, Device::OpenCl);
    EXPECT_EQ(a.alpha, AlphaMode::Premultiplied);
    EXPECT_TRUE(a.verbose);

    const RenderOptions b = parse({"--downsample", "3,4", "--frames", "5-9", "--fps", "29.97"});
    EXPECT_EQ(b.downsampleX, 3);
    EXPECT_EQ(b.downsampleY, 4);
    EXPECT_TRUE(b.sequence);
    EXPECT_EQ(b.firstFrame, 5);
    EXPECT_EQ(b.lastFrame, 9);
    // The decimal becomes a whole ratio, 29.97 = 2997 / 100, which has no common factor left to
    // remove.
    EXPECT_EQ(b.fps.num, 2997);
    EXPECT_EQ(b.fps.den, 100);

    const RenderOptions c = parse({"--time=-0.5"});
    // -0.5 is -5 / 10 and reduces to -1 / 2: the sign stays on the numerator and the denominator
    // is positive.
    EXPECT_EQ(c.time.num, -1);
    EXPECT_EQ(c.time.den, 2);

    // Any decimal is a time, and a rate may be a ratio; the output's kind and compression.
    const RenderOptions d = parse({"--time", "0.2083333333", "--fps", "30000/1001", "--out-depth", "half",
                                   "--compression", "dwaa"});
    EXPECT_EQ(d.time.num, 2083333333);
    // Ten decimals give a denominator of 10 to the power of 10, which does not fit in 32 bits, so
    // the fields of the ratio must be wider than that.
    EXPECT_EQ(d.time.den, 10000000000);
    EXPECT_EQ(d.time.places, 10);
    // A rate written as a ratio keeps its exact parts; going through the decimal 29.97 would give
    // 2997 / 100, a different rate.
    EXPECT_EQ(d.fps.num, 30000);
    EXPECT_EQ(d.fps.den, 1001);
    EXPECT_EQ(d.outDepth, OutDepth::Half);
    EXPECT_EQ(d.compression, "dwaa");
    // --version is accepted without INPUT and OUTPUT, which an ordinary command line must have.
    EXPECT_TRUE(parseRenderOptions({"--version"}).version);
}

// Calls the parser directly because the parse helper would append two file names, and naming files
// together with --demo is itself a usage error.
TEST(RenderOptionsTest, DemoTakesAFolderAndNoFiles)
{
    const RenderOptions options = parseRenderOptions({"--demo", "out/demo"});
    EXPECT_EQ(options.demoDir, "out/demo");
    EXPECT_THROW(parseRenderOptions({"--demo", "d", "in.png", "out.png"}), UsageError);
}

// Every row must throw UsageError with its text somewhere in the message. Most rows carry the
// files a and b, so that the mistake under test is the only one. Neighbouring rows mark fine
// borders: 1e999 is refused as too large although a tiny 1e-400 is accepted as zero elsewhere, and
// --fps takes a ratio of whole numbers while --time takes none.
TEST(RenderOptionsTest, MistakesAreUsageErrorsNamingTheirCause)
{
    struct Row {
        const char* name;
        Args args;
        const char* message;  // a part the message must hold
    };
    const Row rows[] = {
        {"unknown option", {"--wave-tipe", "sine", "a", "b"}, "unknown option '--wave-tipe'"},
        {"unknown short option", {"-x", "a", "b"}, "unknown option '-x'"},
        {"unknown choice", {"--wave-type", "zigzag", "a", "b"}, "--wave-type: unknown value 'zigzag'"},
        {"not a number", {"--wave-height", "tall", "a", "b"}, "--wave-height: 'tall' is not a number"},
        {"trailing garbage", {"--wave-width", "12px", "a", "b"}, "--wave-width: '12px' is not a number"},
        {"not finite", {"--phase", "nan", "a", "b"}, "--phase: 'nan' is not a number"},
        {"hexadecimal", {"--wave-height", "0x10", "a", "b"}, "--wave-height: '0x10' is not a number"},
        {"infinite", {"--wave-width", "inf", "a", "b"}, "--wave-width: 'inf' is not a number"},
        {"beyond every double", {"--wave-width", "1e999", "a", "b"},
         "--wave-width: '1e999' is beyond the largest number"},
        {"compression taking the next option", {"--compression", "-v", "a", "b"},
         "--compression needs a compression name, not '-v'"},
        {"ratio without a divisor", {"--fps", "30000/0", "a", "b"}, "--fps: '30000/0' is not a ratio"},
        {"ratio of decimals", {"--fps", "29.97/1", "a", "b"}, "--fps: '29.97' is not a whole number"},
        {"time as a ratio", {"--time", "1/3", "a", "b"}, "--time: '1/3' is not a decimal number"},
        {"out depth", {"--out-depth", "12", "a", "b"}, "--out-depth: unknown value '12'"},
        {"expand without on or off", {"--expand-layer-bounds", "yes", "a", "b"},
         "--expand-layer-bounds: unknown value 'yes' (one of on, off)"},
        {"outside the valid range", {"--wave-height", "10001", "a", "b"}, "--wave-height: 10001 is outside"},
        {"width below one", {"--wave-width", "0.5", "a", "b"}, "--wave-width: 0.5 is outside"},
        {"speed too fast", {"--wave-speed", "-101", "a", "b"}, "--wave-speed: -101 is outside"},
        {"pin strength above 100", {"--pin-strength", "150", "a", "b"}, "--pin-strength: 150 is outside"},
        {"seed not whole", {"--random-seed", "1.5", "a", "b"}, "--random-seed: '1.5' is not a whole number"},
        {"angle beyond fixed point", {"--direction", "40000", "a", "b"}, "--direction: 40000 is outside"},
        {"start point of one number", {"--start-point", "5", "a", "b"}, "--start-point: '5' is not of the form"},
        {"start point not a number", {"--start-point", "5,y", "a", "b"}, "--start-point: 'y' is not a number"},
        {"missing value", {"a", "b", "--wave-height"}, "--wave-height needs a value"},
        {"flag with a value", {"--show-falloff=yes", "a", "b"}, "--show-falloff takes no value"},
        {"depth", {"--depth", "12", "a", "b"}, "--depth: unknown value '12'"},
        {"device", {"--device", "cuda", "a", "b"}, "--device: unknown value 'cuda'"},
        {"alpha", {"--alpha", "mixed", "a", "b"}, "--alpha: unknown value 'mixed'"},
        {"quality", {"--quality", "best", "a", "b"}, "--quality: unknown value 'best'"},
        {"downsample zero", {"--downsample", "0", "a", "b"}, "--downsample: 0 is outside"},
        {"downsample pair", {"--downsample", "2,x", "a", "b"}, "--downsample: 'x' is not a whole number"},
        {"time in exponent form", {"--time", "1e3", "a", "b"}, "--time: '1e3' is not a decimal number"},
        {"frames backwards", {"--frames", "9-3", "a", "b"}, "--frames: '9-3' ends before it starts"},
        {"frames not numbers", {"--frames", "a-b", "a", "b"}, "--frames: 'a' is not a whole number"},
        {"fps zero", {"--fps", "0", "a", "b"}, "--fps: 0 is outside"},
        {"time with frames", {"--time", "1", "--frames", "1-2", "a", "b"}, "--time cannot be combined"},
        {"no files", {"--wave-height", "3"}, "INPUT and OUTPUT are required"},
        {"one file", {"a"}, "INPUT and OUTPUT are required"},
        {"three files", {"a", "b", "c"}, "unexpected argument 'c'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // The result is dropped, as only the exception counts.
            parseRenderOptions(row.args);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // rows still run; an exception of another type is not caught here and ends the test.
            ADD_FAILURE() << "no usage error";
        } catch (const UsageError& e) {
            // Searching for a part leaves the rest of the wording free, such as the limits that
            // follow "is outside". The full message is printed when the part is missing.
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
    }
}

// The farm script takes the last frame number from the help's "frame numbers 0 to N": N is what --frames takes.
TEST(RenderOptionsTest, TheHelpStatesTheLastFrameNumber)
{
    const std::string help = usageText("");
    const std::string says = "frame numbers 0 to ";
    const std::size_t at = help.find(says);
    // Without the phrase, the position would be npos and the digits would be cut from a
    // meaningless place.
    ASSERT_NE(at, std::string::npos) << help;
    const std::size_t from = at + says.size();
    // Takes the run of digits after the phrase: "0 to 250," would give "250". If the digits reach
    // the end of the text, the count comes out too large and substr cuts it to what is there.
    const std::string last = help.substr(from, help.find_first_not_of("0123456789", from) - from);
    // std::stoll throws on an empty string, so a phrase with no number after it must stop the test
    // first.
    ASSERT_FALSE(last.empty());
    // The number is read back through the parser, so help and parser cannot drift apart unnoticed,
    // and no limit is written into the test.
    EXPECT_EQ(parseRenderOptions({"--frames", "0-" + last, "a", "b"}).lastFrame, std::stoll(last));
    EXPECT_THROW(parseRenderOptions({"--frames", std::to_string(std::stoll(last) + 1), "a", "b"}), UsageError);
}

// describeSetting goes the opposite way to parsing, from index and host value back to the option's
// words. A choice adds its name, so {6, 15} gives pinning-start-point; a number adds its digits
// without trailing zeros; a flag stands alone; and an on/off option adds its state.
TEST(RenderOptionsTest, SettingsDescribeThemselvesInTheirOwnSpelling)
{
    EXPECT_EQ(describeSetting({1, 2}), "wave-type-square");
    EXPECT_EQ(describeSetting({6, 15}), "pinning-start-point");
    EXPECT_EQ(describeSetting({2, 12.5}), "wave-height-12.5");
    EXPECT_EQ(describeSetting({18, 1}), "show-falloff");
    EXPECT_EQ(describeSetting({22, 0}), "expand-layer-bounds-off");
    // Index 16 is the control that --falloff-direction switches on as a side effect, and it too
    // must have a name of its own.
    EXPECT_EQ(describeSetting({16, 1}), "custom-falloff-direction");
}

}  // namespace
}  // namespace udn::render
