// Text in the encodings the detector tells apart, made from UTF-16 literals
// through the code pages.
#pragma once

#include <codepage/codepage.h>
#include <codepage/cp950.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace fixtures {

// Code page 936 (GB2312, GBK).
inline std::string gb(std::u16string_view text) { return codepage::ToAnsi(text); }

// Code page 950; every character of `text` is ASCII or one Big5 has.
inline std::string big5(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            std::uint16_t code = codepage::cp950::Encode(c);
            out += char(code >> 8);
            out += char(code & 0xFF);
        }
    }
    return out;
}

// UTF-8, from a u8 literal.
inline std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

}  // namespace fixtures
