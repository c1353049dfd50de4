// A buffer that starts on a page boundary: the kernel copies into such a
// destination several times faster than into one a few bytes past it.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

namespace cli {

inline constexpr std::size_t kPageSize = 4096;

constexpr std::size_t RoundToPages(std::size_t n) { return (n + kPageSize - 1) & ~(kPageSize - 1); }

class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer() { release(); }
    PageBuffer(PageBuffer&& other) noexcept : data_(other.data_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.capacity_ = 0;
    }
    PageBuffer& operator=(PageBuffer other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }

    // At least `size` bytes; the old content is dropped when it has to grow.
    // Throws std::bad_alloc.
    char* room(std::size_t size) {
        if (size > capacity_) {
            release();
            const std::size_t bytes = RoundToPages(size);
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<char*>(p);
            capacity_ = bytes;
        }
        return data_;
    }

    // Maps the pages of the first `n` bytes of the room now, at once, rather
    // than one fault at a time as they are first written (which threads
    // filling their buffers together contend for); the rest still as they
    // are written. Does nothing where the kernel can't.
    void populate(std::size_t n) {
        if (data_) ::madvise(data_, std::min(RoundToPages(n), capacity_), MADV_POPULATE_WRITE);
    }

private:
    void release() {
        if (data_) ::munmap(data_, capacity_);
        data_ = nullptr;
        capacity_ = 0;
    }

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace cli
