/*
 * Converts between UTF-8, UTF-16 and arrays of 1-, 2- or 4-byte code points in memory the caller
 * provides, without allocating or checking the output's room. The measuring functions give the
 * size or Utf8Shape to allocate by, and a separate writing pass then relies on that result.
 * DecodeUtf8ToUtf16 instead validates, measures and writes in one pass, chunk by chunk, and
 * StoreUtf16 brings its units to their final width. No state outlives a call except the Utf8Shape
 * that a caller hands back in.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pyduvaline {

namespace {

template <typename Unit>
std::size_t utf8Size(const Unit* u, std::size_t n) {
    // One byte per unit is the floor and each threshold reached adds one: U+4E2D passes 0x80 and
    // 0x800 and counts 3. The thresholds mirror encode's branches, because buffers are sized from
    // this sum.
    std::size_t size = n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = u[i];
        size += (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
    }
    return size;
}

template <typename Unit>
unsigned char* encode(const Unit* u, std::size_t n, unsigned char* o) {
    // Surrogates are not rejected: U+D800 takes the three-byte branch and comes out as ED A0 80.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = u[i];
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    return o;
}

// The length of the well-formed sequence at b[i] and its code point; 0 when
// it is ill-formed or cut off.
int sequence(const unsigned char* b, std::size_t n, std::size_t i, char32_t& c) {
    const unsigned lead = b[i];
    int len;
    // The smallest code point that needs `len` bytes; a result below it is an overlong form.
    char32_t min;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, min = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, min = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, min = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read continuation bytes past the end of the
    // input.
    if (n - i < std::size_t(len)) return 0;
    for (int k = 1; k < len; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b[i + k] & 0x3F);
    }
    // Catches what the lead byte alone lets through: E0 80 80 gives 0, below 0x800; F4 90 80 80
    // gives 0x110000; ED A0 80 gives the surrogate 0xD800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

// Decodes UTF-8 that MeasureUtf8 found well-formed: each sequence's length
// is its lead byte's, and its continuation bytes are there.
template <typename Unit>
void decode(const unsigned char* b, std::size_t n, Unit* o) {
    std::size_t i = 0;
    while (i < n) {
        const char32_t lead = b[i];
        // Comparing the lead with upper bounds is enough here: in well-formed input, i never stops
        // on a continuation byte or an invalid lead.
        if (lead < 0x80) {
            *o++ = static_cast<Unit>(lead);
            i += 1;
        } else if (lead < 0xE0) {
            *o++ = static_cast<Unit>((lead & 0x1F) << 6 | (b[i + 1] & 0x3F));
            i += 2;
        } else if (lead < 0xF0) {
            *o++ = static_cast<Unit>((lead & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
            i += 3;
        } else {
            *o++ = static_cast<Unit>((lead & 0x07) << 18 | (b[i + 1] & 0x3F) << 12 | (b[i + 2] & 0x3F) << 6 |
                                     (b[i + 3] & 0x3F));
            i += 4;
        }
    }
}

}  // namespace

std::size_t Utf8Size(const Units& u) {
    switch (u.kind) {
        case 1: return utf8Size(static_cast<const std::uint8_t*>(u.data), u.length);
        case 2: return utf8Size(static_cast<const std::uint16_t*>(u.data), u.length);
        default: return utf8Size(static_cast<const std::uint32_t*>(u.data), u.length);
    }
}

std::size_t EncodeUtf8(const Units& u, char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    switch (u.kind) {
        case 1: return std::size_t(encode(static_cast<const std::uint8_t*>(u.data), u.length, o) - o);
        case 2: return std::size_t(encode(static_cast<const std::uint16_t*>(u.data), u.length, o) - o);
        default: return std::size_t(encode(static_cast<const std::uint32_t*>(u.data), u.length, o) - o);
    }
}

Utf8Shape MeasureUtf8(std::string_view utf8) {
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    Utf8Shape shape;
    std::size_t i = 0, length = 0;
    char32_t maxChar = 0;
    while (i < n) {
        const unsigned lead = b[i];
        if (lead < 0x80) {
            // ASCII, eight bytes at a time where it runs on.
            std::uint64_t word;
            // The mask tests the top bit of all eight bytes at once, whatever the byte order;
            // memcpy makes the load valid at an unaligned address. The loop below takes the rest
            // of the run.
            while (n - i >= 8 && (std::memcpy(&word, b + i, 8), (word & 0x8080808080808080u) == 0)) {
                i += 8;
                length += 8;
            }
            while (i < n && b[i] < 0x80) ++i, ++length;
            // The real maximum of an ASCII run is not needed, since a str has the same storage for
            // any maximum up to 0x7F.
            maxChar = std::max<char32_t>(maxChar, 0x7F);
            continue;
        }
        // Three bytes led by E1-EC or EE-EF (CJK among them) are a character
        // whenever both others are continuation bytes: no such lead starts an
        // overlong form or a surrogate.
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && n - i >= 3 && (b[i + 1] & 0xC0) == 0x80 &&
            (b[i + 2] & 0xC0) == 0x80) {
            maxChar = std::max<char32_t>(maxChar, (lead & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
            i += 3;
            ++length;
            continue;
        }
        char32_t c;
        const int len = sequence(b, n, i, c);
        if (len == 0) {
            // Length and maxChar keep their defaults here, so they mean nothing unless `valid` is
            // true.
            shape.valid = false;
            return shape;
        }
        maxChar = std::max(maxChar, c);
        i += std::size_t(len);
        ++length;
    }
    shape.length = length;
    shape.maxChar = maxChar;
    return shape;
}

void DecodeUtf8(std::string_view utf8, const Utf8Shape& shape, int kind, void* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    // As many code points as bytes means that each sequence is a single byte. The copy fills one
    // byte per character, the width that goes with a maxChar of 0x7F.
    if (shape.length == utf8.size()) {
        std::memcpy(out, b, utf8.size());  // ASCII
        return;
    }
    switch (kind) {
        case 1: decode(b, utf8.size(), static_cast<std::uint8_t*>(out)); break;
        case 2: decode(b, utf8.size(), static_cast<std::uint16_t*>(out)); break;
        default: decode(b, utf8.size(), static_cast<std::uint32_t*>(out)); break;
    }
}

std::size_t DecodeUtf8ToUtf16(std::string_view utf8, char16_t* out, Utf8Shape& shape) {
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    char16_t* o = out;
    std::size_t i = 0, pairs = 0;
    // Starts from the maximum of earlier chunks, as the length is added to theirs below, so one
    // shape can cover a whole conversion. Chunks must be cut between characters: a sequence cut
    // off at the end counts as ill-formed.
    char32_t maxChar = shape.maxChar;
    while (i < n) {
        const unsigned lead = b[i];
        if (lead < 0x80) {
            // ASCII, eight bytes at a time where it runs on.
            std::uint64_t word;
            while (n - i >= 8 && (std::memcpy(&word, b + i, 8), (word & 0x8080808080808080u) == 0)) {
                for (int k = 0; k < 8; ++k) o[k] = char16_t(b[i + k]);
                i += 8;
                o += 8;
            }
            while (i < n && b[i] < 0x80) *o++ = char16_t(b[i++]);
            maxChar = std::max<char32_t>(maxChar, 0x7F);
            continue;
        }
        // As MeasureUtf8: three bytes led by E1-EC or EE-EF are a character
        // whenever both others are continuation bytes.
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && n - i >= 3 && (b[i + 1] & 0xC0) == 0x80 &&
            (b[i + 2] & 0xC0) == 0x80) {
            const auto c = char16_t((lead & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
            maxChar = std::max<char32_t>(maxChar, c);
            *o++ = c;
            i += 3;
            continue;
        }
        char32_t c;
        const int len = sequence(b, n, i, c);
        if (len == 0) {
            // The shape's length and maxChar still describe the earlier chunks only, though units
            // of this chunk may already be in `out`.
            shape.valid = false;
            return std::size_t(-1);
        }
        maxChar = std::max(maxChar, c);
        if (c >= 0x10000) {
            // Two units for four input bytes, so the output never outgrows utf8.size() units.
            // U+20000 leaves 0x10000 after the subtraction: D840, then DC00.
            ++pairs;
            *o++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *o++ = char16_t(c);
        }
        i += std::size_t(len);
    }
    const auto units = std::size_t(o - out);
    // A pair is two units but one code point.
    shape.length += units - pairs;
    shape.maxChar = maxChar;
    return units;
}

void StoreUtf16(const char16_t* in, std::size_t units, int kind, void* out) {
    // A plain copy is right because a str of two-byte units has no character beyond the BMP, so no
    // pairs can be present.
    if (kind == 2) {
        std::memcpy(out, in, units * 2);
    } else if (kind == 1) {
        auto* o = static_cast<std::uint8_t*>(out);
        for (std::size_t k = 0; k < units; ++k) o[k] = static_cast<std::uint8_t>(in[k]);
    } else {
        auto* o = static_cast<std::uint32_t*>(out);
        for (std::size_t k = 0; k < units; ++k) {
            const std::uint32_t c = in[k];
            // Joins a pair into one code point, with ++k skipping its low half: D840 DC00 gives
            // 0x10000 + (0x40 << 10) + 0 = 0x20000. The low half is not checked, since
            // DecodeUtf8ToUtf16 writes pairs whole.
            if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
                *o++ = 0x10000 + ((c - 0xD800) << 10) + (in[++k] - 0xDC00u);
            } else {
                *o++ = c;
            }
        }
    }
}

std::size_t FirstSurrogate(const char16_t* u, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight units at a time until one of them is a surrogate.
    const __m128i mask = _mm_set1_epi16(short(0xF800)), surrogate = _mm_set1_epi16(short(0xD800));
    for (; n - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        // Masking with 0xF800 turns D800-DFFF, and nothing else, into D800. The break leaves i at
        // the start of the block, and the loop below finds the exact unit.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, mask), surrogate))) break;
    }
#endif
    for (; i < n; ++i)
        if ((u[i] & 0xF800) == 0xD800) break;
    return i;
}

// The mask keeps the upper 16 bits as well, so that U+1D800 is not mistaken for a surrogate, as it
// would be with 0xF800.
std::size_t FirstSurrogate(const char32_t* u, std::size_t n) {
    std::size_t i = 0;
    while (i < n && (u[i] & 0xFFFFF800u) != 0xD800) ++i;
    return i;
}

std::size_t WriteUtf16(const char32_t* u, std::size_t n, char16_t* out) {
    char16_t* o = out;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = u[i];
        if (c < 0x10000) {
            *o++ = char16_t(c);
        } else {
            *o++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return std::size_t(o - out);
}

Utf8Shape MeasureUtf16(const char16_t* u, std::size_t n) {
    std::uint16_t top = 0;
    bool surrogates = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    // The largest unit by signed comparison of units offset by 0x8000.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i mask = _mm_set1_epi16(short(0xF800)), surrogate = _mm_set1_epi16(short(0xD800));
    // 0x8000 is the lowest signed value and flips back to 0, so input shorter than one block
    // leaves `top` at 0 for the loop below.
    __m128i most = _mm_set1_epi16(short(0x8000)), found = _mm_setzero_si128();
    for (; n - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        // SSE2 has only a signed 16-bit maximum; flipping the top bit makes signed order agree
        // with unsigned order.
        most = _mm_max_epi16(most, _mm_xor_si128(v, flip));
        found = _mm_or_si128(found, _mm_cmpeq_epi16(_mm_and_si128(v, mask), surrogate));
    }
    alignas(16) std::uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(most, flip));
    for (std::uint16_t lane : lanes) top = std::max(top, lane);
    surrogates = _mm_movemask_epi8(found) != 0;
#endif
    for (; i < n; ++i) {
        top = std::max<std::uint16_t>(top, u[i]);
        surrogates |= (u[i] & 0xF800) == 0xD800;
    }
    // Pairs only where there are surrogates at all: a character beyond the BMP is rare.
    std::size_t highs = 0;
    if (surrogates)
        for (std::size_t k = 0; k < n; ++k) highs += (u[k] & 0xFC00) == 0xD800;
    Utf8Shape shape;
    shape.length = n - highs;
    // Below 0x100 the exact value matters, because ASCII and Latin-1 strs differ at 0x80. For D83D
    // DE00 0041 there is one high surrogate, so the length is 2 and maxChar 0x10FFFF.
    shape.maxChar = highs ? 0x10FFFF : top >= 0x100 ? 0xFFFF : top;
    return shape;
}

std::size_t CountCodePoints(std::string_view utf8) {
    std::size_t count = 0;
    // Counts the bytes that are not continuation bytes: E4 B8 AD 41 gives 2. Nothing is validated.
    for (char ch : utf8) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return count;
}

}  // namespace pyduvaline
