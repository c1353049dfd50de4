// The GB2312 and Big5 pair grids of the module's code tables, written once:
// which byte pairs are codes of each grid, where each sits in its table, the
// fill and mark codes, and the block reader that finds a block's pairs 64
// bytes at a time. The module's scanner, the phrase layer's byte form, the
// facade's tables and the table builder all take them from here. Header only,
// with no dependencies.
//
// A code is lead << 8 | trail. GB2312: 87 rows (leads 0xA1-0xF7) of 94 cells
// (trails 0xA1-0xFE), row by row. Big5: 94 rows (leads 0xA1-0xFE) of 157
// cells, trails 0x40-0x7E in cells 0-62 and 0xA1-0xFE in cells 63-156.
#pragma once

#include <cstdint>

#if !defined(DUVALINE_SCALAR) && defined(__SSE2__)
#define DUVALINE_SSE2 1
#include <emmintrin.h>
#elif !defined(DUVALINE_SCALAR) && defined(__ARM_NEON) && defined(__aarch64__)
#define DUVALINE_NEON 1
#include <arm_neon.h>
#endif

namespace basBIG2GB::grid {

// Byte ranges, inclusive.
inline constexpr unsigned kLeadFirst = 0xA1;       // both grids
inline constexpr unsigned kGbLeadLast = 0xF7;      // GB2312
inline constexpr unsigned kBig5LeadLast = 0xFE;    // Big5
inline constexpr unsigned kHighTrailFirst = 0xA1;  // both grids
inline constexpr unsigned kHighTrailLast = 0xFE;
inline constexpr unsigned kLowTrailFirst = 0x40;  // Big5 only
inline constexpr unsigned kLowTrailLast = 0x7E;

inline constexpr int kGbRows = 87;
inline constexpr int kGbCells = 94;
inline constexpr int kBig5Rows = 94;
inline constexpr int kBig5Cells = 157;
inline constexpr int kBig5LowCells = 63;  // cells of the trails 0x40-0x7E, before the high trails
// The bytes between the two trail ranges (0x7F-0xA0): a high trail's cell is
// trail - kLowTrailFirst less this.
inline constexpr int kBig5TrailGap = int(kHighTrailFirst - kLowTrailFirst) - kBig5LowCells;
inline constexpr int kGbCount = kGbRows * kGbCells;        // 8178 entries of GBOrder
inline constexpr int kBig5Count = kBig5Rows * kBig5Cells;  // 14758 entries of BIG5Order
static_assert(kGbRows == int(kGbLeadLast - kLeadFirst + 1) && kBig5Rows == int(kBig5LeadLast - kLeadFirst + 1));
static_assert(kGbCells == int(kHighTrailLast - kHighTrailFirst + 1));
static_assert(kBig5Cells == kBig5LowCells + kGbCells && kBig5LowCells == int(kLowTrailLast - kLowTrailFirst + 1));

// The entry of a character without counterpart (it decodes to two spaces),
// and the code of the mark U+25A1 (□) in each set.
inline constexpr std::uint16_t kFill = 0x2020;
inline constexpr std::uint16_t kGbMark = 0xA1F5;
inline constexpr std::uint16_t kBig5Mark = 0xA1BC;

// Trail tests, and pair tests: whether lead, trail is a code of the grid
// (and so has an entry in its table).
constexpr bool isGbTrail(unsigned trail) { return trail >= kHighTrailFirst && trail <= kHighTrailLast; }
constexpr bool isBig5Trail(unsigned trail) {
    return (trail >= kLowTrailFirst && trail <= kLowTrailLast) || isGbTrail(trail);
}
constexpr bool isGbPair(unsigned lead, unsigned trail) {
    return lead >= kLeadFirst && lead <= kGbLeadLast && isGbTrail(trail);
}
constexpr bool isBig5Pair(unsigned lead, unsigned trail) {
    return lead >= kLeadFirst && lead <= kBig5LeadLast && isBig5Trail(trail);
}
constexpr bool isGbPair(unsigned code) { return code < 0x10000 && isGbPair(code >> 8, code & 0xFF); }
constexpr bool isBig5Pair(unsigned code) { return code < 0x10000 && isBig5Pair(code >> 8, code & 0xFF); }

// Positions as the module's GBPos and BIG5Pos compute them: signed, for any
// byte values, so the result may be negative or beyond the table; a Big5
// trail in neither range gives 0.
constexpr std::int32_t gbPos(std::int32_t lead, std::int32_t trail) {
    return kGbCells * (lead - std::int32_t(kLeadFirst)) + (trail - std::int32_t(kHighTrailFirst));
}
constexpr std::int32_t big5Pos(std::int32_t lead, std::int32_t trail) {
    const std::int32_t row = kBig5Cells * (lead - std::int32_t(kLeadFirst));
    if (trail >= std::int32_t(kLowTrailFirst) && trail <= std::int32_t(kLowTrailLast))
        return row + (trail - std::int32_t(kLowTrailFirst));
    if (trail >= std::int32_t(kHighTrailFirst) && trail <= std::int32_t(kHighTrailLast))
        return row + kBig5LowCells + (trail - std::int32_t(kHighTrailFirst));
    return 0;
}

// The table index of a code, -1 where it is no code of the grid.
constexpr int gbIndex(unsigned code) { return isGbPair(code) ? int(gbPos(code >> 8, code & 0xFF)) : -1; }
constexpr int big5Index(unsigned code) { return isBig5Pair(code) ? int(big5Pos(code >> 8, code & 0xFF)) : -1; }

// The two grids as template arguments: Gb for GBOrder (the GB2312 side, read
// by GB2BIG), Big5 for BIG5Order.
struct Gb {
    static constexpr int count = kGbCount;    // entries of the table
    static constexpr bool lowTrails = false;  // trails 0xA1-0xFE only
    static constexpr std::uint16_t mark = kGbMark;
    // Whether the scanner takes lead, trail as a pair, and its position.
    static constexpr bool take(std::uint8_t lead, std::uint8_t trail, std::int32_t& pos) {
        pos = gbPos(lead, trail);
        return isGbPair(lead, trail);
    }
};

struct Big5 {
    static constexpr int count = kBig5Count;
    static constexpr bool lowTrails = true;  // trails 0x40-0x7E as well
    static constexpr std::uint16_t mark = kBig5Mark;
    static constexpr bool take(std::uint8_t lead, std::uint8_t trail, std::int32_t& pos) {
        pos = big5Pos(lead, trail);
        return isBig5Pair(lead, trail);
    }
};

// Calls f(lead, trail, position) for every code of the grid, lead by lead.
template <class Grid, class F>
constexpr void forEachPair(F f) {
    for (unsigned lead = kLeadFirst; lead <= kBig5LeadLast; ++lead)
        for (unsigned trail = kLowTrailFirst; trail <= kHighTrailLast; ++trail) {
            std::int32_t pos = 0;
            if (Grid::take(std::uint8_t(lead), std::uint8_t(trail), pos)) f(lead, trail, pos);
        }
}

// Bit masks of the bytes of a block that lie in a range: the one step of the
// block reader that depends on the instruction set. SSE2 on x86, NEON on
// 64-bit ARM, plain C++ everywhere else and whenever DUVALINE_SCALAR is
// defined (the CMake option DUVALINE_SIMD=OFF). Every form gives the same.

// Bit k set where b[k] lies in lo-hi (inclusive; hi - lo below 255), for
// k = 0-15.
[[gnu::always_inline]] inline std::uint32_t rangeMask16(const unsigned char* b, unsigned char lo, unsigned char hi) {
#if defined(DUVALINE_SSE2)
    // Shifted so that the range starts at -128, one signed comparison tells.
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(char(0x80 - lo)));
    __m128i in = _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(0x80 + hi - lo + 1)));
    return std::uint32_t(_mm_movemask_epi8(in));
#elif defined(DUVALINE_NEON)
    // NEON has no byte mask: each lane keeps its own bit, and each half adds up.
    static constexpr std::uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t x = vld1q_u8(b);
    uint8x16_t in = vcleq_u8(vsubq_u8(x, vdupq_n_u8(lo)), vdupq_n_u8(std::uint8_t(hi - lo)));
    uint8x16_t bits = vandq_u8(in, vld1q_u8(kBits));
    return std::uint32_t(vaddv_u8(vget_low_u8(bits))) | std::uint32_t(vaddv_u8(vget_high_u8(bits))) << 8;
#else
    std::uint32_t mask = 0;
    for (int k = 0; k < 16; ++k) mask |= std::uint32_t(unsigned(b[k] - lo) <= unsigned(hi - lo)) << k;
    return mask;
#endif
}

// The same for k = 0-63.
[[gnu::always_inline]] inline std::uint64_t rangeMask64(const unsigned char* b, unsigned char lo, unsigned char hi) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) mask |= std::uint64_t(rangeMask16(b + 16 * k, lo, hi)) << 16 * k;
    return mask;
}

// A block of 64 bytes starting on a unit boundary, read as the scanner reads
// it: `taken` has bit p set where a pair of the grid starts at byte p; every
// other byte not the trail of such a pair is copied alone. `length` is 64,
// or 65 when the last pair ends past the block.
struct Block {
    static constexpr int size = 64;
    std::uint64_t taken;
    int length;
};

// The block reader: fills `block` for b[0, 64) (reading b[64] too) and
// returns true, or returns false where the block needs the byte-by-byte walk
// (a GB2312 lead 0xF8-0xFE inside a run of high bytes, which shifts the
// pairing after it). Only `taken` and `length` decide where the next block
// starts.
template <class Grid>
[[gnu::always_inline]] inline bool readBlock(const unsigned char* b, Block& block) {
    const std::uint64_t high = rangeMask64(b, kHighTrailFirst, kHighTrailLast);
    std::uint64_t low = 0, gbLeads = 0;
    if constexpr (Grid::lowTrails)
        low = rangeMask64(b, kLowTrailFirst, kLowTrailLast);
    else
        gbLeads = rangeMask64(b, kLeadFirst, kGbLeadLast);
    const std::uint64_t next = b[64];
    // Bytes 0xA1-0xFE can be leads and trails in both grids. In a run of
    // them, pairs start at the run's first byte and every second byte after.
    const std::uint64_t even = 0x5555555555555555u;
    std::uint64_t starts = high & ~(high << 1);
    // Adding a run's first bit carries through the run and clears it.
    std::uint64_t evenRuns = high & ~(high + (starts & even));
    std::uint64_t leads = (evenRuns & even) | (high & ~evenRuns & ~even);
    // Whether the byte after each one is high (or, below, a low trail).
    std::uint64_t highAfter = high >> 1 | std::uint64_t(next >= kHighTrailFirst && next <= kHighTrailLast) << 63;
    std::uint64_t paired = leads & highAfter;
    std::uint64_t taken;
    if constexpr (Grid::lowTrails) {
        // The last lead of an odd run takes a low trail after it.
        std::uint64_t lowAfter = low >> 1 | std::uint64_t(next >= kLowTrailFirst && next <= kLowTrailLast) << 63;
        taken = paired | (leads & ~highAfter & lowAfter);
    } else {
        if (paired & ~gbLeads) return false;
        taken = paired;
    }
    block.taken = taken;
    block.length = (taken >> 63) ? 65 : 64;
    return true;
}

#if defined(DUVALINE_SSE2)
namespace simd {

// Bytes p and p + 1 widened to 16 bits, for p = 0-7 (lo) or 8-15 (hi).
inline __m128i widenLo(__m128i x) { return _mm_unpacklo_epi8(x, _mm_setzero_si128()); }
inline __m128i widenHi(__m128i x) { return _mm_unpackhi_epi8(x, _mm_setzero_si128()); }

// gbPos or big5Pos of the pairs b[p], b[p + 1] for p = 0-15, wrapping in 16
// bits: right wherever the pair is of the grid, which is all that is read.
template <class Grid>
inline void positions(__m128i lead, __m128i trail, std::uint16_t out[16]) {
    __m128i l[2] = {widenLo(lead), widenHi(lead)}, t[2] = {widenLo(trail), widenHi(trail)};
    for (int h = 0; h < 2; ++h) {
        __m128i pos;
        if constexpr (Grid::lowTrails) {
            // The low trails' sum, less the gap between the ranges for high trails.
            __m128i high = _mm_cmpgt_epi16(t[h], _mm_set1_epi16(short(kHighTrailFirst - 1)));
            pos = _mm_add_epi16(_mm_mullo_epi16(l[h], _mm_set1_epi16(kBig5Cells)), t[h]);
            pos = _mm_sub_epi16(pos, _mm_set1_epi16(short(kBig5Cells * kLeadFirst + kLowTrailFirst)));
            pos = _mm_sub_epi16(pos, _mm_and_si128(high, _mm_set1_epi16(kBig5TrailGap)));
        } else {
            pos = _mm_add_epi16(_mm_mullo_epi16(l[h], _mm_set1_epi16(kGbCells)), t[h]);
            pos = _mm_sub_epi16(pos, _mm_set1_epi16(short(kGbCells * kLeadFirst + kHighTrailFirst)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * h), pos);
    }
}

}  // namespace simd
#endif

// Table positions of the pairs b[p], b[p + 1] for p = 0-63 (right where the
// pair is of the grid), for readers that look entries up by position.
template <class Grid>
[[gnu::always_inline]] inline void blockPositions(const unsigned char* b, std::uint16_t pos[Block::size]) {
#if defined(DUVALINE_SSE2)
    for (int k = 0; k < 4; ++k)
        simd::positions<Grid>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k + 1)), pos + 16 * k);
#else
    // The same sums in 16 bits, which compilers vectorise where they can.
    for (int p = 0; p < Block::size; ++p) {
        const unsigned lead = b[p], trail = b[p + 1];
        if constexpr (Grid::lowTrails)
            pos[p] = std::uint16_t(kBig5Cells * lead + trail - (kBig5Cells * kLeadFirst + kLowTrailFirst) -
                                   (trail >= kHighTrailFirst ? kBig5TrailGap : 0));
        else
            pos[p] = std::uint16_t(kGbCells * lead + trail - (kGbCells * kLeadFirst + kHighTrailFirst));
    }
#endif
}

}  // namespace basBIG2GB::grid
