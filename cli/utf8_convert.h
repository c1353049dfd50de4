// The --utf8 mode of the command: UTF-8 text in and out, each character of
// the source set replaced by its counterpart through the same code tables as
// the byte forms.
//
// GB2BIG: a character whose code page 936 bytes are a GB2312 pair (lead
// 0xA1-0xF7, trail 0xA1-0xFE) takes its GBOrder entry, read as a Big5 code
// through code page 950. BIG2GB: a character whose code page 950 bytes are a
// Big5 pair takes its BIG5Order entry, read through code page 936. Every other
// character passes through unchanged, and so does one whose entry is 0x2020
// or an entry that is no character of the target code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class Direction { GB2BIG, BIG2GB };

class Utf8Converter {
public:
    // Builds the character map from the module's table, calling InitDATA when
    // DataReady is false. While the tables can't be loaded every character
    // maps to itself, as the byte forms copy their input.
    explicit Utf8Converter(Direction direction);

    // The counterpart of a character, or the character itself.
    char32_t map(char32_t c) const;

    struct Result {
        std::size_t used;  // bytes of `in` converted; the offset of the fault when `invalid`
        bool invalid;      // an ill-formed UTF-8 sequence starts at `used`
    };

    // Converts a prefix of `in` and appends it to `out`. Unless `atEnd`, an
    // incomplete sequence at the end is left unconsumed (at most 3 bytes):
    // pass it again at the front of the next chunk. A stream cut anywhere
    // gives the output of the stream in one piece. Stops at the first
    // ill-formed sequence (a truncated one at the end counts when `atEnd`),
    // with everything before it converted.
    Result convert(std::string_view in, bool atEnd, std::string& out) const;

private:
    // For each BMP character, the UTF-8 bytes of its counterpart (first byte
    // lowest) with their count in the top byte.
    std::vector<std::uint32_t> utf8Of_;
};

}  // namespace cli
