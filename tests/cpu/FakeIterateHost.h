// A host's basic suite and "PF Iterate8 Suite" in miniature, for running bands through a host iterator without
// a host: which versions exist, how iterate_generic behaves, and every acquisition and release counted.
#pragma once

#include <atomic>
#include <vector>

#include "host/interface/HostInData.h"
#include "host/interface/HostIterate.h"

namespace udn_test {

class FakeIterateHost {
public:
    // NullSuite: the acquisition reports success but hands out no suite, so there is nothing to release.
    enum class Offer { Missing, NullSuite, WithoutIterator, Full };

    struct Options {
        Offer version1 = Offer::Full;
        Offer version2 = Offer::Full;
        int threads = 2;             // host threads that share the iterations
        int failAfter = -1;          // >= 0: run only this many iterations, then report a failure
        PF_Err failure = PF_Err_INTERNAL_STRUCT_DAMAGED;
    };

    // The suite callbacks carry no context, so one fake is the current host at a time.
    explicit FakeIterateHost(const Options& options);
    ~FakeIterateHost();
    FakeIterateHost(const FakeIterateHost&) = delete;
    FakeIterateHost& operator=(const FakeIterateHost&) = delete;

    PF_InData* inData() { return &inData_; }

    int acquired(A_long version) const { return acquired_[version]; }
    int released(A_long version) const { return released_[version]; }
    int iterateCalls(A_long version) const { return iterateCalls_[version]; }
    int iterationsRun() const { return iterationsRun_.load(); }
    bool callbackReportedError() const { return callbackError_.load(); }
    bool unknownSuiteRequested() const { return unknownSuite_; }

private:
    static SPErr acquireSuite(const char* name, A_long version, const void** suite);
    static SPErr releaseSuite(const char* name, A_long version);
    static PF_Err iterateGeneric1(A_long iterations, void* refcon, PF_IterateGenericFunc fn);
    static PF_Err iterateGeneric2(A_long iterations, void* refcon, PF_IterateGenericFunc fn);
    PF_Err iterate(A_long version, A_long iterations, void* refcon, PF_IterateGenericFunc fn);
    const Offer& offer(A_long version) const { return version == 1 ? options_.version1 : options_.version2; }

    Options options_;
    SPBasicSuite basic_{};
    PF_Iterate8Suite suites_[3]{};
    PF_InData inData_{};
    int acquired_[3]{};
    int released_[3]{};
    int iterateCalls_[3]{};
    std::atomic<int> iterationsRun_{0};
    std::atomic<bool> callbackError_{false};
    bool unknownSuite_ = false;
};

}  // namespace udn_test
