// Code page 936 (GBK, Windows' simplified-Chinese ANSI code page) for host
// text kept as UTF-16. Table lookups only; nothing here allocates per
// character, prints or throws.
//
// Decoding is lossless: every byte string decodes to host text that ToAnsi
// turns back into the same bytes. A byte 0x81-0xFE that has no valid trail
// after it decodes to the lone low surrogate U+DC00 + byte (U+DC81-U+DCFE),
// reserved for that byte; ToAnsi turns exactly those units back into their
// byte. Lone surrogates survive QString and Qt's text widgets unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codepage {

// Bytes of `text` in code page 936, in order: one byte for a single-byte
// character, lead then trail for a double-byte one. A character the code page
// lacks (a surrogate pair counts as one character, a lone surrogate other than
// U+DC81-U+DCFE as one) gives one '?'.
std::string ToAnsi(std::u16string_view text);

// Appends ToAnsi(text) to `out`.
void AppendAnsi(std::u16string_view text, std::string& out);

// ToAnsi(text) written to `out`, which has room for 2 * text.size() + 1
// bytes (the last one scratch); returns the number of bytes.
std::size_t ToAnsiInto(std::u16string_view text, char* out);

// Text of one code: only its low 16 bits count, so negative codes work by
// their bit pattern. 0-255 is one byte; anything else is the high byte then
// the low byte, decoded as a whole text (one character for a valid
// double-byte code, else one character per byte). ToAnsi(AnsiChr(code))
// gives back the code's one or two bytes for every code.
std::u16string AnsiChr(int code);

// AnsiChr without allocation: writes one or two units to `out` and returns
// how many.
int AnsiChrUnits(int code, char16_t out[2]);

// Whole byte string decoded as code page 936 text (lossless, see above).
std::u16string FromAnsi(std::string_view bytes);

// Appends FromAnsi(bytes) to `out`.
void AppendFromAnsi(std::string_view bytes, std::u16string& out);

// One code at a time, for callers that go character by character (the
// whole-text routines above do the same for whole texts).
//
// The character of a code: 0x00-0xFF a byte standing alone, as FromAnsi
// decodes it (ASCII, 0x80 and 0xFF characters of the code page, a lead byte
// 0x81-0xFE its escape U+DC81-U+DCFE); lead << 8 | trail a double-byte code,
// or 0 where the code page has no character (any other value among them).
char16_t Decode(std::uint16_t code);

// What Encode gives for a character the code page lacks.
inline constexpr std::uint16_t kNoCode = 0xFFFF;

// The code of a character as ToAnsi writes it: 0x00-0xFF one byte (the
// escapes U+DC81-U+DCFE their byte), else lead << 8 | trail; kNoCode where
// the code page has none (the other surrogates among them).
std::uint16_t Encode(char16_t c);

// True when `lead` `trail` is a double-byte character of the code page
// (lead 0x81-0xFE, trail 0x40-0x7E or 0x80-0xFE).
constexpr bool IsDoubleByte(unsigned char lead, unsigned char trail) {
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

}  // namespace codepage
