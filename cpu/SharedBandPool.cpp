// The pool behind one lock for its life (hold and release) and one for its jobs: a job that finds the pool busy
// does not wait for it.
#include "cpu/SharedBandPool.h"

#include <memory>
#include <mutex>

#include "cpu/BandJob.h"
#include "cpu/BandPool.h"

namespace udn {
namespace {

struct SharedPool {
    std::mutex life;  // holders and the pool's creation and end
    std::size_t holders = 0;
    std::shared_ptr<BandPool> pool;
    std::mutex busy;  // one job on the pool at a time
};

SharedPool& shared()
{
    // Never destroyed: the holders end the pool itself, and a plug-in's unload must not race a static destructor.
    static SharedPool* const instance = new SharedPool;
    return *instance;
}

}  // namespace

void holdSharedBandPool()
{
    SharedPool& s = shared();
    const std::lock_guard<std::mutex> hold(s.life);
    if (s.holders++ == 0) s.pool = std::make_shared<BandPool>();  // throws std::bad_alloc, holders unchanged
}

void releaseSharedBandPool()
{
    SharedPool& s = shared();
    std::shared_ptr<BandPool> last;
    {
        const std::lock_guard<std::mutex> hold(s.life);
        if (s.holders == 0) return;
        if (--s.holders == 0) last.swap(s.pool);
    }
    // Joined outside the lock; a job still running keeps its own reference and ends the pool when it returns.
}

void runBandsOnSharedPool(std::int32_t count, void* context, BandFunction fn)
{
    if (count <= 0) return;
    SharedPool& s = shared();
    std::shared_ptr<BandPool> pool;
    {
        const std::lock_guard<std::mutex> hold(s.life);
        pool = s.pool;
    }
    if (!pool) {
        runBandsOnThreads(count, context, fn);
        return;
    }
    std::unique_lock<std::mutex> job(s.busy, std::try_to_lock);
    if (job.owns_lock()) {
        pool->run(count, context, fn);
        return;
    }
    BandJob alone;
    alone.count = count;
    alone.fn = fn;
    alone.context = context;
    takeBands(alone);
    alone.failure.rethrowIfRaised();
}

}  // namespace udn
