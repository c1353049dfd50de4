// The streaming converter held against the whole input in one call, in every
// combination of options: cut anywhere, given to feed in chunks, or cut at
// lastCut and converted in pieces, the output, the status and the losses are
// those of the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "facade_support.h"

namespace {

using duvaline::Converter;
using duvaline::Loss;
using duvaline::Losses;
using duvaline::Options;
using duvaline::Status;
using namespace facade_test_support;

struct Outcome {
    std::string out;
    Status status;
    Losses losses;
};

void expectSame(const Outcome& expected, const Outcome& actual, const std::string& context) {
    EXPECT_EQ(expected.out, actual.out) << context << ", first difference at "
                                        << firstDifference(expected.out, actual.out);
    EXPECT_EQ(expected.status.kind, actual.status.kind) << context;
    EXPECT_EQ(expected.status.offset, actual.status.offset) << context;
    auto same = [&](const Loss& e, const Loss& a, const char* kind) {
        EXPECT_EQ(e.count, a.count) << context << ", " << kind;
        EXPECT_EQ(e.offset, a.offset) << context << ", " << kind;
        EXPECT_EQ(e.character, a.character) << context << ", " << kind;
    };
    same(expected.losses.noCounterpart, actual.losses.noCounterpart, "no counterpart");
    same(expected.losses.outsideSource, actual.losses.outsideSource, "outside the source set");
    same(expected.losses.unencodable, actual.losses.unencodable, "unencodable");
}

Outcome whole(const Options& o, const std::string& in) {
    duvaline::Result r = duvaline::Convert(in, o);
    return {r.text, r.status, r.losses};
}

// Chunks of 1 to maxCut bytes, each passed after what the last call left
// over, into buffers of exactly maxOutput bytes.
Outcome inChunks(const Options& o, const std::string& in, std::mt19937& rng, std::size_t maxCut,
                 const std::string& context) {
    Converter c(o);
    Outcome r;
    std::string held;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t take = std::min<std::size_t>(1 + rng() % maxCut, in.size() - pos);
        held.append(in, pos, take);
        pos += take;
        const bool atEnd = pos == in.size();
        std::vector<char> buffer(c.maxOutput(held.size()));
        std::size_t written = 0;
        Converter::Progress p = c.convert(held, atEnd, buffer.data(), written);
        EXPECT_LE(written, buffer.size()) << context;
        r.out.append(buffer.data(), written);
        if (!p.status) {
            r.status = p.status;
            EXPECT_EQ(c.offset(), p.status.offset) << context << ": the error's offset is where the converter stopped";
            break;
        }
        held.erase(0, p.used);
        if (atEnd) {
            EXPECT_EQ(0u, held.size()) << context << ": everything is used at the end";
            break;
        }
        EXPECT_GE(duvaline::kMaxHeld, held.size()) << context;
    }
    r.losses = c.losses();
    return r;
}

Outcome fed(const Options& o, const std::string& in, std::mt19937& rng) {
    Converter c(o);
    Outcome r;
    for (std::size_t pos = 0; pos < in.size() && r.status;) {
        const std::size_t take = std::min<std::size_t>(1 + rng() % 300, in.size() - pos);
        r.out += c.feed(std::string_view(in).substr(pos, take), &r.status);
        pos += take;
    }
    if (r.status) r.out += c.finish(&r.status);
    r.losses = c.losses();
    return r;
}

// Pieces ending where lastCut says, within windows of about `window` bytes,
// each converted whole by a converter of its own.
Outcome inPieces(const Options& o, const std::string& in, std::size_t window) {
    const Converter probe(o);
    Outcome r;
    for (std::size_t pos = 0; pos < in.size();) {
        std::size_t length = in.size() - pos;
        for (std::size_t w = window; w < in.size() - pos; w *= 2) {
            if (std::size_t cut = probe.lastCut(std::string_view(in).substr(pos, w))) {
                length = cut;
                break;
            }
        }
        Converter c(o);
        c.setOffset(pos);
        Converter::Progress p = c.convert(std::string_view(in).substr(pos, length), true, r.out);
        r.losses.merge(c.losses());
        if (!p.status) {
            r.status = p.status;
            break;
        }
        pos += length;
    }
    return r;
}

std::string inputFor(const Options& o, std::size_t n, std::mt19937& rng) {
    if (*o.from == duvaline::Encoding::Utf8) return randomUtf8(n, rng, rng() % 2);
    return randomBytes(n, rng);
}

TEST(converter_test, chunks_cut_anywhere_give_the_whole_output_status_and_losses) {
    std::mt19937 rng(1);
    for (const Options& o : allOptions()) {
        for (std::size_t size : {0u, 1u, 5u, 100u, 3000u}) {
            const std::string in = inputFor(o, size, rng);
            const Outcome expected = whole(o, in);
            const std::string context = describe(o) + ", " + std::to_string(size) + " bytes";
            for (std::size_t maxCut : {1u, 7u, 64u}) {
                expectSame(expected, inChunks(o, in, rng, maxCut, context),
                           context + ", chunks up to " + std::to_string(maxCut));
            }
            expectSame(expected, fed(o, in, rng), context + ", fed");
        }
    }
}

TEST(converter_test, pieces_cut_at_lastCut_convert_as_the_whole) {
    std::mt19937 rng(2);
    for (const Options& o : allOptions()) {
        const std::string in = inputFor(o, 20000, rng);
        const Outcome expected = whole(o, in);
        for (std::size_t window : {16u, 1000u}) {
            expectSame(expected, inPieces(o, in, window), describe(o) + ", windows of " + std::to_string(window));
        }
    }
}

// Text of many thousand units with phrases and losses: long runs of source
// characters (one longer than the phrase layer is given at once), between
// stretches of ASCII, short and long, and of characters outside the source
// set, and an invalid byte near its end now and then.
std::string longText(std::mt19937& rng) {
    static const char* const run[] = {"国", "家", "头发", "頭髮", "中", "人", "·", "酶", "十", "一", "理发", "□"};
    static const char* const gap[] = {"a", "\n", " plain words, longer than sixteen bytes ", "é", "镕", "ｱ", "😀", "€"};
    std::string s;
    for (int stretch = 0; stretch < 60; ++stretch) {
        const int units = stretch == 7 ? 20000 : int(rng() % 3000);
        for (int k = 0; k < units; ++k) s += run[rng() % std::size(run)];
        for (int k = 1 + int(rng() % 3); k > 0; --k) s += gap[rng() % std::size(gap)];
    }
    if (rng() % 2) s.insert(s.size() - rng() % 5000, "\xFF");
    return s;
}

TEST(converter_test, long_texts_convert_in_chunks_and_in_pieces_as_the_whole) {
    std::mt19937 rng(4);
    // By character too: blocks of source pairs written at once in the whole
    // call, unit by unit in the windows of 16.
    for (const Options& o : allOptions()) {
        const std::string text = longText(rng);
        // The legacy encodings get the text in the characters of their own
        // set (the other's become marks or spaces).
        const bool big5 = *o.from == Encoding::Big5;
        const bool codePage = big5 || *o.from == Encoding::Gb2312 || *o.from == Encoding::Gbk;
        const std::string in =
            !codePage ? encodedIn(text, *o.from)
                      : duvaline::Convert(text, {big5 ? Direction::ToTraditional : Direction::ToSimplified,
                                                 Encoding::Utf8, big5 ? Encoding::Big5 : Encoding::Gb2312, true})
                            .text;
        const Outcome expected = whole(o, in);
        const std::string context = describe(o);
        // GB18030 holds every character and writes one without counterpart as
        // itself: nothing is lost there.
        if (*o.from == Encoding::Utf8 && *o.to != Encoding::Gb18030) {
            EXPECT_TRUE(expected.losses.any()) << context;
        }
        expectSame(expected, inChunks(o, in, rng, 100000, context), context + ", chunks up to 100000");
        expectSame(expected, inChunks(o, in, rng, 3000, context), context + ", chunks up to 3000");
        expectSame(expected, inPieces(o, in, 16), context + ", windows of 16");
    }
}

// Regression: by character from legacy bytes into UTF-8 or UTF-16, a block
// whose last pair ends past its 64 bytes, with the input ending where the
// block reader may read no further, was read one byte too far (seen under
// AddressSanitizer). The input lies in a buffer of its exact size; the output
// is the unit-by-unit path's (chunks below the block's size).
TEST(converter_test, a_block_ending_inside_a_pair_reads_only_the_input) {
    std::mt19937 rng(5);
    for (Encoding from : {Encoding::Gb2312, Encoding::Gbk, Encoding::Big5, Encoding::Gb18030}) {
        for (Encoding to : {Encoding::Utf8, Encoding::Utf16Le}) {
            for (Direction direction : {Direction::ToTraditional, Direction::ToSimplified}) {
                const Options o{direction, from, to, true};
                for (std::size_t size = 78; size <= 100; ++size) {
                    std::string text = "a";
                    while (text.size() < size) text += "\xB0\xA1";
                    text.resize(size);
                    const std::unique_ptr<char[]> exact(new char[size]);
                    std::memcpy(exact.get(), text.data(), size);
                    const duvaline::Result r = duvaline::Convert(std::string_view(exact.get(), size), o);
                    const std::string context = describe(o) + ", " + std::to_string(size) + " bytes";
                    expectSame({r.text, r.status, r.losses}, inChunks(o, text, rng, 16, context), context);
                }
            }
        }
    }
}

TEST(converter_test, lastCut_is_zero_where_nothing_can_end_a_piece) {
    const std::string cjk = "国家头发";  // no ASCII byte
    EXPECT_EQ(0u, Converter({Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8}).lastCut(cjk));
    const std::string gb = "\xB9\xFA\xBC\xD2";
    EXPECT_EQ(0u, Converter({Direction::ToTraditional, Encoding::Gbk, Encoding::Utf8}).lastCut(gb));
    EXPECT_EQ(3u, Converter({Direction::ToTraditional, Encoding::Gbk, Encoding::Utf8}).lastCut("\xB9\xFA\n\xBC"));
    // 0x40 may be a Big5 trail: no cut after it.
    EXPECT_EQ(0u, Converter({Direction::ToSimplified, Encoding::Big5, Encoding::Utf8}).lastCut("\xA4\x40\xA4\x40"));
}

TEST(converter_test, lastCut_finds_no_cut_in_pairs_alone_which_read_from_either_byte) {
    // The bytes may be the end of a piece whose start is unknown, so they may
    // start inside a pair; read from their first byte, their pairs would be
    // misread.
    std::mt19937 rng(3);
    std::string pairs;
    while (pairs.size() < 5000) pairs += {char(0xB0 + rng() % 0x40), char(0xA1 + rng() % 0x50)};
    for (Direction d : {Direction::ToTraditional, Direction::ToSimplified}) {
        const Converter c(Options{d, {}, {}});
        for (std::size_t start : {0u, 1u}) {
            EXPECT_EQ(0u, c.lastCut(std::string_view(pairs).substr(start)))
                << (d == Direction::ToTraditional ? "GB2312" : "Big5") << ", from byte " << start;
        }
    }
}

TEST(converter_test, losses_and_errors_count_from_the_offset_set) {
    Converter c({Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, false, Missing::Keep});
    c.setOffset(1000);
    std::string out;
    Converter::Progress p = c.convert("ab酶\xFF", true, out);
    EXPECT_EQ(Status::InvalidInput, p.status.kind);
    EXPECT_EQ(5u, p.used);
    EXPECT_EQ(1005u, p.status.offset);
    EXPECT_EQ(1u, c.losses().noCounterpart.count);
    EXPECT_EQ(1002u, c.losses().noCounterpart.offset);
    EXPECT_EQ(U'酶', c.losses().noCounterpart.character);
    EXPECT_EQ("ab酶", out);
    EXPECT_EQ(1005u, c.offset());
}

TEST(converter_test, takeLosses_gives_each_stretch_its_own_and_keeps_stream_offsets) {
    Converter c({Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, false, Missing::Keep});
    std::string out;
    c.convert("酶a", false, out);
    const Losses first = c.takeLosses();
    EXPECT_EQ(1u, first.noCounterpart.count);
    EXPECT_EQ(0u, first.noCounterpart.offset);
    EXPECT_FALSE(c.losses().any());
    c.convert("b酶酶", true, out);
    const Losses second = c.takeLosses();
    EXPECT_EQ(2u, second.noCounterpart.count);
    EXPECT_EQ(5u, second.noCounterpart.offset);
    EXPECT_FALSE(c.takeLosses().any());
}

TEST(converter_test, feed_stops_at_an_error_and_gives_nothing_after) {
    Converter c({Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8});
    Status s;
    EXPECT_EQ("國", c.feed("国\xC0", &s));
    EXPECT_EQ(Status::InvalidInput, s.kind);
    EXPECT_EQ(3u, s.offset);
    EXPECT_EQ("", c.feed("国", &s));
    EXPECT_EQ(Status::InvalidInput, s.kind);
    EXPECT_EQ("", c.finish(&s));
    EXPECT_EQ(Status::InvalidInput, c.status().kind);
}

TEST(converter_test, a_moved_from_converter_converts_nothing) {
    Converter a({Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8});
    Converter b(std::move(a));
    std::string out;
    b.convert("国", true, out);
    EXPECT_EQ("國", out);
    out.clear();
    Converter::Progress p = a.convert("国", true, out);  // NOLINT: use after move is the point
    EXPECT_EQ(Status::OutOfMemory, p.status.kind);
    EXPECT_EQ(0u, p.used);
    EXPECT_EQ("", out);
    EXPECT_EQ(0u, a.lastCut("a"));
}

}  // namespace
