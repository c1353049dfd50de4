// The encodings text is read from and written in: their names, the aliases
// each is known by, and one character at a time of each. The one list that
// the library's names, the command's --list and its messages come from.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "big5hkscs.h"
#include "codepage.h"
#include "cp950.h"
#include "gb18030.h"
#include "step.h"
#include "unicode.h"

namespace codepage {

enum class Charset : unsigned char {
    Gb2312,  // GB2312 in EUC-CN form, read as code page 936
    Gbk,     // code page 936
    Big5,    // code page 950
    Utf8,
    Gb18030,    // all of it: one, two and four bytes
    Big5Hkscs,  // HKSCS-2008 over Big5
    Utf16,      // by its byte order mark (big-endian without one); written with one, little-endian
    Utf16Le,
    Utf16Be,
};

struct CharsetInfo {
    Charset charset;
    std::string_view name;         // lower case, as it is listed
    std::string_view displayName;  // as messages name it: "GB2312", "Big5-HKSCS", "UTF-16LE"
    std::span<const std::string_view> aliases;
    int maxLength;    // the bytes one character spans at most
    bool asciiBytes;  // ASCII is its own bytes, and bytes below 0x80 are always ASCII characters
};

// Every encoding, in the order they are listed.
std::span<const CharsetInfo> Charsets();
const CharsetInfo& Info(Charset charset);
inline std::string_view Name(Charset charset) { return Info(charset).name; }

// The encoding a name or an alias stands for, in any case, '_' read as '-'.
std::optional<Charset> FindCharset(std::string_view name);

// The bytes that open a stream written in `charset`: UTF-16's byte order
// mark, little-endian; none for the others.
constexpr std::string_view OpeningBytes(Charset charset) {
    return charset == Charset::Utf16 ? std::string_view("\xFF\xFE", 2) : std::string_view();
}

// What UTF-16 input is at its start: Utf16Le or Utf16Be and the length of
// the byte order mark that says so (2), or Utf16Be and 0 without one; the
// others as they are, 0. Nothing while fewer than two bytes are given and
// more may come (`atEnd` false).
struct Opening {
    Charset charset;
    int skip;
};
std::optional<Opening> ReadOpening(Charset charset, const unsigned char* p, std::size_t n, bool atEnd);

// The first character of p[0..n) in `charset` (Utf16 as Utf16Be: ReadOpening
// settles it first). Code page 936 (Gb2312, Gbk) reads 0x80 and 0xFF alone
// as characters, as codepage.h does; a lead byte without a trail is
// ill-formed. Big5 and Big5-HKSCS codes of valid form without a character are
// ill-formed, both bytes; so are the codes of Big5's user-defined rows, which
// code page 950 reads as private-use characters: they are other encodings'
// characters (HKSCS's among them) read as Big5.
template <Charset C>
inline Decoded DecodeAs(const unsigned char* p, std::size_t n) {
    if constexpr (C == Charset::Gb2312 || C == Charset::Gbk) {
        if (n == 0) return {0, 0};
        const unsigned char b0 = p[0];
        if (b0 < 0x80) return {b0, 1};
        if (b0 == 0x80 || b0 == 0xFF) return {Decode(b0), 1};
        if (n < 2) return {0, 0};
        if (!IsDoubleByte(b0, p[1])) return {kIllFormed, 1};
        return {Decode(std::uint16_t(b0 << 8 | p[1])), 2};
    } else if constexpr (C == Charset::Big5) {
        if (n == 0) return {0, 0};
        const unsigned char b0 = p[0];
        if (b0 < 0x80) return {b0, 1};
        if (b0 == 0x80 || b0 == 0xFF) return {kIllFormed, 1};
        if (n < 2) return {0, 0};
        if (cp950::detail::trailCell(p[1]) < 0) return {kIllFormed, 1};
        const char16_t c = cp950::Decode(std::uint16_t(b0 << 8 | p[1]));
        return {c && (c < 0xE000 || c > 0xF8FF) ? char32_t(c) : kIllFormed, 2};
    } else if constexpr (C == Charset::Utf8) {
        return utf8::decode(p, n);
    } else if constexpr (C == Charset::Gb18030) {
        return gb18030::decode(p, n);
    } else if constexpr (C == Charset::Big5Hkscs) {
        return big5hkscs::decode(p, n);
    } else if constexpr (C == Charset::Utf16Le) {
        return utf16::decode<false>(p, n);
    } else {
        return utf16::decode<true>(p, n);
    }
}

// Writes `c` in `charset` to `out` (room for maxLength bytes) and returns
// the bytes written; 0 where the encoding lacks it. GB2312 holds ASCII and
// the codes of code page 936 with lead 0xA1-0xF7 and trail 0xA1-0xFE, Big5
// ASCII and code page 950's two-byte codes of characters other than private
// use; GB18030 and the UTFs every scalar value.
template <Charset C>
inline int EncodeAs(char32_t c, char* out) {
    if constexpr (C == Charset::Gb2312 || C == Charset::Gbk || C == Charset::Big5) {
        if (c < 0x80) {
            out[0] = char(c);
            return 1;
        }
        if (c > 0xFFFF) return 0;
        if constexpr (C == Charset::Big5) {
            const std::uint16_t v = cp950::Encode(char16_t(c));
            if (!v || (c >= 0xE000 && c <= 0xF8FF)) return 0;  // no user-defined rows, as in decoding
            out[0] = char(v >> 8);
            out[1] = char(v & 0xFF);
            return 2;
        } else {
            // Code page 936's escapes for lone lead bytes (U+DC81-U+DCFE) are no characters.
            if (c >= 0xD800 && c <= 0xDFFF) return 0;
            const std::uint16_t v = Encode(char16_t(c));
            if (v == kNoCode) return 0;
            if (v < 0x100) {
                if (C == Charset::Gb2312) return 0;  // 0x80 and 0xFF are code page 936's own
                out[0] = char(v);
                return 1;
            }
            if (C == Charset::Gb2312 && !(v >> 8 >= 0xA1 && v >> 8 <= 0xF7 && (v & 0xFF) >= 0xA1)) return 0;
            out[0] = char(v >> 8);
            out[1] = char(v & 0xFF);
            return 2;
        }
    } else if constexpr (C == Charset::Utf8) {
        return utf8::encode(c, out);
    } else if constexpr (C == Charset::Gb18030) {
        return gb18030::encode(c, out);
    } else if constexpr (C == Charset::Big5Hkscs) {
        return big5hkscs::encode(c, out);
    } else if constexpr (C == Charset::Utf16Be) {
        return utf16::encode<true>(c, out);
    } else {
        return utf16::encode<false>(c, out);  // Utf16 and Utf16Le
    }
}

// DecodeAs and EncodeAs for an encoding known at run time.
Decoded Decode(Charset charset, const unsigned char* p, std::size_t n);
int Encode(Charset charset, char32_t c, char* out);

// f(std::integral_constant<Charset, C>{}) for the run-time `charset`: a
// loop compiled once for each encoding. Utf16 goes as Utf16Be.
template <class F>
decltype(auto) Dispatch(Charset charset, F&& f) {
    using C = Charset;
    switch (charset) {
        case C::Gb2312: return f(std::integral_constant<C, C::Gb2312>{});
        case C::Gbk: return f(std::integral_constant<C, C::Gbk>{});
        case C::Big5: return f(std::integral_constant<C, C::Big5>{});
        case C::Gb18030: return f(std::integral_constant<C, C::Gb18030>{});
        case C::Big5Hkscs: return f(std::integral_constant<C, C::Big5Hkscs>{});
        case C::Utf16Le: return f(std::integral_constant<C, C::Utf16Le>{});
        case C::Utf16:
        case C::Utf16Be: return f(std::integral_constant<C, C::Utf16Be>{});
        case C::Utf8: break;
    }
    return f(std::integral_constant<C, C::Utf8>{});
}

}  // namespace codepage
