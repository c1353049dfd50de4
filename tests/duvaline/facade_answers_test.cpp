// What a Converter says of itself and of what it lost: the options
// resolved, its road, why it refuses options, the input bytes of each first
// loss; and the carry that holds a chunk's last bytes for the next.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "facade_support.h"

namespace {

using namespace facade_test_support;

// An encoding left empty stays an unset optional, so the converter picks the direction's default
// for it. The vocabulary can't be set here, so rows that need one spell out the whole brace list.
Options with(Direction direction, std::optional<Encoding> from = {}, std::optional<Encoding> to = {},
             bool byCharacter = false, Missing missing = Missing::Default) {
    return {direction, from, to, byCharacter, missing};
}
using duvaline::Status;

TEST(facade_answers_test, a_converter_resolves_its_options_and_names_its_road) {
    struct Case {
        const char* name;
        Options options;
        Encoding from, to;
        Missing missing;
        // True only where input and output are the direction's own pair: GB2312 to Big5 towards
        // traditional, Big5 to GB2312 towards simplified. The same two encodings under the other
        // direction give false, as the third row checks.
        bool legacyPair;
    };
    // The default for missing characters depends on the other options: Mark for the plain GB2312
    // to Big5 row, Spaces for the pair by character, Keep once the output is UTF-8. An explicit
    // Spaces stays as given. Where only the input encoding is set, as in the row from Big5, the
    // output still falls back to the direction's own, Big5.
    const Case cases[] = {
        {"gb2big", with(Direction::ToTraditional), Encoding::Gb2312, Encoding::Big5, Missing::Mark, true},
        {"big2gb by character",
         {Direction::ToSimplified, {}, {}, true},
         Encoding::Big5,
         Encoding::Gb2312,
         Missing::Spaces,
         true},
        {"big2gb given the other direction's pair", with(Direction::ToSimplified, Encoding::Gb2312, Encoding::Big5),
         Encoding::Gb2312, Encoding::Big5, Missing::Mark, false},
        {"gb2big from Big5", with(Direction::ToTraditional, Encoding::Big5), Encoding::Big5, Encoding::Big5,
         Missing::Mark, false},
        {"UTF-8 out",
         {Direction::ToTraditional, {}, Encoding::Utf8},
         Encoding::Gb2312,
         Encoding::Utf8,
         Missing::Keep,
         false},
        {"GBK in, spaces",
         {Direction::ToTraditional, Encoding::Gbk, {}, false, Missing::Spaces},
         Encoding::Gbk,
         Encoding::Big5,
         Missing::Spaces,
         false},
    };
    for (const Case& c : cases) {
        const duvaline::Converter converter(c.options);
        EXPECT_TRUE(converter.status()) << c.name;
        EXPECT_EQ(c.from, converter.from()) << c.name;
        EXPECT_EQ(c.to, converter.to()) << c.name;
        EXPECT_EQ(c.missing, converter.missing()) << c.name;
        EXPECT_EQ(c.legacyPair, converter.legacyPair()) << c.name;
        // The encodings in Options are optional, and an empty optional equals no encoding, so the
        // comparisons below also fail if a default was left unfilled.
        const Options resolved = duvaline::Resolved(c.options);
        EXPECT_EQ(c.from, resolved.from) << c.name;
        EXPECT_EQ(c.to, resolved.to) << c.name;
        EXPECT_EQ(c.missing, resolved.missing) << c.name;
    }
}

TEST(facade_answers_test, refused_options_say_what_was_refused) {
    struct Case {
        const char* name;
        Options options;
        Status::Refused refused;
    };
    // Keep is refused where the output can't hold every character. The legacy pair row names no
    // encodings, so that refusal has to come from the resolved output, GB2312. The vocabulary rows
    // pair a word list with the wrong direction, or with conversion by character.
    const Case cases[] = {
        {"keep into GBK, which lacks characters",
         with(Direction::ToTraditional, Encoding::Utf8, Encoding::Gbk, false, Missing::Keep), Status::Refused::Keep},
        {"keep into Big5", with(Direction::ToTraditional, Encoding::Utf8, Encoding::Big5, false, Missing::Keep),
         Status::Refused::Keep},
        {"keep in the legacy pair", {Direction::ToSimplified, {}, {}, true, Missing::Keep}, Status::Refused::Keep},
        {"mainland words to traditional",
         {Direction::ToTraditional, {}, {}, false, Missing::Default, duvaline::Vocabulary::Mainland},
         Status::Refused::Vocabulary},
        {"Taiwan words to simplified",
         {Direction::ToSimplified, Encoding::Utf8, Encoding::Utf8, false, Missing::Default,
          duvaline::Vocabulary::Taiwan},
         Status::Refused::Vocabulary},
        {"words by character",
         {Direction::ToTraditional, {}, {}, true, Missing::Default, duvaline::Vocabulary::HongKong},
         Status::Refused::Vocabulary},
    };
    for (const Case& c : cases) {
        // Bad options don't stop construction: the refusal is kept in the status, which must carry
        // the same kind and cause as Validate gives without a converter.
        duvaline::Converter converter(c.options);
        const Status s = converter.status();
        EXPECT_EQ(Status::BadOptions, s.kind) << c.name;
        EXPECT_EQ(c.refused, s.refused) << c.name;
        EXPECT_FALSE(s.reason().empty()) << c.name;
        const Status checked = duvaline::Validate(c.options);
        EXPECT_EQ(Status::BadOptions, checked.kind) << c.name;
        EXPECT_EQ(c.refused, checked.refused) << c.name;
        // Even plain ASCII, which needs no conversion, must not come through a refused converter.
        EXPECT_EQ("", converter.feed("abc")) << c.name;
    }
    // The counterpart to the Keep rows above: the same choice is accepted when the output is
    // UTF-8, and further down when it is GB18030.
    EXPECT_TRUE(
        duvaline::Validate(with(Direction::ToTraditional, Encoding::Gb2312, Encoding::Utf8, false, Missing::Keep)));
    EXPECT_EQ("", Status{}.reason());
    for (Status::Kind k : {Status::InvalidInput, Status::NoTables, Status::OutOfMemory})
        EXPECT_FALSE(Status{k}.reason().empty()) << k;
    // Every encoding is written; Missing::Keep goes where every character is held.
    for (Encoding e : duvaline::Encodings()) EXPECT_TRUE(duvaline::Writable(e)) << duvaline::Name(e);
    EXPECT_TRUE(
        duvaline::Validate(with(Direction::ToSimplified, Encoding::Big5, Encoding::Gb18030, false, Missing::Keep)));
}

TEST(facade_answers_test, each_first_loss_has_its_input_bytes) {
    struct Case {
        const char* name;
        Options options;
        std::string input;
        // Points to the member of Losses that the row is about, so that one loop can check the
        // different kinds of loss.
        const duvaline::Loss duvaline::Losses::*kind;
        // Left empty, it stands for the whole input, as in the last row.
        std::string bytes;
        // False where the lost bytes form no character, such as the lone 0x80 or a lead byte with
        // no trail.
        bool character;
    };
    using L = duvaline::Losses;
    // Most rows put something convertible before the loss, so that its offset isn't zero. In
    // "\xA4\x40\xA3" the first two bytes are a Big5 pair and 0xA3 is a lead byte that the input
    // ends on, so the loss is that one byte at offset 2.
    const Case cases[] = {
        {"GB2312 pair without counterpart, legacy pair", with(Direction::ToTraditional), "ab\xC3\xB8",
         &L::noCounterpart, "\xC3\xB8", true},
        {"byte copied unchanged, legacy pair", with(Direction::ToTraditional), "a\x80z", &L::outsideSource, "\x80",
         false},
        {"UTF-8 character without counterpart", with(Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8),
         "x\xE9\x85\xB6", &L::noCounterpart, "\xE9\x85\xB6", true},
        {"UTF-8 character Big5 lacks", with(Direction::ToTraditional, Encoding::Utf8, Encoding::Big5),
         "x\xF0\x9F\x98\x80", &L::unencodable, "\xF0\x9F\x98\x80", true},
        {"GB2312 pair without counterpart, to UTF-8", with(Direction::ToTraditional, Encoding::Gb2312, Encoding::Utf8),
         "\xC3\xB8", &L::noCounterpart, "\xC3\xB8", true},
        {"Big5 byte that is no character", with(Direction::ToSimplified, Encoding::Big5, Encoding::Utf8),
         "\xA4\x40\xA3", &L::unencodable, "\xA3", false},
        {"UTF-8 character outside Big5 into GB2312", with(Direction::ToSimplified, Encoding::Utf8, Encoding::Gb2312),
         "\xE5\x9B\xBD", &L::outsideSource, "", true},
    };
    for (const Case& c : cases) {
        const duvaline::Result whole = duvaline::Convert(c.input, c.options);
        const duvaline::Loss& loss = whole.losses.*c.kind;
        // With exactly one loss the first is also the only one, so the bytes checked below can't
        // belong to another.
        ASSERT_EQ(1u, loss.count) << c.name;
        const std::string expected = c.bytes.empty() ? c.input : c.bytes;
        EXPECT_EQ(expected, loss.input()) << c.name;
        // The offset counts input bytes: for "x\xE9\x85\xB6" it is 1, and the three bytes from
        // there are the loss.
        EXPECT_EQ(c.input.substr(loss.offset, expected.size()), loss.input()) << c.name;
        EXPECT_EQ(c.character, loss.isCharacter()) << c.name;
        // Fed a byte at a time, the stream's first loss is the same.
        duvaline::Converter converter(c.options);
        // Each view covers only the loop variable, so a character of several bytes never arrives
        // whole, and its bytes must still be there when the loss is read after the loop.
        for (char b : c.input) converter.feed(std::string_view(&b, 1));
        // A lead byte at the very end is known to lack its trail only once the input is declared
        // over.
        converter.finish();
        EXPECT_EQ(expected, (converter.losses().*c.kind).input()) << c.name << ", fed a byte at a time";
    }
}

// A step that converts nothing but copies what it takes, holding back up to
// `hold` bytes (fewer where the input ends), as a converter would.
struct Copying {
    std::string out;
    std::size_t hold;
    std::mt19937* rng;
    bool operator()(std::string_view in, bool atEnd, std::size_t& used) {
        // Draws 0 to hold bytes to keep back, capped by what was given. With hold 64, 5 bytes of
        // input and a draw of 40, all 5 stay back and used is 0, so the carry must also cope with
        // a step that takes nothing.
        const std::size_t back = atEnd ? 0 : std::min<std::size_t>(in.size(), (*rng)() % (hold + 1));
        used = in.size() - back;
        out.append(in.substr(0, used));
        return true;
    }
};

TEST(facade_answers_test, the_carry_passes_every_byte_once_in_order_however_the_chunks_come) {
    std::mt19937 rng(11);
    // Random bytes make a dropped, repeated or misplaced stretch show up in the final comparison.
    std::string input(200000, '\0');
    for (char& b : input) b = char(rng());
    struct Way {
        const char* name;
        // chunk is an upper bound: each round draws a size from 1 to chunk.
        std::size_t maxHeld, chunk;
        bool readInto;
    };
    const Way ways[] = {
        {"small chunks", 64, 5, false},         {"chunks of about the held size", 64, 63, false},
        {"large chunks", 64, 4096, false},      {"a byte held, single bytes", 1, 1, false},
        {"read into the carry", 64, 100, true}, {"read into, large", 5000, 70000, true},
    };
    for (const Way& w : ways) {
        duvaline::Carry carry(w.maxHeld);
        // The output is read from this object after the loop, so it gathers what the step took
        // over all the calls.
        Copying step{{}, w.maxHeld, &rng};
        std::size_t at = 0;
        // Equality is let in on purpose: once every byte is passed, one more round runs with n 0
        // and atEnd true, and the break leaves the loop.
        while (at <= input.size()) {
            const std::size_t n = std::min<std::size_t>(input.size() - at, 1 + rng() % w.chunk);
            // The end comes with an empty chunk, so the last call has only the held bytes to hand
            // to the step.
            const bool atEnd = n == 0;
            if (w.readInto) {
                // The order is room, fill, take: the caller writes n bytes straight into the
                // carry's memory, then tells it how many came. The pointer must be non-null even
                // in the last round, where n is 0.
                char* room = carry.room(n);
                ASSERT_NE(nullptr, room) << w.name;
                EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(room) % 4096) << w.name << ": page-aligned";
                std::copy(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + n), room);
                ASSERT_TRUE(carry.take(n, atEnd, step)) << w.name;
            } else {
                ASSERT_TRUE(carry.take(std::string_view(input).substr(at, n), atEnd, step)) << w.name;
            }
            // The step never keeps back more than maxHeld bytes, so a larger remainder would mean
            // the carry kept bytes already used.
            EXPECT_LE(carry.held().size(), w.maxHeld) << w.name;
            if (atEnd) break;
            at += n;
        }
        EXPECT_TRUE(carry.held().empty()) << w.name;
        EXPECT_EQ(input, step.out) << w.name;
    }
}

// A step returning false ends the take at once: it isn't called again although all its input is
// left over. outOfMemory stays false, which lets a caller tell a stop by the step from a failed
// allocation.
TEST(facade_answers_test, a_step_that_stops_stops_the_carry) {
    duvaline::Carry carry(8);
    int calls = 0;
    auto stop = [&](std::string_view, bool, std::size_t& used) {
        ++calls;
        used = 0;
        return false;
    };
    EXPECT_FALSE(carry.take("abcdef", false, stop));
    EXPECT_EQ(1, calls);
    EXPECT_FALSE(carry.outOfMemory());
}

}  // namespace
