// Every combination of encodings against the two steps it stands for, with
// ICU's converters as the reference for the code pages: the text encoded
// through ICU in the source's code page, converted by the module's byte form
// (with phrases, as the phrase layer's byte form gives them), decoded
// through ICU from the target's code page and encoded through ICU into the
// output encoding, wherever each of those steps is defined.
#include <gtest/gtest.h>
#include <phrases/phrases.h>
#include <unicode/ucnv.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../icu_reference.h"
#include "facade_support.h"

namespace {

using duvaline::Options;
using namespace facade_test_support;

// ICU's decoding or encoding of a whole string, or nothing where it fails.
std::optional<std::u16string> decodeAll(UConverter* c, const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string out(bytes.size() + 1, u'\0');
    ucnv_reset(c);
    int32_t n = ucnv_toUChars(c, out.data(), int32_t(out.size()), bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(std::size_t(n));
    return out;
}

std::optional<std::string> encodeAll(UConverter* c, const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(2 * text.size() + 1, '\0');
    ucnv_reset(c);
    int32_t n = ucnv_fromUChars(c, out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(std::size_t(n));
    return out;
}

std::u16string toUtf16(std::u32string_view s) {
    std::u16string out;
    for (char32_t c : s) out += char16_t(c);  // the pools are all in the BMP
    return out;
}

// GB2312 or Big5 bytes of a legacy output: ASCII and pairs of the set's grid.
bool inGrid(const std::string& bytes, bool big5) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= bytes.size()) return false;
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        const bool ok = big5 ? lead >= 0xA1 && ((trail >= 0x40 && trail <= 0x7E) || trail >= 0xA1) && trail != 0xFF
                             : lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail != 0xFF;
        if (!ok) return false;
        i += 2;
    }
    return true;
}

class facade_icu_test : public ::testing::Test {
protected:
    icu_reference::Converter cp936 = icu_reference::openConverter("windows-936-2000");
    icu_reference::Converter cp950 = icu_reference::openConverter("windows-950-2000");

    // The characters of each grid that ICU maps both ways.
    std::u32string gridCharacters(bool big5) {
        std::u32string out;
        for (unsigned lead = 0xA1; lead <= (big5 ? 0xFEu : 0xF7u); ++lead)
            for (unsigned trail = big5 ? 0x40 : 0xA1; trail <= 0xFE; ++trail) {
                if (big5 && trail > 0x7E && trail < 0xA1) continue;
                const std::string pair{char(lead), char(trail)};
                auto text = decodeAll(big5 ? cp950.get() : cp936.get(), pair);
                if (!text || text->size() != 1) continue;
                auto back = encodeAll(big5 ? cp950.get() : cp936.get(), *text);
                if (back == pair) out += char32_t((*text)[0]);
            }
        return out;
    }

    std::optional<std::string> encodeIn(Encoding e, const std::u32string& text) {
        if (e == Encoding::Utf8) return utf8(text);
        return encodeAll(e == Encoding::Big5 ? cp950.get() : cp936.get(), toUtf16(text));
    }

    // The two steps, or nothing where one of them is not defined.
    std::optional<std::string> reference(const Options& o, const std::u32string& text) {
        const bool toTraditional = o.direction == Direction::ToTraditional;
        auto source = encodeAll(toTraditional ? cp936.get() : cp950.get(), toUtf16(text));
        if (!source) return std::nullopt;
        const phrases::ByteConverter bytes(toTraditional ? phrases::Direction::GB2BIG : phrases::Direction::BIG2GB,
                                           !o.byCharacter, phrases::Missing::Spaces);
        std::string legacy(source->size() + 1, '\0');
        std::size_t written = 0;
        phrases::Losses losses;
        bytes.convert(*source, true, legacy.data(), written, 0, losses);
        legacy.resize(written);
        // Into the target's own encoding, the bytes are the answer.
        const Encoding target = toTraditional ? Encoding::Big5 : Encoding::Gb2312;
        if (*o.to == target) return legacy;
        auto chars = decodeAll(toTraditional ? cp950.get() : cp936.get(), legacy);
        if (!chars) return std::nullopt;
        if (*o.to == Encoding::Utf8) {
            std::u32string wide(chars->begin(), chars->end());
            return utf8(wide);
        }
        auto out = encodeAll(*o.to == Encoding::Big5 ? cp950.get() : cp936.get(), *chars);
        if (!out || !inGrid(*out, *o.to == Encoding::Big5)) return std::nullopt;
        return out;
    }
};

TEST_F(facade_icu_test, every_combination_is_conversion_then_reencoding) {
    const std::u32string gb = gridCharacters(false), big5 = gridCharacters(true);
    std::u32string both;
    for (char32_t c : gb)
        if (big5.find(c) != std::u32string::npos) both += c;
    ASSERT_LT(6000u, gb.size());
    ASSERT_LT(13000u, big5.size());
    const std::u32string ascii = U"ab \n.1";
    std::mt19937 rng(4);
    for (Direction d : {Direction::ToTraditional, Direction::ToSimplified}) {
        for (Encoding from : {Encoding::Gb2312, Encoding::Gbk, Encoding::Big5, Encoding::Utf8}) {
            for (Encoding to : {Encoding::Gb2312, Encoding::Big5, Encoding::Utf8}) {
                const bool toTraditional = d == Direction::ToTraditional;
                if ((toTraditional && from == Encoding::Gb2312 && to == Encoding::Big5) ||
                    (!toTraditional && from == Encoding::Big5 && to == Encoding::Gb2312))
                    continue;  // the legacy pair: the byte form itself
                // Characters of the source set that the input encoding has.
                const bool otherFamily =
                    toTraditional ? from == Encoding::Big5 : from == Encoding::Gb2312 || from == Encoding::Gbk;
                const std::u32string& pool = otherFamily ? both : toTraditional ? gb : big5;
                for (bool byCharacter : {true, false}) {
                    const Options o{d, from, to, byCharacter, Missing::Spaces};
                    int checked = 0;
                    for (int round = 0; round < 300; ++round) {
                        std::u32string text;
                        const std::size_t length = round % 10 == 0 ? 300 : 1 + rng() % 8;
                        for (std::size_t k = 0; k < length; ++k)
                            text += rng() % 8 ? pool[rng() % pool.size()] : ascii[rng() % ascii.size()];
                        auto expected = reference(o, text);
                        auto input = encodeIn(from, text);
                        if (!expected || !input) continue;
                        ++checked;
                        duvaline::Result r = duvaline::Convert(*input, o);
                        ASSERT_TRUE(r.status) << describe(o);
                        ASSERT_EQ(*expected, r.text) << describe(o) << ", round " << round << ", first difference at "
                                                     << firstDifference(*expected, r.text);
                    }
                    EXPECT_LT(20, checked) << describe(o) << ": too few texts where the two steps are defined";
                }
            }
        }
    }
}

}  // namespace

namespace {

// ICU's converter for each encoding, by name.
const char* icuName(Encoding e) {
    switch (e) {
        case Encoding::Gb2312:
        case Encoding::Gbk: return "windows-936-2000";
        case Encoding::Big5: return "windows-950-2000";
        case Encoding::Utf8: return "UTF-8";
        case Encoding::Gb18030: return "gb18030";
        case Encoding::Big5Hkscs: return "ibm-1375_P100-2008";
        case Encoding::Utf16:
        case Encoding::Utf16Le: return "UTF-16LE";
        case Encoding::Utf16Be: return "UTF-16BE";
    }
    return "UTF-8";
}

// `utf8` re-encoded by ICU into `e` (UTF-16 with its byte order mark, as
// the facade writes it), or nothing where ICU can't.
std::optional<std::string> icuReencode(const std::string& utf8Text, Encoding e) {
    auto u8 = icu_reference::openConverter("UTF-8");
    auto text = decodeAll(u8.get(), utf8Text);
    if (!text) return std::nullopt;
    auto c = icu_reference::openConverter(icuName(e));
    std::string out(4 * text->size() + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucnv_fromUChars(c.get(), out.data(), int32_t(out.size()), text->data(), int32_t(text->size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(std::size_t(n));
    return e == Encoding::Utf16 ? "\xFF\xFE" + out : out;
}

}  // namespace

// Every input encoding reads as UTF-8 input of the same characters does, and
// every output that holds more than GB2312 and Big5 is the UTF-8 output of
// the conversion re-encoded by ICU: byte for byte, wherever ICU can write it.
TEST_F(facade_icu_test, every_encoding_is_the_utf8_road_and_reencoding_by_ICU) {
    // Private use left out: ICU writes some of it into Big5-HKSCS as codes of
    // standard characters (fallbacks), which read back as those.
    auto standard = [](std::u32string chars) {
        std::erase_if(chars, [](char32_t c) { return c >= 0xE000 && c <= 0xF8FF; });
        return chars;
    };
    const std::u32string gb = standard(gridCharacters(false)), big5 = standard(gridCharacters(true));
    const std::u32string extra = U"ab \n.1丂堃嘅咗啲嘢é€𠀀😀";
    std::mt19937 rng(20);
    int written[9] = {};
    for (Direction d : {Direction::ToTraditional, Direction::ToSimplified}) {
        for (bool byCharacter : {true, false}) {
            for (int round = 0; round < 60; ++round) {
                const std::size_t length = round % 10 == 0 ? 300 : 1 + rng() % 8;
                for (Encoding from : duvaline::Encodings()) {
                    // Characters of both sets and others, as far as `from` has them.
                    std::u32string chars;
                    while (chars.size() < length) {
                        const std::u32string& pool = rng() % 2 ? gb : big5;
                        const char32_t c = rng() % 4 ? pool[rng() % pool.size()] : extra[rng() % extra.size()];
                        if (icuReencode(utf8(std::u32string(1, c)), from)) chars += c;
                    }
                    const std::string text = utf8(chars);
                    const auto input = icuReencode(text, from);
                    ASSERT_TRUE(input);
                    for (Encoding to : duvaline::Encodings()) {
                        const Options o{d, from, to, byCharacter, Missing::Mark};
                        const bool legacyPair = d == Direction::ToTraditional
                                                    ? from == Encoding::Gb2312 && to == Encoding::Big5
                                                    : from == Encoding::Big5 && to == Encoding::Gb2312;
                        if (legacyPair) continue;  // the module's byte form, held against it above
                        const duvaline::Result r = duvaline::Convert(*input, o);
                        const duvaline::Result same =
                            duvaline::Convert(text, {d, Encoding::Utf8, to, byCharacter, Missing::Mark});
                        ASSERT_EQ(same.text, r.text) << describe(o) << ", round " << round << ", first difference at "
                                                     << firstDifference(same.text, r.text);
                    }
                }
                std::u32string chars;
                for (std::size_t k = 0; k < length; ++k) {
                    const std::u32string& pool = d == Direction::ToTraditional ? gb : big5;
                    chars += rng() % 4 ? pool[rng() % pool.size()] : extra[rng() % extra.size()];
                }
                const std::string text = utf8(chars);
                for (Encoding to : duvaline::Encodings()) {
                    if (to == Encoding::Gb2312 || to == Encoding::Big5) continue;
                    const Options o{d, Encoding::Utf8, to, byCharacter,
                                    duvaline::HoldsEveryCharacter(to) ? Missing::Keep : Missing::Mark};
                    const auto expected = icuReencode(
                        duvaline::Convert(text, {d, Encoding::Utf8, Encoding::Utf8, byCharacter, Missing::Keep}).text,
                        to);
                    if (!expected) continue;
                    const duvaline::Result r = duvaline::Convert(text, o);
                    ASSERT_EQ(*expected, r.text) << describe(o) << ", round " << round << ", first difference at "
                                                 << firstDifference(*expected, r.text);
                    ++written[int(to)];
                }
            }
        }
    }
    // Each output held against ICU on many texts (GBK and Big5-HKSCS lack some).
    for (Encoding to : duvaline::Encodings()) {
        if (to == Encoding::Gb2312 || to == Encoding::Big5) continue;
        EXPECT_LT(20, written[int(to)]) << duvaline::Name(to);
    }
}
