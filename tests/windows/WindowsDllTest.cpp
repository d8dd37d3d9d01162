// The Windows DLL as a host meets it, checked from this system: its exports, imports and resources, and its
// answers under Wine compared with the Linux build's answers to the same probe program. The cross build and both
// runs happen once, in the windows_dll_build_and_run test that these tests require; they only read its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/RowEvaluator.h"
#include "tests/windows/CheckOutput.h"
#include "host/resources/EffectResources.h"

namespace udn::test {
namespace {

using WindowsDllTest = WindowsCheckTest;

TEST_F(WindowsDllTest, IsA64BitWindowsDll)
{
    const std::string headers = output("objdump.txt");
    EXPECT_NE(headers.find("file format pei-x86-64"), std::string::npos);
    const std::regex characteristics(R"(Characteristics 0x[0-9a-fA-F]+\n(\s+[^\n]+\n)*?\s+DLL\n)");
    EXPECT_TRUE(std::regex_search(headers, characteristics)) << "no DLL flag in the characteristics";
}

TEST_F(WindowsDllTest, ExportsOnlyTheTwoEntryPointsUnderTheirPlainNames)
{
    EXPECT_EQ(exportedNames(output("objdump.txt")), (std::set<std::string>{"EffectMain", "PluginDataEntryFunction2"}));
}

TEST_F(WindowsDllTest, ImportsOnlySystemLibraries)
{
    expectOnlySystemImports(output("objdump.txt"));
}

TEST_F(WindowsDllTest, PiplResourceHoldsThePiplTableInEnglish)
{
    const std::string pipl = output("wine/pipl.bin");
    ASSERT_EQ(pipl.size(), sizeof(PIPL_RESOURCE));
    EXPECT_EQ(std::memcmp(pipl.data(), PIPL_RESOURCE, sizeof(PIPL_RESOURCE)), 0);
    // One language only, English (United States), where the host looks.
    EXPECT_EQ(output("wine/pipl_languages.txt"), "1033\n");
}

TEST_F(WindowsDllTest, VersionResourceCarriesTheNumbersAndStrings)
{
    const std::vector<std::string> expected = {
        "signature 0xfeef04bd",
        "file_version 1.0.0.1",
        "product_version 1.0.0.1",
        "flags_mask 0x0000003f",
        "flags 0x00000000",
        "os 0x00040004",    // VOS_NT_WINDOWS32
        "type 0x00000002",  // VFT_DLL
        "subtype 0x00000000",
        "translation 0x00000409 0x000004b0",
        "string CompanyName=Halvane",
        "string FileDescription=Undulon - After Effects effect",
        "string FileVersion=1.0.0",
        "string InternalName=Undulon",
        "string OriginalFilename=Undulon.aex",
        "string ProductName=Undulon",
        "string ProductVersion=1.0.0",
    };
    const std::vector<std::string> actual = splitLines(output("wine/version.txt"));
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i], expected[i]);
    }
}

TEST_F(WindowsDllTest, CommandsAnswerAsOnLinux)
{
    struct Row {
        const char* file;
        const char* mustContain;  // so that two builds failing alike cannot pass
    };
    const Row rows[] = {
        {"registration.txt", "result 0\ncalls 1\nname Undulon\n"},
        {"about.txt", "return_msg \"Undulon 1.0.0 by Halvane\r"},
        {"global_setup.txt", "result 0\nmy_version 525825\nnum_params 0\nout_flags 0x06000204\nout_flags2 0x0a201409\n"},
        {"params_setup.txt", "result 0\nmy_version 525825\nnum_params 26\n"},
        {"host_problems.txt", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string onLinux = output(std::string("native/") + row.file);
        const std::string underWine = output(std::string("wine/") + row.file);
        EXPECT_EQ(underWine, onLinux);
        EXPECT_NE(underWine.find(row.mustContain), std::string::npos);
    }
    EXPECT_EQ(output("wine/host_problems.txt"), "");
}

// Every CPU render the probe wrote under Wine into folder, byte for byte what the Linux build rendered.
void expectRendersMatchTheLinuxBuild(const std::string& folder)
{
    struct Depth {
        const char* name;
        std::size_t bytesPerPixel;
    };
    const Depth depths[] = {{"8", 4}, {"16", 8}, {"32", 16}};
    for (const char* renderCase : {"default", "varied", "varied_half"}) {
        for (const Depth& depth : depths) {
            const std::string name = std::string("render_") + renderCase + "_" + depth.name;
            SCOPED_TRACE(folder + "/" + name);
            const std::string text = WindowsDllTest::output(folder + "/" + name + ".txt");
            EXPECT_EQ(text, WindowsDllTest::output("native/" + name + ".txt"));
            std::smatch match;
            ASSERT_TRUE(std::regex_search(text, match,
                                          std::regex(R"(^pre_render result 0\nrender result 0\noutput -?\d+,-?\d+ (\d+)x(\d+)\n$)")))
                << text;
            const std::size_t expectedBytes =
                std::stoul(match[1]) * std::stoul(match[2]) * depth.bytesPerPixel;

            const std::string underWine = WindowsDllTest::output(folder + "/" + name + ".bin");
            const std::string onLinux = WindowsDllTest::output("native/" + name + ".bin");
            ASSERT_EQ(underWine.size(), expectedBytes);
            ASSERT_EQ(onLinux.size(), expectedBytes);
            ASSERT_GT(expectedBytes, 0u);
            EXPECT_EQ(std::memcmp(underWine.data(), onLinux.data(), expectedBytes), 0);
            // The stand-in fills fresh worlds with 0xCD: an output still made of it was never rendered.
            EXPECT_NE(underWine.find_first_not_of('\xCD'), std::string::npos);
        }
    }
}

TEST_F(WindowsDllTest, CpuRendersMatchTheLinuxBuildBitForBit)
{
    expectRendersMatchTheLinuxBuild("wine");
}

// The renders through each row kernel, named by UDN_ROW_KERNEL. Wine runs the DLL on this processor, so a kernel
// this processor cannot run is skipped with the reason.
class WindowsRowKernelTest : public WindowsDllTest, public ::testing::WithParamInterface<RowKernel> {
protected:
    void SetUp() override
    {
        WindowsDllTest::SetUp();
        if (IsSkipped()) return;
        const char* missing = rowKernelMissing(GetParam());
        if (missing != nullptr) GTEST_SKIP() << rowKernelName(GetParam()) << " kernel not run: " << missing;
    }
};

TEST_P(WindowsRowKernelTest, CpuRendersMatchTheLinuxBuildBitForBit)
{
    expectRendersMatchTheLinuxBuild(std::string("wine_kernel_") + rowKernelName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Kernels, WindowsRowKernelTest,
                         ::testing::Values(RowKernel::SSE2, RowKernel::AVX2, RowKernel::AVX2_256, RowKernel::AVX512),
                         [](const ::testing::TestParamInfo<RowKernel>& info) {
                             std::string name = rowKernelName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A name that is no kernel renders with the fastest, as the same name does on Linux, and the DLL says so once in
// its log however many bands ask; so does a kernel this processor cannot run.
TEST_F(WindowsDllTest, RowKernelNamesNotFollowedAreLoggedOnceAndRenderWithTheFastest)
{
    expectRendersMatchTheLinuxBuild("wine_kernel_bogus");
    std::vector<std::string> expected;
    for (const char* name : {"sse2", "avx2", "avx2-256", "avx512", "bogus"}) {
        std::string note;
        chooseRowKernel(name, note);
        if (!note.empty()) expected.push_back(note);
    }
    ASSERT_EQ(expected.back(), std::string("UDN_ROW_KERNEL=bogus names no row kernel (plain, sse2, avx2, avx2-256, "
                                           "avx512): using ") +
                                   rowKernelName(fastestRowKernel()));
    // The lines the kernel runs added after the first run's.
    const std::vector<std::string> before = splitLines(output("wine_temp/Undulon.log"));
    const std::vector<std::string> after = splitLines(output("wine_kernels_temp/Undulon.log"));
    ASSERT_EQ(after.size(), before.size() + expected.size()) << output("wine_kernels_temp/Undulon.log");
    const std::regex stamped(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)$)");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(after[before.size() + i], match, stamped)) << after[before.size() + i];
        EXPECT_EQ(match[1], expected[i]);
    }
}

TEST_F(WindowsDllTest, GpuSetupWithoutDriversLeavesTheDevicesOnTheCpu)
{
    EXPECT_EQ(output("wine/gpu_setup.txt"),
              "setup framework 3 device 0\nresult 0\ngpu_data null\nout_flags2 0x0a201409\nsetdown result 0\n"
              "setup framework 1 device 1\nresult 0\ngpu_data null\nout_flags2 0x0a201409\nsetdown result 0\n");

    // The log sits in the Wine user's temporary folder, one stamped line per message, line feeds only.
    const std::string log = output("wine_temp/Undulon.log");
    EXPECT_EQ(log.find('\r'), std::string::npos);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const std::vector<std::string> messages = {
        "CUDA: driver not available",
        "GPU setup failed for framework 3, device 0: rendering on the CPU",
        "OpenCL: library not available",
        "GPU setup failed for framework 1, device 1: rendering on the CPU",
    };
    const std::vector<std::string> lines = splitLines(log);
    ASSERT_EQ(lines.size(), messages.size()) << log;
    const std::regex stamped(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)$)");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(messages[i]);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, stamped)) << lines[i];
        EXPECT_EQ(match[1], messages[i]);
    }
}

}  // namespace
}  // namespace udn::test
