// Code page 936 services over arbitrary bytes, text and codes: decoding is
// lossless, AnsiChr gives a code's own bytes back, and whole-text encoding is
// the encoding of its characters one after the other. Every encoding's steps
// over the same bytes: each character read is at most the encoding's longest,
// writes back to bytes that read as it (the very bytes read, where each
// character has one code), and a shorter piece of a character waits for more.
//
// Input: the whole input is the byte string; its first 4 bytes are also the
// code (any int, only the low 16 bits count); the input read as UTF-16 units
// is the host text.
#include <codepage/codepage.h>
#include <codepage/encodings.h>

#include "fuzz_support.h"

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void checkBytes(std::string_view bytes) {
    std::u16string text = codepage::FromAnsi(bytes);
    FUZZ_CHECK(codepage::ToAnsi(text) == bytes, "ToAnsi(FromAnsi(b)) == b");
    FUZZ_CHECK(text.size() <= bytes.size(), "decoding gives at most one unit a byte");
    std::u16string appended = u"x";
    codepage::AppendFromAnsi(bytes, appended);
    FUZZ_CHECK(appended == u"x" + text, "AppendFromAnsi appends FromAnsi");
}

void checkCode(int code) {
    unsigned v = unsigned(code) & 0xFFFF;
    std::string expected;
    if (v < 0x100) {
        expected.push_back(char(v));
    } else {
        expected.push_back(char(v >> 8));
        expected.push_back(char(v & 0xFF));
    }
    std::u16string text = codepage::AnsiChr(code);
    FUZZ_CHECK(codepage::ToAnsi(text) == expected, "ToAnsi(AnsiChr(code)) gives the code's one or two bytes");
    FUZZ_CHECK(text == codepage::AnsiChr(int(v)) && text == codepage::AnsiChr(int(std::int16_t(v))),
               "only the low 16 bits of a code count");
    FUZZ_CHECK(text.size() == 1 || (text.size() == 2 && v >= 0x100), "a code is one unit, or two for two bytes");
    if (v >= 0x100 && codepage::IsDoubleByte(static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)))
        FUZZ_CHECK(text.size() == 1, "a double-byte character decodes to one unit");
    char16_t units[2] = {0, 0};
    int n = codepage::AnsiChrUnits(code, units);
    FUZZ_CHECK(std::u16string(units, std::size_t(n)) == text, "AnsiChrUnits writes AnsiChr's units");
}

void checkText(std::u16string_view text) {
    std::string bytes = codepage::ToAnsi(text);
    FUZZ_CHECK(bytes.size() <= 2 * text.size(), "encoding gives at most two bytes a unit");
    // Character by character: a surrogate pair is one character.
    std::string pieces;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) ? 2 : 1;
        std::string one = codepage::ToAnsi(text.substr(i, len));
        FUZZ_CHECK(!one.empty() && one.size() <= 2, "a character encodes to one or two bytes");
        if (len == 2) FUZZ_CHECK(one == "?", "a surrogate pair, which the code page lacks, gives one '?'");
        pieces += one;
        i += len;
    }
    FUZZ_CHECK(bytes == pieces, "ToAnsi of a text is ToAnsi of its characters in order");
    std::string appended = "x";
    codepage::AppendAnsi(text, appended);
    FUZZ_CHECK(appended == "x" + bytes, "AppendAnsi appends ToAnsi");
}

void checkSteps(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (const codepage::CharsetInfo& info : codepage::Charsets()) {
        const codepage::Charset charset =
            info.charset == codepage::Charset::Utf16 ? codepage::Charset::Utf16Be : info.charset;
        const bool oneCode = charset == codepage::Charset::Gb18030 || charset == codepage::Charset::Utf8 ||
                             charset == codepage::Charset::Utf16Le || charset == codepage::Charset::Utf16Be;
        for (std::size_t i = 0; i < bytes.size();) {
            const codepage::Decoded d = codepage::Decode(charset, b + i, bytes.size() - i);
            FUZZ_CHECK(d.length >= 0 && d.length <= info.maxLength, "a step reads at most the longest character");
            if (d.length == 0) {
                FUZZ_CHECK(bytes.size() - i < std::size_t(info.maxLength), "only a short end waits for more");
                break;
            }
            if (d.character != codepage::kIllFormed) {
                char out[4];
                const int n = codepage::Encode(charset, d.character, out);
                const codepage::Decoded back =
                    codepage::Decode(charset, reinterpret_cast<unsigned char*>(out), std::size_t(n));
                FUZZ_CHECK(n == 0 || (back.character == d.character && back.length == n),
                           "a character read writes back to bytes that read as it");
                if (oneCode)
                    FUZZ_CHECK(std::string_view(out, std::size_t(n)) == bytes.substr(i, std::size_t(d.length)),
                               "a character of a one-code encoding writes back its bytes");
            }
            i += std::size_t(d.length);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string_view bytes = in.rest();
    checkBytes(bytes);
    checkSteps(bytes);
    checkCode(int(in.u32()));
    checkText(fuzz::unitsOf(bytes));
    return 0;
}
