// Stand-in for FailingAllocation.cpp in ThreadSanitizer builds, whose runtime defines the global operator new
// itself, so the test executable cannot replace it. Allocation failures cannot be injected there: the one test
// that needs them is left out of the ThreadSanitizer run and runs in every other build.
#include "tests/cpu/FailingAllocation.h"

#include <cstdio>
#include <cstdlib>

namespace udn_test {

void failAllocationsOfSize(std::size_t size, std::size_t)
{
    if (size == 0) return;
    std::fprintf(stderr, "allocation failures cannot be injected under ThreadSanitizer\n");
    std::abort();
}

}  // namespace udn_test
