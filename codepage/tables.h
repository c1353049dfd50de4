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
constexpr char16_t singleUnitOf(unsigned char b) {
    if (b < 0x80) return b;
    if (b == 0x80) return kSingle80;
    if (b == 0xFF) return kSingleFF;
    return char16_t(0xDC00 + b);
}

struct SingleTable {
    char16_t unit[256];
};

constexpr SingleTable makeSingleTable() {
    SingleTable t{};
    for (int b = 0; b < 256; ++b) t.unit[b] = singleUnitOf(static_cast<unsigned char>(b));
    return t;
}

inline constexpr SingleTable kSingle = makeSingleTable();

constexpr char16_t singleUnit(unsigned char b) { return kSingle.unit[b]; }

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

// One bit per UTF-16 unit: set where the unit's bytes are two with a trail
// 0x40-0x7E, the trail bytes that Big5 has and GB2312 never has. 8 KB, so it
// stays in the first-level cache where the encode table would not.
struct LowTrailFlags {
    std::uint64_t word[1024];
    constexpr bool operator[](char16_t c) const { return word[c >> 6] >> (c & 63) & 1; }
};

constexpr LowTrailFlags makeLowTrailFlags() {
    LowTrailFlags f{};
    for (int c = 0; c < 65536; ++c) {
        std::uint16_t v = kEncode[c];
        if (v != kNoByte && v >= 0x100 && (v & 0xFF) >= 0x40 && (v & 0xFF) <= 0x7E)
            f.word[c >> 6] |= std::uint64_t(1) << (c & 63);
    }
    return f;
}

inline constexpr LowTrailFlags kLowTrail = makeLowTrailFlags();

// AnsiChr of a code into one or two units; returns how many.
constexpr int ansiChrUnits(unsigned code, char16_t out[2]) {
    unsigned v = code & 0xFFFF;
    if (v < 0x100) {
        out[0] = singleUnit(static_cast<unsigned char>(v));
        return 1;
    }
    auto lead = static_cast<unsigned char>(v >> 8), trail = static_cast<unsigned char>(v & 0xFF);
    if (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
        out[0] = kDouble.cell[lead - 0x81][trail - 0x40];
        return 1;
    }
    out[0] = singleUnit(lead);
    out[1] = singleUnit(trail);
    return 2;
}

}  // namespace codepage::detail
