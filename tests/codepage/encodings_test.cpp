// The list of encodings and the steps that read and write one character.
#include <codepage/encodings.h>
#include <gtest/gtest.h>

#include <string>

#include "../test_bytes.h"

using codepage::Charset;
using codepage::kIllFormed;

namespace {

// Takes a single step from the start of the bytes; whatever follows the first character is left
// unread.
codepage::Decoded decode(Charset charset, const std::string& bytes) {
    return codepage::Decode(charset, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Encode returns how many bytes it wrote, at most four, so a character the encoding lacks comes
// back as an empty string.
std::string encode(Charset charset, char32_t c) {
    char out[4];
    return std::string(out, std::size_t(codepage::Encode(charset, c, out)));
}

}  // namespace

TEST(encodings_test, names_and_aliases_in_any_case) {
    // Case is ignored, but nothing else is: a trailing space makes a name unknown, and an
    // underscore works only in names listed with one, as big5_hkscs against utf_16_le shows.
    struct Case {
        const char* name;
        std::optional<Charset> expected;
    } cases[] = {
        {"gb2312", Charset::Gb2312},
        {"EUC-CN", Charset::Gb2312},
        {"GBK", Charset::Gbk},
        {"cp936", Charset::Gbk},
        {"Windows-936", Charset::Gbk},
        {"gb18030", Charset::Gb18030},
        {"GB18030", Charset::Gb18030},
        {"big5", Charset::Big5},
        {"CP950", Charset::Big5},
        {"big5-hkscs", Charset::Big5Hkscs},
        {"Big5HKSCS", Charset::Big5Hkscs},
        {"big5_hkscs", Charset::Big5Hkscs},
        {"utf-8", Charset::Utf8},
        {"UTF8", Charset::Utf8},
        {"utf-16", Charset::Utf16},
        {"utf16", Charset::Utf16},
        {"UTF-16LE", Charset::Utf16Le},
        {"utf_16_le", std::nullopt},
        {"utf16be", Charset::Utf16Be},
        {"utf-32", std::nullopt},
        {"", std::nullopt},
        {"gb2312 ", std::nullopt},
        {"latin1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, codepage::FindCharset(c.name)) << c.name;
    // Every listed name and alias finds its encoding, and no two encodings share one.
    for (const codepage::CharsetInfo& info : codepage::Charsets()) {
        // FindCharset gives one encoding per name, so a name listed under two encodings would fail
        // here for one of them.
        EXPECT_EQ(info.charset, codepage::FindCharset(info.name)) << info.name;
        EXPECT_EQ(info.name, codepage::Name(info.charset));
        for (std::string_view alias : info.aliases) EXPECT_EQ(info.charset, codepage::FindCharset(alias)) << alias;
    }
}

TEST(encodings_test, one_step_of_decoding) {
    // Four-byte GB18030 codes count up with the last byte fastest, in steps of 10, 126 and 10. 84
    // 31 A4 39 is number ((3*10+1)*126+35)*10+9 = 39419, the last of the BMP, so the next code is
    // ill-formed. 90 30 81 30 is number 189000 and stands for U+10000; E3 32 9A 35 is number
    // 1237575, which is 0xFFFFF further on, hence U+10FFFF, and the code after it is past the end.
    struct Case {
        const char* name;
        Charset charset;
        std::string bytes;
        // The character read, kIllFormed for bytes that can't be one, or 0 with length 0 when the
        // bytes so far are a valid start and more are needed.
        char32_t character;
        // How far the reader moves on. An ill-formed lead with an impossible trail counts 1, so
        // that the trail is read again on its own, while a well-formed pair without a character
        // counts 2. In UTF-8, E4 B8 before an A counts 2, since both bytes belong to the broken
        // sequence and the A does not.
        int length;
    } cases[] = {
        {"GB18030 ASCII", Charset::Gb18030, "A", U'A', 1},
        {"GB18030 two bytes", Charset::Gb18030, bytesOf({0xD6, 0xD0}), U'中', 2},
        {"GB18030 euro is A2E3", Charset::Gb18030, bytesOf({0xA2, 0xE3}), U'\u20AC', 2},
        {"GB18030 first four-byte code", Charset::Gb18030, bytesOf({0x81, 0x30, 0x81, 0x30}), U'\u0080', 4},
        {"GB18030 last BMP code", Charset::Gb18030, bytesOf({0x84, 0x31, 0xA4, 0x39}), U'\uFFFF', 4},
        {"GB18030 U+10000", Charset::Gb18030, bytesOf({0x90, 0x30, 0x81, 0x30}), U'\U00010000', 4},
        {"GB18030 U+10FFFF", Charset::Gb18030, bytesOf({0xE3, 0x32, 0x9A, 0x35}), U'\U0010FFFF', 4},
        {"GB18030 past U+10FFFF", Charset::Gb18030, bytesOf({0xE3, 0x32, 0x9A, 0x36}), kIllFormed, 4},
        {"GB18030 between BMP and planes", Charset::Gb18030, bytesOf({0x84, 0x31, 0xA5, 0x30}), kIllFormed, 4},
        {"GB18030 0x80 alone", Charset::Gb18030, bytesOf({0x80}), kIllFormed, 1},
        {"GB18030 0xFF alone", Charset::Gb18030, bytesOf({0xFF}), kIllFormed, 1},
        {"GB18030 lead then space", Charset::Gb18030, bytesOf({0x81, 0x20}), kIllFormed, 1},
        {"GB18030 four bytes, bad third", Charset::Gb18030, bytesOf({0x81, 0x30, 0x20, 0x30}), kIllFormed, 1},
        {"GB18030 four bytes, bad fourth", Charset::Gb18030, bytesOf({0x81, 0x30, 0x81, 0x20}), kIllFormed, 1},
        {"GB18030 lead cut short", Charset::Gb18030, bytesOf({0x81}), 0, 0},
        {"GB18030 three of four", Charset::Gb18030, bytesOf({0x81, 0x30, 0x81}), 0, 0},
        {"GBK 0x80 is the euro sign", Charset::Gbk, bytesOf({0x80}), U'\u20AC', 1},
        {"GBK lead then space", Charset::Gbk, bytesOf({0x81, 0x20}), kIllFormed, 1},
        {"GBK lead cut short", Charset::Gbk, bytesOf({0xB0}), 0, 0},
        {"Big5 character", Charset::Big5, bytesOf({0xA4, 0xA4}), U'中', 2},
        {"Big5 lacks an HKSCS code", Charset::Big5, bytesOf({0x9D, 0xEF}), kIllFormed, 2},
        {"Big5's user-defined rows are no characters", Charset::Big5, bytesOf({0xFA, 0x40}), kIllFormed, 2},
        {"Big5 euro sign", Charset::Big5, bytesOf({0xA3, 0xE1}), U'\u20AC', 2},
        {"Big5 lead then 0x80", Charset::Big5, bytesOf({0xA4, 0x80}), kIllFormed, 1},
        {"Big5-HKSCS Cantonese", Charset::Big5Hkscs, bytesOf({0x9D, 0xEF}), U'嘅', 2},
        {"Big5-HKSCS beyond the BMP", Charset::Big5Hkscs, bytesOf({0x87, 0x45}), U'\U00027267', 2},
        {"Big5-HKSCS unmapped code", Charset::Big5Hkscs, bytesOf({0x80, 0x40}), kIllFormed, 1},
        {"UTF-8 three bytes", Charset::Utf8, "\xE4\xB8\xAD", U'中', 3},
        {"UTF-8 encoded surrogate", Charset::Utf8, "\xED\xA0\x80", kIllFormed, 1},
        {"UTF-8 cut short", Charset::Utf8, "\xE4\xB8", 0, 0},
        {"UTF-8 cut by ASCII", Charset::Utf8,
         "\xE4\xB8"
         "A",
         kIllFormed, 2},
        {"UTF-16LE unit", Charset::Utf16Le, bytesOf({0x2D, 0x4E}), U'中', 2},
        {"UTF-16BE unit", Charset::Utf16Be, bytesOf({0x4E, 0x2D}), U'中', 2},
        {"UTF-16LE pair", Charset::Utf16Le, bytesOf({0x3D, 0xD8, 0x00, 0xDE}), U'\U0001F600', 4},
        {"UTF-16LE lone low", Charset::Utf16Le, bytesOf({0x00, 0xDE, 0x41, 0x00}), kIllFormed, 2},
        {"UTF-16LE high then not low", Charset::Utf16Le, bytesOf({0x3D, 0xD8, 0x41, 0x00}), kIllFormed, 2},
        {"UTF-16LE high cut short", Charset::Utf16Le, bytesOf({0x3D, 0xD8, 0x00}), 0, 0},
        {"UTF-16 odd byte", Charset::Utf16Be, bytesOf({0x4E}), 0, 0},
    };
    for (const Case& c : cases) {
        const codepage::Decoded d = decode(c.charset, c.bytes);
        EXPECT_EQ(c.character, d.character) << c.name;
        // The length matters even for ill-formed input: a wrong one would swallow a good character
        // or read a byte twice.
        EXPECT_EQ(c.length, d.length) << c.name;
    }
}

TEST(encodings_test, one_step_of_encoding) {
    // GB18030 numbers the BMP characters without a shorter code in order from U+0080. U+00E5 lies
    // 101 places on, but nine characters between have two-byte codes, so it is number 92: 81 30 8A
    // 32, with 9*10+2 from the last two bytes. U+DC81 has no code here, although codepage::Encode
    // turns that unit into the byte 0x81.
    struct Case {
        const char* name;
        Charset charset;
        char32_t character;
        std::string expected;  // empty: the encoding lacks it
    } cases[] = {
        {"GB2312 character", Charset::Gb2312, U'国', bytesOf({0xB9, 0xFA})},
        {"GB2312 lacks GBK's", Charset::Gb2312, U'堃', ""},
        {"GB2312 lacks a trail below 0xA1", Charset::Gb2312, U'丂', ""},
        {"GB2312 lacks the euro sign", Charset::Gb2312, U'\u20AC', ""},
        {"GBK writes the euro sign as 0x80", Charset::Gbk, U'\u20AC', bytesOf({0x80})},
        {"GBK character GB2312 lacks", Charset::Gbk, U'丂', bytesOf({0x81, 0x40})},
        {"GBK lacks what is beyond the BMP", Charset::Gbk, U'\U00020000', ""},
        {"GBK lacks its own byte escapes", Charset::Gbk, U'\xDC81', ""},
        {"GB18030 euro sign", Charset::Gb18030, U'\u20AC', bytesOf({0xA2, 0xE3})},
        {"GB18030 four bytes", Charset::Gb18030, U'\u00E5', bytesOf({0x81, 0x30, 0x8A, 0x32})},
        {"GB18030 beyond the BMP", Charset::Gb18030, U'\U00020000', bytesOf({0x95, 0x32, 0x82, 0x36})},
        {"GB18030 surrogate", Charset::Gb18030, 0xD800, ""},
        {"Big5 character", Charset::Big5, U'國', bytesOf({0xB0, 0xEA})},
        {"Big5 lacks HKSCS's", Charset::Big5, U'嘅', ""},
        {"Big5 writes no private use", Charset::Big5, U'\uE000', ""},
        {"Big5-HKSCS Cantonese", Charset::Big5Hkscs, U'嘅', bytesOf({0x9D, 0xEF})},
        {"Big5-HKSCS beyond the BMP", Charset::Big5Hkscs, U'\U00027267', bytesOf({0x87, 0x45})},
        {"UTF-16 little-endian", Charset::Utf16, U'中', bytesOf({0x2D, 0x4E})},
        {"UTF-16BE pair", Charset::Utf16Be, U'\U0001F600', bytesOf({0xD8, 0x3D, 0xDE, 0x00})},
        {"UTF-8 surrogate", Charset::Utf8, 0xDFFF, ""},
        {"UTF-8 beyond Unicode", Charset::Utf8, 0x110000, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, encode(c.charset, c.character)) << c.name;
}

TEST(encodings_test, GB2312_is_GBK_within_its_rows) {
    // The loop takes in surrogates as well; where GBK has no code, GB2312 must have none either.
    for (char32_t c = 0; c < 0x10000; ++c) {
        const std::string gbk = encode(Charset::Gbk, c), gb2312 = encode(Charset::Gb2312, c);
        // A single byte counts only for ASCII, which leaves out the euro sign that GBK writes as
        // 0x80. A pair counts with a lead from A1 to F7 and a trail from A1 up: B9 FA is inside,
        // 81 40 is not.
        const bool inRows = gbk.size() == 1 ? c < 0x80
                                            : gbk.size() == 2 && static_cast<unsigned char>(gbk[0]) >= 0xA1 &&
                                                  static_cast<unsigned char>(gbk[0]) <= 0xF7 &&
                                                  static_cast<unsigned char>(gbk[1]) >= 0xA1;
        ASSERT_EQ(inRows ? gbk : "", gb2312) << "U+" << std::hex << unsigned(c);
    }
}

TEST(encodings_test, UTF16_byte_order_at_the_start) {
    struct Case {
        const char* name;
        Charset charset;
        std::string bytes;
        // Whether the input ends with these bytes. A lone FF could still be the first half of a
        // mark, so the answer is held back until more bytes come or the input is known to be over.
        bool atEnd;
        std::optional<Charset> expected;
        // Bytes of the mark to pass over before decoding starts. It is 0 when the order was given
        // by name, as the mark is then ordinary text.
        int skip;
    } cases[] = {
        {"little-endian mark", Charset::Utf16, bytesOf({0xFF, 0xFE, 0x41, 0x00}), false, Charset::Utf16Le, 2},
        {"big-endian mark", Charset::Utf16, bytesOf({0xFE, 0xFF, 0x00, 0x41}), false, Charset::Utf16Be, 2},
        {"no mark is big-endian", Charset::Utf16, bytesOf({0x00, 0x41}), false, Charset::Utf16Be, 0},
        {"one byte waits", Charset::Utf16, bytesOf({0xFF}), false, std::nullopt, 0},
        {"one byte at the end", Charset::Utf16, bytesOf({0xFF}), true, Charset::Utf16Be, 0},
        {"UTF-16LE keeps its mark as a character", Charset::Utf16Le, bytesOf({0xFF, 0xFE}), true, Charset::Utf16Le, 0},
        {"other encodings as they are", Charset::Gbk, "", false, Charset::Gbk, 0},
    };
    for (const Case& c : cases) {
        auto opening = codepage::ReadOpening(c.charset, reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                             c.bytes.size(), c.atEnd);
        // This has to stop the test on a mismatch, because the checks below read both optionals.
        ASSERT_EQ(c.expected.has_value(), opening.has_value()) << c.name;
        if (!opening) continue;
        EXPECT_EQ(*c.expected, opening->charset) << c.name;
        EXPECT_EQ(c.skip, opening->skip) << c.name;
    }
    // Utf16 is written little-endian but read as big-endian when there is no mark, so the mark
    // must be written for the text to be read back correctly.
    EXPECT_EQ(bytesOf({0xFF, 0xFE}), codepage::OpeningBytes(Charset::Utf16));
    EXPECT_EQ("", codepage::OpeningBytes(Charset::Utf16Le));
}

TEST(encodings_test, every_decoded_character_encodes_back_to_a_code_of_it) {
    // Two-byte codes of every encoding that has them: the character a code
    // decodes to encodes to that code or, where it has several, to one that
    // decodes to it too.
    for (const codepage::CharsetInfo& info : codepage::Charsets()) {
        if (info.charset == Charset::Utf16) continue;  // read big-endian, written little-endian
        for (int code = 0; code < 0x10000; ++code) {
            const std::string bytes = bytesOf({code >> 8, code & 0xFF});
            const codepage::Decoded d = decode(info.charset, bytes);
            // Leaves out codes whose first byte is a character by itself, such as 0x4142, and
            // those that are ill-formed or only the start of a longer sequence.
            if (d.length != 2 || d.character == kIllFormed) continue;
            const std::string back = encode(info.charset, d.character);
            // Decoding as GB2312 accepts these codes although encoding refuses them, so there is
            // nothing to read back.
            if (info.charset == Charset::Gb2312 && back.empty()) continue;  // GBK's codes beyond GB2312
            // Characters are compared and not bytes, since a character with several codes is
            // written as just one of them.
            ASSERT_EQ(d.character, decode(info.charset, back).character)
                << info.name << " " << std::hex << code << " U+" << unsigned(d.character);
        }
    }
}
