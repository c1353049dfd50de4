// What every fuzz target shares: a check that stops the run on a broken
// property, and a reader that takes the target's parameters from the front
// of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Stops the run (libFuzzer records the input as a crash) when `cond` is false,
// after saying which property broke and where.
#define FUZZ_CHECK(cond, what)                                                                             \
    do {                                                                                                   \
        if (!(cond)) {                                                                                     \
            std::fprintf(stderr, "%s:%d: property broken: %s\n  (%s)\n", __FILE__, __LINE__, what, #cond); \
            __builtin_trap();                                                                              \
        }                                                                                                  \
    } while (0)

namespace fuzz {

// Reads parameters from the front of the input; past its end every read
// gives 0, so any input, even an empty one, is a valid case.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() {
        std::uint16_t lo = u8();
        return std::uint16_t(lo | u8() << 8);
    }
    std::uint32_t u32() {
        std::uint32_t lo = u16();
        return lo | std::uint32_t(u16()) << 16;
    }
    // Everything not read yet, as bytes.
    std::string_view rest() const {
        std::size_t at = pos_ < size_ ? pos_ : size_;
        return {reinterpret_cast<const char*>(data_) + at, size_ - at};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Bytes reinterpreted as UTF-16 units, little-endian; an odd last byte
// becomes a unit of its own. Every unit value occurs, lone surrogates and NUL
// included.
inline std::u16string unitsOf(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        unsigned lo = static_cast<unsigned char>(bytes[i]);
        unsigned hi = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        text.push_back(char16_t(lo | hi << 8));
    }
    return text;
}

// Sizes of the pieces a stream is cut into, cycled: taken from input bytes
// (each 0 to `largest`), or one piece of everything when there are none.
class Cuts {
public:
    Cuts(std::string_view sizes, std::size_t largest) : sizes_(sizes), largest_(largest) {
        for (char c : sizes_) allZero_ = allZero_ && static_cast<unsigned char>(c) % (largest_ + 1) == 0;
    }
    // The next piece's size; never 0 for a whole cycle, so a stream always ends.
    std::size_t next(std::size_t remaining) {
        if (sizes_.empty()) return remaining;
        std::size_t size = static_cast<unsigned char>(sizes_[k_++ % sizes_.size()]) % (largest_ + 1);
        if (allZero_) size = 1;
        return size;
    }

private:
    std::string_view sizes_;
    std::size_t largest_;
    std::size_t k_ = 0;
    bool allZero_ = true;
};

}  // namespace fuzz
