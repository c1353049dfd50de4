// The trail bytes of code pages in Big5's layout (950 and Big5-HKSCS): a row
// of a table holds the trails 0x40-0x7E, then 0xA1-0xFE, for the leads
// 0x81-0xFE.
#pragma once

namespace codepage::detail {

// Cell of a trail byte in such a row, -1 outside 0x40-0x7E, 0xA1-0xFE.
constexpr int trailCell(unsigned trail) {
    if (trail >= 0x40 && trail <= 0x7E) return int(trail) - 0x40;
    if (trail >= 0xA1 && trail <= 0xFE) return (0x7E - 0x40 + 1) + int(trail) - 0xA1;
    return -1;
}

inline constexpr int kTrailCells = trailCell(0xFE) + 1;
inline constexpr int kDoubleLeads = 0xFE - 0x81 + 1;

}  // namespace codepage::detail
