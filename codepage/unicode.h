// UTF-8 and UTF-16 one character at a time, strictly: a surrogate code point
// is no character in either (UTF-8's encoded surrogates and UTF-16's unpaired
// ones are ill-formed, and neither encodes one).
#pragma once

#include <cstddef>
#include <cstdint>

#include "step.h"

namespace codepage {

namespace utf8 {

inline constexpr int kMaxLength = 4;

// The length a lead byte announces, 0 for a byte that can't lead.
constexpr int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether b[1..avail) can continue the sequence led by b[0] (avail at most
// its length): the second byte's range depends on the lead, by Unicode's
// table of well-formed byte sequences.
constexpr bool continues(const unsigned char* b, std::size_t avail) {
    if (avail < 2) return true;
    unsigned char lo = 0x80, hi = 0xBF;
    switch (b[0]) {
        case 0xE0: lo = 0xA0; break;
        case 0xED: hi = 0x9F; break;
        case 0xF0: lo = 0x90; break;
        case 0xF4: hi = 0x8F; break;
        default: break;
    }
    if (b[1] < lo || b[1] > hi) return false;
    for (std::size_t k = 2; k < avail; ++k)
        if (b[k] < 0x80 || b[k] > 0xBF) return false;
    return true;
}

// The character of a well-formed sequence of `len` bytes.
constexpr char32_t decodeSequence(const unsigned char* b, int len) {
    switch (len) {
        case 1: return b[0];
        case 2: return char32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F);
        case 3: return char32_t(b[0] & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
        default:
            return char32_t(b[0] & 0x07) << 18 | char32_t(b[1] & 0x3F) << 12 | char32_t(b[2] & 0x3F) << 6 |
                   (b[3] & 0x3F);
    }
}

// The first character of p[0..n). An ill-formed sequence is its maximal
// well-formed prefix, at least one byte (as Unicode counts them for
// replacement).
constexpr Decoded decode(const unsigned char* p, std::size_t n) {
    if (n == 0) return {0, 0};
    const int len = sequenceLength(p[0]);
    if (len == 0) return {kIllFormed, 1};
    const std::size_t avail = n < std::size_t(len) ? n : std::size_t(len);
    if (!continues(p, avail)) {
        int k = 1;
        while (std::size_t(k + 1) <= avail && continues(p, std::size_t(k + 1))) ++k;
        return {kIllFormed, k};
    }
    if (avail < std::size_t(len)) return {0, 0};
    return {decodeSequence(p, len), len};
}

// Writes `c` (a scalar value: no surrogate, at most U+10FFFF) and returns
// how many bytes.
inline int encodeScalar(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | c >> 6);
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | c >> 12);
        out[1] = char(0x80 | (c >> 6 & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | c >> 18);
    out[1] = char(0x80 | (c >> 12 & 0x3F));
    out[2] = char(0x80 | (c >> 6 & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// encodeScalar, or 0 for a surrogate or a value beyond U+10FFFF.
inline int encode(char32_t c, char* out) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return encodeScalar(c, out);
}

}  // namespace utf8

namespace utf16 {

inline constexpr int kMaxLength = 4;

// The unit at p, little- or big-endian.
template <bool BigEndian>
constexpr char16_t unitAt(const unsigned char* p) {
    return BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
}

// The first character of p[0..n): one unit, or a high and a low surrogate.
// An unpaired surrogate is ill-formed (its two bytes); an odd byte at the
// end waits for more, and at the end of the input is ill-formed.
template <bool BigEndian>
constexpr Decoded decode(const unsigned char* p, std::size_t n) {
    if (n < 2) return {0, 0};
    const char16_t u = unitAt<BigEndian>(p);
    if (u < 0xD800 || u > 0xDFFF) return {u, 2};
    if (u >= 0xDC00) return {kIllFormed, 2};
    if (n < 4) return {0, 0};
    const char16_t v = unitAt<BigEndian>(p + 2);
    if (v < 0xDC00 || v > 0xDFFF) return {kIllFormed, 2};
    return {0x10000 + (char32_t(u - 0xD800) << 10) + (v - 0xDC00), 4};
}

template <bool BigEndian>
inline void storeUnit(char16_t u, char* out) {
    out[BigEndian ? 0 : 1] = char(u >> 8);
    out[BigEndian ? 1 : 0] = char(u & 0xFF);
}

// Writes `c` as one unit or a surrogate pair and returns 2 or 4; 0 for a
// surrogate or a value beyond U+10FFFF.
template <bool BigEndian>
inline int encode(char32_t c, char* out) {
    if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return 0;
        storeUnit<BigEndian>(char16_t(c), out);
        return 2;
    }
    if (c > 0x10FFFF) return 0;
    storeUnit<BigEndian>(char16_t(0xD800 + ((c - 0x10000) >> 10)), out);
    storeUnit<BigEndian>(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)), out + 2);
    return 4;
}

}  // namespace utf16

}  // namespace codepage
