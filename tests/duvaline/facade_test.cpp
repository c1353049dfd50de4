// The facade's conversions over the shipped tables built into the library:
// options, what characters without counterpart and outside the sets become
// and how they are reported, bad input, and the module's own byte form for
// the legacy pair.
#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <convert/basBIG2GB.h>
#include <convert/grid.h>
#include <gtest/gtest.h>
#include <phrases/phrases.h>

#include <random>
#include <string>

#include "facade_support.h"

namespace {

using duvaline::Converter;
using duvaline::Losses;
using duvaline::Options;
using duvaline::Status;
using namespace facade_test_support;
namespace grid = basBIG2GB::grid;

// The text macro, the three number macros and the string compiled into the library have to agree,
// so a release that raises one of them alone fails here, as does a header paired with another
// build of the library.
TEST(facade_test, version_is_the_headers_and_the_projects) {
    EXPECT_EQ(DUVALINE_VERSION, duvaline::Version());
    EXPECT_EQ(std::to_string(DUVALINE_VERSION_MAJOR) + "." + std::to_string(DUVALINE_VERSION_MINOR) + "." +
                  std::to_string(DUVALINE_VERSION_PATCH),
              duvaline::Version());
}

TEST(facade_test, encodings_are_named_and_parsed) {
    // The count is fixed on purpose of the check: an encoding added to or dropped from the list
    // fails here first, and the cases below then need a look too.
    ASSERT_EQ(9u, duvaline::Encodings().size());
    for (Encoding e : duvaline::Encodings()) {
        EXPECT_EQ(e, duvaline::ParseEncoding(duvaline::Name(e))) << duvaline::Name(e);
        // Names and aliases must each parse back to the encoding that lists them, so one alias
        // can't be shared by two encodings: whichever the parser didn't return would fail.
        for (std::string_view alias : duvaline::Aliases(e)) EXPECT_EQ(e, duvaline::ParseEncoding(alias)) << alias;
    }
    struct Case {
        const char* name;
        std::optional<Encoding> expected;
    };
    // Case doesn't matter, and the whole string has to match: "big5\n" is refused for its trailing
    // newline rather than trimmed, and the empty string gives nothing instead of a default
    // encoding.
    const Case cases[] = {{"UTF8", Encoding::Utf8},
                          {"Utf-8", Encoding::Utf8},
                          {"CP936", Encoding::Gbk},
                          {"EUC-CN", Encoding::Gb2312},
                          {"Big-5", Encoding::Big5},
                          {"windows-950", Encoding::Big5},
                          {"GB18030", Encoding::Gb18030},
                          {"", std::nullopt},
                          {"utf-16", Encoding::Utf16},
                          {"UTF16LE", Encoding::Utf16Le},
                          {"utf-16be", Encoding::Utf16Be},
                          {"big5hkscs", Encoding::Big5Hkscs},
                          {"Big5-HKSCS", Encoding::Big5Hkscs},
                          {"utf-32", std::nullopt},
                          {"big5\n", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, duvaline::ParseEncoding(c.name)) << c.name;
}

TEST(facade_test, options_that_cannot_be_met_are_refused) {
    struct Case {
        const char* name;
        Options options;
        Status::Kind expected;
        // What missing() reports once the converter has settled Default into a real choice.
        Missing missing;
    };
    // With Missing::Default the choice follows from the other options: Keep into UTF-8, GB18030
    // and UTF-16, otherwise Spaces by character and Mark by phrase. An explicit Keep is refused
    // where the output lacks characters, since a character kept could then be impossible to write;
    // missing() still reports it as asked.
    const Case cases[] = {
        {"defaults: the legacy pair, by phrase", {}, Status::Ok, Missing::Mark},
        {"by character: spaces", {Direction::ToSimplified, {}, {}, true}, Status::Ok, Missing::Spaces},
        {"into UTF-8: kept", {Direction::ToSimplified, Encoding::Big5, Encoding::Utf8}, Status::Ok, Missing::Keep},
        {"kept into Big5",
         {Direction::ToTraditional, Encoding::Utf8, Encoding::Big5, false, Missing::Keep},
         Status::BadOptions,
         Missing::Keep},
        {"kept in the legacy pair",
         {Direction::ToTraditional, {}, {}, true, Missing::Keep},
         Status::BadOptions,
         Missing::Keep},
        {"GBK output", {Direction::ToSimplified, Encoding::Big5, Encoding::Gbk}, Status::Ok, Missing::Mark},
        {"kept into GBK, which lacks characters",
         {Direction::ToSimplified, Encoding::Big5, Encoding::Gbk, false, Missing::Keep},
         Status::BadOptions,
         Missing::Keep},
        {"into GB18030: kept", {Direction::ToSimplified, Encoding::Big5, Encoding::Gb18030}, Status::Ok, Missing::Keep},
        {"into UTF-16: kept", {Direction::ToTraditional, Encoding::Gb2312, Encoding::Utf16}, Status::Ok, Missing::Keep},
        {"kept into Big5-HKSCS",
         {Direction::ToTraditional, Encoding::Gb2312, Encoding::Big5Hkscs, false, Missing::Keep},
         Status::BadOptions,
         Missing::Keep},
    };
    for (const Case& c : cases) {
        Converter converter(c.options);
        EXPECT_EQ(c.expected, converter.status().kind) << c.name;
        EXPECT_EQ(c.missing, converter.missing()) << c.name;
        // The text is UTF-8 whatever the options name as input. That does no harm, as only the
        // status is compared when the options are accepted, and the text only when they are
        // refused.
        duvaline::Result r = duvaline::Convert("国", c.options);
        EXPECT_EQ(c.expected, r.status.kind) << c.name;
        if (!r.status) {
            EXPECT_EQ("", r.text) << c.name;
            // Filled beforehand so that a refused convert() that clears the caller's string or
            // appends to it shows up. A refusal has to leave it untouched.
            std::string out = "kept";
            EXPECT_EQ(c.expected, converter.convert("国", true, out).status.kind) << c.name;
            EXPECT_EQ("kept", out) << c.name;
        }
    }
}

TEST(facade_test, whole_texts_convert_in_utf8) {
    // By character 发 has one counterpart, 發, which is wrong for hair; only the phrase 头发 gives 髮,
    // as the check under the dictionary condition shows. The way back has no such trouble, since 髮
    // leads to 发.
    EXPECT_EQ("頭發", duvaline::ToTraditional("头发", true).text);
    EXPECT_EQ("头发", duvaline::ToSimplified("頭髮", true).text);
    // The phrase result can be expected only if the built-in dictionary has entries. With an empty
    // one the conversion has no phrase to find, so the check is left out.
    if (phrases::Dictionary::Builtin(phrases::Direction::GB2BIG).size() > 0) {
        EXPECT_EQ("頭髮", duvaline::ToTraditional("头发").text);
    }
    // Without counterpart, a character stays itself.
    duvaline::Result r = duvaline::ToTraditional("国酶", true);
    EXPECT_EQ("國酶", r.text);
    EXPECT_EQ(1u, r.losses.noCounterpart.count);
    // Offsets count input bytes, not characters: 国 takes three bytes in UTF-8, so 酶 starts at 3.
    EXPECT_EQ(3u, r.losses.noCounterpart.offset);
}

// Which loss, how many, the offset of the first and its character.
struct Expected {
    // With a count of 0 the offset and character are not compared, so an empty {} in the table
    // means no loss of that kind and says nothing about the other two fields.
    std::uint64_t count = 0, offset = 0;
    char32_t character = 0;
};

TEST(facade_test, every_loss_is_counted_with_its_first_offset_and_character) {
    struct Case {
        const char* name;
        Options options;
        std::string input, output;
        Expected noCounterpart, outsideSource, unencodable;
    };
    const Options toBig5{Direction::ToTraditional, Encoding::Utf8, Encoding::Big5, true};
    const Options toUtf8{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, true, Missing::Keep};
    const Options big5ToUtf8{Direction::ToSimplified, Encoding::Big5, Encoding::Utf8, true, Missing::Keep};
    // Offset and character belong to the first loss of a kind, while the count covers them all:
    // 国酶酶 into Big5 gives B0 EA and two spaces for each 酶, count 2, offset 3. A 國 already
    // traditional counts as outside the source set into Big5 but not into UTF-8, though it is
    // written in both. A byte that is no character is reported as 0xDC00 plus the byte, so 0x80
    // gives 0xDC80; an unassigned pair such as A3 C0 is reported as character 0. A byte order mark
    // dropped into Big5 is no loss.
    const Case cases[] = {
        {"no counterpart, as spaces", toBig5, "国酶酶", "\xB0\xEA    ", {2, 3, U'酶'}, {}, {}},
        {"no counterpart, as the mark",
         {Direction::ToTraditional, Encoding::Utf8, Encoding::Big5, true, Missing::Mark},
         "酶",
         "\xA1\xBC",
         {1, 0, U'酶'},
         {},
         {}},
        {"no counterpart, kept", toUtf8, "a酶", "a酶", {1, 1, U'酶'}, {}, {}},
        {"no counterpart, the mark in UTF-8",
         {Direction::ToSimplified, Encoding::Utf8, Encoding::Utf8, true, Missing::Mark},
         "脀",
         "□",
         {1, 0, U'脀'},
         {},
         {}},
        {"traditional already, into Big5", toBig5, "国國", "\xB0\xEA\xB0\xEA", {}, {1, 3, U'國'}, {}},
        {"traditional already, into UTF-8", toUtf8, "國", "國", {}, {}, {}},
        {"a character Big5 lacks", toBig5, "aß😀", "a\xA1\xBC\xA1\xBC", {}, {}, {2, 1, U'ß'}},
        {"a byte that is no character", big5ToUtf8, "a\x80\xFF", "a\uFFFD\uFFFD", {}, {}, {2, 1, 0xDC80}},
        {"a lead byte at the end", big5ToUtf8, "\xA4\x40\xA4", "一\uFFFD", {}, {}, {1, 2, 0xDCA4}},
        {"a Big5 pair that is no character", big5ToUtf8, "\xA3\xC0", "\uFFFD", {1, 0, 0}, {}, {}},
        {"a GBK character outside GB2312",
         {Direction::ToTraditional, Encoding::Gbk, Encoding::Utf8, true},
         "\x81\x40",
         "丂",
         {},
         {},
         {}},
        {"a byte order mark into Big5", toBig5, "\xEF\xBB\xBF国", "\xB0\xEA", {}, {}, {}},
        {"a byte order mark into UTF-8", toUtf8, "\xEF\xBB\xBF国", "\xEF\xBB\xBF國", {}, {}, {}},
    };
    for (const Case& c : cases) {
        duvaline::Result r = duvaline::Convert(c.input, c.options);
        EXPECT_TRUE(r.status) << c.name;
        EXPECT_EQ(c.output, r.text) << c.name;
        // Compares one kind of loss; the kind is passed only for the failure message, as the three
        // checks share a case name.
        auto check = [&](const Expected& e, const duvaline::Loss& l, const char* kind) {
            EXPECT_EQ(e.count, l.count) << c.name << ", " << kind;
            if (e.count) {
                EXPECT_EQ(e.offset, l.offset) << c.name << ", " << kind;
                EXPECT_EQ(e.character, l.character) << c.name << ", " << kind;
            }
        };
        check(c.noCounterpart, r.losses.noCounterpart, "no counterpart");
        check(c.outsideSource, r.losses.outsideSource, "outside the source set");
        check(c.unencodable, r.losses.unencodable, "unencodable");
        // any() has to be true exactly when at least one of the three counts is above zero, so a
        // case without losses also proves that it stays false.
        EXPECT_EQ(c.noCounterpart.count || c.outsideSource.count || c.unencodable.count, r.losses.any()) << c.name;
    }
}

TEST(facade_test, ill_formed_utf8_stops_at_its_offset_after_converting_what_came_before) {
    // The offset is that of the first byte of the ill-formed sequence, not of the byte that gives
    // it away: in E4 B8 61 the fault shows at the third byte, yet the offset is 0.
    struct Case {
        const char* name;
        std::string input;
        std::uint64_t offset;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x80cd"
    // would be one escape, not a byte and two letters. In the CJK cases the offset is three bytes
    // for each character before the fault: four characters give 12, six give 18.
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
        // Both ways of converting and both outputs have to stop at the same place, so the offset
        // can't depend on how far a phrase search had looked ahead.
        for (bool byCharacter : {true, false}) {
            for (Encoding to : {Encoding::Utf8, Encoding::Big5}) {
                const Options o{Direction::ToTraditional, Encoding::Utf8, to, byCharacter};
                duvaline::Result r = duvaline::Convert(c.input, o);
                EXPECT_EQ(Status::InvalidInput, r.status.kind) << c.name << ", " << describe(o);
                EXPECT_EQ(c.offset, r.status.offset) << c.name << ", " << describe(o);
                // The text must equal what the input up to the fault gives when converted alone.
                // Characters still waiting for a longer phrase are therefore written as if the
                // text had ended there, not lost. For offset 0 this expects an empty text.
                EXPECT_EQ(duvaline::Convert(c.input.substr(0, c.offset), o).text, r.text)
                    << c.name << ", " << describe(o);
            }
        }
    }
}

TEST(facade_test, the_legacy_pair_by_character_is_the_modules_byte_form) {
    // The seed is fixed, so a failing round number names the same bytes on the next run.
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        // Lengths run from 0 to 2999, which takes in empty input, and random bytes can end on a
        // lone lead byte.
        const std::string in = randomBytes(rng() % 3000, rng);
        for (bool toTraditional : {true, false}) {
            // Encodings left empty mean the legacy pair of the direction: GB2312 to Big5, or Big5
            // to GB2312.
            const Options o{toTraditional ? Direction::ToTraditional : Direction::ToSimplified, {}, {}, true};
            const std::string expected = toTraditional ? basBIG2GB::GB2BIGBytes(in) : basBIG2GB::BIG2GBBytes(in);
            duvaline::Result r = duvaline::Convert(in, o);
            EXPECT_TRUE(r.status);
            EXPECT_EQ(expected, r.text) << describe(o) << ", round " << round << ", first difference at "
                                        << firstDifference(expected, r.text);
        }
    }
}

// The counterpart of every character, by character, held against the
// module's tables read directly: a GB2312 character (a pair of its code page
// 936 bytes in the grid) takes its GBOrder entry read through code page 950,
// a Big5 character its BIG5Order entry read through code page 936; a
// character without counterpart stays itself.
char32_t referenceCounterpart(Direction d, char32_t c) {
    // ASCII has no entry in the grids and returns at once.
    if (c < 0x80) return c;
    if (d == Direction::ToTraditional) {
        const std::string b = codepage::ToAnsi(std::u16string(1, char16_t(c)));
        // Anything but two bytes in code page 936 can't be a pair of the grid, so the character
        // stays itself.
        if (b.size() != 2) return c;
        const int pos =
            grid::gbIndex(unsigned(static_cast<unsigned char>(b[0])) << 8 | static_cast<unsigned char>(b[1]));
        // A negative index marks a pair outside the grid, such as a GBK character that GB2312
        // lacks. It has to be caught before it is used as a subscript.
        if (pos < 0) return c;
        // Entries are stored as signed 16-bit numbers, so 0xB0EA is negative there. Without the
        // cast it would widen to a negative int and match no code.
        const auto entry = std::uint16_t(basBIG2GB::GBOrder[pos]);
        // Zero stands for no counterpart, both for the fill entry and for a code that code page
        // 950 doesn't assign; the next line then returns the character itself.
        const char32_t to = entry == grid::kFill ? 0 : codepage::cp950::Decode(entry);
        return to ? to : c;
    }
    const int pos = grid::big5Index(codepage::cp950::Encode(char16_t(c)));
    if (pos < 0) return c;
    const auto entry = std::uint16_t(basBIG2GB::BIG5Order[pos]);
    // An entry below 0x100 would be a single-byte code, not a pair of the target set, and counts
    // as no counterpart here.
    if (entry == grid::kFill || entry < 0x100) return c;
    const std::u16string to = codepage::AnsiChr(entry);
    return to.size() == 1 ? to[0] : c;
}

TEST(facade_test, every_character_by_itself_takes_the_tables_counterpart) {
    // The reference reads GBOrder and BIG5Order directly, so they must be loaded before the first
    // lookup.
    basBIG2GB::InitDATA();
    ASSERT_TRUE(basBIG2GB::DataReady);
    for (Direction d : {Direction::ToTraditional, Direction::ToSimplified}) {
        std::u32string all, expected;
        // All of the BMP goes in but U+0000 and the surrogates, which UTF-8 can't hold: 65535 less
        // 2048 leaves 63487 characters. The limit also suits the reference, which narrows to
        // char16_t.
        for (char32_t c = 1; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            all += c;
            expected += referenceCounterpart(d, c);
        }
        // Keep matches the reference, which returns the character itself where there is no
        // counterpart.
        const Options o{d, Encoding::Utf8, Encoding::Utf8, true, Missing::Keep};
        duvaline::Result r = duvaline::Convert(utf8(all), o);
        ASSERT_TRUE(r.status);
        // One conversion settles a direction when all is well. Only if the whole text differs are
        // the characters converted one at a time, so that the failure names the character rather
        // than printing two huge strings.
        if (r.text == utf8(expected)) continue;
        for (char32_t c : all) {
            const std::string one = duvaline::Convert(utf8(std::u32string(1, c)), o).text;
            ASSERT_EQ(utf8(std::u32string(1, referenceCounterpart(d, c))), one)
                << describe(o) << ", U+" << std::hex << unsigned(c);
        }
    }
}

TEST(facade_test, detection_names_the_encoding_to_convert_from) {
    const std::string inputs[] = {"", "plain", "国家", "\xB9\xFA\xBC\xD2", "\xA4\x40\xB0\xEA", std::string(3, '\0')};
    for (const std::string& in : inputs) {
        duvaline::Detection d = duvaline::Detect(in);
        EXPECT_LE(0.0, d.confidence);
        EXPECT_GE(1.0, d.confidence);
        // Plain ASCII keeps its own name but is to be read as UTF-8, which has the same bytes. For
        // other names the encoding must be what the name parses to, and empty if it parses to
        // nothing.
        const std::optional<Encoding> named = d.name == "ascii" ? Encoding::Utf8 : duvaline::ParseEncoding(d.name);
        EXPECT_EQ(named, d.encoding) << d.name;
    }
    EXPECT_EQ("utf-8", duvaline::Detect("国家").name);
}

// Converting from the encoding found: as converting from it by name, UTF-16
// with its mark by the mark; text in no encoding a conversion reads refused
// with its label, nothing written.
TEST(facade_test, convert_detected_reads_the_encoding_found) {
    // Makes the inputs from readable UTF-8. The direction given suits the script the text is
    // already in, so the characters are only re-encoded.
    auto encoded = [](std::string_view utf8, Direction d, Encoding e) {
        return duvaline::Convert(utf8, {d, Encoding::Utf8, e}).text;
    };
    struct Case {
        const char* name;
        std::string in;
        Options options;
        std::optional<Encoding> from;  // nothing: refused
        const char* label;
    };
    // The input encoding is left empty for ConvertDetected to fill in; toGb leaves the output to
    // the direction's default as well.
    const Options toUtf8{Direction::ToTraditional, {}, Encoding::Utf8}, toGb{Direction::ToSimplified, {}, {}};
    // 镕 is not in GB2312, and that alone makes the second text GBK. The UTF-16 text is labelled
    // utf-16le, yet converts from Utf16, the form that reads the mark.
    const Case cases[] = {
        {"GB2312", encoded("我们今天去北京参观故宫和天安门。", Direction::ToSimplified, Encoding::Gb2312), toUtf8,
         Encoding::Gb2312, "gb2312"},
        {"GBK", encoded("朱镕基说，我们今天去北京。", Direction::ToSimplified, Encoding::Gbk), toUtf8, Encoding::Gbk,
         "gbk"},
        {"Big5", encoded("我們今天去台北參觀故宮博物院。", Direction::ToTraditional, Encoding::Big5), toGb,
         Encoding::Big5, "big5"},
        {"UTF-8", "我们今天去北京参观故宫。", toUtf8, Encoding::Utf8, "utf-8"},
        {"UTF-16 with its mark", encoded("我们今天去北京。", Direction::ToSimplified, Encoding::Utf16), toUtf8,
         Encoding::Utf16, "utf-16le"},
        {"Japanese",
         "\x82\xB1\x82\xEA\x82\xCD\x93\xFA\x96{\x8C\xEA\x82\xCC\x83"
         "e\x83L\x83X\x83g\x82\xC5\x82\xB7\x81"
         "B",
         toUtf8,
         {},
         "shift_jis"},
        {"binary", "\x01\x02\x03\x04\x05\x06\x07\x08\x80\x81", toUtf8, {}, "binary"},
    };
    for (const Case& c : cases) {
        const duvaline::DetectedResult r = duvaline::ConvertDetected(c.in, c.options);
        EXPECT_EQ(c.label, r.detection.name) << c.name;
        // Text refused for its encoding must write nothing, and its reason has to carry the label,
        // so that a user sees what the input was taken for.
        if (!c.from) {
            EXPECT_EQ(duvaline::Status::Undetected, r.status.kind) << c.name;
            EXPECT_TRUE(r.text.empty()) << c.name;
            EXPECT_NE(std::string::npos, r.reason().find(std::string("detected as ") + c.label)) << r.reason();
            continue;
        }
        // The bytes are passed along with the detection because the label can't tell UTF-16 with a
        // mark from UTF-16 without one.
        EXPECT_EQ(c.from, duvaline::FromDetected(r.detection, c.in)) << c.name;
        Options named = c.options;
        named.from = c.from;
        const duvaline::Result expected = duvaline::Convert(c.in, named);
        ASSERT_TRUE(r.status) << c.name << ": " << r.reason();
        EXPECT_EQ(expected.text, r.text) << c.name;
        // Without this, two empty texts would pass as equal.
        EXPECT_FALSE(r.text.empty()) << c.name;
    }
}

// A region's words on every road, of other lengths than their sources: the
// whole text, and the same fed a byte at a time.
TEST(facade_test, vocabulary_writes_a_regions_words_on_every_road) {
    using duvaline::Vocabulary;
    // GB2312 and Big5 bytes of texts each set has as they stand.
    auto gb = [](std::string_view utf8) {
        return duvaline::Convert(utf8, {Direction::ToSimplified, Encoding::Utf8, Encoding::Gb2312}).text;
    };
    auto big5 = [](std::string_view utf8) {
        return duvaline::Convert(utf8, {Direction::ToTraditional, Encoding::Utf8, Encoding::Big5}).text;
    };
    struct Case {
        const char* name;
        Options options;
        std::string in, expected;
    };
    // Regional words need the phrase road, so byCharacter is false in these options.
    const auto tw = [](std::optional<Encoding> from, std::optional<Encoding> to) {
        return Options{Direction::ToTraditional, from, to, false, Missing::Default, Vocabulary::Taiwan};
    };
    const auto cn = [](std::optional<Encoding> from, std::optional<Encoding> to) {
        return Options{Direction::ToSimplified, from, to, false, Missing::Default, Vocabulary::Mainland};
    };
    // Words may grow or shrink: 刷新内存, four characters and 12 bytes in UTF-8, becomes 重新整理記憶體,
    // seven characters and 21 bytes. The last case names no vocabulary, so 软件 changes only its
    // characters and gives 軟件, not 軟體.
    const Case cases[] = {
        {"tw, UTF-8", tw(Encoding::Utf8, Encoding::Utf8), "软件和鼠标的信息，打印机", "軟體和滑鼠的資訊，印表機"},
        {"tw, longer words, UTF-8", tw(Encoding::Utf8, Encoding::Utf8), "刷新内存", "重新整理記憶體"},
        {"tw, the legacy pair", tw({}, {}), gb("软件和内存 ok"), big5("軟體和記憶體 ok")},
        {"tw, GB2312 to UTF-8", tw(Encoding::Gb2312, Encoding::Utf8), gb("打印机的头发"), "印表機的頭髮"},
        {"tw, UTF-8 to Big5", tw(Encoding::Utf8, Encoding::Big5), "刷新软件", big5("重新整理軟體")},
        {"cn, UTF-8", cn(Encoding::Utf8, Encoding::Utf8), "軟體和滑鼠的資訊，印表機", "软件和鼠标的信息，打印机"},
        {"cn, the legacy pair", cn({}, {}), big5("重新整理記憶體"), gb("刷新内存")},
        {"hk, UTF-8",
         {Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, false, Missing::Default, Vocabulary::HongKong},
         "台湾的软件",
         "台灣的軟件"},
        {"none", {Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8}, "软件", "軟件"},
    };
    for (const Case& c : cases) {
        const duvaline::Result whole = duvaline::Convert(c.in, c.options);
        EXPECT_TRUE(whole.status) << c.name;
        EXPECT_EQ(c.expected, whole.text) << c.name;
        duvaline::Converter converter(c.options);
        std::string fed;
        // Each call gets one byte, so characters and words are split between calls and have to be
        // put together again inside the converter. The view points at the loop's own copy, which
        // is gone after the turn.
        for (char b : c.in) fed += converter.feed(std::string_view(&b, 1));
        // finish() gives out what feed() was still holding back for a longer match; without it the
        // end of the text could be missing.
        fed += converter.finish();
        EXPECT_EQ(c.expected, fed) << c.name << ": fed a byte at a time";
    }
    EXPECT_EQ("tw", duvaline::Name(Vocabulary::Taiwan));
    EXPECT_EQ(Vocabulary::Mainland, duvaline::ParseVocabulary("CN"));
    EXPECT_EQ(std::nullopt, duvaline::ParseVocabulary("us"));
    // A vocabulary belongs to one direction: Hong Kong words fit only text turned traditional, and
    // Mainland words are refused there.
    EXPECT_TRUE(duvaline::Fits(Vocabulary::HongKong, Direction::ToTraditional));
    EXPECT_FALSE(duvaline::Fits(Vocabulary::Mainland, Direction::ToTraditional));
}

}  // namespace
