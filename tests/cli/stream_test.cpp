// The command's streaming loops held against the module's whole-input forms,
// however the input is cut into reads.
#include <cli/stream.h>
#include <cli/utf8_convert.h>
#include <convert/basBIG2GB.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "table_fixture.h"

namespace {

using cli::Mode;
using cli::StreamStatus;
using cli_test::TableFixture;

// A reader over `data` that hands out at most `step` bytes a call and counts
// what it gave.
struct ChoppedInput {
    std::string data;
    std::size_t step;
    std::size_t pos = 0;
    cli::Reader reader() {
        return [this](char* out, std::size_t size) -> std::ptrdiff_t {
            std::size_t n = std::min({size, step, data.size() - pos});
            std::memcpy(out, data.data() + pos, n);
            pos += n;
            return std::ptrdiff_t(n);
        };
    }
};

struct Collected {
    std::string bytes;
    cli::Writer writer() {
        return [this](std::string_view b) {
            bytes.append(b);
            return true;
        };
    }
};

std::string utf8Whole(cli::Direction d, const std::string& in) {
    std::string out;
    cli::Utf8Converter(d).convert(in, true, out);
    return out;
}

// What each mode must write for the whole of `in`.
std::string expectedOutput(Mode mode, const std::string& in) {
    switch (mode) {
        case Mode::GB2BIG: return basBIG2GB::GB2BIGBytes(in);
        case Mode::BIG2GB: return basBIG2GB::BIG2GBBytes(in);
        case Mode::Utf8GB2BIG: return utf8Whole(cli::Direction::GB2BIG, in);
        case Mode::Utf8BIG2GB: return utf8Whole(cli::Direction::BIG2GB, in);
    }
    return {};
}

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::GB2BIG: return "GB2BIG";
        case Mode::BIG2GB: return "BIG2GB";
        case Mode::Utf8GB2BIG: return "Utf8GB2BIG";
        case Mode::Utf8BIG2GB: return "Utf8BIG2GB";
    }
    return "?";
}

std::size_t firstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// A UTF-8 text of GB2312 and Big5 characters, ASCII and characters of
// neither set, of about `n` bytes.
std::string randomUtf8(std::size_t n, std::mt19937& rng) {
    static const char* const pieces[] = {"国",
                                         "家",
                                         "國",
                                         "中",
                                         "人",
                                         "·",
                                         "‧",
                                         "a",
                                         "\n",
                                         "é",
                                         "😀",
                                         "𠀀",
                                         "ｱ",
                                         "一",
                                         "\u0800",
                                         "\uD7FF",
                                         "\uE000",
                                         "\uFFFD",
                                         "国家中人一国家",
                                         "plain words "};
    std::string s;
    while (s.size() < n) s += pieces[rng() % std::size(pieces)];
    return s;
}

// A straightforward UTF-8 conversion, one sequence at a time by Unicode's
// table of well-formed sequences: the output, and the offset of the first
// ill-formed sequence if any.
std::pair<std::string, std::optional<std::size_t>> referenceUtf8(const cli::Utf8Converter& conv,
                                                                 const std::string& in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c0 = static_cast<unsigned char>(in[i]);
        int len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c0 < 0x80)
            len = 1;
        else if (c0 >= 0xC2 && c0 <= 0xDF)
            len = 2;
        else if (c0 == 0xE0)
            len = 3, lo = 0xA0;
        else if (c0 == 0xED)
            len = 3, hi = 0x9F;
        else if (c0 >= 0xE1 && c0 <= 0xEF)
            len = 3;
        else if (c0 == 0xF0)
            len = 4, lo = 0x90;
        else if (c0 == 0xF4)
            len = 4, hi = 0x8F;
        else if (c0 >= 0xF1 && c0 <= 0xF3)
            len = 4;
        else
            return {out, i};
        if (i + std::size_t(len) > in.size()) return {out, i};
        char32_t c = len == 1 ? c0 : len == 2 ? c0 & 0x1F : len == 3 ? c0 & 0x0F : c0 & 0x07;
        for (int k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(in[i + std::size_t(k)]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {out, i};
            c = c << 6 | (b & 0x3F);
        }
        const char32_t m = conv.map(c);
        if (m < 0x80) {
            out += char(m);
        } else if (m < 0x800) {
            out += {char(0xC0 | m >> 6), char(0x80 | (m & 0x3F))};
        } else if (m < 0x10000) {
            out += {char(0xE0 | m >> 12), char(0x80 | (m >> 6 & 0x3F)), char(0x80 | (m & 0x3F))};
        } else {
            out += {char(0xF0 | m >> 18), char(0x80 | (m >> 12 & 0x3F)), char(0x80 | (m >> 6 & 0x3F)),
                    char(0x80 | (m & 0x3F))};
        }
        i += std::size_t(len);
    }
    return {out, std::nullopt};
}

class stream_test : public ::testing::Test {
protected:
    TableFixture tables{cli_test::randomTable(basBIG2GB::kGBCount, 1), cli_test::randomTable(basBIG2GB::kBIG5Count, 2)};
};

TEST_F(stream_test, byte_modes_write_what_the_module_gives_for_the_whole_input) {
    std::mt19937 rng(7);
    for (std::size_t size : {0u, 1u, 2u, 3u, 63u, 64u, 65u, 1000u, 100000u}) {
        std::string in = cli_test::randomBytes(size, rng);
        for (Mode mode : {Mode::GB2BIG, Mode::BIG2GB}) {
            // On this thread alone, and in pieces on worker threads.
            for (unsigned workers : {0u, 3u}) {
                // Reads of odd sizes through a buffer much smaller than the input.
                ChoppedInput input{in, 37};
                Collected out;
                StreamStatus s = cli::ConvertStream(mode, input.reader(), out.writer(), 64, workers);
                EXPECT_EQ(StreamStatus::Done, s.kind);
                std::string expected = expectedOutput(mode, in);
                EXPECT_EQ(expected, out.bytes)
                    << modeName(mode) << ", " << size << " bytes, " << workers << " workers, first difference at "
                    << firstDifference(expected, out.bytes);
            }
        }
    }
}

TEST_F(stream_test, stretches_with_no_place_to_cut_still_convert_exactly) {
    // Only bytes that pairs are made of, so the pieces can't end early: each
    // read is converted where it was read, a lead byte carried over.
    std::mt19937 rng(17);
    std::string in(5000, '\0');
    for (auto& c : in) c = char(rng() % 3 ? 0xA1 + rng() % 0x5E : 0x40 + rng() % 0x3F);
    in += " and a tail";
    for (Mode mode : {Mode::GB2BIG, Mode::BIG2GB}) {
        for (std::size_t step : {1u, 7u, 64u, 1000u}) {
            ChoppedInput input{in, step};
            Collected out;
            StreamStatus s = cli::ConvertStream(mode, input.reader(), out.writer(), 256, 3);
            EXPECT_EQ(StreamStatus::Done, s.kind);
            std::string expected = expectedOutput(mode, in);
            EXPECT_EQ(expected, out.bytes) << modeName(mode) << ", reads of " << step << ", first difference at "
                                           << firstDifference(expected, out.bytes);
        }
    }
}

TEST_F(stream_test, utf8_modes_match_a_straightforward_conversion) {
    std::mt19937 rng(13);
    for (int round = 0; round < 300; ++round) {
        // Mostly well-formed text in runs long enough for the block paths,
        // now and then a stray byte (which may or may not break a sequence).
        std::string in = randomUtf8(rng() % 200, rng);
        if (round % 3 == 0) in.insert(rng() % (in.size() + 1), 1, char(0x80 + rng() % 0x80));
        for (auto [mode, direction] : {std::pair{Mode::Utf8GB2BIG, cli::Direction::GB2BIG},
                                       std::pair{Mode::Utf8BIG2GB, cli::Direction::BIG2GB}}) {
            auto [expected, bad] = referenceUtf8(cli::Utf8Converter(direction), in);
            ChoppedInput input{in, 1 + rng() % 40};
            Collected out;
            StreamStatus s = cli::ConvertStream(mode, input.reader(), out.writer(), 16 + rng() % 64);
            EXPECT_EQ(bad ? StreamStatus::InvalidUtf8 : StreamStatus::Done, s.kind)
                << modeName(mode) << ", round " << round;
            if (bad) {
                EXPECT_EQ(*bad, s.offset) << modeName(mode) << ", round " << round;
            }
            EXPECT_EQ(expected, out.bytes) << modeName(mode) << ", round " << round << ", first difference at "
                                           << firstDifference(expected, out.bytes);
        }
    }
}

TEST_F(stream_test, every_read_size_from_1_to_17_gives_the_output_in_one_piece) {
    std::mt19937 rng(11);
    const std::string bytes = cli_test::randomBytes(3000, rng);
    const std::string utf8 = randomUtf8(3000, rng);
    for (Mode mode : {Mode::GB2BIG, Mode::BIG2GB, Mode::Utf8GB2BIG, Mode::Utf8BIG2GB}) {
        const std::string& in = (mode == Mode::GB2BIG || mode == Mode::BIG2GB) ? bytes : utf8;
        const std::string expected = expectedOutput(mode, in);
        for (std::size_t step = 1; step <= 17; ++step) {
            for (unsigned workers : {0u, 2u}) {
                ChoppedInput input{in, step};
                Collected out;
                StreamStatus s = cli::ConvertStream(mode, input.reader(), out.writer(), 16, workers);
                EXPECT_EQ(StreamStatus::Done, s.kind) << modeName(mode) << ", reads of " << step;
                EXPECT_EQ(expected, out.bytes)
                    << modeName(mode) << ", reads of " << step << ", " << workers << " workers, first difference at "
                    << firstDifference(expected, out.bytes);
            }
        }
    }
}

TEST_F(stream_test, check_answers_as_the_module_does_for_the_whole_input) {
    struct Case {
        const char* name;
        std::string input;
        bool expected;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"ASCII", "plain text\n", false},
        {"GB2312 text", "\xB9\xFA\xBC\xD2\xD6\xD0\xCE\xC4", false},
        {"Big5 text with trails 0xA1 and up only", "\xB0\xEA\xAE\xA1", false},
        {"Big5 text", "ab\xA4\x40\xB0\xEA", true},
        {"Big5 character at the very end", "\xB9\xFA\xBC\xD2\xA1\x41", true},
        {"lone lead byte at the end", "\xB9\xFA\xA1", false},
        // 0xFA 0x41 cut after the lead: the pair is still one character.
        {"pair after a GB2312 character", "\xB9\xFA\xFA\x41", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.expected, basBIG2GB::CheckBIGBytes(c.input)) << c.name << " (module)";
        for (std::size_t step = 1; step <= 17; ++step) {
            ChoppedInput input{c.input, step};
            bool big5 = !c.expected;
            StreamStatus s = cli::CheckStream(input.reader(), big5, 4);
            EXPECT_EQ(StreamStatus::Done, s.kind) << c.name;
            EXPECT_EQ(c.expected, big5) << c.name << ", reads of " << step;
        }
    }
    std::mt19937 rng(5);
    for (int k = 0; k < 200; ++k) {
        std::string in = cli_test::randomBytes(rng() % 40, rng);
        ChoppedInput input{in, 1 + rng() % 17};
        bool big5 = false;
        cli::CheckStream(input.reader(), big5, 8);
        EXPECT_EQ(basBIG2GB::CheckBIGBytes(in), big5) << "random input " << k;
    }
}

TEST_F(stream_test, check_stops_reading_at_the_first_Big5_character) {
    ChoppedInput input{"\xB9\xFA\xA4\x40" + std::string(100000, 'x'), 16};
    bool big5 = false;
    cli::CheckStream(input.reader(), big5, 16);
    EXPECT_TRUE(big5);
    EXPECT_GE(32u, input.pos);
}

TEST_F(stream_test, failed_read_and_write_are_reported_with_their_errno) {
    Collected out;
    StreamStatus r = cli::ConvertStream(
        Mode::GB2BIG,
        [](char*, std::size_t) -> std::ptrdiff_t {
            errno = EIO;
            return -1;
        },
        out.writer());
    EXPECT_EQ(StreamStatus::ReadFailed, r.kind);
    EXPECT_EQ(EIO, r.error);

    ChoppedInput input{"abc", 3};
    StreamStatus w = cli::ConvertStream(Mode::GB2BIG, input.reader(), [](std::string_view) {
        errno = ENOSPC;
        return false;
    });
    EXPECT_EQ(StreamStatus::WriteFailed, w.kind);
    EXPECT_EQ(ENOSPC, w.error);
}

TEST_F(stream_test, ill_formed_utf8_stops_at_its_offset_after_writing_what_came_before) {
    struct Case {
        const char* name;
        std::string input;
        std::uint64_t offset;
    };
    const Case cases[] = {
        {"stray continuation byte",
         "ab\x80"
         "cd",
         2},
        {"overlong form", "\xC0\x80", 0},
        {"byte that never leads", "\xE4\xB8\xAD\xFF", 3},
        {"surrogate", "x\xED\xA0\x80", 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead without its continuation",
         "\xE4\xB8"
         "a",
         0},
        {"sequence cut by the end", "\xE4\xB8\xAD\xE4\xB8", 3},
        {"surrogate among CJK", "国家国家\xED\xA0\x80国家国家", 12},
        {"overlong three-byte form among CJK", "国家国家\xE0\x80\x80国家国家", 12},
        {"stray byte among CJK", "国家国家国家\xBD国家国家", 18},
    };
    for (const Case& c : cases) {
        const std::string before = utf8Whole(cli::Direction::GB2BIG, c.input.substr(0, c.offset));
        for (std::size_t step = 1; step <= 18; ++step) {
            // Reads of 1 to 17 bytes, then the whole input at once.
            ChoppedInput input{c.input, step <= 17 ? step : c.input.size()};
            Collected out;
            StreamStatus s = cli::ConvertStream(Mode::Utf8GB2BIG, input.reader(), out.writer(), 64);
            EXPECT_EQ(StreamStatus::InvalidUtf8, s.kind) << c.name << ", reads of " << step;
            EXPECT_EQ(c.offset, s.offset) << c.name << ", reads of " << step;
            EXPECT_EQ(before, out.bytes) << c.name << ", reads of " << step;
        }
    }
}

// Tables with a few entries of every kind, all others 0x2020.
class utf8_convert_test : public ::testing::Test {
protected:
    static std::vector<std::uint16_t> gb() {
        std::vector<std::uint16_t> t(basBIG2GB::kGBCount, 0x2020);
        auto at = [&](int lead, int trail) -> std::uint16_t& { return t[94 * (lead - 0xA1) + trail - 0xA1]; };
        at(0xB9, 0xFA) = 0xB0EA;  // 国 -> 國
        at(0xBC, 0xD2) = 0xAE61;  // 家 -> 家
        at(0xA1, 0xA4) = 0xA145;  // · (two UTF-8 bytes) -> ‧ (three)
        at(0xD6, 0xD0) = 0x8080;  // 中 -> no code page 950 character
        at(0xC8, 0xCB) = 0x0041;  // 人 -> a single-byte code
        return t;
    }
    static std::vector<std::uint16_t> big5() {
        std::vector<std::uint16_t> t(basBIG2GB::kBIG5Count, 0x2020);
        auto at = [&](int lead, int trail) -> std::uint16_t& {
            return t[157 * (lead - 0xA1) + (trail <= 0x7E ? trail - 0x40 : 63 + trail - 0xA1)];
        };
        at(0xB0, 0xEA) = 0xB9FA;  // 國 -> 国
        at(0xAE, 0x61) = 0xBCD2;  // 家 -> 家
        at(0xA1, 0x45) = 0xA1A4;  // ‧ -> ·
        return t;
    }
    TableFixture tables{gb(), big5()};
};

TEST_F(utf8_convert_test, characters_of_the_source_set_take_their_counterparts) {
    struct Case {
        const char* name;
        cli::Direction direction;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"traditional form", cli::Direction::GB2BIG, "国家", "國家"},
        {"two bytes become three", cli::Direction::GB2BIG, "a·b", "a‧b"},
        {"entry that is no character", cli::Direction::GB2BIG, "中", "中"},
        {"single-byte entry", cli::Direction::GB2BIG, "人", "人"},
        {"entry 0x2020", cli::Direction::GB2BIG, "一", "一"},
        {"outside both sets", cli::Direction::GB2BIG, "é😀ｱ\n", "é😀ｱ\n"},
        {"already traditional", cli::Direction::GB2BIG, "國", "國"},
        {"back to simplified", cli::Direction::BIG2GB, "國家‧", "国家·"},
        {"Big5 entry 0x2020", cli::Direction::BIG2GB, "中", "中"},
        {"GB2312 character that isn't Big5", cli::Direction::BIG2GB, "国", "国"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, utf8Whole(c.direction, c.input)) << c.name;
}

TEST_F(utf8_convert_test, every_character_maps_to_itself_while_the_tables_cannot_load) {
    const unsigned char odd[] = {0x20, 0x20, 0x20};
    resources::Registration broken("INS", 101, odd);
    basBIG2GB::InitDATA();
    ASSERT_FALSE(basBIG2GB::DataReady);
    EXPECT_EQ("国家", utf8Whole(cli::Direction::GB2BIG, "国家"));
    EXPECT_EQ("國家", utf8Whole(cli::Direction::BIG2GB, "國家"));
}

}  // namespace
