// What the command's streaming pipeline drives: a converter for one mode that
// converts a piece of a stream, says where a piece may end, and reports what
// it found besides its output. The pipeline gives each worker a converter of
// its own (fork) and merges the pieces' reports in the stream's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace cli {

enum class Mode {
    GB2BIG,      // GB2312 bytes to Big5 bytes, as GB2BIGBytes
    BIG2GB,      // and back, as BIG2GBBytes
    Utf8GB2BIG,  // UTF-8 through the same tables, as Utf8Converter
    Utf8BIG2GB,
    Check,  // no output; whether the stream has a Big5 character, as CheckBIGBytes
};

// What converting found besides the output.
struct PieceReport {
    bool big5 = false;                     // Check: a Big5 character
    std::optional<std::uint64_t> invalid;  // stream offset of the first ill-formed UTF-8 sequence

    // Adds the report of a later stretch of the same stream.
    void merge(const PieceReport& later) {
        big5 = big5 || later.big5;
        if (!invalid) invalid = later.invalid;
    }
};

class PieceConverter {
public:
    virtual ~PieceConverter() = default;

    // A converter of the same mode and tables for another worker, with an
    // empty report. The tables are shared, not built again.
    virtual std::unique_ptr<PieceConverter> fork() const = 0;

    // The most bytes `convert` leaves over when not at the end.
    virtual std::size_t maxHeld() const = 0;

    // The length of the longest prefix of `in` that ends where a piece may
    // end: pieces cut there, each converted with atEnd by a converter of its
    // own (setOffset to the piece's place), give the whole's output and
    // report. 0 when there is none. `in` may be the last bytes of a piece
    // only (a few KiB of it): a cut found there must hold for the whole
    // piece, so a converter whose cuts depend on more of what comes before
    // answers 0 for such a short `in`.
    virtual std::size_t lastCut(std::string_view in) const = 0;

    enum class End {
        More,     // go on with the rest of the stream
        Invalid,  // ill-formed input at in[used]: the stream stops there
        Decided,  // the report holds the answer for the whole stream: read no more
    };
    struct Converted {
        std::size_t used = 0;     // bytes of `in` converted
        std::string_view output;  // their output, in the converter's own buffer until its next call
        End end = End::More;
    };

    // Converts a prefix of `in`. Unless `atEnd`, the bytes a later chunk
    // could change are left over (at most maxHeld()): pass them again in
    // front of the next chunk. What it finds goes to the report, with stream
    // offsets counted from setOffset's, which advances by `used`.
    virtual Converted convert(std::string_view in, bool atEnd) = 0;

    virtual void setOffset(std::uint64_t offset) = 0;

    // The report since the last call, which starts a new one.
    virtual PieceReport takeReport() = 0;
};

// The converter of a mode over the module's tables as they are now (loading
// them first when DataReady is false; while they can't load, the
// conversions copy their input, as the module does).
std::unique_ptr<PieceConverter> MakePieceConverter(Mode mode);

}  // namespace cli
