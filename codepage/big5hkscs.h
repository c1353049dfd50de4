// Big5-HKSCS (HKSCS-2008), as ICU's ibm-1375_P100-2008 maps it: ASCII, and
// two-byte codes (lead 0x81-0xFE, trail 0x40-0x7E or 0xA1-0xFE), Big5's and
// Hong Kong's, some of them beyond the BMP (plane 2). Every code is one
// character, as ICU reads it (see tools/gen_big5hkscs.py for the codes that
// Python's codec reads otherwise). A few private-use characters encode to a
// code that decodes to a standard one, as ICU encodes them. Lookups only.
#pragma once

#include <array>
#include <cstdint>

#include "big5_trail.h"
#include "step.h"

namespace codepage::big5hkscs {

namespace detail {

struct EncodeOnly {
    char16_t character;
    std::uint16_t code;
};

// The character of each code, [lead - 0x81][cell of the trail], 0 for none.
struct DoubleTable {
    char32_t cell[codepage::detail::kDoubleLeads][codepage::detail::kTrailCells];
};
extern const DoubleTable kDouble;
// The code of each character of the BMP and of plane 2, 0 for none.
extern const std::array<std::uint16_t, 65536> kEncodeBmp, kEncodePlane2;

using codepage::detail::trailCell;

}  // namespace detail

// The bytes one character spans at most.
inline constexpr int kMaxLength = 2;

// The character of a two-byte code (lead byte high), 0 where it has none.
inline char32_t decodeCode(std::uint16_t code) {
    const unsigned lead = code >> 8;
    const int cell = detail::trailCell(code & 0xFF);
    if (lead < 0x81 || lead > 0xFE || cell < 0) return 0;
    return detail::kDouble.cell[lead - 0x81][cell];
}

// The first character of p[0..n).
inline Decoded decode(const unsigned char* p, std::size_t n) {
    if (n == 0) return {0, 0};
    const unsigned b0 = p[0];
    if (b0 < 0x80) return {b0, 1};
    if (b0 == 0x80 || b0 == 0xFF) return {kIllFormed, 1};
    if (n < 2) return {0, 0};
    const int cell = detail::trailCell(p[1]);
    if (cell < 0) return {kIllFormed, 1};
    const char32_t c = detail::kDouble.cell[b0 - 0x81][cell];
    return {c ? c : kIllFormed, 2};
}

// The two-byte code of a character, 0 where it has none (ASCII among them).
inline std::uint16_t encodeCode(char32_t c) {
    if (c < 0x10000) return detail::kEncodeBmp[c];
    return c >> 16 == 2 ? detail::kEncodePlane2[c & 0xFFFF] : 0;
}

// Writes the code of `c` to `out` (room for 2) and returns its length, 1 or
// 2; 0 where Big5-HKSCS lacks it.
inline int encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    const std::uint16_t v = encodeCode(c);
    if (!v) return 0;
    out[0] = char(v >> 8);
    out[1] = char(v & 0xFF);
    return 2;
}

}  // namespace codepage::big5hkscs
