// UTF-8 as the facade reads and writes it: the code pages' strict decoding by
// Unicode's table of well-formed byte sequences, and encoding into at most
// four bytes, under the names the facade's loops use.
#pragma once

#include <codepage/unicode.h>

namespace duvaline::detail::utf8 {

using codepage::utf8::continues;
using codepage::utf8::sequenceLength;

// The character of a well-formed sequence of `len` bytes.
inline char32_t decode(const unsigned char* b, int len) { return codepage::utf8::decodeSequence(b, len); }

// Writes `c` (a scalar value) and returns how many bytes.
inline int encode(char32_t c, char* out) { return codepage::utf8::encodeScalar(c, out); }

}  // namespace duvaline::detail::utf8
