// The command's streaming loops held against the module's whole-input forms,
// however the input is cut into reads.
#include <cli/stream.h>
#include <cli/utf8_convert.h>
#include <convert/basBIG2GB.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "table_fixture.h"

namespace {

using cli::Mode;
using cli::StreamStatus;
using cli_test::TableFixture;

// A reader over `data` that hands out at most `step` bytes a call and counts
// what it gave.
// Read in turn, or at any offset (from several threads at once), where `pos`
// is the furthest byte read.
struct ChoppedInput {
    std::string data;
    std::size_t step;
    std::size_t pos = 0;
    std::mutex m{};
    cli::Reader reader() {
        return [this](char* out, std::size_t size) -> std::ptrdiff_t {
            std::size_t n = std::min({size, step, data.size() - pos});
            std::memcpy(out, data.data() + pos, n);
            pos += n;
            return std::ptrdiff_t(n);
        };
    }
    cli::PositionalReader positional() {
        return [this](char* out, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
            if (offset >= data.size()) return 0;
            std::size_t n = std::min({size, step, data.size() - std::size_t(offset)});
            std::memcpy(out, data.data() + offset, n);
            std::lock_guard lock(m);
            pos = std::max(pos, std::size_t(offset) + n);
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
        case Mode::Check: return "";
    }
    return {};
}

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::GB2BIG: return "GB2BIG";
        case Mode::BIG2GB: return "BIG2GB";
        case Mode::Utf8GB2BIG: return "Utf8GB2BIG";
        case Mode::Utf8BIG2GB: return "Utf8BIG2GB";
        case Mode::Check: return "Check";
    }
    return "?";
}

bool isByteMode(Mode mode) { return mode == Mode::GB2BIG || mode == Mode::BIG2GB || mode == Mode::Check; }

constexpr Mode kAllModes[] = {Mode::GB2BIG, Mode::BIG2GB, Mode::Utf8GB2BIG, Mode::Utf8BIG2GB, Mode::Check};

// In one buffer on this thread (0), in pieces on this thread alone (1), and
// in pieces on three threads.
constexpr unsigned kWorkerCounts[] = {0, 1, 3};

// Those, and the pieces read at offsets (a regular file's way).
struct Way {
    unsigned workers;
    bool positional;
};
constexpr Way kWays[] = {{0, false}, {1, false}, {3, false}, {1, true}, {3, true}};

std::ostream& operator<<(std::ostream& o, const Way& way) {
    return o << way.workers << " workers" << (way.positional ? " reading at offsets" : "");
}

// A stream through a StreamConverter of `mode` with the given options: what
// it wrote and how it ended.
struct StreamRun {
    StreamStatus status;
    std::string out;
};
StreamRun runStream(Mode mode, ChoppedInput& input, const cli::StreamOptions& options,
                    std::uint64_t length = cli::kUnknownLength) {
    StreamRun r;
    Collected out;
    r.status = cli::StreamConverter(mode, options).run(input.reader(), out.writer(), length);
    r.out = out.bytes;
    return r;
}

// The same in one of the ways: a positional way knows the stream's length.
StreamRun runStream(Mode mode, ChoppedInput& input, std::size_t bufferSize, const Way& way) {
    if (!way.positional) return runStream(mode, input, {bufferSize, way.workers, 0});
    StreamRun r;
    Collected out;
    r.status = cli::StreamConverter(mode, {bufferSize, way.workers, 0})
                   .run(input.reader(), input.positional(), out.writer(), input.data.size());
    r.out = out.bytes;
    return r;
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
        for (Mode mode : {Mode::GB2BIG, Mode::BIG2GB, Mode::Check}) {
            const std::string expected = expectedOutput(mode, in);
            for (const Way& way : kWays) {
                // Reads of odd sizes through a buffer much smaller than the input.
                ChoppedInput input{in, 37};
                StreamRun r = runStream(mode, input, 64, way);
                EXPECT_EQ(StreamStatus::Done, r.status.kind);
                EXPECT_EQ(expected, r.out) << modeName(mode) << ", " << size << " bytes, " << way
                                           << ", first difference at " << firstDifference(expected, r.out);
                if (mode == Mode::Check) {
                    EXPECT_EQ(basBIG2GB::CheckBIGBytes(in), r.status.big5) << size << " bytes, " << way;
                }
            }
        }
    }
}

TEST_F(stream_test, stretches_with_no_place_to_cut_still_convert_exactly) {
    // Only bytes that pairs (or CJK characters) are made of, so the pieces
    // can't end early: each read is converted where it was read, what it
    // leaves carried over.
    std::mt19937 rng(17);
    std::string bytes(5000, '\0');
    for (auto& c : bytes) c = char(rng() % 3 ? 0xA1 + rng() % 0x5E : 0x40 + rng() % 0x3F);
    bytes += " and a tail";
    std::string cjk;
    while (cjk.size() < 5000) cjk += rng() % 2 ? "国家" : "國中人";
    cjk += " and a tail";
    for (Mode mode : kAllModes) {
        const std::string& in = isByteMode(mode) ? bytes : cjk;
        const std::string expected = expectedOutput(mode, in);
        for (std::size_t step : {1u, 7u, 64u, 1000u}) {
            for (const Way& way : kWays) {
                ChoppedInput input{in, step};
                StreamRun r = runStream(mode, input, 256, way);
                EXPECT_EQ(StreamStatus::Done, r.status.kind) << modeName(mode);
                EXPECT_EQ(expected, r.out) << modeName(mode) << ", reads of " << step << ", " << way
                                           << ", first difference at " << firstDifference(expected, r.out);
                if (mode == Mode::Check) {
                    EXPECT_EQ(basBIG2GB::CheckBIGBytes(in), r.status.big5) << "reads of " << step;
                }
            }
        }
    }
}

TEST_F(stream_test, utf8_modes_match_a_straightforward_conversion) {
    std::mt19937 rng(13);
    const cli::Utf8Converter toBig5(cli::Direction::GB2BIG), toGB(cli::Direction::BIG2GB);
    for (int round = 0; round < 200; ++round) {
        // Mostly well-formed text in runs long enough for the block paths,
        // now and then a stray byte (which may or may not break a sequence).
        std::string in = randomUtf8(rng() % 400, rng);
        if (round % 3 == 0) in.insert(rng() % (in.size() + 1), 1, char(0x80 + rng() % 0x80));
        for (auto [mode, converter] : {std::pair{Mode::Utf8GB2BIG, &toBig5}, std::pair{Mode::Utf8BIG2GB, &toGB}}) {
            auto [expected, bad] = referenceUtf8(*converter, in);
            const std::size_t step = 1 + rng() % 40, bufferSize = 16 + rng() % 64;
            for (const Way& way : kWays) {
                ChoppedInput input{in, step};
                StreamRun r = runStream(mode, input, bufferSize, way);
                EXPECT_EQ(bad ? StreamStatus::InvalidUtf8 : StreamStatus::Done, r.status.kind)
                    << modeName(mode) << ", round " << round << ", " << way;
                if (bad) {
                    EXPECT_EQ(*bad, r.status.offset) << modeName(mode) << ", round " << round << ", " << way;
                }
                EXPECT_EQ(expected, r.out) << modeName(mode) << ", round " << round << ", " << way
                                           << ", first difference at " << firstDifference(expected, r.out);
            }
        }
    }
}

TEST_F(stream_test, every_read_size_from_1_to_17_gives_the_output_in_one_piece) {
    std::mt19937 rng(11);
    const std::string bytes = cli_test::randomBytes(3000, rng);
    const std::string utf8 = randomUtf8(3000, rng);
    for (Mode mode : kAllModes) {
        const std::string& in = isByteMode(mode) ? bytes : utf8;
        const std::string expected = expectedOutput(mode, in);
        for (std::size_t step = 1; step <= 17; ++step) {
            for (const Way& way : kWays) {
                ChoppedInput input{in, step};
                StreamRun r = runStream(mode, input, 16, way);
                EXPECT_EQ(StreamStatus::Done, r.status.kind) << modeName(mode) << ", reads of " << step;
                EXPECT_EQ(expected, r.out) << modeName(mode) << ", reads of " << step << ", " << way
                                           << ", first difference at " << firstDifference(expected, r.out);
                if (mode == Mode::Check) {
                    EXPECT_EQ(basBIG2GB::CheckBIGBytes(in), r.status.big5) << "reads of " << step;
                }
            }
        }
    }
}

TEST_F(stream_test, a_stream_of_unknown_length_goes_on_in_pieces_once_it_is_long) {
    std::mt19937 rng(23);
    const std::string bytes = cli_test::randomBytes(20000, rng);
    const std::string utf8 = randomUtf8(20000, rng);
    for (Mode mode : kAllModes) {
        const std::string& in = isByteMode(mode) ? bytes : utf8;
        const std::string expected = expectedOutput(mode, in);
        // Switching after a few reads, after most of them, and (a stream
        // known to be shorter) never.
        for (std::uint64_t from : {std::uint64_t(100), std::uint64_t(15000), std::uint64_t(30000)}) {
            for (bool lengthKnown : {false, true}) {
                ChoppedInput input{in, 1 + rng() % 90};
                StreamRun r = runStream(mode, input, {64, 3, from}, lengthKnown ? in.size() : cli::kUnknownLength);
                EXPECT_EQ(StreamStatus::Done, r.status.kind) << modeName(mode);
                EXPECT_EQ(expected, r.out) << modeName(mode) << ", pieces from " << from << ", first difference at "
                                           << firstDifference(expected, r.out);
            }
        }
    }
}

TEST_F(stream_test, reads_go_to_page_aligned_destinations) {
    std::mt19937 rng(29);
    const std::string bytes = cli_test::randomBytes(300000, rng);
    const std::string utf8 = randomUtf8(300000, rng);
    for (Mode mode : kAllModes) {
        for (const Way& way : kWays) {
            std::mutex m;
            std::set<std::uintptr_t> misaligned;
            std::size_t pos = 0;
            const std::string& in = isByteMode(mode) ? bytes : utf8;
            auto note = [&](char* data) {
                std::lock_guard lock(m);
                if (reinterpret_cast<std::uintptr_t>(data) % 4096)
                    misaligned.insert(reinterpret_cast<std::uintptr_t>(data));
            };
            cli::Reader reader = [&](char* data, std::size_t size) -> std::ptrdiff_t {
                note(data);
                // Reads of odd lengths, so that every piece leaves something over.
                std::size_t n = std::min({size - 3, in.size() - pos});
                std::memcpy(data, in.data() + pos, n);
                pos += n;
                return std::ptrdiff_t(n);
            };
            // A file gives all that is asked for up to its end (where a read
            // copies nothing, wherever it goes).
            cli::PositionalReader positional = [&](char* data, std::size_t size, std::uint64_t offset) {
                std::size_t n = offset < in.size() ? std::min(size, in.size() - std::size_t(offset)) : 0;
                if (n > 0) note(data);
                std::memcpy(data, in.data() + offset, n);
                return std::ptrdiff_t(n);
            };
            Collected out;
            cli::StreamConverter converter(mode, {1 << 14, way.workers, 0});
            if (way.positional)
                converter.run(reader, positional, out.writer(), in.size());
            else
                converter.run(reader, out.writer());
            EXPECT_TRUE(misaligned.empty())
                << modeName(mode) << ", " << way << ": " << misaligned.size() << " reads off a page boundary";
            if (mode != Mode::Check) {
                EXPECT_EQ(expectedOutput(mode, in), out.bytes) << modeName(mode) << ", " << way;
            }
        }
    }
}

TEST_F(stream_test, no_more_threads_than_asked_for_or_than_the_stream_has_reads) {
    const std::string in(10 * 64, 'x');
    struct Case {
        const char* name;
        cli::StreamOptions options;
        std::uint64_t length;
        std::size_t most;  // threads that may read
    };
    const Case cases[] = {
        {"one buffer", {64, 0, 0}, cli::kUnknownLength, 1},
        {"pieces on one worker", {64, 1, 0}, cli::kUnknownLength, 1},
        {"a stream of three reads", {64, 8, 0}, 2 * 64, 3},
        {"a stream known to be short", {64, 8, 1 << 20}, in.size(), 1},
        {"before the pieces start", {64, 8, 1 << 20}, cli::kUnknownLength, 1},
    };
    for (const Case& c : cases) {
        std::mutex m;
        std::set<std::thread::id> readers;
        ChoppedInput input{c.length == cli::kUnknownLength ? in : in.substr(0, c.length), 64};
        cli::Reader chopped = input.reader();
        cli::Reader reader = [&](char* data, std::size_t size) {
            std::lock_guard lock(m);
            readers.insert(std::this_thread::get_id());
            // Slow enough that idle workers would come to read.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return chopped(data, size);
        };
        Collected out;
        StreamStatus s = cli::StreamConverter(Mode::GB2BIG, c.options).run(reader, out.writer(), c.length);
        EXPECT_EQ(StreamStatus::Done, s.kind) << c.name;
        EXPECT_GE(c.most, readers.size()) << c.name;
        if (c.most == 1) {
            EXPECT_EQ(1u, readers.count(std::this_thread::get_id())) << c.name;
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
        {"pair after a line end", "\xB9\xFA\n\xFA\x41", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.expected, basBIG2GB::CheckBIGBytes(c.input)) << c.name << " (module)";
        for (std::size_t step = 1; step <= 17; ++step) {
            for (const Way& way : kWays) {
                ChoppedInput input{c.input, step};
                StreamRun r = runStream(Mode::Check, input, 4, way);
                EXPECT_EQ(StreamStatus::Done, r.status.kind) << c.name;
                EXPECT_EQ(c.expected, r.status.big5) << c.name << ", reads of " << step << ", " << way;
            }
        }
    }
    std::mt19937 rng(5);
    for (int k = 0; k < 200; ++k) {
        std::string in = cli_test::randomBytes(rng() % 40, rng);
        for (const Way& way : kWays) {
            ChoppedInput input{in, 1 + rng() % 17};
            StreamRun r = runStream(Mode::Check, input, 8, way);
            EXPECT_EQ(basBIG2GB::CheckBIGBytes(in), r.status.big5) << "random input " << k << ", " << way;
        }
    }
}

TEST_F(stream_test, check_stops_reading_soon_after_the_first_Big5_character) {
    for (const Way& way : kWays) {
        ChoppedInput input{"\xB9\xFA\xA4\x40" + std::string(100000, 'x'), 16};
        StreamRun r = runStream(Mode::Check, input, 16, way);
        EXPECT_TRUE(r.status.big5) << way;
        // The piece with it, and at most one more a worker.
        EXPECT_GE(16u * (way.workers + 2), input.pos) << way;
    }
}

TEST_F(stream_test, failed_read_and_write_are_reported_with_their_errno) {
    std::mt19937 rng(31);
    const std::string in = cli_test::randomBytes(5000, rng);
    const std::string whole = basBIG2GB::GB2BIGBytes(in);
    for (const Way& way : kWays) {
        // Reads fail from 3000 bytes on: what was written is the start of the
        // whole output.
        std::size_t pos = 0;
        cli::Reader reader = [&](char* data, std::size_t size) -> std::ptrdiff_t {
            if (pos >= 3000) {
                errno = EIO;
                return -1;
            }
            std::size_t n = std::min<std::size_t>(size, 100);
            std::memcpy(data, in.data() + pos, n);
            pos += n;
            return std::ptrdiff_t(n);
        };
        cli::PositionalReader positional = [&](char* data, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
            if (offset + size > 3000) {
                errno = EIO;
                return -1;
            }
            std::memcpy(data, in.data() + offset, size);
            return std::ptrdiff_t(size);
        };
        Collected out;
        cli::StreamConverter converter(Mode::GB2BIG, {128, way.workers, 0});
        StreamStatus r = way.positional ? converter.run(reader, positional, out.writer(), in.size())
                                        : converter.run(reader, out.writer());
        EXPECT_EQ(StreamStatus::ReadFailed, r.kind) << way;
        EXPECT_EQ(EIO, r.error) << way;
        EXPECT_EQ(0, whole.compare(0, out.bytes.size(), out.bytes)) << way;

        // A failed write ends the run.
        ChoppedInput input{in, 100};
        int writes = 0;
        cli::Writer failing = [&](std::string_view) {
            ++writes;
            errno = ENOSPC;
            return false;
        };
        cli::StreamConverter writer(Mode::GB2BIG, {128, way.workers, 0});
        StreamStatus w = way.positional ? writer.run(input.reader(), input.positional(), failing, in.size())
                                        : writer.run(input.reader(), failing);
        EXPECT_EQ(StreamStatus::WriteFailed, w.kind) << way;
        EXPECT_EQ(ENOSPC, w.error) << way;
        EXPECT_EQ(1, writes) << way;
    }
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
        {"stray byte after lines", "国家\n国家\n国家\n国家\n\xBD国家\n国家\n", 28},
    };
    for (const Case& c : cases) {
        const std::string before = utf8Whole(cli::Direction::GB2BIG, c.input.substr(0, c.offset));
        for (std::size_t step = 1; step <= 18; ++step) {
            for (const Way& way : kWays) {
                // Reads of 1 to 17 bytes, then the whole input at once.
                ChoppedInput input{c.input, step <= 17 ? step : c.input.size()};
                StreamRun r = runStream(Mode::Utf8GB2BIG, input, 8, way);
                EXPECT_EQ(StreamStatus::InvalidUtf8, r.status.kind) << c.name << ", reads of " << step;
                EXPECT_EQ(c.offset, r.status.offset) << c.name << ", reads of " << step << ", " << way;
                EXPECT_EQ(before, r.out) << c.name << ", reads of " << step << ", " << way;
            }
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
