// The detector's scoring tables: what each character costs, in quarters of a
// nat (-4 ln p), under a model of simplified and one of traditional Chinese
// text, looked up by the bytes of the GB and the Big5 decoding together.
// Made at build time from the generated frequencies and the code page
// tables. Internal to detect/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace detect::detail {

inline constexpr int kUnitsPerNat = 4;
inline constexpr unsigned kMaxCost = 127;  // costs are 1 to 127

// A cell: what a two-byte character (lead 0x80-0xFF, any trail) is in the GB
// decoding (code page 936) and in the Big5 one (code page 950). Lanes, so
// that one addition adds all of them for up to 32 cells: the three costs in
// 16 bits each, then a 1 in six bits where GB has the pair (which counts the
// characters) and a 1 in six more for a GBK character outside GB2312; flags
// at the top, whose sums carry out of the cell and are never read.
using Cell = std::uint64_t;
namespace cell {
inline constexpr unsigned kGbCostSShift = 0;    // GB, simplified model
inline constexpr unsigned kGbCostTShift = 16;   // GB, traditional model
inline constexpr unsigned kBig5CostShift = 32;  // Big5, traditional model
inline constexpr unsigned kCountShift = 48;
inline constexpr unsigned kOutsideShift = 54;
inline constexpr Cell kOutsideGB2312 = Cell(1) << kOutsideShift;
// Set where the pair is no character of that decoding: a clear cell is
// valid in both.
inline constexpr Cell kGbInvalid = Cell(1) << 60;
inline constexpr Cell kBig5Invalid = Cell(1) << 61;
inline constexpr Cell kEitherInvalid = kGbInvalid | kBig5Invalid;
inline constexpr Cell kGbSymbol = Cell(1) << 62;  // punctuation, box drawing and the like
inline constexpr Cell kBig5Symbol = Cell(1) << 63;
inline constexpr Cell kSymbols = kGbSymbol | kBig5Symbol;
}  // namespace cell

inline constexpr unsigned gbCostS(Cell c) { return c >> cell::kGbCostSShift & 0xFFFF; }
inline constexpr unsigned gbCostT(Cell c) { return c >> cell::kGbCostTShift & 0xFFFF; }
inline constexpr unsigned big5Cost(Cell c) { return c >> cell::kBig5CostShift & 0xFFFF; }

// A UTF-16 unit's costs, for UTF-8 characters of three bytes or more:
// simplified model in bits 0-6, traditional in 7-13, and a flag.
namespace unit {
inline constexpr unsigned kCostTShift = 7;
inline constexpr std::uint16_t kSymbol = 1u << 14;
}  // namespace unit

// A character of two UTF-8 bytes (U+0080-U+07FF), for the UTF-8 reading of
// text that has no wider ones and so is no Chinese: its cost in quarters of
// a nat (bits 0-6), its script (bits 8-11) and its case. Symbols and
// controls have no script.
namespace two {
enum Script : unsigned {
    kNoScript,
    kLatin,  // beyond ASCII: Latin-1's letters, Extended-A, pinyin's, Romanian's, Vietnamese's
    kGreek,
    kCyrillic,
    kArmenian,
    kHebrew,
    kArabic,
    kOtherLetter,  // the rest: IPA, rarer Latin, rarer scripts
    kMark,         // combining marks
};
inline constexpr unsigned kScriptShift = 8;
inline constexpr std::uint16_t kUpper = 1u << 12;
inline constexpr std::uint16_t kLower = 1u << 13;
inline constexpr std::uint16_t kLatin1Symbol = 1u << 14;  // U+00A0-U+00BF, the multiplication and division signs
inline constexpr Script scriptOf(std::uint16_t u) { return Script(u >> kScriptShift & 0xF); }
}  // namespace two

struct CostTables {
    // Index of the cell of the bytes `lead` `trail`, lead 0x80-0xFF.
    static constexpr std::size_t index(unsigned lead, unsigned trail) { return (lead - 0x80) << 8 | trail; }
    // No cell: what comes before a character after ASCII, an error or the start.
    static constexpr std::size_t kNoCell = 128 * 256;

    Cell pair[128 * 256];
    std::uint16_t unit[65536];
    // The single byte 0x80 of code page 936 (the euro sign), as a GB cell.
    Cell gbEuro;
    // A four-byte GB18030 character or a character neither code page has, as a unit.
    std::uint16_t rare;
    // Characters of two UTF-8 bytes, from U+0080.
    std::uint16_t twoByte[0x800 - 0x80];
};

// The tables, made at build time (detect/make_tables.cpp) by
// buildCostTables: nothing to build at start-up.
const CostTables& costTables();

// The tables, worked out from the generated frequencies and the code pages.
std::unique_ptr<CostTables> buildCostTables();

}  // namespace detect::detail
