// The command's streaming loops: a stream cut into arbitrary reads, through
// buffers of any size, gives the output and status of the stream in one
// piece. In one piece, the byte modes give the module's byte forms over the
// whole, and the UTF-8 modes what a plain decoder and the character map give.
//
// In pieces on several workers, every mode gives what it gives on one
// thread in one buffer, a stream of unknown length switching to pieces
// part-way included.
//
// Input: the mode (byte % 5: GB2BIG, BIG2GB, UTF-8 GB2BIG, UTF-8 BIG2GB, the
// Big5 check; bit 3: the read after the last cut fails; bits 4-5: workers,
// 0 to 3; bits 6-7: where a stream of unknown length goes on in pieces: at
// once, after 1, 50 or 500 bytes), the buffer size (1 to 64 bytes; bit 6:
// the pieces are read at offsets, as a file's are), the number of cut sizes
// (0-15), the cut sizes (1 to 80 bytes a read, cycled), then the stream.
#include <cli/stream.h>
#include <cli/utf8_convert.h>
#include <convert/basBIG2GB.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

#include "fuzz_support.h"

namespace {

using cli::Mode;
using cli::StreamStatus;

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

// The converter of each mode, built once (the UTF-8 ones build a map of
// every character, which is slow) and forked for each run.
const cli::PieceConverter& prototype(Mode mode) {
    static const std::unique_ptr<cli::PieceConverter> converters[] = {
        cli::MakePieceConverter(Mode::GB2BIG), cli::MakePieceConverter(Mode::BIG2GB),
        cli::MakePieceConverter(Mode::Utf8GB2BIG), cli::MakePieceConverter(Mode::Utf8BIG2GB),
        cli::MakePieceConverter(Mode::Check)};
    return *converters[int(mode)];
}

Run convert(Mode mode, CutReader reader, const cli::StreamOptions& options,
            const CutPositionalReader* positional = nullptr) {
    Run run;
    cli::StreamConverter converter(prototype(mode).fork(), options);
    const cli::Writer write = [&run](std::string_view bytes) {
        run.out.append(bytes);
        return true;
    };
    run.status = positional ? converter.run(std::ref(reader), *positional, write, reader.stream.size())
                            : converter.run(std::ref(reader), write);
    return run;
}

// UTF-8 decoded by Unicode's table of well-formed byte sequences: the
// characters of the longest well-formed prefix, and whether the stream ends
// there (else an ill-formed sequence starts at `end`).
struct Utf8 {
    std::u32string chars;
    std::size_t end = 0;
    bool wellFormed = true;
};
Utf8 decodeUtf8(std::string_view s) {
    Utf8 r;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    while (r.end < s.size()) {
        const unsigned b0 = at(r.end);
        // Length by the lead byte (0: no lead), and the range of the second byte.
        const std::size_t len = b0 < 0x80                  ? 1
                                : b0 >= 0xC2 && b0 <= 0xDF ? 2
                                : b0 >= 0xE0 && b0 <= 0xEF ? 3
                                : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                           : 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
        bool ok = len > 0 && r.end + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned b = at(r.end + k);
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (!ok) {
            r.wellFormed = false;
            return r;
        }
        char32_t c = len == 1 ? b0 : len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
        for (std::size_t k = 1; k < len; ++k) c = c << 6 | (at(r.end + k) & 0x3F);
        r.chars.push_back(c);
        r.end += len;
    }
    return r;
}

std::string encodeUtf8(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool sameStatus(const StreamStatus& a, const StreamStatus& b) {
    return a.kind == b.kind && a.error == b.error && a.offset == b.offset && a.big5 == b.big5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t modeByte = in.u8();
    const int mode = modeByte % 5;
    const bool fail = modeByte & 8;
    const unsigned workers = (modeByte >> 4) % 4;
    const std::uint64_t parallelFrom = std::uint64_t(std::array{0, 1, 50, 500}[modeByte >> 6]);
    const std::uint8_t bufferByte = in.u8();
    const std::size_t bufferSize = 1 + bufferByte % 64;
    const bool positional = bufferByte & 64;
    const std::size_t cutCount = in.u8() % 16;
    const std::string_view sizes = in.rest().substr(0, cutCount);
    for (std::size_t k = 0; k < sizes.size(); ++k) in.u8();
    const std::string_view stream = in.rest();

    // The whole stream in one read.
    const CutReader whole{stream, {}, false};
    const std::size_t wholeBuffer = std::max<std::size_t>(stream.size(), 1);
    const CutReader cut{stream, sizes, fail};

    const Mode modes[] = {Mode::GB2BIG, Mode::BIG2GB, Mode::Utf8GB2BIG, Mode::Utf8BIG2GB, Mode::Check};
    const Mode m = modes[mode];
    // The stream in one piece: the module's byte forms, or the UTF-8
    // converter over the whole stream.
    Run one;
    if (m == Mode::Check) {
        one.status.big5 = basBIG2GB::CheckBIGBytes(stream);
        const Run read = convert(m, whole, {wholeBuffer, 0, 0});
        FUZZ_CHECK(read.status.kind == StreamStatus::Done && read.out.empty(), "a check always ends, writing nothing");
        FUZZ_CHECK(read.status.big5 == one.status.big5, "the stream in one read gives CheckBIGBytes of the whole");
    } else if (m == Mode::GB2BIG || m == Mode::BIG2GB) {
        one.out = m == Mode::GB2BIG ? basBIG2GB::GB2BIGBytes(stream) : basBIG2GB::BIG2GBBytes(stream);
        const Run read = convert(m, whole, {wholeBuffer, 0, 0});
        FUZZ_CHECK(read.status.kind == StreamStatus::Done, "a byte stream always converts");
        FUZZ_CHECK(read.out == one.out, "the stream in one read gives the byte form's output");
    } else {
        // The tables never change here, so one converter a direction serves.
        static const cli::Utf8Converter toBIG5(cli::Direction::GB2BIG), toGB(cli::Direction::BIG2GB);
        const cli::Utf8Converter& converter = m == Mode::Utf8GB2BIG ? toBIG5 : toGB;
        auto r = converter.convert(stream, true, one.out);
        if (r.invalid) one.status = {StreamStatus::InvalidUtf8, 0, r.used};
        // Against a plain decoder: the same well-formed prefix, each of its
        // characters replaced by its counterpart (ASCII by itself).
        const Utf8 plain = decodeUtf8(stream);
        FUZZ_CHECK(r.invalid == !plain.wellFormed && (!r.invalid || r.used == plain.end),
                   "ill-formed UTF-8 is found where the first ill-formed sequence starts");
        std::u32string mapped;
        for (char32_t c : plain.chars) {
            FUZZ_CHECK(c >= 0x80 || converter.map(c) == c, "ASCII passes through");
            mapped.push_back(converter.map(c));
        }
        FUZZ_CHECK(one.out == encodeUtf8(mapped), "each character of the stream becomes its counterpart");
    }

    // In reads of the cut sizes: on one thread in one buffer, and in pieces
    // on the workers.
    const Run sequential = convert(m, cut, {bufferSize, 0, 0});
    const CutPositionalReader atOffsets{stream, sizes, fail};
    const Run pieces = convert(m, cut, {bufferSize, workers, parallelFrom}, positional ? &atOffsets : nullptr);
    for (const Run* run : {&sequential, &pieces}) {
        if (run->status.kind == StreamStatus::ReadFailed) {
            FUZZ_CHECK(fail && run->status.error == EIO, "only a failed read fails, with its errno");
            FUZZ_CHECK(one.out.compare(0, run->out.size(), run->out) == 0,
                       "what a failed run wrote is a prefix of the whole output");
            continue;
        }
        FUZZ_CHECK(sameStatus(run->status, one.status),
                   "the stream in reads ends as the stream in one piece, ill-formed UTF-8 at the same offset");
        FUZZ_CHECK(run->out == one.out, "the stream in reads gives the output of the stream in one piece");
    }
    return 0;
}
