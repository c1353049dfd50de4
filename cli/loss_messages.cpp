#include "loss_messages.h"

#include <cstdio>
#include <string_view>

#include "terminal.h"

namespace cli {

namespace {

std::string hexByte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// "0xA3 0xE1" for bytes of the input.
std::string hexBytes(std::string_view bytes) {
    std::string out;
    for (char b : bytes) {
        if (!out.empty()) out += ' ';
        out += hexByte(static_cast<unsigned char>(b));
    }
    return out;
}

// Whether a terminal shows `c` as a mark of its own: no control, format or
// private-use character, no surrogate or noncharacter.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return false;
    if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates and the private use area
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c == 0xFEFF || c >= 0xF0000) return false;
    return c <= 0x10FFFF;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
        out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                char(0x80 | (c & 0x3F))};
    }
}

// The first loss of a kind as a message names it: U+XXXX and the character
// where a terminal can show it, else with its input bytes when `withBytes`;
// bytes that are no character, or bytes copied as they are (`byBytes`), by
// their bytes.
std::string describe(const duvaline::Loss& loss, bool withBytes, bool byBytes) {
    const std::string_view bytes = loss.input();
    if ((byBytes || !loss.isCharacter()) && !bytes.empty())
        return (bytes.size() == 1 ? "byte " : "bytes ") + hexBytes(bytes);
    if (!loss.isCharacter()) return "a pair that is no character";
    const char32_t c = loss.character;
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    std::string out = code;
    if (printable(c)) {
        out += ' ';
        appendUtf8(out, c);
    } else if (withBytes && !bytes.empty()) {
        out += ", bytes " + hexBytes(bytes);
    }
    return out;
}

}  // namespace

// One line per kind of loss of a file: the count, what they are and became,
// and the first.
void ReportLosses(const std::string& file, const LossReport& report, const duvaline::Converter& converter) {
    const bool toTraditional = converter.options().direction == duvaline::Direction::ToTraditional;
    const duvaline::Encoding fromEncoding = converter.from(), toEncoding = converter.to();
    const std::string sourceSet = toTraditional ? "GB2312" : "Big5";
    const std::string from(duvaline::DisplayName(fromEncoding)), to(duvaline::DisplayName(toEncoding));
    auto line = [&](const duvaline::Loss& loss, std::uint64_t at, bool withBytes, std::string_view one,
                    std::string_view many, std::string_view became, bool byBytes) {
        if (!loss.count) return;
        std::string text = Quoted(file) + ": " + std::to_string(loss.count) + " ";
        text += loss.count == 1 ? one : many;
        text += became;
        // The line is unknown (0) when the file could not be read again to
        // count it; the byte offset is still exact.
        text += loss.count == 1 ? " (at " : " (the first at ";
        if (at) text += "line " + std::to_string(at) + ", ";
        text += "byte " + std::to_string(loss.offset) + ": " + describe(loss, withBytes, byBytes) + ")";
        Say(text);
    };
    const duvaline::Missing missing = converter.missing();
    const std::string_view becameMissing = missing == duvaline::Missing::Spaces ? ", written as two spaces"
                                           : missing == duvaline::Missing::Mark ? ", written as \xE2\x96\xA1"
                                                                                : ", left unconverted";
    // A UTF-8 character is shown by itself alone; a legacy one by its bytes
    // too where it has no glyph.
    line(report.losses.noCounterpart, report.noCounterpartLine, fromEncoding != duvaline::Encoding::Utf8,
         "character without counterpart", "characters without counterpart", becameMissing, false);
    // Big5 bytes that the legacy pair copies are shown as bytes: read as
    // the GB2312 output reads them, they would name a character the input
    // never had.
    line(report.losses.outsideSource, report.outsideSourceLine, converter.legacyPair(),
         "character outside " + sourceSet, "characters outside " + sourceSet,
         converter.legacyPair() && !toTraditional
             ? ", copied unchanged (Big5-HKSCS input converts with --from big5-hkscs)"
             : ", copied unchanged",
         converter.legacyPair() && !toTraditional);
    line(report.losses.outsideEncoding, report.outsideEncodingLine, false, "character outside Big5 (a Big5-HKSCS code)",
         "characters outside Big5 (Big5-HKSCS codes)", ": convert with --from big5-hkscs", false);
    const bool holdsEvery = duvaline::HoldsEveryCharacter(toEncoding);
    const std::string lacking = fromEncoding == duvaline::Encoding::Utf8 ? " that " + to + " lacks"
                                : holdsEvery                             ? ""
                                             : " that " + to + " lacks or bytes that are no " + from + " character";
    if (holdsEvery && fromEncoding != duvaline::Encoding::Utf8) {
        line(report.losses.unencodable, report.unencodableLine, false, "byte that is no " + from + " character",
             "bytes that are no " + from + " character", ", written as U+FFFD", false);
    } else {
        line(report.losses.unencodable, report.unencodableLine, false, "character" + lacking, "characters" + lacking,
             ", written as \xE2\x96\xA1", false);
    }
}

}  // namespace cli
