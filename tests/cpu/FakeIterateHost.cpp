// The fake host's suites: iterate_generic shares the iterations out over a few std::threads, as a host's
// render threads would, and can give up part-way with an error.
#include "tests/cpu/FakeIterateHost.h"

#include <cstring>
#include <thread>

namespace udn_test {
namespace {
// The callbacks reach their host through this pointer without a null check, so they may run only
// between the construction and destruction of a fake.
FakeIterateHost* g_current = nullptr;
}

FakeIterateHost::FakeIterateHost(const Options& options) : options_(options)
{
    basic_.AcquireSuite = &acquireSuite;
    basic_.ReleaseSuite = &releaseSuite;
    // Suites are indexed by version, so entry 0 stays unused. An offer of WithoutIterator still
    // hands out its suite, with this pointer left null.
    suites_[1].iterate_generic = options_.version1 == Offer::Full ? &iterateGeneric1 : nullptr;
    suites_[2].iterate_generic = options_.version2 == Offer::Full ? &iterateGeneric2 : nullptr;
    inData_.pica_basicP = &basic_;
    inData_.quality = PF_Quality_HI;
    g_current = this;
}

FakeIterateHost::~FakeIterateHost()
{
    g_current = nullptr;
}

SPErr FakeIterateHost::acquireSuite(const char* name, A_long version, const void** suite)
{
    FakeIterateHost& host = *g_current;
    *suite = nullptr;
    // The version check also keeps the array indexes below in range. The flag stays set once
    // raised.
    if (std::strcmp(name, kPFIterate8Suite) != 0 || (version != 1 && version != 2)) {
        host.unknownSuite_ = true;
        return 1;
    }
    // Neither outcome counts as an acquisition, so acquired and released counts can be compared
    // for balance.
    if (host.offer(version) == Offer::Missing) return 1;
    if (host.offer(version) == Offer::NullSuite) return 0;
    ++host.acquired_[version];
    *suite = &host.suites_[version];
    return 0;
}

SPErr FakeIterateHost::releaseSuite(const char* name, A_long version)
{
    FakeIterateHost& host = *g_current;
    if (std::strcmp(name, kPFIterate8Suite) != 0 || (version != 1 && version != 2)) {
        host.unknownSuite_ = true;
        return 1;
    }
    ++host.released_[version];
    return 0;
}

PF_Err FakeIterateHost::iterateGeneric1(A_long iterations, void* refcon, PF_IterateGenericFunc fn)
{
    // iterate_generic is not told its version, so each version needs a function of its own.
    return g_current->iterate(1, iterations, refcon, fn);
}

PF_Err FakeIterateHost::iterateGeneric2(A_long iterations, void* refcon, PF_IterateGenericFunc fn)
{
    return g_current->iterate(2, iterations, refcon, fn);
}

PF_Err FakeIterateHost::iterate(A_long version, A_long iterations, void* refcon, PF_IterateGenericFunc fn)
{
    ++iterateCalls_[version];
    // With 10 iterations, a failAfter of 4 runs indexes 0 to 3 and returns the failure; a
    // failAfter of 10 runs them all and succeeds.
    const A_long run = options_.failAfter >= 0 && options_.failAfter < iterations ? options_.failAfter : iterations;
    std::atomic<A_long> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < options_.threads; ++t) {
        threads.emplace_back([&, t] {
            // The atomic post-increment gives each index to exactly one thread, whichever is free.
            for (A_long i = next++; i < run; i = next++) {
                // The callback is told the full count even when the run is cut short. Its error is
                // only recorded and stops nothing.
                if (fn(refcon, t, i, iterations) != PF_Err_NONE) callbackError_ = true;
                ++iterationsRun_;
            }
        });
    }
    // The threads hold references to locals of this call, so they must end before it returns.
    for (std::thread& thread : threads) thread.join();
    return run < iterations ? options_.failure : PF_Err_NONE;
}

}  // namespace udn_test
