// The worker pool: how many threads a job gets, that every band runs exactly once on either path, the host
// suite protocol, and failures inside bands or thread starts reaching the calling thread.
#include "cpu/BandRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tests/cpu/FakeIterateHost.h"

namespace {

using udn_test::FakeIterateHost;

// Counts how often each band ran and on which threads.
struct BandLog {
    // The vector gets its final size here, because a std::atomic can be neither copied nor moved
    // and the vector could not grow later. The counters start at zero.
    explicit BandLog(int count) : runs(static_cast<std::size_t>(count)) {}
    std::vector<std::atomic<int>> runs;
    std::mutex lock;
    std::set<std::thread::id> threads;

    // Has the callback signature the runners take, with the log as its context. An index outside
    // the job makes at() throw instead of writing past the counters. The counter is atomic and
    // needs no lock, but the set of thread ids does.
    static void band(void* context, std::int32_t index)
    {
        BandLog& log = *static_cast<BandLog*>(context);
        ++log.runs.at(static_cast<std::size_t>(index));
        std::lock_guard<std::mutex> guard(log.lock);
        log.threads.insert(std::this_thread::get_id());
    }

    // Meant for after the run has returned. A failed ASSERT_EQ leaves only this function, so the
    // calling test goes on with its other checks.
    void expectEachRanOnce() const
    {
        for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "band " << i;
    }
};

// These are globals because the starter is a plain function pointer whose only argument belongs to
// the thread body. The tests that use them rely on not running at the same time as each other.
std::atomic<int> g_started{0};
std::atomic<int> g_failStartAt{-1};

// A thread starter that counts, and throws like std::thread does when the system has no thread left.
std::thread countingStart(void (*body)(void*), void* arg)
{
    // Takes the value before the increment, so the first thread has index 0. An attempt that
    // throws has been counted already.
    const int index = g_started++;
    if (index == g_failStartAt.load()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    }
    return std::thread(body, arg);
}

// Resets both globals, so each job launched with it counts from zero. The value -1 matches no
// index, which means that no start fails.
udn::WorkerLaunch countingLaunch(unsigned processors)
{
    g_started = 0;
    g_failStartAt = -1;
    return udn::WorkerLaunch{processors, &countingStart};
}

TEST(WorkerThreadCount, FollowsBandsAndProcessors)
{
    struct Row {
        const char* name;
        std::int32_t count;
        unsigned processors;
        int threads;
    };
    // The expected number is the smaller of bands and processors, with zero processors taken as
    // two and the result capped at 64: on 128 processors 10 bands give 10 threads and 1000 bands
    // give 64. The last row has a processor count beyond the signed 32-bit range, which would show
    // up a conversion to int.
    const Row rows[] = {
        {"no band", 0, 8, 0},
        {"negative count", -5, 8, 0},
        {"one band on many processors", 1, 64, 1},
        {"fewer bands than processors", 3, 8, 3},
        {"more bands than processors", 1000, 8, 8},
        {"zero processors reported", 1000, 0, 2},
        {"zero processors, one band", 1, 0, 1},
        {"one processor", 1000, 1, 1},
        {"128 processors capped", 1000, 128, 64},
        {"128 processors, 10 bands", 10, 128, 10},
        {"exactly 64", 64, 64, 64},
        {"largest count", 2147483647, 4000000000u, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(udn::workerThreadCount(row.count, row.processors), row.threads);
    }
}

TEST(RunBandsOnThreads, RunsEveryBandOnceWithTheRightNumberOfThreads)
{
    struct Row {
        const char* name;
        std::int32_t count;
        unsigned processors;
        int started;  // threads started; 0 means the calling thread ran the job
    };
    // Where workerThreadCount gives one thread, none is started and the caller does the work: 50
    // bands on one processor expect 0 here, not 1.
    const Row rows[] = {
        {"no band", 0, 8, 0},
        {"one band", 1, 16, 0},
        {"single processor", 50, 1, 0},
        {"fewer bands than processors", 3, 8, 3},
        {"zero processors", 1000, 0, 2},
        {"128 processors, 1000 bands", 1000, 128, 64},
        {"128 processors, 10 bands", 10, 128, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A negative count would turn into a huge size in the log's constructor, so it is held at
        // zero.
        BandLog log(row.count > 0 ? row.count : 0);
        udn::runBandsOnThreads(row.count, &log, &BandLog::band, countingLaunch(row.processors));
        EXPECT_EQ(g_started.load(), row.started);
        log.expectEachRanOnce();
        if (row.started == 0) {
            for (const std::thread::id& id : log.threads) EXPECT_EQ(id, std::this_thread::get_id());
        } else {
            // An upper bound and not an equality, because a started thread may find no band left
            // to run and then never enters the log.
            EXPECT_LE(log.threads.size(), static_cast<std::size_t>(row.started));
            EXPECT_EQ(log.threads.count(std::this_thread::get_id()), 0u) << "the calling thread ran a band";
        }
    }
}

// Holds the first `needed` bands until that many are running at once: passes only when the workers really run
// side by side, all started before the calling thread waits for any of them.
struct Rendezvous {
    int needed;
    std::mutex lock;
    std::condition_variable arrived;
    int waiting = 0;
    bool met = false;
    bool timedOut = false;
    std::atomic<int> runs{0};

    static void band(void* context, std::int32_t index)
    {
        Rendezvous& r = *static_cast<Rendezvous*>(context);
        ++r.runs;
        // Only the first bands wait, and each of them occupies a thread while it does. With needed
        // at 10, bands 0 to 9 must all be running before any of them returns, which nine threads
        // could not achieve.
        if (index >= r.needed) return;
        std::unique_lock<std::mutex> guard(r.lock);
        // The last band to arrive sets met and wakes the others. Its own wait below returns at
        // once, as the condition already holds.
        if (++r.waiting == r.needed) {
            r.met = true;
            r.arrived.notify_all();
        }
        // Guards against a hang only: a pool that runs too few threads at once fails here instead, and once one
        // band has given up the others do not wait either.
        if (!r.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return r.met || r.timedOut; })) {
            r.timedOut = true;
            r.arrived.notify_all();
        }
    }
};

TEST(RunBandsOnThreads, WorkersRunConcurrently)
{
    struct Row {
        const char* name;
        std::int32_t count;
        unsigned processors;
        int concurrent;
    };
    const Row rows[] = {
        {"zero processors give two", 100, 0, 2},
        {"ten bands on 128 processors", 10, 128, 10},
        {"64 of 128 processors", 1000, 128, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rendezvous r;
        r.needed = row.concurrent;
        udn::runBandsOnThreads(row.count, &r, &Rendezvous::band, countingLaunch(row.processors));
        EXPECT_TRUE(r.met);
        EXPECT_FALSE(r.timedOut);
        // The bands beyond the waiting ones must run as well, so the whole count is expected.
        EXPECT_EQ(r.runs.load(), row.count);
    }
}

TEST(RunBandsOnThreads, MachineLaunchRunsEveryBandOnce)
{
    BandLog log(333);
    // Called without a launch, so the default one applies. The number of threads then depends on
    // the machine, and the test can check only the upper limit.
    udn::runBandsOnThreads(333, &log, &BandLog::band);
    log.expectEachRanOnce();
    EXPECT_LE(log.threads.size(), static_cast<std::size_t>(udn::MAX_WORKER_THREADS));
}

// Counts before it throws, so band 7 itself is included in the total. The type must be default
// constructible, which std::runtime_error is not; that is why it has a function of its own below.
template <class E>
void throwAtBand7(void* context, std::int32_t index)
{
    ++*static_cast<std::atomic<int>*>(context);
    if (index == 7) throw E();
}

void throwRuntimeAtBand7(void* context, std::int32_t index)
{
    ++*static_cast<std::atomic<int>*>(context);
    if (index == 7) throw std::runtime_error("band 7 failed");
}

TEST(RunBandsOnThreads, ExceptionInABandReachesTheCallingThread)
{
    struct Row {
        const char* name;
        unsigned processors;
    };
    // One processor keeps the job on the calling thread, where the exception simply propagates;
    // the other rows need it carried over from a worker.
    const Row rows[] = {{"calling thread", 1}, {"two workers", 2}, {"many workers", 32}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> runs{0};
        EXPECT_THROW(udn::runBandsOnThreads(40, &runs, &throwAtBand7<std::bad_alloc>, countingLaunch(row.processors)),
                     std::bad_alloc);
        // Relies on bands being handed out in ascending order: by the time band 7 throws, bands 0
        // to 6 have been taken, which makes 8 with band 7. How many more still run is left open,
        // up to all 40.
        EXPECT_GE(runs.load(), 8);
        EXPECT_LE(runs.load(), 40);

        runs = 0;
        // Compares the message too, so an exception of the same type put in place of the thrown
        // one would be noticed.
        try {
            udn::runBandsOnThreads(40, &runs, &throwRuntimeAtBand7, countingLaunch(row.processors));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "band 7 failed");
        }
    }
}

TEST(RunBandsOnThreads, ThreadThatCannotStartIsReportedAfterTheOthersAreJoined)
{
    struct Row {
        const char* name;
        int failAt;
    };
    const Row rows[] = {{"first thread", 0}, {"third thread", 2}, {"last thread", 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BandLog log(500);
        // Built before the failing index is set, because countingLaunch resets that index to -1.
        // Calling it inside the argument list, as the other tests do, would undo the next line.
        const udn::WorkerLaunch launch = countingLaunch(8);
        g_failStartAt = row.failAt;
        EXPECT_THROW(udn::runBandsOnThreads(500, &log, &BandLog::band, launch), std::system_error);
        // The failed attempt is counted too: failing at index 2 gives 3, which also shows that no
        // further start was tried after it.
        EXPECT_EQ(g_started.load(), row.failAt + 1);
        // Threads that did start were joined (a joinable std::thread left behind ends the process) and ran no
        // band twice.
        for (std::size_t i = 0; i < log.runs.size(); ++i) ASSERT_LE(log.runs[i].load(), 1) << "band " << i;
        // With the failure at index 0 no thread exists, so the set must be empty: the calling
        // thread may not step in and run the bands itself.
        EXPECT_LE(log.threads.size(), static_cast<std::size_t>(row.failAt));
    }
}

TEST(RunBandsWithHost, EveryBandRunsOnceThroughTheHost)
{
    using Offer = FakeIterateHost::Offer;
    struct Row {
        const char* name;
        Offer version2;
        Offer version1;
        int threads;
        A_long versionUsed;
    };
    // Version 2 is expected wherever it is usable, and version 1 only when version 2 is missing,
    // null or has no iterator. The last row offers no version 1, so it also shows that version 2
    // alone is enough.
    const Row rows[] = {
        {"version 2", Offer::Full, Offer::Full, 2, 2},
        {"version 1 only", Offer::Missing, Offer::Full, 2, 1},
        {"version 2 without iterator", Offer::WithoutIterator, Offer::Full, 3, 1},
        {"version 2 handed out as null", Offer::NullSuite, Offer::Full, 2, 1},
        {"one host thread", Offer::Full, Offer::Missing, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIterateHost::Options options;
        options.version2 = row.version2;
        options.version1 = row.version1;
        options.threads = row.threads;
        FakeIterateHost host(options);
        BandLog log(37);
        EXPECT_TRUE(udn::runBandsWithHost(host.inData(), 37, &log, &BandLog::band));
        log.expectEachRanOnce();
        EXPECT_EQ(host.iterateCalls(row.versionUsed), 1);
        // Subtracting from 3 gives the other version: 1 when 2 was used, and 2 when 1 was.
        EXPECT_EQ(host.iterateCalls(3 - row.versionUsed), 0);
        EXPECT_FALSE(host.callbackReportedError());
        EXPECT_FALSE(host.unknownSuiteRequested());
        // Both versions are checked, because a suite that was acquired and then found unusable has
        // to be given back as well.
        for (A_long version : {1, 2}) EXPECT_EQ(host.acquired(version), host.released(version)) << version;
        EXPECT_EQ(log.threads.count(std::this_thread::get_id()), 0u);
    }
}

TEST(RunBandsWithHost, DeclinesWhenTheHostCannotIterate)
{
    using Offer = FakeIterateHost::Offer;
    struct Row {
        const char* name;
        Offer version2;
        Offer version1;
    };
    const Row rows[] = {
        {"neither version", Offer::Missing, Offer::Missing},
        {"neither has an iterator", Offer::WithoutIterator, Offer::WithoutIterator},
        {"version 2 without iterator, no version 1", Offer::WithoutIterator, Offer::Missing},
        {"both handed out as null", Offer::NullSuite, Offer::NullSuite},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIterateHost::Options options;
        options.version2 = row.version2;
        options.version1 = row.version1;
        FakeIterateHost host(options);
        BandLog log(5);
        EXPECT_FALSE(udn::runBandsWithHost(host.inData(), 5, &log, &BandLog::band));
        // Declining must leave the job untouched, so not a single band may have run.
        for (std::size_t i = 0; i < log.runs.size(); ++i) EXPECT_EQ(log.runs[i].load(), 0);
        for (A_long version : {1, 2}) EXPECT_EQ(host.acquired(version), host.released(version)) << version;
    }
}

TEST(RunBandsWithHost, DeclinesWithoutInDataOrBasicSuite)
{
    BandLog log(5);
    EXPECT_FALSE(udn::runBandsWithHost(nullptr, 5, &log, &BandLog::band));
    // Value initialisation makes its pointers null, so this is the case of present input data
    // without a basic suite.
    PF_InData noBasic{};
    EXPECT_FALSE(udn::runBandsWithHost(&noBasic, 5, &log, &BandLog::band));
    for (std::size_t i = 0; i < log.runs.size(); ++i) EXPECT_EQ(log.runs[i].load(), 0);
}

TEST(RunBandsWithHost, HostFailureAfterSomeBandsIsReportedAsDeclined)
{
    FakeIterateHost::Options options;
    // Makes the host's iterator stop with an error after four of the twenty iterations.
    options.failAfter = 4;
    FakeIterateHost host(options);
    BandLog log(20);
    // The result is false here although part of the job was done, so a caller must not read false
    // as a promise that no band has run.
    EXPECT_FALSE(udn::runBandsWithHost(host.inData(), 20, &log, &BandLog::band));
    EXPECT_EQ(host.iterationsRun(), 4);
    EXPECT_EQ(host.acquired(2), 1);
    EXPECT_EQ(host.released(2), 1);
    EXPECT_EQ(host.iterateCalls(1), 0) << "a host failure is not a reason to try the other version";
}

TEST(RunBandsWithHost, ExceptionInABandReachesTheCallingThreadAndTheSuiteIsReleased)
{
    {
        // The default options offer a usable version 2, so the acquire and release counts below
        // are those of version 2.
        FakeIterateHost host(FakeIterateHost::Options{});
        std::atomic<int> runs{0};
        EXPECT_THROW(udn::runBandsWithHost(host.inData(), 40, &runs, &throwAtBand7<std::bad_alloc>), std::bad_alloc);
        EXPECT_EQ(host.acquired(2), 1);
        EXPECT_EQ(host.released(2), 1);
        EXPECT_FALSE(host.callbackReportedError()) << "the failure must not be handed to the host's iterator";
    }
    {
        // A new host starts its counts afresh, so the single release expected below belongs to
        // this run alone.
        FakeIterateHost host(FakeIterateHost::Options{});
        std::atomic<int> runs{0};
        try {
            udn::runBandsWithHost(host.inData(), 40, &runs, &throwRuntimeAtBand7);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "band 7 failed");
        }
        EXPECT_EQ(host.released(2), 1);
    }
}

}  // namespace
