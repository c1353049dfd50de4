// What the command's streaming pipeline drives: a converter that converts a
// piece of a stream, says where a piece may end, and reports what it found
// besides its output. The pipeline gives each worker a converter of its own
// (fork) and merges the pieces' reports in the stream's order. The
// converters here are the library's (duvaline/duvaline.h): a conversion with
// any options, and the Big5 check.
#pragma once

#include <duvaline/duvaline.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page_buffer.h"

namespace cli {

// What a stream lost, by kind (each first loss with its input bytes, as
// the library gives them), and the line each first one is on.
struct LossReport {
    duvaline::Losses losses;
    // The line of each kind's first loss, from 1, in the stretch of the
    // stream the report covers (0 for none), and the line feeds in that
    // stretch; all 0 where the converter was told not to count them
    // (countLines), which FillLines makes good for the whole stream.
    std::uint64_t noCounterpartLine = 0, outsideSourceLine = 0, unencodableLine = 0, outsideEncodingLine = 0;
    std::uint64_t newlines = 0;

    bool any() const { return losses.any(); }
    // Adds the report of a later stretch of the same stream.
    void merge(const LossReport& later);
};

// The line feeds in `bytes`: bytes 0x0A, or in UTF-16 (`utf16`, `bytes`
// starting at a unit) units U+000A.
std::uint64_t CountNewlines(std::string_view bytes, bool utf16 = false);

// Sets the lines of a whole stream's report from the stream itself, read
// again from its start by `readAt(data, size, offset)` (how many bytes it
// read, 0 at the end, -1 on failure) only as far as the last kind's first
// loss: counting line feeds is then paid only where a loss is reported. A
// line whose read fails stays 0. `utf16` as for CountNewlines.
void FillLines(LossReport& report,
               const std::function<std::ptrdiff_t(char* data, std::size_t size, std::uint64_t offset)>& readAt,
               bool utf16 = false);

// What converting found besides the output.
struct PieceReport {
    bool big5 = false;                     // the check: a Big5 character
    std::optional<std::uint64_t> invalid;  // stream offset of the first ill-formed UTF-8 sequence
    LossReport losses;

    // Adds the report of a later stretch of the same stream.
    void merge(const PieceReport& later) {
        big5 = big5 || later.big5;
        if (!invalid) invalid = later.invalid;
        losses.merge(later.losses);
    }
};

class PieceConverter {
public:
    virtual ~PieceConverter() = default;

    // A converter of the same kind and options for another worker, with an
    // empty report. The tables are shared, not built again.
    virtual std::unique_ptr<PieceConverter> fork() const = 0;

    // The most bytes `convert` leaves over when not at the end.
    virtual std::size_t maxHeld() const = 0;

    // The room its output takes for `n` bytes of input (at most 4n + 64, the
    // library's bound, unless it knows better).
    virtual std::size_t outputRoom(std::size_t n) const { return 4 * n + 64; }

    // Makes the output's room for pieces of up to `n` bytes now, once, rather
    // than in steps as the pieces grow, with the pages of an output as long
    // as its input mapped at once. Throws std::bad_alloc.
    virtual void reserve(std::size_t) {}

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
        Failed,   // the converter stopped for `failure` (out of memory, say)
    };
    struct Converted {
        std::size_t used = 0;     // bytes of `in` converted
        std::string_view output;  // their output, in the converter's own buffer until its next call
        End end = End::More;
        duvaline::Status failure;  // End::Failed: why
    };

    // Converts a prefix of `in`. Unless `atEnd`, the bytes a later chunk
    // could change are left over (at most maxHeld()): pass them again in
    // front of the next chunk. What it finds goes to the report, with stream
    // offsets counted from setOffset's, which advances by `used`. Throws
    // std::bad_alloc when memory for its output runs out.
    virtual Converted convert(std::string_view in, bool atEnd) = 0;

    virtual void setOffset(std::uint64_t offset) = 0;

    // Whether the reports give the lines of losses (they do unless told not
    // to; forks take this setting). A stream that can be read again leaves
    // them to FillLines.
    virtual void countLines(bool) {}
    // FillLines for a report of this converter's stream.
    virtual void fillLines(LossReport&, const std::function<std::ptrdiff_t(char*, std::size_t, std::uint64_t)>&) const {
    }

    // The report since the last call, which starts a new one.
    virtual PieceReport takeReport() = 0;
};

// A conversion through duvaline::Converter with the given options; its
// output is the library's for the whole stream.
class ConversionPieces final : public PieceConverter {
public:
    explicit ConversionPieces(const duvaline::Options& options);

    // The library's converter, for what it says of itself (status, the
    // options resolved, its road).
    const duvaline::Converter& converter() const { return converter_; }

    std::unique_ptr<PieceConverter> fork() const override;
    std::size_t maxHeld() const override { return duvaline::kMaxHeld; }
    std::size_t outputRoom(std::size_t n) const override { return converter_.maxOutput(n); }
    void reserve(std::size_t n) override {
        out_.room(outputRoom(n));
        out_.populate(n);
    }
    std::size_t lastCut(std::string_view in) const override { return converter_.lastCut(in); }
    Converted convert(std::string_view in, bool atEnd) override;
    void setOffset(std::uint64_t offset) override { converter_.setOffset(offset); }
    void countLines(bool on) override { countLines_ = on; }
    void fillLines(LossReport& report,
                   const std::function<std::ptrdiff_t(char*, std::size_t, std::uint64_t)>& readAt) const override;
    PieceReport takeReport() override;

private:
    // Whether the input's line feeds are UTF-16 units U+000A.
    bool lineUnits16() const;

    duvaline::Converter converter_;
    bool countLines_ = true;
    PageBuffer out_;
    PieceReport report_;
};

// The Big5 check (duvaline::Big5Check): no output; decided at the first
// Big5 character.
class CheckPieces final : public PieceConverter {
public:
    std::unique_ptr<PieceConverter> fork() const override { return std::make_unique<CheckPieces>(); }
    std::size_t maxHeld() const override { return 1; }
    std::size_t outputRoom(std::size_t) const override { return 0; }
    std::size_t lastCut(std::string_view in) const override { return duvaline::Big5Check::lastCut(in); }
    Converted convert(std::string_view in, bool atEnd) override;
    void setOffset(std::uint64_t) override {}
    PieceReport takeReport() override;

private:
    PieceReport report_;
};

}  // namespace cli
