// iterate_generic on a handful of threads that take indices from one counter.
#include "standin/host/IterateSuite.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace udn::standin {

PF_Err iterateOnThreads(int threads, A_long iterations, void* refcon, PF_IterateGenericFunc fn, std::string& fault)
{
    if (fn == nullptr || iterations < 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (threads < 1) {
        threads = 1;
    }
    if (threads > iterations) {
        threads = iterations > 0 ? iterations : 1;
    }
    std::atomic<A_long> next{0};
    std::mutex mutex;
    PF_Err firstErr = PF_Err_NONE;

    auto worker = [&](A_long threadIndex) {
        for (A_long i = next++; i < iterations; i = next++) {
            PF_Err err = PF_Err_NONE;
            try {
                err = fn(refcon, threadIndex, i, iterations);
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex);
                fault = std::string("exception crossed iterate_generic: ") + e.what();
                err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                fault = "exception crossed iterate_generic";
                err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            }
            if (err != PF_Err_NONE) {
                std::lock_guard<std::mutex> lock(mutex);
                if (firstErr == PF_Err_NONE) {
                    firstErr = err;
                }
            }
        }
    };

    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        // With fewer threads than asked for, the ones running take the remaining indices.
        try {
            pool.emplace_back(worker, static_cast<A_long>(t));
        } catch (const std::system_error&) {
            break;
        }
    }
    worker(0);  // the calling thread takes part, as the host's render thread does
    for (std::thread& thread : pool) {
        thread.join();
    }
    return firstErr;
}

}  // namespace udn::standin
