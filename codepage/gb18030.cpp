/*
 * Builds the two-byte tables at compile time and maps BMP characters to and from linear four-byte
 * codes by binary search. The encode table is the decode table inverted, and the range list is
 * kept in two orders, one for each direction of search.
 */
#include "gb18030.h"

#include <algorithm>
#include <iterator>

namespace codepage::gb18030::detail {

namespace {

#include "gb18030_data.inc"

constexpr DoubleTable makeDouble() {
    DoubleTable t{};
    for (int lead = 0; lead < 126; ++lead) {
        int k = 0;
        // Rows are packed without 0x7F, so k lags the column from there on: trail 0x80 fills
        // column 64 from row entry 63.
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) t.cell[lead][trail - 0x40] = kDoubleRows[lead][k++];
    }
    return t;
}

constexpr std::size_t kRanges = std::size(kFourByteRanges);

// The ranges in code point order, for encoding.
constexpr std::array<FourByteRange, kRanges> byCharacter() {
    std::array<FourByteRange, kRanges> r{};
    std::copy(std::begin(kFourByteRanges), std::end(kFourByteRanges), r.begin());
    std::sort(r.begin(), r.end(), [](const FourByteRange& a, const FourByteRange& b) { return a.first < b.first; });
    return r;
}

constexpr std::array<FourByteRange, kRanges> kByCharacter = byCharacter();

}  // namespace

// The header's extern declaration gives this constexpr table external linkage.
constexpr DoubleTable kDouble = makeDouble();

constexpr std::array<std::uint16_t, 65536> makeEncode() {
    std::array<std::uint16_t, 65536> t{};
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) t[kDouble.cell[lead - 0x81][trail - 0x40]] = std::uint16_t(lead << 8 | trail);
    return t;
}

constexpr std::array<std::uint16_t, 65536> kEncode = makeEncode();

char16_t bmpOfLinear(std::uint32_t linear) {
    // decode turns this 0 into a four-byte ill-formed sequence.
    if (linear >= kFourByteBmpEnd) return 0;
    // Needs the ranges ascending by linear code and the first starting at 0, or the step back
    // would leave the array.
    const FourByteRange* r =
        std::upper_bound(std::begin(kFourByteRanges), std::end(kFourByteRanges), linear,
                         [](std::uint32_t l, const FourByteRange& range) { return l < range.linear; }) -
        1;
    return char16_t(r->first + (linear - r->linear));
}

std::uint32_t linearOfBmp(char16_t c) {
    // The range holding c: the last one starting at or before it (every BMP
    // character without a shorter code is in one).
    const FourByteRange* r = std::upper_bound(kByCharacter.begin(), kByCharacter.end(), c,
                                              [](char16_t x, const FourByteRange& range) { return x < range.first; }) -
                             1;
    // No range end is checked, so encode must first rule out surrogates and characters with
    // shorter codes.
    return r->linear + (c - r->first);
}

}  // namespace codepage::gb18030::detail
