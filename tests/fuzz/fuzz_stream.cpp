// The command's streaming loops: a stream cut into arbitrary reads, through
// buffers of any size, gives the output and status of the stream in one
// piece. In one piece, the byte modes give the module's byte forms over the
// whole, and the UTF-8 modes what a plain decoder and the character map give.
//
// Input: the mode (byte % 5: GB2BIG, BIG2GB, UTF-8 GB2BIG, UTF-8 BIG2GB, the
// Big5 check; bit 3: the read after the last cut fails), the buffer size
// (1 to 64 bytes), the number of cut sizes (0-15), the cut sizes (1 to 80
// bytes a read, cycled), then the stream.
#include <cli/stream.h>
#include <cli/utf8_convert.h>
#include <convert/basBIG2GB.h>

#include <algorithm>
#include <cerrno>
#include <functional>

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

struct Run {
    StreamStatus status;
    std::string out;
};

Run convert(Mode mode, CutReader reader, std::size_t bufferSize, unsigned workers) {
    Run run;
    run.status = cli::ConvertStream(
        mode, std::ref(reader),
        [&run](std::string_view bytes) {
            run.out.append(bytes);
            return true;
        },
        bufferSize, workers);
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
    return a.kind == b.kind && a.error == b.error && a.offset == b.offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t modeByte = in.u8();
    const int mode = modeByte % 5;
    const bool fail = modeByte & 8;
    // The byte modes on this thread alone, or in pieces on up to 3 workers.
    const unsigned workers = (modeByte >> 4) % 4;
    const std::size_t bufferSize = 1 + in.u8() % 64;
    const std::size_t cutCount = in.u8() % 16;
    const std::string_view sizes = in.rest().substr(0, cutCount);
    for (std::size_t k = 0; k < sizes.size(); ++k) in.u8();
    const std::string_view stream = in.rest();

    // The whole stream in one read.
    const CutReader whole{stream, {}, false};
    const std::size_t wholeBuffer = std::max<std::size_t>(stream.size(), 1);
    const CutReader cut{stream, sizes, fail};

    if (mode == 4) {
        bool big5 = true;
        StreamStatus s = cli::CheckStream(CutReader(cut), big5, bufferSize);
        const bool expected = basBIG2GB::CheckBIGBytes(stream);
        if (s.kind == StreamStatus::Done) {
            FUZZ_CHECK(big5 == expected, "CheckStream in reads gives CheckBIGBytes of the whole stream");
        } else {
            FUZZ_CHECK(fail && s.kind == StreamStatus::ReadFailed && s.error == EIO, "only a failed read fails");
        }
        return 0;
    }

    const Mode modes[] = {Mode::GB2BIG, Mode::BIG2GB, Mode::Utf8GB2BIG, Mode::Utf8BIG2GB};
    const Mode m = modes[mode];
    // The stream in one piece: the module's byte forms, or the UTF-8
    // converter over the whole stream (each ConvertStream run builds its own
    // converter, which is slow, so the whole stream goes through this one).
    Run one;
    if (m == Mode::GB2BIG || m == Mode::BIG2GB) {
        one.out = m == Mode::GB2BIG ? basBIG2GB::GB2BIGBytes(stream) : basBIG2GB::BIG2GBBytes(stream);
        const Run read = convert(m, whole, wholeBuffer, 0);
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

    const Run pieces = convert(m, cut, bufferSize, workers);
    if (pieces.status.kind == StreamStatus::ReadFailed) {
        FUZZ_CHECK(fail && pieces.status.error == EIO, "only a failed read fails, with its errno");
        FUZZ_CHECK(one.out.compare(0, pieces.out.size(), pieces.out) == 0,
                   "what a failed run wrote is a prefix of the whole output");
        return 0;
    }
    FUZZ_CHECK(sameStatus(pieces.status, one.status),
               "the stream in reads ends as the stream in one piece, ill-formed UTF-8 at the same offset");
    FUZZ_CHECK(pieces.out == one.out, "the stream in reads gives the output of the stream in one piece");
    return 0;
}
