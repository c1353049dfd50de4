// Every encoding's decode and encode steps held against ICU's converter for
// it, on every code both ways: every byte sequence of one and two bytes (and
// all of GB18030's four-byte space), every code point.
#include <codepage/encodings.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <optional>
#include <string>

#include "../icu_reference.h"

namespace {

using codepage::Charset;

struct Reference {
    Charset charset;
    const char* converter;
};

constexpr Reference kReferences[] = {
    {Charset::Gb18030, "gb18030"},  {Charset::Big5Hkscs, "ibm-1375_P100-2008"},
    {Charset::Utf8, "UTF-8"},       {Charset::Utf16Le, "UTF-16LE"},
    {Charset::Utf16Be, "UTF-16BE"},
};

std::u32string codePoints(const std::u16string& units) {
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

// The whole of `bytes` decoded step by step, or nothing where a step finds
// them ill-formed or cut short.
std::optional<std::u32string> decodeAll(Charset charset, const std::string& bytes) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const codepage::Decoded d = codepage::Decode(charset, p + i, bytes.size() - i);
        if (d.length == 0 || d.character == codepage::kIllFormed) return std::nullopt;
        out.push_back(d.character);
        i += std::size_t(d.length);
    }
    return out;
}

std::optional<std::u32string> icuDecode(UConverter* c, const std::string& bytes) {
    auto units = icu_reference::decode(c, bytes);
    if (!units) return std::nullopt;
    return codePoints(*units);
}

// ICU's bytes for one code point, or nothing where it reports it unmappable
// or, for a default-ignorable character the encoding lacks (U+00AD, U+200B),
// writes nothing at all: a loss that the code pages report.
std::optional<std::string> icuEncode(UConverter* c, char32_t cp) {
    char16_t units[2];
    int32_t n = 1;
    if (cp < 0x10000) {
        units[0] = char16_t(cp);
    } else {
        units[0] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        n = 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    char buffer[16];
    ucnv_reset(c);
    const int32_t k = ucnv_fromUChars(c, buffer, sizeof buffer, units, n, &status);
    if (U_FAILURE(status) || k == 0) return std::nullopt;
    return std::string(buffer, std::size_t(k));
}

std::optional<std::string> ourEncode(Charset charset, char32_t cp) {
    char buffer[4];
    const int n = codepage::Encode(charset, cp, buffer);
    if (n == 0) return std::nullopt;
    return std::string(buffer, std::size_t(n));
}

// A decoding as text for the failure message: its code points, or "error".
std::string shown(const std::optional<std::u32string>& text) {
    if (!text) return "error";
    std::string out;
    char buffer[16];
    for (char32_t c : *text) {
        std::snprintf(buffer, sizeof buffer, "U+%04X ", unsigned(c));
        out += buffer;
    }
    return out;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

}  // namespace

TEST(encodings_icu_test, every_one_and_two_byte_sequence_decodes_as_ICU_decodes_it) {
    for (const Reference& r : kReferences) {
        auto c = icu_reference::openConverter(r.converter);
        for (int first = 0; first < 0x100; ++first) {
            const std::string one(1, char(first));
            ASSERT_EQ(shown(icuDecode(c.get(), one)), shown(decodeAll(r.charset, one)))
                << r.converter << " " << hex(one);
            for (int second = 0; second < 0x100; ++second) {
                const std::string two{char(first), char(second)};
                ASSERT_EQ(shown(icuDecode(c.get(), two)), shown(decodeAll(r.charset, two)))
                    << r.converter << " " << hex(two);
            }
        }
    }
}

TEST(encodings_icu_test, every_GB18030_four_byte_code_decodes_as_ICU_decodes_it) {
    auto c = icu_reference::openConverter("gb18030");
    int characters = 0;
    for (int b1 = 0x81; b1 <= 0xFE; ++b1)
        for (int b2 = 0x30; b2 <= 0x39; ++b2)
            for (int b3 = 0x81; b3 <= 0xFE; ++b3)
                for (int b4 = 0x30; b4 <= 0x39; ++b4) {
                    const std::string four{char(b1), char(b2), char(b3), char(b4)};
                    const auto ours = decodeAll(Charset::Gb18030, four);
                    ASSERT_EQ(shown(icuDecode(c.get(), four)), shown(ours)) << hex(four);
                    if (ours) ++characters;
                }
    // The BMP's characters without a shorter code, and the supplementary planes.
    EXPECT_EQ(39420 + 0x100000, characters);
}

TEST(encodings_icu_test, UTF16_surrogate_pairs_decode_as_ICU_decodes_them) {
    // Every high surrogate with a few lows, every low after a few highs, and
    // each after a unit that is no surrogate.
    for (const Reference& r : kReferences) {
        if (r.charset != Charset::Utf16Le && r.charset != Charset::Utf16Be) continue;
        auto c = icu_reference::openConverter(r.converter);
        const bool big = r.charset == Charset::Utf16Be;
        auto unit = [big](int u) {
            return big ? std::string{char(u >> 8), char(u & 0xFF)} : std::string{char(u & 0xFF), char(u >> 8)};
        };
        for (int s = 0xD800; s <= 0xDFFF; ++s)
            for (int other : {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x0041, 0xFFFF}) {
                for (const std::string& bytes : {unit(s) + unit(other), unit(other) + unit(s)})
                    ASSERT_EQ(shown(icuDecode(c.get(), bytes)), shown(decodeAll(r.charset, bytes)))
                        << r.converter << " " << hex(bytes);
            }
    }
}

TEST(encodings_icu_test, every_code_point_encodes_as_ICU_encodes_it) {
    for (const Reference& r : kReferences) {
        auto c = icu_reference::openConverter(r.converter);
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                EXPECT_EQ(std::nullopt, ourEncode(r.charset, cp)) << r.converter << " U+" << std::hex << unsigned(cp);
                continue;
            }
            ASSERT_EQ(icuEncode(c.get(), cp), ourEncode(r.charset, cp))
                << r.converter << " U+" << std::hex << unsigned(cp);
        }
    }
}
