// Python str to UTF-8 and back, as plain loops over the code points CPython
// keeps (1, 2 or 4 bytes each): the module runs them with the interpreter
// released, so that threads converting text run side by side.
#pragma once

#include <cstddef>
#include <string_view>

namespace pyduvaline {

// A str's code points: `length` units of `kind` bytes (1, 2 or 4) at `data`.
struct Units {
    int kind = 1;
    const void* data = nullptr;
    std::size_t length = 0;
};

// The UTF-8 bytes the units take. A surrogate takes 3, as Python's
// 'surrogatepass' encodes it: the result is then ill-formed UTF-8 there.
std::size_t Utf8Size(const Units& units);
// Writes the units in UTF-8 at `out`, which has room for Utf8Size(units)
// (4 bytes a unit always do); returns the bytes written.
std::size_t EncodeUtf8(const Units& units, char* out);

// What a str decoded from `utf8` needs.
struct Utf8Shape {
    bool valid = true;       // false: `utf8` is not well-formed UTF-8
    std::size_t length = 0;  // code points
    // The largest code point, or a larger one that a str of the same width
    // holds (0x7F for ASCII): what PyUnicode_New is given.
    char32_t maxChar = 0;
};
Utf8Shape MeasureUtf8(std::string_view utf8);
// Decodes UTF-8 that MeasureUtf8 found well-formed, with that `shape`, into
// `out`: shape.length units of `kind` bytes, a kind that holds shape.maxChar.
void DecodeUtf8(std::string_view utf8, const Utf8Shape& shape, int kind, void* out);

// Decodes `utf8` into UTF-16 at `out` (room for utf8.size() units), adding
// its code points and largest one to `shape` (as MeasureUtf8 measures them);
// returns the units written, or npos (shape.valid cleared) where it is not
// well-formed. Chunk by chunk, a long conversion's output is read once, while
// it is still in cache.
std::size_t DecodeUtf8ToUtf16(std::string_view utf8, char16_t* out, Utf8Shape& shape);
// Writes `units` of UTF-16 that DecodeUtf8ToUtf16 made into a str's storage
// of `kind`, a kind that holds its largest code point.
void StoreUtf16(const char16_t* in, std::size_t units, int kind, void* out);

// The index of the first surrogate (U+D800-DFFF) among `n` two-byte units
// of a str, or n: a str keeps a character beyond the BMP in four-byte units,
// so any surrogate in two-byte storage stands alone.
std::size_t FirstSurrogate(const char16_t* units, std::size_t n);
// The same among `n` four-byte units of a str, where no surrogate belongs.
std::size_t FirstSurrogate(const char32_t* units, std::size_t n);
// Writes `n` four-byte units without surrogates as UTF-16 at `out` (room for
// 2n units: a pair for each beyond the BMP); returns the units written.
std::size_t WriteUtf16(const char32_t* units, std::size_t n, char16_t* out);
// The shape of a str made from well-formed UTF-16 (as the library writes it):
// its code points and its largest one, exactly below 0x100 and else a code
// point of the same width (0xFFFF, or 0x10FFFF where a pair is present).
Utf8Shape MeasureUtf16(const char16_t* units, std::size_t n);

// The code points that start in `utf8` (for an offset into it, the index of
// the code point there).
std::size_t CountCodePoints(std::string_view utf8);

}  // namespace pyduvaline
