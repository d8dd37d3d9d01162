// The stand-in host's own checks: a test built on it must fail when the plug-in leaks, so the leak reports
// themselves are tested here, along with the iterate suite and keyframes other tests rely on.
#include <algorithm>
#include <atomic>
#include <vector>

#include "standin/host/HostSlots.h"
#include "tests/host/HostFixture.h"

namespace udn::test {
namespace {

using standin::Host;

// Acquire and release must balance in both directions. One open acquire is one problem whose text
// names the suite, the matching release removes it, and a further release counts as a new problem.
TEST(StandinHostTest, ReportsASuiteNotReleased)
{
    Host host(UDN_PLUGIN_PATH);
    const void* suite = nullptr;
    ASSERT_EQ(host.inData().pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite), 0);
    ASSERT_NE(suite, nullptr);
    // An ASSERT rather than an EXPECT, because the next line indexes the first problem and must
    // not run on an empty list.
    ASSERT_EQ(host.problems().size(), 1u);
    EXPECT_NE(host.problems()[0].find(kPFWorldSuite), std::string::npos);

    host.inData().pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    EXPECT_TRUE(host.problems().empty());
    host.inData().pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    EXPECT_EQ(host.problems().size(), 1u);  // released once too often
}

TEST(StandinHostTest, ReportsAParameterNotCheckedIn)
{
    Host host(UDN_PLUGIN_PATH);
    ASSERT_EQ(host.command(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    PF_ParamDef def{};
    // Asks for parameter 5 at time 0 with a step of 1 in a scale of 24, so one step is 1/24
    // second. The checkout stays open, and counts as a problem, until the same def is checked in.
    ASSERT_EQ(host.inData().inter.checkout_param(host.inData().effect_ref, 5, 0, 1, 24, &def), PF_Err_NONE);
    EXPECT_EQ(def.u.fs_d.value, 1.0);  // the default Wave Speed
    EXPECT_EQ(host.problems().size(), 1u);
    host.inData().inter.checkin_param(host.inData().effect_ref, &def);
    EXPECT_TRUE(host.problems().empty());
}

TEST(StandinHostTest, TwoHostsKeepTheirCallbacksApart)
{
    Host first(UDN_PLUGIN_PATH);
    Host second(UDN_PLUGIN_PATH);
    const void* suite = nullptr;
    ASSERT_EQ(second.inData().pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite), 0);
    // Both hosts load the same plug-in path, so a callback that reached the wrong host would raise
    // the count here instead of in second.
    EXPECT_EQ(first.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2), 0);
    EXPECT_EQ(second.suites().acquired(kPFWorldSuite, kPFWorldSuiteVersion2), 1);
    second.inData().pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
}

struct IterateRecord {
    // Atomics can be neither copied nor moved, so the vector gets its full size in the constructor
    // and must not grow later.
    std::vector<std::atomic<int>> runs;
    std::atomic<int> maxThread{0};
    explicit IterateRecord(int n) : runs(static_cast<std::size_t>(n)) {}
};

PF_Err countIteration(void* refcon, A_long thread, A_long i, A_long)
{
    auto* record = static_cast<IterateRecord*>(refcon);
    ++record->runs[static_cast<std::size_t>(i)];
    int seen = record->maxThread.load();
    // A failed exchange reloads seen, so the loop ends once the stored maximum is at least thread.
    // If threads 2 and 3 both saw 1 and 3 is stored first, the exchange for 2 fails, seen becomes
    // 3 and 2 is dropped.
    while (thread > seen && !record->maxThread.compare_exchange_weak(seen, thread)) {
    }
    // One index fails with a value that none of the named PF_Err codes uses, so the caller can
    // tell that this very error came back.
    return i == 37 ? 0x77 : PF_Err_NONE;
}

TEST(StandinHostTest, IterateRunsEveryIndexOnceAndReportsAnError)
{
    Host host(UDN_PLUGIN_PATH);
    host.setIterateThreads(4);
    const void* table = nullptr;
    ASSERT_EQ(host.inData().pica_basicP->AcquireSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1, &table), 0);
    const auto* iterate = static_cast<const PF_Iterate8Suite*>(table);
    IterateRecord record(200);
    EXPECT_EQ(iterate->iterate_generic(200, &record, &countIteration), 0x77);
    // Index 37 fails, yet all 200 counts must be exactly 1: a 0 would mean that the error cut the
    // run short, a 2 that two threads took the same index.
    EXPECT_TRUE(std::all_of(record.runs.begin(), record.runs.end(), [](const std::atomic<int>& n) { return n == 1; }));
    EXPECT_LT(record.maxThread.load(), 4);
    host.inData().pica_basicP->ReleaseSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1);
}

TEST(StandinHostTest, LinearKeysInterpolateAndHold)
{
    // The keys are given out of order on purpose. By time they are 0 to 0, 2 to 10 and 4 to 10, so
    // time 1 lies halfway up the first segment and gives 5, while -1 and 9 hold the end values.
    const standin::ScalarCurve curve = standin::linearKeys({{2.0, 10.0}, {0.0, 0.0}, {4.0, 10.0}});
    EXPECT_EQ(curve(-1.0), 0.0);
    EXPECT_EQ(curve(1.0), 5.0);
    EXPECT_EQ(curve(3.0), 10.0);
    EXPECT_EQ(curve(9.0), 10.0);
}

}  // namespace
}  // namespace udn::test
