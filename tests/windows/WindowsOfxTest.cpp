// The OpenFX bundle's Windows binary as a host meets it: a 64-bit DLL exporting only the two OpenFX entry points,
// importing only system libraries, and, loaded under Wine into the stand-in OpenFX host, answering and rendering
// as the Linux bundle does, bit for bit.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/windows/CheckOutput.h"

namespace udn::test {
namespace {

using WindowsOfxTest = WindowsCheckTest;

TEST_F(WindowsOfxTest, A64BitDllExportingOnlyTheOpenFxEntryPoints)
{
    const std::string headers = output("ofx_objdump.txt");
    EXPECT_NE(headers.find("file format pei-x86-64"), std::string::npos);
    EXPECT_EQ(exportedNames(headers), (std::set<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
    expectOnlySystemImports(headers);
}

TEST_F(WindowsOfxTest, ListsDescribesAndRendersAsTheLinuxBundle)
{
    const std::string wine = output("ofx_wine/answers.txt");
    EXPECT_EQ(wine, output("ofx_native/answers.txt"));
    EXPECT_NE(wine.find("plugin OfxImageEffectPluginAPI 1 example.undulon.Undulon"), std::string::npos) << wine;
    EXPECT_NE(wine.find("render OfxBitDepthByte 0\n"), std::string::npos) << wine;
    EXPECT_NE(wine.find("render OfxBitDepthFloat 0\n"), std::string::npos) << wine;
    for (const char* frame : {"OfxBitDepthByte.bin", "OfxBitDepthFloat.bin"}) {
        const std::string linux = output(std::string("ofx_native/") + frame);
        EXPECT_FALSE(linux.empty());
        EXPECT_TRUE(output(std::string("ofx_wine/") + frame) == linux) << frame << " differs";
    }
}

}  // namespace
}  // namespace udn::test
