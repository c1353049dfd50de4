// Pair tests and table positions of basBIG2GB, internal to the module but
// visible to its tests. A pair is the two-byte buffer of the scanner:
// element 0 the lead byte, element 1 the trail byte.
#pragma once

#include <cstdint>

namespace basBIG2GB::detail {

using Pair = std::uint8_t[2];

constexpr bool IsGBCode(const Pair pair) {
    return pair[0] >= 0xA1 && pair[0] <= 0xF7 && pair[1] >= 0xA1 && pair[1] <= 0xFE;
}

constexpr bool IsBIG5Code(const Pair pair) {
    return pair[0] >= 0xA1 && ((pair[1] >= 0x40 && pair[1] <= 0x7E) || (pair[1] >= 0xA1 && pair[1] <= 0xFE));
}

// Signed, for any byte values: the result may be negative or beyond the table.
constexpr std::int32_t GBPos(const Pair pair) {
    return 94 * (std::int32_t(pair[0]) - 161) + (std::int32_t(pair[1]) - 161);
}

constexpr std::int32_t BIG5Pos(const Pair pair) {
    std::int32_t lead = pair[0], trail = pair[1];
    if (trail >= 0x40 && trail <= 0x7E) return 157 * (lead - 161) + (trail - 64);
    if (trail >= 0xA1 && trail <= 0xFE) return 157 * (lead - 161) + 63 + (trail - 161);
    return 0;
}

}  // namespace basBIG2GB::detail
