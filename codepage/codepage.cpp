#include "codepage.h"

#include <bit>
#include <cstring>

#include "append.h"
#include "tables.h"

namespace codepage {

using detail::kDouble;
using detail::kEncode;
using detail::kNoByte;
using detail::singleUnit;

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes the bytes of text[i] (and its pair's low half) to `out`, two bytes
// always, of which the first one or two count; returns the units consumed.
inline std::size_t encodeAt(std::u16string_view text, std::size_t i, char*& out) {
    char16_t c = text[i];
    if (isHigh(c)) [[unlikely]] {
        *out++ = '?';
        return (i + 1 < text.size() && isLow(text[i + 1])) ? 2 : 1;
    }
    std::uint16_t v = kEncode[c];
    v = v == kNoByte ? std::uint16_t('?') : v;
    // Written without a branch on the character's width (mixed text would
    // mispredict it at every change between ASCII and Chinese): the word is
    // turned so that its first byte in memory is the lead of a two-byte code
    // or the single byte.
    unsigned two = (unsigned(v) + 0xFF00) >> 16;
    unsigned shift = (std::endian::native == std::endian::little ? two : 1 - two) * 8;
    auto bytes = std::uint16_t(unsigned(v) << shift | unsigned(v) >> shift);
    std::memcpy(out, &bytes, 2);
    out += 1 + two;
    return 1;
}

}  // namespace

std::size_t ToAnsiInto(std::u16string_view text, char* out) {
    char* p = out;
    for (std::size_t i = 0; i < text.size();) i += encodeAt(text, i, p);
    return std::size_t(p - out);
}

void AppendAnsi(std::u16string_view text, std::string& out) {
    // Room for the last two-byte write.
    detail::appendUninitialized(out, 2 * text.size() + 1, [&](char* p, std::size_t) { return ToAnsiInto(text, p); });
}

std::string ToAnsi(std::u16string_view text) {
    std::string out;
    AppendAnsi(text, out);
    return out;
}

int AnsiChrUnits(int code, char16_t out[2]) { return detail::ansiChrUnits(unsigned(code), out); }

std::u16string AnsiChr(int code) {
    char16_t units[2];
    int n = AnsiChrUnits(code, units);
    return std::u16string(units, std::size_t(n));
}

void AppendFromAnsi(std::string_view bytes, std::u16string& out) {
    detail::appendUninitialized(out, bytes.size(), [&](char16_t* start, std::size_t) {
        char16_t* p = start;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t n = bytes.size();
        for (std::size_t i = 0; i < n;) {
            unsigned char c = b[i];
            if (c < 0x80) {
                *p++ = c;
                ++i;
            } else if (i + 1 < n && IsDoubleByte(c, b[i + 1])) {
                *p++ = kDouble.cell[c - 0x81][b[i + 1] - 0x40];
                i += 2;
            } else {
                *p++ = singleUnit(c);
                ++i;
            }
        }
        return std::size_t(p - start);
    });
}

std::u16string FromAnsi(std::string_view bytes) {
    std::u16string out;
    AppendFromAnsi(bytes, out);
    return out;
}

char16_t Decode(std::uint16_t code) {
    if (code < 0x100) return singleUnit(static_cast<unsigned char>(code));
    const auto lead = static_cast<unsigned char>(code >> 8), trail = static_cast<unsigned char>(code & 0xFF);
    return IsDoubleByte(lead, trail) ? kDouble.cell[lead - 0x81][trail - 0x40] : 0;
}

std::uint16_t Encode(char16_t c) { return kEncode[c]; }

}  // namespace codepage
