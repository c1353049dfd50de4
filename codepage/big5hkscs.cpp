/*
 * Expands the included row data into the lookup tables that the header's decode and encode read:
 * one from code to character, and two from character to code, for the BMP and for plane 2. Both
 * directions come from the same rows, so they agree except where the one-way lists part them.
 */
#include "big5hkscs.h"

#include <algorithm>
#include <iterator>

namespace codepage::big5hkscs::detail {

namespace {

#include "big5hkscs_data.inc"

constexpr bool decodeOnly(std::uint16_t code) {
    // Binary search needs kDecodeOnly in ascending order.
    return std::binary_search(std::begin(kDecodeOnly), std::end(kDecodeOnly), code);
}

// The encode table of one plane: the inverse of the decode table less the
// decode-only codes, and the private-use characters that encode one way.
constexpr std::array<std::uint16_t, 65536> makeEncode(char32_t plane) {
    std::array<std::uint16_t, 65536> t{};
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const int cell = trailCell(trail);
            if (cell < 0) continue;
            const char32_t c = kDoubleRows[lead - 0x81][cell];
            const auto code = std::uint16_t(lead << 8 | trail);
            // The low 16 bits index the plane's table: U+20021 lands in cell 0x0021 of plane 2.
            if (c && c >> 16 == plane && !decodeOnly(code)) t[c & 0xFFFF] = code;
        }
    // Runs after the loop, so these entries override codes taken from the rows.
    if (plane == 0)
        for (const EncodeOnly& e : kEncodeOnly) t[e.character] = e.code;
    return t;
}

constexpr DoubleTable makeDouble() {
    DoubleTable t{};
    for (int lead = 0; lead < codepage::detail::kDoubleLeads; ++lead)
        for (int cell = 0; cell < codepage::detail::kTrailCells; ++cell) t.cell[lead][cell] = kDoubleRows[lead][cell];
    return t;
}

}  // namespace

constexpr DoubleTable kDouble = makeDouble();
constexpr std::array<std::uint16_t, 65536> kEncodeBmp = makeEncode(0);
constexpr std::array<std::uint16_t, 65536> kEncodePlane2 = makeEncode(2);

}  // namespace codepage::big5hkscs::detail
