// Tables that let the host-text routines go from a UTF-16 unit straight to
// its output unit, without making the text's code page 936 bytes: which table
// position each unit's bytes take, and the one unit AnsiChr gives each code.
// Both are fixed by the code page and the pair tests alone, so they are made
// at compile time and never depend on what the code tables hold.
#pragma once

#include <codepage/tables.h>

#include <array>
#include <cstdint>

#include "grid.h"

namespace basBIG2GB::detail {

// kUnitOfCode[code]: the one unit AnsiChr(code) gives, or kTwoUnits where it
// gives two (no code gives U+FFFF alone).
inline constexpr char16_t kTwoUnits = 0xFFFF;

constexpr std::array<char16_t, 65536> makeUnitOfCode() {
    std::array<char16_t, 65536> t{};
    for (unsigned code = 0; code < 65536; ++code) {
        char16_t units[2] = {};
        int n = codepage::detail::ansiChrUnits(code, units);
        if (n == 1 && units[0] == kTwoUnits) throw "a code decodes to the unit that marks two";
        t[code] = n == 1 ? units[0] : kTwoUnits;
    }
    return t;
}

inline constexpr std::array<char16_t, 65536> kUnitOfCode = makeUnitOfCode();

// What a host unit at a unit boundary of the byte scan becomes, by the unit.
// Below kNoPair: the table position of the pair its two bytes make (the pair
// is taken, and the scan is at a boundary again after it). From kNoPair on,
// a code whose kUnitOfCode is the unit's output: kSame + b for a byte b copied
// alone (which decodes to the unit itself), and for the rest a code of two
// units, so that one sum serves every unit:
//   code = class < kNoPair ? table[class] : class - kNoPair.
// Every class but kShifts leaves the scan at a boundary after the unit.
enum UnitClass : std::uint16_t {
    kNoPair = 0x8000,
    kSame = kNoPair,                    // + the byte
    kQuestion = kNoPair + 0x2020,       // a unit the code page lacks: '?'
    kHighSurrogate = kNoPair + 0x2021,  // '?' for it and the low surrogate after it, if any
    kSplit = kNoPair + 0x2022,          // two bytes not taken, each copied and decoded alone
    kShifts = kNoPair + 0x2023,         // its last byte may lead a pair with the next unit's first
};

// Whether some trail makes `lead` the lead of a taken pair.
template <class Direction>
constexpr bool mayLead(unsigned lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
        std::int32_t pos = 0;
        if (Direction::take(std::uint8_t(lead), std::uint8_t(trail), pos)) return true;
    }
    return false;
}

template <class Direction>
constexpr std::array<std::uint16_t, 65536> makeUnitClasses() {
    static_assert(Direction::count <= kNoPair);
    std::array<bool, 256> leads{};
    for (unsigned b = 0; b < 256; ++b) leads[b] = mayLead<Direction>(b);
    std::array<std::uint16_t, 65536> t{};
    for (unsigned c = 0; c < 65536; ++c) {
        const std::uint16_t bytes = codepage::detail::kEncode[c];
        if (c >= 0xD800 && c <= 0xDBFF) {
            t[c] = kHighSurrogate;
        } else if (bytes == codepage::detail::kNoByte) {
            t[c] = kQuestion;
        } else if (bytes < 0x100) {
            if (codepage::detail::singleUnit(std::uint8_t(bytes)) != c) throw "a single byte decodes to another unit";
            t[c] = leads[bytes] ? std::uint16_t(kShifts) : std::uint16_t(kSame + bytes);
        } else {
            std::int32_t pos = 0;
            if (Direction::take(std::uint8_t(bytes >> 8), std::uint8_t(bytes), pos))
                t[c] = std::uint16_t(pos);
            else
                t[c] = leads[bytes & 0xFF] ? kShifts : kSplit;
        }
    }
    for (std::uint16_t rare : {kQuestion, kHighSurrogate, kSplit, kShifts})
        if (kUnitOfCode[rare - kNoPair] != kTwoUnits) throw "a rare class's code gives one unit";
    return t;
}

template <class Direction>
inline constexpr std::array<std::uint16_t, 65536> kUnitClassOf = makeUnitClasses<Direction>();

}  // namespace basBIG2GB::detail
