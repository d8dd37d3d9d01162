// Which row kernel a UDN_ROW_KERNEL value selects: a kernel that can run here when named, the fastest otherwise,
// with a note saying why whenever the value is not followed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cpu/RowEvaluator.h"

namespace {

TEST(RowKernelChoice, UnsetTakesTheFastestSilently)
{
    std::string note = "stale";
    EXPECT_EQ(udn::chooseRowKernel(nullptr, note), udn::fastestRowKernel());
    EXPECT_EQ(note, "");
}

TEST(RowKernelChoice, EveryNamedKernelRunsWhenAvailableElseTheFastestWithTheReason)
{
    for (const udn::RowKernel kernel : udn::rowKernels()) {
        SCOPED_TRACE(udn::rowKernelName(kernel));
        std::string note;
        const udn::RowKernel chosen = udn::chooseRowKernel(udn::rowKernelName(kernel), note);
        const char* missing = udn::rowKernelMissing(kernel);
        if (missing == nullptr) {
            EXPECT_EQ(chosen, kernel);
            EXPECT_EQ(note, "");
        } else {
            EXPECT_EQ(chosen, udn::fastestRowKernel());
            EXPECT_NE(note.find(missing), std::string::npos) << note;
        }
    }
}

TEST(RowKernelChoice, UnknownNamesFallBackToTheFastestWithANote)
{
    for (const char* value : {"", "AVX2", "avx2-512", "sse2 ", "avx"}) {
        SCOPED_TRACE(std::string("'") + value + "'");
        std::string note;
        EXPECT_EQ(udn::chooseRowKernel(value, note), udn::fastestRowKernel());
        EXPECT_EQ(note, std::string("UDN_ROW_KERNEL=") + value +
                            " names no row kernel (plain, sse2, avx2, avx2-256, avx512): using " +
                            udn::rowKernelName(udn::fastestRowKernel()));
    }
}

// The fastest is the widest that runs: on a processor with AVX-512F it is the 512-bit kernel.
TEST(RowKernelChoice, FastestIsTheWidestAvailable)
{
    const udn::RowKernel fastest = udn::fastestRowKernel();
    EXPECT_TRUE(udn::rowKernelAvailable(fastest));
    for (const udn::RowKernel wider : {udn::RowKernel::AVX512, udn::RowKernel::AVX2_256}) {
        if (udn::rowKernelAvailable(wider)) {
            EXPECT_EQ(fastest, wider);
            return;
        }
    }
    EXPECT_NE(fastest, udn::RowKernel::AVX2) << "the 128-bit AVX2 kernel is chosen only by name";
}

// The renders' kernel comes from UDN_ROW_KERNEL as it was at the first call: a later change of the environment
// (a host's setenv on another thread) is never read again.
TEST(RowKernelChoice, TheEnvironmentIsReadOncePerProcess)
{
    const udn::RowKernel first = udn::selectedRowKernel();
    const char* old = std::getenv("UDN_ROW_KERNEL");
    const std::string saved = old != nullptr ? old : "";
    const char* other = first == udn::RowKernel::PLAIN ? "sse2" : "plain";
    ASSERT_EQ(setenv("UDN_ROW_KERNEL", other, 1), 0);
    EXPECT_EQ(udn::selectedRowKernel(), first);
    if (old != nullptr) {
        setenv("UDN_ROW_KERNEL", saved.c_str(), 1);
    } else {
        unsetenv("UDN_ROW_KERNEL");
    }
}

TEST(RowKernelChoice, SelectingTakesEveryKernelThatRunsAndRefusesTheOthers)
{
    const udn::RowKernel first = udn::selectedRowKernel();
    for (const udn::RowKernel kernel : udn::rowKernels()) {
        SCOPED_TRACE(udn::rowKernelName(kernel));
        const udn::RowKernel before = udn::selectedRowKernel();
        const bool runs = udn::rowKernelAvailable(kernel);
        EXPECT_EQ(udn::selectRowKernel(kernel), runs);
        EXPECT_EQ(udn::selectedRowKernel(), runs ? kernel : before);
    }
    EXPECT_TRUE(udn::selectRowKernel(first));
}

}  // namespace
