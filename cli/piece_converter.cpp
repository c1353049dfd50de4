/*
 * Turns a piece of a stream into output plus a report of what was lost and on which line, or into
 * a yes/no answer for the Big5 check. Each conversion call takes the library's losses for that
 * call alone, finds their lines within the bytes just used, and merges them into the report kept
 * until takeReport hands it out. Lines are relative to the stretch a report covers, so reports
 * must be merged in stream order, each shifting the next by its line feeds. When counting is
 * switched off, FillLines finds the lines afterwards by reading the stream again.
 */
#include "piece_converter.h"

#include <algorithm>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cli {

namespace {

// The line of a kind's first loss once a later stretch that starts
// `newlines` line feeds in is added.
void mergeLine(const duvaline::Loss& into, std::uint64_t& intoLine, const duvaline::Loss& later,
               std::uint64_t laterLine, std::uint64_t newlines) {
    if (later.count && !into.count) intoLine = newlines + laterLine;
}

// The line, from 1, of a loss first counted in `used` (whose first byte is
// at stream offset `start`); 0 for none.
std::uint64_t lineOf(std::string_view used, std::uint64_t start, const duvaline::Loss& loss, bool utf16) {
    if (!loss.count) return 0;
    const std::uint64_t at = loss.offset > start ? std::min<std::uint64_t>(loss.offset - start, used.size()) : 0;
    return 1 + CountNewlines(used.substr(0, std::size_t(at)), utf16);
}

}  // namespace

std::uint64_t CountNewlines(std::string_view bytes, bool utf16) {
    if (utf16) {
        // U+000A in either byte order (read the other way, U+0A00, which is
        // no character).
        std::uint64_t units = 0;
        // Steps by whole units; an odd byte at the end is ignored.
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
            units += (bytes[k] == '\n' && bytes[k + 1] == 0) || (bytes[k] == 0 && bytes[k + 1] == '\n');
        return units;
    }
    std::uint64_t n = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time into byte counters, summed before they can
    // overflow.
    const __m128i newline = _mm_set1_epi8('\n');
    while (i + 16 <= bytes.size()) {
        __m128i counts = _mm_setzero_si128();
        // A counter byte grows by at most one a round, so 255 rounds are the most it can hold.
        for (int k = 0; k < 255 && i + 16 <= bytes.size(); ++k, i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            // A matching byte compares as 0xFF, that is -1, so subtracting it adds one.
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(b, newline));
        }
        // Adds up each half's eight counters, at most 8 * 255 = 2040, so the low 32 bits of each
        // half hold the whole sum.
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += unsigned(_mm_cvtsi128_si32(sums)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    // The last bytes, fewer than sixteen, or all of them without SSE2.
    return n + std::uint64_t(std::count(bytes.begin() + std::ptrdiff_t(i), bytes.end(), '\n'));
}

void FillLines(LossReport& report,
               const std::function<std::ptrdiff_t(char* data, std::size_t size, std::uint64_t offset)>& readAt,
               bool utf16) {
    struct Kind {
        const duvaline::Loss& loss;
        std::uint64_t& line;
    };
    Kind kinds[] = {{report.losses.noCounterpart, report.noCounterpartLine},
                    {report.losses.outsideSource, report.outsideSourceLine},
                    {report.losses.unencodable, report.unencodableLine},
                    {report.losses.outsideEncoding, report.outsideEncodingLine}};
    std::uint64_t last = 0;
    // Needed besides `last`, since a loss at offset 0 leaves `last` at 0 too.
    bool any = false;
    for (const Kind& k : kinds)
        if (k.loss.count) last = std::max(last, k.loss.offset), any = true;
    if (!any) return;
    constexpr std::size_t kRead = std::size_t(1) << 16;
    alignas(kPageSize) char buffer[kRead];  // reads go to page-aligned destinations
    std::uint64_t at = 0, newlines = 0;
    // Each kind's line once the read has passed its first loss.
    auto settle = [&](std::uint64_t upTo, std::string_view bytes) {
        // `at` and `newlines` must still describe what precedes `bytes`, so this runs before they
        // advance. With `at` 65536, 10 line feeds before it and a loss at 65540 after two more,
        // the line is 13.
        for (const Kind& k : kinds)
            if (k.loss.count && k.loss.offset >= at && k.loss.offset < upTo)
                k.line = 1 + newlines + CountNewlines(bytes.substr(0, std::size_t(k.loss.offset - at)), utf16);
    };
    while (at <= last) {
        // Asks for nothing past the byte at `last`, but includes it, as a loss is settled only
        // when its offset is below the end of the read.
        const std::ptrdiff_t n = readAt(buffer, std::size_t(std::min<std::uint64_t>(kRead, last + 1 - at)), at);
        if (n <= 0) {
            // The file got shorter since (or the read failed): the line
            // feeds counted so far.
            if (n == 0) settle(last + 1, {});
            return;
        }
        const std::string_view bytes(buffer, std::size_t(n));
        settle(at + std::uint64_t(n), bytes);
        newlines += CountNewlines(bytes, utf16);
        at += std::uint64_t(n);
    }
}

// The lines go first, while the counts still tell which kinds had no loss before and `newlines`
// covers the earlier stretch alone.
void LossReport::merge(const LossReport& later) {
    mergeLine(losses.noCounterpart, noCounterpartLine, later.losses.noCounterpart, later.noCounterpartLine, newlines);
    mergeLine(losses.outsideSource, outsideSourceLine, later.losses.outsideSource, later.outsideSourceLine, newlines);
    mergeLine(losses.unencodable, unencodableLine, later.losses.unencodable, later.unencodableLine, newlines);
    mergeLine(losses.outsideEncoding, outsideEncodingLine, later.losses.outsideEncoding, later.outsideEncodingLine,
              newlines);
    losses.merge(later.losses);
    newlines += later.newlines;
}

ConversionPieces::ConversionPieces(const duvaline::Options& options) : converter_(options) {}

std::unique_ptr<PieceConverter> ConversionPieces::fork() const {
    auto fork = std::make_unique<ConversionPieces>(converter_.options());
    fork->countLines_ = countLines_;
    return fork;
}

bool ConversionPieces::lineUnits16() const {
    const duvaline::Encoding from = converter_.from();
    return from == duvaline::Encoding::Utf16 || from == duvaline::Encoding::Utf16Le ||
           from == duvaline::Encoding::Utf16Be;
}

void ConversionPieces::fillLines(LossReport& report,
                                 const std::function<std::ptrdiff_t(char*, std::size_t, std::uint64_t)>& readAt) const {
    FillLines(report, readAt, lineUnits16());
}

PieceConverter::Converted ConversionPieces::convert(std::string_view in, bool atEnd) {
    // Taken before converting, which moves the converter's offset on.
    const std::uint64_t start = converter_.offset();
    // Growing the room drops its old content, so the output of an earlier call must be written or
    // copied by now.
    char* const out = out_.room(converter_.maxOutput(in.size()));
    std::size_t written = 0;
    const duvaline::Converter::Progress p = converter_.convert(in, atEnd, out, written);
    // The losses of this call alone: a kind the report has none of yet had
    // its first one here.
    LossReport found;
    found.losses = converter_.takeLosses();
    const std::string_view used = in.substr(0, p.used);
    const bool utf16 = lineUnits16();
    // Counted even without a loss, because the lines of later pieces are shifted by it.
    if (countLines_) found.newlines = CountNewlines(used, utf16);
    if (found.any() && countLines_) {
        found.noCounterpartLine = lineOf(used, start, found.losses.noCounterpart, utf16);
        found.outsideSourceLine = lineOf(used, start, found.losses.outsideSource, utf16);
        found.unencodableLine = lineOf(used, start, found.losses.unencodable, utf16);
        found.outsideEncodingLine = lineOf(used, start, found.losses.outsideEncoding, utf16);
    }
    report_.losses.merge(found);
    Converted c{p.used, std::string_view(out, written), End::More, {}};
    if (p.status.kind == duvaline::Status::InvalidInput) {
        // Only the first ill-formed place is kept. The output converted before it is still
        // returned, for the caller to write.
        if (!report_.invalid) report_.invalid = p.status.offset;
        c.end = End::Invalid;
    } else if (!p.status) {
        c.end = End::Failed;
        c.failure = p.status;
    }
    return c;
}

PieceReport ConversionPieces::takeReport() { return std::exchange(report_, {}); }

// Each call starts a new check that remembers nothing of the last one, so bytes left over must be
// passed again in front of the next.
PieceConverter::Converted CheckPieces::convert(std::string_view in, bool atEnd) {
    duvaline::Big5Check check;
    const std::size_t used = check.check(in, atEnd);
    report_.big5 = report_.big5 || check.found();
    return {used, {}, check.found() ? End::Decided : End::More, {}};
}

PieceReport CheckPieces::takeReport() { return std::exchange(report_, {}); }

}  // namespace cli
