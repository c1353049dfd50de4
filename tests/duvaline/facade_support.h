// What the facade's tests share: the options they go through, names for
// failure messages, and texts of the characters conversions meet.
#pragma once

#include <codepage/encodings.h>
#include <duvaline/duvaline.h>

#include <random>
#include <string>
#include <vector>

namespace facade_test_support {

using duvaline::Direction;
using duvaline::Encoding;
using duvaline::Missing;
using duvaline::Options;

inline std::string utf8(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        } else {
            out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                    char(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

inline std::string describe(const Options& o) {
    std::string s = o.direction == Direction::ToTraditional ? "to traditional" : "to simplified";
    s += " from ";
    s += o.from ? std::string(duvaline::Name(*o.from)) : "default";
    s += " to ";
    s += o.to ? std::string(duvaline::Name(*o.to)) : "default";
    s += o.byCharacter ? ", by character" : ", with phrases";
    static const char* const missing[] = {"default", "spaces", "mark", "keep"};
    s += ", missing ";
    s += missing[int(o.missing)];
    return s;
}

// UTF-8 text written in `e` character by character, by the code pages' steps
// (what the encoding lacks left out; UTF-16 with its byte order mark).
inline std::string encodedIn(std::string_view text, Encoding e) {
    const auto charset = codepage::Charset(static_cast<unsigned char>(e));
    std::string out(codepage::OpeningBytes(charset));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const codepage::Decoded d = codepage::Decode(codepage::Charset::Utf8, p + i, text.size() - i);
        if (d.length == 0) break;
        i += std::size_t(d.length);
        char bytes[4];
        if (d.character != codepage::kIllFormed)
            out.append(bytes, std::size_t(codepage::Encode(charset, d.character, bytes)));
    }
    return out;
}

// Every combination a converter takes: both directions, each input and
// output encoding, by character or not, each Missing that fits the output.
inline std::vector<Options> allOptions() {
    std::vector<Options> all;
    for (Direction d : {Direction::ToTraditional, Direction::ToSimplified})
        for (Encoding from : duvaline::Encodings())
            for (Encoding to : duvaline::Encodings())
                for (bool byCharacter : {true, false})
                    for (Missing m : {Missing::Default, Missing::Spaces, Missing::Mark, Missing::Keep}) {
                        if (m == Missing::Keep && !duvaline::HoldsEveryCharacter(to)) continue;
                        all.push_back({d, from, to, byCharacter, m});
                    }
    return all;
}

inline std::size_t firstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// UTF-8 text of ASCII, simplified and traditional characters, characters of
// both sets and of neither, beyond the BMP, a byte order mark, and now and
// then a byte that breaks it.
inline std::string randomUtf8(std::size_t n, std::mt19937& rng, bool strayBytes) {
    static const char* const pieces[] = {
        "国",           "家", "头发", "國", "頭髮",   "中",     "人",     "·",      "‧",      "a",
        "\n",           " ",  "é",    "ß",  "😀",      "𠀀",     "ｱ",      "あ",     "酶",     "脀",
        "一",           "镕", "鎔",   "丂", "\u0800", "\uD7FF", "\uE000", "\uFFFD", "\uFEFF", "国家中人一国家",
        "plain words ", "十", "€",    "□"};
    std::string s;
    while (s.size() < n) {
        s += pieces[rng() % std::size(pieces)];
        if (strayBytes && rng() % 50 == 0) s += char(0x80 + rng() % 0x80);
    }
    return s;
}

// Bytes that make pairs of both code pages often, and anything else.
inline std::string randomBytes(std::size_t n, std::mt19937& rng) {
    std::string s(n, '\0');
    for (auto& c : s) {
        switch (rng() % 6) {
            case 0: c = char(0xA1 + rng() % 0x57); break;  // GB2312 lead
            case 1: c = char(0xA1 + rng() % 0x5E); break;  // shared trail
            case 2: c = char(0x40 + rng() % 0x3F); break;  // Big5-only trail
            case 3: c = char(0x20 + rng() % 0x5F); break;
            case 4: c = char(0x81 + rng() % 0x20); break;  // GBK and code page 950 leads below 0xA1
            default: c = char(rng() % 0x100); break;
        }
    }
    return s;
}

}  // namespace facade_test_support
