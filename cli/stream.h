// The streaming loops of the command: one input stream in fixed-size reads,
// converted or checked exactly as its converter does it over the whole
// stream, however the reads cut it, on this thread or in pieces on several.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>

#include "piece_converter.h"

namespace cli {

// Fills up to `size` bytes at `data`; returns how many, 0 at the end of the
// input, or -1 with errno set on failure.
using Reader = std::function<std::ptrdiff_t(char* data, std::size_t size)>;

// Fills up to `size` bytes at `data` from `offset` in the input; returns
// how many, 0 at the end of the input, or -1 with errno set on failure.
using PositionalReader = std::function<std::ptrdiff_t(char* data, std::size_t size, std::uint64_t offset)>;

// Writes all of `bytes`; false with errno set on failure.
using Writer = std::function<bool(std::string_view bytes)>;

inline constexpr std::size_t kBufferSize = std::size_t(1) << 18;

// What the workers' buffers (each one's input piece and its output) may take
// together, whatever their number and the output's width.
inline constexpr std::size_t kMemoryBudget = std::size_t(8) << 20;

// Pieces come from reads no shorter than this (or bufferSize, when shorter)
// before there are fewer workers to keep within the budget.
inline constexpr std::size_t kShortestPieceRead = std::size_t(64) << 10;

struct StreamStatus {
    enum Kind { Done, ReadFailed, WriteFailed, InvalidUtf8, OutOfMemory, Failed };
    Kind kind = Done;
    int error = 0;             // errno of a failed read or write
    duvaline::Status failure;  // Failed: why the converter stopped
    std::uint64_t offset = 0;  // InvalidUtf8: offset in the stream of the ill-formed sequence
    bool big5 = false;         // the check: the stream has a Big5 character
    LossReport losses;         // what the output written lost
};

struct StreamOptions {
    // Bytes a read asks for (at least 1).
    std::size_t bufferSize = kBufferSize;
    // 0: the stream goes through one buffer on this thread. N: in pieces on N
    // threads, this one among them (1 starts no thread), each worker reading,
    // converting and writing its own pieces in the stream's order.
    unsigned workers = 0;
    // With workers, the first bytes of a stream of unknown length, up to
    // this many, go through one buffer on this thread; a stream known to be
    // shorter goes through it whole.
    std::uint64_t parallelFrom = 0;
    // The most bytes the workers' buffers take together: with many workers,
    // or an output wider than its input, pieces come from shorter reads
    // (down to kShortestPieceRead), then fewer workers start.
    std::size_t memoryBudget = kMemoryBudget;
    // Seconds of work a worker must have to start, 0 for no such bound: for
    // a stream of known length read at offsets, the first piece, converted
    // on this thread alone, tells how long the rest takes on one, and no more
    // workers start than give each this much (a worker's start, its buffers
    // and hand-overs cost about the same however little it converts).
    double workerSpan = 0;
};

inline constexpr std::uint64_t kUnknownLength = std::numeric_limits<std::uint64_t>::max();

// Converts streams one after the other with the same converter and buffers.
class StreamConverter {
public:
    explicit StreamConverter(std::unique_ptr<PieceConverter> converter, const StreamOptions& options = {});
    ~StreamConverter();
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // Options for the runs to come.
    void setOptions(const StreamOptions& options);

    // Converts the stream from `read` to `write`: the bytes written are the
    // converter's output for the whole stream, the status says how it ended.
    // Ill-formed UTF-8 stops the run after the output for everything before
    // it has been written; a Check run reads no further than the piece with
    // the first Big5 character. `length`, when known, is the stream's (so
    // that a short one starts no thread, and no more workers start than it
    // has pieces). Memory is a few buffers of about bufferSize a worker,
    // whatever the stream's length, and within options.memoryBudget for
    // all the workers together. Reads go to page-aligned destinations.
    StreamStatus run(const Reader& read, const Writer& write, std::uint64_t length = kUnknownLength);

    // The same for an input that can also be read at any offset (a regular
    // file): the pieces are then read by all the workers at once, each
    // piece's read in the stream's order only for the last page, where the
    // piece is cut. `read` serves when the stream goes through one buffer.
    StreamStatus run(const Reader& read, const PositionalReader& readAt, const Writer& write, std::uint64_t length);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reader and Writer over a file descriptor (retrying interrupted calls and
// short writes); a PositionalReader over one whose offset 0 is `start` in the
// file, leaving the descriptor's own offset alone.
Reader FdReader(int fd);
PositionalReader FdPositionalReader(int fd, std::uint64_t start);
Writer FdWriter(int fd);

}  // namespace cli
