// The replacement operator new behind failAllocationsOfSize. Kept in a file of its own so that no caller sees
// its body inlined next to the library's delete.
#include "tests/cpu/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_failingSize{0};
}

namespace udn_test {

void failAllocationsOfSize(std::size_t size)
{
    g_failingSize = size;
}

}  // namespace udn_test

void* operator new(std::size_t size)
{
    if (size != 0 && size == g_failingSize.load()) throw std::bad_alloc();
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
