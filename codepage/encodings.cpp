/*
 * Keeps the table of encodings, finds entries by name or value, and routes run-time charsets to
 * the header's per-encoding templates. A reader of UTF-16 calls ReadOpening first, skips the bytes
 * it reports and decodes with the charset it returns, since Decode alone takes Utf16 as
 * big-endian.
 */
#include "encodings.h"

#include <algorithm>
#include <array>

namespace codepage {

namespace {

using namespace std::string_view_literals;

// Aliases are stored in lower case with '-', because sameName folds only the name it is given.
constexpr std::string_view kGb2312[] = {"euc-cn"sv, "euccn"sv, "csgb2312"sv};
constexpr std::string_view kGbk[] = {"cp936"sv, "ms936"sv, "windows-936"sv};
constexpr std::string_view kBig5[] = {"big-5"sv, "cp950"sv, "ms950"sv, "windows-950"sv, "csbig5"sv};
constexpr std::string_view kUtf8[] = {"utf8"sv};
constexpr std::string_view kGb18030[] = {"gb-18030"sv};
constexpr std::string_view kBig5Hkscs[] = {"big5hkscs"sv, "hkscs"sv};
constexpr std::string_view kUtf16[] = {"utf16"sv};
constexpr std::string_view kUtf16Le[] = {"utf16le"sv};
constexpr std::string_view kUtf16Be[] = {"utf16be"sv};

// The row order is the listing order and differs from the enum's, so rows are found by search, not
// by index.
constexpr CharsetInfo kCharsets[] = {
    {Charset::Gb2312, "gb2312", "GB2312", kGb2312, 2, true},
    {Charset::Gbk, "gbk", "GBK", kGbk, 2, true},
    {Charset::Gb18030, "gb18030", "GB18030", kGb18030, gb18030::kMaxLength, true},
    {Charset::Big5, "big5", "Big5", kBig5, 2, true},
    {Charset::Big5Hkscs, "big5-hkscs", "Big5-HKSCS", kBig5Hkscs, big5hkscs::kMaxLength, true},
    {Charset::Utf8, "utf-8", "UTF-8", kUtf8, utf8::kMaxLength, true},
    {Charset::Utf16, "utf-16", "UTF-16", kUtf16, utf16::kMaxLength, false},
    {Charset::Utf16Le, "utf-16le", "UTF-16LE", kUtf16Le, utf16::kMaxLength, false},
    {Charset::Utf16Be, "utf-16be", "UTF-16BE", kUtf16Be, utf16::kMaxLength, false},
};

// Whether `name` is `known` in any case, with '_' for '-'.
bool sameName(std::string_view name, std::string_view known) {
    // The size test comes first because std::equal reads as many characters of `known` as `name`
    // has. "UTF_16LE" folds to "utf-16le" and matches.
    return name.size() == known.size() && std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
               if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
               if (a == '_') a = '-';
               return a == b;
           });
}

}  // namespace

std::span<const CharsetInfo> Charsets() { return kCharsets; }

const CharsetInfo& Info(Charset charset) {
    for (const CharsetInfo& info : kCharsets)
        if (info.charset == charset) return info;
    // Reached only by a value outside the enum, as each enumerator has a row.
    return kCharsets[0];
}

std::optional<Charset> FindCharset(std::string_view name) {
    for (const CharsetInfo& info : kCharsets) {
        if (sameName(name, info.name)) return info.charset;
        for (std::string_view alias : info.aliases)
            if (sameName(name, alias)) return info.charset;
    }
    return std::nullopt;
}

std::optional<Opening> ReadOpening(Charset charset, const unsigned char* p, std::size_t n, bool atEnd) {
    if (charset != Charset::Utf16) return Opening{charset, 0};
    // With under two bytes a mark can't be ruled out, so the caller must return with more. At the
    // end of input, a single byte falls through to big-endian with nothing skipped.
    if (n < 2 && !atEnd) return std::nullopt;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return Opening{Charset::Utf16Le, 2};
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return Opening{Charset::Utf16Be, 2};
    return Opening{Charset::Utf16Be, 0};
}

Decoded Decode(Charset charset, const unsigned char* p, std::size_t n) {
    // The charset travels in the type of `c`, which lets it serve as a template argument.
    return Dispatch(charset, [&](auto c) { return DecodeAs<decltype(c)::value>(p, n); });
}

int Encode(Charset charset, char32_t c, char* out) {
    // Utf16 is written little-endian, unlike Dispatch's reading of it.
    if (charset == Charset::Utf16) return EncodeAs<Charset::Utf16>(c, out);
    return Dispatch(charset, [&](auto cs) { return EncodeAs<decltype(cs)::value>(c, out); });
}

}  // namespace codepage
