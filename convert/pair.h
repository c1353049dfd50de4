// The module's pair tests and table positions over its two-byte pair buffer
// (element 0 the lead byte, element 1 the trail byte), internal to the module
// but visible to its tests. The grid they read is convert/grid.h's; the
// scanner takes a pair where its test holds and its position is in the table.
#pragma once

#include <cstdint>

#include "grid.h"

namespace basBIG2GB::detail {

using Pair = std::uint8_t[2];

constexpr bool IsGBCode(const Pair pair) { return grid::isGbPair(pair[0], pair[1]); }

// Any lead from 0xA1 up: a lead past the grid's last gives a position beyond
// the table.
constexpr bool IsBIG5Code(const Pair pair) { return pair[0] >= grid::kLeadFirst && grid::isBig5Trail(pair[1]); }

// Signed, for any byte values: the result may be negative or beyond the table.
constexpr std::int32_t GBPos(const Pair pair) { return grid::gbPos(pair[0], pair[1]); }
constexpr std::int32_t BIG5Pos(const Pair pair) { return grid::big5Pos(pair[0], pair[1]); }

}  // namespace basBIG2GB::detail
