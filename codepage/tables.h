// The lookup tables behind codepage.h, for callers whose inner loops need
// them directly (the conversion scanner). Not part of the stable interface.
#pragma once

#include <array>
#include <cstdint>

namespace codepage::detail {

#include "cp936_data.inc"

// Decode of a double-byte code: 0 where lead/trail is not a character.
// Indexed [lead - 0x81][trail - 0x40], trail 0x40-0xFF.
struct DoubleTable {
    char16_t cell[126][192];
};

constexpr DoubleTable makeDoubleTable() {
    DoubleTable t{};
    for (int lead = 0; lead < 126; ++lead) {
        int k = 0;
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            t.cell[lead][trail - 0x40] = kDoubleRows[lead][k++];
        }
    }
    return t;
}

inline constexpr DoubleTable kDouble = makeDoubleTable();

// Decode of a byte standing alone.
constexpr char16_t singleUnit(unsigned char b) {
    if (b < 0x80) return b;
    if (b == 0x80) return kSingle80;
    if (b == 0xFF) return kSingleFF;
    return char16_t(0xDC00 + b);
}

// Encode of one UTF-16 unit: 0x0000-0x00FF a single byte, 0x8140 and above
// lead << 8 | trail, kNoByte when the code page lacks it.
inline constexpr std::uint16_t kNoByte = 0xFFFF;

constexpr std::array<std::uint16_t, 65536> makeEncodeTable() {
    std::array<std::uint16_t, 65536> t{};
    for (auto& v : t) v = kNoByte;
    for (int b = 0; b < 256; ++b) t[singleUnit(static_cast<unsigned char>(b))] = std::uint16_t(b);
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) t[kDouble.cell[lead - 0x81][trail - 0x40]] = std::uint16_t(lead << 8 | trail);
    return t;
}

inline constexpr std::array<std::uint16_t, 65536> kEncode = makeEncodeTable();

}  // namespace codepage::detail
