// GB18030, as ICU's gb18030 converter maps it: ASCII, the two-byte codes (lead
// 0x81-0xFE, trail 0x40-0x7E or 0x80-0xFE; code page 936's, but for 82 codes
// that GB18030 maps to standard characters where code page 936 has private
// use or, A2E3, the euro sign that code page 936 writes as 0x80), and
// four-byte codes for every other code point: the BMP's by a list of ranges,
// the supplementary planes' by arithmetic from 0x90308130 = U+10000. Every
// Unicode scalar value has exactly one code. Lookups only; nothing here
// allocates, prints or throws.
#pragma once

#include <array>
#include <cstdint>

#include "step.h"

namespace codepage::gb18030 {

namespace detail {

// A run of BMP characters with consecutive four-byte codes.
struct FourByteRange {
    char16_t first;        // its first character
    std::uint32_t linear;  // the linear code of that character's four bytes
};

// Two-byte characters, [lead - 0x81][trail - 0x40] for trails 0x40-0xFF
// (0 at 0x7F and 0xFF).
struct DoubleTable {
    char16_t cell[126][192];
};
extern const DoubleTable kDouble;
// The two-byte code of each BMP character (lead << 8 | trail), 0 for none.
extern const std::array<std::uint16_t, 65536> kEncode;

// Linear codes: ((b1 - 0x81) * 10 + b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + b4 - 0x30.
inline constexpr std::uint32_t kSupplementaryLinear = 189000;  // 0x90308130, U+10000

// The character of a four-byte code in the BMP (linear below 39420), and the
// linear code of a BMP character without a one- or two-byte code.
char16_t bmpOfLinear(std::uint32_t linear);
std::uint32_t linearOfBmp(char16_t c);

}  // namespace detail

// The bytes one character spans at most.
inline constexpr int kMaxLength = 4;

// The first character of p[0..n).
inline Decoded decode(const unsigned char* p, std::size_t n) {
    if (n == 0) return {0, 0};
    const unsigned b0 = p[0];
    if (b0 < 0x80) return {b0, 1};
    if (b0 == 0x80 || b0 == 0xFF) return {kIllFormed, 1};
    if (n < 2) return {0, 0};
    const unsigned b1 = p[1];
    if (b1 >= 0x40 && b1 != 0x7F && b1 != 0xFF) return {detail::kDouble.cell[b0 - 0x81][b1 - 0x40], 2};
    if (b1 < 0x30 || b1 > 0x39) return {kIllFormed, 1};
    if (n < 3) return {0, 0};
    const unsigned b2 = p[2];
    if (b2 < 0x81 || b2 == 0xFF) return {kIllFormed, 1};
    if (n < 4) return {0, 0};
    const unsigned b3 = p[3];
    if (b3 < 0x30 || b3 > 0x39) return {kIllFormed, 1};
    const std::uint32_t linear = ((b0 - 0x81) * 10 + b1 - 0x30) * 1260 + (b2 - 0x81) * 10 + b3 - 0x30;
    if (linear < detail::kSupplementaryLinear) {
        const char16_t c = detail::bmpOfLinear(linear);
        return c ? Decoded{c, 4} : Decoded{kIllFormed, 4};
    }
    if (linear - detail::kSupplementaryLinear < 0x100000)
        return {char32_t(0x10000 + linear - detail::kSupplementaryLinear), 4};
    return {kIllFormed, 4};
}

// Writes the code of `c` to `out` (room for 4) and returns its length: 1, 2
// or 4; 0 for a surrogate or a value beyond U+10FFFF, which are no characters.
inline int encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    std::uint32_t linear;
    if (c < 0x10000) {
        if (const std::uint16_t v = detail::kEncode[c]) {
            out[0] = char(v >> 8);
            out[1] = char(v & 0xFF);
            return 2;
        }
        if (c >= 0xD800 && c <= 0xDFFF) return 0;
        linear = detail::linearOfBmp(char16_t(c));
    } else if (c <= 0x10FFFF) {
        linear = detail::kSupplementaryLinear + (c - 0x10000);
    } else {
        return 0;
    }
    out[3] = char(0x30 + linear % 10);
    linear /= 10;
    out[2] = char(0x81 + linear % 126);
    linear /= 126;
    out[1] = char(0x30 + linear % 10);
    out[0] = char(0x81 + linear / 10);
    return 4;
}

}  // namespace codepage::gb18030
