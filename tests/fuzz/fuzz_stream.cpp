// The command's streaming loops: a stream cut into arbitrary reads, through
// buffers of any size, on one thread or in pieces on up to three workers,
// gives the output, the status and the losses of the library's conversion of
// the whole stream in one piece (and the check the module's CheckBIGBytes of
// the whole), in every mode the command has: by phrase and by character,
// between GB2312, GBK, Big5 and UTF-8.
//
// Input: the mode (byte % 12, see kModes); the way (bits 0-1: workers, 0 to
// 3; bit 2: the read after the last cut fails; bits 3-4: where a stream of
// unknown length goes on in pieces: at once, after 1, 50 or 500 bytes; bit
// 5: the pieces are read at offsets, as a file's are); the buffer size (1 to
// 64 bytes); the number of cut sizes (0-15); the cut sizes (1 to 80 bytes a
// read, cycled); then the stream.
#include <cli/piece_converter.h>
#include <cli/stream.h>
#include <convert/basBIG2GB.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "fuzz_support.h"

namespace {

using cli::StreamStatus;
using duvaline::Direction;
using duvaline::Encoding;
using duvaline::Missing;
using duvaline::Options;

// The conversions, and the check (nothing).
const std::optional<Options> kModes[] = {
    Options{Direction::ToTraditional, {}, {}},                                 // gb2big
    Options{Direction::ToTraditional, {}, {}, true},                           // gb2big --by-character
    Options{Direction::ToSimplified, {}, {}},                                  // big2gb
    Options{Direction::ToSimplified, {}, {}, true},                            // big2gb --by-character
    Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8},         // gb2big --utf8
    Options{Direction::ToSimplified, Encoding::Utf8, Encoding::Utf8, true},    // big2gb --utf8 --by-character
    Options{Direction::ToTraditional, Encoding::Gbk, Encoding::Utf8},          // gb2big --from gbk --to utf-8
    Options{Direction::ToSimplified, Encoding::Big5, Encoding::Utf8},          // big2gb --to utf-8
    Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Big5},         // gb2big --from utf-8
    Options{Direction::ToSimplified, Encoding::Utf8, Encoding::Gb2312, false,  // big2gb --from utf-8
            Missing::Spaces},
    Options{Direction::ToTraditional, Encoding::Gbk, Encoding::Big5},  // gb2big --from gbk
    std::nullopt,                                                      // check
};

// Serves `stream` in reads of the cut sizes (never more than asked for);
// with `failAfterCuts`, the read after one round of cuts fails with EIO.
struct CutReader {
    std::string_view stream;
    std::string_view sizes;  // empty: each read gets all it asks for
    bool failAfterCuts = false;
    std::size_t pos = 0, reads = 0;

    std::ptrdiff_t operator()(char* data, std::size_t room) {
        if (failAfterCuts && reads == sizes.size()) {
            errno = EIO;
            return -1;
        }
        std::size_t want = sizes.empty() ? room : 1 + static_cast<unsigned char>(sizes[reads % sizes.size()]) % 80;
        ++reads;
        std::size_t n = std::min({want, room, stream.size() - pos});
        std::copy_n(stream.data() + pos, n, data);
        pos += n;
        return std::ptrdiff_t(n);
    }
};

// The same stream read at offsets, from any thread: each read gets at most
// the next cut size; with `failAfterCuts`, reads fail from the read after
// one round of cuts on.
struct CutPositionalReader {
    std::string_view stream;
    std::string_view sizes;
    bool failAfterCuts = false;
    std::shared_ptr<std::atomic<std::size_t>> reads = std::make_shared<std::atomic<std::size_t>>(0);

    std::ptrdiff_t operator()(char* data, std::size_t room, std::uint64_t offset) const {
        const std::size_t k = (*reads)++;
        if (failAfterCuts && k >= sizes.size()) {
            errno = EIO;
            return -1;
        }
        if (offset >= stream.size()) return 0;
        std::size_t want = sizes.empty() ? room : 1 + static_cast<unsigned char>(sizes[k % sizes.size()]) % 80;
        std::size_t n = std::min({want, room, stream.size() - std::size_t(offset)});
        std::copy_n(stream.data() + offset, n, data);
        return std::ptrdiff_t(n);
    }
};

struct Run {
    StreamStatus status;
    std::string out;
};

std::unique_ptr<cli::PieceConverter> converterFor(const std::optional<Options>& mode) {
    if (!mode) return std::make_unique<cli::CheckPieces>();
    return std::make_unique<cli::ConversionPieces>(*mode);
}

Run convert(const std::optional<Options>& mode, CutReader reader, const cli::StreamOptions& options,
            const CutPositionalReader* positional = nullptr) {
    Run run;
    cli::StreamConverter converter(converterFor(mode), options);
    const cli::Writer write = [&run](std::string_view bytes) {
        run.out.append(bytes);
        return true;
    };
    run.status = positional ? converter.run(std::ref(reader), *positional, write, reader.stream.size())
                            : converter.run(std::ref(reader), write);
    return run;
}

bool sameLoss(const duvaline::Loss& a, const duvaline::Loss& b) {
    return a.count == b.count &&
           (a.count == 0 || (a.offset == b.offset && a.character == b.character && a.input() == b.input()));
}

bool sameLosses(const duvaline::Losses& a, const duvaline::Losses& b) {
    return sameLoss(a.noCounterpart, b.noCounterpart) && sameLoss(a.outsideSource, b.outsideSource) &&
           sameLoss(a.unencodable, b.unencodable);
}

// A run whose stream is read again at offsets to count its losses' lines
// leaves a line unknown (0) where that read fails (`linesMayFail`).
bool sameStatus(const StreamStatus& a, const StreamStatus& b, bool linesMayFail = false) {
    auto sameLine = [&](std::uint64_t x, std::uint64_t y) { return x == y || (linesMayFail && x == 0); };
    return a.kind == b.kind && a.error == b.error && a.offset == b.offset && a.big5 == b.big5 &&
           sameLosses(a.losses.losses, b.losses.losses) &&
           sameLine(a.losses.noCounterpartLine, b.losses.noCounterpartLine) &&
           sameLine(a.losses.outsideSourceLine, b.losses.outsideSourceLine) &&
           sameLine(a.losses.unencodableLine, b.losses.unencodableLine);
}

// Whether a loss's bytes are the input's at its offset, one to four of them.
bool bytesAreInput(std::string_view stream, const duvaline::Loss& loss) {
    if (!loss.count) return loss.input().empty();
    return !loss.input().empty() && loss.offset < stream.size() &&
           stream.substr(std::size_t(loss.offset), loss.input().size()) == loss.input();
}

// The line of the first loss of a kind: one more than the line feeds before
// it; 0 for none.
std::uint64_t lineAt(std::string_view stream, const duvaline::Loss& loss) {
    return loss.count
               ? 1 + std::uint64_t(std::count(stream.begin(), stream.begin() + std::ptrdiff_t(loss.offset), '\n'))
               : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::optional<Options>& mode = kModes[in.u8() % std::size(kModes)];
    const std::uint8_t wayByte = in.u8();
    const unsigned workers = wayByte & 3;
    const bool fail = wayByte & 4;
    const std::uint64_t parallelFrom = std::uint64_t(std::array{0, 1, 50, 500}[wayByte >> 3 & 3]);
    const bool positional = wayByte & 32;
    const std::size_t bufferSize = 1 + in.u8() % 64;
    const std::size_t cutCount = in.u8() % 16;
    const std::string_view sizes = in.rest().substr(0, cutCount);
    for (std::size_t k = 0; k < sizes.size(); ++k) in.u8();
    const std::string_view stream = in.rest();

    // The whole stream in one read.
    const CutReader whole{stream, {}, false};
    const std::size_t wholeBuffer = std::max<std::size_t>(stream.size(), 1);
    const CutReader cut{stream, sizes, fail};

    // The stream in one piece: the library's conversion of the whole, or the
    // module's check.
    Run one;
    if (!mode) {
        one.status.big5 = basBIG2GB::CheckBIGBytes(stream);
    } else {
        const duvaline::Result r = duvaline::Convert(stream, *mode);
        FUZZ_CHECK(r.status || r.status.kind == duvaline::Status::InvalidInput, "a conversion converts");
        one.out = r.text;
        if (!r.status) {
            one.status.kind = StreamStatus::InvalidUtf8;
            one.status.offset = r.status.offset;
        }
        one.status.losses.losses = r.losses;
        for (const duvaline::Loss* l : {&r.losses.noCounterpart, &r.losses.outsideSource, &r.losses.unencodable})
            FUZZ_CHECK(bytesAreInput(stream, *l), "a loss's bytes are the input's");
        one.status.losses.noCounterpartLine = lineAt(stream, r.losses.noCounterpart);
        one.status.losses.outsideSourceLine = lineAt(stream, r.losses.outsideSource);
        one.status.losses.unencodableLine = lineAt(stream, r.losses.unencodable);
        if (mode->byCharacter && !mode->from) {
            // By character in the legacy pair: the module's byte forms.
            FUZZ_CHECK(one.out == (mode->direction == Direction::ToTraditional ? basBIG2GB::GB2BIGBytes(stream)
                                                                               : basBIG2GB::BIG2GBBytes(stream)),
                       "by character, the legacy pair is the module's byte form");
        }
    }
    const Run read = convert(mode, whole, {wholeBuffer, 0, 0});
    FUZZ_CHECK(sameStatus(read.status, one.status), "the stream in one read ends as the whole, with its losses");
    FUZZ_CHECK(read.out == one.out, "the stream in one read gives the output of the whole");

    // In reads of the cut sizes: on one thread in one buffer, and in pieces
    // on the workers.
    const Run sequential = convert(mode, cut, {bufferSize, 0, 0});
    const CutPositionalReader atOffsets{stream, sizes, fail};
    const Run pieces = convert(mode, cut, {bufferSize, workers, parallelFrom}, positional ? &atOffsets : nullptr);
    for (const Run* run : {&sequential, &pieces}) {
        if (run->status.kind == StreamStatus::ReadFailed) {
            FUZZ_CHECK(fail && run->status.error == EIO, "only a failed read fails, with its errno");
            FUZZ_CHECK(one.out.compare(0, run->out.size(), run->out) == 0,
                       "what a failed run wrote is a prefix of the whole output");
            continue;
        }
        FUZZ_CHECK(sameStatus(run->status, one.status, run == &pieces && positional && fail),
                   "the stream in reads ends as the stream in one piece, with the same losses, ill-formed UTF-8 at "
                   "the same offset");
        FUZZ_CHECK(run->out == one.out, "the stream in reads gives the output of the stream in one piece");
    }
    return 0;
}
