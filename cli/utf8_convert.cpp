/*
 * Converts UTF-8 text one character at a time, replacing BMP characters with the counterparts that
 * the GB and Big5 order tables give them. The constructor does all the table lookups once and
 * leaves in utf8Of_ the finished UTF-8 bytes for every BMP code point. convert then only decodes a
 * sequence, copies its entry and moves on by the entry's length, with faster paths for ASCII and
 * three-byte text. A character without a counterpart comes out unchanged. Input may arrive in
 * pieces: convert stops before a sequence cut by the end of the piece and reports how far it got.
 */
#include "utf8_convert.h"

#include <codepage/codepage.h>
#include <codepage/tables.h>
#include <convert/basBIG2GB.h>
#include <convert/pair.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <codepage/cp950.h>

namespace cli {

namespace {

// Bytes of a double-byte code as a pair buffer; false for a single-byte or
// missing code.
bool toPair(std::uint16_t code, basBIG2GB::detail::Pair& pair) {
    if (code < 0x100) return false;
    pair[0] = std::uint8_t(code >> 8);
    pair[1] = std::uint8_t(code & 0xFF);
    return true;
}

// The character of a code page 936 double-byte code, 0 when there is none.
char16_t decode936(std::uint16_t code) {
    unsigned lead = code >> 8, trail = code & 0xFF;
    if (!codepage::IsDoubleByte(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))) return 0;
    // Rows start at lead 0x81 and columns at trail 0x40, so 0xD6D0 reads cell[0x55][0x90]. Smaller
    // bytes would wrap the unsigned subtraction, so the check has to come first.
    return codepage::detail::kDouble.cell[lead - 0x81][trail - 0x40];
}

// Well-formed UTF-8 (Unicode's table of well-formed byte sequences): the
// length announced by a lead byte, 0 for a byte that can't lead.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and leads above 0xF4 would pass
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether b[1..avail) can continue the sequence led by b[0].
bool continues(const unsigned char* b, std::size_t avail) {
    if (avail < 2) return true;
    unsigned char lo = 0x80, hi = 0xBF;
    // Four leads narrow the second byte: 0xE0 and 0xF0 to refuse overlong forms, 0xED to refuse
    // surrogates, 0xF4 to stay within U+10FFFF.
    switch (b[0]) {
        case 0xE0: lo = 0xA0; break;
        case 0xED: hi = 0x9F; break;
        case 0xF0: lo = 0x90; break;
        case 0xF4: hi = 0x8F; break;
        default: break;
    }
    if (b[1] < lo || b[1] > hi) return false;
    for (std::size_t k = 2; k < avail; ++k)
        if (b[k] < 0x80 || b[k] > 0xBF) return false;
    return true;
}

// Has no four-byte form, so c must be below 0x10000.
char* putUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | c >> 6);
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xE0 | c >> 12);
        *out++ = char(0x80 | (c >> 6 & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// Packs the UTF-8 bytes from the lowest byte up, with their count in the top byte: U+4E2D (E4 B8
// AD) becomes 0x03ADB8E4. Copying the whole word to memory therefore gives the bytes in order on a
// little-endian machine.
std::uint32_t packUtf8(char32_t c) {
    char bytes[4] = {};
    const auto n = std::uint32_t(putUtf8(c, bytes) - bytes);
    std::uint32_t v = 0;
    for (std::uint32_t k = 0; k < n; ++k) v |= std::uint32_t(static_cast<unsigned char>(bytes[k])) << 8 * k;
    return v | n << 24;
}

char32_t unpackUtf8(std::uint32_t v) {
    const unsigned n = v >> 24;
    const unsigned b0 = v & 0xFF, b1 = v >> 8 & 0xFF, b2 = v >> 16 & 0xFF;
    if (n == 1) return b0;
    if (n == 2) return char32_t(b0 & 0x1F) << 6 | (b1 & 0x3F);
    return char32_t(b0 & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (b2 & 0x3F);
}

}  // namespace

Utf8Converter::Utf8Converter(Direction direction) : utf8Of_(65536) {
    using namespace basBIG2GB;
    // Starts as the identity, so each `continue` below leaves its character unchanged, as does
    // order data that is still not ready after InitDATA.
    std::vector<char16_t> map(65536);
    for (std::size_t c = 0; c < map.size(); ++c) map[c] = char16_t(c);
    if (!DataReady) InitDATA();
    for (std::size_t c = 0; DataReady && c < map.size(); ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // never decoded from UTF-8
        detail::Pair pair;
        std::int32_t pos;
        char16_t to = 0;
        if (direction == Direction::GB2BIG) {
            // The route is character, code page 936 code, position in GBOrder, Big5 code,
            // character; the other branch runs the same way from code page 950 through BIG5Order.
            std::uint16_t code = codepage::detail::kEncode[c];
            if (code == codepage::detail::kNoByte || !toPair(code, pair) || !detail::IsGBCode(pair)) continue;
            pos = detail::GBPos(pair);
            if (pos < 0 || pos >= kGBCount) continue;
            auto entry = std::uint16_t(GBOrder[pos]);
            if (entry != 0x2020) to = codepage::cp950::Decode(entry);
        } else {
            if (!toPair(codepage::cp950::Encode(char16_t(c)), pair) || !detail::IsBIG5Code(pair)) continue;
            pos = detail::BIG5Pos(pair);
            if (pos < 0 || pos >= kBIG5Count) continue;
            auto entry = std::uint16_t(BIG5Order[pos]);
            if (entry != 0x2020) to = decode936(entry);
        }
        if (to != 0) map[c] = to;
    }
    for (std::size_t c = 0; c < map.size(); ++c) utf8Of_[c] = packUtf8(map[c]);
}

char32_t Utf8Converter::map(char32_t c) const { return c < 0x10000 ? unpackUtf8(utf8Of_[c]) : c; }

Utf8Converter::Result Utf8Converter::convert(std::string_view in, bool atEnd, std::string& out) const {
    const auto* b = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    // A sequence of k bytes gives at most 3 bytes (every counterpart is in
    // the BMP), so one and a half times the input is always room enough;
    // 16 more for the whole-word stores.
    const std::size_t base = out.size();
    // Appends after what `out` already holds. The worst growth is a two-byte character whose
    // counterpart takes three.
    out.resize(base + n + n / 2 + 16);
    char* const start = out.data() + base;
    char* o = start;
    const std::uint32_t* const utf8Of = utf8Of_.data();
    std::size_t i = 0;
    bool invalid = false;
    while (i < n) {
#if defined(__SSE2__)
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const auto high = unsigned(_mm_movemask_epi8(v));
            if (!(high & 1)) {  // ASCII up to the first high byte
                const unsigned ascii = high ? unsigned(__builtin_ctz(high)) : 16;
                // Stores all 16 bytes but advances only past the ASCII ones; later output
                // overwrites the rest or the final resize cuts it off.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
                o += ascii;
                i += ascii;
                continue;
            }
            // Five three-byte sequences in a row, leads 0xE1-0xEF but 0xED
            // (those need no check beyond their continuation bytes).
            const auto cont = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
            // The addition moves 0xE1-0xEF to 0x80-0x8E, the lowest signed values, so one signed
            // comparison finds them all; 0xE0 lands on 0x7F and fails.
            const auto lead = unsigned(_mm_movemask_epi8(
                _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - 0xE1))), _mm_set1_epi8(char(0x80 + 15)))));
            const auto ed = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED)))));
            // Bits 0, 3, 6, 9 and 12 must be leads (0x1249) and the other ten of the first 15
            // continuations (0x6DB6). The 16th byte is left for the next round.
            if ((cont & 0x7FFF) == 0x6DB6 && ((lead & ~ed) & 0x1249) == 0x1249) {
                for (int k = 0; k < 15; k += 3) {
                    const unsigned char* p = b + i + k;
                    const std::uint32_t u = utf8Of[(p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)];
                    // Writes four bytes whatever the length; the count byte lands past the
                    // character and is overwritten or cut off.
                    std::memcpy(o, &u, 4);
                    o += u >> 24;
                }
                i += 15;
                continue;
            }
        }
#endif
        const unsigned c0 = b[i];
        if (c0 < 0x80) {
            *o++ = char(c0);
            ++i;
            continue;
        }
        // Three-byte sequences (the CJK characters) without the general checks.
        if (c0 >= 0xE1 && c0 <= 0xEF && c0 != 0xED && i + 2 < n && (b[i + 1] & 0xC0) == 0x80 &&
            (b[i + 2] & 0xC0) == 0x80) {
            // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D, index 0x4E2D.
            const std::uint32_t u = utf8Of[(c0 & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F)];
            std::memcpy(o, &u, 4);
            o += u >> 24;
            i += 3;
            continue;
        }
        const int len = sequenceLength(b[i]);
        const std::size_t avail = n - i;
        // Checks the bytes at hand before asking whether the sequence is complete, so E0 80 at the
        // end of a piece is refused at once, while E4 B8 may still be completed.
        if (len == 0 || !continues(b + i, avail < std::size_t(len) ? avail : std::size_t(len))) {
            invalid = true;
            break;
        }
        if (avail < std::size_t(len)) {
            // A cut sequence is an error only at the end of the stream. Otherwise i stays on its
            // lead byte, and the caller has to pass those bytes again with what follows.
            invalid = atEnd;
            break;
        }
        if (len == 4) {  // beyond the BMP: no counterpart
            std::memcpy(o, b + i, 4);
            o += 4;
            i += 4;
            continue;
        }
        // Only two-byte sequences and those led by 0xE0 or 0xED get this far.
        char32_t c = len == 2 ? char32_t(c0 & 0x1F) << 6 | (b[i + 1] & 0x3F)
                              : char32_t(c0 & 0x0F) << 12 | char32_t(b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F);
        const std::uint32_t v = utf8Of[c];
        std::memcpy(o, &v, 4);
        o += v >> 24;
        i += std::size_t(len);
    }
    out.resize(base + std::size_t(o - start));
    // i counts the bytes converted; when invalid is set, it is also the offset in `in` of the
    // offending sequence, and the output before it is kept.
    return {i, invalid};
}

}  // namespace cli
