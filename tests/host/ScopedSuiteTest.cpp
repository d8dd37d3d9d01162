// The suite holder against the stand-in's counting basic suite: released exactly once on every path.
#include "host/ScopedSuite.h"

#include <stdexcept>

#include "tests/host/HostFixture.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;
using standin::FaultKind;
using standin::Withhold;

using ScopedSuiteTest = HostFixture;

TEST_F(ScopedSuiteTest, ReleasesAtTheEndOfTheScope)
{
    {
        ScopedSuite suite(host.inData().pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
        ASSERT_TRUE(suite.acquired());
        EXPECT_NE(suite.get<PF_WorldSuite2>()->PF_GetPixelFormat, nullptr);
        EXPECT_EQ(host.suites().released(kPFWorldSuite, kPFWorldSuiteVersion2), 0);
    }
    EXPECT_EQ(host.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2), 1);
    EXPECT_EQ(host.suites().released(kPFWorldSuite, kPFWorldSuiteVersion2), 1);
}

// The holder is destroyed while the stack unwinds, before EXPECT_THROW catches the exception, so
// the release is already counted when the check below runs.
TEST_F(ScopedSuiteTest, ReleasesWhileAnExceptionPasses)
{
    EXPECT_THROW(
        {
            ScopedSuite suite(host.inData().pica_basicP, kPFIterate8Suite, kPFIterate8SuiteVersion2);
            ASSERT_TRUE(suite.acquired());
            throw std::runtime_error("handler failed");
        },
        std::runtime_error);
    EXPECT_EQ(host.suites().released(kPFIterate8Suite, kPFIterate8SuiteVersion2), 1);
}

TEST_F(ScopedSuiteTest, EarlyReleaseIsNotRepeated)
{
    {
        ScopedSuite suite(host.inData().pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
        suite.release();
        EXPECT_FALSE(suite.acquired());
        // The explicit release took effect at once; the same count after the scope shows that the
        // destructor did not repeat it.
        EXPECT_EQ(host.suites().released(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1), 1);
    }
    EXPECT_EQ(host.suites().released(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1), 1);
}

TEST_F(ScopedSuiteTest, NothingAcquiredMeansNothingReleased)
{
    host.suites().withhold(kPFWorldSuite, kPFWorldSuiteVersion2, Withhold::WithError);
    host.suites().withhold(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, Withhold::AsNullSuite);
    {
        ScopedSuite withheld(host.inData().pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
        ScopedSuite nullSuite(host.inData().pica_basicP, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
        ScopedSuite unknown(host.inData().pica_basicP, "PF No Such Suite", 1);
        ScopedSuite noBasic(nullptr, kPFWorldSuite, kPFWorldSuiteVersion2);
        // A suite that could not be given back is not taken.
        SPBasicSuite noRelease = *host.inData().pica_basicP;
        // Changed on a copy, so the host's own basic suite can still release.
        noRelease.ReleaseSuite = nullptr;
        ScopedSuite unreleasable(&noRelease, kPFIterate8Suite, kPFIterate8SuiteVersion2);
        EXPECT_FALSE(unreleasable.acquired());
        EXPECT_EQ(host.suites().acquired(kPFIterate8Suite, kPFIterate8SuiteVersion2), 0);
        EXPECT_FALSE(withheld.acquired());
        EXPECT_FALSE(nullSuite.acquired());
        EXPECT_FALSE(unknown.acquired());
        EXPECT_FALSE(noBasic.acquired());
        EXPECT_EQ(withheld.get<PF_WorldSuite2>(), nullptr);
    }
    // The holders have been destroyed by now, and the release callback was not called once, not
    // even for the suite that was answered with null.
    EXPECT_EQ(host.faults().calls(Callback::ReleaseSuite), 0);
}

// Destructors are noexcept by default, so an exception escaping from this one would end the
// program before EXPECT_NO_THROW could report it. The holder has to swallow it. The count of one
// shows the release was attempted and not retried.
TEST_F(ScopedSuiteTest, ThrowingReleaseIsContained)
{
    Fault fault;
    fault.kind = FaultKind::ThrowBadAlloc;
    host.faults().inject(Callback::ReleaseSuite, fault);
    EXPECT_NO_THROW({ ScopedSuite suite(host.inData().pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2); });
    EXPECT_EQ(host.suites().released(kPFWorldSuite, kPFWorldSuiteVersion2), 1);
}

}  // namespace
}  // namespace udn::test
