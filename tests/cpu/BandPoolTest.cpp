// The pool that keeps its threads between jobs: every band once per run, run after run on the same threads, and a
// band's exception reaching the caller with the pool still usable.
#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "cpu/BandPool.h"

namespace {

struct Tally {
    std::vector<std::atomic<int>> runs;
    std::mutex lock;
    std::set<std::thread::id> threads;
    explicit Tally(std::size_t count) : runs(count) {}
};

void countBand(void* context, std::int32_t band)
{
    Tally& tally = *static_cast<Tally*>(context);
    tally.runs[static_cast<std::size_t>(band)].fetch_add(1);
    const std::lock_guard<std::mutex> hold(tally.lock);
    tally.threads.insert(std::this_thread::get_id());
}

TEST(BandPool, EveryBandRunsOnceInEveryRunOnThreadsKeptBetweenRuns)
{
    udn::BandPool pool;
    std::set<std::thread::id> workers;  // every thread but the caller's that ran a band, over all runs
    std::size_t threads = 0;
    for (const std::int32_t count : {0, 1, 2, 68, 1000, 68, 3}) {
        SCOPED_TRACE(count);
        Tally tally(static_cast<std::size_t>(count));
        pool.run(count, &tally, &countBand);
        for (std::int32_t band = 0; band < count; ++band) {
            ASSERT_EQ(tally.runs[static_cast<std::size_t>(band)].load(), 1) << "band " << band;
        }
        // Threads only ever come in: a later run uses threads an earlier one started, so no more distinct
        // threads ever run bands than the pool holds.
        EXPECT_GE(pool.threads(), threads);
        threads = pool.threads();
        for (const std::thread::id id : tally.threads) {
            if (id != std::this_thread::get_id()) workers.insert(id);
        }
        EXPECT_LE(workers.size(), pool.threads()) << "a thread started anew";
    }
    EXPECT_LT(pool.threads(), static_cast<std::size_t>(udn::MAX_WORKER_THREADS));
}

void failEveryThird(void* context, std::int32_t band)
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    if (band % 3 == 2) throw std::bad_alloc();
}

TEST(BandPool, ABandsExceptionReachesTheCallerAndThePoolRunsTheNextJob)
{
    udn::BandPool pool;
    std::atomic<int> started{0};
    EXPECT_THROW(pool.run(300, &started, &failEveryThird), std::bad_alloc);
    EXPECT_GE(started.load(), 3);
    Tally tally(50);
    pool.run(50, &tally, &countBand);
    for (std::size_t band = 0; band < 50; ++band) EXPECT_EQ(tally.runs[band].load(), 1) << "band " << band;
}

// Bands run in the engine's floating-point environment, whatever the caller's.
void readFlushToZero(void* context, std::int32_t band)
{
    volatile float tiny = 1e-39f;  // subnormal
    volatile float half = 0.5f;
    static_cast<std::atomic<int>*>(context)[band].store(tiny * half != 0.0f ? 1 : 0);
}

#if defined(__SSE2__)
// The caller (which takes bands too, and whose state new threads start from) flushes subnormals to zero.
TEST(BandPool, BandsKeepSubnormalsWhenTheCallerFlushesThem)
{
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);  // flush-to-zero and denormals-are-zero
    udn::BandPool pool;
    std::unique_ptr<std::atomic<int>[]> kept(new std::atomic<int>[64]);
    pool.run(64, kept.get(), &readFlushToZero);
    _mm_setcsr(saved);
    for (int band = 0; band < 64; ++band) EXPECT_EQ(kept[band].load(), 1) << "band " << band;
}
#endif

}  // namespace
