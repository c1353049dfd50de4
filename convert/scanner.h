// The one scanner behind every conversion routine: it walks code page 936
// bytes, hands each taken pair's table entry or each copied byte to a sink,
// and so serves the host-text form and the byte form alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_masks.h"
#include "pair.h"

namespace basBIG2GB::detail {

// Whether a pair is taken, and its position, as the pair tests and position
// functions define them.
struct GBDirection {
    static constexpr std::size_t count = 8178;  // entries of the table
    static constexpr bool lowTrails = false;    // trails are 0xA1-0xFE only
    static constexpr bool take(std::uint8_t lead, std::uint8_t trail, std::int32_t& pos) {
        const Pair pair{lead, trail};
        pos = GBPos(pair);
        return IsGBCode(pair) && pos >= 0 && pos <= 8177;
    }
};

struct BIG5Direction {
    static constexpr std::size_t count = 14758;
    static constexpr bool lowTrails = true;  // trails 0x40-0x7E as well
    static constexpr bool take(std::uint8_t lead, std::uint8_t trail, std::int32_t& pos) {
        const Pair pair{lead, trail};
        pos = BIG5Pos(pair);
        return IsBIG5Code(pair) && pos >= 0 && pos <= 14757;
    }
};

#if defined(DUVALINE_SSE2)
namespace simd {

// Bytes p and p + 1 widened to 16 bits, for p = 0-7 (lo) or 8-15 (hi).
inline __m128i widenLo(__m128i x) { return _mm_unpacklo_epi8(x, _mm_setzero_si128()); }
inline __m128i widenHi(__m128i x) { return _mm_unpackhi_epi8(x, _mm_setzero_si128()); }

// Positions of the pairs b[p], b[p + 1] for p = 0-15, wrapping in 16 bits:
// right wherever the pair is taken, which is all that is read.
template <class Direction>
inline void positions(__m128i lead, __m128i trail, std::uint16_t out[16]) {
    __m128i l[2] = {widenLo(lead), widenHi(lead)}, t[2] = {widenLo(trail), widenHi(trail)};
    for (int h = 0; h < 2; ++h) {
        __m128i pos;
        if constexpr (Direction::lowTrails) {
            // 157 (lead - 161) + trail - 64, less 34 more for trails from 0xA1.
            __m128i high = _mm_cmpgt_epi16(t[h], _mm_set1_epi16(0xA0));
            pos = _mm_add_epi16(_mm_mullo_epi16(l[h], _mm_set1_epi16(157)), t[h]);
            pos = _mm_sub_epi16(pos, _mm_set1_epi16(short(157 * 161 + 64)));
            pos = _mm_sub_epi16(pos, _mm_and_si128(high, _mm_set1_epi16(34)));
        } else {
            pos = _mm_add_epi16(_mm_mullo_epi16(l[h], _mm_set1_epi16(94)), t[h]);
            pos = _mm_sub_epi16(pos, _mm_set1_epi16(94 * 161 + 161));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * h), pos);
    }
}

}  // namespace simd
#endif

// A block of 64 bytes starting on a unit boundary, read as the scanner would
// read it: `taken` has bit p set where a taken pair starts at byte p; every
// other byte not the trail of such a pair is copied alone. `length` is 64, or
// 65 when the last pair ends past the block.
struct Block {
    static constexpr int size = 64;
    std::uint64_t taken;
    int length;
};

// Fills `block` for b[0, 64) (reading b[64] too) and returns true, or returns
// false where the block needs the byte-by-byte scan (a GB lead byte 0xF8-0xFE
// inside a run of high bytes). Only `taken` and `length` decide where the
// next block starts, so blocks overlap little with each other's work.
template <class Direction>
[[gnu::always_inline]] inline bool readBlock(const unsigned char* b, Block& block) {
    const std::uint64_t high = rangeMask64(b, 0xA1, 0xFE);
    std::uint64_t low = 0, gbLeads = 0;
    if constexpr (Direction::lowTrails)
        low = rangeMask64(b, 0x40, 0x7E);
    else
        gbLeads = rangeMask64(b, 0xA1, 0xF7);
    const std::uint64_t next = b[64];
    // Bytes 0xA1-0xFE can be leads and trails in both directions. In a run of
    // them, pairs start at the run's first byte and every second byte after.
    const std::uint64_t even = 0x5555555555555555u;
    std::uint64_t starts = high & ~(high << 1);
    // Adding a run's first bit carries through the run and clears it.
    std::uint64_t evenRuns = high & ~(high + (starts & even));
    std::uint64_t leads = (evenRuns & even) | (high & ~evenRuns & ~even);
    // Whether the byte after each one is high (or, below, a low trail).
    std::uint64_t highAfter = high >> 1 | std::uint64_t(next >= 0xA1 && next <= 0xFE) << 63;
    std::uint64_t paired = leads & highAfter;
    std::uint64_t taken;
    if constexpr (Direction::lowTrails) {
        // The last lead of an odd run takes a trail 0x40-0x7E after it.
        std::uint64_t lowAfter = low >> 1 | std::uint64_t(next >= 0x40 && next <= 0x7E) << 63;
        taken = paired | (leads & ~highAfter & lowAfter);
    } else {
        // A lead past 0xF7 is copied alone, which shifts the pairing after it.
        if (paired & ~gbLeads) return false;
        taken = paired;
    }
    block.taken = taken;
    block.length = (taken >> 63) ? 65 : 64;
    return true;
}

// Table positions of the pairs b[p], b[p + 1] for p = 0-63 (right where the
// pair is taken), for sinks that look entries up by position.
template <class Direction>
[[gnu::always_inline]] inline void blockPositions(const unsigned char* b, std::uint16_t pos[Block::size]) {
#if defined(DUVALINE_SSE2)
    for (int k = 0; k < 4; ++k)
        simd::positions<Direction>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k + 1)), pos + 16 * k);
#else
    // The same sums in 16 bits, which compilers vectorise where they can.
    for (int p = 0; p < Block::size; ++p) {
        unsigned lead = b[p], trail = b[p + 1];
        if constexpr (Direction::lowTrails)
            pos[p] = std::uint16_t(157 * lead + trail - (157 * 161 + 64) - (trail > 0xA0 ? 34 : 0));
        else
            pos[p] = std::uint16_t(94 * lead + trail - (94 * 161 + 161));
    }
#endif
}

// Converts a prefix of b[0, n) and returns its length: all of it when
// `atEnd`, else all but a last byte that might lead a pair.
// Sink: code(int16_t entry), byte(unsigned char), and
// block<Direction>(const unsigned char*, const Block&, const int16_t* table) returning
// false to have the block scanned byte by byte instead.
template <class Direction, class Sink>
std::size_t scan(const unsigned char* b, std::size_t n, bool atEnd, const std::int16_t* table, Sink& sink) {
    std::size_t i = 0;
    // One unit byte by byte: a taken pair, or the byte at i alone.
    auto step = [&] {
        std::int32_t pos;
        if (Direction::take(b[i], b[i + 1], pos)) {
            sink.code(table[pos]);
            i += 2;
        } else {
            sink.byte(b[i]);
            ++i;
        }
    };
    Block block;
    while (i + Block::size + 1 <= n) {
        if (readBlock<Direction>(b + i, block) && sink.template block<Direction>(b + i, block, table)) {
            i += std::size_t(block.length);
            continue;
        }
        const std::size_t stop = i + Block::size;
        while (i < stop) step();
    }
    while (i < n) {
        if (i + 1 < n) {
            step();
        } else if (atEnd || b[i] < 0xA1) {
            sink.byte(b[i]);
            ++i;
        } else {
            break;  // a last byte that may lead a pair waits for the next chunk
        }
    }
    return i;
}

}  // namespace basBIG2GB::detail
