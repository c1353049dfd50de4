// Encoding detection: which encoding a byte string is most likely in, from
// the validity of each decoding over the whole of it and how likely its
// characters are in Chinese, Japanese, Korean, Russian and Western European
// text, on a sample spread across it.
#pragma once

#include <cstddef>
#include <string_view>

namespace detect {

enum class Encoding {
    Ascii,
    Utf8,
    Utf16LE,
    Utf16BE,
    Gb2312,
    Gbk,      // GB-family text with characters outside GB2312
    Gb18030,  // GB-family text with four-byte sequences
    Big5,
    Binary,     // NUL-heavy, or valid in none of the above
    Big5Hkscs,  // Big5 with characters of Hong Kong's supplement
    ShiftJis,
    EucJp,
    Iso2022Jp,
    EucKr,
    Windows1252,  // Latin-1 text too
    Windows1251,
    Koi8R,
    Utf32LE,
    Utf32BE,
    Hz,
    Unknown,  // text that fits none of the models well
};

// The label of an encoding, the name iconv and Python know it by: "ascii",
// "utf-8", "utf-16le", "utf-16be", "gb2312", "gbk", "gb18030", "big5",
// "binary", "big5-hkscs", "shift_jis", "euc-jp", "iso-2022-jp", "euc-kr",
// "windows-1252", "windows-1251", "koi8-r", "utf-32le", "utf-32be", "hz",
// "unknown".
std::string_view Name(Encoding encoding);

struct Result {
    Encoding encoding = Encoding::Binary;
    double confidence = 0;  // 0 to 1
};

inline constexpr std::size_t kMaxLook = std::size_t(64) << 10;

// The likeliest encoding of `bytes`, of which only the first kMaxLook count.
// `complete` says whether they are the whole input: when false, a character
// cut off at the end counts against no encoding. Total and deterministic:
// any bytes give a label and a confidence.
//
// Sure, with confidence 1: a byte order mark before well-formed UTF-16;
// binary for more than one NUL byte in 64 or one control in 16 (tab, line
// breaks, form feed and escape are text); ascii for no byte outside ASCII,
// the empty input included; and utf-8 as below.
//
// utf-8 with confidence 1.0 (sure it is UTF-8) exactly when the bytes are
// not binary as above and are well-formed UTF-8 (when `complete` is false
// they may end inside a character) that
//   - begins with a byte order mark, or
//   - holds a whole character of three or four bytes (U+0800 and up: CJK,
//     most scripts beyond Latin, Greek and Cyrillic, punctuation such as
//     the dashes and quotation marks), or
//   - reads as Latin-script text: every character outside ASCII is a Latin
//     letter of two bytes (Latin-1's letters, Latin Extended-A, pinyin's
//     ǎǐǒǔǖǘǚǜ, Romanian's șț, Vietnamese's ơư) or a symbol of U+00A0-U+00BF
//     or × ÷, and some word (a run of such letters and ASCII letters) has
//     letters of both kinds and is all capitals or small after its first
//     letter (café, Müller, ÉTÉ; not ÿMB).
// Other well-formed UTF-8 (Cyrillic, Greek, a lone é, a no-break space) is
// also GB and often Big5, and is weighed with them: utf-8 when it wins, but
// with a confidence of at most 0.99. When it is longer than 4 KiB, its
// first 4 KiB or so are weighed first, and settle it as utf-8 when they
// make UTF-8 e^40 times likelier than any other label.
//
// Otherwise every decoding with few errors is weighed by how likely its
// characters are: GB (gb2312, or gbk when a character is outside GB2312, or
// gb18030 when a four-byte sequence is there) and Big5 in simplified or
// traditional Chinese text, UTF-8 (with a few wrong bytes, or well-formed as
// above) with its characters of two bytes as letters and symbols of the
// scripts of Europe and the Middle East; the confidence is the share of the
// likelihood the label holds. Valid in none: binary, as sure as the least
// wrong decoding is wrong.
Result Detect(std::string_view bytes, bool complete = true);

// Whether Detect(bytes, complete) is utf-8 with confidence 1, found without
// building the character frequencies for most inputs (GB and Big5 text
// included): what a program asks before it reads text as a legacy encoding.
bool SurelyUtf8(std::string_view bytes, bool complete = true);

}  // namespace detect
