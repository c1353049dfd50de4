// The facade over the test's own phrase layer (fake_phrases.cpp): runs of
// source characters reach the layer whole, whatever the encodings and
// however the input is cut, and characters outside the source set take the
// layer's counterparts.
#include <gtest/gtest.h>

#include <string>

#include "facade_support.h"

namespace {

using duvaline::Converter;
using duvaline::Options;
using duvaline::Status;
using namespace facade_test_support;

// Units that no phrase covers, for which the fake Cover writes 0, still convert by character, so 洗
// comes through beside the phrase 头发.
TEST(phrase_runs_test, a_phrase_converts_whole_in_every_encoding) {
    struct Case {
        const char* name;
        Options options;
        std::string input, expected;
    };
    // 发 tells the two paths apart: inside the phrase 头发 it becomes 髮, alone it becomes 發. The case
    // whose fourth option is true therefore expects 頭發, and so does the one where an ASCII letter
    // splits the pair.
    const Case cases[] = {
        {"UTF-8", {Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8}, "洗头发", "洗頭髮"},
        {"GB2312 to UTF-8",
         {Direction::ToTraditional, Encoding::Gb2312, Encoding::Utf8},
         "\xCF\xB4\xCD\xB7\xB7\xA2",
         "洗頭髮"},
        {"UTF-8 to Big5", {Direction::ToTraditional, Encoding::Utf8, Encoding::Big5}, "头发", "\xC0\x59\xBE\x76"},
        {"GBK to Big5",
         {Direction::ToTraditional, Encoding::Gbk, Encoding::Big5},
         "\xCD\xB7\xB7\xA2",
         "\xC0\x59\xBE\x76"},
        {"by character", {Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, true}, "头发", "頭發"},
        {"back, in UTF-8", {Direction::ToSimplified, Encoding::Utf8, Encoding::Utf8}, "頭髮", "头发"},
        {"back, from Big5", {Direction::ToSimplified, Encoding::Big5, Encoding::Utf8}, "\xC0\x59\xBE\x76", "头发"},
        {"a phrase cut short by ASCII", {Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8}, "头a发", "頭a發"},
    };
    for (const Case& c : cases) {
        duvaline::Result r = duvaline::Convert(c.input, c.options);
        EXPECT_TRUE(r.status) << c.name;
        EXPECT_EQ(c.expected, r.text) << c.name;
    }
}

// A cut inside a pair would show as 發 in place of 髮. The 40000 units match as 6666 six-unit
// phrases and then two of two units, and every split on a pair boundary gives the same text.
TEST(phrase_runs_test, a_run_longer_than_the_layer_takes_at_once_converts_by_phrase_throughout) {
    std::string in, expected;
    for (int k = 0; k < 20000; ++k) in += "头发", expected += "頭髮";
    const Options o{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8};
    EXPECT_EQ(expected, duvaline::Convert(in, o).text);
    Converter c(o);
    std::string out;
    // Piece sizes cycle from 1 to 7 bytes while each character takes three, so cuts also fall
    // inside characters. The step changes only after pos has moved by the old one, which keeps the
    // pieces adjoining.
    for (std::size_t pos = 0, step = 1; pos < in.size(); pos += step, step = step % 7 + 1)
        out += c.feed(std::string_view(in).substr(pos, step));
    // The layer holds back up to five units while more input may come, so the tail appears only
    // here.
    out += c.finish();
    EXPECT_EQ(expected, out);
}

// Units a phrase changes are written as the phrase has them, with their
// losses counted once, in order, among those of the units around them: as
// they stand where the phrase's output takes their place, or from them on.
TEST(phrase_runs_test, units_a_phrase_changes_count_their_losses_once) {
    struct Case {
        const char* name;
        Encoding to;
        Missing missing;
        std::string input, expected;
        // The offset counts input bytes up to the first loss: in 中头发中丂 four characters of three
        // bytes precede 丂, which gives 12.
        std::uint64_t unencodable, offset;
        // This is the converted character that the target encoding lacks, not the one read: 頭 for
        // 头, U+20000 for 丂.
        char32_t first;
    };
    const std::string mark = "\xA1\xF5";  // kMark in GB2312
    const Case cases[] = {
        {"each lacking", Encoding::Gb2312, Missing::Mark, "头发头", mark + mark + mark, 3, 0, U'頭'},
        {"after one lacking", Encoding::Gb2312, Missing::Mark, "a丂头发", "a" + mark + mark + mark, 3, 1,
         U'\U00020000'},
        {"beyond the BMP before them", Encoding::Utf8, Missing::Keep, "a丂头发b", "a\U00020000頭髮b", 0, 0, 0},
        {"among plain ones", Encoding::Big5, Missing::Mark, "中头发中丂", "\xA4\xA4\xC0\x59\xBE\x76\xA4\xA4\xA1\xBC", 1,
         12, U'\U00020000'},
    };
    for (const Case& c : cases) {
        for (int copies : {1, 9000}) {
            // Once, and over many of the layer's blocks.
            std::string in, expected;
            for (int k = 0; k < copies; ++k) in += c.input, expected += c.expected;
            const duvaline::Result r =
                duvaline::Convert(in, {Direction::ToTraditional, Encoding::Utf8, c.to, false, c.missing});
            EXPECT_EQ(expected, r.text) << c.name << " x" << copies;
            // Only the count grows with the copies, 3 becoming 27000 over 9000 of them; offset and
            // character stay those of the first loss.
            EXPECT_EQ(c.unencodable * std::uint64_t(copies), r.losses.unencodable.count) << c.name << " x" << copies;
            EXPECT_EQ(c.offset, r.losses.unencodable.offset) << c.name << " x" << copies;
            EXPECT_EQ(c.first, r.losses.unencodable.character) << c.name << " x" << copies;
        }
    }
}

// Unlike feed, convert leaves unused input with the caller. The second call therefore passes the
// four held characters again, followed by two new ones, and its output is appended to the same
// string.
TEST(phrase_runs_test, a_run_that_may_continue_is_held_back) {
    Converter c({Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8});
    std::string out;
    Converter::Progress p = c.convert("a头发头发", false, out);
    EXPECT_TRUE(p.status);
    EXPECT_EQ(1u, p.used);  // the six-unit phrase may still match
    EXPECT_EQ("a", out);
    p = c.convert("头发头发头发", true, out);
    EXPECT_EQ("a頭髮頭髮頭髮", out);
}

TEST(phrase_runs_test, characters_outside_the_source_set_take_the_layers_counterparts) {
    struct Case {
        const char* name;
        Encoding from, to;
        std::string input, expected;
        std::uint64_t unencodable;
        // Zero when nothing is lacking, as the result then records no character.
        char32_t lacking;
    };
    const Case cases[] = {
        {"GBK to Big5", Encoding::Gbk, Encoding::Big5, "\xD6\xEC\xE9\x46\xBB\xF9", "\xA6\xB6\xC2\xE8\xB0\xF2", 0, 0},
        {"UTF-8", Encoding::Utf8, Encoding::Utf8, "朱镕基", "朱鎔基", 0, 0},
        {"beyond the BMP, in UTF-8", Encoding::Utf8, Encoding::Utf8, "a丂", "a\U00020000", 0, 0},
        {"beyond the BMP, into Big5", Encoding::Utf8, Encoding::Big5, "a丂", "a\xA1\xBC", 1, U'\U00020000'},
    };
    for (const Case& c : cases) {
        duvaline::Result r = duvaline::Convert(c.input, {Direction::ToTraditional, c.from, c.to});
        EXPECT_EQ(c.expected, r.text) << c.name;
        EXPECT_EQ(c.unencodable, r.losses.unencodable.count) << c.name;
        EXPECT_EQ(c.lacking, r.losses.unencodable.character) << c.name;
        // A source character that has a counterpart in the layer is not counted as outside the
        // source set, even when the target encoding cannot hold that counterpart.
        EXPECT_EQ(0u, r.losses.outsideSource.count) << c.name;
    }
}

}  // namespace
