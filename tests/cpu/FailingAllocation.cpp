// The replacement operator new behind failAllocationsOfSize. Kept in a file of its own so that no caller sees
// its body inlined next to the library's delete.
#include "tests/cpu/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_failingSize{0};
std::atomic<std::size_t> g_spared{0};

// One of the spared allocations, while any are left.
bool takeSpared()
{
    std::size_t left = g_spared.load();
    while (left > 0) {
        if (g_spared.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}
}

namespace udn_test {

void failAllocationsOfSize(std::size_t size, std::size_t spared)
{
    g_failingSize = 0;
    g_spared = spared;
    g_failingSize = size;
}

}  // namespace udn_test

void* operator new(std::size_t size)
{
    if (size != 0 && size == g_failingSize.load() && !takeSpared()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
