// The command's streaming loops held against the library over the whole
// input: however the input is cut into reads and pieces, and on however many
// workers, the output, the status and the losses are those of
// duvaline::Convert over the whole (and the check's answer CheckBIGBytes').
#include <cli/piece_converter.h>
#include <cli/stream.h>
#include <convert/basBIG2GB.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "texts.h"

namespace {

using cli::StreamStatus;
using duvaline::Direction;
using duvaline::Encoding;
using duvaline::Missing;
using duvaline::Options;

// A reader over `data` that hands out at most `step` bytes a call.
// Read in turn, or at any offset (from several threads at once), where `pos`
// is the furthest byte read.
struct ChoppedInput {
    std::string data;
    // A small step plays a pipe that gives less than was asked for and puts the ends of reads
    // inside characters.
    std::size_t step;
    std::size_t pos = 0;
    // Guards pos in the positional reader only; the sequential one relies on its calls coming one
    // after another.
    std::mutex m{};
    cli::Reader reader() {
        // The closure keeps a pointer to this object, which therefore has to outlive the run.
        return [this](char* out, std::size_t size) -> std::ptrdiff_t {
            // Once everything is handed out this is 0, which stands for the end of the input.
            std::size_t n = std::min({size, step, data.size() - pos});
            std::memcpy(out, data.data() + pos, n);
            pos += n;
            return std::ptrdiff_t(n);
        };
    }
    cli::PositionalReader positional() {
        return [this](char* out, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
            // Besides reporting the end, this keeps the unsigned subtraction below from wrapping
            // for an offset past it.
            if (offset >= data.size()) return 0;
            std::size_t n = std::min({size, step, data.size() - std::size_t(offset)});
            // Copied outside the lock, since data isn't changed during a run and several threads
            // may read it together.
            std::memcpy(out, data.data() + offset, n);
            std::lock_guard lock(m);
            // Reads at offsets can finish out of order, so an earlier offset finishing late must
            // not move pos back.
            pos = std::max(pos, std::size_t(offset) + n);
            return std::ptrdiff_t(n);
        };
    }
};

struct Collected {
    std::string bytes;
    cli::Writer writer() {
        // The bytes are appended in the order of the calls, without a lock, so a comparison with
        // the whole output also checks that pieces arrive in order.
        return [this](std::string_view b) {
            bytes.append(b);
            return true;
        };
    }
};

// What the command runs: a conversion with the options, or the check.
struct Mode {
    const char* name;
    std::optional<Options> options;  // nothing: the check
    bool traditional = false;        // its input is traditional text

    // Makes a new converter for a run, so nothing carried over from one input reaches the next.
    std::unique_ptr<cli::PieceConverter> converter() const {
        if (!options) return std::make_unique<cli::CheckPieces>();
        return std::make_unique<cli::ConversionPieces>(*options);
    }
    // Options without a source encoding mean the legacy pair, where the direction settles it: Big5
    // for traditional input, else GB2312. The check has no options and takes the same way.
    Encoding from() const {
        return options && options->from ? *options->from : traditional ? Encoding::Big5 : Encoding::Gb2312;
    }
};

// Tests pick modes by place: 0, 1 and 6 by number and the check as the last. A new mode must keep
// those places.
const Mode kModes[] = {
    {"gb2big", Options{Direction::ToTraditional, {}, {}}},
    {"gb2big by character", Options{Direction::ToTraditional, {}, {}, true}},
    {"big2gb", Options{Direction::ToSimplified, {}, {}}, true},
    {"big2gb by character", Options{Direction::ToSimplified, {}, {}, true}, true},
    {"utf-8 to traditional", Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8}},
    {"utf-8 to simplified by character", Options{Direction::ToSimplified, Encoding::Utf8, Encoding::Utf8, true}, true},
    {"gbk to traditional utf-8", Options{Direction::ToTraditional, Encoding::Gbk, Encoding::Utf8}},
    {"big5 to simplified utf-8", Options{Direction::ToSimplified, Encoding::Big5, Encoding::Utf8}, true},
    {"utf-8 to big5", Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Big5, false, Missing::Spaces}},
    {"check", std::nullopt},
};

// In one buffer on this thread (0), in pieces on this thread alone (1), and
// in pieces on three threads; then the pieces read at offsets (a regular
// file's way).
struct Way {
    unsigned workers;
    bool positional;
};
// The single buffer has no positional form here, as reading at offsets belongs to the piece ways.
constexpr Way kWays[] = {{0, false}, {1, false}, {3, false}, {1, true}, {3, true}};

std::ostream& operator<<(std::ostream& o, const Way& way) {
    return o << way.workers << " workers" << (way.positional ? " reading at offsets" : "");
}

std::string nameOf(const Way& way) {
    std::ostringstream s;
    s << way;
    return s.str();
}

struct StreamRun {
    StreamStatus status;
    std::string out;
};

StreamRun runStream(const Mode& mode, ChoppedInput& input, const cli::StreamOptions& options,
                    std::uint64_t length = cli::kUnknownLength) {
    // The status carries the kind, the offset, the losses and the check's answer; the written
    // bytes are kept beside it so that both can be compared with the whole.
    StreamRun r;
    Collected out;
    r.status = cli::StreamConverter(mode.converter(), options).run(input.reader(), out.writer(), length);
    r.out = out.bytes;
    return r;
}

// The same in one of the ways: a positional way knows the stream's length.
StreamRun runStream(const Mode& mode, ChoppedInput& input, std::size_t bufferSize, const Way& way) {
    // The last option, the length from which the stream goes on in pieces, is 0 here, so workers
    // are used from the start.
    if (!way.positional) return runStream(mode, input, {bufferSize, way.workers, 0});
    StreamRun r;
    Collected out;
    // Both readers are handed over, with the exact length, which a run at offsets needs to share
    // out the input beforehand.
    r.status = cli::StreamConverter(mode.converter(), {bufferSize, way.workers, 0})
                   .run(input.reader(), input.positional(), out.writer(), input.data.size());
    r.out = out.bytes;
    return r;
}

// Gives the length of the common start, so a mismatch in a long output can be found from the
// message. Equal strings give their length.
std::size_t firstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// Holds a run against the whole input in one piece: the library's
// conversion, or the module's check.
void expectWhole(const Mode& mode, const std::string& in, const StreamRun& r, const std::string& context) {
    if (!mode.options) {
        // The check writes nothing and stops at no invalid input, so its status is Done whatever
        // the bytes are.
        EXPECT_EQ(StreamStatus::Done, r.status.kind) << context;
        EXPECT_EQ(basBIG2GB::CheckBIGBytes(in), r.status.big5) << context;
        EXPECT_EQ("", r.out) << context;
        return;
    }
    // The library converts the input in one call, and that result is what each way of cutting is
    // measured against.
    const duvaline::Result whole = duvaline::Convert(in, *mode.options);
    const bool invalid = whole.status.kind == duvaline::Status::InvalidInput;
    EXPECT_EQ(invalid ? StreamStatus::InvalidUtf8 : StreamStatus::Done, r.status.kind) << context;
    if (invalid) {
        EXPECT_EQ(whole.status.offset, r.status.offset) << context;
    }
    // Compared for invalid input too: the text before the bad sequence must have been written in
    // full, and nothing after it.
    EXPECT_EQ(whole.text, r.out) << context << ", first difference at " << firstDifference(whole.text, r.out);
    const cli::LossReport& lost = r.status.losses;
    // In the legacy pair the first one's bytes are two for a pair, one for
    // a byte that is no character, else two.
    const bool legacyPair = !mode.options->from;
    // e is the loss the library found and a the one from the stream. Offsets must count from the
    // start of the stream, not from the piece where the loss was seen.
    auto same = [&](const duvaline::Loss& e, const duvaline::Loss& a, std::uint64_t line, bool pair, const char* kind) {
        EXPECT_EQ(e.count, a.count) << context << ", " << kind;
        EXPECT_EQ(e.offset, a.offset) << context << ", " << kind;
        EXPECT_EQ(e.character, a.character) << context << ", " << kind;
        // The line of the first: one more than the line feeds before it.
        const std::uint64_t expectedLine =
            e.count ? 1 + std::uint64_t(std::count(in.begin(), in.begin() + std::ptrdiff_t(e.offset), '\n')) : 0;
        EXPECT_EQ(expectedLine, line) << context << ", " << kind << ": line of the first";
        EXPECT_EQ(e.input(), a.input()) << context << ", " << kind << ": bytes at the first";
        // Checked against the input as well, so library and stream can't agree on bytes that
        // aren't at that offset.
        EXPECT_EQ(e.count ? in.substr(e.offset, e.input().size()) : "", std::string(a.input()))
            << context << ", " << kind << ": bytes at the first are the input's";
        EXPECT_EQ(e.count == 0, a.input().empty()) << context << ", " << kind;
        // The lengths below hold only for the legacy pair; in the other modes a character can take
        // more bytes.
        if (!legacyPair || !e.count) return;
        // A byte that is no character is reported as a value from 0xDC00 to 0xDCFF, which no real
        // character has. Losses of pairs never take this form.
        const bool byte = !pair && e.character >= 0xDC00 && e.character <= 0xDCFF;
        EXPECT_EQ(byte ? 1u : 2u, a.input().size()) << context << ", " << kind << ": bytes at the first";
    };
    // The three kinds are compared separately, since a loss counted under the wrong kind would
    // leave their sum right.
    same(whole.losses.noCounterpart, lost.losses.noCounterpart, lost.noCounterpartLine, true, "no counterpart");
    same(whole.losses.outsideSource, lost.losses.outsideSource, lost.outsideSourceLine, false,
         "outside the source set");
    same(whole.losses.unencodable, lost.losses.unencodable, lost.unencodableLine, false, "unencodable");
}

TEST(stream_test, every_mode_writes_what_its_conversion_gives_for_the_whole_input) {
    // The seed is fixed and the sequence of mt19937 is laid down by the standard, so a failing
    // input comes back on the next run.
    std::mt19937 rng(7);
    for (const Mode& mode : kModes) {
        // The sizes include the empty input and those just below, at and above the buffer of 64
        // bytes.
        for (std::size_t size : {0u, 1u, 2u, 3u, 63u, 64u, 65u, 1000u, 60000u}) {
            const std::string in = cli_test::inputFor(mode.from(), mode.traditional, size, rng, size % 2);
            for (const Way& way : kWays) {
                // Reads of odd sizes through a buffer much smaller than the input.
                ChoppedInput input{in, 37};
                expectWhole(mode, in, runStream(mode, input, 64, way),
                            std::string(mode.name) + ", " + std::to_string(size) + " bytes, " + nameOf(way));
            }
        }
    }
}

TEST(stream_test, stretches_with_no_place_to_cut_still_convert_exactly) {
    // Only bytes that pairs (or CJK characters) are made of, so the pieces
    // can't end early: each read is converted where it was read, what it
    // leaves carried over.
    std::mt19937 rng(17);
    std::string bytes(5000, '\0');
    // Two thirds of the bytes fall in 0xA1 to 0xFE and one third in 0x40 to 0x7E. The first can
    // lead a pair or end one, so a byte's part depends on what came before it.
    for (auto& c : bytes) c = char(rng() % 3 ? 0xA1 + rng() % 0x5E : 0x40 + rng() % 0x3F);
    // The ASCII tail gives a place to cut at last, and shows that what was carried over so far is
    // used up correctly.
    bytes += " and a tail";
    // The same idea for UTF-8: words that are converted as phrases, joined without a space or line
    // end between them.
    std::string cjk;
    while (cjk.size() < 5000) cjk += rng() % 2 ? "头发干净" : "國中人粉丝发送";
    cjk += " and a tail";
    for (const Mode& mode : kModes) {
        const std::string& in = mode.from() == Encoding::Utf8 ? cjk : bytes;
        // Reads of 1 byte split every character; reads of 1000 are longer than the buffer of 256,
        // so there the space offered sets the length.
        for (std::size_t step : {1u, 7u, 1000u}) {
            for (const Way& way : kWays) {
                ChoppedInput input{in, step};
                expectWhole(mode, in, runStream(mode, input, 256, way),
                            std::string(mode.name) + ", reads of " + std::to_string(step) + ", " + nameOf(way));
            }
        }
    }
}

TEST(stream_test, every_read_size_from_1_to_17_gives_the_output_in_one_piece) {
    std::mt19937 rng(11);
    for (const Mode& mode : kModes) {
        const std::string in = cli_test::inputFor(mode.from(), mode.traditional, 3000, rng);
        // With a buffer of 16 bytes the steps run to one past it, so reads end at every place
        // relative to the buffer's end.
        for (std::size_t step = 1; step <= 17; ++step) {
            for (const Way& way : kWays) {
                ChoppedInput input{in, step};
                expectWhole(mode, in, runStream(mode, input, 16, way),
                            std::string(mode.name) + ", reads of " + std::to_string(step) + ", " + nameOf(way));
            }
        }
    }
}

TEST(stream_test, a_stream_of_unknown_length_goes_on_in_pieces_once_it_is_long) {
    std::mt19937 rng(23);
    for (const Mode& mode : kModes) {
        const std::string in = cli_test::inputFor(mode.from(), mode.traditional, 20000, rng);
        // Switching after a few reads, after most of them, and (a stream
        // known to be shorter) never.
        for (std::uint64_t from : {std::uint64_t(100), std::uint64_t(15000), std::uint64_t(30000)}) {
            // With a known length the choice can be made before the first read; without one the
            // run has to change over midway, taking along what it holds.
            for (bool lengthKnown : {false, true}) {
                // Reads of 1 to 90 bytes, so both shorter and longer than the buffer of 64.
                ChoppedInput input{in, 1 + rng() % 90};
                expectWhole(mode, in,
                            runStream(mode, input, {64, 3, from}, lengthKnown ? in.size() : cli::kUnknownLength),
                            std::string(mode.name) + ", pieces from " + std::to_string(from));
            }
        }
    }
}

TEST(stream_test, reads_go_to_page_aligned_destinations) {
    std::mt19937 rng(29);
    for (const Mode& mode : kModes) {
        const std::string in = cli_test::inputFor(mode.from(), mode.traditional, 300000, rng);
        for (const Way& way : kWays) {
            // Workers may call note at the same time when reading at offsets, and std::set has no
            // locking of its own.
            std::mutex m;
            std::set<std::uintptr_t> misaligned;
            std::size_t pos = 0;
            auto note = [&](char* data) {
                std::lock_guard lock(m);
                // Only the addresses off the boundary are kept, so an empty set means that the
                // reads noted all started on a 4096-byte page.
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
                // The test of the offset comes first because the unsigned subtraction would wrap
                // for one past the end.
                std::size_t n = offset < in.size() ? std::min(size, in.size() - std::size_t(offset)) : 0;
                if (n > 0) note(data);
                std::memcpy(data, in.data() + offset, n);
                return std::ptrdiff_t(n);
            };
            Collected out;
            // The buffer of 16384 bytes is four pages, so its size alone doesn't push later reads
            // off a boundary.
            cli::StreamConverter converter(mode.converter(), {1 << 14, way.workers, 0});
            const StreamStatus s = way.positional ? converter.run(reader, positional, out.writer(), in.size())
                                                  : converter.run(reader, out.writer());
            EXPECT_TRUE(misaligned.empty())
                << mode.name << ", " << way << ": " << misaligned.size() << " reads off a page boundary";
            expectWhole(mode, in, {s, out.bytes}, std::string(mode.name) + ", " + nameOf(way));
        }
    }
}

TEST(stream_test, no_more_threads_than_asked_for_or_than_the_stream_has_reads) {
    // 640 bytes, which make ten reads of 64.
    const std::string in(10 * 64, 'x');
    struct Case {
        const char* name;
        cli::StreamOptions options;
        std::uint64_t length;
        // An upper bound only, as the scheduler may give all the work to fewer threads.
        std::size_t most;  // threads that may read
    };
    // The stream of three reads has 128 bytes: two full reads of 64 and one that finds the end.
    // More than three of its eight workers would have nothing to read.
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
        // The data is cut to the length announced, so that the length given to run is true.
        ChoppedInput input{c.length == cli::kUnknownLength ? in : in.substr(0, c.length), 64};
        cli::Reader chopped = input.reader();
        cli::Reader reader = [&](char* data, std::size_t size) {
            // The lock is held through the pause and the read, which keeps the reads in turn and
            // lets other threads arrive meanwhile.
            std::lock_guard lock(m);
            readers.insert(std::this_thread::get_id());
            // Slow enough that idle workers would come to read.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return chopped(data, size);
        };
        Collected out;
        StreamStatus s = cli::StreamConverter(kModes[0].converter(), c.options).run(reader, out.writer(), c.length);
        EXPECT_EQ(StreamStatus::Done, s.kind) << c.name;
        EXPECT_GE(c.most, readers.size()) << c.name;
        // A limit of 1 alone would also allow one extra thread; this asks that the reading was
        // done by the caller's own.
        if (c.most == 1) {
            EXPECT_EQ(1u, readers.count(std::this_thread::get_id())) << c.name;
        }
    }
}

// Read at offsets with a span of work each worker must have: a span longer
// than the whole stream's time leaves it to this thread alone; one shorter
// than any piece's lets all the workers start. The output is the whole's.
TEST(stream_test, workers_start_only_for_their_span_of_the_work) {
    struct Case {
        const char* name;
        // 0 places no condition on the workers, so it has the same bound as the very short span.
        double span;
        std::size_t most;  // threads that may read
    };
    const Case cases[] = {
        {"a span longer than the stream's", 1e9, 1},
        {"a span shorter than a piece's", 1e-12, 4},
        {"no span", 0, 4},
    };
    std::mt19937 rng(23);
    const Mode& mode = kModes[0];
    // 3 MiB, enough for several pieces of the usual buffer size.
    const std::string in = cli_test::inputFor(mode.from(), mode.traditional, 3 << 20, rng);
    for (const Case& c : cases) {
        std::mutex m;
        std::set<std::thread::id> readers;
        // The step is the whole input, so a read gets everything it asks for and the pieces come
        // out as large as the converter wants.
        ChoppedInput input{in, in.size()};
        cli::PositionalReader chopped = input.positional();
        cli::PositionalReader readAt = [&](char* data, std::size_t size, std::uint64_t offset) {
            {
                // Only the noting is under the lock; the reads themselves may overlap, unlike in
                // the test before, so workers aren't held up.
                std::lock_guard lock(m);
                readers.insert(std::this_thread::get_id());
            }
            return chopped(data, size, offset);
        };
        cli::StreamOptions options{cli::kBufferSize, 4, 0};
        // Set apart from the other options, which are the same in the three cases, so only the
        // span can change how many threads read.
        options.workerSpan = c.span;
        cli::StreamConverter converter(mode.converter(), options);
        Collected out;
        StreamRun r;
        r.status = converter.run(input.reader(), readAt, out.writer(), in.size());
        r.out = out.bytes;
        expectWhole(mode, in, r, c.name);
        EXPECT_GE(c.most, readers.size()) << c.name;
        // The calling thread must take part even when other workers start; it doesn't merely wait
        // for them.
        EXPECT_EQ(1u, readers.count(std::this_thread::get_id())) << c.name;
    }
}

TEST(stream_test, check_answers_as_the_module_does_for_the_whole_input) {
    // The check is the last entry of kModes.
    const Mode& check = kModes[std::size(kModes) - 1];
    struct Case {
        const char* name;
        std::string input;
        bool expected;
    };
    // A GB2312 trail byte is 0xA1 or more, so only a pair with a lower trail gives Big5 away: A4
    // 40 does, while B0 EA AE A1 reads as either and gives false.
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
        // The module is asked first, so a wrong row in this table stops the test before it can
        // look like a fault of the streaming.
        ASSERT_EQ(c.expected, basBIG2GB::CheckBIGBytes(c.input)) << c.name << " (module)";
        for (std::size_t step = 1; step <= 17; ++step) {
            for (const Way& way : kWays) {
                ChoppedInput input{c.input, step};
                // A buffer of 4 bytes makes most of these inputs span several pieces, with a pair
                // sometimes split between two.
                StreamRun r = runStream(check, input, 4, way);
                EXPECT_EQ(StreamStatus::Done, r.status.kind) << c.name;
                EXPECT_EQ(c.expected, r.status.big5) << c.name << ", reads of " << step << ", " << way;
            }
        }
    }
    std::mt19937 rng(5);
    // Short random inputs of 0 to 39 bytes reach mixtures the table doesn't name, and the module
    // gives the expected answer.
    for (int k = 0; k < 200; ++k) {
        std::string in = cli_test::randomBytes(rng() % 40, rng);
        for (const Way& way : kWays) {
            ChoppedInput input{in, 1 + rng() % 17};
            StreamRun r = runStream(check, input, 8, way);
            EXPECT_EQ(basBIG2GB::CheckBIGBytes(in), r.status.big5) << "random input " << k << ", " << way;
        }
    }
}

TEST(stream_test, check_stops_reading_soon_after_the_first_Big5_character) {
    const Mode& check = kModes[std::size(kModes) - 1];
    for (const Way& way : kWays) {
        // The deciding pair A4 40 is at offset 2, within the first 16 bytes; the 100000 bytes
        // after it are there to be left unread.
        ChoppedInput input{"\xB9\xFA\xA4\x40" + std::string(100000, 'x'), 16};
        StreamRun r = runStream(check, input, 16, way);
        EXPECT_TRUE(r.status.big5) << way;
        // The piece with it, and at most one more a worker.
        EXPECT_GE(16u * (way.workers + 2), input.pos) << way;
    }
}

TEST(stream_test, failed_read_and_write_are_reported_with_their_errno) {
    std::mt19937 rng(31);
    const std::string in = cli_test::inputFor(Encoding::Gb2312, false, 5000, rng);
    const std::string whole = duvaline::Convert(in, {Direction::ToTraditional, {}, {}}).text;
    for (const Way& way : kWays) {
        // Reads fail from 3000 bytes on: what was written is the start of the
        // whole output.
        std::size_t pos = 0;
        cli::Reader reader = [&](char* data, std::size_t size) -> std::ptrdiff_t {
            if (pos >= 3000) {
                // errno belongs to the thread, so it is set in the call that fails; the run has to
                // pick it up there, perhaps on a worker, and carry it into the status.
                errno = EIO;
                return -1;
            }
            std::size_t n = std::min<std::size_t>(size, 100);
            std::memcpy(data, in.data() + pos, n);
            pos += n;
            return std::ptrdiff_t(n);
        };
        cli::PositionalReader positional = [&](char* data, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
            // Refuses the whole read if any part lies past 3000: 128 bytes at offset 2944 would
            // end at 3072 and fail.
            if (offset + size > 3000) {
                errno = EIO;
                return -1;
            }
            std::memcpy(data, in.data() + offset, size);
            return std::ptrdiff_t(size);
        };
        Collected out;
        cli::StreamConverter converter(kModes[0].converter(), {128, way.workers, 0});
        StreamStatus r = way.positional ? converter.run(reader, positional, out.writer(), in.size())
                                        : converter.run(reader, out.writer());
        EXPECT_EQ(StreamStatus::ReadFailed, r.kind) << way;
        EXPECT_EQ(EIO, r.error) << way;
        // How much was written before the failure is left open; whatever it is must be a true
        // start of the whole output, without a gap.
        EXPECT_EQ(0, whole.compare(0, out.bytes.size(), out.bytes)) << way;

        // A failed write ends the run.
        ChoppedInput input{in, 100};
        int writes = 0;
        // Claims a full disk on the first call. The count has no lock, as writes are expected one
        // at a time whatever the number of workers.
        cli::Writer failing = [&](std::string_view) {
            ++writes;
            errno = ENOSPC;
            return false;
        };
        cli::StreamConverter writer(kModes[0].converter(), {128, way.workers, 0});
        StreamStatus w = way.positional ? writer.run(input.reader(), input.positional(), failing, in.size())
                                        : writer.run(input.reader(), failing);
        EXPECT_EQ(StreamStatus::WriteFailed, w.kind) << way;
        EXPECT_EQ(ENOSPC, w.error) << way;
        // Exactly one: output was tried, and no other worker's piece was written after the
        // failure.
        EXPECT_EQ(1, writes) << way;
    }
}

TEST(stream_test, newlines_are_counted_at_every_length_and_alignment) {
    // Lengths around the 16-byte steps and the 255-step batches of the
    // counter, from every offset of a 16-byte block, against a plain count.
    std::mt19937 rng(5);
    // 8224 bytes, so that the longest length, 8000, fits from the last start, 15.
    std::string bytes(16 * 255 * 2 + 64, '\0');
    for (char& b : bytes) b = rng() % 4 ? char(rng()) : '\n';
    // Here every byte counts, so the counter meets the highest sums a full batch can give, which
    // mixed text doesn't reach.
    std::string allNewlines(16 * 255 + 40, '\n');
    for (const std::string* text : {&bytes, &allNewlines}) {
        for (std::size_t start = 0; start < 16; ++start) {
            // 4080 is 16 * 255, one full batch, with a byte less and a byte more beside it. In the
            // shorter text substr cuts 8000 down to what is left, and the message shows the real
            // length.
            for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 4079u, 4080u, 4081u, 4096u, 8000u}) {
                const std::string_view s = std::string_view(*text).substr(start, n);
                EXPECT_EQ(std::uint64_t(std::count(s.begin(), s.end(), '\n')), cli::CountNewlines(s))
                    << "from " << start << ", " << s.size() << " bytes";
            }
        }
    }
}

TEST(stream_test, ill_formed_utf8_stops_at_its_offset_after_writing_what_came_before) {
    struct Case {
        const char* name;
        std::string input;
        std::uint64_t offset;
    };
    // The offset is that of the first byte of the bad sequence: two characters of three bytes
    // before it give 6, and four lines of seven bytes give 28. Text already held back for a phrase
    // must still be written before the stop.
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
        {"surrogate in a phrase", "头发头发\xED\xA0\x80头发", 12},
        {"stray byte inside a phrase", "粉丝\xBD发布", 6},
        {"stray byte after lines", "国家\n国家\n国家\n国家\n\xBD国家\n国家\n", 28},
    };
    for (const Mode& mode : kModes) {
        // Only the modes that read UTF-8 can meet ill-formed input of this kind.
        if (mode.from() != Encoding::Utf8) continue;
        for (const Case& c : cases) {
            for (std::size_t step = 1; step <= 18; ++step) {
                for (const Way& way : kWays) {
                    // Reads of 1 to 17 bytes, then the whole input at once.
                    ChoppedInput input{c.input, step <= 17 ? step : c.input.size()};
                    const StreamRun r = runStream(mode, input, 8, way);
                    const std::string context = std::string(mode.name) + ", " + c.name + ", reads of " +
                                                std::to_string(step) + ", " + nameOf(way);
                    // Held against the table first, since expectWhole compares only with the
                    // library and both could name the same wrong place.
                    EXPECT_EQ(c.offset, r.status.offset) << context;
                    expectWhole(mode, c.input, r, context);
                }
            }
        }
    }
}

// A converter that copies its input and, from stream offset `at` on, stops
// with `failure`.
class Stopping final : public cli::PieceConverter {
public:
    Stopping(std::uint64_t at, duvaline::Status failure) : at_(at), failure_(failure) {}
    // A fork starts at offset 0 and learns its place through setOffset; the stopping point stays
    // an offset in the stream, whichever worker meets it.
    std::unique_ptr<PieceConverter> fork() const override { return std::make_unique<Stopping>(at_, failure_); }
    std::size_t maxHeld() const override { return 1; }
    // Any place will do for a cut, as the bytes are copied one by one.
    std::size_t lastCut(std::string_view in) const override { return in.size(); }
    Converted convert(std::string_view in, bool) override {
        Converted c;
        // A piece ending exactly at the stopping point is still copied whole. With at_ 3000, a
        // piece of 128 bytes at offset 2944 goes past it, so its first 56 bytes are used and then
        // it fails.
        if (offset_ + in.size() <= at_) {
            c.used = in.size();
            c.output = in;
        } else {
            // The comparison keeps the subtraction from wrapping for a piece that lies wholly past
            // the stopping point, which gives nothing.
            c.used = std::size_t(at_ > offset_ ? at_ - offset_ : 0);
            c.output = in.substr(0, c.used);
            c.end = End::Failed;
            c.failure = failure_;
        }
        // Advances by what was used, so the next piece on the same converter carries on without a
        // call to setOffset.
        offset_ += c.used;
        return c;
    }
    void setOffset(std::uint64_t offset) override { offset_ = offset; }
    cli::PieceReport takeReport() override { return {}; }

private:
    std::uint64_t at_, offset_ = 0;
    duvaline::Status failure_;
};

TEST(stream_test, a_converter_that_stops_ends_the_run_with_its_status_after_what_came_before) {
    const std::string in(5000, 'a');
    struct Case {
        const char* name;
        duvaline::Status failure;
        StreamStatus::Kind kind;
    };
    // Running out of memory has a status of its own; a failure without one becomes Failed and
    // hands on the converter's status, which is compared below.
    const Case cases[] = {
        {"out of memory", {duvaline::Status::OutOfMemory}, StreamStatus::OutOfMemory},
        {"no tables", {duvaline::Status::NoTables}, StreamStatus::Failed},
    };
    for (const Case& c : cases) {
        for (const Way& way : kWays) {
            ChoppedInput input{in, 100};
            Collected out;
            cli::StreamConverter converter(std::make_unique<Stopping>(3000, c.failure), {128, way.workers, 0});
            const StreamStatus r = way.positional
                                       ? converter.run(input.reader(), input.positional(), out.writer(), in.size())
                                       : converter.run(input.reader(), out.writer());
            EXPECT_EQ(c.kind, r.kind) << c.name << ", " << way;
            if (c.kind == StreamStatus::Failed) {
                EXPECT_EQ(c.failure.kind, r.failure.kind) << c.name << ", " << way;
            }
            // Workers past the stopping point may have finished early, and none of their output
            // may follow what came before it.
            EXPECT_EQ(in.substr(0, out.bytes.size()), out.bytes) << c.name << ", " << way;
            EXPECT_GE(3000u, out.bytes.size()) << c.name << ", " << way << ": nothing from the failure on";
        }
    }
}

// Wraps a mode's converter and notes, for each converter of a run (one a
// worker), the room its largest piece took: the piece and its output's room.
class Measured final : public cli::PieceConverter {
public:
    // Shared by the converter and all its forks, and by the test, which reads it after the run
    // when the converters may be gone.
    struct Rooms {
        std::mutex m;
        std::vector<std::size_t> largest;  // by converter
    };
    Measured(std::unique_ptr<PieceConverter> inner, std::shared_ptr<Rooms> rooms)
        : inner_(std::move(inner)), rooms_(std::move(rooms)) {
        std::lock_guard lock(rooms_->m);
        // Takes the next free place. An index is kept rather than a pointer, since a later
        // push_back can move the vector's elements.
        index_ = rooms_->largest.size();
        rooms_->largest.push_back(0);
    }
    // The inner converter is forked and wrapped again, so a worker's converter gets an entry of
    // its own in the same list.
    std::unique_ptr<PieceConverter> fork() const override { return std::make_unique<Measured>(inner_->fork(), rooms_); }
    std::size_t maxHeld() const override { return inner_->maxHeld(); }
    std::size_t outputRoom(std::size_t n) const override { return inner_->outputRoom(n); }
    std::size_t lastCut(std::string_view in) const override { return inner_->lastCut(in); }
    Converted convert(std::string_view in, bool atEnd) override {
        {
            // The lock covers the reference as well, because another converter being made could
            // move the vector meanwhile. It ends before the conversion, so the workers still run
            // side by side.
            std::lock_guard lock(rooms_->m);
            std::size_t& room = rooms_->largest[index_];
            // Counts the room set aside for the output, not the bytes written: a piece of 1000
            // bytes with room for 3000 counts as 4000.
            room = std::max(room, in.size() + inner_->outputRoom(in.size()));
        }
        return inner_->convert(in, atEnd);
    }
    void setOffset(std::uint64_t offset) override { inner_->setOffset(offset); }
    cli::PieceReport takeReport() override { return inner_->takeReport(); }

private:
    std::unique_ptr<PieceConverter> inner_;
    std::shared_ptr<Rooms> rooms_;
    std::size_t index_ = 0;
};

// Reads that always get all they ask for (a producer faster than the
// workers) make the largest pieces: with many workers, or an output wider
// than its input, what their buffers take together stays within the budget,
// and the output is still the whole's.
TEST(stream_test, workers_buffers_stay_within_the_memory_budget) {
    struct Case {
        const char* name;
        // Refers to the entry in kModes, which lives as long as the program.
        const Mode& mode;
        unsigned workers;
        std::size_t budget;
    };
    // The input of 3 MiB is larger than the budget of 2 MiB, so it can't all be held at once. A
    // budget of 1 byte is less than any worker needs and tests that the run goes on all the same.
    const Case cases[] = {
        {"many workers by phrase", kModes[0], 64, std::size_t(2) << 20},
        {"an output three times as long", kModes[6], 8, std::size_t(2) << 20},
        {"a budget below one worker's", kModes[1], 4, 1},
    };
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        const std::string in = cli_test::inputFor(c.mode.from(), c.mode.traditional, 3 << 20, rng);
        for (const bool positional : {false, true}) {
            const std::string name = std::string(c.name) + (positional ? ", reading at offsets" : "");
            auto rooms = std::make_shared<Measured::Rooms>();
            cli::StreamOptions options{cli::kBufferSize, c.workers, 0};
            options.memoryBudget = c.budget;
            cli::StreamConverter converter(std::make_unique<Measured>(c.mode.converter(), rooms), options);
            // The step is the whole input, so no read comes back short of what was asked while
            // data is left.
            ChoppedInput input{in, in.size()};
            Collected out;
            StreamRun r;
            r.status = positional ? converter.run(input.reader(), input.positional(), out.writer(), in.size())
                                  : converter.run(input.reader(), out.writer());
            r.out = out.bytes;
            expectWhole(c.mode, in, r, name);
            std::size_t used = 0, total = 0, largest = 0;
            for (std::size_t room : rooms->largest) {
                // A converter that never got a piece still has 0 and isn't counted as a worker.
                used += room > 0;
                total += room;
                largest = std::max(largest, room);
            }
            EXPECT_LE(1u, used) << name;
            // One worker always goes on, on pieces from the shortest reads
            // (with what the last one left over in front).
            if (used > 1) {
                // Adding up the largest piece of each is stricter than what was held at one
                // moment, as those pieces needn't have existed together.
                EXPECT_GE(c.budget, total) << name << ": " << used << " workers";
            } else {
                // Half as much again as the shortest read leaves room for what the last piece left
                // over.
                const std::size_t piece = 3 * cli::kShortestPieceRead / 2;
                EXPECT_GE(piece + c.mode.converter()->outputRoom(piece), largest) << name;
            }
        }
    }
}

}  // namespace
