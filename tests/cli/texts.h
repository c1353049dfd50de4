// Texts the command's tests convert: phrases the dictionaries hold, in UTF-8
// and in GB2312 or Big5 bytes, mixed with the facade tests' random texts.
#pragma once

#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <duvaline/duvaline.h>

#include <cstdint>
#include <random>
#include <string>

#include "../duvaline/facade_support.h"

namespace cli_test {

using facade_test_support::randomBytes;
using facade_test_support::randomUtf8;

// UTF-8 of phrases whose characters one table entry gets wrong, of
// characters without counterpart, punctuation, ASCII and line ends, in
// simplified characters (or their traditional forms).
inline std::string phraseUtf8(std::size_t n, std::mt19937& rng, bool traditional = false) {
    static const char* const simplifiedWords[] = {"头发",
                                                  "干净",
                                                  "皇后",
                                                  "复制",
                                                  "制造",
                                                  "发展",
                                                  "理发",
                                                  "一只只",
                                                  "粉丝发布",
                                                  "向其粉丝发送新消息",
                                                  "请求将被发送到",
                                                  "这些影响包括发送给",
                                                  "傈僳族",
                                                  "国家",
                                                  "。",
                                                  "，",
                                                  "\n",
                                                  " ",
                                                  "text ",
                                                  "发"};
    static const char* const traditionalWords[] = {"頭髮",
                                                   "乾淨",
                                                   "皇后",
                                                   "複製",
                                                   "製造",
                                                   "發展",
                                                   "理髮",
                                                   "一隻隻",
                                                   "粉絲發佈",
                                                   "向其粉絲發送新消息",
                                                   "請求將被發送到",
                                                   "這些影響包括發送給",
                                                   "妳們",
                                                   "國家",
                                                   "。",
                                                   "，",
                                                   "\n",
                                                   " ",
                                                   "text ",
                                                   "後"};
    const char* const* words = traditional ? traditionalWords : simplifiedWords;
    std::string s;
    while (s.size() < n) s += words[rng() % std::size(simplifiedWords)];
    return s;
}

// `utf8` (well-formed) in GB2312 bytes or Big5 bytes, character for
// character, each character the set lacks as two spaces.
inline std::string legacyBytes(const std::string& utf8, duvaline::Encoding to) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b0 : len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
        for (std::size_t k = 1; k < len; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        std::uint16_t code = 0;
        if (c < 0x10000 && to == duvaline::Encoding::Gb2312) {
            code = codepage::Encode(char16_t(c));
            const unsigned lead = code >> 8, trail = code & 0xFF;
            if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE) code = 0;
        } else if (c < 0x10000) {
            code = codepage::cp950::Encode(char16_t(c));
            if ((code >> 8) < 0xA1) code = 0;
        }
        out += code ? std::string{char(code >> 8), char(code & 0xFF)} : std::string("  ");
    }
    return out;
}

// Input for a conversion from `from`: phrases and random text in turns, of
// about `n` bytes; random UTF-8 without stray bytes unless `strayBytes`.
inline std::string inputFor(duvaline::Encoding from, bool traditional, std::size_t n, std::mt19937& rng,
                            bool strayBytes = false) {
    std::string s;
    while (s.size() < n) {
        const std::size_t part = 1 + rng() % 200;
        if (from == duvaline::Encoding::Utf8)
            s += rng() % 2 ? phraseUtf8(part, rng, traditional) : randomUtf8(part, rng, strayBytes);
        else
            s += rng() % 2 ? legacyBytes(phraseUtf8(part, rng, traditional),
                                         traditional ? duvaline::Encoding::Big5 : duvaline::Encoding::Gb2312)
                           : randomBytes(part, rng);
    }
    // Cut back to n bytes where a cut can't make UTF-8 ill-formed.
    return from == duvaline::Encoding::Utf8 ? s : s.substr(0, n);
}

}  // namespace cli_test
