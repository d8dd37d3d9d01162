// Memory for whole frames. A frame is written in full right after it is allocated, so it is not filled with
// zeros first; and a frame of several megabytes comes straight from the system in 2 MB-aligned blocks that
// the kernel may back with huge pages, so touching it costs one page fault per 2 MB instead of one per 4 KB.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace udn::render {

// Large blocks from the system (nullptr when it has none), and their return.
void* allocateFrameBlock(std::size_t bytes);
void freeFrameBlock(void* block, std::size_t bytes);
// From this size on a block comes from allocateFrameBlock; smaller ones from operator new.
constexpr std::size_t FRAME_BLOCK_MIN = std::size_t(4) << 20;

// Under AddressSanitizer every block comes from operator new, so its checks cover frames too.
#if defined(__SANITIZE_ADDRESS__)
#define UDN_FRAME_BLOCKS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UDN_FRAME_BLOCKS_CHECKED 1
#endif
#endif
#ifndef UDN_FRAME_BLOCKS_CHECKED
#define UDN_FRAME_BLOCKS_CHECKED 0
#endif

// A vector allocator that leaves new elements uninitialised (default-initialised, for the trivial types it
// is used with) and takes large blocks from allocateFrameBlock.
template <class T>
struct FrameAllocator {
    using value_type = T;
    FrameAllocator() = default;
    template <class U>
    FrameAllocator(const FrameAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= FRAME_BLOCK_MIN && !UDN_FRAME_BLOCKS_CHECKED) {
            void* block = allocateFrameBlock(bytes);
            if (block == nullptr) {
                throw std::bad_alloc();
            }
            return static_cast<T*>(block);
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= FRAME_BLOCK_MIN && !UDN_FRAME_BLOCKS_CHECKED) {
            freeFrameBlock(p, bytes);
        } else {
            ::operator delete(p);
        }
    }
    template <class U>
    void construct(U* p)
    {
        ::new (static_cast<void*>(p)) U;  // default-initialised: left as it is for trivial types
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const FrameAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const FrameAllocator<U>&) const noexcept
    {
        return false;
    }
};

template <class T>
using FrameVector = std::vector<T, FrameAllocator<T>>;

}  // namespace udn::render
