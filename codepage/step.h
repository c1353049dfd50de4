// One character of a byte stream at a time: what every encoding's decode and
// encode steps (gb18030.h, big5hkscs.h, unicode.h, encodings.h) give back.
#pragma once

#include <cstddef>

namespace codepage {

// What Decoded::character is for bytes that are no character.
inline constexpr char32_t kIllFormed = 0xFFFFFFFF;

// The first character of some bytes. `length` is the bytes it spans, at
// least 1; with kIllFormed, the bytes of the ill-formed sequence, to be
// skipped as one (a lead byte alone, or a whole sequence of valid form that
// maps to nothing). 0 when the bytes end inside a character: a later chunk
// may complete it; at the end of the input, the bytes left are one
// ill-formed sequence.
struct Decoded {
    char32_t character = 0;
    int length = 0;
};

}  // namespace codepage
