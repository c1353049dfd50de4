// Code page 950 (Windows' traditional-Chinese ANSI code page, Big5) for its
// double-byte codes, as ICU's windows-950-2000 maps them: Big5 characters
// read as Unicode and back. Single bytes are ASCII wherever Big5 text is
// read as characters, so they are left out.
#pragma once

#include <array>
#include <cstdint>

#include "big5_trail.h"

namespace codepage::cp950 {

namespace detail {

#include "cp950_data.inc"

using codepage::detail::trailCell;

constexpr std::array<std::uint16_t, 65536> makeEncodeTable() {
    std::array<std::uint16_t, 65536> t{};
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            int cell = trailCell(trail);
            if (cell < 0) continue;
            char16_t c = kDoubleRows[lead - 0x81][cell];
            if (c == 0) continue;
            auto code = std::uint16_t(lead << 8 | trail);
            bool oneWay = false;
            for (std::uint16_t d : kDecodeOnly) oneWay = oneWay || d == code;
            if (!oneWay) t[c] = code;
        }
    return t;
}

inline constexpr std::array<std::uint16_t, 65536> kEncode = makeEncodeTable();

}  // namespace detail

// The character of a double-byte code (lead byte high), or 0 when the code
// is not one of the code page.
constexpr char16_t Decode(std::uint16_t code) {
    unsigned lead = code >> 8;
    int cell = detail::trailCell(code & 0xFF);
    if (lead < 0x81 || lead > 0xFE || cell < 0) return 0;
    return detail::kDoubleRows[lead - 0x81][cell];
}

// The double-byte code of a character, or 0 when the code page has none for
// it (single-byte and unmapped characters alike).
constexpr std::uint16_t Encode(char16_t c) { return detail::kEncode[c]; }

}  // namespace codepage::cp950
