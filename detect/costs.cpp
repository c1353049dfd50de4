#include "costs.h"

#include <codepage/codepage.h>
#include <codepage/cp950.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace detect::detail {

namespace {

struct CostRow {
    int cost;
    std::u8string_view chars;
};

#include "frequencies.inc"

// How likely a character is that the text the frequencies came from never
// had: the help text knows about 1,700 characters, ordinary text uses many
// more. The code pages rank them: GB2312 and Big5 each put the characters in
// everyday use in a first level and rarer ones in a second, and the
// extensions beyond them (GBK's, and characters only the other script uses)
// are rarer still. Symbols (punctuation, box drawing) are as common as
// first-level characters; letters of other scripts (kana, Greek, Cyrillic,
// pinyin, bopomofo) much less.
enum Class {
    kLevel1,
    kLevel2,
    kExtension,
    kSymbols,
    kOtherSymbols,
    kLetters,
    kOtherLetters,
    kPrivate,
    kNone,
    kClasses
};
constexpr double kClassWeight[kClasses] = {1, 0.1, 0.01, 1, 0.1, 0.05, 0.01, 1e-4, 0.01};

// Share of each model left to the class weights, for text unlike the help.
constexpr double kUnseen = 0.1;
// Share of each model taken from the other script's frequencies: the
// characters the two scripts share are as common in both, and either script
// quotes the other now and then.
constexpr double kOtherScript = 0.1;

bool isIdeograph(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool isPrivate(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

bool isLetter(char32_t c) {
    return (c >= 0x00C0 && c <= 0x02FF) || (c >= 0x0370 && c <= 0x052F) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x3100 && c <= 0x312F) || (c >= 0x31A0 && c <= 0x31BF);
}

// The class of a character that a code page has: `level` 1 or 2 for an
// ideograph in the code page's first or second level, 0 for one outside them
// (the extension); `base` whether the character is in the base set (GB2312,
// or Big5 proper) rather than an extension.
Class classOf(char16_t c, int level, bool base) {
    if (isPrivate(c)) return kPrivate;
    if (isIdeograph(c)) return level == 1 ? kLevel1 : level == 2 ? kLevel2 : kExtension;
    if (isLetter(c)) return base ? kLetters : kOtherLetters;
    return base ? kSymbols : kOtherSymbols;
}

// GB2312 is the grid 0xA1-0xF7 x 0xA1-0xFE less what code page 936 leaves to
// private use, and less a few symbols GBK added inside the grid.
bool inGB2312(unsigned lead, unsigned trail, char16_t c) {
    if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || isPrivate(c)) return false;
    unsigned code = lead << 8 | trail;
    bool added =
        (code >= 0xA2A1 && code <= 0xA2AA) || (code >= 0xA6E0 && code <= 0xA6F5) || (code >= 0xA8BB && code <= 0xA8C0);
    return !added;
}

int big5Level(unsigned code) {
    if (code >= 0xA440 && code <= 0xC67E) return 1;
    if (code >= 0xC940 && code <= 0xF9D5) return 2;
    return 0;
}

// Share of the characters counted, from a table of generated rows (costs in
// eighths of a nat).
template <std::size_t N>
void readShares(const CostRow (&rows)[N], std::unique_ptr<float[]>& share) {
    for (const CostRow& row : rows) {
        auto p = float(std::exp(-double(row.cost) / 8));
        for (std::size_t i = 0; i < row.chars.size();) {
            // The generated text is valid UTF-8 of BMP characters.
            auto b = static_cast<unsigned char>(row.chars[i]);
            char32_t c;
            int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
            if (len == 1)
                c = b;
            else if (len == 2)
                c = (b & 0x1F) << 6 | (row.chars[i + 1] & 0x3F);
            else
                c = (b & 0x0F) << 12 | (row.chars[i + 1] & 0x3F) << 6 | (row.chars[i + 2] & 0x3F);
            share[c] = p;
            i += std::size_t(len);
        }
    }
}

unsigned costOf(double p) {
    double units = -kUnitsPerNat * std::log(p);
    return unsigned(std::clamp(std::lround(units), 1L, long(kMaxCost)));
}

// What a character of two UTF-8 bytes costs in text that is not Chinese, in
// nats, by its kind: Latin-script letters and the symbols of Latin-1 are the
// commonest, then the letters of the other alphabets in wide use; control
// codes and the rest (IPA, rare letters, scripts few texts use) are rare.
struct TwoByteKind {
    two::Script script;
    bool upper, lower;
    double cost;
};

TwoByteKind twoByteKind(char32_t c) {
    constexpr double kLatin1Lower = 4, kLatinOther = 5.5, kSymbol = 4.5, kAlphabetLower = 4.5, kAlphabetUpper = 6,
                     kUncased = 5.5, kMarkCost = 7, kRare = 11, kControl = 14;
    auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
    if (in(0x80, 0x9F)) return {two::kNoScript, false, false, kControl};
    if (in(0xA0, 0xBF) || c == 0xD7 || c == 0xF7) return {two::kNoScript, false, false, kSymbol};
    if (in(0xC0, 0xDE)) return {two::kLatin, true, false, kLatinOther};
    if (in(0xDF, 0xFF)) return {two::kLatin, false, true, kLatin1Lower};
    if (in(0x100, 0x17F)) {
        // Pairs of capital and small letter, but for three letters without a
        // capital, which shift the pairing, and Ÿ, whose small letter is ÿ.
        if (c == 0x138 || c == 0x149 || c == 0x17F) return {two::kLatin, false, true, kLatinOther};
        bool upper = c < 0x138   ? c % 2 == 0
                     : c < 0x149 ? c % 2 == 1
                     : c < 0x178 ? c % 2 == 0
                                 : c == 0x178 || c % 2 == 1;
        return {two::kLatin, upper, !upper, kLatinOther};
    }
    if (in(0x1CD, 0x1DC)) return {two::kLatin, c % 2 == 1, c % 2 == 0, kLatinOther};  // pinyin
    if (in(0x218, 0x21B)) return {two::kLatin, c % 2 == 0, c % 2 == 1, kLatinOther};  // Romanian
    if (c == 0x1A0 || c == 0x1AF) return {two::kLatin, true, false, kLatinOther};     // Vietnamese
    if (c == 0x1A1 || c == 0x1B0) return {two::kLatin, false, true, kLatinOther};
    if (in(0x300, 0x36F) || in(0x591, 0x5C7) || in(0x64B, 0x65F)) return {two::kMark, false, false, kMarkCost};
    if (c == 0x386 || in(0x388, 0x38A) || c == 0x38C || in(0x38E, 0x38F) || in(0x391, 0x3A1) || in(0x3A3, 0x3AB))
        return {two::kGreek, true, false, kAlphabetUpper};
    if (c == 0x390 || in(0x3AC, 0x3CE)) return {two::kGreek, false, true, kAlphabetLower};
    if (in(0x400, 0x42F) || c == 0x490) return {two::kCyrillic, true, false, kAlphabetUpper};
    if (in(0x430, 0x45F) || c == 0x491) return {two::kCyrillic, false, true, kAlphabetLower};
    if (in(0x460, 0x52F)) return {two::kCyrillic, c % 2 == 0, c % 2 == 1, kRare};
    if (in(0x531, 0x556)) return {two::kArmenian, true, false, kAlphabetUpper};
    if (in(0x561, 0x587)) return {two::kArmenian, false, true, kAlphabetLower};
    if (in(0x5D0, 0x5EA)) return {two::kHebrew, false, false, kUncased};
    if (in(0x620, 0x64A) || in(0x671, 0x6D3)) return {two::kArabic, false, false, kUncased};
    if (c == 0x60C || c == 0x61B || c == 0x61F || in(0x660, 0x669)) return {two::kNoScript, false, false, kUncased};
    return {two::kOtherLetter, false, false, kRare};
}

void buildTwoByte(CostTables& t) {
    for (char32_t c = 0x80; c < 0x800; ++c) {
        TwoByteKind k = twoByteKind(c);
        unsigned cost = unsigned(std::clamp(std::lround(k.cost * kUnitsPerNat), 1L, long(kMaxCost)));
        t.twoByte[c - 0x80] = std::uint16_t(
            cost | unsigned(k.script) << two::kScriptShift | (k.upper ? two::kUpper : 0) | (k.lower ? two::kLower : 0) |
            ((c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 ? two::kLatin1Symbol : 0));
    }
}

}  // namespace

std::unique_ptr<CostTables> buildCostTables() {
    auto t = std::make_unique<CostTables>();
    std::unique_ptr<float[]> simplified(new float[65536]()), traditional(new float[65536]());
    readShares(kSimplified, simplified);
    readShares(kTraditional, traditional);

    // Each unit's class in either script: simplified by its place in code
    // page 936, traditional by its place in code page 950.
    std::unique_ptr<unsigned char[]> classS(new unsigned char[65536]), classT(new unsigned char[65536]);
    std::fill_n(classS.get(), 65536, kNone);
    std::fill_n(classT.get(), 65536, kNone);
    double totalS = 0, totalT = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!codepage::IsDoubleByte(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))) continue;
            char16_t units[2];
            codepage::AnsiChrUnits(int(lead << 8 | trail), units);
            char16_t c = units[0];
            bool base = inGB2312(lead, trail, c);
            Class k = classOf(c, base ? (lead < 0xD8 ? 1 : 2) : 0, base);
            classS[c] = static_cast<unsigned char>(k);
            totalS += kClassWeight[k];
        }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            auto code = std::uint16_t(lead << 8 | trail);
            char16_t c = codepage::cp950::Decode(code);
            if (!c) continue;
            Class k = classOf(c, big5Level(code), lead >= 0xA1 && lead <= 0xF9);
            // A character with two codes keeps its commoner class.
            if (classT[c] == kNone || kClassWeight[k] > kClassWeight[classT[c]]) {
                if (classT[c] != kNone) totalT -= kClassWeight[classT[c]];
                classT[c] = static_cast<unsigned char>(k);
                totalT += kClassWeight[k];
            }
        }
    classS[0x20AC] = kOtherSymbols;  // the euro sign, a single byte in code page 936

    // What a unit costs under either model, and whether it is a symbol. A
    // unit that neither text has depends on its two classes alone: its costs
    // are worked out once per class (the same expressions, so the same
    // values), which saves most of the logarithms at start-up.
    auto modelCostS = [&](double s, double tr, unsigned k) {
        return costOf((1 - kUnseen) * ((1 - kOtherScript) * s + kOtherScript * tr) +
                      kUnseen * kClassWeight[k] / totalS);
    };
    auto modelCostT = [&](double s, double tr, unsigned k) {
        return costOf((1 - kUnseen) * ((1 - kOtherScript) * tr + kOtherScript * s) +
                      kUnseen * kClassWeight[k] / totalT);
    };
    unsigned unseenS[kClasses], unseenT[kClasses];
    for (unsigned k = 0; k < kClasses; ++k) unseenS[k] = modelCostS(0, 0, k), unseenT[k] = modelCostT(0, 0, k);
    for (unsigned c = 0; c < 0x10000; ++c) {
        const double s = simplified[c], tr = traditional[c];
        const bool seen = s != 0 || tr != 0;
        const unsigned cS = seen ? modelCostS(s, tr, classS[c]) : unseenS[classS[c]];
        const unsigned cT = seen ? modelCostT(s, tr, classT[c]) : unseenT[classT[c]];
        auto k = classS[c] != kNone ? classS[c] : classT[c];
        bool symbol = k == kSymbols || k == kOtherSymbols;
        t->unit[c] = std::uint16_t(cS | cT << unit::kCostTShift | (symbol ? unit::kSymbol : 0));
    }
    t->rare = std::uint16_t(costOf(kUnseen * kClassWeight[kNone] / totalS) |
                            costOf(kUnseen * kClassWeight[kNone] / totalT) << unit::kCostTShift);

    auto costS = [&](char16_t c) -> Cell { return t->unit[c] & 0x7F; };
    auto costT = [&](char16_t c) -> Cell { return t->unit[c] >> unit::kCostTShift & 0x7F; };
    auto symbol = [&](char16_t c) { return (t->unit[c] & unit::kSymbol) != 0; };
    auto gbCell = [&](char16_t c) {
        return costS(c) << cell::kGbCostSShift | costT(c) << cell::kGbCostTShift | (symbol(c) ? cell::kGbSymbol : 0);
    };
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            Cell v = cell::kEitherInvalid;
            auto l = static_cast<unsigned char>(lead), tr = static_cast<unsigned char>(trail);
            if (codepage::IsDoubleByte(l, tr)) {
                char16_t units[2];
                codepage::AnsiChrUnits(int(lead << 8 | trail), units);
                v &= ~cell::kGbInvalid;
                v |= gbCell(units[0]) | (inGB2312(lead, trail, units[0]) ? 0 : cell::kOutsideGB2312);
                v |= Cell(1) << cell::kCountShift;
            }
            if (char16_t c = codepage::cp950::Decode(std::uint16_t(lead << 8 | trail))) {
                v &= ~cell::kBig5Invalid;
                v |= costT(c) << cell::kBig5CostShift | (symbol(c) ? cell::kBig5Symbol : 0);
            }
            t->pair[CostTables::index(lead, trail)] = v;
        }
    t->gbEuro = gbCell(0x20AC) | cell::kOutsideGB2312;
    buildTwoByte(*t);
    return t;
}

}  // namespace detect::detail
