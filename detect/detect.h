// Encoding detection: which encoding a byte string is most likely in, from
// the validity of each decoding and how likely its characters are in
// Chinese text. Looks at no more than the first kMaxLook bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace detect {

enum class Encoding {
    Ascii,
    Utf8,
    Utf16LE,  // with a byte order mark
    Utf16BE,  // with a byte order mark
    Gb2312,
    Gbk,      // GB-family text with characters outside GB2312
    Gb18030,  // GB-family text with four-byte sequences
    Big5,
    Binary,  // NUL-heavy, or valid in none of the above
};

// The label of an encoding: "ascii", "utf-8", "utf-16le", "utf-16be",
// "gb2312", "gbk", "gb18030", "big5", "binary".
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
// breaks, form feed and escape are text); a byte order mark before
// well-formed UTF-8; ascii for no byte outside ASCII, the empty input
// included; utf-8 for well-formed UTF-8 with at least one whole character
// outside ASCII, also when it ends inside a character and `complete` is
// false. Otherwise every decoding with few errors is weighed by how likely
// its characters are in simplified or traditional Chinese text: GB (gb2312,
// or gbk when a character is outside GB2312, or gb18030 when a four-byte
// sequence is there), Big5, and UTF-8 with a few wrong bytes; the confidence
// is the share of the likelihood the label holds. Valid in none: binary, as
// sure as the least wrong decoding is wrong.
Result Detect(std::string_view bytes, bool complete = true);

}  // namespace detect
