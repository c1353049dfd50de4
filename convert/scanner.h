// The one scanner behind every conversion routine: it walks code page 936
// bytes, hands each taken pair's table entry or each copied byte to a sink,
// and so serves the host-text form and the byte form alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grid.h"

namespace basBIG2GB::detail {

// Converts a prefix of b[0, n) and returns its length: all of it when
// `atEnd`, else all but a last byte that might lead a pair. Direction is the
// grid of the table, grid::Gb or grid::Big5.
// Sink: code(int16_t entry), byte(unsigned char), and
// block<Direction>(const unsigned char*, const grid::Block&, const int16_t* table) returning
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
    grid::Block block;
    while (i + grid::Block::size + 1 <= n) {
        if (grid::readBlock<Direction>(b + i, block) && sink.template block<Direction>(b + i, block, table)) {
            i += std::size_t(block.length);
            continue;
        }
        const std::size_t stop = i + grid::Block::size;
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
