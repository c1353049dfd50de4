// A buffer that starts on a page boundary: the kernel copies into such a
// destination several times faster than into one a few bytes past it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace cli {

inline constexpr std::size_t kPageSize = 4096;

constexpr std::size_t RoundToPages(std::size_t n) { return (n + kPageSize - 1) & ~(kPageSize - 1); }

class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer() { std::free(data_); }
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
            std::free(data_);
            capacity_ = RoundToPages(size);
            data_ = static_cast<char*>(std::aligned_alloc(kPageSize, capacity_));
            if (!data_) {
                capacity_ = 0;
                throw std::bad_alloc();
            }
        }
        return data_;
    }

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace cli
