/*
 * Holds the GBK code page routines to one rule: bytes survive decoding to UTF-16 and back, while
 * characters the page lacks turn into a question mark. A byte that forms no character decodes to a
 * reserved unit, 0xDC00 plus the byte, and encoding that unit gives the byte back. The tests run
 * whole ranges of codes, random strings and edge cases through AnsiChr, FromAnsi and ToAnsi, then
 * compare the single-character Decode and Encode with those routines.
 */
#include <codepage/codepage.h>
#include <gtest/gtest.h>

#include <random>

#include "../test_bytes.h"

using codepage::AnsiChr;
using codepage::FromAnsi;
using codepage::ToAnsi;

namespace {}  // namespace

TEST(codepage_test, every_code_round_trips_through_AnsiChr) {
    for (int code = 0; code < 0x10000; ++code) {
        // Codes below 0x100 stand for one byte, larger ones for two with the high byte first:
        // 0xB9FA is B9 FA.
        std::string expected = code < 0x100 ? bytesOf({code}) : bytesOf({code >> 8, code & 0xFF});
        ASSERT_EQ(expected, ToAnsi(AnsiChr(code))) << "code " << std::hex << code;
        // Negative codes count by their 16-bit pattern.
        ASSERT_EQ(AnsiChr(code), AnsiChr(code - 0x10000)) << "code " << std::hex << code;
    }
}

TEST(codepage_test, AnsiChr_units) {
    // A negative code is its 16-bit pattern: -20246 + 65536 = 45290 = 0xB0EA. In 0x0141 the high
    // byte 0x01 is no lead, so both bytes become characters of their own.
    struct Case {
        const char* name;
        int code;
        std::u16string expected;
    } cases[] = {
        {"ascii", 0x41, u"A"},
        {"nul", 0, std::u16string(1, u'\0')},
        {"fill code is two spaces", 0x2020, u"  "},
        {"GB2312 character", 0xB9FA, u"国"},
        {"signed pattern of B0EA", -20246, u"瓣"},
        {"user-defined area goes to private use", 0xAAA1, u"\uE000"},
        {"lone lead byte", 0xA1, u"\xDCA1"},
        {"lead with invalid trail", 0xA120, u"\xDCA1 "},
        {"euro", 0x80, u"\u20AC"},
        {"0xFF", 0xFF, u"\uF8F5"},
        {"two low bytes", 0x0141,
         std::u16string(u"\x01"
                        u"A")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, AnsiChr(c.code)) << c.name;
}

TEST(codepage_test, ToAnsi_of_characters_the_code_page_lacks) {
    // Reserved units run from U+DC81 to U+DCFE, because the bytes 0x80 and 0xFF have characters of
    // their own. A high surrogate takes a following reserved unit as its low half, so the two make
    // one lost character.
    struct Case {
        const char* name;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"empty", u"", ""},
        {"surrogate pair is one character", u"a\U0001F600b", "a?b"},
        {"lone high surrogate", u"\xD800x", "?x"},
        {"lone low surrogate outside the reserved range", u"\xDC80\xDCFF", "??"},
        {"reserved unit gives its byte", u"\xDC81\xDCFE", bytesOf({0x81, 0xFE})},
        {"high surrogate then reserved unit pair up", u"\xD800\xDC81", "?"},
        {"character outside GBK", u"\u0E01", "?"},
        {"mixed", u"中文abc", bytesOf({0xD6, 0xD0, 0xCE, 0xC4, 'a', 'b', 'c'})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, ToAnsi(c.text)) << c.name;
}

TEST(codepage_test, decoding_resynchronises_after_a_lead_without_trail) {
    // 0x81 0x30: the lead stands alone and '0' is read on its own; a lead at
    // the very end stands alone too.
    EXPECT_EQ(
        u"\xDC81"
        u"0"
        u"\xDCB0",
        FromAnsi(bytesOf({0x81, 0x30, 0xB0})));
    EXPECT_EQ(u"\xDC81\uF8F5", FromAnsi(bytesOf({0x81, 0xFF})));
    EXPECT_EQ(u"\xDC81\x7F", FromAnsi(bytesOf({0x81, 0x7F})));
}

TEST(codepage_test, any_byte_string_survives_decoding) {
    std::mt19937 rng(936);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 63, so the empty string is covered too.
        std::string bytes(rng() % 64, '\0');
        // Lean towards high bytes so that pairs and lone leads both occur often.
        for (auto& b : bytes) b = char(rng() % 4 ? 0x80 + rng() % 0x80 : rng() % 0x100);
        ASSERT_EQ(bytes, ToAnsi(FromAnsi(bytes))) << "round " << round;
    }
}

TEST(codepage_test, one_code_at_a_time_as_the_whole_text_routines_do) {
    for (int code = 0; code < 0x10000; ++code) {
        const std::string bytes = code < 0x100 ? bytesOf({code}) : bytesOf({code >> 8, code & 0xFF});
        const std::u16string text = FromAnsi(bytes);
        // A code that decodes as one character is that character; any other
        // is none.
        const char16_t expected = text.size() == 1 ? text[0] : u'\0';
        ASSERT_EQ(expected, codepage::Decode(std::uint16_t(code))) << "code " << std::hex << code;
    }
    for (int c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDBFF) continue;  // a high surrogate is no character alone
        const std::string bytes = ToAnsi(std::u16string(1, char16_t(c)));
        const std::uint16_t code = codepage::Encode(char16_t(c));
        // A question mark in the text is a real character with code 0x3F; for other characters it
        // means the page has no code.
        if (bytes == "?" && c != '?') {
            ASSERT_EQ(codepage::kNoCode, code) << "U+" << std::hex << c;
            continue;
        }
        // The casts keep bytes from 0x80 up from being sign-extended where char is signed.
        const int expected = bytes.size() == 1
                                 ? static_cast<unsigned char>(bytes[0])
                                 : static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]);
        ASSERT_EQ(expected, code) << "U+" << std::hex << c;
    }
    // The loop above skips high surrogates, so one is checked here.
    EXPECT_EQ(codepage::kNoCode, codepage::Encode(u'\xD800'));
}
