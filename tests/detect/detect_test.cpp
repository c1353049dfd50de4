// What the detector says about text in each encoding it knows, about short
// and malformed input, and the bounds it keeps to.
#include <detect/detect.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../test_bytes.h"
#include "fixtures.h"

using detect::Detect;
using detect::Encoding;
using fixtures::big5;
using fixtures::gb;
using fixtures::utf8;

namespace {

std::string everyByte() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += char(b);
    return s;
}

struct Case {
    const char* name;
    std::string bytes;
    bool complete;
    Encoding expected;
    double minConfidence;  // at least this sure
};

TEST(detect_test, each_encoding_and_bad_input_gets_its_label) {
    const std::string gbText = gb(u"这是一个简单的中文句子，用来测试编码。");
    const std::string big5Text = big5(u"這是一個簡單的中文句子，用來測試編碼。");
    const std::string utf8Text = utf8(u8"这是一个简单的中文句子。");
    const Case cases[] = {
        {"empty", "", true, Encoding::Ascii, 1},
        {"one ASCII byte", "a", true, Encoding::Ascii, 1},
        {"ASCII with terminal colours", "\x1b[33mhello\x1b[m\r\n", true, Encoding::Ascii, 1},
        {"one NUL", std::string(1, '\0'), true, Encoding::Binary, 1},
        {"NULs in text", std::string("abc\0\0\0def", 9), true, Encoding::Binary, 1},
        {"controls", "\x01\x02\x03\x04 abc", true, Encoding::Binary, 1},
        {"every byte value", everyByte(), true, Encoding::Binary, 1},
        {"a lone byte 0xFF", "\xFF", true, Encoding::Binary, 0.5},
        {"GB2312", gbText, true, Encoding::Gb2312, 0.99},
        {"Big5", big5Text, true, Encoding::Big5, 0.99},
        {"UTF-8", utf8Text, true, Encoding::Utf8, 1},
        // CheckBIG calls these GB: no trail byte below 0xA1.
        {"two Big5 characters", big5(u"中文"), true, Encoding::Big5, 0.9},
        {"one Big5 character", big5(u"愛"), true, Encoding::Big5, 0.5},
        {"one GB2312 character", gb(u"爱"), true, Encoding::Gb2312, 0.5},
        // CheckBIG calls this BIG5: the en dash is GBK A843.
        {"GB text with an en dash", gb(u"中文–测试"), true, Encoding::Gbk, 0.9},
        {"GB text with a GBK ideograph", gb(u"朱镕基总理的讲话"), true, Encoding::Gbk, 0.9},
        {"traditional characters in GBK", gb(u"這是一個簡單的中文句子"), true, Encoding::Gbk, 0.9},
        {"GB18030 four-byte sequences", gb(u"中文") + bytesOf({0x81, 0x30, 0x81, 0x30}) + gb(u"测试"), true,
         Encoding::Gb18030, 0.9},
        {"GB18030 supplementary character", gb(u"中文测试") + bytesOf({0x95, 0x32, 0x82, 0x36}), true,
         Encoding::Gb18030, 0.9},
        {"GB truncated at the end", gbText + "\xD6", true, Encoding::Gb2312, 0.99},
        {"GB cut at the end, more to come", gbText + "\xD6", false, Encoding::Gb2312, 0.99},
        {"GB18030 cut inside a four-byte sequence", gbText + "\x81\x30", false, Encoding::Gb2312, 0.99},
        {"UTF-8 truncated at the end", utf8Text + "\xE4\xB8", true, Encoding::Utf8, 0.99},
        {"UTF-8 cut at the end, more to come", utf8Text + "\xE4\xB8", false, Encoding::Utf8, 1},
        {"UTF-8 with one bad byte", utf8Text + "\xFF" + utf8Text, true, Encoding::Utf8, 0.99},
        {"UTF-8 byte order mark",
         "\xEF\xBB\xBF"
         "abc",
         true, Encoding::Utf8, 1},
        {"UTF-16LE", bytesOf({0xFF, 0xFE, 0x2D, 0x4E, 0x87, 0x65}), true, Encoding::Utf16LE, 1},
        {"UTF-16BE", bytesOf({0xFE, 0xFF, 0x4E, 0x2D, 0x65, 0x87}), true, Encoding::Utf16BE, 1},
        {"UTF-16LE surrogate pair cut, more to come", bytesOf({0xFF, 0xFE, 0x3D, 0xD8}), false, Encoding::Utf16LE, 1},
        {"UTF-16 mark and a lone surrogate", bytesOf({0xFF, 0xFE, 0x00, 0xDC, 0x41, 0x00}), true, Encoding::Binary,
         0.5},
        {"UTF-16 mark and an odd length", bytesOf({0xFF, 0xFE, 0x41}), true, Encoding::Binary, 0.5},
        {"UTF-8 mark and garbage", bytesOf({0xEF, 0xBB, 0xBF, 0xFF, 0xFF, 0x80}), true, Encoding::Binary, 0.5},
    };
    for (const Case& c : cases) {
        detect::Result r = Detect(c.bytes, c.complete);
        EXPECT_EQ(detect::Name(c.expected), detect::Name(r.encoding)) << c.name;
        EXPECT_GE(r.confidence, c.minConfidence) << c.name;
        EXPECT_LE(r.confidence, 1.0) << c.name;
        EXPECT_EQ(r.encoding == Encoding::Utf8 && r.confidence == 1, detect::SurelyUtf8(c.bytes, c.complete)) << c.name;
    }
}

// Well-formed UTF-8 is sure (confidence exactly 1) with a character of three
// or four bytes or as Latin-script text; with two-byte characters only it is
// weighed against GB and Big5, which read the same bytes too, and is never
// sure.
struct Utf8Case {
    const char* name;
    std::string bytes;
    Encoding expected;
    bool sure;  // utf-8 with confidence 1
};

TEST(detect_test, utf8_is_sure_only_where_no_other_reading_is_likely) {
    const Utf8Case cases[] = {
        {"Chinese", utf8(u8"中文"), Encoding::Utf8, true},
        {"one Hangul syllable", utf8(u8"한"), Encoding::Utf8, true},
        {"a Latin word with a dash", utf8(u8"Москва – Moscow"), Encoding::Utf8, true},
        // Latin-script words: an accented letter in a word with ASCII letters.
        {"café", utf8(u8"café"), Encoding::Utf8, true},
        {"Müller", utf8(u8"Müller"), Encoding::Utf8, true},
        {"all capitals", utf8(u8"DÉJÀ VU"), Encoding::Utf8, true},
        {"all capitals with Ÿ", utf8(u8"L'HAŸ-LES-ROSES"), Encoding::Utf8, true},
        {"Polish", utf8(u8"Łódź"), Encoding::Utf8, true},
        {"Turkish", utf8(u8"İstanbul'da"), Encoding::Utf8, true},
        {"German with ß", utf8(u8"Tschüß"), Encoding::Utf8, true},
        {"pinyin", utf8(u8"nǐ hǎo"), Encoding::Utf8, true},
        {"Romanian", utf8(u8"Ștefan"), Encoding::Utf8, true},
        {"Vietnamese without wider letters", utf8(u8"Hương"), Encoding::Utf8, true},
        {"Latin-1 symbols around", utf8(u8"«élan» 20 °C ±1 × 2"), Encoding::Utf8, true},
        {"Latin text cut inside a letter", utf8(u8"Müller und S\xC3"), Encoding::Utf8, false},
        // Two-byte characters that are no such word: weighed, never sure.
        {"a lone é", utf8(u8"é"), Encoding::Utf8, false},
        {"a small letter before capitals", utf8(u8"ÿMB"), Encoding::Utf8, false},
        {"Cyrillic", utf8(u8"Привет, мир"), Encoding::Utf8, false},
        {"Greek", utf8(u8"Ελληνικά"), Encoding::Utf8, false},
        {"Latin and Cyrillic", utf8(u8"Müller Москва"), Encoding::Utf8, false},
        {"two no-break spaces", utf8(u8"\u00A0\u00A0"), Encoding::Utf8, false},
        {"degrees", utf8(u8"25°"), Encoding::Utf8, false},
        // GB2312 whose bytes are well-formed UTF-8 too, letters of two
        // scripts or of one out of place: ѧУ, ҽԺ, СҶ, Ŀ.
        {"学校 in GB", gb(u"学校"), Encoding::Gb2312, false},
        {"医院 in GB", gb(u"医院"), Encoding::Gb2312, false},
        {"小叶 in GB", gb(u"小叶"), Encoding::Gb2312, false},
        {"目 in GB", gb(u"目"), Encoding::Gb2312, false},
    };
    for (const Utf8Case& c : cases) {
        detect::Result r = Detect(c.bytes);
        EXPECT_EQ(detect::Name(c.expected), detect::Name(r.encoding)) << c.name;
        EXPECT_EQ(c.sure, r.encoding == Encoding::Utf8 && r.confidence == 1.0) << c.name << ": " << r.confidence;
        EXPECT_EQ(c.sure, detect::SurelyUtf8(c.bytes)) << c.name;
        // Not sure also as printed.
        if (r.encoding == Encoding::Utf8 && !c.sure) {
            EXPECT_LE(r.confidence, 0.99) << c.name;
        }
    }
    // A cut at the end inside a Latin letter, with more to come, is no error.
    EXPECT_EQ(1.0, Detect(utf8(u8"Müller und S\xC3"), false).confidence);
}

std::string repeated(const std::string& piece, std::size_t size) {
    std::string s;
    while (s.size() < size) s += piece;
    return s;
}

// Long well-formed UTF-8 of two-byte characters is weighed on its first few
// KiB when they settle it, on the whole otherwise: the label is the one the
// whole would get.
TEST(detect_test, long_utf8_of_two_byte_characters_gets_the_label_of_the_whole) {
    const struct {
        const char* name;
        std::string bytes;
        Encoding expected;
    } cases[] = {
        {"Russian", repeated(utf8(u8"Съешь же ещё этих мягких булок, да выпей чаю. "), 20000), Encoding::Utf8},
        {"Greek with no space", repeated(utf8(u8"Ελληνικά"), 20000), Encoding::Utf8},
        // GB2312 whose bytes are well-formed UTF-8 (ѧУ, ҽԺ) all along.
        {"GB", repeated(gb(u"学校 医院 "), 20000), Encoding::Gb2312},
        // The Cyrillic is GBK outside GB2312 in the GB reading.
        {"GB after a little Cyrillic", utf8(u8"Привет, мир. ") + repeated(gb(u"学校 医院 "), 20000), Encoding::Gbk},
    };
    for (const auto& c : cases) {
        detect::Result r = Detect(c.bytes);
        EXPECT_EQ(detect::Name(c.expected), detect::Name(r.encoding)) << c.name;
        EXPECT_GE(r.confidence, 0.9) << c.name;
        EXPECT_LE(r.confidence, c.expected == Encoding::Utf8 ? 0.99 : 1.0) << c.name;
    }
}

TEST(detect_test, names_are_the_labels) {
    const std::pair<Encoding, const char*> names[] = {
        {Encoding::Ascii, "ascii"},      {Encoding::Utf8, "utf-8"},    {Encoding::Utf16LE, "utf-16le"},
        {Encoding::Utf16BE, "utf-16be"}, {Encoding::Gb2312, "gb2312"}, {Encoding::Gbk, "gbk"},
        {Encoding::Gb18030, "gb18030"},  {Encoding::Big5, "big5"},     {Encoding::Binary, "binary"},
    };
    for (auto [e, name] : names) EXPECT_EQ(name, detect::Name(e));
}

// The guard the conversions rely on: well-formed UTF-8 with a character of
// three bytes or more is UTF-8 for sure, wherever more input may follow.
TEST(detect_test, utf8_is_sure_at_every_cut) {
    const std::string text = utf8(u8"ab中文字符Ω測試🙂，結束。");
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        std::string prefix = text.substr(0, cut);
        // Only a whole 中 makes it sure.
        bool whole = cut >= 5;
        detect::Result r = Detect(prefix, false);
        if (whole) {
            EXPECT_EQ("utf-8", detect::Name(r.encoding)) << "cut at " << cut;
            EXPECT_EQ(1.0, r.confidence) << "cut at " << cut;
        }
        EXPECT_GE(r.confidence, 0.0);
    }
}

// Text that is no Chinese in GB or Big5: each gets its own label (the name
// iconv knows it by), sure enough to act on.
TEST(detect_test, other_languages_and_encodings_get_their_labels) {
    struct Other {
        const char* name;
        std::string bytes;
        Encoding expected;
        double minConfidence;
    };
    const Other cases[] = {
        {"Japanese in Shift_JIS",
         "\x82\xB1\x82\xEA\x82\xCD\x93\xFA\x96{\x8C\xEA\x82\xCC\x83"
         "e\x83L\x83X\x83g\x82\xC5\x82\xB7\x81"
         "B",
         Encoding::ShiftJis, 0.9},
        {"Japanese in EUC-JP",
         "\xA4\xB3\xA4\xEC\xA4\xCF\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\xA4\xC7\xA4\xB9\xA1"
         "\xA3",
         Encoding::EucJp, 0.9},
        {"Japanese in ISO-2022-JP", "\x1B$B$3$l$OF|K\\8l$N%F%-%9%H$G$9!#\x1B(B", Encoding::Iso2022Jp, 1},
        {"Korean in EUC-KR",
         "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4. \xC0\xCC\xB0\xCD\xC0\xBA \xC7\xD1\xB1\xB9\xBE\xEE "
         "\xB9\xAE\xC0\xE5\xC0\xD4\xB4\xCF\xB4\xD9.",
         Encoding::EucKr, 0.9},
        {"German in Latin-1",
         "Pr\xFC"
         "fen Sie die Gr\xF6\xDF"
         "e",
         Encoding::Windows1252, 0.5},
        {"Russian in KOI8-R",
         "\xF0\xD2\xC9\xD7\xC5\xD4, \xDC\xD4\xCF \xD2\xD5\xD3\xD3\xCB\xC9\xCA \xD4\xC5\xCB\xD3\xD4.", Encoding::Koi8R,
         0.9},
        {"Russian in windows-1251",
         "\xCF\xF0\xE8\xE2\xE5\xF2, \xFD\xF2\xEE \xF0\xF3\xF1\xF1\xEA\xE8\xE9 \xF2\xE5\xEA\xF1\xF2.",
         Encoding::Windows1251, 0.9},
        {"Chinese in HZ", "~{UbJGVPND5D>dWS!#~}", Encoding::Hz, 1},
        {"Cantonese in Big5-HKSCS",
         "\xCA\\\x92]\x9D\xF6\xAB\xD7\xAD\xB9\xBA\xF2\x9D\xCF\xA1"
         "A\xA7"
         "A\x91\xC1\xAD\xF8\x91\xC1",
         Encoding::Big5Hkscs, 0.5},
        // Hong Kong's characters alone (嘅咗啲哋嘢嚟嗰喺): as Shift_JIS they are
        // kanji Japanese text seldom has.
        {"Cantonese alone in Big5-HKSCS", "\x9D\xEF\x9D\xF7\x9D\xF8\x92]\x9D\xCF\x91\xC1\x9D\xF5\x9D\xF6",
         Encoding::Big5Hkscs, 0.5},
        {"UTF-16LE without a mark", bytesOf({'H', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, ' ', 0, 0x2D, 0x4E, 0x87, 0x65}),
         Encoding::Utf16LE, 0.5},
        {"UTF-16BE without a mark", bytesOf({0, 'H', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, ' ', 0x4E, 0x2D, 0x65, 0x87}),
         Encoding::Utf16BE, 0.5},
        {"UTF-32LE with a mark", bytesOf({0xFF, 0xFE, 0, 0, 'H', 0, 0, 0, 'i', 0, 0, 0}), Encoding::Utf32LE, 1},
        {"UTF-32BE without a mark", bytesOf({0, 0, 0, 'H', 0, 0, 0, 'i', 0, 0, 0x4E, 0x2D}), Encoding::Utf32BE, 1},
    };
    for (const Other& c : cases) {
        detect::Result r = Detect(c.bytes);
        EXPECT_EQ(detect::Name(c.expected), detect::Name(r.encoding)) << c.name;
        EXPECT_GE(r.confidence, c.minConfidence) << c.name;
        EXPECT_FALSE(detect::SurelyUtf8(c.bytes)) << c.name;
    }
}

// Bytes that fit no model (random bytes outside ASCII, valid in a one-byte
// encoding) are unknown, or at least not taken for sure.
TEST(detect_test, text_that_fits_nothing_is_unknown_or_unsure) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::string s;
        std::size_t length = 64 + rng() % 512;
        while (s.size() < length) s += char(0x80 + rng() % 128);
        detect::Result r = Detect(s);
        if (r.encoding != Encoding::Unknown && r.encoding != Encoding::Binary) {
            EXPECT_LT(r.confidence, 0.9) << "round " << round << ": " << detect::Name(r.encoding);
        }
    }
}

// GB2312 text whose bytes happen to form a UTF-8 sequence of four bytes in a
// plane nothing is written in is GB2312, and never sure UTF-8.
TEST(detect_test, four_bytes_of_an_unused_plane_are_no_utf8) {
    for (const char16_t* text : {u"鹂。\n", u"鸩毒", u"虔。"}) {
        std::string bytes = gb(text);
        EXPECT_FALSE(detect::SurelyUtf8(bytes)) << bytes;
        EXPECT_EQ("gb2312", detect::Name(Detect(bytes).encoding)) << bytes;
    }
    // A character of the planes in use still settles it.
    EXPECT_TRUE(detect::SurelyUtf8(utf8(u8"中文😀")));
}

// The whole input counts, not its beginning: what only comes late (Chinese
// after a long ASCII head, a GBK character after 64 KiB of GB2312) decides.
TEST(detect_test, the_whole_input_counts) {
    std::string ascii(70000, 'a');
    EXPECT_EQ("gb2312", detect::Name(Detect(ascii + gb(u"简体中文的句子。")).encoding));

    std::string gbText;
    while (gbText.size() < 70000) gbText += gb(u"简体中文的句子。");
    EXPECT_EQ("gb2312", detect::Name(Detect(gbText).encoding));
    EXPECT_EQ("gbk", detect::Name(Detect(gbText + gb(u"朱镕基")).encoding));

    // UTF-8 cut inside a character with more to come: sure all the same.
    std::string text;
    while (text.size() <= 70000) text += utf8(u8"中文");
    text.pop_back();
    detect::Result cut = Detect(text, false);
    EXPECT_EQ("utf-8", detect::Name(cut.encoding));
    EXPECT_EQ(1.0, cut.confidence);
}

// Any bytes: a label, a confidence from 0 to 1, the same every time; and a
// prefix with more to come is fine too. Lengths straddle the 64-byte blocks
// the walk takes.
TEST(detect_test, any_bytes_get_a_label_and_a_confidence) {
    std::mt19937 rng(7);
    const std::string pieces[] = {gb(u"中文，测试。"),
                                  big5(u"中文，測試。"),
                                  gb(u"這裡"),
                                  utf8(u8"字"),
                                  "ab ",
                                  "\x81\x30",
                                  "\xA1",
                                  "\x80",
                                  "\xFF",
                                  std::string(1, '\0')};
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        std::size_t length = rng() % 200;
        if (round % 2) {
            while (s.size() < length) s += pieces[rng() % std::size(pieces)];
        } else {
            while (s.size() < length) s += char(rng() % 256);
        }
        for (bool complete : {true, false}) {
            detect::Result r = Detect(s, complete);
            EXPECT_GE(r.confidence, 0.0) << "round " << round;
            EXPECT_LE(r.confidence, 1.0) << "round " << round;
            EXPECT_FALSE(detect::Name(r.encoding).empty());
            detect::Result again = Detect(s, complete);
            EXPECT_EQ(r.encoding, again.encoding) << "round " << round;
            EXPECT_EQ(r.confidence, again.confidence) << "round " << round;
            EXPECT_EQ(r.encoding == Encoding::Utf8 && r.confidence == 1, detect::SurelyUtf8(s, complete))
                << "round " << round;
        }
    }
}

}  // namespace
