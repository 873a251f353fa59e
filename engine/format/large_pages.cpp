#include "large_pages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#define JOURNAL_LARGE_PAGES 1
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace large_pages {

namespace {

#ifdef JOURNAL_LARGE_PAGES
// The size of a large page on the machines the programs run on (x86-64 and
// ARM64 with 4 KiB base pages).
constexpr std::size_t kLargePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t bytes) {
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}
#endif

}  // namespace

void* allocate(std::size_t bytes) {
#ifdef JOURNAL_LARGE_PAGES
    if (bytes >= kThreshold && bytes <= std::size_t(-1) - kLargePage) {
        // whole large pages, so that none is shared with other data
        const std::size_t rounded = roundUp(bytes);
        if (void* data = std::aligned_alloc(kLargePage, rounded)) {
            madvise(data, rounded, MADV_HUGEPAGE);
            return data;
        }
        throw std::bad_alloc();
    }
#endif
    if (void* data = std::malloc(bytes == 0 ? 1 : bytes))
        return data;
    throw std::bad_alloc();
}

std::size_t heldBytes(std::size_t bytes) noexcept {
#ifdef JOURNAL_LARGE_PAGES
    if (bytes >= kThreshold && bytes <= std::size_t(-1) - kLargePage)
        return roundUp(bytes);
#endif
    return bytes;
}

void release(void* data, std::size_t) noexcept {
    std::free(data);
}

void* allocateMapped(std::size_t bytes) {
#ifdef JOURNAL_LARGE_PAGES
    if (bytes >= kThreshold && bytes <= std::size_t(-1) - kLargePage) {
        // whole large pages of a mapping of their own, so that the release
        // gives them all back to the system (the C library keeps freed blocks
        // of its heap for reuse)
        const std::size_t rounded = roundUp(bytes);
        void* mapped = mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        // the mapping's ends beyond the aligned range go back at once
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = roundUp(start);
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (const std::size_t tail = kLargePage - (aligned - start); tail > 0)
            munmap(reinterpret_cast<void*>(aligned + rounded), tail);
        void* data = reinterpret_cast<void*>(aligned);
        madvise(data, rounded, MADV_HUGEPAGE);
        return data;
    }
#endif
    return allocate(bytes);
}

void releaseMapped(void* data, std::size_t bytes) noexcept {
#ifdef JOURNAL_LARGE_PAGES
    if (bytes >= kThreshold && bytes <= std::size_t(-1) - kLargePage) {
        munmap(data, roundUp(bytes));
        return;
    }
#endif
    release(data, bytes);
}

void advise(void* data, std::size_t bytes) noexcept {
#ifdef JOURNAL_LARGE_PAGES
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = roundUp(start);
    const std::uintptr_t last = (start + bytes) & ~std::uintptr_t(kLargePage - 1);
    if (bytes >= kThreshold && first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void returnFreedMemory() noexcept {
#if defined(__GLIBC__)
    // the freed blocks inside the heap go back too, not only its top
    malloc_trim(0);
#endif
}

}  // namespace large_pages
