// UTF-8 as the facade reads and writes it: strict decoding by Unicode's table
// of well-formed byte sequences, and encoding into at most four bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace duvaline::detail::utf8 {

// The length a lead byte announces, 0 for a byte that can't lead.
inline int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether b[1..avail) can continue the sequence led by b[0] (avail at most
// its length): the second byte's range depends on the lead.
inline bool continues(const unsigned char* b, std::size_t avail) {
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
inline char32_t decode(const unsigned char* b, int len) {
    switch (len) {
        case 1: return b[0];
        case 2: return char32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F);
        case 3: return char32_t(b[0] & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
        default:
            return char32_t(b[0] & 0x07) << 18 | char32_t(b[1] & 0x3F) << 12 | char32_t(b[2] & 0x3F) << 6 |
                   (b[3] & 0x3F);
    }
}

// Writes `c` (a scalar value) and returns how many bytes.
inline int encode(char32_t c, char* out) {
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

}  // namespace duvaline::detail::utf8
