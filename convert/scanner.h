// The one scanner behind every conversion routine: it walks code page 936
// bytes, hands each taken pair's table entry or each copied byte to a sink,
// and so serves the host-text form and the byte form alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pair.h"

namespace basBIG2GB::detail {

struct GBDirection {
    static bool take(const Pair pair, std::int32_t& pos) {
        pos = GBPos(pair);
        return IsGBCode(pair) && pos >= 0 && pos <= 8177;
    }
};

struct BIG5Direction {
    static bool take(const Pair pair, std::int32_t& pos) {
        pos = BIG5Pos(pair);
        return IsBIG5Code(pair) && pos >= 0 && pos <= 14757;
    }
};

// Converts a prefix of b[0, n) and returns its length: all of it when
// `atEnd`, else all but a last byte that might lead a pair. A byte below 0xA1
// never leads a pair in either direction, so runs of them go to the sink whole.
// Sink: code(int16_t entry), byte(unsigned char), run(const unsigned char*, size_t).
template <class Direction, class Sink>
std::size_t scan(const unsigned char* b, std::size_t n, bool atEnd, const std::int16_t* table, Sink& sink) {
    std::size_t i = 0;
    while (i < n) {
        if (b[i] < 0xA1) {
            std::size_t start = i;
            while (i < n && b[i] < 0xA1) ++i;
            sink.run(b + start, i - start);
            continue;
        }
        if (i + 1 >= n) {
            if (!atEnd) break;
            sink.byte(b[i]);
            ++i;
            continue;
        }
        Pair pair{b[i], b[i + 1]};
        std::int32_t pos;
        if (Direction::take(pair, pos)) {
            sink.code(table[pos]);
            i += 2;
        } else {
            sink.byte(b[i]);
            ++i;
        }
    }
    return i;
}

}  // namespace basBIG2GB::detail
