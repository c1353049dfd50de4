// The byte form: the module's output where no phrase matched, losses and the
// mark, a stream cut anywhere, pieces cut where lastCut says, and stretches
// that never end.
#include <convert/basBIG2GB.h>
#include <convert/grid.h>
#include <gtest/gtest.h>
#include <phrases/phrases.h>

#include <algorithm>
#include <random>
#include <vector>

#include "phrase_support.h"

namespace {

using phrase_test::convertAll;
using phrases::ByteConverter;
using phrases::Direction;
using phrases::Losses;
using phrases::Missing;

const Direction kDirections[] = {Direction::GB2BIG, Direction::BIG2GB};

std::string randomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
    return s;
}

// Text dense in the dictionary's phrases, with other characters, ASCII and
// stray high bytes between them.
std::string phraseText(Direction d, std::mt19937& rng, std::size_t n) {
    static const auto gb = phrase_test::readText(Direction::GB2BIG), big5 = phrase_test::readText(Direction::BIG2GB);
    const auto& t = d == Direction::GB2BIG ? gb : big5;
    std::string s;
    while (s.size() < n) {
        const unsigned r = rng() % 20;
        if (r < 12) {
            const auto& p = t.phrases[rng() % t.phrases.size()];
            const auto& codes = p.sourceCodes;
            // Now and then only a part of one, so that phrases overlap.
            const std::size_t from = r < 3 ? rng() % codes.size() : 0;
            for (std::size_t k = from; k < codes.size(); ++k) s += char(codes[k] >> 8), s += char(codes[k] & 0xFF);
        } else if (r < 17) {
            const auto& p = t.phrases[rng() % t.phrases.size()];
            const auto c = p.sourceCodes[rng() % p.sourceCodes.size()];
            s += char(c >> 8), s += char(c & 0xFF);
        } else if (r < 19) {
            s += "ab\n"[rng() % 3];
        } else {
            s += char(0x80 + rng() % 0x80);
        }
    }
    s.resize(n);
    return s;
}

bool sameLoss(const phrases::Loss& a, const phrases::Loss& b) {
    return a.count == b.count && a.offset == b.offset && a.character == b.character;
}

TEST(byte_converter_test, without_phrases_it_is_the_module) {
    std::mt19937 rng(7);
    for (Direction d : kDirections) {
        const ByteConverter byCharacter(d, false), withPhrases(d);
        ASSERT_TRUE(byCharacter.ready());
        for (std::size_t n : {0, 1, 2, 3, 64, 65, 1000, 70000}) {
            const std::string in = rng() % 2 ? randomBytes(rng, n) : phraseText(d, rng, n);
            const std::string module = d == Direction::GB2BIG ? basBIG2GB::GB2BIGBytes(in) : basBIG2GB::BIG2GBBytes(in);
            EXPECT_EQ(module, convertAll(byCharacter, in)) << "size " << n;
            EXPECT_EQ(module.size(), convertAll(withPhrases, in).size()) << "size " << n;
        }
    }
}

TEST(byte_converter_test, losses_and_the_mark) {
    using phrase_test::big5Of;
    using phrase_test::gbOf;
    struct Case {
        const char* name;
        Direction direction;
        Missing missing;
        std::string in, expected;
        std::uint64_t missingCount, missingOffset;
        char32_t missingCharacter;
        std::uint64_t outsideCount, outsideOffset;
        char32_t outsideCharacter;
    };
    const std::string yong = gbOf("镕");  // GBK, lead 0xE9 and a trail below 0xA1
    const Case cases[] = {
        {"no counterpart: spaces", Direction::GB2BIG, Missing::Spaces, gbOf("a钎钎"), "a    ", 2, 1, U'钎', 0, 0, 0},
        {"no counterpart: the mark", Direction::GB2BIG, Missing::Mark, gbOf("a钎"), "a\xA1\xBC", 1, 1, U'钎', 0, 0, 0},
        {"a GBK character", Direction::GB2BIG, Missing::Spaces, "ab" + yong, "ab" + yong, 0, 0, 0, 1, 2, U'镕'},
        {"a lone last byte", Direction::GB2BIG, Missing::Spaces, "a\xB0", "a\xB0", 0, 0, 0, 1, 1, 0xDCB0},
        {"a byte 0x80-0xA0 alone", Direction::GB2BIG, Missing::Spaces, "\x90 ", "\x90 ", 0, 0, 0, 1, 0, 0xDC90},
        {"Big5 row 0xFA: the mark", Direction::BIG2GB, Missing::Mark, "x\xFA\x40", "x\xA1\xF5", 1, 1,
         codepage::cp950::Decode(0xFA40), 0, 0, 0},
        {"outside the Big5 grid", Direction::BIG2GB, Missing::Spaces, big5Of("中") + "\x81\x40",
         gbOf("中") + "\x81\x40", 0, 0, 0, 1, 2, U'丂'},
    };
    for (const auto& c : cases) {
        const ByteConverter converter(c.direction, true, c.missing);
        Losses losses;
        EXPECT_EQ(c.expected, convertAll(converter, c.in, &losses)) << c.name;
        EXPECT_TRUE(sameLoss({c.missingCount, c.missingOffset, c.missingCharacter}, losses.noCounterpart)) << c.name;
        EXPECT_TRUE(sameLoss({c.outsideCount, c.outsideOffset, c.outsideCharacter}, losses.outsideSource)) << c.name;
    }
}

// Without phrases, long texts go through the block scan, which tells the
// pairs without counterpart by their output: counts, first places and the
// mark as the module's pairing gives them, ASCII spaces no loss.
TEST(byte_converter_test, without_phrases_long_texts_count_their_losses) {
    using phrase_test::big5Of;
    using phrase_test::gbOf;
    struct Piece {
        std::string bytes;
        int kind;  // 0 converted, 1 no counterpart, 2 outside the source set
    };
    const std::vector<Piece> gb = {{"a", 0},          {" ", 0},        {"  ", 0},      {"\n", 0},
                                   {gbOf("中文"), 0}, {gbOf("钎"), 1}, {gbOf("镕"), 2}};
    const std::vector<Piece> big5 = {{"a", 0}, {"  ", 0}, {big5Of("中文"), 0}, {"\xFA\x40", 1}, {"\x81\x40", 2}};
    std::mt19937 rng(11);
    for (Direction d : kDirections) {
        const auto& pieces = d == Direction::GB2BIG ? gb : big5;
        for (int round = 0; round < 20; ++round) {
            std::string in;
            phrases::Loss missing, outside;
            std::vector<std::size_t> missingAt;
            const std::size_t length = 200 + rng() % 5000;
            // Mostly converted text, so that many blocks have no loss.
            while (in.size() < length) {
                const Piece& piece = pieces[rng() % 8 == 0 ? rng() % pieces.size() : rng() % 5];
                if (piece.kind == 1) missing.add(in.size(), 0), missingAt.push_back(in.size());
                if (piece.kind == 2) outside.add(in.size(), 0);
                in += piece.bytes;
            }
            const std::string module = d == Direction::GB2BIG ? basBIG2GB::GB2BIGBytes(in) : basBIG2GB::BIG2GBBytes(in);
            for (Missing m : {Missing::Spaces, Missing::Mark}) {
                const ByteConverter converter(d, false, m);
                Losses losses;
                std::string expected = module;
                if (m == Missing::Mark)
                    for (std::size_t at : missingAt)
                        expected.replace(at, 2, d == Direction::GB2BIG ? "\xA1\xBC" : "\xA1\xF5");
                EXPECT_EQ(expected, convertAll(converter, in, &losses)) << "round " << round;
                EXPECT_EQ(missing.count, losses.noCounterpart.count) << "round " << round;
                EXPECT_EQ(missing.offset, losses.noCounterpart.offset) << "round " << round;
                EXPECT_EQ(outside.count, losses.outsideSource.count) << "round " << round;
                EXPECT_EQ(outside.offset, losses.outsideSource.offset) << "round " << round;
            }
        }
    }
}

// Chunks of the sizes given (cycled), left-overs passed again in front.
struct Chunked {
    std::string out;
    Losses losses;
    std::size_t mostHeld = 0;
};
Chunked convertInChunks(const ByteConverter& c, std::string_view in, const std::vector<std::size_t>& sizes) {
    Chunked r;
    std::string pending;
    std::size_t at = 0, k = 0;
    std::uint64_t offset = 0;
    while (true) {
        const std::size_t take = std::min(sizes[k++ % sizes.size()], in.size() - at);
        pending.append(in.substr(at, take));
        at += take;
        const bool atEnd = at == in.size();
        std::string out(pending.size() + 1, '\0');
        std::size_t written = 0;
        const std::size_t used = c.convert(pending, atEnd, out.data(), written, offset, r.losses);
        r.out.append(out, 0, written);
        offset += used;
        pending.erase(0, used);
        r.mostHeld = std::max(r.mostHeld, pending.size());
        if (atEnd) break;
    }
    return r;
}

TEST(byte_converter_test, a_stream_cut_anywhere_gives_the_whole) {
    std::mt19937 rng(11);
    for (Direction d : kDirections)
        for (Missing missing : {Missing::Spaces, Missing::Mark}) {
            const ByteConverter converter(d, true, missing);
            const std::string in = phraseText(d, rng, 3000);
            Losses wholeLosses;
            const std::string whole = convertAll(converter, in, &wholeLosses);
            for (const std::vector<std::size_t>& sizes :
                 std::vector<std::vector<std::size_t>>{{1}, {2}, {3}, {7, 1, 64}, {100, 0, 5}, {1000}}) {
                const Chunked r = convertInChunks(converter, in, sizes);
                EXPECT_EQ(whole, r.out) << "chunks of " << sizes[0];
                EXPECT_TRUE(sameLoss(wholeLosses.noCounterpart, r.losses.noCounterpart)) << sizes[0];
                EXPECT_TRUE(sameLoss(wholeLosses.outsideSource, r.losses.outsideSource)) << sizes[0];
            }
            // Every cut into two pieces, with GBK characters whose lead is
            // below 0xA1 in front.
            const std::string head = std::string("\x89\x5A\x81\x40\x81\x81") + in.substr(0, 400);
            Losses headLosses;
            const std::string headWhole = convertAll(converter, head, &headLosses);
            for (std::size_t cut = 0; cut <= head.size(); ++cut) {
                const Chunked r = convertInChunks(converter, head, {cut, head.size()});
                ASSERT_EQ(headWhole, r.out) << "cut at " << cut;
                ASSERT_TRUE(sameLoss(headLosses.outsideSource, r.losses.outsideSource)) << "cut at " << cut;
                ASSERT_TRUE(sameLoss(headLosses.noCounterpart, r.losses.noCounterpart)) << "cut at " << cut;
            }
        }
}

// Every phrase of each dictionary between ASCII bytes (one or two, so that it
// starts at odd and even offsets; the first at the stream's start, the last
// at its end) is covered by itself alone: each becomes its target, whatever
// place in it its changed units have.
TEST(byte_converter_test, every_phrase_between_ascii_becomes_its_target) {
    for (Direction d : kDirections) {
        const ByteConverter converter(d);
        const auto phrases = phrase_test::readText(d).phrases;
        std::string in, want;
        std::vector<std::size_t> starts;
        for (std::size_t k = 0; k < phrases.size(); ++k) {
            if (k > 0) {
                const char* between = k % 3 == 0 ? " " : k % 3 == 1 ? "\n " : "a";
                in += between, want += between;
            }
            starts.push_back(in.size());
            for (std::size_t u = 0; u < phrases[k].sourceCodes.size(); ++u) {
                const std::uint16_t s = phrases[k].sourceCodes[u], t = phrases[k].targetCodes[u];
                in += char(s >> 8), in += char(s & 0xFF);
                want += char(t >> 8), want += char(t & 0xFF);
            }
        }
        const std::string out = convertAll(converter, in);
        ASSERT_EQ(want.size(), out.size());
        const auto wrong = std::mismatch(want.begin(), want.end(), out.begin()).first - want.begin();
        if (std::size_t(wrong) < want.size()) {
            const auto k = std::upper_bound(starts.begin(), starts.end(), std::size_t(wrong)) - starts.begin() - 1;
            ADD_FAILURE() << "phrase " << phrases[std::size_t(k)].source << " is not its target";
        }
    }
}

TEST(byte_converter_test, pieces_cut_at_lastCut_give_the_whole) {
    std::mt19937 rng(13);
    for (Direction d : kDirections) {
        const ByteConverter converter(d, true, Missing::Mark);
        const std::string in = phraseText(d, rng, 20000);
        Losses wholeLosses;
        const std::string whole = convertAll(converter, in, &wholeLosses);
        std::string joined;
        Losses joinedLosses;
        std::size_t at = 0, pieces = 0;
        while (at < in.size()) {
            // A window of a few hundred bytes, cut where lastCut says.
            std::string_view window = std::string_view(in).substr(at, 200 + rng() % 300);
            std::size_t cut = converter.lastCut(window);
            if (cut == 0) cut = window.size() == in.size() - at ? window.size() : 0;
            if (cut == 0) {
                window = std::string_view(in).substr(at);  // no cut yet: take more
                cut = converter.lastCut(window);
                if (cut == 0) cut = window.size();
            }
            Losses losses;
            std::string out(cut + 1, '\0');
            std::size_t written = 0;
            converter.convert(window.substr(0, cut), true, out.data(), written, at, losses);
            joined.append(out, 0, written);
            joinedLosses.merge(losses);
            at += cut;
            ++pieces;
        }
        EXPECT_GT(pieces, 20u);
        EXPECT_EQ(whole, joined);
        EXPECT_TRUE(sameLoss(wholeLosses.noCounterpart, joinedLosses.noCounterpart));
        EXPECT_TRUE(sameLoss(wholeLosses.outsideSource, joinedLosses.outsideSource));
    }
}

TEST(byte_converter_test, lastCut_cases) {
    const ByteConverter gb(Direction::GB2BIG), big5(Direction::BIG2GB);
    const std::string hair = phrase_test::gbOf("头发");
    struct Case {
        const char* name;
        const ByteConverter& converter;
        std::string in;
        std::size_t expected;
    };
    const Case cases[] = {
        {"empty", gb, "", 0},
        {"ends in ASCII", gb, hair + "ab", hair.size() + 2},
        {"a phrase may go on", gb, "a\n" + hair, 2},
        {"a lone lead byte", gb, "ab\xB0", 2},
        {"Big5: a low trail may belong to a phrase", big5, "x" + phrase_test::big5Of("乾坤"), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.converter.lastCut(c.in)) << c.name;
}

// Two phrases that overlap without end: ABABAB... has no place between
// stretches, so it is cut every kMaxHold units, and never held longer.
// A converter follows the table as it is when it is made: a phrase whose
// units the marks all leave to the table (it changes nothing while the table
// holds its targets) changes a unit whose entry is made another code, or the
// fill code.
TEST(byte_converter_test, phrases_follow_a_changed_table) {
    const std::uint16_t a = 0xB0A1, b = 0xB0A2;  // 啊阿
    phrase_test::TextDictionary t;
    t.phrases = {{"",
                  "",
                  {a, b},
                  {phrase_test::byTable(Direction::GB2BIG, a), phrase_test::byTable(Direction::GB2BIG, b)},
                  "--"}};
    const auto data = phrase_test::binaryOf(t, Direction::GB2BIG);
    const auto dictionary = phrases::Dictionary::Parse(data);
    ASSERT_NE(nullptr, dictionary);
    // Long enough for the scan in blocks.
    std::string in;
    for (int k = 0; k < 10; ++k) in += "\xB0\xA1\xB0\xA2 \xB0\xA1 \xB0\xA2\xB0\xA1\xB0\xA2";
    const std::string shipped = convertAll(ByteConverter(Direction::GB2BIG, *dictionary), in);
    EXPECT_EQ(basBIG2GB::GB2BIGBytes(in), shipped);
    std::int16_t& entry = basBIG2GB::GBOrder[basBIG2GB::grid::gbIndex(a)];
    const std::int16_t was = entry;
    for (std::uint16_t changed : {std::uint16_t(0xA140), std::uint16_t(0x2020)}) {
        entry = std::int16_t(changed);
        Losses losses;
        const std::string out = convertAll(ByteConverter(Direction::GB2BIG, *dictionary), in, &losses);
        EXPECT_EQ(phrase_test::referenceBytes(Direction::GB2BIG, phrase_test::ReferenceCover(t), in), out)
            << std::hex << changed;
        // The phrase's two occurrences keep the code; the lone unit gets the new entry.
        EXPECT_EQ(shipped.substr(0, 4), out.substr(0, 4)) << std::hex << changed;
        EXPECT_EQ(shipped.substr(10, 4), out.substr(10, 4)) << std::hex << changed;
        EXPECT_EQ(std::string({char(changed >> 8), char(changed & 0xFF)}), out.substr(5, 2)) << std::hex << changed;
        EXPECT_EQ(changed == 0x2020 ? 10u : 0u, losses.noCounterpart.count) << std::hex << changed;
    }
    entry = was;
}

TEST(byte_converter_test, endless_overlap_is_cut_every_kMaxHold_units) {
    phrase_test::TextDictionary t;
    t.phrases = {{"", "", {0xB0A1, 0xB0A2}, {0xA440, 0xA441}, "++"},
                 {"", "", {0xB0A2, 0xB0A1}, {0xA442, 0xA443}, "++"}};
    const auto data = phrase_test::binaryOf(t, Direction::GB2BIG);
    const auto dictionary = phrases::Dictionary::Parse(data);
    ASSERT_NE(nullptr, dictionary);
    const ByteConverter converter(Direction::GB2BIG, *dictionary);
    std::string in;
    for (std::size_t k = 0; k < 3 * phrases::kMaxHold + 5; ++k) in += k % 2 ? "\xB0\xA2" : "\xB0\xA1";
    const std::string whole = convertAll(converter, in);
    EXPECT_EQ(phrase_test::referenceBytes(Direction::GB2BIG, phrase_test::ReferenceCover(t), in), whole);
    // The second stretch starts at unit kMaxHold, on an A: AB again.
    EXPECT_EQ(std::string("\xA4\x40\xA4\x41"), whole.substr(2 * phrases::kMaxHold, 4));
    for (std::size_t size : {1, 100, 4096}) {
        const Chunked r = convertInChunks(converter, in, {size});
        EXPECT_EQ(whole, r.out) << size;
        EXPECT_LE(r.mostHeld, 2 * (phrases::kMaxHold + 2) + size) << size;
    }
}

}  // namespace
