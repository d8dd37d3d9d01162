// Large blocks straight from the system, aligned to huge pages.
#include "renderer/files/FrameMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace udn::render {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

std::size_t roundUp(std::size_t bytes)
{
    return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

}  // namespace

void* allocateFrameBlock(std::size_t bytes)
{
    if (bytes > static_cast<std::size_t>(-1) - 2 * HUGE_PAGE) {
        return nullptr;
    }
    const std::size_t size = roundUp(bytes);
    // One huge page more than needed, then the ends that fall outside an aligned block go back.
    void* mapped = ::mmap(nullptr, size + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (aligned > start) {
        ::munmap(mapped, aligned - start);
    }
    const std::size_t tail = start + size + HUGE_PAGE - (aligned + size);
    if (tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    }
#ifdef MADV_HUGEPAGE
    // Only advice: where the kernel has no huge pages to give, the block works as ordinary pages.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void freeFrameBlock(void* block, std::size_t bytes)
{
    if (block != nullptr) {
        ::munmap(block, roundUp(bytes));
    }
}

}  // namespace udn::render
