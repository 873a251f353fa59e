// Large buffers: memory for the few big arrays of a journal (the bytes read
// from the file, the cell columns, the row order), taken so that the system
// may back it with large pages. A million-row journal touches a hundred
// megabytes for the first time while it loads; with small pages every first
// touch of 4 KiB costs a fault, and on some machines the faults cost more than
// the load's own work.
//
// On Linux a large allocation is aligned to 2 MiB and marked with
// madvise(MADV_HUGEPAGE) before anything is written to it; elsewhere, and for
// small sizes, it is a plain allocation. A scratch array (Array) that a pass
// takes for a moment is a mapping of its own instead, which its release
// unmaps: that memory goes back to the system at once, where the C library
// would keep freed blocks of its heap.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace large_pages {

// Allocations from this size on are arranged for large pages.
inline constexpr std::size_t kThreshold = std::size_t(1) << 20;

// Memory for bytes bytes, aligned for any type; throws std::bad_alloc.
void* allocate(std::size_t bytes);
// Frees what allocate(bytes) gave, with the same bytes.
void release(void* data, std::size_t bytes) noexcept;
// The memory that allocate(bytes) really holds: bytes rounded up to whole
// large pages where they are taken so, else bytes.
std::size_t heldBytes(std::size_t bytes) noexcept;

// The same for a scratch array: on Linux, from a size of kThreshold on, a
// mapping of its own that releaseMapped gives back to the system.
void* allocateMapped(std::size_t bytes);
void releaseMapped(void* data, std::size_t bytes) noexcept;

// Asks the system to back the whole large pages inside [data, data + bytes)
// with large pages. For memory that is allocated elsewhere; it helps only
// before the memory is first written. Does nothing where not offered.
void advise(void* data, std::size_t bytes) noexcept;

// Gives the memory that the C library keeps of freed blocks back to the
// system (after a pass freed large arrays its heap held). Does nothing where
// the C library offers no way.
void returnFreedMemory() noexcept;

// A standard allocator over allocate() and release().
template <typename T>
struct Allocator {
    using value_type = T;

    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(large_pages::allocate(n * sizeof(T)));
    }
    void deallocate(T* data, std::size_t n) noexcept { release(data, n * sizeof(T)); }

    template <typename U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

// A scratch array of n values from allocateMapped(), left uninitialised: a pass
// over a million rows writes each element once, and touches nothing before.
template <typename T>
class Array {
    static_assert(std::is_trivially_default_constructible_v<T> &&
                  std::is_trivially_destructible_v<T>);

  public:
    explicit Array(std::size_t n) : data_(static_cast<T*>(allocateMapped(bytesOf(n)))), size_(n) {}
    ~Array() { releaseMapped(data_, bytesOf(size_)); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }

  private:
    static std::size_t bytesOf(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return n * sizeof(T);
    }

    T* data_;
    std::size_t size_;
};

}  // namespace large_pages
