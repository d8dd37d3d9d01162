// The floating-point environment of a render is ours, not the caller's: a host thread with flush-to-zero,
// denormals-are-zero or another rounding mode switched on still gets the same bits as the default environment,
// and every thread that ran a band gets its own state back, also when a band throws.
#include "cpu/IeeeFloatScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpu/BandRunner.h"
#include "cpu/CpuRender.h"
#include "engine/ComputeRow.h"
#include "host/interface/HostIterate.h"
#include "setup/FrameBuilder.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define UDN_TEST_HAVE_MXCSR 1
#else
#define UDN_TEST_HAVE_MXCSR 0
#endif

namespace {

#if UDN_TEST_HAVE_MXCSR
constexpr unsigned MXCSR_DEFAULT = 0x1F80;     // round to nearest, every exception masked, subnormals kept
constexpr unsigned MXCSR_FTZ = 0x8000;         // flush subnormal results to zero
constexpr unsigned MXCSR_DAZ = 0x0040;         // read subnormal operands as zero
constexpr unsigned MXCSR_TOWARD_ZERO = 0x6000; // rounding control: truncate
constexpr unsigned MXCSR_FLAGS = 0x003F;       // sticky exception flags, raised by any arithmetic

unsigned controlBits()
{
    return _mm_getcsr() & ~MXCSR_FLAGS;
}

// Sets the calling thread's control state for the lifetime of the object (test threads only).
class ThreadEnvironment {
public:
    explicit ThreadEnvironment(unsigned csr) : saved_(_mm_getcsr()) { _mm_setcsr(csr); }
    ~ThreadEnvironment() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};
#endif

struct Environment {
    const char* name;
    unsigned csr;
};

#if UDN_TEST_HAVE_MXCSR
const Environment HOSTILE_ENVIRONMENTS[] = {
    {"flush-to-zero and denormals-are-zero", MXCSR_DEFAULT | MXCSR_FTZ | MXCSR_DAZ},
    {"denormals-are-zero only", MXCSR_DEFAULT | MXCSR_DAZ},
    {"flush-to-zero only", MXCSR_DEFAULT | MXCSR_FTZ},
    {"round toward zero", MXCSR_DEFAULT | MXCSR_TOWARD_ZERO},
};
#endif

constexpr int W = 24, H = 20;

// A travelling, antialiased, bicubic frame over an input whose colours and alphas are subnormal or tiny
// enough that their products are: every filtered pixel then depends on how subnormals are treated.
struct SubnormalScene {
    SubnormalScene() : src(static_cast<std::size_t>(W) * H), dst(static_cast<std::size_t>(W) * H)
    {
        udn::WarpParams p{};
        p.waveType = UDN_WAVE_SINE;
        p.height = 3.7;
        p.width = 11.0;
        p.direction = 30.0;
        p.pinStrength = 1.0;
        p.falloffDirection = 90.0;
        p.antialiasing = 2;
        p.bicubic = 1;
        udn::RenderGeometry g{};
        g.downsampleX = 1.0;
        g.downsampleY = 1.0;
        g.layerBounds = PF_LRect{0, 0, W, H};
        g.srcRect = g.layerBounds;
        g.dstRect = g.layerBounds;
        g.srcPitch = W;
        g.dstPitch = W;
        udn::buildFrame(p, g, frame);
        for (int i = 0; i < W * H; ++i) {
            const float k = static_cast<float>(i % 7 + 1);
            udn_f4& px = src[static_cast<std::size_t>(i)];
            px.x = 1.0e-39f * k;  // subnormal
            px.y = 3.0e-20f * k;  // normal, its square with alpha is subnormal
            px.z = 0.5f * k;
            px.w = i % 3 == 0 ? 2.0e-39f * k : 1.0e-19f * k;
        }
    }

    // The engine's pixels computed row by row on the calling thread, without the worker pool.
    std::vector<udn_f4> direct()
    {
        std::vector<udn_f4> out(static_cast<std::size_t>(W) * H);
        for (int y = 0; y < H; ++y) udn::computeRow(&frame, src.data(), y, out.data() + static_cast<std::size_t>(y) * W);
        return out;
    }

    UDNFrame frame{};
    std::vector<udn_f4> src;
    std::vector<udn_f4> dst;
};

bool sameBits(const std::vector<udn_f4>& a, const std::vector<udn_f4>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(udn_f4)) == 0;
}

#if UDN_TEST_HAVE_MXCSR
// A host whose render threads run with a given control state, as a host compiled for speed may. Every
// iteration notes the state its thread has when our callback returns.
class HostileIterateHost {
public:
    explicit HostileIterateHost(unsigned csr) : csr_(csr)
    {
        current_ = this;
        basic_.AcquireSuite = &acquire;
        basic_.ReleaseSuite = &release;
        suite_.iterate_generic = &iterate;
        inData_.pica_basicP = &basic_;
        inData_.quality = PF_Quality_HI;
    }
    ~HostileIterateHost() { current_ = nullptr; }

    PF_InData* inData() { return &inData_; }
    int iterations() const { return iterations_.load(); }
    int changedAfterCallback() const { return changed_.load(); }
    int acquired() const { return acquired_; }
    int released() const { return released_; }

private:
    static SPErr acquire(const char*, A_long version, const void** suite)
    {
        if (version != 2) return 1;
        ++current_->acquired_;
        *suite = &current_->suite_;
        return 0;
    }
    static SPErr release(const char*, A_long)
    {
        ++current_->released_;
        return 0;
    }
    static PF_Err iterate(A_long count, void* refcon, PF_IterateGenericFunc fn)
    {
        HostileIterateHost& host = *current_;
        std::atomic<A_long> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                _mm_setcsr(host.csr_);
                for (A_long i = next++; i < count; i = next++) {
                    fn(refcon, t, i, count);
                    ++host.iterations_;
                    if (controlBits() != (host.csr_ & ~MXCSR_FLAGS)) ++host.changed_;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        return PF_Err_NONE;
    }

    static HostileIterateHost* current_;
    unsigned csr_;
    SPBasicSuite basic_{};
    PF_Iterate8Suite suite_{};
    PF_InData inData_{};
    int acquired_ = 0;
    int released_ = 0;
    std::atomic<int> iterations_{0};
    std::atomic<int> changed_{0};
};

HostileIterateHost* HostileIterateHost::current_ = nullptr;
#endif

TEST(FloatEnvironment, TheSceneDependsOnHowSubnormalsAreTreated)
{
#if UDN_TEST_HAVE_MXCSR
    // Without this the comparisons below would prove nothing.
    SubnormalScene scene;
    ASSERT_EQ(controlBits(), MXCSR_DEFAULT);
    const std::vector<udn_f4> reference = scene.direct();
    for (const Environment& env : HOSTILE_ENVIRONMENTS) {
        SCOPED_TRACE(env.name);
        std::vector<udn_f4> hostile;
        {
            const ThreadEnvironment set(env.csr);
            hostile = scene.direct();
        }
        EXPECT_FALSE(sameBits(reference, hostile));
    }
#else
    GTEST_SKIP() << "the control state is only handled on x86-64";
#endif
}

TEST(FloatEnvironment, HostThreadsWithAnotherEnvironmentRenderTheDefaultBits)
{
#if UDN_TEST_HAVE_MXCSR
    SubnormalScene scene;
    const std::vector<udn_f4> reference = scene.direct();
    for (const Environment& env : HOSTILE_ENVIRONMENTS) {
        SCOPED_TRACE(env.name);
        HostileIterateHost host(env.csr);
        std::fill(scene.dst.begin(), scene.dst.end(), udn_f4{});
        udn::renderBuffersOnCpu(scene.frame, scene.src.data(), scene.dst.data(), &udn::runBandsWithHost,
                                host.inData());
        EXPECT_GT(host.iterations(), 0);
        EXPECT_TRUE(sameBits(reference, scene.dst));
        // Each host thread has its own state back after every band.
        EXPECT_EQ(host.changedAfterCallback(), 0);
        EXPECT_EQ(host.acquired(), host.released());
    }
#else
    GTEST_SKIP() << "the control state is only handled on x86-64";
#endif
}

#if UDN_TEST_HAVE_MXCSR
// A host runner that takes every job onto our own threads with a chosen processor count.
unsigned g_processors = 0;
bool ownThreadsRunner(const PF_InData*, std::int32_t count, void* context, udn::BandFunction fn)
{
    const udn::WorkerLaunch launch{g_processors, udn::machineWorkerLaunch().startThread};
    udn::runBandsOnThreads(count, context, fn, launch);
    return true;
}
#endif

TEST(FloatEnvironment, OwnThreadsAndTheCallingThreadRenderTheDefaultBits)
{
#if UDN_TEST_HAVE_MXCSR
    SubnormalScene scene;
    const std::vector<udn_f4> reference = scene.direct();
    // Our threads are started by the caller's thread and would inherit its state; one processor runs every band
    // on the caller's thread itself.
    const struct {
        const char* name;
        unsigned processors;
    } pools[] = {{"four own threads", 4}, {"the calling thread", 1}};
    for (const auto& pool : pools) {
        for (const Environment& env : HOSTILE_ENVIRONMENTS) {
            SCOPED_TRACE(std::string(pool.name) + ", " + env.name);
            std::fill(scene.dst.begin(), scene.dst.end(), udn_f4{});
            g_processors = pool.processors;
            unsigned after = 0;
            {
                const ThreadEnvironment set(env.csr);
                udn::renderBuffersOnCpu(scene.frame, scene.src.data(), scene.dst.data(), &ownThreadsRunner, nullptr);
                after = controlBits();
            }
            EXPECT_TRUE(sameBits(reference, scene.dst));
            EXPECT_EQ(after, env.csr & ~MXCSR_FLAGS);
        }
    }
#else
    GTEST_SKIP() << "the control state is only handled on x86-64";
#endif
}

#if UDN_TEST_HAVE_MXCSR
// Notes the control state a band runs with, then fails.
std::atomic<unsigned> g_seenInBand{0};
void recordAndThrow(void*, std::int32_t)
{
    g_seenInBand = controlBits();
    throw std::runtime_error("band failed");
}
#endif

TEST(FloatEnvironment, AThrowingBandStillGivesTheThreadItsStateBack)
{
#if UDN_TEST_HAVE_MXCSR
    const unsigned hostile = MXCSR_DEFAULT | MXCSR_FTZ | MXCSR_DAZ | MXCSR_TOWARD_ZERO;
    struct Row {
        const char* name;
        unsigned processors;
        bool throughHost;
    };
    const Row rows[] = {
        {"the calling thread", 1, false},
        {"own threads", 4, false},
        {"host threads", 4, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_seenInBand = 0;
        unsigned after = 0;
        bool thrown = false;
        std::unique_ptr<HostileIterateHost> host;
        if (row.throughHost) host = std::make_unique<HostileIterateHost>(hostile);
        {
            const ThreadEnvironment set(hostile);
            try {
                if (row.throughHost) {
                    udn::runBandsWithHost(host->inData(), 5, nullptr, &recordAndThrow);
                } else {
                    udn::runBandsOnThreads(5, nullptr, &recordAndThrow,
                                           udn::WorkerLaunch{row.processors, udn::machineWorkerLaunch().startThread});
                }
            } catch (const std::runtime_error&) {
                thrown = true;
            }
            after = controlBits();
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(g_seenInBand.load(), MXCSR_DEFAULT);
        EXPECT_EQ(after, hostile & ~MXCSR_FLAGS);
        if (host) {
            EXPECT_EQ(host->changedAfterCallback(), 0);
        }
    }
#else
    GTEST_SKIP() << "the control state is only handled on x86-64";
#endif
}

}  // namespace
