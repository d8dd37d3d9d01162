// Makes plain allocations of one chosen size fail, to reach out-of-memory paths inside bands without
// exhausting the machine. Replaces the global operator new of the test executable that links it.
#pragma once

#include <cstddef>

namespace udn_test {

// From now on, every plain operator new of exactly `size` bytes throws std::bad_alloc, once the first `spared`
// of them have succeeded; a size of 0 turns it off.
void failAllocationsOfSize(std::size_t size, std::size_t spared = 0);

}  // namespace udn_test
