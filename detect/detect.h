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
Result Detect(std::string_view bytes, bool complete = true);

}  // namespace detect
